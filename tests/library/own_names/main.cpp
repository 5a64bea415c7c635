// A program with records and a loader of its own under the readers' names,
// as game code has them: the readers' names are all in namespace msa, so
// both sets compile, link and stay apart.
//
//   own_names MODEL.txt IMAGE.tga
#include <msa/model.h>
#include <msa/tga.h>

#include <cstdio>
#include <cstdlib>

struct Material {
    unsigned int texture;
    float tint[4];
};

struct Mesh {
    int vertexCount;
    int triangleCount;
    Material* material;
};

struct Model {
    int meshCount;
    Mesh* meshes;
    Material* materials;
};

// The game's own loader, named like the reader's.
Model* readModel(const char* path)
{
    char message[512];
    msa::Model* source = msa::readModel(path, message, sizeof message);
    if (!source) {
        std::fprintf(stderr, "%s\n", message);
        return nullptr;
    }
    Model* model = static_cast<Model*>(std::calloc(1, sizeof(Model)));
    model->meshCount = int(source->meshCount);
    model->meshes = static_cast<Mesh*>(std::calloc(source->meshCount, sizeof(Mesh)));
    model->materials = static_cast<Material*>(std::calloc(source->materialCount + 1, sizeof(Material)));
    for (uint32_t i = 0; i < source->meshCount; ++i) {
        const msa::Mesh& from = source->meshes[i];
        model->meshes[i].vertexCount = int(from.vertexCount);
        model->meshes[i].triangleCount = int(from.triangleCount);
        bool known = from.materialIndex >= 0 && uint32_t(from.materialIndex) < source->materialCount;
        model->meshes[i].material = &model->materials[known ? from.materialIndex : source->materialCount];
    }
    msa::releaseModel(source);
    return model;
}

void releaseModel(Model* model)
{
    std::free(model->meshes);
    std::free(model->materials);
    std::free(model);
}

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    Model* model = readModel(argv[1]);
    if (!model)
        return 1;
    long triangles = 0;
    for (int i = 0; i < model->meshCount; ++i)
        triangles += model->meshes[i].triangleCount;
    std::printf("own Model: %d meshes, %ld triangles\n", model->meshCount, triangles);
    releaseModel(model);

    // Not cleared first: the load does that.
    msa::TgaImage image;
    const char* failure = nullptr;
    if (!msa::loadTga(argv[2], &image, 0, &failure)) {
        std::fprintf(stderr, "%s - %s\n", failure, argv[2]);
        return 1;
    }
    std::printf("msa::TgaImage: %d x %d\n", image.width, image.height);
    msa::freeTga(&image);
    return 0;
}

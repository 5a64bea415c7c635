// Reads a MilkShape 3D ASCII model and a texture image (PNG, JPEG, BMP,
// TGA or an animated texture) with the msa readers and prints what they
// hold.
#include <msa/image.h>
#include <msa/model.h>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: read_model MODEL.txt IMAGE\n");
        return 2;
    }
    char message[1024];
    msa::Model* model = msa::readModel(argv[1], message, sizeof message);
    if (!model) {
        std::fprintf(stderr, "%s\n", message);
        return 1;
    }
    unsigned long triangles = 0;
    for (uint32_t i = 0; i < model->meshCount; i++)
        triangles += model->meshes[i].triangleCount;
    std::printf("%s: %u meshes, %lu triangles, %u materials\n", argv[1], model->meshCount, triangles,
                model->materialCount);
    msa::releaseModel(model);

    msa::Image image; // loadTextureImage clears it first
    msa::ImageFailure failure;
    if (!msa::loadTextureImage(argv[2], &image, nullptr, nullptr, 0, &failure)) {
        std::fprintf(stderr, "%s: %s\n", argv[2], failure.message);
        return 1;
    }
    std::printf("%s: %d x %d, %d channels\n", argv[2], image.width, image.height, image.channels);
    msa::freeImage(&image);
    return 0;
}

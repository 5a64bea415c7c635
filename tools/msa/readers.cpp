#include "readers.h"

#include "tga_internal.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

Model* readModelFile(const char* path, std::string* message)
{
    char line[8192] = "";
    Model* model = readModel(path, line, sizeof line);
    if (!model)
        *message = line;
    return model;
}

// Until the reader reads from memory, the bytes go through a private file.
Model* readModelBytes(const char* data, size_t size, const char* name, std::string* message)
{
    char path[] = "/tmp/msa-model-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) {
        *message = std::string(name) + ":1: the file cannot be read";
        return nullptr;
    }
    bool written = write(fd, data, size) == static_cast<ssize_t>(size);
    close(fd);
    Model* model = written ? readModelFile(path, message) : nullptr;
    unlink(path);
    if (!model)
        *message = std::string(name) + message->substr(std::string(path).size());
    return model;
}

void releaseModelQuietly(Model* model)
{
    if (!model)
        return;
    for (uint32_t m = 0; m < model->meshCount; m++) {
        Mesh& mesh = model->meshes[m];
        std::free(mesh.positions);
        std::free(mesh.vertexNormals);
        std::free(mesh.texCoords);
        std::free(mesh.indices);
        std::free(mesh.faceNormals);
    }
    for (uint32_t m = 0; m < model->materialCount; m++)
        std::free(model->materials[m].textureName);
    std::free(model->meshes);
    std::free(model->materials);
    std::free(model);
}

const char* meshName(const Mesh&)
{
    return "";
}

const char* materialName(const Material&)
{
    return "";
}

bool decodeTga(const char* path, DecodedTga* out, std::string* failure)
{
    TgaImage* image = static_cast<TgaImage*>(std::calloc(1, sizeof(TgaImage)));
    const char* why = "out of memory";
    if (!image || !loadTga(path, image, 1, &why)) {
        *failure = why;
        std::free(image);
        return false;
    }
    out->width = image->width;
    out->height = image->height;
    out->channels = image->format == GL_RGBA ? 4 : 3;
    out->pixels = image->pixels;
    out->image = image;
    return true;
}

void freeDecodedTga(DecodedTga* tga)
{
    TgaImage* image = static_cast<TgaImage*>(tga->image);
    if (image) {
        freePixels(image);
        std::free(image);
    }
    tga->image = nullptr;
    tga->pixels = nullptr;
}

#include "model_file.h"

#include <msa/tga.h>

#include <sys/stat.h>

#include <cstdlib>

namespace msa {

static bool refusedAsFile(const std::string& path, std::string* message)
{
    struct stat status;
    if (stat(path.c_str(), &status) != 0 || S_ISREG(status.st_mode))
        return false;
    *message = path + (S_ISDIR(status.st_mode) ? ": is a folder, not a model file" : ": is not a regular file");
    return true;
}

Model* readModelArgument(const std::string& path, std::string* message)
{
    if (refusedAsFile(path, message))
        return nullptr;
    char line[8192] = "";
    Model* model = readModel(path.c_str(), line, sizeof line);
    if (!model)
        *message = line;
    return model;
}

const char* meshName(const Mesh& mesh)
{
    return mesh.name ? mesh.name : "";
}

const char* materialName(const Material& material)
{
    return material.name ? material.name : "";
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
    out->channels = image->channels;
    out->pixels = image->pixels;
    out->image = image;
    return true;
}

void freeDecodedTga(DecodedTga* tga)
{
    TgaImage* image = static_cast<TgaImage*>(tga->image);
    if (image) {
        freeTga(image);
        std::free(image);
    }
    tga->image = nullptr;
    tga->pixels = nullptr;
}

} // namespace msa

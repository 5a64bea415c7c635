/*
 * Turns the library readers' C-style results into a null or false return with a std::string
 * message, and pairs each successful read with a release call that the caller must make.
 */
#include "readers.h"

#include <msa/tga.h>

#include <cstdlib>

Model* readModelFile(const char* path, std::string* message)
{
    // Starts empty so that *message is still a valid string if the reader fails without writing a
    // line; on success *message is left alone.
    char line[8192] = "";
    Model* model = msa::readModel(path, line, sizeof line);
    if (!model)
        *message = line;
    return model;
}

Model* readModelBytes(const char* data, size_t size, const char* name, std::string* message)
{
    char line[8192] = "";
    Model* model = msa::readModelFromMemory(data, size, name, line, sizeof line);
    if (!model)
        *message = line;
    return model;
}

void releaseModelQuietly(Model* model)
{
    msa::releaseModel(model);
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
    msa::TgaImage* image = static_cast<msa::TgaImage*>(std::calloc(1, sizeof(msa::TgaImage)));
    // Stands when calloc fails, since loadTga is then never called to give its own reason.
    const char* why = "out of memory";
    if (!image || !msa::loadTga(path, image, 1, &why)) {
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
    msa::TgaImage* image = static_cast<msa::TgaImage*>(tga->image);
    // A second call on the same record does nothing, because the first one clears image.
    if (image) {
        msa::freeTga(image);
        std::free(image);
    }
    tga->image = nullptr;
    tga->pixels = nullptr;
}

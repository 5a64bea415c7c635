/*
 * Reads the same file twice, once by its path and once from an exact-size heap copy of its bytes,
 * and describes the first difference between the two outcomes. Status is compared first, then the
 * message, and the contents only when both agree. The comparison helpers return an empty string
 * for "alike" and otherwise a short text, to which each caller adds where it was found. Both
 * public checks release the two results and the copy after that text has been built.
 */
#include "memory_reading.h"
#include "test_files.h"

#include <msa/model.h>
#include <msa/tga.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace msa;

namespace {

// The bytes in a heap block of exactly their size, with nothing after them:
// a reader that looks past the end trips AddressSanitizer.
struct ExactBytes {
    // Null only when malloc failed; whoever called exactCopy frees it.
    char* data;
    size_t size;
};

ExactBytes exactCopy(const std::string& path)
{
    std::string bytes = readFile(path);
    // An empty file still asks for one byte, because malloc(0) may return null and would then look
    // like a lack of memory. The size stays 0, so the reader is told of no bytes.
    ExactBytes copy = {static_cast<char*>(std::malloc(bytes.size() ? bytes.size() : 1)), bytes.size()};
    if (copy.data)
        std::memcpy(copy.data, bytes.data(), bytes.size());
    return copy;
}

// Empty arrays are alike even if one pointer is null; with a size above 0, a null on either side
// is a difference. Floats are compared by their bits, so a NaN matches an identical NaN, while 0
// and -0 differ.
bool sameBytes(const void* a, const void* b, size_t size)
{
    if (size == 0)
        return true;
    return a && b && std::memcmp(a, b, size) == 0;
}

// Two nulls are alike, but a null and an empty text are not.
bool sameText(const char* a, const char* b)
{
    return (!a && !b) || (a && b && std::strcmp(a, b) == 0);
}

std::string meshDiffers(const Mesh& a, const Mesh& b)
{
    // The counts must agree before any array is looked at, since the sizes taken from a are used
    // to read b as well.
    if (a.vertexCount != b.vertexCount || a.triangleCount != b.triangleCount)
        return "counts";
    if (a.materialIndex != b.materialIndex)
        return "material index";
    if (!sameText(a.name, b.name))
        return "name";
    size_t vertices = a.vertexCount;
    size_t triangles = a.triangleCount;
    // Sizes are in bytes: 12 for three 4-byte values, 8 for two. Four vertices thus compare 48
    // bytes of positions and 32 of texture coordinates.
    if (!sameBytes(a.positions, b.positions, 12 * vertices))
        return "positions";
    if (!sameBytes(a.texCoords, b.texCoords, 8 * vertices))
        return "texture coordinates";
    if (!sameBytes(a.vertexNormals, b.vertexNormals, 12 * vertices))
        return "vertex normals";
    if (!sameBytes(a.indices, b.indices, 12 * triangles))
        return "indices";
    if (!sameBytes(a.faceNormals, b.faceNormals, 12 * triangles))
        return "face normals";
    return "";
}

std::string materialDiffers(const Material& a, const Material& b)
{
    if (!sameBytes(a.diffuse, b.diffuse, sizeof a.diffuse) ||
        !sameBytes(a.emissive, b.emissive, sizeof a.emissive))
        return "colours";
    if (!sameText(a.textureName, b.textureName))
        return "texture name";
    if (!sameText(a.name, b.name))
        return "name";
    if (a.textureId != b.textureId)
        return "texture id";
    return "";
}

std::string modelDiffers(const Model* a, const Model* b)
{
    // Two nulls are alike here: both readers gave no model, and their status and message have
    // already been found equal by the caller.
    if (!a || !b)
        return a == b ? "" : "one read gave a model, the other none";
    if (a->meshCount != b->meshCount || a->materialCount != b->materialCount)
        return "counts";
    for (uint32_t i = 0; i < a->meshCount; i++) {
        std::string what = meshDiffers(a->meshes[i], b->meshes[i]);
        if (!what.empty())
            return "mesh " + std::to_string(i) + ": " + what;
    }
    for (uint32_t m = 0; m < a->materialCount; m++) {
        std::string what = materialDiffers(a->materials[m], b->materials[m]);
        if (!what.empty())
            return "material " + std::to_string(m) + ": " + what;
    }
    return "";
}

std::string imageDiffers(const TgaImage& a, const TgaImage& b)
{
    bool sameHeader = a.idLength == b.idLength && a.colourMapType == b.colourMapType &&
                      a.imageType == b.imageType && a.colourMapOrigin == b.colourMapOrigin &&
                      a.colourMapLength == b.colourMapLength && a.colourMapDepth == b.colourMapDepth &&
                      a.xOrigin == b.xOrigin && a.yOrigin == b.yOrigin && a.width == b.width &&
                      a.height == b.height && a.pixelDepth == b.pixelDepth &&
                      a.descriptor == b.descriptor;
    if (!sameHeader)
        return "header fields";
    if (a.bytesPerPixel != b.bytesPerPixel || a.imageSize != b.imageSize || a.channels != b.channels)
        return "derived fields";
    if ((a.pixels == nullptr) != (b.pixels == nullptr))
        return "one has pixels, the other none";
    // One size serves both images, because imageSize was found equal above.
    if (a.pixels && !sameBytes(a.pixels, b.pixels, static_cast<size_t>(a.imageSize)))
        return "pixels";
    return "";
}

} // namespace

std::string modelReadingsDiffer(const std::string& path)
{
    ExactBytes bytes = exactCopy(path);
    if (!bytes.data)
        return "no memory for the copy";
    // The messages and statuses start out different on each side, so if both readers leave one
    // unset, the check reports it instead of finding two equal leftovers.
    char fileMessage[4096] = "untouched";
    char memoryMessage[4096] = "untouched too";
    ModelStatus fileStatus = MODEL_OK;
    ModelStatus memoryStatus = MODEL_NOT_FOUND;
    Model* fromFile = readModel(path.c_str(), fileMessage, sizeof fileMessage, &fileStatus);
    // The path goes to this reader too, since the messages are compared as text and one that names
    // the file must match.
    Model* fromMemory = readModelFromMemory(bytes.data, bytes.size, path.c_str(), memoryMessage,
                                            sizeof memoryMessage, &memoryStatus);
    std::string what;
    if (fileStatus != memoryStatus)
        what = "status " + std::to_string(fileStatus) + " from the file, " +
               std::to_string(memoryStatus) + " from memory";
    else if (std::strcmp(fileMessage, memoryMessage) != 0)
        what = std::string("message \"") + fileMessage + "\" from the file, \"" + memoryMessage +
               "\" from memory";
    else
        what = modelDiffers(fromFile, fromMemory);
    releaseModel(fromFile);
    releaseModel(fromMemory);
    std::free(bytes.data);
    // A different name in the third mesh comes out as the path followed by ": mesh 2: name".
    return what.empty() ? "" : path + ": " + what;
}

std::string tgaReadingsDiffer(const std::string& path, int32_t options)
{
    ExactBytes bytes = exactCopy(path);
    if (!bytes.data)
        return "no memory for the copy";
    // Zeroed first, so that fields neither call sets compare equal and freeTga is given defined
    // values even after a failed load.
    TgaImage fromFile = {};
    TgaImage fromMemory = {};
    const char* fileFailure = "untouched";
    const char* memoryFailure = "untouched";
    TgaStatus fileStatus = TGA_NOT_FOUND;
    TgaStatus memoryStatus = TGA_NOT_FOUND;
    bool fileLoaded = loadTga(path.c_str(), &fromFile, options, &fileFailure, &fileStatus);
    bool memoryLoaded = loadTgaFromMemory(bytes.data, bytes.size, &fromMemory, options,
                                          &memoryFailure, &memoryStatus);
    std::string what;
    // The returned flags are compared as well as the statuses; if the text shows the same number
    // twice, only the flags differed.
    if (fileLoaded != memoryLoaded || fileStatus != memoryStatus)
        what = "status " + std::to_string(fileStatus) + " from the file, " +
               std::to_string(memoryStatus) + " from memory";
    else if (std::strcmp(fileFailure, memoryFailure) != 0)
        what = std::string("message \"") + fileFailure + "\" from the file, \"" + memoryFailure +
               "\" from memory";
    else
        what = imageDiffers(fromFile, fromMemory);
    freeTga(&fromFile);
    freeTga(&fromMemory);
    std::free(bytes.data);
    return what.empty() ? "" : path + ": " + what;
}

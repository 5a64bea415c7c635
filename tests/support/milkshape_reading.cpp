#include "milkshape_reading.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

using namespace msa;

namespace {

bool sameBytes(const void* a, const void* b, size_t size)
{
    if (size == 0)
        return true;
    return a && b && std::memcmp(a, b, size) == 0;
}

bool sameText(const char* a, const char* b)
{
    return (!a && !b) || (a && b && std::strcmp(a, b) == 0);
}

std::string meshDiffers(const MilkshapeMesh& a, const MilkshapeMesh& b)
{
    if (!sameText(a.name, b.name))
        return "name";
    if (a.flags != b.flags || a.materialIndex != b.materialIndex)
        return "flags or material index";
    if (a.vertexCount != b.vertexCount || a.normalCount != b.normalCount ||
        a.triangleCount != b.triangleCount)
        return "counts";
    if (!sameBytes(a.vertices, b.vertices, a.vertexCount * sizeof(MilkshapeVertex)))
        return "vertices";
    if (!sameBytes(a.normals, b.normals, a.normalCount * 3 * sizeof(float)))
        return "normals";
    if (!sameBytes(a.triangles, b.triangles, a.triangleCount * sizeof(MilkshapeTriangle)))
        return "triangles";
    return "";
}

std::string materialDiffers(const MilkshapeMaterial& a, const MilkshapeMaterial& b)
{
    if (!sameText(a.name, b.name))
        return "name";
    if (!sameBytes(a.ambient, b.ambient, sizeof a.ambient) ||
        !sameBytes(a.diffuse, b.diffuse, sizeof a.diffuse) ||
        !sameBytes(a.specular, b.specular, sizeof a.specular) ||
        !sameBytes(a.emissive, b.emissive, sizeof a.emissive))
        return "colours";
    if (!sameBytes(&a.shininess, &b.shininess, sizeof a.shininess) ||
        !sameBytes(&a.transparency, &b.transparency, sizeof a.transparency))
        return "shininess or transparency";
    if (!sameText(a.colourMap, b.colourMap) || !sameText(a.alphaMap, b.alphaMap))
        return "texture names";
    return "";
}

std::string boneDiffers(const MilkshapeBone& a, const MilkshapeBone& b)
{
    if (!sameText(a.name, b.name) || !sameText(a.parentName, b.parentName))
        return "names";
    if (a.flags != b.flags || !sameBytes(a.position, b.position, sizeof a.position) ||
        !sameBytes(a.rotation, b.rotation, sizeof a.rotation))
        return "flags, position or rotation";
    if (a.positionKeyCount != b.positionKeyCount || a.rotationKeyCount != b.rotationKeyCount)
        return "key counts";
    if (!sameBytes(a.positionKeys, b.positionKeys, a.positionKeyCount * sizeof(MilkshapeKey)) ||
        !sameBytes(a.rotationKeys, b.rotationKeys, a.rotationKeyCount * sizeof(MilkshapeKey)))
        return "keys";
    return "";
}

std::string commentsDiffer(const MilkshapeComments& a, const MilkshapeComments& b)
{
    if (a.kind != b.kind || a.count != b.count || a.lineCount != b.lineCount)
        return "kind or counts";
    for (uint32_t k = 0; k < a.lineCount; k++)
        if (!sameText(a.lines[k], b.lines[k]))
            return "line " + std::to_string(k);
    return "";
}

template <typename Item, typename Differs>
std::string tableDiffers(const char* what, const Item* a, const Item* b, uint32_t count, Differs differs)
{
    for (uint32_t i = 0; i < count; i++) {
        std::string difference = differs(a[i], b[i]);
        if (!difference.empty())
            return std::string(what) + " " + std::to_string(i) + ": " + difference;
    }
    return "";
}

// A block of exactly the file's size: a read past it trips AddressSanitizer.
struct ExactBytes {
    char* data;
    size_t size;
};

ExactBytes exactCopy(const std::string& path)
{
    std::string bytes = readFile(path);
    ExactBytes copy = {static_cast<char*>(std::malloc(bytes.size() ? bytes.size() : 1)), bytes.size()};
    if (copy.data)
        std::memcpy(copy.data, bytes.data(), bytes.size());
    return copy;
}

} // namespace

std::string milkshapeDiffers(const MilkshapeFile* a, const MilkshapeFile* b)
{
    if (!a || !b)
        return a == b ? "" : "one reading gave a record, the other none";
    if (a->frameCount != b->frameCount || a->currentFrame != b->currentFrame)
        return "frames";
    if (a->meshCount != b->meshCount || a->materialCount != b->materialCount ||
        a->boneCount != b->boneCount || a->commentsCount != b->commentsCount)
        return "counts: " + std::to_string(a->meshCount) + "/" + std::to_string(a->materialCount) +
               "/" + std::to_string(a->boneCount) + "/" + std::to_string(a->commentsCount) + " against " +
               std::to_string(b->meshCount) + "/" + std::to_string(b->materialCount) + "/" +
               std::to_string(b->boneCount) + "/" + std::to_string(b->commentsCount);
    std::string difference = tableDiffers("mesh", a->meshes, b->meshes, a->meshCount, meshDiffers);
    if (difference.empty())
        difference = tableDiffers("material", a->materials, b->materials, a->materialCount, materialDiffers);
    if (difference.empty())
        difference = tableDiffers("bone", a->bones, b->bones, a->boneCount, boneDiffers);
    if (difference.empty())
        difference = tableDiffers("comment section", a->comments, b->comments, a->commentsCount, commentsDiffer);
    return difference;
}

std::string milkshapeWarningsDiffer(const MilkshapeFile* a, const MilkshapeFile* b)
{
    if (!a || !b)
        return "";
    if (a->warningCount != b->warningCount || a->moreWarnings != b->moreWarnings)
        return "warning counts";
    for (uint32_t w = 0; w < a->warningCount; w++) {
        const MilkshapeWarning& x = a->warnings[w];
        const MilkshapeWarning& y = b->warnings[w];
        if (x.line != y.line || x.refusedByGames != y.refusedByGames || !sameText(x.text, y.text))
            return "warning " + std::to_string(w);
    }
    return "";
}

std::string milkshapeReadingsDiffer(const std::string& path)
{
    ExactBytes bytes = exactCopy(path);
    if (!bytes.data)
        return "no memory for the copy";
    char fileMessage[4096] = "untouched";
    char memoryMessage[4096] = "untouched too";
    ModelStatus fileStatus = MODEL_OK;
    ModelStatus memoryStatus = MODEL_NOT_FOUND;
    MilkshapeFile* fromFile = readMilkshape(path.c_str(), fileMessage, sizeof fileMessage, &fileStatus);
    MilkshapeFile* fromMemory = readMilkshapeFromMemory(bytes.data, bytes.size, path.c_str(), memoryMessage,
                                                        sizeof memoryMessage, &memoryStatus);
    std::string what;
    if (fileStatus != memoryStatus)
        what = "status " + std::to_string(fileStatus) + " from the file, " + std::to_string(memoryStatus) +
               " from memory";
    else if (std::strcmp(fileMessage, memoryMessage) != 0)
        what = std::string("message \"") + fileMessage + "\" from the file, \"" + memoryMessage +
               "\" from memory";
    else
        what = milkshapeDiffers(fromFile, fromMemory);
    if (what.empty())
        what = milkshapeWarningsDiffer(fromFile, fromMemory);
    releaseMilkshape(fromFile);
    releaseMilkshape(fromMemory);
    std::free(bytes.data);
    return what.empty() ? "" : path + ": " + what;
}

std::string milkshapeText(const MilkshapeFile* file)
{
    MilkshapeText text = {};
    char message[1024] = "untouched";
    if (!writeMilkshapeToText(file, &text, message, sizeof message)) {
        ADD_FAILURE() << "the writer refused: " << message;
        return "";
    }
    std::string written(text.bytes ? text.bytes : "", text.size);
    releaseMilkshapeText(&text);
    return written;
}

std::string milkshapeWarnings(const MilkshapeFile* file)
{
    std::string all;
    for (uint32_t w = 0; file && w < file->warningCount; w++)
        all += std::string(file->warnings[w].text) + "\n";
    return all;
}

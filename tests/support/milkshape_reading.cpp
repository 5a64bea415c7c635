/*
 * Compares MilkShape records field by field and names the first difference, with an empty string
 * meaning "alike". The same comparison serves three uses: two records held by the caller, one file
 * read by path and from memory, and a record set against the viewer's model read from written
 * text. Counts are checked before the arrays they measure, so that one side's count can safely
 * bound both. Warnings have a comparison of their own, because milkshapeDiffers leaves them out.
 * The remaining functions turn a record into its written text, reporting a refusal to the running
 * gtest test, or into a list of its warnings.
 */
#include "milkshape_reading.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

using namespace msa;

namespace {

// A size of 0 is alike whatever the pointers are, so an empty table may be null on one side only.
// Otherwise both must be present and hold the same bits.
bool sameBytes(const void* a, const void* b, size_t size)
{
    if (size == 0)
        return true;
    return a && b && std::memcmp(a, b, size) == 0;
}

// A missing text equals only another missing text, not an empty one.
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
    // These must match before the arrays are compared, because a's counts also set how much of b
    // is read.
    if (a.vertexCount != b.vertexCount || a.normalCount != b.normalCount ||
        a.triangleCount != b.triangleCount)
        return "counts";
    // Whole records are compared in one go, any padding bytes included.
    if (!sameBytes(a.vertices, b.vertices, a.vertexCount * sizeof(MilkshapeVertex)))
        return "vertices";
    // Each normal is three floats, so five normals compare 60 bytes.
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
    // Compared as bytes rather than with ==, under which a NaN would differ from itself and 0
    // would equal -0.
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
    // Checked ahead of the keys, whose byte sizes below come from a's counts alone.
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
    // The line counts are equal by now, so k is within both arrays.
    for (uint32_t k = 0; k < a.lineCount; k++)
        if (!sameText(a.lines[k], b.lines[k]))
            return "line " + std::to_string(k);
    return "";
}

// Calls differs on each pair of items and stops at the first that is not alike, giving for example
// "bone 3: names". Both tables must hold at least count items, so callers compare the counts
// first; with a count of 0 neither pointer is read.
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
    // At least one byte is requested, since a null from malloc(0) could not be told from a failed
    // allocation; size still says 0 for an empty file.
    ExactBytes copy = {static_cast<char*>(std::malloc(bytes.size() ? bytes.size() : 1)), bytes.size()};
    if (copy.data)
        std::memcpy(copy.data, bytes.data(), bytes.size());
    return copy;
}

} // namespace

// Two null records are alike, one null is a difference. Warnings are not looked at;
// milkshapeWarningsDiffer covers them.
std::string milkshapeDiffers(const MilkshapeFile* a, const MilkshapeFile* b)
{
    if (!a || !b)
        return a == b ? "" : "one reading gave a record, the other none";
    if (a->frameCount != b->frameCount || a->currentFrame != b->currentFrame)
        return "frames";
    // The four numbers are meshes, materials, bones and comment sections: "counts: 2/1/0/0 against
    // 2/1/3/0" says that only the bones differ.
    if (a->meshCount != b->meshCount || a->materialCount != b->materialCount ||
        a->boneCount != b->boneCount || a->commentsCount != b->commentsCount)
        return "counts: " + std::to_string(a->meshCount) + "/" + std::to_string(a->materialCount) +
               "/" + std::to_string(a->boneCount) + "/" + std::to_string(a->commentsCount) + " against " +
               std::to_string(b->meshCount) + "/" + std::to_string(b->materialCount) + "/" +
               std::to_string(b->boneCount) + "/" + std::to_string(b->commentsCount);
    std::string difference = tableDiffers("mesh", a->meshes, b->meshes, a->meshCount, meshDiffers);
    // Each further table is compared only while no difference has been found, so the first one is
    // kept and not overwritten.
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
    // A missing record gives no difference here, because milkshapeDiffers already reports when
    // just one of the two is null.
    if (!a || !b)
        return "";
    // moreWarnings is compared along with the count, so two equal lists still differ if only one
    // side has it set differently.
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
    // Messages and statuses begin with unequal values on the two sides: should both readers leave
    // one unwritten, the comparison below fails rather than passing on leftovers.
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
    // Reached with an empty text only when status, message and records all agree, so warnings are
    // the last thing that can differ.
    if (what.empty())
        what = milkshapeWarningsDiffer(fromFile, fromMemory);
    // By now the difference is held in a string of its own, so nothing in it points into the
    // records being released.
    releaseMilkshape(fromFile);
    releaseMilkshape(fromMemory);
    std::free(bytes.data);
    return what.empty() ? "" : path + ": " + what;
}

std::string milkshapeText(const MilkshapeFile* file)
{
    MilkshapeText text = {};
    char message[1024] = "untouched";
    // ADD_FAILURE marks the test as failed but does not stop it, so the caller carries on with an
    // empty string.
    if (!writeMilkshapeToText(file, &text, message, sizeof message)) {
        ADD_FAILURE() << "the writer refused: " << message;
        return "";
    }
    // Built from pointer and size, so a zero byte in the text would not cut it short, and copied
    // before the writer's buffer is released.
    std::string written(text.bytes ? text.bytes : "", text.size);
    releaseMilkshapeText(&text);
    return written;
}

namespace {

// Checks mesh i of the record against the viewer's mesh for the same index. The record keeps one
// struct per vertex and triangle while the viewer keeps flat arrays, so items are matched one at a
// time by offset.
std::string viewerMeshDiffers(const MilkshapeFile* file, uint32_t i, const Mesh& mesh)
{
    const MilkshapeMesh& own = file->meshes[i];
    if (!sameText(own.name, mesh.name) || own.materialIndex != mesh.materialIndex)
        return "name or material index";
    if (own.vertexCount != mesh.vertexCount || own.triangleCount != mesh.triangleCount)
        return "counts";
    // Vertex 2 has its position at floats 6 to 8 and its texture coordinates at floats 4 and 5.
    // The index is widened to size_t before it is multiplied, so the offset cannot wrap in 32
    // bits.
    for (uint32_t v = 0; v < own.vertexCount; v++)
        if (!sameBytes(own.vertices[v].position, &mesh.positions[3 * size_t{v}], 3 * sizeof(float)) ||
            !sameBytes(own.vertices[v].texCoord, &mesh.texCoords[2 * size_t{v}], 2 * sizeof(float)))
            return "vertex " + std::to_string(v);
    for (uint32_t t = 0; t < own.triangleCount; t++)
        if (!sameBytes(own.triangles[t].vertexIndices, &mesh.indices[3 * size_t{t}], 3 * sizeof(int32_t)))
            return "triangle " + std::to_string(t);
    // The extra float keeps the vectors from being empty, so data() gives a real address even for
    // a mesh without triangles or vertices. The comparisons below leave it out.
    std::vector<float> faces(3 * size_t{own.triangleCount} + 1);
    std::vector<float> vertices(3 * size_t{own.vertexCount} + 1);
    // The normals are worked out from the record and must equal the viewer's bit for bit; there is
    // no tolerance for rounding.
    if (!milkshapeViewerNormals(file, i, faces.data(), vertices.data()))
        return "milkshapeViewerNormals failed";
    if (!sameBytes(faces.data(), mesh.faceNormals, 3 * size_t{own.triangleCount} * sizeof(float)))
        return "face normals";
    if (!sameBytes(vertices.data(), mesh.vertexNormals, 3 * size_t{own.vertexCount} * sizeof(float)))
        return "vertex normals";
    return "";
}

// Covers the names, the colour map and the diffuse and emissive colours; ambient, specular,
// shininess, transparency and the alpha map are not compared.
std::string viewerMaterialDiffers(const MilkshapeMaterial& own, const Material& material)
{
    if (!sameText(own.name, material.name) || !sameText(own.colourMap, material.textureName))
        return "names";
    if (!sameBytes(own.diffuse, material.diffuse, sizeof material.diffuse) ||
        !sameBytes(own.emissive, material.emissive, sizeof material.emissive))
        return "colours";
    return "";
}

} // namespace

// Reads the written text with the viewer's own reader and checks the model against the record it
// came from. A text the reader refuses counts as a difference and carries the reader's message.
std::string viewerReadingDiffers(const MilkshapeFile* file, const std::string& written)
{
    char message[4096] = "untouched";
    Model* model = readModelFromMemory(written.data(), written.size(), "written.txt", message, sizeof message);
    if (!model)
        return std::string("msa::readModel refuses it: ") + message;
    std::string what;
    if (model->meshCount != file->meshCount || model->materialCount != file->materialCount)
        what = "counts";
    // The test on what does two jobs: it skips the loop when the counts differ, which keeps the
    // index within both tables, and it ends the loop at the first difference.
    for (uint32_t i = 0; what.empty() && i < file->meshCount; i++) {
        what = viewerMeshDiffers(file, i, model->meshes[i]);
        if (!what.empty())
            what = "mesh " + std::to_string(i) + ": " + what;
    }
    for (uint32_t m = 0; what.empty() && m < file->materialCount; m++) {
        what = viewerMaterialDiffers(file->materials[m], model->materials[m]);
        if (!what.empty())
            what = "material " + std::to_string(m) + ": " + what;
    }
    releaseModel(model);
    return what;
}

// Gives one line per stored warning, in order, and an empty string for a null record. Only the
// texts are used; line, refusedByGames and moreWarnings do not show up here.
std::string milkshapeWarnings(const MilkshapeFile* file)
{
    std::string all;
    for (uint32_t w = 0; file && w < file->warningCount; w++)
        all += std::string(file->warnings[w].text) + "\n";
    return all;
}

// The games' reading and the writer, all in memory: each input is read by
// readMilkshapeFromMemory under the name "enterprise.txt" (the buffer ends
// where the input does, so a read past it is caught); what reads is written,
// and the text read again.
//
// Promises checked: a refused input gives one line "PATH:LINE: what" with
// nothing left allocated (the leak checker watches); a record that reads
// has its tables, names without a quote or a line end, indices inside their
// tables and warnings naming their lines; the writer takes it; reading the
// text gives the same data, and writing that gives the same text; the
// viewer's reading takes the text with the same triangles and positions,
// and its normals are those milkshapeViewerNormals makes.
#include "fuzz_support.h"

#include <msa/milkshape.h>
#include <msa/model.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using namespace msa;

// Passed to both readers as the file name and looked for by checkLine at the front of messages, so
// the two uses must stay the same string.
static const char* const NAME = "enterprise.txt";

// Takes "enterprise.txt:12: what" apart by position: the 14 characters of NAME, a colon at index
// 14, a digit at index 15. The tests run in that order because each one that passes shows the text
// has not ended yet, so the next index can be read.
static void checkLine(const char* text, const char* what)
{
    size_t prefix = std::strlen(NAME);
    if (std::strncmp(text, NAME, prefix) != 0 || text[prefix] != ':' ||
        !std::isdigit(static_cast<unsigned char>(text[prefix + 1])))
        fuzzFailure("%s without a FILE:LINE: \"%s\"", what, text);
    if (std::strchr(text, '\n'))
        fuzzFailure("%s is more than one line: \"%s\"", what, text);
}

// An empty name passes; a null one does not. The null test comes first because strpbrk needs a
// string.
static void checkName(const char* name, const char* what, uint32_t index)
{
    if (!name)
        fuzzFailure("%s %u: no name", what, index);
    if (std::strpbrk(name, "\"\n"))
        fuzzFailure("%s %u: a quote or a line end in a name", what, index);
}

// Runs before the writer and the comparisons, which get the record only once its tables and
// indices have held up. Each table pointer is tested before the loop that walks it.
static void checkRecord(const MilkshapeFile* file)
{
    // A null table is accepted when its count is zero, here and for the tables inside a mesh.
    if ((file->meshCount && !file->meshes) || (file->materialCount && !file->materials) ||
        (file->boneCount && !file->bones) || (file->warningCount && !file->warnings))
        fuzzFailure("a count without its table");
    for (uint32_t i = 0; i < file->meshCount; i++) {
        const MilkshapeMesh& mesh = file->meshes[i];
        checkName(mesh.name, "mesh", i);
        if ((mesh.vertexCount && !mesh.vertices) || (mesh.normalCount && !mesh.normals) ||
            (mesh.triangleCount && !mesh.triangles))
            fuzzFailure("mesh %u: a count without its table", i);
        for (uint32_t t = 0; t < mesh.triangleCount; t++)
            for (int k = 0; k < 3; k++) {
                int32_t corner = mesh.triangles[t].vertexIndices[k];
                int32_t normal = mesh.triangles[t].normalIndices[k];
                // Corners and normals have separate tables, so each index is held against its own
                // count: with 4 vertices and 1 normal, corners run from 0 to 3 and the normal
                // index can only be 0. A triangle in a mesh without vertices or without normals
                // therefore fails.
                if (corner < 0 || uint32_t(corner) >= mesh.vertexCount || normal < 0 ||
                    uint32_t(normal) >= mesh.normalCount)
                    fuzzFailure("mesh %u, triangle %u: an index outside its table", i, t);
            }
    }
    for (uint32_t m = 0; m < file->materialCount; m++) {
        checkName(file->materials[m].name, "material", m);
        // A material without a map must hold an empty string here, since checkName fails on null.
        checkName(file->materials[m].colourMap, "material", m);
        checkName(file->materials[m].alphaMap, "material", m);
    }
    for (uint32_t b = 0; b < file->boneCount; b++) {
        checkName(file->bones[b].name, "bone", b);
        checkName(file->bones[b].parentName, "bone", b);
    }
    for (uint32_t w = 0; w < file->warningCount; w++) {
        checkLine(file->warnings[w].text, "a warning");
        // Equal line numbers are allowed, so one line may give several warnings; only a step
        // backwards fails.
        if (w > 0 && file->warnings[w].line < file->warnings[w - 1].line)
            fuzzFailure("warnings out of line order");
    }
}

// Compares bytes, so a NaN equals a NaN of the same bits while 0.0 and -0.0 differ. Size zero
// succeeds before the pointers are looked at, which lets two empty tables match even when one or
// both are null; with bytes to compare, a null on either side counts as a difference.
static bool same(const void* a, const void* b, size_t size)
{
    return size == 0 || (a && b && std::memcmp(a, b, size) == 0);
}

static bool sameText(const char* a, const char* b)
{
    return std::strcmp(a, b) == 0;
}

// The data of the two records, floats bit for bit.
static void checkSame(const MilkshapeFile* a, const MilkshapeFile* b)
{
    // The loops below index both records by the counts of the first, so differing counts have to
    // stop here. Warnings are not part of the comparison.
    if (a->frameCount != b->frameCount || a->currentFrame != b->currentFrame ||
        a->meshCount != b->meshCount || a->materialCount != b->materialCount ||
        a->boneCount != b->boneCount || a->commentsCount != b->commentsCount)
        fuzzFailure("read back: other counts");
    for (uint32_t i = 0; i < a->meshCount; i++) {
        const MilkshapeMesh& x = a->meshes[i];
        const MilkshapeMesh& y = b->meshes[i];
        // The order of the terms matters: the counts are compared before the tables, and || stops
        // at the first difference, so same is not asked to read past the shorter table. Vertices
        // and triangles are compared as whole structs, so every byte of them counts.
        if (!sameText(x.name, y.name) || x.flags != y.flags || x.materialIndex != y.materialIndex ||
            x.vertexCount != y.vertexCount || x.normalCount != y.normalCount ||
            x.triangleCount != y.triangleCount ||
            !same(x.vertices, y.vertices, x.vertexCount * sizeof(MilkshapeVertex)) ||
            !same(x.normals, y.normals, x.normalCount * 3 * sizeof(float)) ||
            !same(x.triangles, y.triangles, x.triangleCount * sizeof(MilkshapeTriangle)))
            fuzzFailure("read back: mesh %u differs", i);
    }
    for (uint32_t m = 0; m < a->materialCount; m++) {
        const MilkshapeMaterial& x = a->materials[m];
        const MilkshapeMaterial& y = b->materials[m];
        // The number of bytes from ambient up to colourMap, which takes in whatever fields are
        // declared between them. A numeric field added after colourMap would go uncompared, and a
        // pointer placed between the two would be compared by address.
        size_t numbers = offsetof(MilkshapeMaterial, colourMap) - offsetof(MilkshapeMaterial, ambient);
        if (!sameText(x.name, y.name) || !sameText(x.colourMap, y.colourMap) ||
            !sameText(x.alphaMap, y.alphaMap) || !same(x.ambient, y.ambient, numbers))
            fuzzFailure("read back: material %u differs", m);
    }
    for (uint32_t n = 0; n < a->boneCount; n++) {
        const MilkshapeBone& x = a->bones[n];
        const MilkshapeBone& y = b->bones[n];
        // Six consecutive floats are compared starting at position, so this depends on how the
        // bone struct is laid out. The key counts are settled before the key tables, as with the
        // meshes.
        if (!sameText(x.name, y.name) || !sameText(x.parentName, y.parentName) ||
            x.flags != y.flags || !same(x.position, y.position, 6 * sizeof(float)) ||
            x.positionKeyCount != y.positionKeyCount || x.rotationKeyCount != y.rotationKeyCount ||
            !same(x.positionKeys, y.positionKeys, x.positionKeyCount * sizeof(MilkshapeKey)) ||
            !same(x.rotationKeys, y.rotationKeys, x.rotationKeyCount * sizeof(MilkshapeKey)))
            fuzzFailure("read back: bone %u differs", n);
    }
    for (uint32_t c = 0; c < a->commentsCount; c++) {
        const MilkshapeComments& x = a->comments[c];
        const MilkshapeComments& y = b->comments[c];
        if (x.kind != y.kind || x.count != y.count || x.lineCount != y.lineCount)
            fuzzFailure("read back: comment section %u differs", c);
        // Both sections have the same lineCount by now, so k is good for either.
        for (uint32_t k = 0; k < x.lineCount; k++)
            if (!sameText(x.lines[k], y.lines[k]))
                fuzzFailure("read back: comment section %u, line %u differs", c, k);
    }
}

// msa::readModel on the written text: the same triangles and positions,
// and milkshapeViewerNormals' normals.
static void checkViewerReading(const MilkshapeFile* file, const MilkshapeText& text)
{
    char message[8192];
    Model* model = readModelFromMemory(text.bytes, text.size, NAME, message, sizeof message);
    if (!model)
        fuzzFailure("the viewer's reading refuses the written text: %s", message);
    // Must precede the loop, which uses the record's mesh index on the model's table.
    if (model->meshCount != file->meshCount || model->materialCount != file->materialCount)
        fuzzFailure("the viewer's reading: other counts");
    for (uint32_t i = 0; i < file->meshCount; i++) {
        const MilkshapeMesh& own = file->meshes[i];
        const Mesh& mesh = model->meshes[i];
        if (own.vertexCount != mesh.vertexCount || own.triangleCount != mesh.triangleCount)
            fuzzFailure("the viewer's reading: mesh %u has other counts", i);
        // The model keeps positions as one flat array, three floats to a vertex: vertex 2 starts
        // at element 6. Widening v to size_t first keeps the product from wrapping at 32 bits.
        for (uint32_t v = 0; v < own.vertexCount; v++)
            if (!same(own.vertices[v].position, &mesh.positions[3 * size_t{v}], 3 * sizeof(float)))
                fuzzFailure("the viewer's reading: mesh %u, vertex %u moved", i, v);
        for (uint32_t t = 0; t < own.triangleCount; t++)
            if (!same(own.triangles[t].vertexIndices, &mesh.indices[3 * size_t{t}], 3 * sizeof(int32_t)))
                fuzzFailure("the viewer's reading: mesh %u, triangle %u differs", i, t);
        // The extra element gives data() real storage even for a mesh without triangles or
        // vertices. It is left out of the comparison below.
        std::vector<float> faces(3 * size_t{own.triangleCount} + 1);
        std::vector<float> vertices(3 * size_t{own.vertexCount} + 1);
        if (!milkshapeViewerNormals(file, i, faces.data(), vertices.data()))
            fuzzFailure("mesh %u: no viewer normals", i);
        if (!same(faces.data(), mesh.faceNormals, 3 * size_t{own.triangleCount} * sizeof(float)) ||
            !same(vertices.data(), mesh.vertexNormals, 3 * size_t{own.vertexCount} * sizeof(float)))
            fuzzFailure("mesh %u: the viewer normals differ from the viewer's reading", i);
    }
    // Reached only when all checks pass; the failing paths abort, so they have nothing to release.
    releaseModel(model);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    char message[8192];
    // If a refusal left the message unwritten, checkLine would meet an x where the file name
    // should begin and fail.
    std::memset(message, 'x', sizeof message);
    MilkshapeFile* file = readMilkshapeFromMemory(reinterpret_cast<const char*>(data), size, NAME,
                                                  message, sizeof message, nullptr);
    if (!file) {
        checkLine(message, "a refusal");
        return 0;
    }
    // From here on the input counts as accepted, and any later refusal, by the writer or by either
    // reader, is a failure.
    checkRecord(file);
    MilkshapeText text = {};
    if (!writeMilkshapeToText(file, &text, message, sizeof message))
        fuzzFailure("the writer refuses what was read: %s", message);
    MilkshapeFile* again =
        readMilkshapeFromMemory(text.bytes, text.size, NAME, message, sizeof message, nullptr);
    if (!again)
        fuzzFailure("the written text does not read: %s", message);
    checkSame(file, again);
    MilkshapeText second = {};
    if (!writeMilkshapeToText(again, &second, message, sizeof message))
        fuzzFailure("the writer refuses what it wrote: %s", message);
    // The sizes are compared first, so memcmp stays inside both texts.
    if (second.size != text.size || std::memcmp(second.bytes, text.bytes, text.size) != 0)
        fuzzFailure("writing what was read back gives other text");
    checkViewerReading(file, text);
    // Both texts and both records belong to this function; one left out here would show up as a
    // leak on every accepted input.
    releaseMilkshapeText(&second);
    releaseMilkshapeText(&text);
    releaseMilkshape(again);
    releaseMilkshape(file);
    return 0;
}

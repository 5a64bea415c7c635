// msa's glTF reading on bytes in memory, GLB or JSON (no file beside them
// is read), and the MilkShape 3D ASCII writer on what it brings in.
//
// Promises checked: a refusal is one line naming the input; a model that
// comes in is one the writer takes whole (every corner inside its mesh's
// vertices and normals, every material index inside the table or -1), whose
// text the games' reading reads back with the same meshes and triangles;
// every image it brings is PNG or JPEG by its bytes and belongs to a
// material of the model.
#include "fuzz_support.h"
#include "import_output.h"

#include <msa/milkshape.h>

#include <cstdint>
#include <cstring>
#include <string>

using namespace msa;

static void checkRecord(const MilkshapeFile* file)
{
    for (uint32_t m = 0; m < file->meshCount; m++) {
        const MilkshapeMesh& mesh = file->meshes[m];
        if (mesh.materialIndex < -1 || (mesh.materialIndex >= 0 && uint32_t(mesh.materialIndex) >= file->materialCount))
            fuzzFailure("mesh %u names material %d of %u", m, mesh.materialIndex, file->materialCount);
        for (uint32_t t = 0; t < mesh.triangleCount; t++)
            for (int k = 0; k < 3; k++) {
                const MilkshapeTriangle& triangle = mesh.triangles[t];
                if (triangle.vertexIndices[k] < 0 || uint32_t(triangle.vertexIndices[k]) >= mesh.vertexCount ||
                    triangle.normalIndices[k] < 0 || uint32_t(triangle.normalIndices[k]) >= mesh.normalCount)
                    fuzzFailure("mesh %u triangle %u has a corner outside its tables", m, t);
            }
    }
}

static void checkImages(const ImportedModel& model)
{
    for (const ImportedImage& image : model.images) {
        if (image.material >= model.file->materialCount)
            fuzzFailure("an image belongs to material %u of %u", image.material, model.file->materialCount);
        if (!image.sourcePath.empty())
            fuzzFailure("an image was found as a file: %s", image.sourcePath.c_str());
        bool png = image.bytes.size() >= 8 && std::memcmp(image.bytes.data(), "\x89PNG", 4) == 0;
        bool jpeg = image.bytes.size() >= 3 && image.bytes[0] == 0xff && image.bytes[1] == 0xd8;
        if (!(png && image.extension == ".png") && !(jpeg && image.extension == ".jpg"))
            fuzzFailure("an image of %zu bytes goes out as %s", image.bytes.size(), image.extension.c_str());
    }
}

static void checkWrittenText(const MilkshapeFile* file)
{
    MilkshapeText text = {};
    char message[4096] = "";
    if (!writeMilkshapeToText(file, &text, message, sizeof message))
        fuzzFailure("the writer refuses what came in: %s", message);
    ModelStatus status;
    MilkshapeFile* back = readMilkshapeFromMemory(text.bytes, text.size, "written", message, sizeof message, &status);
    if (!back)
        fuzzFailure("the games' reading refuses what was written: %s", message);
    if (back->meshCount != file->meshCount || back->materialCount != file->materialCount)
        fuzzFailure("%u meshes and %u materials written, %u and %u read back", file->meshCount,
                    file->materialCount, back->meshCount, back->materialCount);
    for (uint32_t m = 0; m < file->meshCount; m++)
        if (back->meshes[m].triangleCount != file->meshes[m].triangleCount ||
            back->meshes[m].vertexCount != file->meshes[m].vertexCount)
            fuzzFailure("mesh %u changed in the writing", m);
    releaseMilkshape(back);
    releaseMilkshapeText(&text);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ImportedModel model;
    std::string message;
    if (!importGltfFromMemory(data, size, "fuzzed.glb", &model, &message)) {
        if (message.compare(0, 12, "fuzzed.glb: ") != 0 || message.find('\n') != std::string::npos)
            fuzzFailure("a refusal of more than one line naming the input: %s", message.c_str());
        return 0;
    }
    checkRecord(model.file);
    checkImages(model);
    checkWrittenText(model.file);
    releaseImported(&model);
    return 0;
}

// The model reader and then msa's conversion, all in memory: each input is
// read by readModelFromMemory and, when it loads, turned into a .glb, a
// .gltf with its buffer, and an OBJ with its MTL, none of them written.
//
// Promises checked on every model that loads: the .glb's lengths add up, its
// JSON parses, every accessor lies inside its buffer view and every view
// inside the buffer, indices stay below their accessor's vertex count, the
// .gltf's buffer is the .glb's without the images, and the OBJ has a face
// line per triangle drawn.
#include "fuzz_support.h"
#include "writers.h"

#include <msa/model.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstring>
#include <string>

using namespace msa;

using nlohmann::json;
using namespace msa;

static uint32_t word(const std::vector<uint8_t>& bytes, size_t at)
{
    uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

static size_t componentBytes(uint32_t type)
{
    return type == 5123 ? 2 : 4;
}

static size_t components(const std::string& shape)
{
    return shape == "SCALAR" ? 1 : shape == "VEC2" ? 2 : 3;
}

static void checkAccessors(const json& doc, size_t bufferBytes, const uint8_t* buffer)
{
    if (!doc.contains("accessors"))
        return;
    for (const json& view : doc["bufferViews"])
        if (view["byteOffset"].get<size_t>() + view["byteLength"].get<size_t>() > bufferBytes)
            fuzzFailure("a buffer view ends past the buffer");
    for (const json& mesh : doc["meshes"]) {
        const json& primitive = mesh["primitives"][0];
        size_t vertices = doc["accessors"][primitive["attributes"]["POSITION"].get<size_t>()]["count"];
        const json& indices = doc["accessors"][primitive["indices"].get<size_t>()];
        const json& view = doc["bufferViews"][indices["bufferView"].get<size_t>()];
        size_t count = indices["count"], size = componentBytes(indices["componentType"]);
        const uint8_t* at = buffer + view["byteOffset"].get<size_t>();
        for (size_t k = 0; k < count; k++) {
            uint32_t index = 0;
            std::memcpy(&index, at + k * size, size);
            if (index >= vertices)
                fuzzFailure("index %u of %zu vertices", index, vertices);
        }
    }
    for (const json& accessor : doc["accessors"]) {
        const json& view = doc["bufferViews"][accessor["bufferView"].get<size_t>()];
        size_t bytes = accessor["count"].get<size_t>() * components(accessor["type"]) *
                       componentBytes(accessor["componentType"]);
        if (bytes != view["byteLength"].get<size_t>())
            fuzzFailure("an accessor of %zu bytes in a view of %zu", bytes, view["byteLength"].get<size_t>());
    }
}

static void checkConversions(const Model* model)
{
    msa::ConvertImages images;
    images.materialImage.assign(model->materialCount, -1);
    msa::SpannedBytes spans = {};
    if (!msa::glbBytes(model, images, "msa fuzz", &spans))
        return;
    std::vector<uint8_t> glb = msa::joined(spans);
    if (glb.size() < 20 || word(glb, 8) != glb.size())
        fuzzFailure("the .glb's length field says %u for %zu bytes", glb.size() >= 12 ? word(glb, 8) : 0,
                    glb.size());
    uint32_t jsonBytes = word(glb, 12);
    json doc = json::parse(glb.begin() + 20, glb.begin() + 20 + jsonBytes, nullptr, false);
    if (doc.is_discarded())
        fuzzFailure("the .glb's JSON does not parse");
    size_t binAt = 20 + size_t{jsonBytes};
    size_t binBytes = binAt < glb.size() ? word(glb, binAt) : 0;
    if (binAt < glb.size() && binAt + 8 + binBytes != glb.size())
        fuzzFailure("the BIN chunk does not end the file");
    checkAccessors(doc, binBytes, glb.data() + binAt + 8);

    std::string text;
    msa::SpannedBytes bin = {};
    msa::gltfText(model, images, "fuzz.bin", {}, "msa fuzz", &text, &bin);
    if (json::parse(text, nullptr, false).is_discarded())
        fuzzFailure("the .gltf does not parse");
    std::vector<uint8_t> glbBuffer;
    if (binAt < glb.size())
        glbBuffer.assign(glb.begin() + static_cast<long>(binAt) + 8, glb.end());
    if (msa::joined(bin) != glbBuffer)
        fuzzFailure("the .gltf's buffer differs from the .glb's");

    std::string obj, mtl;
    msa::objText(model, images, "fuzz.mtl", {}, "msa fuzz", &obj, &mtl);
    uint64_t faces = 0, triangles = 0;
    for (size_t at = obj.find("\nf "); at != std::string::npos; at = obj.find("\nf ", at + 1))
        faces++;
    for (uint32_t m = 0; m < model->meshCount; m++)
        triangles += model->meshes[m].vertexCount ? model->meshes[m].triangleCount : 0;
    if (faces != triangles)
        fuzzFailure("the OBJ has %llu faces for %llu triangles", static_cast<unsigned long long>(faces),
                    static_cast<unsigned long long>(triangles));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    char message[4096] = "";
    Model* model = readModelFromMemory(reinterpret_cast<const char*>(data), size, "enterprise.txt", message,
                                       sizeof message);
    if (!model)
        return 0;
    checkConversions(model);
    releaseModel(model);
    return 0;
}

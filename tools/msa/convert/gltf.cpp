// glTF 2.0 from a model: every array goes into the binary buffer as the
// floats and integers the reader made, only the structure is JSON.
#include "json_text.h"
#include "model_file.h"
#include "skin.h"
#include "writers.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace msa {

using nlohmann::json;

// Stands in for a normal that unitNormal turns down, since glTF wants every normal to have length
// one.
const float REPLACEMENT_NORMAL[3] = {0.0f, 0.0f, 1.0f};

namespace {

// glTF takes these numbers over from OpenGL for componentType, target and the sampler fields; they
// go into the JSON as they stand.
enum : uint32_t {
    GL_FLOAT_TYPE = 5126,
    GL_UNSIGNED_SHORT_TYPE = 5123,
    GL_UNSIGNED_INT_TYPE = 5125,
    ARRAY_BUFFER = 34962,
    ELEMENT_ARRAY_BUFFER = 34963,
    LINEAR = 9729,
    REPEAT = 10497,
};

// Where one mesh's arrays lie in the buffer.
struct MeshLayout {
    // Index into model->meshes. It differs from the mesh's place in the glTF list as soon as an
    // undrawn mesh comes before it.
    uint32_t mesh;
    // Offsets in bytes from the start of the buffer, except indexBytes, which is a length and
    // leaves out the padding after the indices.
    size_t positions, normals, texCoords, indices, indexBytes;
    uint32_t indexType;
};

// Worked out once and then used by both documentJson, which writes the offsets down, and
// addBuffer, which has to put the bytes exactly there.
struct Layout {
    std::vector<MeshLayout> meshes;
    std::vector<size_t> imageOffsets; // in a .glb only
    SkinArrays skin;                  // with bones only
    size_t bufferBytes;
};

size_t padded(size_t bytes)
{
    // Rounds up to a multiple of four by adding 3 and clearing the two low bits: 13 becomes 16,
    // and 16 stays 16.
    return (bytes + 3) & ~size_t{3};
}

Layout layoutOf(const Model* model, const ConvertImages& images, bool imagesInside, const ConvertSkin* skin)
{
    // Meshes come first, then the skin, then the images. For a first mesh of 3 vertices and 1
    // triangle, positions start at 0, normals at 36, texture coordinates at 72 and indices at 96;
    // the 6 index bytes end at 102, so the next array starts at 104.
    Layout layout = {};
    size_t at = 0;
    for (uint32_t m = 0; m < model->meshCount; m++) {
        const Mesh& mesh = model->meshes[m];
        if (!meshIsDrawn(mesh))
            continue;
        MeshLayout ml = {};
        ml.mesh = m;
        // With 65535 vertices the highest index is 65534, which 16 bits hold clear of the reserved
        // value; one vertex more and the indices take 32 bits.
        size_t n = mesh.vertexCount;
        // The largest value of the type is primitive restart, not an index.
        ml.indexType = n <= 65535 ? GL_UNSIGNED_SHORT_TYPE : GL_UNSIGNED_INT_TYPE;
        ml.positions = at;
        ml.normals = ml.positions + 12 * n;
        ml.texCoords = ml.normals + 12 * n;
        ml.indices = ml.texCoords + 8 * n;
        ml.indexBytes = size_t{3} * mesh.triangleCount * (ml.indexType == GL_UNSIGNED_SHORT_TYPE ? 2 : 4);
        // An odd number of triangles with 16-bit indices ends two bytes off a multiple of four,
        // and the floats that follow must start on one.
        at = padded(ml.indices + ml.indexBytes);
        layout.meshes.push_back(ml);
    }
    if (hasBones(skin)) {
        // The drawn meshes in the order they are laid out, so that the skin's arrays can be
        // matched to the glTF meshes rather than the model's.
        std::vector<uint32_t> written;
        for (const MeshLayout& ml : layout.meshes)
            written.push_back(ml.mesh);
        layOutSkin(model, *skin, written, at, &layout.skin);
        // Added without padding, so the skin's bytes must themselves keep the buffer at a multiple
        // of four.
        at += layout.skin.bytes.size();
    }
    if (imagesInside) {
        for (const TextureImage& image : images.images) {
            layout.imageOffsets.push_back(at);
            at = padded(at + image.encoded.bytes.size());
        }
    }
    layout.bufferBytes = at;
    return layout;
}

bool unitNormal(const float* n)
{
    // Any finite length above zero passes; it is not compared with one. NaN and infinity fail, and
    // so does a component such as 1e20, whose square overflows a float.
    float lengthSquared = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
    return std::isfinite(lengthSquared) && lengthSquared > 0.0f;
}

const uint8_t ZEROS[4] = {0, 0, 0, 0};

void addSpan(SpannedBytes* out, const void* data, size_t size)
{
    // Keeps the pointer and copies nothing, so data must outlive out. An empty array leaves no
    // span.
    if (size)
        out->spans.push_back({static_cast<const uint8_t*>(data), size});
    out->size += size;
}

// A copy held by out, size bytes, to be filled by the caller.
uint8_t* addCopy(SpannedBytes* out, size_t size)
{
    // The span points into the buffer owned holds, so that buffer must stay where it is while more
    // copies are added.
    out->owned.emplace_back(size);
    addSpan(out, out->owned.back().data(), size);
    return out->owned.back().data();
}

void addPadding(SpannedBytes* out)
{
    // Pads by the whole size so far, not the mesh's. That agrees with layoutOf in a .glb too,
    // because the header, the padded JSON and the chunk head before the buffer add up to a
    // multiple of four.
    addSpan(out, ZEROS, padded(out->size) - out->size);
}

// The reader's arrays go out as they are, except where glTF needs other
// values: zero normals, v counted from the bottom, 16-bit indices.
void addMesh(const Mesh& mesh, const MeshLayout& ml, bool mirrorV, SpannedBytes* out)
{
    size_t n = mesh.vertexCount;
    addSpan(out, mesh.positions, 12 * n);
    size_t v = 0;
    // Looks for the first normal to replace. When there is none, the model's array goes out
    // uncopied; otherwise it is copied whole and mended from v on, as those before v have passed.
    while (v < n && unitNormal(mesh.vertexNormals + 3 * v))
        v++;
    if (v == n) {
        addSpan(out, mesh.vertexNormals, 12 * n);
    } else {
        float* normals = reinterpret_cast<float*>(addCopy(out, 12 * n));
        std::memcpy(normals, mesh.vertexNormals, 12 * n);
        for (; v < n; v++)
            if (!unitNormal(normals + 3 * v))
                std::memcpy(normals + 3 * v, REPLACEMENT_NORMAL, 12);
    }
    // glTF's texture origin is the image's top-left corner.
    if (mirrorV) {
        // Mirrored in a copy, since the model's array must not change: v = 0.25 becomes 0.75 and u
        // stays.
        float* uv = reinterpret_cast<float*>(addCopy(out, 8 * n));
        for (v = 0; v < n; v++) {
            uv[2 * v] = mesh.texCoords[2 * v];
            uv[2 * v + 1] = 1.0f - mesh.texCoords[2 * v + 1];
        }
    } else {
        addSpan(out, mesh.texCoords, 8 * n);
    }
    size_t corners = size_t{3} * mesh.triangleCount;
    if (ml.indexType == GL_UNSIGNED_SHORT_TYPE) {
        uint16_t* indices = reinterpret_cast<uint16_t*>(addCopy(out, 2 * corners));
        // The cast loses nothing as long as each index is below vertexCount, which is at most
        // 65535 in this branch.
        for (size_t k = 0; k < corners; k++)
            indices[k] = static_cast<uint16_t>(mesh.indices[k]);
    } else {
        addSpan(out, mesh.indices, 4 * corners);
    }
    addPadding(out);
}

void addBuffer(const Model* model, const ConvertImages& images, const Layout& layout, SpannedBytes* out)
{
    // Same order as layoutOf: meshes, skin, images. The stored offsets are not consulted here, so
    // a change to one function needs the same change in the other.
    for (const MeshLayout& ml : layout.meshes) {
        const Mesh& mesh = model->meshes[ml.mesh];
        addMesh(mesh, ml, vFromBottom(model, images, mesh), out);
    }
    // The layout goes when the writing ends; its arrays stay with out.
    if (!layout.skin.bytes.empty())
        std::memcpy(addCopy(out, layout.skin.bytes.size()), layout.skin.bytes.data(), layout.skin.bytes.size());
    // imageOffsets is empty unless the images go inside, so for a .gltf this loop adds nothing.
    for (size_t i = 0; i < layout.imageOffsets.size(); i++) {
        const std::vector<uint8_t>& bytes = images.images[i].encoded.bytes;
        addSpan(out, bytes.data(), bytes.size());
        addPadding(out);
    }
}

// Colour factors must lie in [0, 1]; NaN becomes 0.
double unitRange(float value)
{
    // NaN fails the comparison and takes the 0.0 branch; infinity passes it and is cut to 1.
    return value > 0.0f ? std::min(double{value}, 1.0) : 0.0;
}

json materialJson(const Material& material, int32_t texture)
{
    // The metallic factor is written out because glTF's default is 1, which would turn every
    // material to metal. Alpha is 1 whatever the material holds.
    json pbr = {{"baseColorFactor",
                 {unitRange(material.diffuse[0]), unitRange(material.diffuse[1]), unitRange(material.diffuse[2]), 1.0}},
                {"metallicFactor", 0.0},
                {"roughnessFactor", 1.0}};
    if (texture >= 0)
        pbr["baseColorTexture"] = {{"index", texture}};
    json out = {{"pbrMetallicRoughness", pbr},
                {"emissiveFactor",
                 {unitRange(material.emissive[0]), unitRange(material.emissive[1]), unitRange(material.emissive[2])}}};
    if (*materialName(material))
        out["name"] = materialName(material);
    return out;
}

void positionBounds(const Mesh& mesh, float minimum[3], float maximum[3])
{
    // Starts from vertex 0, so the mesh needs at least one; meshIsDrawn sees to that in layoutOf.
    for (int k = 0; k < 3; k++)
        minimum[k] = maximum[k] = mesh.positions[k];
    for (size_t v = 1; v < mesh.vertexCount; v++)
        for (int k = 0; k < 3; k++) {
            float p = mesh.positions[3 * v + k];
            minimum[k] = std::min(minimum[k], p);
            maximum[k] = std::max(maximum[k], p);
        }
}

json documentJson(const Model* model, const ConvertImages& images, const Layout& layout,
                  const std::vector<std::string>* imageUris, const std::string* binUri, const std::string& generator,
                  const ConvertSkin* skin)
{
    // A null imageUris means the images lie in the buffer and are named by view; a null binUri
    // leaves the buffer without a uri, which in a .glb stands for the binary chunk.
    json doc = {{"asset", {{"version", "2.0"}, {"generator", generator}}}};
    json views = json::array(), accessors = json::array(), meshes = json::array(), nodes = json::array();
    auto addView = [&](size_t offset, size_t length, uint32_t target) {
        json view = {{"buffer", 0}, {"byteOffset", offset}, {"byteLength", length}};
        // Images pass 0, as target is meant for vertex and index data only.
        if (target)
            view["target"] = target;
        views.push_back(view);
        return views.size() - 1;
    };
    auto addAccessor = [&](size_t view, uint32_t type, size_t count, const char* shape) {
        accessors.push_back({{"bufferView", view}, {"componentType", type}, {"count", count}, {"type", shape}});
        return accessors.size() - 1;
    };
    for (const MeshLayout& ml : layout.meshes) {
        const Mesh& mesh = model->meshes[ml.mesh];
        size_t n = mesh.vertexCount;
        size_t position = addAccessor(addView(ml.positions, 12 * n, ARRAY_BUFFER), GL_FLOAT_TYPE, n, "VEC3");
        float minimum[3], maximum[3];
        positionBounds(mesh, minimum, maximum);
        accessors[position]["min"] = floats<json>(minimum, 3);
        accessors[position]["max"] = floats<json>(maximum, 3);
        size_t normal = addAccessor(addView(ml.normals, 12 * n, ARRAY_BUFFER), GL_FLOAT_TYPE, n, "VEC3");
        size_t uv = addAccessor(addView(ml.texCoords, 8 * n, ARRAY_BUFFER), GL_FLOAT_TYPE, n, "VEC2");
        size_t index = addAccessor(addView(ml.indices, ml.indexBytes, ELEMENT_ARRAY_BUFFER), ml.indexType,
                                   size_t{3} * mesh.triangleCount, "SCALAR");
        json primitive = {{"attributes", {{"POSITION", position}, {"NORMAL", normal}, {"TEXCOORD_0", uv}}},
                          {"indices", index}};
        // An index that is negative or past the end leaves the key out, and glTF's default
        // material applies.
        if (mesh.materialIndex >= 0 && uint32_t(mesh.materialIndex) < model->materialCount)
            primitive["material"] = mesh.materialIndex;
        json out = {{"primitives", json::array({primitive})}};
        if (*meshName(mesh))
            out["name"] = meshName(mesh);
        meshes.push_back(out);
        json node = {{"mesh", meshes.size() - 1}};
        if (*meshName(mesh))
            node["name"] = meshName(mesh);
        nodes.push_back(node);
    }
    json imageList = json::array(), textures = json::array(), materials = json::array();
    // One texture for each image at the same index, which lets materialJson use an image index as
    // a texture index.
    for (size_t i = 0; i < images.images.size(); i++) {
        if (imageUris) {
            imageList.push_back({{"uri", (*imageUris)[i]}});
        } else {
            const EncodedImage& image = images.images[i].encoded;
            size_t view = addView(layout.imageOffsets[i], image.bytes.size(), 0);
            imageList.push_back({{"bufferView", view}, {"mimeType", image.mimeType}});
        }
        textures.push_back({{"sampler", 0}, {"source", i}});
    }
    // Materials are written even when no mesh uses them, so that a mesh's materialIndex holds
    // without renumbering.
    for (uint32_t m = 0; m < model->materialCount; m++) {
        int32_t image = m < images.materialImage.size() ? images.materialImage[m] : -1;
        materials.push_back(materialJson(model->materials[m], image));
    }
    json scene = json::object();
    json list = json::array();
    for (size_t i = 0; i < nodes.size(); i++)
        list.push_back(i);
    json skins = json::array(), animations = json::array();
    // Needs to run before the put calls below, which move these arrays into doc. At this point
    // nodes.size() is the number of mesh nodes.
    if (hasBones(skin))
        addSkinJson(*skin, layout.skin, nodes.size(),
                    {&nodes, &meshes, &views, &accessors, &list, &skins, &animations});
    if (!list.empty())
        scene["nodes"] = list;
    doc["scene"] = 0;
    doc["scenes"] = json::array({scene});
    // Leaves out empty arrays, which glTF does not allow. The value is moved away, so it must not
    // be read after its put; that is why textures is tested for the samplers first.
    auto put = [&](const char* key, json& value) {
        if (!value.empty())
            doc[key] = std::move(value);
    };
    put("nodes", nodes);
    put("meshes", meshes);
    put("skins", skins);
    put("animations", animations);
    put("materials", materials);
    if (!textures.empty()) {
        // As the viewer sets up its textures: linear both ways, repeating.
        doc["samplers"] = json::array(
            {{{"magFilter", LINEAR}, {"minFilter", LINEAR}, {"wrapS", REPEAT}, {"wrapT", REPEAT}}});
    }
    put("textures", textures);
    put("images", imageList);
    put("accessors", accessors);
    put("bufferViews", views);
    // With nothing to store there is no buffer at all, since glTF wants a byteLength of at least
    // 1.
    if (layout.bufferBytes > 0) {
        json buffer = {{"byteLength", layout.bufferBytes}};
        if (binUri)
            buffer["uri"] = *binUri;
        doc["buffers"] = json::array({buffer});
    }
    return doc;
}

void putWord(uint8_t* at, uint32_t value)
{
    // Lowest byte first on every machine: 0x46546C67 goes out as 67 6C 54 46, the letters "glTF".
    for (int k = 0; k < 4; k++)
        at[k] = static_cast<uint8_t>(value >> (8 * k));
}

} // namespace

bool meshIsDrawn(const Mesh& mesh)
{
    // layoutOf relies on this to keep empty arrays, which glTF forbids, out of the accessors.
    return mesh.triangleCount > 0 && mesh.vertexCount > 0;
}

bool vFromBottom(const Model* model, const ConvertImages& images, const Mesh& mesh)
{
    // The last test matters as well: materialImage may be shorter than the material list, and a
    // material beyond it counts as having no image.
    if (mesh.materialIndex < 0 || uint32_t(mesh.materialIndex) >= model->materialCount ||
        uint32_t(mesh.materialIndex) >= images.materialImage.size())
        return false;
    int32_t image = images.materialImage[mesh.materialIndex];
    return image >= 0 && images.images[image].rowsReversed;
}

void gltfText(const Model* model, const ConvertImages& images, const std::string& binUri,
              const std::vector<std::string>& imageUris, const std::string& generator, std::string* json,
              SpannedBytes* bin, const ConvertSkin* skin)
{
    // One layout serves the JSON and the bytes. The spans in bin still point into model, which
    // must live until they are written.
    Layout layout = layoutOf(model, images, false, skin);
    *json = dumped(documentJson(model, images, layout, &imageUris, &binUri, generator, skin), JSON_ONE_LINE);
    addBuffer(model, images, layout, bin);
}

bool glbBytes(const Model* model, const ConvertImages& images, const std::string& generator, SpannedBytes* glb,
              const ConvertSkin* skin)
{
    Layout layout = layoutOf(model, images, true, skin);
    std::string text = dumped(documentJson(model, images, layout, nullptr, nullptr, generator, skin), JSON_ONE_LINE);
    size_t jsonBytes = padded(text.size());
    // File header, JSON chunk head and text, then the binary chunk if any: 101 bytes of JSON are
    // padded to 104 and give 124, and a buffer of 200 bytes brings that to 332.
    size_t total = 12 + 8 + jsonBytes + (layout.bufferBytes ? 8 + layout.bufferBytes : 0);
    // The length field has 32 bits. Tested before the first addCopy, so a refusal leaves glb
    // untouched.
    if (total > UINT32_MAX)
        return false;
    uint8_t* head = addCopy(glb, 20 + jsonBytes);
    putWord(head, 0x46546C67); // "glTF"
    putWord(head + 4, 2);
    putWord(head + 8, static_cast<uint32_t>(total));
    putWord(head + 12, static_cast<uint32_t>(jsonBytes));
    putWord(head + 16, 0x4E4F534A); // "JSON"
    std::memcpy(head + 20, text.data(), text.size());
    // The JSON chunk is filled up with spaces, which a parser skips, where the binary chunk gets
    // zeros.
    std::memset(head + 20 + text.size(), ' ', jsonBytes - text.size());
    if (layout.bufferBytes) {
        uint8_t* chunk = addCopy(glb, 8);
        putWord(chunk, static_cast<uint32_t>(layout.bufferBytes));
        putWord(chunk + 4, 0x004E4942); // "BIN"
        addBuffer(model, images, layout, glb);
    }
    // Holds only if glb came in empty and addBuffer wrote exactly the bytes layoutOf counted.
    return glb->size == total;
}

std::vector<uint8_t> joined(const SpannedBytes& bytes)
{
    std::vector<uint8_t> all;
    // Reserved once from the running total, so the spans are appended without the vector growing
    // again.
    all.reserve(bytes.size);
    for (const ByteSpan& span : bytes.spans)
        all.insert(all.end(), span.data, span.data + span.size);
    return all;
}

} // namespace msa

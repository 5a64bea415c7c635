// OBJ and MTL text. Numbers are written in the shortest form that reads
// back as the same float.
#include "model_file.h"
#include "writers.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <set>

namespace msa {

namespace {

// Appends to a string through a fixed block, to keep the per-number cost low.
struct TextOut {
    std::string* text;
    char block[1 << 16];
    size_t used;
};

void flush(TextOut* out)
{
    out->text->append(out->block, out->used);
    out->used = 0;
}

void room(TextOut* out, size_t bytes)
{
    if (out->used + bytes > sizeof out->block)
        flush(out);
}

void putText(TextOut* out, const char* text, size_t length)
{
    if (length > sizeof out->block / 2) {
        flush(out);
        out->text->append(text, length);
        return;
    }
    room(out, length);
    std::memcpy(out->block + out->used, text, length);
    out->used += length;
}

void putText(TextOut* out, const std::string& text)
{
    putText(out, text.data(), text.size());
}

void putFloat(TextOut* out, float value)
{
    room(out, 32);
    out->block[out->used++] = ' ';
    auto result = std::to_chars(out->block + out->used, out->block + sizeof out->block, value);
    out->used = static_cast<size_t>(result.ptr - out->block);
}

void putUnsigned(TextOut* out, uint64_t value)
{
    room(out, 24);
    auto result = std::to_chars(out->block + out->used, out->block + sizeof out->block, value);
    out->used = static_cast<size_t>(result.ptr - out->block);
}

void putLine(TextOut* out, const char* keyword, const float* values, int count)
{
    putText(out, keyword, std::strlen(keyword));
    for (int k = 0; k < count; k++)
        putFloat(out, values[k]);
    putText(out, "\n", 1);
}

// OBJ names end at a blank: blanks and control bytes become '_'.
std::string objName(const char* name, const char* fallback)
{
    std::string out = *name ? name : fallback;
    for (char& c : out)
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f)
            c = '_';
    return out;
}

// A name no earlier one has taken: importers merge groups of one name.
std::string unique(std::string name, uint32_t index, std::set<std::string>* taken)
{
    if (taken->count(name))
        name += "_" + std::to_string(index);
    while (taken->count(name))
        name += "_";
    taken->insert(name);
    return name;
}

std::vector<std::string> materialNames(const Model* model)
{
    std::vector<std::string> names;
    std::set<std::string> taken;
    for (uint32_t m = 0; m < model->materialCount; m++)
        names.push_back(unique(objName(materialName(model->materials[m]), "material"), m, &taken));
    return names;
}

void putMesh(TextOut* out, const Mesh& mesh, const std::string& name, uint64_t first,
             const std::vector<std::string>& materials)
{
    putText(out, "o " + name + "\n");
    for (size_t v = 0; v < mesh.vertexCount; v++)
        putLine(out, "v", mesh.positions + 3 * v, 3);
    for (size_t v = 0; v < mesh.vertexCount; v++)
        putLine(out, "vt", mesh.texCoords + 2 * v, 2);
    for (size_t v = 0; v < mesh.vertexCount; v++) {
        const float* n = mesh.vertexNormals + 3 * v;
        float length = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
        putLine(out, "vn", std::isfinite(length) && length > 0.0f ? n : REPLACEMENT_NORMAL, 3);
    }
    if (mesh.materialIndex >= 0 && uint32_t(mesh.materialIndex) < materials.size())
        putText(out, "usemtl " + materials[mesh.materialIndex] + "\n");
    for (size_t t = 0; t < mesh.triangleCount; t++) {
        putText(out, "f", 1);
        for (int k = 0; k < 3; k++) {
            uint64_t corner = first + static_cast<uint64_t>(mesh.indices[3 * t + k]);
            for (int part = 0; part < 3; part++) {
                putText(out, part ? "/" : " ", 1);
                putUnsigned(out, corner);
            }
        }
        putText(out, "\n", 1);
    }
}

} // namespace

void objText(const Model* model, const ConvertImages& images, const std::string& mtlName,
             const std::vector<std::string>& imageNames, const std::string& generator, std::string* obj,
             std::string* mtl)
{
    std::vector<std::string> materials = materialNames(model);
    obj->clear();
    TextOut* out = new TextOut;
    out->text = obj;
    out->used = 0;
    putText(out, "# " + generator + "\n");
    if (model->materialCount)
        putText(out, "mtllib " + mtlName + "\n");
    uint64_t first = 1;
    std::set<std::string> taken;
    for (uint32_t m = 0; m < model->meshCount; m++) {
        const Mesh& mesh = model->meshes[m];
        if (!meshIsDrawn(mesh))
            continue;
        std::string name = unique(objName(meshName(mesh), ("mesh_" + std::to_string(m)).c_str()), m, &taken);
        putMesh(out, mesh, name, first, materials);
        first += mesh.vertexCount;
    }
    flush(out);

    out->text = mtl;
    mtl->clear();
    putText(out, "# " + generator + "\n");
    for (uint32_t m = 0; m < model->materialCount; m++) {
        const Material& material = model->materials[m];
        putText(out, "\nnewmtl " + materials[m] + "\n");
        putLine(out, "Kd", material.diffuse, 3);
        putLine(out, "Ke", material.emissive, 3);
        putText(out, "illum 1\n");
        int32_t image = m < images.materialImage.size() ? images.materialImage[m] : -1;
        if (image >= 0)
            putText(out, "map_Kd " + imageNames[image] + "\n");
    }
    flush(out);
    delete out;
}

} // namespace msa

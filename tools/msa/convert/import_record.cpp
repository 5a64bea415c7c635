/*
 * Turns a model gathered in growing vectors into one malloc'ed MilkshapeFile, and settles which
 * files a model may name and what kind of image they hold. recordOf allocates the record, then has
 * meshes, materials and bones filled in turn, all reporting through one failed flag that is set
 * but never cleared. Only after the last of them is the flag looked at, and a record with any part
 * lacking is released whole. The file helpers share no state with this; the kind that imageKind
 * returns is what vCountsFromTop takes.
 */
#include "import_record.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace msa {

namespace {

// The copy is as long as the text, since each unfit character is replaced by one '_'. A zero byte
// inside is replaced too, as it would end the C string early. An empty text still gives an
// allocated "", so null means only that memory ran out.
char* copyName(const std::string& text)
{
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (!copy)
        return nullptr;
    for (size_t k = 0; k < text.size(); k++) {
        char c = text[k];
        copy[k] = (c == '"' || c == '\n' || c == '\r' || c == '\0') ? '_' : c;
    }
    copy[text.size()] = '\0';
    return copy;
}

// A table of the items, or null for none; *failed set when memory runs out.
template <typename T>
T* copyTable(const std::vector<T>& items, bool* failed)
{
    // No items is not a failure: null comes back with *failed untouched.
    if (items.empty())
        return nullptr;
    T* table = static_cast<T*>(std::malloc(items.size() * sizeof(T)));
    if (!table) {
        *failed = true;
        return nullptr;
    }
    // Items are copied as raw bytes, so T must be trivially copyable.
    std::memcpy(table, items.data(), items.size() * sizeof(T));
    return table;
}

// Zeroed rather than raw, so that an entry not yet filled holds zero counts and no stray pointers
// if the record is released half made.
template <typename T>
T* zeroedTable(size_t count, bool* failed)
{
    if (count == 0)
        return nullptr;
    T* table = static_cast<T*>(std::calloc(count, sizeof(T)));
    if (!table)
        *failed = true;
    return table;
}

char* copyNameOrFail(const std::string& text, bool* failed)
{
    char* copy = copyName(text);
    if (!copy)
        *failed = true;
    return copy;
}

void fillMeshes(const GatheredModel& model, MilkshapeFile* file, bool* failed)
{
    file->meshes = zeroedTable<MilkshapeMesh>(model.meshes.size(), failed);
    if (!file->meshes)
        return;
    // The count is set only once the table exists, so it never promises entries behind a null
    // pointer.
    file->meshCount = static_cast<uint32_t>(model.meshes.size());
    for (size_t m = 0; m < model.meshes.size(); m++) {
        const GatheredMesh& from = model.meshes[m];
        MilkshapeMesh* to = &file->meshes[m];
        to->name = copyNameOrFail(from.name, failed);
        to->flags = from.flags;
        to->materialIndex = from.materialIndex;
        to->vertices = copyTable(from.vertices, failed);
        // The count follows the table, not the source: a copy that failed leaves null and 0.
        to->vertexCount = to->vertices ? static_cast<uint32_t>(from.vertices.size()) : 0;
        to->normals = copyTable(from.normals, failed);
        // The source holds three floats per normal, so 12 floats count as 4 normals.
        to->normalCount = to->normals ? static_cast<uint32_t>(from.normals.size() / 3) : 0;
        to->triangles = copyTable(from.triangles, failed);
        to->triangleCount = to->triangles ? static_cast<uint32_t>(from.triangles.size()) : 0;
    }
}

void fillMaterials(const GatheredModel& model, MilkshapeFile* file, bool* failed)
{
    file->materials = zeroedTable<MilkshapeMaterial>(model.materials.size(), failed);
    if (!file->materials)
        return;
    file->materialCount = static_cast<uint32_t>(model.materials.size());
    for (size_t m = 0; m < model.materials.size(); m++) {
        const GatheredMaterial& from = model.materials[m];
        MilkshapeMaterial* to = &file->materials[m];
        to->name = copyNameOrFail(from.name, failed);
        // The size is that of the record's array, so the gathered array must be at least as large.
        std::memcpy(to->ambient, from.ambient, sizeof to->ambient);
        std::memcpy(to->diffuse, from.diffuse, sizeof to->diffuse);
        std::memcpy(to->specular, from.specular, sizeof to->specular);
        std::memcpy(to->emissive, from.emissive, sizeof to->emissive);
        to->shininess = from.shininess;
        to->transparency = from.transparency;
        to->colourMap = copyNameOrFail(from.colourMap, failed);
        to->alphaMap = copyNameOrFail(from.alphaMap, failed);
    }
}

void fillBones(const GatheredModel& model, MilkshapeFile* file, bool* failed)
{
    file->bones = zeroedTable<MilkshapeBone>(model.bones.size(), failed);
    if (!file->bones)
        return;
    file->boneCount = static_cast<uint32_t>(model.bones.size());
    for (size_t b = 0; b < model.bones.size(); b++) {
        const GatheredBone& from = model.bones[b];
        MilkshapeBone* to = &file->bones[b];
        to->name = copyNameOrFail(from.name, failed);
        to->parentName = copyNameOrFail(from.parentName, failed);
        to->flags = from.flags;
        std::memcpy(to->position, from.position, sizeof to->position);
        std::memcpy(to->rotation, from.rotation, sizeof to->rotation);
        to->positionKeys = copyTable(from.positionKeys, failed);
        // Position and rotation keys are counted apart, as a bone may have more of one than of the
        // other.
        to->positionKeyCount = to->positionKeys ? static_cast<uint32_t>(from.positionKeys.size()) : 0;
        to->rotationKeys = copyTable(from.rotationKeys, failed);
        to->rotationKeyCount = to->rotationKeys ? static_cast<uint32_t>(from.rotationKeys.size()) : 0;
    }
}

bool isSeparator(char c)
{
    return c == '/' || c == '\\';
}

} // namespace

MilkshapeFile* recordOf(const GatheredModel& model)
{
    MilkshapeFile* file = static_cast<MilkshapeFile*>(std::calloc(1, sizeof(MilkshapeFile)));
    if (!file)
        return nullptr;
    file->frameCount = model.frameCount;
    file->currentFrame = model.currentFrame;
    bool failed = false;
    fillMeshes(model, file, &failed);
    fillMaterials(model, file, &failed);
    fillBones(model, file, &failed);
    if (failed) {
        releaseMilkshape(file);
        return nullptr;
    }
    return file;
}

std::string fileInFolder(const std::string& folder, const std::string& name, std::string* why)
{
    if (name.empty()) {
        *why = "an empty file name";
        return "";
    }
    // A second character ':' marks a drive, so "C:a.png" is refused even without a separator after
    // it.
    bool drive = name.size() >= 2 && name[1] == ':';
    if (isSeparator(name[0]) || drive) {
        *why = "an absolute path";
        return "";
    }
    std::string relative;
    // Rebuilds the name part by part with '/' between, dropping empty parts and ".":
    // "tex\.\a//b.png" becomes "tex/a/b.png". The <= lets a name ending in a separator yield one
    // last empty part, and at = end + 1 then ends the loop.
    for (size_t at = 0; at <= name.size();) {
        size_t end = at;
        while (end < name.size() && !isSeparator(name[end]))
            end++;
        std::string part = name.substr(at, end - at);
        // Refused wherever it stands, even in "a/../b.png", which would stay inside.
        if (part == "..") {
            *why = "a path that climbs out of the folder";
            return "";
        }
        if (!part.empty() && part != ".")
            relative += (relative.empty() ? "" : "/") + part;
        at = end + 1;
    }
    // Names such as "." or "./" have no part left.
    if (relative.empty()) {
        *why = "a name that is no file";
        return "";
    }
    std::string path = folder == "." ? relative : folder + "/" + relative;
    std::error_code error;
    // weakly_canonical resolves links in the part of a path that exists and accepts a rest that
    // doesn't, so a missing file isn't an error here.
    std::filesystem::path inside = std::filesystem::weakly_canonical(folder, error);
    std::filesystem::path target = std::filesystem::weakly_canonical(path, error);
    if (!error) {
        std::string base = inside.string(), full = target.string();
        // The closing '/' keeps a sibling from passing as inside: "/m/tex" is a prefix of
        // "/m/tex2/a.png", "/m/tex/" is not.
        if (!base.empty() && base.back() != '/')
            base += '/';
        if (full.compare(0, base.size(), base) != 0) {
            *why = "a link that leads out of the folder";
            return "";
        }
    }
    // The path as joined is returned, not the resolved one.
    return path;
}

std::string imageKind(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    unsigned char head[8] = {};
    in.read(reinterpret_cast<char*>(head), sizeof head);
    // A short file makes read fail but gcount still tells how many bytes came, and each test below
    // asks for as many as it compares.
    size_t got = static_cast<size_t>(in.gcount());
    if (got == 8 && std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) == 0)
        return ".png";
    if (got >= 3 && head[0] == 0xff && head[1] == 0xd8 && head[2] == 0xff)
        return ".jpg";
    if (got >= 2 && head[0] == 'B' && head[1] == 'M')
        return ".bmp";
    std::string lower;
    for (char c : path)
        lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    // At least one byte must have been read, so a missing or empty .tga gives "".
    if (got > 0 && lower.size() > 4 && lower.compare(lower.size() - 4, 4, ".tga") == 0)
        return ".tga";
    return "";
}

std::string printable(const std::string& name)
{
    std::string out = name;
    // Compared as unsigned, since a plain char may be negative and bytes from 0x80 up, as in UTF-8
    // names, would then count as control bytes.
    for (char& c : out)
        if (static_cast<unsigned char>(c) < ' ' || c == 0x7f)
            c = '?';
    return out;
}

// An unknown kind, "", counts as from the top too.
bool vCountsFromTop(const std::string& kind)
{
    return kind != ".tga";
}

} // namespace msa

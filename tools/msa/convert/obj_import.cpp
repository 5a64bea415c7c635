// OBJ and its MTL into the record. Numbers are read with std::from_chars,
// so a position comes in as the very float its shortest text names. A
// vertex of the record is a position with its texture coordinate, so each
// mesh gets one vertex per distinct (v, vt) pair its faces use and one
// normal per distinct vn; polygons are cut into fans from their first
// corner.
#include "import_record.h"
#include "paths.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <map>
#include <new>
#include <string_view>
#include <sys/stat.h>
#include <unordered_map>

namespace msa {

namespace {

// A refusal: the reading stops at the first one.
struct ObjError {
    std::string text;
};

struct MeshBuild {
    std::string group;
    int32_t material;
    GatheredMesh mesh;
    std::vector<uint8_t> textured; // per vertex: its texture coordinate came from a vt
    std::unordered_map<uint64_t, int32_t> vertexOf;
    std::unordered_map<uint32_t, int32_t> normalOf;
};

// A face corner: 0-based indices.
struct Corner {
    uint32_t v;
    int64_t vt; // -1: none
    int64_t vn; // -1: none
};

struct ObjReading {
    std::string path;
    std::string folder;
    ImportedModel* out;
    std::vector<float> positions; // 3 per v
    std::vector<float> texCoords; // 2 per vt
    std::vector<float> normals;   // 3 per vn
    std::vector<MeshBuild> meshes;
    std::map<std::pair<std::string, int32_t>, size_t> meshOf;
    GatheredModel model;
    std::map<std::string, int32_t> materialOf;
    std::vector<std::string> materialImage; // per material: its image's kind, "" for none
    std::string group = "default";
    int32_t material = -1;
    int32_t smoothingGroup = 1;
    uint64_t lines = 0, points = 0, shortFaces = 0;
    std::map<std::string, uint64_t> unread; // statement -> first line
    std::vector<std::string_view> words;    // the statement's, kept for their room
    std::vector<Corner> corners;            // the face's
};

[[noreturn]] void refuse(const ObjReading& r, uint64_t line, const std::string& what)
{
    throw ObjError{r.path + ":" + std::to_string(line) + ": " + what};
}

void warn(ObjReading* r, const std::string& what)
{
    r->out->warnings.push_back(what);
}

// ---- text ----

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r';
}

// The line's words, into *out: views into the line, so a large file costs
// no copy of each.
void words(std::string_view line, std::vector<std::string_view>* out)
{
    out->clear();
    for (size_t at = 0; at < line.size();) {
        while (at < line.size() && isBlank(line[at]))
            at++;
        size_t end = at;
        while (end < line.size() && !isBlank(line[end]))
            end++;
        if (end > at)
            out->push_back(line.substr(at, end - at));
        at = end;
    }
}

// The line after its keyword, blanks cut from both ends.
std::string restOf(std::string_view line, std::string_view keyword)
{
    size_t at = line.find(keyword);
    at = at == std::string_view::npos ? line.size() : at + keyword.size();
    while (at < line.size() && isBlank(line[at]))
        at++;
    size_t end = line.size();
    while (end > at && isBlank(line[end - 1]))
        end--;
    return std::string(line.substr(at, end - at));
}

// A word of the file in a message: control bytes shown as '?', and cut.
std::string shown(std::string_view word)
{
    std::string out = printable(std::string(word.substr(0, 40)));
    return word.size() > 40 ? out + "..." : out;
}

bool readFloat(std::string_view word, float* value)
{
    const char* first = word.data();
    const char* last = first + word.size();
    if (first < last && *first == '+')
        first++;
    std::from_chars_result result = std::from_chars(first, last, *value);
    return result.ec == std::errc() && result.ptr == last && first < last;
}

bool readInteger(const char* first, const char* last, long long* value)
{
    if (first < last && *first == '+')
        first++;
    std::from_chars_result result = std::from_chars(first, last, *value);
    return result.ec == std::errc() && result.ptr == last && first < last;
}

// Logical lines: a backslash at the end joins the next line; CR LF and a
// missing last line end are taken; a comment runs from '#' to the line end.
template <typename Take>
void eachLine(const std::string& text, Take take)
{
    uint64_t number = 0, first = 1;
    std::string joined;
    bool joining = false;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string_view line(text.data() + at, end - at);
        number++;
        at = end + 1;
        while (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (!joining)
            first = number;
        bool continues = !line.empty() && line.back() == '\\' && at < text.size();
        if (continues || joining) {
            joined.append(line.data(), line.size() - (continues ? 1 : 0));
            if (continues) {
                joined += ' ';
                joining = true;
                continue;
            }
            line = joined;
        }
        size_t hash = line.find('#');
        if (hash != std::string_view::npos)
            line = line.substr(0, hash);
        take(line, first);
        joined.clear();
        joining = false;
    }
}

bool readWholeFile(const std::string& path, std::string* text, std::string* why)
{
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        *why = "File Not Found";
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        *why = "not a file";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *why = "cannot be opened";
        return false;
    }
    text->clear();
    char block[1 << 16];
    while (in.read(block, sizeof block) || in.gcount() > 0)
        text->append(block, static_cast<size_t>(in.gcount()));
    if (in.bad()) {
        *why = "cannot be read";
        return false;
    }
    return true;
}

// ---- the MTL ----

// "Kd r [g b]": one number stands for all three.
bool readColour(const std::vector<std::string_view>& w, float* colour)
{
    float values[3];
    size_t count = w.size() - 1;
    if (count != 1 && count != 3)
        return false;
    for (size_t k = 0; k < count; k++)
        if (!readFloat(w[k + 1], &values[k]))
            return false;
    for (int k = 0; k < 3; k++)
        colour[k] = values[count == 1 ? 0 : k];
    return true;
}

bool readNumber(const std::vector<std::string_view>& w, float* value)
{
    return w.size() == 2 && readFloat(w[1], value);
}

// The file name of a map statement, past its options ("-s 1 1 1", "-clamp on").
std::string mapFileName(std::string_view line, std::string_view keyword)
{
    std::string rest = restOf(line, keyword);
    std::vector<std::string_view> w;
    words(rest, &w);
    size_t at = 0;
    while (at < w.size() && w[at].size() > 1 && w[at][0] == '-') {
        std::string_view option = w[at++];
        if (option == "-o" || option == "-s" || option == "-t") {
            float ignored;
            for (int k = 0; k < 3 && at < w.size() && readFloat(w[at], &ignored); k++)
                at++;
        } else {
            at += option == "-mm" ? 2 : 1;
        }
    }
    std::string name;
    for (; at < w.size(); at++)
        name += (name.empty() ? "" : " ") + std::string(w[at]);
    return name;
}

void addColourMap(ObjReading* r, const std::string& mtlPath, uint64_t line, const std::string& name)
{
    size_t m = r->model.materials.size() - 1;
    std::string at = mtlPath + ":" + std::to_string(line) + ": warning: ";
    std::string why;
    std::string file = fileInFolder(folderOf(mtlPath), name, &why);
    if (file.empty()) {
        warn(r, at + "colour map '" + printable(name) + "' left out: " + why);
        return;
    }
    std::string kind = imageKind(file);
    if (kind.empty()) {
        struct stat info;
        warn(r, at + "colour map '" + printable(name) + "' left out: " +
                    (stat(file.c_str(), &info) == 0 ? "not a PNG, JPEG, BMP or TGA image" : "File Not Found"));
        return;
    }
    // A second map_Kd in one material takes the place of the first.
    std::vector<ImportedImage>& images = r->out->images;
    images.erase(std::remove_if(images.begin(), images.end(),
                                [m](const ImportedImage& image) { return image.material == m; }),
                 images.end());
    r->materialImage[m] = kind;
    images.push_back({static_cast<uint32_t>(m), file, {}, kind});
    r->out->filesRead.push_back(file);
}

void mtlStatement(ObjReading* r, const std::string& mtlPath, std::string_view line, uint64_t number)
{
    std::vector<std::string_view> w;
    words(line, &w);
    if (w.empty())
        return;
    const std::string key(w[0]);
    std::string at = mtlPath + ":" + std::to_string(number) + ": ";
    if (key == "newmtl") {
        std::string name = restOf(line, "newmtl");
        if (r->materialOf.count(name))
            warn(r, at + "warning: material '" + printable(name) + "' defined again; usemtl names the first");
        r->model.materials.emplace_back();
        r->model.materials.back().name = name;
        r->materialImage.emplace_back();
        r->materialOf.emplace(name, static_cast<int32_t>(r->model.materials.size() - 1));
        return;
    }
    if (r->model.materials.empty()) {
        warn(r, at + "warning: '" + printable(key) + "' before any newmtl is not read");
        return;
    }
    GatheredMaterial& m = r->model.materials.back();
    bool ok = true;
    if (key == "Kd")
        ok = readColour(w, m.diffuse);
    else if (key == "Ka")
        ok = readColour(w, m.ambient);
    else if (key == "Ks")
        ok = readColour(w, m.specular);
    else if (key == "Ke")
        ok = readColour(w, m.emissive);
    else if (key == "Ns")
        ok = readNumber(w, &m.shininess);
    else if (key == "d")
        ok = readNumber(w, &m.transparency);
    else if (key == "Tr") {
        float tr;
        ok = readNumber(w, &tr);
        if (ok)
            m.transparency = 1.0f - tr;
    } else if (key == "map_Kd")
        addColourMap(r, mtlPath, number, mapFileName(line, "map_Kd"));
    else if (key == "map_d")
        warn(r, at + "warning: the alpha map (map_d) is left out");
    if (!ok)
        warn(r, at + "warning: '" + key + "' not read: numbers expected");
}

void readMtl(ObjReading* r, const std::string& name, uint64_t line)
{
    std::string at = r->path + ":" + std::to_string(line) + ": warning: ";
    std::string why;
    std::string file = fileInFolder(r->folder, name, &why);
    if (file.empty()) {
        warn(r, at + "material library '" + printable(name) + "' not read: " + why);
        return;
    }
    std::string text;
    if (!readWholeFile(file, &text, &why)) {
        warn(r, at + "material library '" + printable(name) + "' not read: " + why);
        return;
    }
    r->out->filesRead.push_back(file);
    eachLine(text, [&](std::string_view l, uint64_t n) { mtlStatement(r, file, l, n); });
}

// ---- the OBJ ----

void readNumbers(const ObjReading& r, const std::vector<std::string_view>& w, uint64_t line, size_t least,
                 size_t most, std::vector<float>* to, float fill)
{
    size_t count = w.size() - 1;
    if (count < least)
        refuse(r, line, "'" + std::string(w[0]) + "' needs " + std::to_string(least) + " numbers, not " + std::to_string(count));
    for (size_t k = 0; k < most; k++) {
        float value = fill;
        if (k < count && !readFloat(w[k + 1], &value))
            refuse(r, line, "'" + shown(w[k + 1]) + "' is not a number");
        to->push_back(value);
    }
}

// An OBJ index (1 first, -1 the last so far) as a 0-based one.
uint32_t resolveIndex(const ObjReading& r, const char* first, const char* last, size_t count, const char* what,
                      uint64_t line)
{
    long long value = 0;
    if (!readInteger(first, last, &value))
        refuse(r, line, std::string("a ") + what + " index that is no number: '" + shown(std::string(first, last)) + "'");
    long long index = value > 0 ? value - 1 : static_cast<long long>(count) + value;
    if (value == 0 || index < 0 || static_cast<unsigned long long>(index) >= count)
        refuse(r, line, std::string(what) + " " + std::to_string(value) + " is not among the " +
                            std::to_string(count) + " so far");
    return static_cast<uint32_t>(index);
}

Corner readCorner(const ObjReading& r, std::string_view word, uint64_t line)
{
    const char* p = word.data();
    const char* end = p + word.size();
    const char* slash1 = std::find(p, end, '/');
    const char* slash2 = slash1 == end ? end : std::find(slash1 + 1, end, '/');
    Corner c = {resolveIndex(r, p, slash1, r.positions.size() / 3, "v", line), -1, -1};
    if (slash1 != end && slash1 + 1 != slash2)
        c.vt = resolveIndex(r, slash1 + 1, slash2, r.texCoords.size() / 2, "vt", line);
    if (slash2 != end && slash2 + 1 != end)
        c.vn = resolveIndex(r, slash2 + 1, end, r.normals.size() / 3, "vn", line);
    return c;
}

MeshBuild* currentMesh(ObjReading* r)
{
    auto key = std::make_pair(r->group, r->material);
    auto found = r->meshOf.find(key);
    if (found != r->meshOf.end())
        return &r->meshes[found->second];
    r->meshOf.emplace(key, r->meshes.size());
    r->meshes.emplace_back();
    MeshBuild* build = &r->meshes.back();
    build->group = r->group;
    build->material = r->material;
    build->mesh.materialIndex = r->material;
    return build;
}

int32_t vertexOf(const ObjReading& r, MeshBuild* b, const Corner& c, uint64_t line)
{
    uint64_t key = uint64_t{c.v} << 32 | static_cast<uint32_t>(c.vt + 1);
    auto found = b->vertexOf.find(key);
    if (found != b->vertexOf.end())
        return found->second;
    if (b->mesh.vertices.size() >= INT32_MAX)
        refuse(r, line, "more vertices in one mesh than a triangle can name");
    MilkshapeVertex vertex = {};
    for (int k = 0; k < 3; k++)
        vertex.position[k] = r.positions[3 * size_t{c.v} + k];
    if (c.vt >= 0) {
        vertex.texCoord[0] = r.texCoords[2 * size_t(c.vt)];
        vertex.texCoord[1] = r.texCoords[2 * size_t(c.vt) + 1];
    }
    vertex.boneIndex = -1;
    int32_t index = static_cast<int32_t>(b->mesh.vertices.size());
    b->mesh.vertices.push_back(vertex);
    b->textured.push_back(c.vt >= 0);
    b->vertexOf.emplace(key, index);
    return index;
}

int32_t addNormal(MeshBuild* b, const float* n)
{
    b->mesh.normals.insert(b->mesh.normals.end(), n, n + 3);
    return static_cast<int32_t>(b->mesh.normals.size() / 3 - 1);
}

int32_t normalOf(const ObjReading& r, MeshBuild* b, const Corner& c)
{
    auto found = b->normalOf.find(static_cast<uint32_t>(c.vn));
    if (found != b->normalOf.end())
        return found->second;
    int32_t index = addNormal(b, &r.normals[3 * size_t(c.vn)]);
    b->normalOf.emplace(static_cast<uint32_t>(c.vn), index);
    return index;
}

// A corner without vn gets its triangle's own unit normal; (0, 0, 1) when
// the triangle has no area.
int32_t faceNormal(const ObjReading& r, MeshBuild* b, const Corner* corners[3])
{
    const float* p[3];
    for (int k = 0; k < 3; k++)
        p[k] = &r.positions[3 * size_t{corners[k]->v}];
    float a[3], e[3], n[3];
    for (int k = 0; k < 3; k++) {
        a[k] = p[1][k] - p[0][k];
        e[k] = p[2][k] - p[0][k];
    }
    n[0] = a[1] * e[2] - a[2] * e[1];
    n[1] = a[2] * e[0] - a[0] * e[2];
    n[2] = a[0] * e[1] - a[1] * e[0];
    double length = std::sqrt(double(n[0]) * n[0] + double(n[1]) * n[1] + double(n[2]) * n[2]);
    if (!(length > 0.0) || !std::isfinite(length)) {
        const float up[3] = {0.0f, 0.0f, 1.0f};
        return addNormal(b, up);
    }
    for (float& x : n)
        x = static_cast<float>(x / length);
    return addNormal(b, n);
}

void addFace(ObjReading* r, const std::vector<std::string_view>& w, uint64_t line)
{
    std::vector<Corner>& corners = r->corners;
    corners.clear();
    for (size_t k = 1; k < w.size(); k++)
        corners.push_back(readCorner(*r, w[k], line));
    if (corners.size() < 3) {
        r->shortFaces++;
        return;
    }
    MeshBuild* b = currentMesh(r);
    for (size_t k = 1; k + 1 < corners.size(); k++) {
        const Corner* fan[3] = {&corners[0], &corners[k], &corners[k + 1]};
        MilkshapeTriangle t = {};
        t.smoothingGroup = r->smoothingGroup;
        int32_t shared = -1;
        for (int c = 0; c < 3; c++) {
            t.vertexIndices[c] = vertexOf(*r, b, *fan[c], line);
            if (fan[c]->vn >= 0) {
                t.normalIndices[c] = normalOf(*r, b, *fan[c]);
            } else {
                if (shared < 0)
                    shared = faceNormal(*r, b, fan);
                t.normalIndices[c] = shared;
            }
        }
        b->mesh.triangles.push_back(t);
    }
}

int32_t materialNamed(ObjReading* r, const std::string& name, uint64_t line)
{
    auto found = r->materialOf.find(name);
    if (found != r->materialOf.end() && found->second >= 0)
        return found->second;
    warn(r, r->path + ":" + std::to_string(line) + ": warning: material '" + printable(name) +
                "' is in no material library; it gets the default colours");
    r->model.materials.emplace_back();
    r->model.materials.back().name = name;
    r->materialImage.emplace_back();
    int32_t index = static_cast<int32_t>(r->model.materials.size() - 1);
    r->materialOf[name] = index;
    return index;
}

void mtllibStatement(ObjReading* r, std::string_view line, uint64_t number)
{
    std::string whole = restOf(line, "mtllib");
    std::string why;
    std::string file = fileInFolder(r->folder, whole, &why);
    struct stat info;
    if (!file.empty() && stat(file.c_str(), &info) == 0) {
        readMtl(r, whole, number);
        return;
    }
    std::vector<std::string_view> names;
    words(whole, &names);
    for (std::string_view name : names)
        readMtl(r, std::string(name), number);
}

void objStatement(ObjReading* r, std::string_view line, uint64_t number)
{
    std::vector<std::string_view>& w = r->words;
    words(line, &w);
    if (w.empty())
        return;
    const std::string_view key = w[0];
    if (key == "v") {
        readNumbers(*r, w, number, 3, 3, &r->positions, 0.0f);
    } else if (key == "vt") {
        readNumbers(*r, w, number, 1, 2, &r->texCoords, 0.0f);
    } else if (key == "vn") {
        readNumbers(*r, w, number, 3, 3, &r->normals, 0.0f);
    } else if (key == "f") {
        addFace(r, w, number);
    } else if (key == "o" || key == "g") {
        std::string name = restOf(line, key);
        r->group = name.empty() ? "default" : name;
        // A group goes on with the object's material; a new object starts
        // without one, as msa's own OBJ, which names none for such a mesh.
        if (key == "o")
            r->material = -1;
    } else if (key == "usemtl") {
        r->material = materialNamed(r, restOf(line, "usemtl"), number);
    } else if (key == "mtllib") {
        mtllibStatement(r, line, number);
    } else if (key == "s") {
        long long group = 0;
        const std::string_view value = w.size() > 1 ? w[1] : "off";
        r->smoothingGroup = readInteger(value.data(), value.data() + value.size(), &group) && group > 0 &&
                                    group <= INT32_MAX
                                ? static_cast<int32_t>(group)
                                : 0;
    } else if (key == "l") {
        r->lines++;
    } else if (key == "p") {
        r->points++;
    } else {
        r->unread.emplace(std::string(key), number);
    }
    if (r->positions.size() / 3 > UINT32_MAX - 1 || r->texCoords.size() / 2 > UINT32_MAX - 1 ||
        r->normals.size() / 3 > UINT32_MAX - 1)
        refuse(*r, number, "more numbered items than one file may hold");
}

void endWarnings(ObjReading* r)
{
    std::string at = r->path + ": warning: ";
    if (r->lines)
        warn(r, at + std::to_string(r->lines) + " line statements (l) left out: the format draws triangles");
    if (r->points)
        warn(r, at + std::to_string(r->points) + " point statements (p) left out: the format draws triangles");
    if (r->shortFaces)
        warn(r, at + std::to_string(r->shortFaces) + " faces of fewer than three corners left out");
    for (const auto& unread : r->unread)
        warn(r, r->path + ":" + std::to_string(unread.second) + ": warning: '" + shown(unread.first) +
                    "' statements are not read");
}

// Meshes named after their group; a group cut by its materials into
// several meshes adds the material's name to each.
void finishMeshes(ObjReading* r)
{
    std::map<std::string, int> meshesOfGroup;
    for (const MeshBuild& b : r->meshes)
        meshesOfGroup[b.group]++;
    for (MeshBuild& b : r->meshes) {
        b.mesh.name = b.group;
        if (meshesOfGroup[b.group] > 1)
            b.mesh.name += "_" + (b.material >= 0 ? r->model.materials[b.material].name : std::string("none"));
        bool fromTop = b.material < 0 || vCountsFromTop(r->materialImage[b.material]);
        if (fromTop)
            for (size_t v = 0; v < b.mesh.vertices.size(); v++)
                if (b.textured[v])
                    b.mesh.vertices[v].texCoord[1] = 1.0f - b.mesh.vertices[v].texCoord[1];
        r->model.meshes.push_back(std::move(b.mesh));
    }
}

} // namespace

bool importObj(const std::string& path, ImportedModel* model, std::string* message)
{
    *model = ImportedModel();
    ObjReading r;
    r.path = path;
    r.folder = folderOf(path);
    r.out = model;
    try {
        std::string text, why;
        if (!readWholeFile(path, &text, &why)) {
            *message = path + ": " + why;
            return false;
        }
        model->filesRead.push_back(path);
        // A byte order mark, as some Windows tools write, is no statement.
        if (text.compare(0, 3, "\xef\xbb\xbf") == 0)
            text.erase(0, 3);
        eachLine(text, [&](std::string_view line, uint64_t number) { objStatement(&r, line, number); });
        endWarnings(&r);
        finishMeshes(&r);
        model->file = recordOf(r.model);
        if (!model->file) {
            *model = ImportedModel();
            *message = path + ": not enough memory for the model";
            return false;
        }
        return true;
    } catch (const ObjError& error) {
        *model = ImportedModel();
        *message = error.text;
    } catch (const std::bad_alloc&) {
        *model = ImportedModel();
        *message = path + ": not enough memory for the model";
    }
    return false;
}

} // namespace msa

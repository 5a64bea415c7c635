// MilkShape's binary .ms3d into the record. The file is little-endian and
// packed: a header, then vertices, triangles (each corner with its own
// normal and texture coordinate), groups, materials, the animation's
// frames and the joints with their keys; after them may come comments and
// extra bone weights, which the text format has no place for. Every read
// is checked against the bytes left, so a cut or lying file is one line.
#include "import_record.h"
#include "paths.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <new>
#include <sstream>
#include <sys/stat.h>
#include <tuple>

namespace msa {

namespace {

// Thrown by the reading helpers with the finished "FILE: message" line. importMs3d turns it into
// its return value, while readTail catches its own and makes it a warning.
struct Ms3dError {
    std::string text;
};

// A cursor over bytes it does not own: data must outlive it. at never passes size, which the
// subtractions in take and expect rely on. A copy is an independent cursor over the same bytes.
struct Bytes {
    std::string path;
    const uint8_t* data;
    size_t size;
    size_t at;
};

[[noreturn]] void refuse(const Bytes& b, const std::string& what)
{
    throw Ms3dError{b.path + ": " + what};
}

// Each read goes through here, so this one check bounds them all. Comparing with what is left,
// instead of adding count to at, cannot wrap around, so even SIZE_MAX is refused. The returned
// pointer is into the file's bytes, not a copy.
const uint8_t* take(Bytes* b, size_t count, const char* what)
{
    if (count > b->size - b->at)
        refuse(*b, std::string("cut short in ") + what + " (byte " + std::to_string(b->at) + " of " +
                       std::to_string(b->size) + ")");
    const uint8_t* at = b->data + b->at;
    b->at += count;
    return at;
}

uint8_t u8(Bytes* b, const char* what)
{
    return *take(b, 1, what);
}

uint16_t u16(Bytes* b, const char* what)
{
    const uint8_t* p = take(b, 2, what);
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

uint32_t u32(Bytes* b, const char* what)
{
    const uint8_t* p = take(b, 4, what);
    // Widening before the shifts matters: a top byte of 0x80 or more shifted by 24 would not fit a
    // signed int. The bytes 00 00 80 3F give 0x3F800000, which f32 reads as 1.0.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

int32_t i32(Bytes* b, const char* what)
{
    uint32_t bits = u32(b, what);
    int32_t value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

float f32(Bytes* b, const char* what)
{
    uint32_t bits = u32(b, what);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

void floats(Bytes* b, float* to, int count, const char* what)
{
    for (int k = 0; k < count; k++)
        to[k] = f32(b, what);
}

// A fixed field of text: up to its first NUL.
std::string text(Bytes* b, size_t size, const char* what)
{
    // The whole field is consumed whatever the length of its text, so the next read starts at the
    // next field. A field without a NUL gives all size characters.
    const uint8_t* p = take(b, size, what);
    size_t length = 0;
    while (length < size && p[length])
        length++;
    return std::string(reinterpret_cast<const char*>(p), length);
}

// Checks that count items of itemSize bytes are there before any is read,
// so that a lying count costs no memory.
void expect(const Bytes& b, size_t count, size_t itemSize, const char* what)
{
    // Dividing the bytes left avoids a product that could overflow; itemSize must not be 0. With
    // 29 bytes left and items of 15, 29 / 15 is 1, so a count of 2 is refused.
    if (count > (b.size - b.at) / itemSize)
        refuse(b, std::to_string(count) + " " + what + " of " + std::to_string(itemSize) + " bytes, but " +
                      std::to_string(b.size - b.at) + " bytes are left");
}

struct Vertex {
    uint8_t flags;
    float position[3];
    // Signed, so the byte 255 is -1, no bone. Bytes from 128 to 254 come out negative too, and
    // checkIndices turns those into -1 with a warning.
    int8_t bone;
};

struct Triangle {
    uint16_t flags;
    uint16_t vertices[3];
    float normals[3][3];
    float s[3];
    float t[3];
    uint8_t smoothingGroup;
};

// What the steps share. Vertices and triangles are kept as the file has them until readGroups
// splits them into meshes; model collects what recordOf finally turns into the record.
struct Reading {
    Bytes bytes;
    ImportedModel* out;
    std::vector<Vertex> vertices;
    std::vector<Triangle> triangles;
    GatheredModel model;
    std::vector<int32_t> groupMaterial; // as the file says, checked at the end
};

void warn(Reading* r, const std::string& what)
{
    r->out->warnings.push_back(r->bytes.path + ": warning: " + what);
}

void readHeader(Bytes* b)
{
    // The size is tested first because memcmp looks at ten bytes directly, without going through
    // take. This also stops an empty file, whose data pointer may be null.
    if (b->size < 10 || std::memcmp(b->data, "MS3D000000", 10) != 0)
        refuse(*b, "not a MilkShape 3D binary file (no MS3D000000 at its start)");
    take(b, 10, "the header");
    int32_t version = i32(b, "the header");
    if (version != 3 && version != 4)
        refuse(*b, "version " + std::to_string(version) + " of the binary format is not read (3 and 4 are)");
}

void readVertices(Reading* r)
{
    Bytes* b = &r->bytes;
    uint16_t count = u16(b, "the vertex count");
    // 15 is the packed size of one vertex: flags 1, position 12, bone 1, count 1. It cannot be
    // sizeof(Vertex), which has padding and lacks the last byte.
    expect(*b, count, 15, "vertices");
    for (uint16_t v = 0; v < count; v++) {
        Vertex vertex;
        vertex.flags = u8(b, "a vertex");
        floats(b, vertex.position, 3, "a vertex");
        vertex.bone = static_cast<int8_t>(u8(b, "a vertex"));
        u8(b, "a vertex"); // the modeller's count of triangles using it
        r->vertices.push_back(vertex);
    }
}

void readTriangles(Reading* r)
{
    Bytes* b = &r->bytes;
    uint16_t count = u16(b, "the triangle count");
    // 70 bytes each: flags 2, vertex numbers 6, normals 36, s 12, t 12, and one byte each for
    // smoothing group and group.
    expect(*b, count, 70, "triangles");
    for (uint16_t t = 0; t < count; t++) {
        Triangle tri;
        tri.flags = u16(b, "a triangle");
        for (int k = 0; k < 3; k++) {
            tri.vertices[k] = u16(b, "a triangle");
            // Vertices must have been read before this. meshVertex later indexes the table with
            // these numbers and does not check them again.
            if (tri.vertices[k] >= r->vertices.size())
                refuse(*b, "triangle " + std::to_string(t) + " names vertex " + std::to_string(tri.vertices[k]) +
                               " of " + std::to_string(r->vertices.size()));
        }
        for (int k = 0; k < 3; k++)
            floats(b, tri.normals[k], 3, "a triangle");
        // The file holds the three s values and then the three t values, not pairs, so corner k
        // takes s[k] and t[k].
        floats(b, tri.s, 3, "a triangle");
        floats(b, tri.t, 3, "a triangle");
        tri.smoothingGroup = u8(b, "a triangle");
        u8(b, "a triangle"); // its group, which the groups say again
        r->triangles.push_back(tri);
    }
}

// The bits of a float, so that -0 and 0 or two NaNs stay apart as written.
uint32_t bitsOf(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// A group's triangles as a mesh: a vertex per distinct (vertex, s, t), a
// normal per distinct normal.
struct MeshMaps {
    std::map<std::tuple<uint16_t, uint32_t, uint32_t>, int32_t> vertexOf;
    std::map<std::tuple<uint32_t, uint32_t, uint32_t>, int32_t> normalOf;
};

// The file gives texture coordinates per corner, the record per vertex, so a vertex is split where
// they differ. If vertex 5 is used with (0, 0), (1, 0) and (0, 0) again, the first two corners
// append two mesh vertices and the third reuses the first. The index returned counts within this
// mesh.
int32_t meshVertex(const Reading& r, GatheredMesh* mesh, MeshMaps* maps, const Triangle& t, int k)
{
    auto key = std::make_tuple(t.vertices[k], bitsOf(t.s[k]), bitsOf(t.t[k]));
    auto found = maps->vertexOf.find(key);
    if (found != maps->vertexOf.end())
        return found->second;
    const Vertex& from = r.vertices[t.vertices[k]];
    MilkshapeVertex vertex = {};
    vertex.flags = from.flags;
    std::memcpy(vertex.position, from.position, sizeof vertex.position);
    vertex.texCoord[0] = t.s[k];
    vertex.texCoord[1] = t.t[k];
    vertex.boneIndex = from.bone;
    int32_t index = static_cast<int32_t>(mesh->vertices.size());
    mesh->vertices.push_back(vertex);
    maps->vertexOf.emplace(key, index);
    return index;
}

int32_t meshNormal(GatheredMesh* mesh, MeshMaps* maps, const float* n)
{
    auto key = std::make_tuple(bitsOf(n[0]), bitsOf(n[1]), bitsOf(n[2]));
    auto found = maps->normalOf.find(key);
    if (found != maps->normalOf.end())
        return found->second;
    // The normals lie flat, three floats each: with six floats held, the new normal has index 2.
    // It has to be taken before the insertion.
    int32_t index = static_cast<int32_t>(mesh->normals.size() / 3);
    mesh->normals.insert(mesh->normals.end(), n, n + 3);
    maps->normalOf.emplace(key, index);
    return index;
}

void readGroups(Reading* r)
{
    Bytes* b = &r->bytes;
    uint16_t count = u16(b, "the group count");
    // 36 bytes is a group with no triangles: flags 1, name 32, count 2, material 1. The triangle
    // list varies in length, so each group checks its own below.
    expect(*b, count, 36, "groups");
    std::vector<uint8_t> grouped(r->triangles.size(), 0);
    for (uint16_t g = 0; g < count; g++) {
        GatheredMesh mesh;
        mesh.flags = u8(b, "a group");
        mesh.name = text(b, 32, "a group");
        uint16_t triangles = u16(b, "a group");
        expect(*b, triangles, 2, "triangles of a group");
        // Fresh maps for each group, since their indices point into this mesh alone. A vertex used
        // by two groups is copied into both meshes.
        MeshMaps maps;
        for (uint16_t k = 0; k < triangles; k++) {
            uint16_t index = u16(b, "a group");
            if (index >= r->triangles.size())
                refuse(*b, "group " + std::to_string(g) + " names triangle " + std::to_string(index) + " of " +
                               std::to_string(r->triangles.size()));
            // A mark, not a count: a triangle named by several groups goes into each of their
            // meshes, and one named by none is counted as loose at the end.
            grouped[index] = 1;
            const Triangle& t = r->triangles[index];
            MilkshapeTriangle to = {};
            to.flags = t.flags;
            to.smoothingGroup = t.smoothingGroup;
            for (int c = 0; c < 3; c++) {
                to.vertexIndices[c] = meshVertex(*r, &mesh, &maps, t, c);
                to.normalIndices[c] = meshNormal(&mesh, &maps, t.normals[c]);
            }
            mesh.triangles.push_back(to);
        }
        // The material follows the triangle list. The materials are not read yet, so the number is
        // only kept, one per mesh in the same order, for checkIndices to test.
        r->groupMaterial.push_back(static_cast<int8_t>(u8(b, "a group")));
        r->model.meshes.push_back(std::move(mesh));
    }
    size_t loose = 0;
    for (uint8_t in : grouped)
        loose += !in;
    if (loose)
        warn(r, std::to_string(loose) + " triangles in no group left out");
}

void readMaterials(Reading* r)
{
    Bytes* b = &r->bytes;
    uint16_t count = u16(b, "the material count");
    // 361 bytes each: name 32, four colours of 16, shininess and transparency 4 each, mode 1, and
    // two paths of 128.
    expect(*b, count, 361, "materials");
    std::string folder = folderOf(b->path);
    for (uint16_t m = 0; m < count; m++) {
        GatheredMaterial material;
        material.name = text(b, 32, "a material");
        floats(b, material.ambient, 4, "a material");
        floats(b, material.diffuse, 4, "a material");
        floats(b, material.specular, 4, "a material");
        floats(b, material.emissive, 4, "a material");
        material.shininess = f32(b, "a material");
        material.transparency = f32(b, "a material");
        u8(b, "a material"); // the modeller's texture mode
        std::string texture = text(b, 128, "a material");
        material.alphaMap = text(b, 128, "a material");
        // Added before the colour map is looked at, so that a missing or refused map never shifts
        // the numbers by which groups name their materials.
        r->model.materials.push_back(material);
        if (texture.empty())
            continue;
        std::string why;
        // An empty result means the path was refused, with the reason in why. Otherwise imageKind
        // decides: an empty kind is either a missing file or an unknown format, and stat tells
        // which for the warning.
        std::string file = fileInFolder(folder, texture, &why);
        std::string kind = file.empty() ? "" : imageKind(file);
        if (file.empty()) {
            warn(r, "material " + std::to_string(m) + ": colour map '" + printable(texture) + "' left out: " + why);
        } else if (kind.empty()) {
            struct stat info;
            warn(r, "material " + std::to_string(m) + ": colour map '" + printable(texture) + "' left out: " +
                        (stat(file.c_str(), &info) == 0 ? "not a PNG, JPEG, BMP or TGA image" : "File Not Found"));
        } else {
            // The material itself gets no colour map here; the image entry carries its number m,
            // so the map can be filled in once the image is placed.
            r->out->images.push_back({m, file, {}, kind});
            r->out->filesRead.push_back(file);
        }
    }
}

// Key times are seconds; the text format counts frames.
float frameOf(float seconds, float framesPerSecond)
{
    // At 30 frames per second a key at 0.5 seconds lands on frame 15. A rate that is zero,
    // negative, infinite or NaN cannot scale anything, so the time is passed on unchanged.
    return std::isfinite(framesPerSecond) && framesPerSecond > 0.0f ? seconds * framesPerSecond : seconds;
}

// Reads without an expect of its own: readJoints has already checked the room for both key lists.
// Keys stay in file order.
void readKeys(Bytes* b, uint16_t count, float fps, std::vector<MilkshapeKey>* keys)
{
    for (uint16_t k = 0; k < count; k++) {
        MilkshapeKey key;
        key.frame = frameOf(f32(b, "a key"), fps);
        floats(b, key.value, 3, "a key");
        keys->push_back(key);
    }
}

void readJoints(Reading* r, float fps)
{
    Bytes* b = &r->bytes;
    uint16_t count = u16(b, "the joint count");
    // 93 bytes is a joint without keys: flags 1, two names of 32, rotation and position 12 each,
    // and two key counts of 2.
    expect(*b, count, 93, "joints");
    for (uint16_t j = 0; j < count; j++) {
        GatheredBone bone;
        bone.flags = u8(b, "a joint");
        bone.name = text(b, 32, "a joint");
        bone.parentName = text(b, 32, "a joint");
        floats(b, bone.rotation, 3, "a joint");
        floats(b, bone.position, 3, "a joint");
        uint16_t rotations = u16(b, "a joint");
        uint16_t positions = u16(b, "a joint");
        // Both lists are checked together, 16 bytes a key for its time and three floats. The
        // rotation keys come first in the file, so the order of the two calls below matters.
        expect(*b, size_t{rotations} + positions, 16, "keys");
        readKeys(b, rotations, fps, &bone.rotationKeys);
        readKeys(b, positions, fps, &bone.positionKeys);
        r->model.bones.push_back(std::move(bone));
    }
}

// What follows the joints in newer files: comments, then up to three more
// bones and weights per vertex. Neither has a place in the text format;
// only their presence is told, and a cut tail costs a warning, not the model.
void readTail(Reading* r)
{
    Bytes* b = &r->bytes;
    if (b->at == b->size)
        return;
    // The tail is read through a copy, so the main cursor stays where the joints ended.
    Bytes tail = *b;
    try {
        // A tail that starts with another number has a layout not known here and is passed over
        // without a warning.
        if (i32(&tail, "the comments") != 1)
            return;
        uint64_t comments = 0;
        for (int kind = 0; kind < 3; kind++) {
            int32_t count = i32(&tail, "the comments");
            // A negative count becomes SIZE_MAX, which fails the check like any other count too
            // large. Eight bytes is the least a comment takes: two integers and no text.
            expect(tail, count < 0 ? SIZE_MAX : size_t(count), 8, "comments");
            for (int32_t c = 0; c < count; c++) {
                i32(&tail, "a comment");
                int32_t length = i32(&tail, "a comment");
                take(&tail, length < 0 ? SIZE_MAX : size_t(length), "a comment");
                // Only comments with text are counted; an empty one loses nothing.
                comments += length > 0;
            }
        }
        int32_t modelComment = i32(&tail, "the model comment");
        if (modelComment) {
            int32_t length = i32(&tail, "the model comment");
            take(&tail, length < 0 ? SIZE_MAX : size_t(length), "the model comment");
            comments += length > 0;
        }
        if (comments)
            warn(r, std::to_string(comments) + " comments left out");
        // The bytes may end after the comments; having no weights is not a cut file.
        if (tail.at == tail.size)
            return;
        int32_t weights = i32(&tail, "the bone weights");
        if (weights < 1 || weights > 3)
            return;
        // The size of a vertex's entry depends on the number just read: 6, 10 or 14 bytes.
        size_t each = weights == 1 ? 6 : weights == 2 ? 10 : 14;
        expect(tail, r->vertices.size(), each, "vertex weights");
        size_t more = 0;
        for (size_t v = 0; v < r->vertices.size(); v++) {
            const uint8_t* p = take(&tail, each, "the bone weights");
            // Only the first byte of the entry is looked at. As a signed value 255 is -1, meaning
            // no second bone, so a vertex is counted when it has one.
            more += static_cast<int8_t>(p[0]) != -1;
        }
        if (more)
            warn(r, std::to_string(more) + " vertices' second to fourth bones left out: the text format "
                                           "gives each vertex one bone");
    } catch (const Ms3dError& error) {
        // error.text begins with the path and ": ", which warn puts in front again, so that many
        // characters are cut off. Warnings already given for the tail stay.
        warn(r, "the data after the joints is cut short: " + error.text.substr(b->path.size() + 2));
    }
}

// Indices the file may get wrong without harm to the rest: a group's
// material and a vertex's bone outside their tables become none.
void checkIndices(Reading* r)
{
    // Runs after the joints are read, when both tables are complete, and before recordOf. A -1
    // already means none and is not counted; with 3 materials, a group naming 3 or -5 is counted
    // and gets -1.
    size_t badMaterials = 0, badBones = 0;
    for (size_t g = 0; g < r->model.meshes.size(); g++) {
        int32_t material = r->groupMaterial[g];
        bool known = material >= 0 && size_t(material) < r->model.materials.size();
        badMaterials += material != -1 && !known;
        r->model.meshes[g].materialIndex = known ? material : -1;
    }
    for (GatheredMesh& mesh : r->model.meshes)
        for (MilkshapeVertex& v : mesh.vertices)
            if (v.boneIndex != -1 && (v.boneIndex < 0 || size_t(v.boneIndex) >= r->model.bones.size())) {
                badBones++;
                v.boneIndex = -1;
            }
    if (badMaterials)
        warn(r, std::to_string(badMaterials) + " groups name a material the file does not hold: they get none");
    if (badBones)
        warn(r, std::to_string(badBones) + " vertices name a joint the file does not hold: they get none");
}

bool readWholeFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* why)
{
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        *why = "File Not Found";
        return false;
    }
    // Asked before opening, because on some systems a directory can be opened as a stream and
    // fails only when read.
    if (!S_ISREG(info.st_mode)) {
        *why = "not a file";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *why = "cannot be opened";
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    // Tests the input stream and not text: copying an empty file sets a failure on text alone.
    // Such a file is returned as no bytes, and readHeader refuses it.
    if (in.bad()) {
        *why = "cannot be read";
        return false;
    }
    std::string all = text.str();
    bytes->assign(all.begin(), all.end());
    return true;
}

} // namespace

// Runs the steps in the order of the file, as nothing in it gives offsets. The helpers report
// failure by throwing; the handlers here empty the model and return false, so no Ms3dError or
// bad_alloc from the reading reaches the caller. On success the caller owns the record and frees
// it with releaseImported.
bool importMs3d(const std::string& path, ImportedModel* model, std::string* message)
{
    *model = ImportedModel();
    try {
        // Declared outside the Reading because its cursor points into these bytes; they must stay
        // unchanged until the last step.
        std::vector<uint8_t> data;
        std::string why;
        if (!readWholeFile(path, &data, &why)) {
            *message = path + ": " + why;
            return false;
        }
        model->filesRead.push_back(path);
        Reading r;
        r.bytes = {path, data.data(), data.size(), 0};
        r.out = model;
        readHeader(&r.bytes);
        readVertices(&r);
        readTriangles(&r);
        readGroups(&r);
        readMaterials(&r);
        float fps = f32(&r.bytes, "the animation");
        // Stored as a float, and converted below only if it fits an int32_t, since the cast is
        // undefined otherwise. NaN fails both comparisons and so gives 1.
        float current = f32(&r.bytes, "the animation");
        int32_t frames = i32(&r.bytes, "the animation");
        r.model.frameCount = frames;
        // The current frame is a frame number already, 1 for the first.
        r.model.currentFrame = current >= -2147483648.0f && current < 2147483648.0f ? static_cast<int32_t>(current) : 1;
        readJoints(&r, fps);
        readTail(&r);
        checkIndices(&r);
        // Built last, so that a throw in any step before it leaves no allocated record behind to
        // be freed.
        model->file = recordOf(r.model);
        if (!model->file) {
            *model = ImportedModel();
            *message = path + ": not enough memory for the model";
            return false;
        }
        return true;
    } catch (const Ms3dError& error) {
        *model = ImportedModel();
        *message = error.text;
    } catch (const std::bad_alloc&) {
        *model = ImportedModel();
        *message = path + ": not enough memory for the model";
    }
    return false;
}

} // namespace msa

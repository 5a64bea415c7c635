// --file-normals through the program: the glTF, GLB and OBJ normals are the
// file's own as the games hand them to vertices (worked out here from the
// games' reading, not by the library), the rest of each output unchanged,
// and render's picture changes exactly where the normals do.
#include "msa_run.h"
#include "shared_dir.h"
#include "test_files.h"

#include <msa/milkshape.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace msa;
using nlohmann::json;

namespace {

// Released at the end of the scope.
struct Milkshape {
    // A failed read leaves file null and the reader's line in message, so a caller checks file
    // before using anything else.
    explicit Milkshape(const std::string& path)
    {
        // Starts as an empty string, so message is well defined even when the reader has nothing
        // to say.
        char line[4096] = "";
        file = readMilkshape(path.c_str(), line, sizeof line, nullptr);
        message = line;
    }
    // Runs after a failed read too, when file is null.
    ~Milkshape() { releaseMilkshape(file); }
    // The object owns file. A copy would hold the same pointer and release it a second time, so
    // copying is ruled out.
    Milkshape(const Milkshape&) = delete;
    Milkshape& operator=(const Milkshape&) = delete;
    MilkshapeFile* file;
    std::string message;
};

// What a vertex should carry: the stored normal of the last corner naming
// it over its length (as it is when that is within 2^-22 of 1), else the
// viewer's generated normal, else, where that is zero too, the (0, 0, 1)
// glTF and OBJ are given for want of any.
struct Expected {
    // Three floats per vertex, in the order of the mesh's vertices, with the vertices no triangle
    // names included.
    std::vector<float> normals;
    uint64_t unusable = 0; // named vertices whose stored normal has no direction
};

// Works in two passes: the first finds which stored normal each vertex ends up with, the second
// turns it into a unit vector or falls back. Done apart from the library's own assignment so the
// tests don't check that code against itself; only the generated normals come from
// milkshapeViewerNormals.
Expected expectedNormals(const MilkshapeFile* file, uint32_t m)
{
    const MilkshapeMesh& mesh = file->meshes[m];
    Expected expected;
    expected.normals.resize(3 * size_t(mesh.vertexCount));
    // The spare element keeps data() pointing at real storage when a mesh has no triangles or no
    // vertices.
    std::vector<float> face(3 * size_t(mesh.triangleCount) + 1), viewer(3 * size_t(mesh.vertexCount) + 1);
    EXPECT_TRUE(milkshapeViewerNormals(file, m, face.data(), viewer.data()));
    // -1 marks a vertex that no triangle names.
    std::vector<int32_t> last(mesh.vertexCount, -1);
    // Triangles go in file order and each corner overwrites the one before, so the last one wins.
    // In STORED's "plate", vertex 1 gets normal 1 from the first triangle, then normal 3 from the
    // second. It keeps normal 3, (-1, 2, 2), whose length is 3, and becomes (-1/3, 2/3, 2/3).
    for (uint32_t t = 0; t < mesh.triangleCount; t++)
        for (int k = 0; k < 3; k++)
            last[size_t(mesh.triangles[t].vertexIndices[k])] = mesh.triangles[t].normalIndices[k];
    for (size_t v = 0; v < mesh.vertexCount; v++) {
        float* out = &expected.normals[3 * v];
        bool usable = false;
        if (last[v] >= 0) {
            const float* n = &mesh.normals[3 * size_t(last[v])];
            // Summed in double, where the square of the largest float doesn't overflow and that of
            // the smallest doesn't vanish. The length is therefore zero only for a zero normal,
            // and not finite only when a component isn't.
            double length = std::sqrt(double(n[0]) * n[0] + double(n[1]) * n[1] + double(n[2]) * n[2]);
            usable = std::isfinite(length) && length > 0;
            // Near enough to unit length the stored bits are kept. Dividing could change the last
            // bit, and differences() compares bits.
            bool unit = std::fabs(length - 1.0) <= 1.0 / (1 << 22);
            for (int k = 0; usable && k < 3; k++)
                out[k] = unit ? n[k] : float(n[k] / length);
            // Counted only for a vertex some triangle names. A vertex without any corner takes the
            // viewer's normal too, but without being part of the warning.
            expected.unusable += usable ? 0 : 1;
        }
        // Twelve bytes are the three floats, copied without any rounding.
        if (!usable)
            std::memcpy(out, &viewer[3 * v], 12);
        // Can hold only after the fallback, since a normal divided by its length has a component
        // well away from zero. Just z is set, so a negative zero in x or y keeps its sign and
        // counts in the bitwise comparison.
        if (out[0] == 0 && out[1] == 0 && out[2] == 0)
            out[2] = 1;
    }
    return expected;
}

// Copies the bytes because at need not be aligned. GLB numbers are little-endian, so this reads
// them right on a little-endian host, and the caller must make sure that four bytes are there.
uint32_t word(const std::string& bytes, size_t at)
{
    uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

struct Gltf {
    json doc;
    // The buffer the views' byte offsets count from: the binary chunk's content of a GLB, or the
    // separate .bin file of a .gltf.
    std::string bin;
};

// Takes the container apart by its fixed layout: a 12-byte header, then chunks that each open with
// a 4-byte length and a 4-byte type.
Gltf readGlb(const std::string& path)
{
    std::string bytes = readFile(path);
    Gltf gltf;
    // 28 bytes are the header and two chunk headers. Anything shorter is recorded as a failure and
    // returned as an empty Gltf.
    if (bytes.size() < 28) {
        ADD_FAILURE() << path << ": " << bytes.size() << " bytes";
        return gltf;
    }
    uint32_t jsonBytes = word(bytes, 12);
    gltf.doc = json::parse(bytes.substr(20, jsonBytes));
    // The second chunk starts where the JSON ends. With 100 bytes of JSON its length is at 120 and
    // its content at 128. Without a second chunk bin stays empty.
    if (20 + jsonBytes < bytes.size())
        gltf.bin = bytes.substr(28 + jsonBytes, word(bytes, 20 + jsonBytes));
    return gltf;
}

// The NORMAL accessor of each primitive, in order; with the bin's byte
// ranges they take.
std::vector<std::vector<float>> gltfNormals(const Gltf& gltf, std::vector<std::pair<size_t, size_t>>* ranges = nullptr)
{
    std::vector<std::vector<float>> all;
    for (const json& mesh : gltf.doc.value("meshes", json::array())) {
        // Follows the indices from mesh to accessor to buffer view. Only the first primitive of a
        // mesh is looked at, and it must have a NORMAL attribute.
        const json& accessor = gltf.doc["accessors"][mesh["primitives"][0]["attributes"]["NORMAL"].get<size_t>()];
        const json& view = gltf.doc["bufferViews"][accessor["bufferView"].get<size_t>()];
        // glTF lets an accessor leave out byteOffset, which then means 0, so it is read with a
        // default.
        size_t at = view["byteOffset"].get<size_t>() + accessor.value("byteOffset", size_t{0});
        std::vector<float> normals(3 * accessor["count"].get<size_t>());
        // Takes the normals as packed floats, 12 bytes each with no stride: 5 vertices are 15
        // floats, or 60 bytes.
        std::memcpy(normals.data(), gltf.bin.data() + at, 4 * normals.size());
        all.push_back(normals);
        if (ranges)
            ranges->push_back({at, 4 * normals.size()});
    }
    return all;
}

// The vn lines of an OBJ, in order, each group's after the last's.
std::vector<float> objNormals(const std::string& path)
{
    std::istringstream lines(readFile(path));
    std::vector<float> normals;
    for (std::string line; std::getline(lines, line);)
        if (line.compare(0, 3, "vn ") == 0) {
            // strtof leaves end just behind the number it read, and the next call starts there.
            // The values are later compared bit for bit, so the OBJ text has to carry enough
            // digits to give back the same float.
            const char* at = line.c_str() + 3;
            for (int k = 0; k < 3; k++) {
                char* end = nullptr;
                normals.push_back(std::strtof(at, &end));
                at = end;
            }
        }
    return normals;
}

// "" when each primitive holds the expected normals of the mesh it draws,
// else what first differs.
std::string differences(const MilkshapeFile* file, const std::vector<std::vector<float>>& written, uint64_t* unusable)
{
    // Counted apart from m, because a mesh without triangles has no primitive: if mesh 1 of three
    // is empty, mesh 2 is compared with primitive 1.
    size_t primitive = 0;
    for (uint32_t m = 0; m < file->meshCount; m++) {
        if (file->meshes[m].triangleCount == 0)
            continue;
        if (primitive >= written.size())
            return "fewer primitives than drawn meshes";
        // Adds to the caller's count, which must start at zero. After an early return the count
        // covers only the meshes reached so far.
        Expected expected = expectedNormals(file, m);
        *unusable += expected.unusable;
        const std::vector<float>& normals = written[primitive++];
        if (normals.size() != expected.normals.size())
            return "mesh " + std::to_string(m) + ": " + std::to_string(normals.size() / 3) + " normals";
        // Compares bits, so 0 and -0 differ. The message prints six decimals, so a difference in
        // the last bits can show the same number twice.
        for (size_t k = 0; k < normals.size(); k++)
            if (std::memcmp(&normals[k], &expected.normals[k], 4) != 0)
                return "mesh " + std::to_string(m) + " vertex " + std::to_string(k / 3) + ": " +
                       std::to_string(normals[k]) + " for " + std::to_string(expected.normals[k]);
    }
    return primitive == written.size() ? "" : "more primitives than drawn meshes";
}

// The whole line the program is expected to print, newline included, or nothing when every named
// vertex has a usable normal.
std::string warningFor(const std::string& model, uint64_t unusable)
{
    if (unusable == 0)
        return "";
    return model + ": warning: " + std::to_string(unusable) +
           (unusable == 1 ? " vertex whose stored normal is zero or not finite takes"
                          : " vertices whose stored normals are zero or not finite take") +
           " the viewer's generated normal\n";
}

// Two meshes without materials: the first with stored normals of odd
// lengths, a vertex two triangles name with different normals, one whose
// last corner's normal is zero, one no triangle names; the second with a
// normal that reads as nan.
const char* const STORED =
    "// MilkShape 3D ASCII\n\nFrames: 30\nFrame: 1\n\nMeshes: 2\n"
    "\"plate\" 0 -1\n5\n"
    "0 0 0 0 0 0 -1\n0 1 0 0 1 0 -1\n0 0 1 0 0 1 -1\n0 1 1 0.5 1 1 -1\n0 7 7 7 0 0 -1\n"
    "4\n0 0 3\n3 4 0\n0 0 0\n-1 2 2\n"
    "2\n0 0 1 2 0 1 3 1\n0 1 3 2 3 0 2 1\n"
    "\"fin\" 0 -1\n3\n0 0 0 1 0 0 -1\n0 1 0 1 1 0 -1\n0 0 1 1 0 1 -1\n"
    "2\n0.2 0 0\nnan 0 1\n1\n0 0 1 2 0 1 0 1\n";

TEST(FileNormals, ConvertWritesTheGamesAssignmentToEveryFormat)
{
    std::string dir = freshDir("stored");
    writeFile(dir + "/m.txt", STORED);
    Milkshape read(dir + "/m.txt");
    ASSERT_NE(read.file, nullptr) << read.message;
    for (const char* out : {"out.glb", "out.gltf", "out.obj"}) {
        SCOPED_TRACE(out);
        MsaRun run = runMsa({"convert", "--file-normals", "m.txt", out}, dir);
        ASSERT_EQ(run.status, 0) << run.err;
        std::vector<std::vector<float>> written;
        std::string name = out;
        if (name == "out.glb") {
            written = gltfNormals(readGlb(dir + "/out.glb"));
        } else if (name == "out.gltf") {
            // The .gltf keeps its buffer in out.bin beside it, so the two files together make the
            // Gltf that a GLB holds in one.
            written = gltfNormals({json::parse(readFile(dir + "/out.gltf")), readFile(dir + "/out.bin")});
        } else {
            // One list of vn lines: cut where each mesh's vertices end.
            std::vector<float> all = objNormals(dir + "/out.obj");
            size_t at = 0;
            for (uint32_t m = 0; m < read.file->meshCount; m++) {
                size_t n = 3 * size_t(read.file->meshes[m].vertexCount);
                // Each mesh takes three floats per vertex: 15 for "plate", then 9 for "fin". The
                // clamping keeps the iterators inside a list that is too short, and differences()
                // then reports the short slice.
                written.emplace_back(all.begin() + std::min(at, all.size()), all.begin() + std::min(at + n, all.size()));
                at += n;
            }
            // Catches normals left over behind the last mesh, which no slice would show.
            EXPECT_EQ(at, all.size());
        }
        uint64_t unusable = 0;
        EXPECT_EQ(differences(read.file, written, &unusable), "");
        // Vertex 2 of "plate" ends on the normal (0, 0, 0), and vertex 1 of "fin" on the one with
        // the nan.
        EXPECT_EQ(unusable, 2u) << "the zero normal and the nan";
        // The reading's warning of the nan, then the one of the normals.
        EXPECT_EQ(run.err, "m.txt:29: warning: normal 1 of mesh 1 holds a number that is not finite (nan or inf)\n" +
                               warningFor("m.txt", 2));
    }
}

// With the option only the bytes of the normals change: everything else is
// the output without it, byte for byte.
TEST(FileNormals, OnlyTheNormalsChange)
{
    std::string dir = freshDir("only-normals");
    writeFile(dir + "/m.txt", STORED);
    ASSERT_EQ(runMsa({"convert", "m.txt", "viewer.glb"}, dir).status, 0);
    ASSERT_EQ(runMsa({"convert", "--file-normals", "m.txt", "file.glb"}, dir).status, 0);
    Gltf viewer = readGlb(dir + "/viewer.glb"), file = readGlb(dir + "/file.glb");
    // Equal documents also mean equal offsets, so the ranges taken from one file below hold for
    // the other.
    EXPECT_EQ(viewer.doc, file.doc);
    ASSERT_EQ(viewer.bin.size(), file.bin.size());
    std::vector<std::pair<size_t, size_t>> ranges;
    std::vector<std::vector<float>> normals = gltfNormals(file, &ranges);
    std::vector<std::vector<float>> generated = gltfNormals(viewer);
    EXPECT_NE(normals, generated) << "the fixture's stored normals are not the generated ones";
    // Overwrites the normals in both buffers with the same filler, so that whatever still differs
    // lies outside them.
    for (const auto& range : ranges) {
        std::fill(viewer.bin.begin() + long(range.first), viewer.bin.begin() + long(range.first + range.second), 'n');
        std::fill(file.bin.begin() + long(range.first), file.bin.begin() + long(range.first + range.second), 'n');
    }
    EXPECT_TRUE(viewer.bin == file.bin);

    ASSERT_EQ(runMsa({"convert", "m.txt", "viewer.obj"}, dir).status, 0);
    ASSERT_EQ(runMsa({"convert", "--file-normals", "m.txt", "file.obj"}, dir).status, 0);
    std::istringstream a(readFile(dir + "/viewer.obj")), b(readFile(dir + "/file.obj"));
    size_t differing = 0;
    for (std::string x, y; std::getline(a, x) && std::getline(b, y);) {
        if (x != y) {
            differing++;
            EXPECT_EQ(x.compare(0, 3, "vn "), 0) << x;
        }
    }
    // Without this the loop would also pass if the option changed nothing.
    EXPECT_GT(differing, 0u);
}

// The MilkShape text files of the real collection, each distinct content
// once, that the games' reading reads.
std::vector<std::string> realModels(const std::string& root)
{
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        if (entry.is_regular_file() && entry.path().extension() == ".txt")
            paths.push_back(entry.path().string());
    // Directory iteration has no set order. Sorting makes the copy that is kept of several equal
    // files the same on each run: the first by path.
    std::sort(paths.begin(), paths.end());
    std::set<std::string> seen;
    std::vector<std::string> models;
    for (const std::string& path : paths)
        if (seen.insert(readFile(path)).second)
            models.push_back(path);
    return models;
}

double length(const float* n)
{
    return std::sqrt(double(n[0]) * n[0] + double(n[1]) * n[1] + double(n[2]) * n[2]);
}

TEST(FileNormals, RealModelsConvertWithTheirOwnNormals)
{
    WITH_SHARED_DIR(root, "real-world");
    std::string dir = freshDir("real-world");
    size_t converted = 0, withStored = 0, warned = 0;
    for (const std::string& path : realModels(root)) {
        Milkshape read(path);
        // realModels() picks by extension alone, so a .txt that isn't a model comes this far and
        // is passed over here.
        if (!read.file)
            continue;
        uint64_t triangles = 0;
        for (uint32_t m = 0; m < read.file->meshCount; m++)
            triangles += read.file->meshes[m].triangleCount;
        if (triangles == 0)
            continue;
        MsaRun run = runMsa({"convert", "--force", "--file-normals", path, dir + "/out.glb"});
        ASSERT_EQ(run.status, 0) << path << ": " << run.err;
        converted++;
        // Read at once, since each round writes the same out.glb.
        std::vector<std::vector<float>> written = gltfNormals(readGlb(dir + "/out.glb"));
        uint64_t unusable = 0;
        EXPECT_EQ(differences(read.file, written, &unusable), "") << path;
        // After the reading's warnings, before the textures'.
        std::string warning = warningFor(path, unusable);
        // With no warning expected, searches for the words that the singular and the plural form
        // share. The checks below then want the warning exactly when it is due, and only once.
        size_t at = run.err.find(warning.empty() ? "stored normal" : warning);
        EXPECT_EQ(at == std::string::npos, warning.empty()) << path << ": " << run.err;
        EXPECT_TRUE(at == std::string::npos || run.err.find("stored normal", at + warning.size()) == std::string::npos)
            << run.err;
        warned += unusable > 0;
        withStored += unusable == 0;
        // Holds for the fallbacks too: a stored, a generated and a (0, 0, 1) normal must all come
        // out at unit length.
        for (const std::vector<float>& normals : written)
            for (size_t v = 0; v < normals.size(); v += 3)
                ASSERT_NEAR(length(&normals[v]), 1.0, 1e-6) << path << " vertex " << v / 3;
    }
    std::printf("--file-normals: %zu real models converted, %zu of them with a warning for unusable normals\n",
                converted, warned);
    // These floors keep the test from passing on a collection that is nearly empty or lacks one of
    // the two kinds.
    EXPECT_GT(converted, 100u);
    EXPECT_GT(warned, 0u) << "the collection has zero normals (Scorched3D)";
    EXPECT_GT(withStored, 0u);
}

struct Picture {
    int width = 0, height = 0;
    // Three bytes per pixel, rows without padding.
    std::vector<unsigned char> rgb;
};

Picture readPng(const std::string& path)
{
    Picture p;
    png_image image = {};
    // libpng's simplified API wants the structure zeroed and the version set before the first
    // call.
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        ADD_FAILURE() << path << ": " << image.message;
        return p;
    }
    // Has to come between the two calls: the first fills in the file's own format, and both
    // PNG_IMAGE_SIZE and the final read go by the one set here.
    image.format = PNG_FORMAT_RGB;
    p.width = int(image.width);
    p.height = int(image.height);
    p.rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, p.rgb.data(), 0, nullptr))
        ADD_FAILURE() << path << ": " << image.message;
    return p;
}

// Whether the file's normals of every vertex are the generated ones, bit
// for bit: the case's claim about its model, checked before the pictures.
bool normalsAgree(const std::string& path)
{
    Milkshape read(path);
    EXPECT_NE(read.file, nullptr) << read.message;
    for (uint32_t m = 0; read.file && m < read.file->meshCount; m++) {
        Expected expected = expectedNormals(read.file, m);
        const MilkshapeMesh& mesh = read.file->meshes[m];
        std::vector<float> face(3 * size_t(mesh.triangleCount) + 1), viewer(3 * size_t(mesh.vertexCount) + 1);
        milkshapeViewerNormals(read.file, m, face.data(), viewer.data());
        // A generated normal of zero counts as a disagreement, because expectedNormals() has
        // replaced it with (0, 0, 1).
        if (std::memcmp(expected.normals.data(), viewer.data(), 4 * expected.normals.size()) != 0)
            return false;
    }
    return read.file != nullptr;
}

// A cube of 24 corners, each face its own four (so the viewer's normals
// are the faces' own), stored normals the same directions at other lengths;
// and the cube of 8 shared corners, where the viewer smooths across the
// edges and the file keeps one face's normal per corner.
std::string cube(bool shared)
{
    // Corners run counterclockwise seen from outside, so the triangles 0 1 2 and 0 2 3 of a face
    // both point the way of its stored normal.
    const int faces[6][4][3] = {
        {{1, -1, -1}, {1, 1, -1}, {1, 1, 1}, {1, -1, 1}},     {{-1, -1, 1}, {-1, 1, 1}, {-1, 1, -1}, {-1, -1, -1}},
        {{-1, 1, -1}, {-1, 1, 1}, {1, 1, 1}, {1, 1, -1}},     {{-1, -1, 1}, {-1, -1, -1}, {1, -1, -1}, {1, -1, 1}},
        {{-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}},     {{1, -1, -1}, {-1, -1, -1}, {-1, 1, -1}, {1, 1, -1}},
    };
    const char* normals[6] = {"2 0 0", "-0.5 0 0", "0 3 0", "0 -1 0", "0 0 4", "0 0 -0.25"};
    std::vector<std::string> vertices;
    std::string triangles;
    // The vertex line itself is the key. Unshared, every call appends, giving 24 vertices; shared,
    // a corner is found again and 8 remain. Corner (1, 1, 1) then belongs to faces 0, 2 and 4, and
    // keeps the normal of face 4, the last to name it.
    auto indexOf = [&](const int* p) {
        std::string line = "0 " + std::to_string(p[0]) + " " + std::to_string(p[1]) + " " + std::to_string(p[2]) +
                           " 0 0 -1";
        auto found = std::find(vertices.begin(), vertices.end(), line);
        if (shared && found != vertices.end())
            return std::to_string(found - vertices.begin());
        vertices.push_back(line);
        return std::to_string(vertices.size() - 1);
    };
    for (int f = 0; f < 6; f++) {
        std::string c[4];
        for (int k = 0; k < 4; k++)
            c[k] = indexOf(faces[f][k]);
        std::string n = std::to_string(f);
        triangles += "0 " + c[0] + " " + c[1] + " " + c[2] + " " + n + " " + n + " " + n + " 1\n";
        triangles += "0 " + c[0] + " " + c[2] + " " + c[3] + " " + n + " " + n + " " + n + " 1\n";
    }
    // Put together after the loop, since the vertex count stands before the vertices and is known
    // only now.
    std::string text = "// MilkShape 3D ASCII\n\nFrames: 30\nFrame: 1\n\nMeshes: 1\n\"cube\" 0 0\n" +
                       std::to_string(vertices.size()) + "\n";
    for (const std::string& v : vertices)
        text += v + "\n";
    text += "6\n";
    for (const char* n : normals)
        text += std::string(n) + "\n";
    text += "12\n" + triangles;
    text += "\nMaterials: 1\n\"grey\"\n0.2 0.2 0.2 1\n0.7 0.7 0.7 1\n0 0 0 1\n0 0 0 1\n0\n1\n\"\"\n\"\"\n";
    return text;
}

TEST(FileNormals, RenderChangesWhereTheNormalsDiffer)
{
    std::string dir = freshDir("render");
    writeFile(dir + "/apart.txt", cube(false));
    writeFile(dir + "/shared.txt", cube(true));
    struct Case {
        const char* what;
        std::string model; // "" when the real files are missing
        bool agree;
    };
    // The paths below are appended directly, so this has to end in a separator when it isn't
    // empty.
    std::string world = sharedDir("real-world");
    const Case cases[] = {
        {"a cube whose faces keep their corners", dir + "/apart.txt", true},
        {"a cube whose corners are shared", dir + "/shared.txt", false},
        {"a tap note whose file holds the generated normals",
         world.empty() ? "" : world + "itgmania/NoteSkins/dance/ddr-note/_down tap note model.txt", true},
        {"a tank of flat panels",
         world.empty() ? "" : world + "scorched3d/scorched/data/globalmods/none/data/tanks/m1a1/m1a1.txt", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.model.empty()) {
            // Without the real files the two cubes are still tested; their absence is a failure
            // only where the files are required.
            if (sharedDirRequired())
                ADD_FAILURE() << "the real files are missing";
            continue;
        }
        // Checked first, so that an unexpected picture points at the rendering and not at a model
        // that doesn't fit its case.
        ASSERT_EQ(normalsAgree(c.model), c.agree) << "the case's model is not what it claims";
        // Both runs get the same view, turned so that several sides of the model show, which
        // leaves the normals as the only difference.
        const std::vector<std::string> view = {"--fit", "--size", "96", "--yaw", "35", "--pitch", "25"};
        std::vector<std::string> generated = {"render", "--force"}, stored = {"render", "--force", "--file-normals"};
        for (const std::string& option : view) {
            generated.push_back(option);
            stored.push_back(option);
        }
        generated.insert(generated.end(), {c.model, dir + "/generated.png"});
        stored.insert(stored.end(), {c.model, dir + "/stored.png"});
        MsaRun first = runMsa(generated), second = runMsa(stored);
        ASSERT_EQ(first.status, 0) << first.err;
        ASSERT_EQ(second.status, 0) << second.err;
        Picture a = readPng(dir + "/generated.png"), b = readPng(dir + "/stored.png");
        ASSERT_EQ(a.rgb.size(), b.rgb.size());
        size_t differing = 0, lit = 0;
        // Goes pixel by pixel: a pixel differs if any of its three bytes does, and is lit if it
        // isn't black.
        for (size_t i = 0; i < a.rgb.size(); i += 3) {
            differing += std::memcmp(&a.rgb[i], &b.rgb[i], 3) != 0;
            lit += a.rgb[i] + a.rgb[i + 1] + a.rgb[i + 2] > 0;
        }
        // At 96 by 96 there are 9216 pixels, so more than 921 must be lit. An empty picture would
        // make the equal case pass for nothing.
        EXPECT_GT(lit, a.rgb.size() / 3 / 10) << "the model fills a tenth of the picture";
        // Agreeing normals must give the identical picture. Otherwise more than a twentieth of the
        // lit pixels must change: with 2000 lit, at least 101.
        if (c.agree)
            EXPECT_EQ(differing, 0u);
        else
            EXPECT_GT(differing, lit / 20) << "of " << lit << " lit pixels";
    }
}

} // namespace

// msa convert: what the glTF, GLB and OBJ files hold, read back here and
// compared with what the reader makes of the same model, and the safe
// writing of every output file.
#include "model.h"
#include "msa_run.h"
#include "test_files.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <png.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace msa;

using nlohmann::json;

namespace {

const std::string BUNDLED = VIEWER_SOURCE_DIR "/assets/enterprise.txt";

// Three meshes: one with an unused vertex and a triangle of no area beside
// a real one, one with no triangles, one whose material index is past the
// table.
const char* const AWKWARD =
    "// MilkShape 3D ASCII\n\nFrames: 30\nFrame: 1\n\nMeshes: 3\n"
    "\"hull\" 0 0\n6\n"
    "0 0.0 0.0 0.0 0.0 0.0 -1\n0 1.0 0.0 0.0 1.0 0.0 -1\n0 0.0 1.0 0.0 0.0 0.75 -1\n"
    "0 5.0 5.0 5.0 0.5 0.5 -1\n0 2.0 2.0 2.0 0.1 0.2 -1\n0 2.0 2.0 2.0 0.3 0.4 -1\n"
    "1\n0.0 0.0 1.0\n2\n0 0 1 2 0 0 0 1\n0 4 5 4 0 0 0 1\n"
    "\"empty\" 0 0\n1\n0 1.0 1.0 1.0 0.0 0.0 -1\n0\n0\n"
    "\"stray\" 0 7\n3\n"
    "0 0.0 0.0 1.0 0.0 0.0 -1\n0 0.0 1.0 1.0 0.0 1.0 -1\n0 1.0 0.0 1.0 1.0 0.0 -1\n"
    "1\n0.0 0.0 1.0\n1\n0 0 2 1 0 0 0 1\n\n"
    "Materials: 1\n\"paint\"\n0.2 0.2 0.2 1.0\n0.8 0.6 0.4 1.0\n0.0 0.0 0.0 1.0\n0.1 0.2 0.3 1.0\n0.0\n1.0\n"
    "\"t.tga\"\n\"\"\n";

struct Read {
    Model* model;
    std::string message;
};

Read readIt(const std::string& path)
{
    char message[4096] = "";
    Model* model = readModel(path.c_str(), message, sizeof message);
    return {model, message};
}

void release(Model* model)
{
    testing::internal::CaptureStdout();
    freeModel(model);
    testing::internal::GetCapturedStdout();
}

uint32_t word(const std::string& bytes, size_t at)
{
    uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

struct Gltf {
    json doc;
    std::string bin;
};

Gltf readGlb(const std::string& path)
{
    std::string bytes = readFile(path);
    Gltf gltf;
    EXPECT_GE(bytes.size(), 20u);
    if (bytes.size() < 20)
        return gltf;
    EXPECT_EQ(word(bytes, 0), 0x46546C67u);
    EXPECT_EQ(word(bytes, 4), 2u);
    EXPECT_EQ(word(bytes, 8), bytes.size());
    uint32_t jsonBytes = word(bytes, 12);
    EXPECT_EQ(word(bytes, 16), 0x4E4F534Au);
    gltf.doc = json::parse(bytes.substr(20, jsonBytes));
    size_t binAt = 20 + jsonBytes;
    if (binAt < bytes.size()) {
        EXPECT_EQ(word(bytes, binAt + 4), 0x004E4942u);
        gltf.bin = bytes.substr(binAt + 8, word(bytes, binAt));
    }
    return gltf;
}

template <typename T> std::vector<T> accessorData(const Gltf& gltf, size_t accessor, int components)
{
    const json& a = gltf.doc["accessors"][accessor];
    const json& view = gltf.doc["bufferViews"][a["bufferView"].get<size_t>()];
    size_t count = a["count"].get<size_t>() * components;
    std::vector<T> values(count);
    EXPECT_EQ(view["byteLength"].get<size_t>(), count * sizeof(T));
    std::memcpy(values.data(), gltf.bin.data() + view["byteOffset"].get<size_t>(), count * sizeof(T));
    return values;
}

std::vector<uint32_t> indexData(const Gltf& gltf, size_t accessor)
{
    std::vector<uint32_t> out;
    if (gltf.doc["accessors"][accessor]["componentType"] == 5123) {
        for (uint16_t i : accessorData<uint16_t>(gltf, accessor, 1))
            out.push_back(i);
        return out;
    }
    EXPECT_EQ(gltf.doc["accessors"][accessor]["componentType"], 5125);
    return accessorData<uint32_t>(gltf, accessor, 1);
}

// Every drawn mesh of the model against its primitive: the very floats,
// zero normals replaced by (0, 0, 1), and v as read, as the games count it
// from the image's top row, but for the meshes of the materials in
// fromBottom (a TGA texture, written with its rows reversed): 1 - v.
void expectGeometry(const Model* model, const Gltf& gltf, const std::set<int32_t>& fromBottom)
{
    size_t primitive = 0;
    for (uint32_t m = 0; m < model->meshCount; m++) {
        const Mesh& mesh = model->meshes[m];
        if (mesh.triangleCount == 0)
            continue;
        ASSERT_LT(primitive, gltf.doc["meshes"].size());
        const json& p = gltf.doc["meshes"][primitive++]["primitives"][0];
        const json& attributes = p["attributes"];
        std::vector<float> positions = accessorData<float>(gltf, attributes["POSITION"], 3);
        std::vector<float> normals = accessorData<float>(gltf, attributes["NORMAL"], 3);
        std::vector<float> uv = accessorData<float>(gltf, attributes["TEXCOORD_0"], 2);
        ASSERT_EQ(positions.size(), 3u * mesh.vertexCount);
        for (size_t k = 0; k < positions.size(); k++)
            EXPECT_EQ(positions[k], mesh.positions[k]) << "mesh " << m << " value " << k;
        for (size_t v = 0; v < mesh.vertexCount; v++) {
            const float* n = mesh.vertexNormals + 3 * v;
            bool zero = n[0] == 0 && n[1] == 0 && n[2] == 0;
            for (int k = 0; k < 3; k++)
                EXPECT_EQ(normals[3 * v + k], zero ? (k == 2 ? 1.0f : 0.0f) : n[k]) << "mesh " << m << " vertex " << v;
            EXPECT_EQ(uv[2 * v], mesh.texCoords[2 * v]);
            float written = mesh.texCoords[2 * v + 1];
            EXPECT_EQ(uv[2 * v + 1], fromBottom.count(mesh.materialIndex) ? 1.0f - written : written)
                << "mesh " << m << " vertex " << v;
        }
        std::vector<uint32_t> indices = indexData(gltf, p["indices"]);
        ASSERT_EQ(indices.size(), 3u * mesh.triangleCount);
        for (size_t k = 0; k < indices.size(); k++)
            EXPECT_EQ(indices[k], static_cast<uint32_t>(mesh.indices[k]));
        const json& bounds = gltf.doc["accessors"][attributes["POSITION"].get<size_t>()];
        for (int k = 0; k < 3; k++) {
            float low = mesh.positions[k], high = mesh.positions[k];
            for (size_t v = 0; v < mesh.vertexCount; v++) {
                low = std::min(low, mesh.positions[3 * v + k]);
                high = std::max(high, mesh.positions[3 * v + k]);
            }
            EXPECT_EQ(bounds["min"][k].get<float>(), low);
            EXPECT_EQ(bounds["max"][k].get<float>(), high);
        }
        bool hasMaterial = mesh.materialIndex >= 0 && uint32_t(mesh.materialIndex) < model->materialCount;
        EXPECT_EQ(p.contains("material"), hasMaterial) << "mesh " << m;
        if (hasMaterial) {
            EXPECT_EQ(p["material"], mesh.materialIndex);
        }
    }
    EXPECT_EQ(primitive, gltf.doc["meshes"].size());
}

TEST(MsaConvert, GlbHoldsTheReadersArrays)
{
    std::string dir = freshDir("convert-awkward");
    writeFile(dir + "/m.txt", AWKWARD);
    writeFile(dir + "/t.tga", redBottomBlueTopTga());
    MsaRun run = runMsa({"convert", "m.txt", "out.glb"}, dir);
    ASSERT_EQ(run.status, 0) << run.err;
    // The games' reading warns of what the viewer's passes over in silence.
    EXPECT_EQ(run.err, "m.txt:25: warning: mesh 2 names material 7, outside the file's 1 materials\n");
    EXPECT_EQ(run.out, "out.glb: 2 meshes, 3 triangles, 1 material, 1 image\n"
                       "out.glb: 1 mesh without triangles left out\n");
    EXPECT_EQ(folderEntries(dir), (std::vector<std::string>{"m.txt", "out.glb", "t.tga"}));
    Read read = readIt(dir + "/m.txt");
    ASSERT_NE(read.model, nullptr) << read.message;
    // The generated normals of the unused vertex and of the corners of the
    // triangle of no area are zero: the case the replacement is for.
    const float* n = read.model->meshes[0].vertexNormals;
    EXPECT_EQ(n[9] * n[9] + n[10] * n[10] + n[11] * n[11], 0.0f);
    EXPECT_EQ(n[12] * n[12] + n[13] * n[13] + n[14] * n[14], 0.0f);
    Gltf gltf = readGlb(dir + "/out.glb");
    // The mesh of no material (index 7) counts v from the top.
    expectGeometry(read.model, gltf, {0});
    const json& material = gltf.doc["materials"][0];
    EXPECT_EQ(material["pbrMetallicRoughness"]["baseColorFactor"],
              json({0.800000011920929, 0.6000000238418579, 0.4000000059604645, 1.0}));
    EXPECT_EQ(material["pbrMetallicRoughness"]["metallicFactor"], 0.0);
    EXPECT_EQ(material["emissiveFactor"], json({0.10000000149011612, 0.20000000298023224, 0.30000001192092896}));
    EXPECT_EQ(material["pbrMetallicRoughness"]["baseColorTexture"]["index"], 0);
    EXPECT_EQ(gltf.doc["images"][0]["mimeType"], "image/png");
    release(read.model);
}

// The TGA's first row in the file is red (the bottom of a bottom-up image,
// where the viewer's v = 0 samples): the PNG has it last, so that glTF's
// v' = 1 - v lands on the same texel.
TEST(MsaConvert, TgaBecomesAPngWithItsRowsReversed)
{
    std::string dir = freshDir("convert-rows");
    writeFile(dir + "/m.txt", oneTriangleModel("t.tga"));
    writeFile(dir + "/t.tga", redBottomBlueTopTga());
    MsaRun run = runMsa({"convert", "m.txt", "out.gltf"}, dir);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(folderEntries(dir), (std::vector<std::string>{"m.txt", "out.bin", "out.gltf", "out_0.png", "t.tga"}));
    std::string png = readFile(dir + "/out_0.png");
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_memory(&image, png.data(), png.size())) << image.message;
    EXPECT_EQ(image.width, 2u);
    EXPECT_EQ(image.height, 2u);
    image.format = PNG_FORMAT_RGB;
    unsigned char pixels[12] = {};
    ASSERT_EQ(PNG_IMAGE_SIZE(image), sizeof pixels);
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels, 0, nullptr)) << image.message;
    // Blue on top, red at the bottom, as the image shows upright.
    const unsigned char expected[12] = {0, 0, 255, 0, 0, 255, 255, 0, 0, 255, 0, 0};
    EXPECT_EQ(std::memcmp(pixels, expected, 12), 0);
    json doc = json::parse(readFile(dir + "/out.gltf"));
    EXPECT_EQ(doc["images"][0]["uri"], "out_0.png");
    EXPECT_EQ(doc["buffers"][0]["uri"], "out.bin");
    EXPECT_EQ(doc["buffers"][0]["byteLength"], readFile(dir + "/out.bin").size());
}

// Three materials: a PNG and a JPEG that Pillow wrote, and the PNG again
// under another spelling of its name.
const char* const COPIED_TEXTURES =
    "// MilkShape 3D ASCII\n\nFrames: 30\nFrame: 1\n\nMeshes: 1\n"
    "\"hull\" 0 0\n3\n"
    "0 0.0 0.0 0.0 0.0 0.0 -1\n0 1.0 0.0 0.0 1.0 0.0 -1\n0 0.0 1.0 0.0 0.0 0.25 -1\n"
    "1\n0.0 0.0 1.0\n1\n0 0 1 2 0 0 0 1\n\n"
    "Materials: 3\n"
    "\"a\"\n0 0 0 1\n0.8 0.6 0.4 1\n0 0 0 1\n0 0 0 1\n0\n1\n\"images\\\\p.png\"\n\"\"\n"
    "\"b\"\n0 0 0 1\n0.8 0.6 0.4 1\n0 0 0 1\n0 0 0 1\n0\n1\n\"images/j.jpg\"\n\"\"\n"
    "\"c\"\n0 0 0 1\n0.8 0.6 0.4 1\n0 0 0 1\n0 0 0 1\n0\n1\n\"images\\\\p.png\"\n\"\"\n";

// Images the glTF validator takes as they are: a converter carries their
// bytes, once per file, and names their type.
TEST(MsaConvert, PngAndJpegTexturesAreCopiedAsTheyAre)
{
    std::string dir = freshDir("convert-copied");
    ASSERT_EQ(::mkdir((dir + "/images").c_str(), 0755), 0);
    std::string pillow = "'" VIEWER_PYTHON "' -c 'from PIL import Image; "
                         "Image.new(\"RGB\", (4, 2), (200, 30, 10)).save(\"" + dir + "/images/p.png\"); "
                         "Image.new(\"RGB\", (8, 8), (10, 30, 200)).save(\"" + dir + "/images/j.jpg\", quality=90)'";
    ASSERT_EQ(std::system(pillow.c_str()), 0) << pillow;
    std::string png = readFile(dir + "/images/p.png"), jpeg = readFile(dir + "/images/j.jpg");
    writeFile(dir + "/m.txt", COPIED_TEXTURES);

    MsaRun run = runMsa({"convert", "m.txt", "out.gltf"}, dir);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "out.gltf: 1 mesh, 1 triangle, 3 materials, 2 images\nout.bin: written beside it\n"
                       "out_0.png: written beside it\nout_1.jpg: written beside it\n");
    EXPECT_EQ(readFile(dir + "/out_0.png"), png);
    EXPECT_EQ(readFile(dir + "/out_1.jpg"), jpeg);
    json doc = json::parse(readFile(dir + "/out.gltf"));
    EXPECT_EQ(doc["images"], json::parse(R"([{"uri": "out_0.png"}, {"uri": "out_1.jpg"}])"));
    std::vector<int> sources;
    for (const json& material : doc["materials"])
        sources.push_back(doc["textures"][material["pbrMetallicRoughness"]["baseColorTexture"]["index"].get<size_t>()]
                              ["source"]);
    EXPECT_EQ(sources, (std::vector<int>{0, 1, 0}));

    ASSERT_EQ(runMsa({"convert", "m.txt", "out.glb"}, dir).status, 0);
    Gltf glb = readGlb(dir + "/out.glb");
    const std::string expected[2][2] = {{"image/png", png}, {"image/jpeg", jpeg}};
    ASSERT_EQ(glb.doc["images"].size(), 2u);
    for (size_t i = 0; i < 2; i++) {
        const json& image = glb.doc["images"][i];
        EXPECT_EQ(image["mimeType"], expected[i][0]);
        const json& view = glb.doc["bufferViews"][image["bufferView"].get<size_t>()];
        EXPECT_EQ(glb.bin.substr(view["byteOffset"], view["byteLength"]), expected[i][1]) << i;
    }

    // The images of the .gltf are there: --force replaces them.
    ASSERT_EQ(runMsa({"convert", "--force", "m.txt", "out.obj"}, dir).status, 0);
    std::string mtl = readFile(dir + "/out.mtl");
    EXPECT_NE(mtl.find("newmtl a\nKd 0.8 0.6 0.4\nKe 0 0 0\nillum 1\nmap_Kd out_0.png\n"), std::string::npos) << mtl;
    EXPECT_NE(mtl.find("newmtl b\nKd 0.8 0.6 0.4\nKe 0 0 0\nillum 1\nmap_Kd out_1.jpg\n"), std::string::npos) << mtl;
    EXPECT_EQ(readFile(dir + "/out_1.jpg"), jpeg);
}

TEST(MsaConvert, GltfAndGlbOfTheBundledModelHoldTheSameArrays)
{
    std::string dir = freshDir("convert-bundled");
    ASSERT_EQ(runMsa({"convert", BUNDLED, dir + "/ship.glb"}).status, 0);
    ASSERT_EQ(runMsa({"convert", BUNDLED, dir + "/ship.gltf"}).status, 0);
    Read read = readIt(BUNDLED);
    ASSERT_NE(read.model, nullptr);
    // Every texture of the bundled model is a TGA.
    std::set<int32_t> tga;
    for (uint32_t m = 0; m < read.model->materialCount; m++)
        tga.insert(int32_t(m));
    Gltf glb = readGlb(dir + "/ship.glb");
    expectGeometry(read.model, glb, tga);
    Gltf gltf = {json::parse(readFile(dir + "/ship.gltf")), readFile(dir + "/ship.bin")};
    expectGeometry(read.model, gltf, tga);
    EXPECT_EQ(gltf.doc["images"].size(), read.model->materialCount);
    for (size_t i = 0; i < gltf.doc["images"].size(); i++) {
        // The embedded image is the file written beside the .gltf.
        const json& view = glb.doc["bufferViews"][glb.doc["images"][i]["bufferView"].get<size_t>()];
        EXPECT_EQ(glb.bin.substr(view["byteOffset"], view["byteLength"]),
                  readFile(dir + "/" + gltf.doc["images"][i]["uri"].get<std::string>()));
    }
    release(read.model);
}

// OBJ numbers read back as the very floats; faces index the vertices of
// their own group. No mesh has a usable texture, so each counts v from the
// image's top, as the games do: OBJ's origin is the bottom, so 1 - v.
TEST(MsaConvert, ObjHoldsTheReadersFloats)
{
    std::string dir = freshDir("convert-obj");
    writeFile(dir + "/m.txt", AWKWARD);
    MsaRun run = runMsa({"convert", "m.txt", "out.obj"}, dir);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "m.txt:25: warning: mesh 2 names material 7, outside the file's 1 materials\n"
                       "m.txt: warning: material 0 \"paint\": File not found - t.tga\n");
    EXPECT_EQ(folderEntries(dir), (std::vector<std::string>{"m.txt", "out.mtl", "out.obj"}));
    Read read = readIt(dir + "/m.txt");
    ASSERT_NE(read.model, nullptr);
    std::istringstream obj(readFile(dir + "/out.obj"));
    std::vector<float> v, vt, vn;
    std::vector<std::string> faces;
    std::string line;
    while (std::getline(obj, line)) {
        std::istringstream words(line);
        std::string keyword, value;
        words >> keyword;
        std::vector<float>* into = keyword == "v" ? &v : keyword == "vt" ? &vt : keyword == "vn" ? &vn : nullptr;
        while (words >> value) {
            if (into)
                into->push_back(std::strtof(value.c_str(), nullptr));
            else if (keyword == "f")
                faces.push_back(value);
        }
    }
    std::vector<float> positions, normals, uv;
    std::vector<std::string> corners;
    size_t first = 1;
    for (uint32_t m = 0; m < read.model->meshCount; m++) {
        const Mesh& mesh = read.model->meshes[m];
        if (mesh.triangleCount == 0)
            continue;
        positions.insert(positions.end(), mesh.positions, mesh.positions + 3 * mesh.vertexCount);
        for (size_t k = 0; k < 2 * mesh.vertexCount; k += 2) {
            uv.push_back(mesh.texCoords[k]);
            uv.push_back(1.0f - mesh.texCoords[k + 1]);
        }
        for (size_t k = 0; k < 3 * mesh.vertexCount; k += 3) {
            const float* n = mesh.vertexNormals + k;
            bool zero = n[0] == 0 && n[1] == 0 && n[2] == 0;
            for (int c = 0; c < 3; c++)
                normals.push_back(zero ? (c == 2 ? 1.0f : 0.0f) : n[c]);
        }
        for (size_t k = 0; k < 3 * mesh.triangleCount; k++) {
            std::string i = std::to_string(first + mesh.indices[k]);
            corners.push_back(i + "/" + i + "/" + i);
        }
        first += mesh.vertexCount;
    }
    EXPECT_EQ(v, positions);
    EXPECT_EQ(vt, uv);
    EXPECT_EQ(vn, normals);
    EXPECT_EQ(faces, corners);
    std::string mtl = readFile(dir + "/out.mtl");
    EXPECT_NE(mtl.find("\nKd 0.8 0.6 0.4\nKe 0.1 0.2 0.3\n"), std::string::npos) << mtl;
    EXPECT_EQ(mtl.find("map_Kd"), std::string::npos) << mtl;
    release(read.model);
}

// Nothing to draw: a .gltf with no buffer and no .bin beside it, a .glb of
// its JSON chunk alone.
TEST(MsaConvert, AModelWithNothingToDrawHasNoBuffer)
{
    std::string dir = freshDir("convert-empty");
    writeFile(dir + "/m.txt", "// MilkShape 3D ASCII\n\nFrames: 30\nFrame: 1\n\nMeshes: 1\n\"none\" 0 0\n0\n0\n0\n"
                                   "\nMaterials: 0\n");
    MsaRun gltf = runMsa({"convert", "m.txt", "out.gltf"}, dir);
    ASSERT_EQ(gltf.status, 0) << gltf.err;
    EXPECT_EQ(folderEntries(dir), (std::vector<std::string>{"m.txt", "out.gltf"}));
    json doc = json::parse(readFile(dir + "/out.gltf"));
    EXPECT_FALSE(doc.contains("buffers"));
    EXPECT_FALSE(doc.contains("meshes"));
    EXPECT_EQ(doc["asset"]["version"], "2.0");
    ASSERT_EQ(runMsa({"convert", "m.txt", "out.glb"}, dir).status, 0);
    Gltf glb = readGlb(dir + "/out.glb");
    EXPECT_EQ(glb.bin, "");
    EXPECT_FALSE(glb.doc.contains("buffers"));
}

TEST(MsaConvert, StrictRefusesAModelWithAnUnusableTexture)
{
    std::string dir = freshDir("convert-strict");
    writeFile(dir + "/m.txt", oneTriangleModel("gone.tga"));
    for (const char* out : {"out.glb", "out.gltf", "out.obj"}) {
        MsaRun run = runMsa({"convert", "--strict", "m.txt", out}, dir);
        EXPECT_EQ(run.status, 1) << out;
        EXPECT_EQ(run.err, "m.txt: error: material 0 \"paint\": File not found - gone.tga\n");
        EXPECT_EQ(folderEntries(dir), std::vector<std::string>{"m.txt"}) << out;
    }
}

// Every way an output could land on an input or on a file already there:
// refused with one line, status 1, and the folder as it was.
TEST(MsaConvert, NeverWritesOverAnInputOrAnExistingFile)
{
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"SamePath", {"convert", "m.glb", "m.glb"}, "m.glb: would be written over the input m.glb\n"},
        {"SamePathForced", {"convert", "--force", "m.glb", "./m.glb"}, "./m.glb: would be written over the input m.glb\n"},
        {"HardLink", {"convert", "--force", "m.glb", "link.glb"}, "link.glb: would be written over the input m.glb\n"},
        {"SymbolicLink", {"convert", "--force", "m.glb", "symlink.glb"},
         "symlink.glb: would be written over the input m.glb\n"},
        {"ThroughAFolderLink", {"convert", "--force", "m.glb", "here/m.glb"},
         "here/m.glb: would be written over the input m.glb\n"},
        {"TextureAsCompanion", {"convert", "--force", "m.glb", "t.gltf"}, "t.bin: would be written over the input t.bin\n"},
        {"Existing", {"convert", "m.glb", "old.glb"}, "old.glb: exists (--force replaces it)\n"},
        {"ExistingCompanion", {"convert", "m.glb", "old.obj"}, "old.mtl: exists (--force replaces it)\n"},
        {"Folder", {"convert", "--force", "m.glb", "sub.glb"}, "sub.glb: is a folder\n"},
        {"UnderAFile", {"convert", "m.glb", "m.glb/out.gltf"}, "m.glb/out.gltf: cannot be written: Not a directory\n"},
        {"NoSuchFolder", {"convert", "m.glb", "nowhere/out.glb"}, "nowhere/out.glb: cannot be written: No such file or directory\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string dir = freshDir(std::string("convert-safe/") + c.name);
        // A model file may have any name, .glb included.
        writeFile(dir + "/m.glb", oneTriangleModel("t.bin"));
        writeFile(dir + "/t.bin", redBottomBlueTopTga());
        writeFile(dir + "/old.glb", "old");
        writeFile(dir + "/old.mtl", "old");
        ::link((dir + "/m.glb").c_str(), (dir + "/link.glb").c_str());
        ::symlink("m.glb", (dir + "/symlink.glb").c_str());
        ::symlink(".", (dir + "/here").c_str());
        ::mkdir((dir + "/sub.glb").c_str(), 0755);
        std::vector<std::string> before = folderEntries(dir);
        std::string model = readFile(dir + "/m.glb");
        MsaRun run = runMsa(c.args, dir);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, c.error);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(folderEntries(dir), before);
        EXPECT_EQ(readFile(dir + "/m.glb"), model);
        EXPECT_EQ(readFile(dir + "/old.glb"), "old");
        EXPECT_EQ(readFile(dir + "/old.mtl"), "old");
    }
}

TEST(MsaConvert, ForceReplacesAnExistingOutput)
{
    std::string dir = freshDir("convert-force");
    writeFile(dir + "/m.txt", oneTriangleModel("t.tga"));
    writeFile(dir + "/t.tga", redBottomBlueTopTga());
    writeFile(dir + "/out.obj", "old");
    writeFile(dir + "/out.mtl", "old");
    MsaRun run = runMsa({"convert", "--force", "m.txt", "out.obj"}, dir);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(readFile(dir + "/out.obj").rfind("# msa ", 0), 0u);
    EXPECT_NE(readFile(dir + "/out.mtl").find("map_Kd out_0.png\n"), std::string::npos);
    EXPECT_EQ(folderEntries(dir), (std::vector<std::string>{"m.txt", "out.mtl", "out.obj", "out_0.png", "t.tga"}));
    struct stat status;
    ASSERT_EQ(stat((dir + "/out.obj").c_str(), &status), 0);
    mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(status.st_mode & 0777, 0666 & ~mask);
}

// A folder the program may not write into: nothing is left behind.
TEST(MsaConvert, AFailedWriteLeavesNoFile)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root writes into any folder";
    std::string dir = freshDir("convert-readonly");
    writeFile(dir + "/m.txt", oneTriangleModel("t.tga"));
    ::mkdir((dir + "/locked").c_str(), 0555);
    MsaRun run = runMsa({"convert", "m.txt", "locked/out.gltf"}, dir);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "m.txt: warning: material 0 \"paint\": File not found - t.tga\n"
                       "locked/out.gltf: cannot be written: Permission denied\n");
    EXPECT_EQ(folderEntries(dir + "/locked"), std::vector<std::string>{});
}

// ---- generated models for the edges of the writers ----

// A mesh drawn as a strip: vertex i at (i / 2, i % 2, 0), triangles
// (i, i + 1, i + 2), so every vertex is used and the last triangle holds
// the highest index.
struct MeshFixture {
    std::string name;
    int32_t material;
    uint32_t vertices;
};

// Colours as the file writes them: three numbers (alpha is added).
struct MaterialFixture {
    std::string name;
    std::string diffuse;
    std::string emissive;
    std::string texture;
};

std::string modelText(const std::vector<MeshFixture>& meshes, const std::vector<MaterialFixture>& materials)
{
    std::ostringstream text;
    text << "// MilkShape 3D ASCII\n\nFrames: 30\nFrame: 1\n\nMeshes: " << meshes.size() << "\n";
    for (const MeshFixture& mesh : meshes) {
        text << "\"" << mesh.name << "\" 0 " << mesh.material << "\n" << mesh.vertices << "\n";
        for (uint32_t i = 0; i < mesh.vertices; i++)
            text << "0 " << i / 2 << " " << i % 2 << " 0 " << float(i) / float(mesh.vertices) << " " << i % 2
                 << " -1\n";
        text << "1\n0 0 1\n" << mesh.vertices - 2 << "\n";
        for (uint32_t i = 0; i + 2 < mesh.vertices; i++)
            text << "0 " << i << " " << i + 1 << " " << i + 2 << " 0 0 0 1\n";
    }
    text << "\nMaterials: " << materials.size() << "\n";
    for (const MaterialFixture& material : materials)
        text << "\"" << material.name << "\"\n0.2 0.2 0.2 1\n" << material.diffuse << " 1\n0 0 0 1\n"
             << material.emissive << " 1\n0\n1\n\"" << material.texture << "\"\n\"\"\n";
    return text.str();
}

// The lines of text that begin with keyword and a blank.
std::vector<std::string> linesOf(const std::string& text, const std::string& keyword)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(keyword + " ", 0) == 0)
            lines.push_back(line);
    return lines;
}

Gltf convertedGltf(const std::string& dir, const std::string& out)
{
    if (out.size() > 4 && out.compare(out.size() - 4, 4, ".glb") == 0)
        return readGlb(dir + "/" + out);
    json doc = json::parse(readFile(dir + "/" + out));
    std::string bin = doc.contains("buffers") ? readFile(dir + "/" + doc["buffers"][0]["uri"].get<std::string>()) : "";
    return {doc, bin};
}

// 65535 is the largest vertex count whose indices fit 16 bits, since the
// value 65535 itself is primitive restart, never an index.
TEST(MsaConvert, IndicesAre16BitUpTo65535Vertices)
{
    std::string dir = freshDir("convert-index-width");
    writeFile(dir + "/m.txt", modelText({{"small", -1, 3}, {"widest16", -1, 65535}, {"narrowest32", -1, 65536}}, {}));
    Read read = readIt(dir + "/m.txt");
    ASSERT_NE(read.model, nullptr) << read.message;
    const int expected[] = {5123, 5123, 5125};
    for (const char* out : {"out.glb", "out.gltf"}) {
        SCOPED_TRACE(out);
        MsaRun run = runMsa({"convert", "m.txt", out}, dir);
        ASSERT_EQ(run.status, 0) << run.err;
        Gltf gltf = convertedGltf(dir, out);
        ASSERT_EQ(gltf.doc["meshes"].size(), 3u);
        for (size_t m = 0; m < 3; m++) {
            const json& primitive = gltf.doc["meshes"][m]["primitives"][0];
            EXPECT_EQ(gltf.doc["accessors"][primitive["indices"].get<size_t>()]["componentType"], expected[m])
                << gltf.doc["meshes"][m]["name"];
        }
        expectGeometry(read.model, gltf, {});
    }
    release(read.model);
}

// glTF's colour factors must lie in [0, 1], and MTL's are reflectances
// read the same way: both clamp, and NaN becomes 0.
TEST(MsaConvert, ColoursAreClampedToTheUnitRange)
{
    struct Case {
        std::string diffuse, emissive;
        std::vector<float> clampedDiffuse, clampedEmissive;
        std::string kd, ke;
    };
    const std::vector<Case> cases = {
        {"-0.5 1.5 0.25", "2 -1 0.5", {0, 1, 0.25f}, {1, 0, 0.5f}, "Kd 0 1 0.25", "Ke 1 0 0.5"},
        {"nan inf -inf", "1e30 -1e-30 0.001", {0, 1, 0}, {1, 0, 0.001f}, "Kd 0 1 0", "Ke 1 0 0.001"},
        {"0 1 0.8", "1 0 0.1", {0, 1, 0.8f}, {1, 0, 0.1f}, "Kd 0 1 0.8", "Ke 1 0 0.1"},
    };
    std::vector<MeshFixture> meshes;
    std::vector<MaterialFixture> materials;
    for (size_t i = 0; i < cases.size(); i++) {
        meshes.push_back({"mesh" + std::to_string(i), int32_t(i), 3});
        materials.push_back({"paint" + std::to_string(i), cases[i].diffuse, cases[i].emissive, ""});
    }
    std::string dir = freshDir("convert-colours");
    writeFile(dir + "/m.txt", modelText(meshes, materials));
    MsaRun run = runMsa({"convert", "m.txt", "out.glb"}, dir);
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(runMsa({"convert", "m.txt", "out.obj"}, dir).status, 0);
    Gltf gltf = readGlb(dir + "/out.glb");
    std::string mtl = readFile(dir + "/out.mtl");
    std::vector<std::string> kd = linesOf(mtl, "Kd"), ke = linesOf(mtl, "Ke");
    ASSERT_EQ(gltf.doc["materials"].size(), cases.size());
    ASSERT_EQ(kd.size(), cases.size());
    ASSERT_EQ(ke.size(), cases.size());
    for (size_t i = 0; i < cases.size(); i++) {
        SCOPED_TRACE(cases[i].diffuse + " / " + cases[i].emissive);
        const Case& c = cases[i];
        const json& material = gltf.doc["materials"][i];
        EXPECT_EQ(material["pbrMetallicRoughness"]["baseColorFactor"],
                  json({c.clampedDiffuse[0], c.clampedDiffuse[1], c.clampedDiffuse[2], 1.0}));
        EXPECT_EQ(material["emissiveFactor"], json({c.clampedEmissive[0], c.clampedEmissive[1], c.clampedEmissive[2]}));
        EXPECT_EQ(kd[i], c.kd);
        EXPECT_EQ(ke[i], c.ke);
    }
}

// The material index is -1 or one past the table's end, or the table's last:
// only the last is a material.
TEST(MsaConvert, AMaterialIndexOutsideTheTableGivesNoMaterial)
{
    std::string dir = freshDir("convert-material-index");
    writeFile(dir + "/m.txt", modelText({{"none", -1, 3}, {"past", 2, 3}, {"last", 1, 3}},
                                        {{"first", "1 0 0", "0 0 0", ""}, {"second", "0 1 0", "0 0 0", ""}}));
    for (const char* out : {"out.glb", "out.gltf"}) {
        SCOPED_TRACE(out);
        MsaRun run = runMsa({"convert", "m.txt", out}, dir);
        ASSERT_EQ(run.status, 0) << run.err;
        json doc = convertedGltf(dir, out).doc;
        ASSERT_EQ(doc["meshes"].size(), 3u);
        EXPECT_FALSE(doc["meshes"][0]["primitives"][0].contains("material"));
        EXPECT_FALSE(doc["meshes"][1]["primitives"][0].contains("material"));
        EXPECT_EQ(doc["meshes"][2]["primitives"][0]["material"], 1);
        EXPECT_EQ(doc["materials"].size(), 2u);
    }
    ASSERT_EQ(runMsa({"convert", "m.txt", "out.obj"}, dir).status, 0);
    std::string obj = readFile(dir + "/out.obj");
    EXPECT_EQ(linesOf(obj, "usemtl"), std::vector<std::string>{"usemtl second"});
    // The material is named after the last object's vertices, before its faces.
    EXPECT_GT(obj.find("usemtl second"), obj.find("o last"));
}

// An OBJ name ends at a blank: blanks and control bytes become '_', and a
// name made alike by that, or taken already, gets its index, since
// importers merge groups of one name.
TEST(MsaConvert, ObjNamesHoldNoBlanksAndStayApart)
{
    std::string dir = freshDir("convert-obj-names");
    writeFile(dir + "/m.txt", modelText({{"my hull", 0, 3}, {"my_hull", 1, 3}, {"tab\there\x01", 1, 3}, {"", -1, 3}},
                                        {{"shiny paint", "1 1 1", "0 0 0", ""}, {"shiny_paint", "1 1 1", "0 0 0", ""}}));
    MsaRun run = runMsa({"convert", "m.txt", "out.obj"}, dir);
    ASSERT_EQ(run.status, 0) << run.err;
    std::string obj = readFile(dir + "/out.obj"), mtl = readFile(dir + "/out.mtl");
    EXPECT_EQ(linesOf(obj, "o"), (std::vector<std::string>{"o my_hull", "o my_hull_1", "o tab_here_", "o mesh_3"}));
    EXPECT_EQ(linesOf(obj, "usemtl"),
              (std::vector<std::string>{"usemtl shiny_paint", "usemtl shiny_paint_1", "usemtl shiny_paint_1"}));
    EXPECT_EQ(linesOf(mtl, "newmtl"), (std::vector<std::string>{"newmtl shiny_paint", "newmtl shiny_paint_1"}));
}

// Materials that name one texture file share its image, however they
// name it; two files are two images.
TEST(MsaConvert, ATextureFileNamedTwiceGivesOneImage)
{
    struct Case {
        const char* name;
        std::string first, second;
        size_t images;
    };
    const std::vector<Case> cases = {
        {"SameName", "t.tga", "t.tga", 1},
        {"Backslash", "t.tga", ".\\t.tga", 1},
        {"DotSlash", "t.tga", "./t.tga", 1},
        {"ThroughAFolder", "t.tga", "sub/../t.tga", 1},
        {"HardLink", "t.tga", "link.tga", 1},
        {"TwoFiles", "t.tga", "u.tga", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string dir = freshDir(std::string("convert-shared-texture/") + c.name);
        writeFile(dir + "/m.txt", modelText({{"a", 0, 3}, {"b", 1, 3}}, {{"first", "1 1 1", "0 0 0", c.first},
                                                                          {"second", "1 1 1", "0 0 0", c.second}}));
        writeFile(dir + "/t.tga", redBottomBlueTopTga());
        writeFile(dir + "/u.tga", redBottomBlueTopTga());
        ::mkdir((dir + "/sub").c_str(), 0755);
        ::link((dir + "/t.tga").c_str(), (dir + "/link.tga").c_str());
        std::vector<std::string> inputs = folderEntries(dir);
        for (const char* out : {"out.gltf", "out.glb", "out.obj"}) {
            SCOPED_TRACE(out);
            MsaRun run = runMsa({"convert", "m.txt", out}, dir);
            ASSERT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(run.err, "");
            std::vector<std::string> pngs;
            for (const std::string& name : folderEntries(dir))
                if (name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0)
                    pngs.push_back(name);
            EXPECT_EQ(pngs.size(), std::string(out) == "out.glb" ? 0 : c.images);
            if (std::string(out) == "out.obj") {
                std::vector<std::string> maps = linesOf(readFile(dir + "/out.mtl"), "map_Kd");
                EXPECT_EQ(maps, (std::vector<std::string>{"map_Kd out_0.png",
                                                          c.images == 1 ? "map_Kd out_0.png" : "map_Kd out_1.png"}));
            } else {
                json doc = convertedGltf(dir, out).doc;
                EXPECT_EQ(doc["images"].size(), c.images);
                EXPECT_EQ(doc["textures"].size(), c.images);
                EXPECT_EQ(doc["materials"][0]["pbrMetallicRoughness"]["baseColorTexture"]["index"], 0);
                EXPECT_EQ(doc["materials"][1]["pbrMetallicRoughness"]["baseColorTexture"]["index"], c.images - 1);
            }
            for (const std::string& name : folderEntries(dir))
                if (std::find(inputs.begin(), inputs.end(), name) == inputs.end())
                    std::remove((dir + "/" + name).c_str());
        }
    }
}

// The files beside OUT are named after it in bytes a URI holds as they
// are, so that the .gltf's URIs are their names and every reader finds
// them, and an mtllib line names one file; OUT's folder is as given.
TEST(MsaConvert, FilesBesideTheOutputHaveNamesThatNeedNoEscape)
{
    struct Case {
        const char* name;
        std::string out, stem;
    };
    const std::vector<Case> cases = {
        {"Blank", "my ship", "my_ship"},
        {"UriBytes", "ship%20#1?&", "ship_20_1__"},
        {"NotAscii", "schiff-\xc3\xa4", "schiff-__"},
        {"Plain", "ship.v2~_-", "ship.v2~_-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string dir = freshDir(std::string("convert-companion-names/") + c.name);
        ::mkdir((dir + "/a folder").c_str(), 0755);
        ::mkdir((dir + "/b folder").c_str(), 0755);
        // A texture file name with a blank, too: its image is named after OUT.
        writeFile(dir + "/m.txt", oneTriangleModel("my tex.tga"));
        writeFile(dir + "/my tex.tga", redBottomBlueTopTga());
        std::string gltf = "a folder/" + c.out + ".gltf", obj = "b folder/" + c.out + ".obj";
        MsaRun run = runMsa({"convert", "m.txt", gltf}, dir);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, gltf + ": 1 mesh, 1 triangle, 1 material, 1 image\n"
                           "a folder/" + c.stem + ".bin: written beside it\n"
                           "a folder/" + c.stem + "_0.png: written beside it\n");
        json doc = json::parse(readFile(dir + "/" + gltf));
        EXPECT_EQ(doc["buffers"][0]["uri"], c.stem + ".bin");
        EXPECT_EQ(doc["images"][0]["uri"], c.stem + "_0.png");
        std::vector<std::string> written = {c.out + ".gltf", c.stem + ".bin", c.stem + "_0.png"};
        std::sort(written.begin(), written.end());
        EXPECT_EQ(folderEntries(dir + "/a folder"), written);

        ASSERT_EQ(runMsa({"convert", "m.txt", obj}, dir).status, 0);
        EXPECT_EQ(linesOf(readFile(dir + "/" + obj), "mtllib"), std::vector<std::string>{"mtllib " + c.stem + ".mtl"});
        EXPECT_EQ(linesOf(readFile(dir + "/b folder/" + c.stem + ".mtl"), "map_Kd"),
                  std::vector<std::string>{"map_Kd " + c.stem + "_0.png"});
        written = {c.out + ".obj", c.stem + ".mtl", c.stem + "_0.png"};
        std::sort(written.begin(), written.end());
        EXPECT_EQ(folderEntries(dir + "/b folder"), written);
    }
}

// Disk space is reserved ahead of a large output's writes; what is left
// over past its end is given back, so no output takes much more room on
// disk than its bytes need.
TEST(MsaConvert, OutputsTakeNoMoreDiskThanTheirBytes)
{
    for (const char* out : {"ship.obj", "ship.gltf", "ship.glb"}) {
        SCOPED_TRACE(out);
        std::string dir = freshDir(std::string("convert-disk/") + out);
        MsaRun run = runMsa({"convert", BUNDLED, out}, dir);
        ASSERT_EQ(run.status, 0) << run.err;
        for (const std::string& name : folderEntries(dir)) {
            struct stat status;
            ASSERT_EQ(stat((dir + "/" + name).c_str(), &status), 0);
            EXPECT_LE(static_cast<off_t>(status.st_blocks) * 512, status.st_size + (off_t{1} << 20)) << name;
        }
    }
}

// Runs msa with its files limited to limit bytes: a write past it fails
// with EFBIG (the signal that would end the program is ignored), as a full
// disk fails a write in the middle of a file.
MsaRun runMsaWithFileLimit(const std::vector<std::string>& args, const std::string& dir, rlim_t limit)
{
    rlimit saved = {};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = {limit, saved.rlim_max};
    void (*handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    MsaRun run = runMsa(args, dir);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, handler);
    return run;
}

// A write that fails part way through an output, the streamed OBJ text
// among them: status 1, the file named, and no part file left.
TEST(MsaConvert, AWriteFailingMidwayLeavesNoFile)
{
    for (const char* out : {"ship.obj", "ship.gltf", "ship.glb"}) {
        SCOPED_TRACE(out);
        std::string dir = freshDir(std::string("convert-midway/") + out);
        // Every file the bundled model gives is larger than the limit but
        // its MTL and the .gltf's JSON.
        std::string failing = std::string(out) == "ship.gltf" ? "ship.bin" : out;
        MsaRun run = runMsaWithFileLimit({"convert", BUNDLED, out}, dir, 100000);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, failing + ": cannot be written: File too large\n");
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(folderEntries(dir), std::vector<std::string>{});
    }
}

// ---- textures of every format ----

// Pillow writes the images named, in folder; false when Python fails.
bool writeWithPillow(const std::string& folder, const std::string& statements)
{
    std::string command = "cd '" + folder + "' && '" VIEWER_PYTHON "' -c 'from PIL import Image\n" + statements + "'";
    return std::system(command.c_str()) == 0;
}

// One picture per format, and an animated texture whose frame 0 is a PNG.
const char* const PILLOW_TEXTURES =
    "Image.new(\"RGB\", (4, 2), (200, 30, 10)).save(\"p.png\")\n"
    "Image.new(\"RGB\", (8, 8), (10, 30, 200)).save(\"j.jpg\", quality=90)\n"
    "Image.new(\"RGB\", (3, 5), (10, 200, 30)).save(\"b.bmp\")\n"
    "Image.new(\"RGBA\", (2, 6), (90, 90, 90, 128)).save(\"frame0.png\")\n";

const char* const ANIMATED = "[AnimatedTexture]\nFrame0000=frame0.png\nDelay0000=0.5\nFrame0001=p.png\nDelay0001=0.5\n";

// Each image's v in its own order: a TGA's, a file's or an animated
// texture's frame 0, counts from its written PNG's bottom row (glTF 1 - v,
// OBJ v), every other one's from its top row (glTF v,
// OBJ 1 - v), as does a mesh whose texture gives no image or that has no
// material. Every usable texture gives an image, of its own bytes for PNG
// and JPEG, as PNG for the rest; the others are left out with a warning.
TEST(MsaConvert, EachTextureFormatHasItsOwnWayUp)
{
    struct Case {
        const char* texture;
        bool fromBottom;
        const char* image; // the extension of the image it gives, "" for none
    };
    const std::vector<Case> cases = {
        {"p.png", false, ".png"}, {"j.jpg", false, ".jpg"}, {"b.bmp", false, ".png"}, {"a.ini", false, ".png"},
        {"t.tga", true, ".png"},  {"tga.ini", true, ".png"}, {"gone.png", false, ""},
    };
    std::vector<MeshFixture> meshes;
    std::vector<MaterialFixture> materials;
    for (size_t i = 0; i < cases.size(); i++) {
        meshes.push_back({"mesh" + std::to_string(i), int32_t(i), 4});
        materials.push_back({"paint" + std::to_string(i), "1 1 1", "0 0 0", cases[i].texture});
    }
    meshes.push_back({"bare", -1, 4});
    std::string dir = freshDir("convert-ways-up");
    ASSERT_TRUE(writeWithPillow(dir, PILLOW_TEXTURES));
    writeFile(dir + "/a.ini", ANIMATED);
    writeFile(dir + "/tga.ini", "[AnimatedTexture]\nFrame0000=t.tga\nDelay0000=1\n");
    writeFile(dir + "/t.tga", redBottomBlueTopTga());
    writeFile(dir + "/m.txt", modelText(meshes, materials));
    Read read = readIt(dir + "/m.txt");
    ASSERT_NE(read.model, nullptr) << read.message;

    for (const char* out : {"out.gltf", "out.glb", "out.obj"}) {
        SCOPED_TRACE(out);
        MsaRun run = runMsa({"convert", "--force", "m.txt", out}, dir);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "m.txt: warning: material 6 \"paint6\": File not found - gone.png\n");
        if (std::string(out) == "out.obj") {
            std::vector<std::string> vt = linesOf(readFile(dir + "/out.obj"), "vt");
            ASSERT_EQ(vt.size(), 4 * meshes.size());
            for (size_t m = 0; m < meshes.size(); m++) {
                bool fromBottom = m < cases.size() && cases[m].fromBottom;
                const Mesh& mesh = read.model->meshes[m];
                for (size_t v = 0; v < 4; v++) {
                    float written = mesh.texCoords[2 * v + 1];
                    std::istringstream line(vt[4 * m + v].substr(3));
                    float u = 0, obj = 0;
                    line >> u >> obj;
                    EXPECT_EQ(obj, fromBottom ? written : 1.0f - written) << "mesh " << m << " vertex " << v;
                }
            }
            std::vector<std::string> maps = linesOf(readFile(dir + "/out.mtl"), "map_Kd");
            EXPECT_EQ(maps, (std::vector<std::string>{"map_Kd out_0.png", "map_Kd out_1.jpg", "map_Kd out_2.png",
                                                      "map_Kd out_3.png", "map_Kd out_4.png", "map_Kd out_5.png"}));
            continue;
        }
        Gltf gltf = convertedGltf(dir, out);
        expectGeometry(read.model, gltf, {4, 5});
        for (size_t m = 0; m < cases.size(); m++) {
            SCOPED_TRACE(cases[m].texture);
            const json& pbr = gltf.doc["materials"][m]["pbrMetallicRoughness"];
            ASSERT_EQ(pbr.contains("baseColorTexture"), *cases[m].image != 0);
            if (!*cases[m].image)
                continue;
            size_t image = gltf.doc["textures"][pbr["baseColorTexture"]["index"].get<size_t>()]["source"];
            std::string mime = std::string(cases[m].image) == ".jpg" ? "image/jpeg" : "image/png";
            if (std::string(out) == "out.gltf") {
                EXPECT_EQ(gltf.doc["images"][image]["uri"], "out_" + std::to_string(image) + cases[m].image);
            } else {
                EXPECT_EQ(gltf.doc["images"][image]["mimeType"], mime);
            }
        }
        EXPECT_EQ(gltf.doc["images"].size(), cases.size() - 1);
    }
    // What Pillow wrote as PNG and JPEG goes out as it is.
    EXPECT_EQ(readFile(dir + "/out_0.png"), readFile(dir + "/p.png"));
    EXPECT_EQ(readFile(dir + "/out_1.jpg"), readFile(dir + "/j.jpg"));
    // The OBJ's images, written last, are the very images of the .glb.
    Gltf glb = readGlb(dir + "/out.glb");
    std::vector<std::string> maps = linesOf(readFile(dir + "/out.mtl"), "map_Kd");
    ASSERT_EQ(maps.size(), glb.doc["images"].size());
    for (size_t i = 0; i < maps.size(); i++) {
        const json& view = glb.doc["bufferViews"][glb.doc["images"][i]["bufferView"].get<size_t>()];
        EXPECT_EQ(readFile(dir + "/" + maps[i].substr(7)), glb.bin.substr(view["byteOffset"], view["byteLength"]))
            << maps[i];
    }
    release(read.model);
}

// A texture file that does not decode gives no image: a warning names it,
// the material goes out without a texture, and nothing of the file goes
// into the output. (1.0.0 copied a PNG cut short into the .glb silently.)
TEST(MsaConvert, AnImageThatDoesNotDecodeIsLeftOutWithAWarning)
{
    struct Case {
        const char* name;
        const char* texture;
        size_t keep; // bytes of Pillow's file kept
        bool badChecksum;
        const char* message;
    };
    std::string dir = freshDir("convert-broken-images");
    ASSERT_TRUE(writeWithPillow(dir, "Image.effect_noise((64, 64), 40).convert(\"RGB\").save(\"whole.png\")\n"
                                     "Image.effect_noise((64, 64), 40).save(\"whole.jpg\")\n"));
    std::string png = readFile(dir + "/whole.png"), jpeg = readFile(dir + "/whole.jpg");
    const std::vector<Case> cases = {
        {"PngCutInHalf", "whole.png", png.size() / 2, false, "PNG: cut short"},
        {"PngWithoutItsEnd", "whole.png", png.size() - 12, false, "PNG: cut short"},
        {"PngBadChecksum", "whole.png", png.size(), true, "PNG: IDAT: incorrect data check"},
        {"JpegCutShort", "whole.jpg", 200, false, "JPEG: Invalid JPEG file structure: missing SOS marker"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = readFile(dir + "/" + c.texture).substr(0, c.keep);
        if (c.badChecksum)
            bytes[bytes.size() - 20] ^= 0x55; // the zlib checksum, in the last IDAT
        std::string texture = std::string("broken") + std::strchr(c.texture, '.');
        writeFile(dir + "/" + texture, bytes);
        writeFile(dir + "/m.txt", oneTriangleModel(texture));
        MsaRun run = runMsa({"convert", "--force", "m.txt", "out.glb"}, dir);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "m.txt: warning: material 0 \"paint\": " + std::string(c.message) + " - " + texture + "\n");
        EXPECT_EQ(run.out, "out.glb: 1 mesh, 1 triangle, 1 material, 0 images\n");
        Gltf glb = readGlb(dir + "/out.glb");
        EXPECT_FALSE(glb.doc.contains("images"));
        EXPECT_FALSE(glb.doc["materials"][0]["pbrMetallicRoughness"].contains("baseColorTexture"));
        EXPECT_EQ(glb.bin.find(bytes.substr(0, 64)), std::string::npos);
        // --strict refuses the model instead, and writes nothing.
        MsaRun strict = runMsa({"convert", "--strict", "m.txt", "strict.glb"}, dir);
        EXPECT_EQ(strict.status, 1);
        EXPECT_EQ(strict.err, "m.txt: error: material 0 \"paint\": " + std::string(c.message) + " - " + texture + "\n");
        EXPECT_EQ(::access((dir + "/strict.glb").c_str(), F_OK), -1);
    }
}

// An animated texture is read through its .ini and its frame 0: an output
// may replace neither.
TEST(MsaConvert, NeverWritesOverAnAnimatedTexturesFiles)
{
    struct Case {
        const char* name;
        const char* ini;   // the .ini's name
        const char* frame; // its frame 0's
        const char* out;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"FrameAsImage", "a.ini", "out_0.png", "out.gltf", "out_0.png: would be written over the input out_0.png\n"},
        {"IniAsBuffer", "out.bin", "f.png", "out.gltf", "out.bin: would be written over the input out.bin\n"},
        {"IniAsMtl", "out.mtl", "f.png", "out.obj", "out.mtl: would be written over the input out.mtl\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string dir = freshDir(std::string("convert-safe-animated/") + c.name);
        ASSERT_TRUE(writeWithPillow(dir, std::string("Image.new(\"RGB\", (2, 2), (1, 2, 3)).save(\"") + c.frame +
                                             "\", format=\"PNG\")\n"));
        writeFile(dir + "/" + c.ini, std::string("[AnimatedTexture]\nFrame0000=") + c.frame + "\nDelay0000=1\n");
        writeFile(dir + "/m.txt", oneTriangleModel(c.ini));
        std::vector<std::string> before = folderEntries(dir);
        std::string frame = readFile(dir + "/" + c.frame);
        for (bool force : {false, true}) {
            std::vector<std::string> args = {"convert", "m.txt", c.out};
            if (force)
                args.insert(args.begin() + 1, "--force");
            MsaRun run = runMsa(args, dir);
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.err, c.error);
            EXPECT_EQ(folderEntries(dir), before);
            EXPECT_EQ(readFile(dir + "/" + c.frame), frame);
        }
    }
}

} // namespace

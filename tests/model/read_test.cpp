// Reading well-formed files: the modeller's own export shape, zero meshes,
// the material-count echo, lines of any length, mesh and texture names (the
// texture file opened at the whole name), the console
// output of a load and a release, and each material's texture object.
#include "gl_context.h"
#include "model.h"
#include "model_test_support.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>

using namespace msa;

namespace {

const char* const HEADER = "// MilkShape 3D ASCII\n\nFrames: 30\nFrame: 1\n\n";

// A material block of 9 lines naming textureLine's texture, as exported.
std::string materialBlock(const std::string& name, const std::string& textureLine)
{
    // textureLine goes in as it stands, without added quotes, so a caller can pass an unclosed or
    // empty name. The tests read the second row of four numbers back as diffuse and the fourth row
    // as emissive. The block ends in the empty alpha-map line, and LastLineWithoutLineEnd cuts
    // exactly those last three characters off.
    return "\"" + name + "\"\n" +
           "0.200000 0.200000 0.200000 1.000000\n"
           "0.800000 0.600000 0.400000 1.000000\n"
           "0.000000 0.000000 0.000000 1.000000\n"
           "0.100000 0.200000 0.300000 1.000000\n"
           "12.799999\n"
           "1.000000\n" +
           textureLine + "\n\"\"\n";
}

// MeshHeaderShapes strips the first line by its exact text, so a change to the header here must be
// repeated there. The mesh has material index 0 and ends in a line feed, so a blank line or a
// section can follow directly.
const char* const TRIANGLE_MESH = "\"tri\" 0 0\n"
                                  "3\n"
                                  "0 0.0 0.0 0.0 0.0 0.0 -1\n"
                                  "0 1.0 0.0 0.0 1.0 0.0 -1\n"
                                  "0 0.0 1.0 0.0 0.0 1.0 -1\n"
                                  "1\n"
                                  "0.0 0.0 1.0\n"
                                  "1\n"
                                  "0 0 1 2 0 0 0 1\n";

// What loadModel printed, and the model (null on failure, message kept).
struct Load {
    // Holds the captured standard output, which the tests compare in full, blank lines included.
    std::string printed;
    // A plain pointer with no destructor behind it: a test that gets a model hands it to
    // releaseOutput once, and a copy of Load points to the same model.
    Model* model = nullptr;
    std::string message;
};

Load readFixture(const std::string& path)
{
    // The helper fills printed and message through the two pointers, so a test can check the
    // output and still name the reason when the model is null.
    Load load;
    load.model = loadAccepted(path, &load.printed, &load.message);
    return load;
}

std::string releaseOutput(Model* model)
{
    // Captures what freeModel prints, one "freed mesh N" line per mesh in the tests that check it.
    // Tests that ignore the result call it just to free the model and keep those lines out of the
    // log. The pointer must not be used afterwards.
    return stdoutOf([&] { freeModel(model); });
}

void expectFloats(const float* actual, const std::vector<float>& expected, const char* what)
{
    // The length comes from expected alone, so the caller has to assert the vertex or triangle
    // count first, or this could read past the table. Equality is exact, with no tolerance: a
    // number such as 0.8 must become the same float as the literal 0.8f.
    for (size_t k = 0; k < expected.size(); k++)
        EXPECT_EQ(actual[k], expected[k]) << what << "[" << k << "]";
}

void expectInts(const int32_t* actual, const std::vector<int32_t>& expected, const char* what)
{
    // As with the floats, only as many entries as expected holds are looked at; extra entries in
    // actual would go unnoticed without a separate check of the count.
    for (size_t k = 0; k < expected.size(); k++)
        EXPECT_EQ(actual[k], expected[k]) << what << "[" << k << "]";
}

// The shape of a file the modeller writes: CR LF, names with blanks, a mesh
// without material (-1), comment and bone sections after the materials; and
// counts and indices written with base prefixes.
const char* const MODELLER_EXPORT =
    "// MilkShape 3D ASCII\n"
    "\n"
    "Frames: 30\n"
    "Frame: 1\n"
    "\n"
    "Meshes: 3\n"
    "\"left wing\" 0 0\n"
    "4\n"
    "0 -1.000000 0.000000 0.500000 0.000000 1.000000 -1\n"
    "0 1.000000 0.000000 0.500000 1.000000 1.000000 -1\n"
    "0 1.000000 2.000000 0.500000  1.000000  0.000000 -1\n"
    "0 -1.000000 2.000000 0.500000 0.000000 0.000000 -1\n"
    "2\n"
    "0.000000 0.000000 1.000000\n"
    "0.000000 0.000000 -1.000000\n"
    "2\n"
    "0 0 1 2 0 0 0 1\n"
    "0 0 2 3 0 0 0 1\n"
    "\"hull  part 2\" 1 -1\n"
    "0x3\n"
    "1 0.0 0.0 0.0 0.25 0.75 2\n"
    "1 0.0 0.0 1.0 0.5 0.5 2\n"
    "1 1.0 0.0 0.0 0.75 0.25 2\n"
    "1\n"
    "0.0 1.0 0.0\n"
    "01\n"
    "2 0 01 0x2 0 0 0 1\n"
    "\"engine\" 0 010\n"
    "3\n"
    "0 0.0 0.0 0.0 0.0 0.0 -1\n"
    "0 0.0 1.0 0.0 0.0 0.0 -1\n"
    "0 0.0 0.0 1.0 0.0 0.0 -1\n"
    "0\n"
    "1\n"
    "0 0 1 2 0 0 0 1\n"
    "\n"
    "Materials: 2\n"
    "\"hull metal\"\n"
    "0.200000 0.200000 0.200000 1.000000\n"
    "0.800000 0.600000 0.400000 1.000000\n"
    "0.000000 0.000000 0.000000 1.000000\n"
    "0.100000 0.200000 0.300000 1.000000\n"
    "12.799999\n"
    "1.000000\n"
    "\".\\hull metal.tga\"\n"
    "\"\"\n"
    "\"glow\"\n"
    "0.2 0.2 0.2 1.0\n"
    "1 0.5 0.25 0.5\n"
    "0 0 0 1\n"
    "0.5 0.5 0.5 1.0\n"
    "0.0\n"
    "1.0\n"
    "\"engine.tga\"\n"
    "\".\\alpha.bmp\"\n"
    "\n"
    "Bones: 1\n"
    "\"root\"\n"
    "\"\"\n"
    "8 0.0 0.0 0.0 0.0 0.0 0.0\n"
    "1\n"
    "1.0 0.0 0.0 0.0\n"
    "0\n"
    "GroupComments: 1\n"
    "0\n"
    "3\n"
    "a comment\\nover lines\n"
    "MaterialComments: 0\n"
    "BoneComments: 0\n"
    "ModelComment: 0\n";

TEST(ReadTest, ModellerExportReadsWhole)
{
    ensureGlContext();
    std::string path = fixturePath("export.txt");
    // The constant holds bare line feeds; the CR LF ends named above are put in here, when the
    // file is written.
    writeFile(path, withCrLf(MODELLER_EXPORT));
    Load load = readFixture(path);
    ASSERT_NE(load.model, nullptr) << load.message;
    EXPECT_EQ(load.message, "");
    // Each material adds a blank line, then a failure line if its texture can't be opened. The
    // second material also names an alpha map, .\alpha.bmp, and no line about it is expected.
    EXPECT_EQ(load.printed, "Materials: 2\n"
                            "\n"
                            "File not found - .\\hull metal.tga\n"
                            "\n"
                            "File not found - engine.tga\n");
    const Model* model = load.model;
    // These are ASSERTs because the code below indexes meshes 0 to 2 and materials 0 and 1; with a
    // smaller count it must stop here.
    ASSERT_EQ(model->meshCount, 3u);
    ASSERT_EQ(model->materialCount, 2u);

    const Mesh& wing = model->meshes[0];
    EXPECT_EQ(wing.materialIndex, 0);
    ASSERT_EQ(wing.vertexCount, 4u);
    expectFloats(wing.positions, {-1, 0, 0.5f, 1, 0, 0.5f, 1, 2, 0.5f, -1, 2, 0.5f}, "wing positions");
    expectFloats(wing.texCoords, {0, 1, 1, 1, 1, 0, 0, 0}, "wing texCoords");
    ASSERT_EQ(wing.triangleCount, 2u);
    expectInts(wing.indices, {0, 1, 2, 0, 2, 3}, "wing indices");
    // The second normal in the file points to -z, but both triangles refer to normal 0. The
    // corners agree with it: for the first triangle the edges (2,0,0) and (2,2,0) have the cross
    // product (0,0,4), which scales to (0,0,1).
    expectFloats(wing.faceNormals, {0, 0, 1, 0, 0, 1}, "wing face normals");
    expectFloats(wing.vertexNormals, {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1}, "wing vertex normals");

    const Mesh& hull = model->meshes[1];
    EXPECT_EQ(hull.materialIndex, -1);
    // The count is written as 0x3 in the file, the triangle count as 01 and the corners as 0, 01
    // and 0x2. A reader that took decimal digits only would stop at the x and get these wrong.
    ASSERT_EQ(hull.vertexCount, 3u);
    expectFloats(hull.positions, {0, 0, 0, 0, 0, 1, 1, 0, 0}, "hull positions");
    expectFloats(hull.texCoords, {0.25f, 0.75f, 0.5f, 0.5f, 0.75f, 0.25f}, "hull texCoords");
    ASSERT_EQ(hull.triangleCount, 1u);
    expectInts(hull.indices, {0, 1, 2}, "hull indices");
    expectFloats(hull.faceNormals, {0, 1, 0}, "hull face normal");

    const Mesh& engine = model->meshes[2];
    EXPECT_EQ(engine.materialIndex, 8); // "010": octal, out of the table, drawn white
    ASSERT_EQ(engine.triangleCount, 1u);
    // This mesh lists no normals at all, yet its triangle has one, so it has to come from the
    // corners: (0,1,0) cross (0,0,1) is (1,0,0).
    expectFloats(engine.faceNormals, {1, 0, 0}, "engine face normal");

    const Material& metal = model->materials[0];
    expectFloats(metal.diffuse, {0.8f, 0.6f, 0.4f}, "metal diffuse");
    expectFloats(metal.emissive, {0.1f, 0.2f, 0.3f}, "metal emissive");
    EXPECT_STREQ(metal.textureName, ".\\hull metal.tga");
    const Material& glow = model->materials[1];
    // The row in the file is "1 0.5 0.25 0.5". Three values are compared here, so the fourth
    // number is left unchecked.
    expectFloats(glow.diffuse, {1.0f, 0.5f, 0.25f}, "glow diffuse");
    expectFloats(glow.emissive, {0.5f, 0.5f, 0.5f}, "glow emissive");
    EXPECT_STREQ(glow.textureName, "engine.tga");

    EXPECT_EQ(releaseOutput(load.model), "freed mesh 0\nfreed mesh 1\nfreed mesh 2\n");
}

void expectSameBytes(const void* a, const void* b, size_t bytes, const std::string& what)
{
    // A table missing from one model and present in the other is a failure; two missing tables
    // count as equal and skip memcmp, which must not be given null. The comparison is by bits, so
    // 0.0 and -0.0 would differ here although expectFloats takes them as equal.
    EXPECT_EQ((a == nullptr), (b == nullptr)) << what;
    if (a && b) {
        EXPECT_EQ(std::memcmp(a, b, bytes), 0) << what;
    }
}

// Every field and table of two models, texture objects aside.
void expectSameModel(const Model* a, const Model* b)
{
    // The counts come first because they bound the loops and size the memory compared below. A
    // failed ASSERT leaves this helper only; the calling test goes on and still frees both models.
    ASSERT_EQ(a->meshCount, b->meshCount);
    ASSERT_EQ(a->materialCount, b->materialCount);
    for (uint32_t m = 0; m < a->meshCount; m++) {
        const Mesh& x = a->meshes[m];
        const Mesh& y = b->meshes[m];
        std::string mesh = "mesh " + std::to_string(m);
        ASSERT_EQ(x.vertexCount, y.vertexCount) << mesh;
        ASSERT_EQ(x.triangleCount, y.triangleCount) << mesh;
        EXPECT_EQ(x.materialIndex, y.materialIndex) << mesh;
        // Bytes for one float per vertex, multiplied by 3 or 2 at the calls. A mesh of 4 vertices
        // gives 16, so 48 bytes of positions and 32 of texture coordinates.
        size_t vertexFloats = sizeof(float) * x.vertexCount;
        // Bytes for three 4-byte values per triangle. The same size serves the indices and the
        // face normals, as int32_t and float are equally wide here: 2 triangles make 24 bytes of
        // each.
        size_t triangleWords = 3 * sizeof(int32_t) * x.triangleCount;
        expectSameBytes(x.positions, y.positions, 3 * vertexFloats, mesh + " positions");
        expectSameBytes(x.texCoords, y.texCoords, 2 * vertexFloats, mesh + " texCoords");
        expectSameBytes(x.vertexNormals, y.vertexNormals, 3 * vertexFloats, mesh + " vertex normals");
        expectSameBytes(x.indices, y.indices, triangleWords, mesh + " indices");
        expectSameBytes(x.faceNormals, y.faceNormals, triangleWords, mesh + " face normals");
    }
    for (uint32_t m = 0; m < a->materialCount; m++) {
        const Material& x = a->materials[m];
        const Material& y = b->materials[m];
        std::string material = "material " + std::to_string(m);
        expectSameBytes(x.diffuse, y.diffuse, sizeof x.diffuse, material + " diffuse");
        expectSameBytes(x.emissive, y.emissive, sizeof x.emissive, material + " emissive");
        // Both names are turned into strings so that the text is compared; two loads keep their
        // names at different addresses.
        EXPECT_EQ(std::string(x.textureName), std::string(y.textureName)) << material;
    }
}

TEST(ReadTest, LineFeedAndCrLfFilesReadAlike)
{
    ensureGlContext();
    // The export, with a third material whose texture name has blanks and no
    // closing quote: only the line's end ends that name.
    std::string text = MODELLER_EXPORT;
    size_t count = text.find("Materials: 2\n");
    ASSERT_NE(count, std::string::npos);
    // The 13 characters replaced are the whole line with its line feed, and the new count has to
    // match the block inserted below.
    text.replace(count, 13, "Materials: 3\n");
    // The match begins at the line feed of the blank line before the bones. Inserting there puts
    // the new block straight after the second material and leaves the blank line behind it.
    size_t bones = text.find("\nBones: 1\n");
    ASSERT_NE(bones, std::string::npos);
    text.insert(bones, materialBlock("open", "\"open ended name.tga"));
    std::string lf = fixturePath("lf.txt");
    std::string crlf = fixturePath("crlf.txt");
    writeFile(lf, text);
    writeFile(crlf, withCrLf(text));
    Load a = readFixture(lf);
    Load b = readFixture(crlf);
    ASSERT_NE(a.model, nullptr) << a.message;
    ASSERT_NE(b.model, nullptr) << b.message;
    // The two paths differ, but the output names textures and not the model file, so it has to be
    // identical. A carriage return kept in the unclosed name would show up here as well as in the
    // comparison of the models.
    EXPECT_EQ(a.printed, b.printed);
    ASSERT_EQ(a.model->materialCount, 3u);
    EXPECT_EQ(std::string(a.model->materials[0].textureName), ".\\hull metal.tga");
    EXPECT_EQ(std::string(a.model->materials[2].textureName), "open ended name.tga");
    expectSameModel(a.model, b.model);
    releaseOutput(a.model);
    releaseOutput(b.model);
}

TEST(ReadTest, ZeroMeshesAndZeroMaterials)
{
    ensureGlContext();
    std::string path = fixturePath("empty.txt");
    writeFile(path, std::string(HEADER) + "Meshes: 0\n\nMaterials: 0\n\nBones: 0\n");
    Load load = readFixture(path);
    ASSERT_NE(load.model, nullptr) << load.message;
    // With no materials the echo stands alone: the blank line belongs to a material, not to the
    // count.
    EXPECT_EQ(load.printed, "Materials: 0\n");
    EXPECT_EQ(load.model->meshCount, 0u);
    EXPECT_EQ(load.model->materialCount, 0u);
    // The release prints per mesh, so an empty model gives no output at all.
    EXPECT_EQ(releaseOutput(load.model), "");
}

TEST(ReadTest, EchoIsTheLabelWordAndTheCountAsRead)
{
    ensureGlContext();
    struct Case {
        const char* line;
        const char* echo;
    };
    // The label is whatever word comes first, and the count is printed in decimal after
    // conversion. "  Stoffe:\t 0x0  trailing words" loses its leading blanks, its tab and its tail
    // and comes out as "Stoffe: 0".
    const Case cases[] = {
        {"Materials: 0", "Materials: 0\n"},
        {"Materials: 00", "Materials: 0\n"},
        {"  Stoffe:\t 0x0  trailing words", "Stoffe: 0\n"},
        {"Materials: 01", "Materials: 1\n\nFile not found - t.tga\n"},
        {"Materials: 0x1", "Materials: 1\n\nFile not found - t.tga\n"},
        {"a-label-word-much-longer-than-fifteen-characters 1",
         "a-label-word-much-longer-than-fifteen-characters 1\n\nFile not found - t.tga\n"},
    };
    for (const Case& c : cases) {
        std::string path = fixturePath("echo.txt");
        // The material block is there in every case. Where the count is 0 it is left over after
        // the materials, and the load must succeed all the same.
        writeFile(path, std::string(HEADER) + "Meshes: 0\n\n" + c.line + "\n" +
                            materialBlock("m", "\"t.tga\""));
        Load load = readFixture(path);
        ASSERT_NE(load.model, nullptr) << c.line << ": " << load.message;
        EXPECT_EQ(load.printed, c.echo) << c.line;
        releaseOutput(load.model);
    }
}

// Lines far longer than any buffer, kept or dropped, are read whole and
// every line after them is still the one it should be.
TEST(ReadTest, LinesOfAnyLengthKeepTheFileInStep)
{
    ensureGlContext();
    // Three MiB of blanks, used as the gap between two numbers of one line. A reader working in
    // fixed pieces would take the rest of such a line for the next one.
    std::string wide(3 * 1024 * 1024, ' ');
    // About 16 MiB in all. The long part sits in a different place each time: after the frame
    // count, inside the quoted mesh name, between the numbers of vertices and of the triangle, in
    // the digits of a normal and in the texture name.
    std::string text = "// MilkShape 3D ASCII\n\nFrames: 30 " + std::string(2 * 1024 * 1024, 'x') +
                       "\nFrame: 1\n\nMeshes: 1\n\"tri" + std::string(100000, ' ') + "angle\" 0 0\n" +
                       "3\n"
                       "0 0.0 0.0 0.0 0.0 0.0" + wide + "-1\n" +
                       "0 1.0" + wide + "0.0 0.0 1.0 0.0 -1\n" +
                       "0 0.0 1.0 0.0 0.0 1.0 -1\n"
                       "1\n" +
                       "0.0 0.0 1.0" + std::string(5 * 1024 * 1024, '7') + "\n" +
                       "1\n0" + wide + "0 1 2 0 0 0 1\n\nMaterials: 1\n" +
                       materialBlock("m", "\"" + std::string(1000, 'n') + "\"");
    std::string path = fixturePath("long.txt");
    writeFile(path, text);
    Load load = readFixture(path);
    ASSERT_NE(load.model, nullptr) << load.message;
    const Mesh& mesh = load.model->meshes[0];
    ASSERT_EQ(mesh.vertexCount, 3u);
    // The second vertex has its long gap right after x, so its 1, 0, 0 here and its 1, 0 in the
    // texture coordinates show that the numbers behind the gap were still read from the same line.
    expectFloats(mesh.positions, {0, 0, 0, 1, 0, 0, 0, 1, 0}, "positions");
    expectFloats(mesh.texCoords, {0, 0, 1, 0, 0, 1}, "texCoords");
    ASSERT_EQ(mesh.triangleCount, 1u);
    expectInts(mesh.indices, {0, 1, 2}, "indices");
    EXPECT_EQ(load.model->materials[0].textureName, std::string(1000, 'n'));
    EXPECT_EQ(load.printed, "Materials: 1\n\nFile not found - " + std::string(1000, 'n') + "\n");
    releaseOutput(load.model);
}

TEST(ReadTest, TextureNameIsCopiedWhole)
{
    ensureGlContext();
    struct Case {
        std::string line;
        std::string name;
    };
    // Names of exactly 255 characters are tried with and without a closing quote, then longer
    // ones, so that a limit at that length would show.
    const std::string n255(255, 'n');
    // One rule covers the table: drop the first character, then copy up to the next quote or the
    // line's end. So "a b\c d.tga" "e.tga" stops at its second quote, and an empty line gives an
    // empty name.
    const std::vector<Case> cases = {
        {"\"wood.tga\"", "wood.tga"},
        {"\"\"", ""},
        {"", ""},
        {"\"textures\\Tap Note parts (mipmaps).ini", "textures\\Tap Note parts (mipmaps).ini"},
        {"\"a b\\c d.tga\" \"e.tga\"", "a b\\c d.tga"},
        {"wood.tga\"", "ood.tga"},   // the first character goes, whatever it is
        {" \"wood.tga\"", ""},       // ... so a blank first ends the name at once
        {"\"wood.tga", "wood.tga"},  // no closing quote: the line's end ends it
        {"\"wood.tga\r", "wood.tga"}, // written with CR LF below
        {"\"" + n255 + "\"", n255},
        {"\"" + n255, n255},
        {"\"" + n255 + "not cut off here\"", n255 + "not cut off here"},
        {"\"" + std::string(20000, 'z'), std::string(20000, 'z')},
    };
    for (const Case& c : cases) {
        std::string path = fixturePath("texture-name.txt");
        std::string line = c.line;
        // A trailing CR in the table is a mark for this loop, not part of the line. It is taken
        // off again because withCrLf supplies the line ends of the whole file.
        bool crlf = !line.empty() && line.back() == '\r';
        if (crlf)
            line.pop_back();
        std::string text = std::string(HEADER) + "Meshes: 0\n\nMaterials: 1\n" + materialBlock("m", line);
        writeFile(path, crlf ? withCrLf(text) : text);
        Load load = readFixture(path);
        ASSERT_NE(load.model, nullptr) << c.line << ": " << load.message;
        EXPECT_EQ(std::string(load.model->materials[0].textureName), c.name) << c.line;
        // An empty name is reported like any other, which leaves "File not found - " with nothing
        // after it.
        EXPECT_EQ(load.printed, "Materials: 1\n\nFile not found - " + c.name + "\n") << c.line;
        releaseOutput(load.model);
    }
}

// The last line of the file (the alpha-map line of the last material) may
// lack its line end.
TEST(ReadTest, LastLineWithoutLineEnd)
{
    ensureGlContext();
    // The endings are a complete empty name, one followed by a lone carriage return, and a word
    // without quotes. The load has to accept all three, since the line must be present but its
    // content does not matter.
    for (const char* end : {"\"\"", "\"\"\r", "x"}) {
        std::string block = materialBlock("m", "\"t.tga\"");
        block.erase(block.size() - 3); // the alpha-map line and its line end
        std::string path = fixturePath("no-final-newline.txt");
        writeFile(path, std::string(HEADER) + "Meshes: 1\n" + TRIANGLE_MESH + "\nMaterials: 1\n" + block + end);
        Load load = readFixture(path);
        ASSERT_NE(load.model, nullptr) << load.message;
        EXPECT_EQ(load.printed, "Materials: 1\n\nFile not found - t.tga\n");
        EXPECT_EQ(releaseOutput(load.model), "freed mesh 0\n");
    }
}

TEST(ReadTest, EachMaterialGetsItsOwnLinearModulatedTexture)
{
    ensureGlContext();
    std::string tga = fixturePath("orange.tga");
    // The image is 4 pixels wide so that its width can't be confused with the 128 of the
    // checkerboard. Checking the exit status makes a missing converter fail here and not as a
    // wrong texture further down.
    ASSERT_EQ(std::system(("/usr/bin/convert -size 4x4 xc:#ff8040 -compress None " + tga).c_str()), 0);
    std::string path = fixturePath("textures.txt");
    writeFile(path, std::string(HEADER) + "Meshes: 1\n" + TRIANGLE_MESH + "\nMaterials: 2\n" +
                        materialBlock("found", "\"" + tga + "\"") +
                        materialBlock("missing", "\"no such file.tga\""));
    // Texture state that the load must change.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    Load load = readFixture(path);
    ASSERT_NE(load.model, nullptr) << load.message;
    // The first texture is found and adds just its blank line; the second adds a blank line and
    // the failure, hence three line feeds in a row.
    EXPECT_EQ(load.printed, "Materials: 2\n\n\nFile not found - no such file.tga\n");
    GLuint first = load.model->materials[0].textureId;
    GLuint second = load.model->materials[1].textureId;
    EXPECT_NE(first, second);
    GLint bound = 0;
    // The binding has to be read before the loop, which binds both textures itself.
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), second) << "the last texture made stays bound";
    for (GLuint texture : {first, second}) {
        // A name that was merely generated does not count as a texture until it is first bound, so
        // this also proves that the missing file's material got a real object.
        EXPECT_TRUE(glIsTexture(texture));
        glBindTexture(GL_TEXTURE_2D, texture);
        GLint minFilter = 0, magFilter = 0, width = 0;
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &magFilter);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
        // A new texture starts with a mipmapped minifying filter, so GL_LINEAR here must have been
        // set by the load.
        EXPECT_EQ(minFilter, GL_LINEAR);
        EXPECT_EQ(magFilter, GL_LINEAR);
        EXPECT_EQ(width, texture == first ? 4 : 128) << "the image, or the checkerboard";
    }
    // The environment mode belongs to the texture unit and not to a texture object, so one query
    // after the loop is enough.
    GLint envMode = 0;
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &envMode);
    EXPECT_EQ(envMode, GL_MODULATE);
    EXPECT_EQ(takeGlError(), static_cast<unsigned>(GL_NO_ERROR));
    releaseOutput(load.model);
}

TEST(ReadTest, FailureMessageFitsTheCallersBuffer)
{
    std::string path = fixturePath("no such model.txt");
    // Removes a file that an earlier run may have left under this name; the test needs the open to
    // fail.
    std::remove(path.c_str());
    char small[12];
    // Filling the buffer with x leaves no stray zero byte in it, so the string can end in the
    // right place only if the terminator was written.
    std::memset(small, 'x', sizeof small);
    EXPECT_EQ(readModel(path.c_str(), small, sizeof small), nullptr);
    // Twelve bytes hold 11 characters and the terminator, so the message is cut to "File Not Fo".
    EXPECT_EQ(std::string(small), std::string("File Not Found : ").substr(0, 11));
    // With a null buffer of size 0 there is nowhere to put a message, and the failure is still
    // reported by the null result.
    EXPECT_EQ(readModel(path.c_str(), nullptr, 0), nullptr);

    std::string corrupt = fixturePath("corrupt.txt");
    writeFile(corrupt, std::string(HEADER) + "Meshes: -1\n");
    std::memset(small, 'x', sizeof small);
    EXPECT_EQ(readModel(corrupt.c_str(), small, sizeof small), nullptr);
    // This message begins with the path of the file and the line number, so the cut to 11
    // characters applies to that text.
    EXPECT_EQ(std::string(small), (corrupt + ":6: the").substr(0, 11));
    EXPECT_EQ(readModel(corrupt.c_str(), nullptr, 0), nullptr);
}

// The header line's name: taken whole, blanks and all, when it is quoted and
// its closing quote ends a word; read as a plain word otherwise. Either way
// two numbers must follow, the second the material index.
TEST(ReadTest, MeshHeaderShapes)
{
    struct Case {
        const char* header;
        int32_t materialIndex; // when message is empty
        const char* message;   // after "FILE:7: "
    };
    // Just the first quote after the opening one is tried as the closing quote. In "a"b" c" it is
    // followed by b, so the name falls back to the word "a"b", and c" stands where a number should
    // be: 0 numbers. In "box"0 12 the first 0 sticks to the word, which leaves one.
    const Case cases[] = {
        {"\"box\" 0 3", 3, ""},
        {"\"left  wing\" 0 2", 2, ""},
        {"\"left wing\"\t1\t4", 4, ""},
        {"  \"box\" 0 5", 5, ""},
        {"\"\" 0 6", 6, ""},
        {"box 0 7", 7, ""},
        {"\"box 0 8", 8, ""},          // no closing quote: the word "box
        {"\"box\"x 1 9", 9, ""},       // the word "box"x
        {"\"a\"b\" c\" 0 10", 0, "the header of mesh 0 needs 2 numbers after the name, has 0"},
        {"\"a\"b\" 0 11", 11, ""},     // the word "a"b"
        {"\"box\"0 12", 0, "the header of mesh 0 needs 2 numbers after the name, has 1"},
        {"\"box\"x 0", 0, "the header of mesh 0 needs 2 numbers after the name, has 1"},
        {"\"my box 0 0", 0, "the header of mesh 0 needs 2 numbers after the name, has 0"},
        {"\"my box\"x 0 0", 0, "the header of mesh 0 needs 2 numbers after the name, has 0"},
        {"\"box\" 0", 0, "the header of mesh 0 needs 2 numbers after the name, has 1"},
        {"\"box\"", 0, "the header of mesh 0 needs 2 numbers after the name, has 0"},
        {"\"", 0, "the header of mesh 0 needs 2 numbers after the name, has 0"},
    };
    // Everything after the mesh's own header line, so that each header from the table can be put
    // in front of the same vertices and triangle.
    const std::string body = std::string(TRIANGLE_MESH).substr(std::strlen("\"tri\" 0 0\n"));
    for (const Case& c : cases) {
        std::string path = fixturePath("mesh-header.txt");
        // No materials follow, so the accepted indices, 2 to 11, all lie outside the table; they
        // must be kept as read and not refused.
        writeFile(path, std::string(HEADER) + "Meshes: 1\n" + c.header + "\n" + body + "\nMaterials: 0\n");
        char message[4096] = "untouched";
        Model* model = readModel(path.c_str(), message, sizeof message);
        // An empty message marks a header that has to be accepted. A refused one leaves no model
        // to free, so the loop moves on.
        if (*c.message) {
            EXPECT_EQ(model, nullptr) << c.header;
            EXPECT_EQ(std::string(message), path + ":7: " + c.message) << c.header;
            continue;
        }
        ASSERT_NE(model, nullptr) << c.header << ": " << message;
        EXPECT_EQ(model->meshes[0].materialIndex, c.materialIndex) << c.header;
        EXPECT_EQ(model->meshes[0].triangleCount, 1u) << c.header << ": the lines after it in step";
        releaseOutput(model);
    }
}

// A raw 24-bit TGA of side × side pixels.
std::string rawTga(unsigned char side)
{
    // The length 12 is given because the literal contains zero bytes and would otherwise end at
    // the first. Width, height, depth and descriptor complete the 18-byte header. Each size is a
    // low byte and a zero high byte, which suits a side of at most 255. Side 2 gives 18 + 12 = 30
    // bytes.
    std::string header("\0\0\2\0\0\0\0\0\0\0\0\0", 12);
    header += {static_cast<char>(side), '\0', static_cast<char>(side), '\0', 24, '\0'};
    return header + std::string(3u * side * side, '\x40');
}

// A name of exactly length characters in dir, the folders after dir joined
// by separator: a first folder ending at character 200, so that the first
// 255 characters end inside the next part, then folders of 100 characters,
// then the file.
std::string longTextureName(const std::string& dir, size_t length, char separator)
{
    std::string name = dir + separator;
    // The subtraction is unsigned, so dir and its separator must not exceed 200 characters; the
    // test asserts fewer than 150 for dir. The name is 201 long after this line.
    name += std::string(200 - name.size(), 'd') + separator;
    // Each round adds 101 characters and stops with 200 or fewer to go, which keeps the file's own
    // name under the usual limit of 255. For length 4000, 3799 remain at first; 36 rounds leave
    // 163, so the name ends in 159 times f and ".tga".
    while (length - name.size() > 200)
        name += std::string(100, 'e') + separator;
    return name + std::string(length - name.size() - 4, 'f') + ".tga";
}

std::string withSlashes(std::string name)
{
    // Works on its own copy, so the caller keeps the name with backslashes for the model file and
    // for the expected output.
    for (char& c : name)
        if (c == '\\')
            c = '/';
    return name;
}

// Every folder on the way to name, then the file.
void writeWithFolders(const std::string& name, const std::string& bytes)
{
    // The search starts at 1 to skip the root slash. For /a/b/c it makes /a, then /a/b. The
    // results of mkdir are ignored, since most of these folders may exist already.
    for (size_t at = name.find('/', 1); at != std::string::npos; at = name.find('/', at + 1))
        ::mkdir(name.substr(0, at).c_str(), 0755);
    writeFile(name, bytes);
}

// The texture file opened is the one the model names, whatever the name's
// length: never one at the name cut to 255 characters.
TEST(ReadTest, LongTextureNamesOpenTheNamedFile)
{
    ensureGlContext();
    struct Case {
        size_t length;
        char separator;
        bool fileAtWholeName;
        GLint width; // 2: the named file; 4: the one at the cut; 128: the checkerboard
    };
    const Case cases[] = {
        {300, '/', true, 2},    {300, '/', false, 128},   {4000, '/', true, 2},
        {5000, '/', false, 128}, // longer than any path the system opens
        {300, '\\', true, 2},   {4000, '\\', true, 2},    {4000, '\\', false, 128},
    };
    int row = 0;
    for (const Case& c : cases) {
        // A folder of its own for each row keeps the files of one case away from the next: the
        // second row expects no file at the very name length the first row has just written.
        std::string dir = fixturePath("long-names-" + std::to_string(row++));
        ::mkdir(dir.c_str(), 0755);
        ASSERT_LT(dir.size(), 150u);
        std::string name = longTextureName(dir, c.length, c.separator);
        ASSERT_EQ(name.size(), c.length);
        std::string file = withSlashes(name);
        std::string cut = file.substr(0, 255);
        // If the cut fell on a slash it would name a folder, and no file could be placed there to
        // catch a shortened name.
        ASSERT_NE(cut.back(), '/');
        // This file is present in every case, so opening the shortened name would succeed and give
        // itself away by a width of 4. For length 4000 the cut leaves 54 of the 100 letters of a
        // folder's name, so the file does not collide with that folder.
        writeWithFolders(cut, rawTga(4));
        if (c.fileAtWholeName) {
            // PATH_MAX counts the terminating zero, so a name that can be opened must be strictly
            // shorter.
            ASSERT_LT(file.size(), size_t{PATH_MAX});
            writeWithFolders(file, rawTga(2));
        }
        std::string path = dir + "/model.txt";
        writeFile(path, std::string(HEADER) + "Meshes: 0\n\nMaterials: 1\n" +
                            materialBlock("m", "\"" + name + "\""));
        Load load = readFixture(path);
        ASSERT_NE(load.model, nullptr) << load.message;
        // The stored name keeps its own separators, backslashes included, even though the file was
        // created under a path with slashes.
        EXPECT_EQ(load.model->materials[0].textureName, name) << c.length;
        std::string failure = c.fileAtWholeName ? "" : "File not found - " + name + "\n";
        EXPECT_EQ(load.printed, "Materials: 1\n\n" + failure) << c.length << " " << c.separator;
        // Width is a property of the bound texture, so the material's texture is bound before the
        // query.
        glBindTexture(GL_TEXTURE_2D, load.model->materials[0].textureId);
        GLint width = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
        EXPECT_EQ(width, c.width) << c.length << " " << c.separator;
        releaseOutput(load.model);
    }
}

} // namespace

// The real files in the shared real-models folder, written by the modeller
// and by games that use the format: each loads with the right meshes and
// materials, prints the right lines, has unit (or zero) normals, draws each
// mesh with one indexed call, and prints its release.
#include "draw_recorder.h"
#include "gl_context.h"
#include "memory_reading.h"
#include "model.h"
#include "model_test_support.h"
#include "shared_dir.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// Compares what the loader builds from six model files with a table of expected values, then draws
// each model and checks the recorded draw calls. Each row of realModels() becomes one case of the
// test, whose body carries one Model from loading through expectFactsOf, viewWholeModel and
// drawModel to freeModel, in that order. The table pins counts, first vertex, first triangle and
// materials; the rest of a mesh is held to rules such as index range and normal length. The GL
// context and the record of draw calls are shared by those steps.
struct MeshFacts {
    uint32_t vertexCount;
    uint32_t triangleCount;
    int32_t materialIndex;
    float firstVertex[5]; // x, y, z, u, v
    int32_t firstTriangle[3];
};

// Colours are compared exactly, so a literal must round to the float that was loaded: 0.588235f is
// not the float nearest 150/255.
struct MaterialFacts {
    float diffuse[3];
    float emissive[3];
    const char* textureName;
};

struct RealModel {
    const char* file;
    std::vector<MeshFacts> meshes;
    std::vector<MaterialFacts> materials;
    // Everything loadAccepted hands back in printed, compared whole. A texture name used by two
    // materials is reported twice, as in tap-note.txt.
    const char* printed;
    bool visible; // false where every position is the origin
};

const std::vector<RealModel>& realModels()
{
    // A materialIndex of -1 means no material, and the draw check then expects texture 0.
    static const std::vector<RealModel> models = {
        {"arrow.txt",
         {{12, 8, 0, {0.0f, -24.0f, 7.45f, 0.551018f, 0.908796f}, {4, 5, 0}},
          {27, 43, 0, {0.0f, -31.071068f, 0.0f, 0.125f, 0.980509f}, {0, 1, 2}}},
         {{{0.588235f, 0.588235f, 0.588235f}, {0.0f, 0.0f, 0.0f}, "textures/Tap Note ani texture.ini"}},
         "Materials: 1\n\nFile not found - textures/Tap Note ani texture.ini\n",
         true},
        {"bomb.txt",
         {{42, 80, 0, {-17.611992f, 0.0f, 28.496801f, 0.0f, 0.0f}, {0, 1, 2}},
          {39, 36, 0, {15.0f, -39.25f, 0.25f, 0.0f, 0.0f}, {0, 1, 2}},
          {20, 12, -1, {-23.333332f, -61.5f, 23.5f, 0.0f, 0.0f}, {0, 1, 2}},
          {36, 48, 1, {-21.5f, -62.833778f, 23.141165f, 0.0f, 1.0f}, {0, 1, 2}}},
         {{{0.8f, 0.8f, 0.8f}, {1.0f, 1.0f, 1.0f}, ".\\black.bmp"},
          {{0.8f, 0.8f, 0.8f}, {0.0f, 0.0f, 0.0f}, ".\\white.bmp"}},
         "Materials: 2\n\nFile not found - .\\black.bmp\n\nFile not found - .\\white.bmp\n",
         true},
        {"flare.txt",
         {{20, 12, -1, {-0.0f, 0.0f, 0.0f, 0.0f, 0.0f}, {0, 1, 2}}},
         {},
         "Materials: 0\n",
         false},
        {"laser.txt",
         {{51, 48, 0, {1.661961f, -29.976164f, 0.008956f, 0.0f, 0.0f}, {0, 1, 2}}},
         {{{1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f}, ".\\red128.bmp"}},
         "Materials: 1\n\nFile not found - .\\red128.bmp\n",
         true},
        {"soldier.txt",
         {{422, 620, 0, {-1.094151f, 7.559704f, 0.402811f, 0.216017f, 0.291608f}, {0, 1, 2}}},
         {{{0.8f, 0.8f, 0.8f}, {0.0f, 0.0f, 0.0f}, ".\\male1_soldier.bmp"}},
         "Materials: 1\n\nFile not found - .\\male1_soldier.bmp\n",
         true},
        {"tap-note.txt",
         {{34, 30, 0, {-1.666667f, 28.000053f, 0.000001f, 0.128472f, 0.266575f}, {0, 1, 2}},
          {77, 71, 0, {-0.0f, -21.666712f, -0.000001f, 0.518389f, 0.312455f}, {0, 1, 2}}},
         {{{0.8f, 0.8f, 0.8f}, {0.0f, 0.0f, 0.0f}, "textures\\Tap Note parts (mipmaps).ini"},
          {{0.8f, 0.8f, 0.8f}, {0.0f, 0.0f, 0.0f}, "textures\\Tap Note parts (mipmaps).ini"}},
         "Materials: 2\n\nFile not found - textures\\Tap Note parts (mipmaps).ini\n"
         "\nFile not found - textures\\Tap Note parts (mipmaps).ini\n",
         true},
    };
    return models;
}

class RealModelTest : public testing::TestWithParam<RealModel> {};

// GoogleTest takes letters, digits and underscores in a case name, so "tap-note.txt" becomes
// "tap_note". Names must also differ within the suite.
std::string modelName(const testing::TestParamInfo<RealModel>& info)
{
    std::string name = info.param.file;
    name = name.substr(0, name.find('.'));
    for (char& c : name)
        if (c == '-')
            c = '_';
    return name;
}

// A zero normal must be exactly zero: (1e-6, 0, 0) passes neither test, nor does a NaN, whose
// comparisons are false.
bool unitOrZero(const float* n)
{
    double length = std::sqrt(double(n[0]) * n[0] + double(n[1]) * n[1] + double(n[2]) * n[2]);
    return std::fabs(length - 1.0) < 1e-5 || (n[0] == 0.0f && n[1] == 0.0f && n[2] == 0.0f);
}

// An ASSERT here ends this function, not the calling test. It guards the counts that the loops
// index by.
void expectFactsOf(const Model* model, const RealModel& expected)
{
    ASSERT_EQ(model->meshCount, expected.meshes.size());
    for (uint32_t i = 0; i < model->meshCount; i++) {
        const Mesh& mesh = model->meshes[i];
        const MeshFacts& facts = expected.meshes[i];
        ASSERT_EQ(mesh.vertexCount, facts.vertexCount) << "mesh " << i;
        ASSERT_EQ(mesh.triangleCount, facts.triangleCount) << "mesh " << i;
        EXPECT_EQ(mesh.materialIndex, facts.materialIndex) << "mesh " << i;
        // Exact, yet -0.0f equals 0.0f, so the sign of a zero is not pinned.
        for (int k = 0; k < 3; k++)
            EXPECT_EQ(mesh.positions[k], facts.firstVertex[k]) << "mesh " << i << " position " << k;
        for (int k = 0; k < 2; k++)
            EXPECT_EQ(mesh.texCoords[k], facts.firstVertex[3 + k]) << "mesh " << i << " texCoord " << k;
        for (int k = 0; k < 3; k++)
            EXPECT_EQ(mesh.indices[k], facts.firstTriangle[k]) << "mesh " << i << " corner " << k;
        // A vertex no triangle names has no face to take a normal from and must hold zeros; a used
        // one may be zero too, as where its triangles have no area.
        std::vector<bool> used(mesh.vertexCount, false);
        for (uint32_t t = 0; t < mesh.triangleCount; t++) {
            EXPECT_TRUE(unitOrZero(&mesh.faceNormals[3 * t])) << "mesh " << i << " face " << t;
            for (int k = 0; k < 3; k++) {
                int32_t corner = mesh.indices[3 * t + k];
                ASSERT_TRUE(corner >= 0 && static_cast<uint32_t>(corner) < mesh.vertexCount);
                used[corner] = true;
            }
        }
        for (uint32_t v = 0; v < mesh.vertexCount; v++) {
            const float* n = &mesh.vertexNormals[3 * v];
            if (used[v])
                EXPECT_TRUE(unitOrZero(n)) << "mesh " << i << " vertex " << v;
            else
                EXPECT_TRUE(n[0] == 0.0f && n[1] == 0.0f && n[2] == 0.0f) << "mesh " << i << " unused vertex " << v;
        }
    }
    ASSERT_EQ(model->materialCount, expected.materials.size());
    for (uint32_t m = 0; m < model->materialCount; m++) {
        const Material& material = model->materials[m];
        const MaterialFacts& facts = expected.materials[m];
        for (int k = 0; k < 3; k++) {
            EXPECT_EQ(material.diffuse[k], facts.diffuse[k]) << "material " << m;
            EXPECT_EQ(material.emissive[k], facts.emissive[k]) << "material " << m;
        }
        EXPECT_STREQ(material.textureName, facts.textureName) << "material " << m;
        // The table's textures are all reported as not found, yet each material must still own a
        // texture object.
        EXPECT_TRUE(glIsTexture(material.textureId)) << "material " << m;
    }
}

// An orthographic view of the model's bounding box.
void viewWholeModel(const Model* model)
{
    // Starts inside out, so the first vertex sets both ends.
    float low[3] = {1e30f, 1e30f, 1e30f}, high[3] = {-1e30f, -1e30f, -1e30f};
    for (uint32_t i = 0; i < model->meshCount; i++)
        for (uint32_t v = 0; v < model->meshes[i].vertexCount; v++)
            for (int k = 0; k < 3; k++) {
                low[k] = std::fmin(low[k], model->meshes[i].positions[3 * v + k]);
                high[k] = std::fmax(high[k], model->meshes[i].positions[3 * v + k]);
            }
    glViewport(0, 0, 250, 250);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // glOrtho takes near and far as distances down the negative z axis, so z from -2 to 5 gives
    // near -6 and far 3. The margin of 1 keeps a flat or single-point model from a zero-width
    // view, which GL refuses.
    glOrtho(low[0] - 1, high[0] + 1, low[1] - 1, high[1] + 1, -high[2] - 1, -low[2] + 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

bool anyPixelLit()
{
    std::vector<unsigned char> pixels(250 * 250 * 3);
    // The default alignment of 4 would pad each 750-byte row to 752 and overrun the 187500-byte
    // buffer.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, 250, 250, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    for (unsigned char value : pixels)
        if (value > 0)
            return true;
    return false;
}

TEST_P(RealModelTest, LoadsPrintsDrawsAndReleases)
{
    const RealModel& expected = GetParam();
    WITH_SHARED_DIR(folder, "real-models");
    // Needed before loading, which creates the materials' textures.
    ensureGlContext();
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_COLOR_MATERIAL);
    glColorMaterial(GL_FRONT, GL_AMBIENT_AND_DIFFUSE);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    // Without culling or depth testing, a triangle's winding or place behind another cannot hide
    // it from anyPixelLit().
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);

    std::string path = folder + expected.file;
    EXPECT_EQ(modelReadingsDiffer(path), "");
    std::string printed, message;
    Model* model = loadAccepted(path, &printed, &message);
    ASSERT_NE(model, nullptr) << message;
    EXPECT_EQ(printed, expected.printed);
    expectFactsOf(model, expected);

    viewWholeModel(model);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // Drops calls recorded earlier, so the sizes below count this draw alone.
    clearDrawCalls();
    drawModel(model);
    glFinish();
    EXPECT_EQ(takeGlError(), static_cast<unsigned>(GL_NO_ERROR));
    EXPECT_EQ(otherDrawCalls(), 0);
    ASSERT_EQ(drawCalls().size(), model->meshCount);
    for (uint32_t i = 0; i < model->meshCount; i++) {
        const Mesh& mesh = model->meshes[i];
        const DrawCall& call = drawCalls()[i];
        EXPECT_EQ(call.count, static_cast<GLsizei>(3 * mesh.triangleCount)) << "mesh " << i;
        // The same pointers, not equal contents: the draw reads the model's own arrays, so
        // freeModel must wait until after it.
        EXPECT_EQ(call.indices, mesh.indices) << "mesh " << i;
        EXPECT_EQ(call.vertexPointer, mesh.positions) << "mesh " << i;
        // Mesh 2 of bomb.txt has index -1 and follows textured meshes, so a texture left bound
        // would show here.
        GLuint texture = mesh.materialIndex >= 0 ? model->materials[mesh.materialIndex].textureId : 0;
        EXPECT_EQ(static_cast<GLuint>(call.texture), texture) << "mesh " << i;
    }
    EXPECT_EQ(anyPixelLit(), expected.visible);

    std::string released = stdoutOf([&] { freeModel(model); });
    std::string lines;
    // arrow.txt, with two meshes, must print "freed mesh 0" and then "freed mesh 1".
    for (size_t i = 0; i < expected.meshes.size(); i++)
        lines += "freed mesh " + std::to_string(i) + "\n";
    EXPECT_EQ(released, lines);
}

INSTANTIATE_TEST_SUITE_P(Files, RealModelTest, testing::ValuesIn(realModels()), modelName);

} // namespace

// Reading a model needs no window: readModel in a process with no display
// and no OpenGL context returns the bundled model whole, prints nothing and
// makes no texture object. ctest runs this with DISPLAY unset.
#include "model.h"
#include "model_internal.h"
#include "model_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using namespace msa;

namespace {

const std::string BUNDLED = VIEWER_SOURCE_DIR "/assets/enterprise.txt";

struct MeshFacts {
    uint32_t vertexCount;
    uint32_t triangleCount;
    int32_t materialIndex;
};

// The counts on the file's own lines (mesh headers, vertex and triangle
// count lines, material blocks).
const MeshFacts MESHES[] = {
    {902, 1800, 0}, {328, 648, 1}, {380, 760, 2}, {472, 936, 2},
    {532, 1048, 2}, {250, 480, 3}, {368, 720, 4}, {308, 600, 4},
};
const char* const TEXTURES[] = {"hull.tga", "canopy.tga", "engine.tga", "glow.tga", "wing.tga"};

TEST(HeadlessRead, NoDisplayInThisProcess)
{
    ASSERT_EQ(std::getenv("DISPLAY"), nullptr) << "run with DISPLAY unset (ctest does)";
}

TEST(HeadlessRead, BundledModelReadsWhole)
{
    char message[4096] = "untouched";
    Model* model = nullptr;
    std::string printed =
        stdoutOf([&] { model = readModel(BUNDLED.c_str(), message, sizeof message); });
    ASSERT_NE(model, nullptr) << message;
    EXPECT_STREQ(message, "");
    EXPECT_EQ(printed, "");

    const size_t meshCount = sizeof MESHES / sizeof MESHES[0];
    ASSERT_EQ(model->meshCount, meshCount);
    for (uint32_t i = 0; i < meshCount; i++) {
        const Mesh& mesh = model->meshes[i];
        EXPECT_EQ(mesh.vertexCount, MESHES[i].vertexCount) << "mesh " << i;
        EXPECT_EQ(mesh.triangleCount, MESHES[i].triangleCount) << "mesh " << i;
        EXPECT_EQ(mesh.materialIndex, MESHES[i].materialIndex) << "mesh " << i;
        ASSERT_NE(mesh.vertexNormals, nullptr);
        // Generated normals are there: the bundled model has no unused vertex.
        for (uint32_t v = 0; v < mesh.vertexCount; v++) {
            const float* n = &mesh.vertexNormals[3 * v];
            float length2 = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
            ASSERT_NEAR(length2, 1.0f, 1e-5f) << "mesh " << i << " vertex " << v;
        }
    }

    const size_t materialCount = sizeof TEXTURES / sizeof TEXTURES[0];
    ASSERT_EQ(model->materialCount, materialCount);
    for (uint32_t m = 0; m < materialCount; m++) {
        EXPECT_STREQ(model->materials[m].textureName, TEXTURES[m]) << "material " << m;
        EXPECT_EQ(model->materials[m].textureId, 0u) << "material " << m << ": a texture from reading";
    }
    EXPECT_EQ(stdoutOf([&] { freeModel(model); }),
              "freed mesh 0\nfreed mesh 1\nfreed mesh 2\nfreed mesh 3\n"
              "freed mesh 4\nfreed mesh 5\nfreed mesh 6\nfreed mesh 7\n");
}

// The word loadModel echoes comes back from the same reading, as written.
TEST(HeadlessRead, MaterialLabelComesBackForTheEcho)
{
    struct Case {
        const char* line;
        const char* label;
    };
    const Case cases[] = {
        {"Materials: 0", "Materials:"},
        {"  Stoffe:\t0x0 trailing words", "Stoffe:"},
        {"M 0", "M"},
    };
    const std::string head = "// MilkShape 3D ASCII\n\nFrames: 30\nFrame: 1\n\nMeshes: 0\n\n";
    for (const Case& c : cases) {
        std::string path = fixturePath("label.txt");
        writeFile(path, head + c.line + "\n");
        char message[4096] = "untouched";
        char* label = nullptr;
        Model* model = readModelWithLabel(path.c_str(), message, sizeof message, &label);
        ASSERT_NE(model, nullptr) << c.line << ": " << message;
        ASSERT_NE(label, nullptr) << c.line;
        EXPECT_STREQ(label, c.label) << c.line;
        std::free(label);
        freeModel(model);
    }

    std::string refused = fixturePath("label-refused.txt");
    writeFile(refused, head + "Materials: 1\n\"m\"\n0.2 0.2 0.2 1\n0.8 0.8 0.8 1\n");
    char message[4096] = "untouched";
    char* label = message; // must come back cleared
    EXPECT_EQ(readModelWithLabel(refused.c_str(), message, sizeof message, &label), nullptr);
    EXPECT_EQ(label, nullptr);
    EXPECT_EQ(std::string(message),
              refused + ":12: the file ends before the specular colour of material 0");
}

} // namespace

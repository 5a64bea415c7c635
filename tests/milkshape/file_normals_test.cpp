// The file's own normals as the games hand them to vertices, on fixtures
// small enough to follow by hand: which corner wins, what normalising gives,
// and the vertices left without a usable normal.
#include "milkshape_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace msa;

namespace {

// One mesh of four vertices; normals and triangles as given (triangle lines
// are "FLAGS A B C NA NB NC GROUP").
std::string meshFile(const std::vector<std::string>& normals, const std::vector<std::string>& triangles)
{
    std::string text = "Meshes: 1\n\"m\" 0 -1\n4\n";
    text += "0 0 0 0 0 0 -1\n0 1 0 0 0 0 -1\n0 0 1 0 0 0 -1\n0 1 1 0 0 0 -1\n";
    text += std::to_string(normals.size()) + "\n";
    for (const std::string& normal : normals)
        text += normal + "\n";
    text += std::to_string(triangles.size()) + "\n";
    for (const std::string& triangle : triangles)
        text += triangle + "\n";
    return text;
}

struct NormalsCase {
    const char* what;
    std::vector<std::string> normals;
    std::vector<std::string> triangles;
    float expected[4][3];
    uint32_t unusable;
};

TEST(MilkshapeFileNormals, EachVertexTakesItsLastCornersNormalNormalised)
{
    const NormalsCase cases[] = {
        {"one triangle, normals already unit",
         {"0 0 1", "0 1 0", "1 0 0"},
         {"0 0 1 2 0 1 2 1"},
         {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}, {0, 0, 0}},
         0},
        {"lengths other than one are divided out",
         {"0 0 2", "3 4 0", "0 -0.5 0"},
         {"0 0 1 2 0 1 2 1"},
         {{0, 0, 1}, {0.6f, 0.8f, 0}, {0, -1, 0}, {0, 0, 0}},
         0},
        {"a shared vertex takes the later triangle's corner",
         {"0 0 1", "0 1 0", "1 0 0", "0 0 -3"},
         {"0 0 1 2 0 0 0 1", "0 1 3 2 3 1 2 1"},
         {{0, 0, 1}, {0, 0, -1}, {1, 0, 0}, {0, 1, 0}},
         0},
        {"within a triangle naming a vertex twice, its last corner",
         {"0 0 1", "0 1 0", "1 0 0"},
         {"0 0 0 1 0 1 2 1"},
         {{0, 1, 0}, {1, 0, 0}, {0, 0, 0}, {0, 0, 0}},
         0},
        {"a zero normal is unusable, even after a good one",
         {"0 0 1", "0 0 0"},
         {"0 0 1 2 0 0 0 1", "0 0 2 3 1 0 1 1"},
         {{0, 0, 0}, {0, 0, 1}, {0, 0, 1}, {0, 0, 0}},
         2},
        {"a later good normal mends an earlier zero",
         {"0 0 0", "-2 0 0"},
         {"0 0 1 2 0 0 0 1", "0 0 1 2 1 1 1 1"},
         {{-1, 0, 0}, {-1, 0, 0}, {-1, 0, 0}, {0, 0, 0}},
         0},
        {"not finite: nan, inf, or a component beyond the float range",
         {"nan 0 1", "0 inf 0", "1e39 0 0", "0 0 1"},
         {"0 0 1 2 0 1 2 1", "0 3 3 3 3 3 3 1"},
         {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 1}},
         3},
        {"the largest and the smallest floats still have a direction",
         {"3.4028235e38 3.4028235e38 0", "1e-45 0 0", "0 0 1"},
         {"0 0 1 2 0 1 2 1"},
         {{0.70710677f, 0.70710677f, 0}, {1, 0, 0}, {0, 0, 1}, {0, 0, 0}},
         0},
        {"no triangles: no vertex is named, none counted", {"0 0 1"}, {}, {{0}}, 0},
    };
    for (const NormalsCase& c : cases) {
        ReadFile file(meshFile(c.normals, c.triangles));
        ASSERT_NE(file.get(), nullptr) << c.what << ": " << file.reading.message;
        float normals[12];
        for (float& n : normals)
            n = 99.0f;
        uint32_t unusable = 99;
        ASSERT_TRUE(milkshapeFileNormals(file.get(), 0, normals, &unusable)) << c.what;
        EXPECT_EQ(unusable, c.unusable) << c.what;
        for (int v = 0; v < 4; v++)
            for (int k = 0; k < 3; k++)
                EXPECT_EQ(normals[3 * v + k], c.expected[v][k]) << c.what << ": vertex " << v << " [" << k << "]";
    }
}

TEST(MilkshapeFileNormals, RefusesWhatItCannotAssign)
{
    ReadFile file(meshFile({"0 0 1"}, {"0 0 1 2 0 0 0 1"}));
    ASSERT_NE(file.get(), nullptr) << file.reading.message;
    float normals[12];
    uint32_t unusable = 99;
    EXPECT_FALSE(milkshapeFileNormals(nullptr, 0, normals, &unusable));
    EXPECT_FALSE(milkshapeFileNormals(file.get(), 1, normals, &unusable)) << "a mesh past the last";
    EXPECT_FALSE(milkshapeFileNormals(file.get(), 0, nullptr, &unusable)) << "nowhere to write";
    EXPECT_TRUE(milkshapeFileNormals(file.get(), 0, normals, nullptr)) << "the count is optional";

    // A record made in code, not read: indices the reading would have refused.
    MilkshapeFile made = *file.get();
    MilkshapeMesh mesh = file->meshes[0];
    made.meshes = &mesh;
    MilkshapeTriangle triangle = mesh.triangles[0];
    mesh.triangles = &triangle;
    for (int32_t index : {-1, 1}) {
        triangle = file->meshes[0].triangles[0];
        triangle.normalIndices[1] = index;
        EXPECT_FALSE(milkshapeFileNormals(&made, 0, normals, nullptr)) << "normal index " << index;
    }
    for (int32_t index : {-1, 4}) {
        triangle = file->meshes[0].triangles[0];
        triangle.vertexIndices[2] = index;
        EXPECT_FALSE(milkshapeFileNormals(&made, 0, normals, nullptr)) << "corner " << index;
    }
    EXPECT_EQ(unusable, 0u) << "the count is zeroed before a refusal too";
}

} // namespace

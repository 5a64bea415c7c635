// The file's own normals as the games hand them to vertices, on fixtures
// small enough to follow by hand: which corner wins, what normalising gives,
// and the vertices left without a usable normal.
#include "milkshape_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace msa;

namespace {

// One mesh of four vertices; normals and triangles as given (triangle lines
// are "FLAGS A B C NA NB NC GROUP").
std::string meshFile(const std::vector<std::string>& normals, const std::vector<std::string>& triangles)
{
    // The normal and triangle counts come from the vectors, so they match the lines after them.
    // The vertex count is fixed at 4, which makes 0 to 3 the valid corners. No materials section
    // follows, and the tests need ReadFile to accept that.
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

// unusable counts the vertices that a triangle names but that end without a normal. A vertex no
// triangle names is expected as zeros too, but is not counted.
struct NormalsCase {
    const char* what;
    std::vector<std::string> normals;
    std::vector<std::string> triangles;
    float expected[4][3];
    uint32_t unusable;
};

TEST(MilkshapeFileNormals, EachVertexTakesItsLastCornersNormalNormalised)
{
    // In the shared vertex case, vertex 1 first gets normal 0, then normal 3 from the second
    // triangle: 0 0 -3, which comes out as 0 0 -1. In the zero normal case, vertices 0 and 3 end
    // with normal 1, all zeros, so unusable is 2. For the largest and smallest floats, squaring in
    // float would overflow to infinity or vanish to zero.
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
        {"unit to float precision: kept as written; three steps past one: divided",
         {"1.0000001 0 0", "0 0.99999976 0", "0 0 1.0000003"},
         {"0 0 1 2 0 1 2 1"},
         {{1.0000001f, 0, 0}, {0, 0.99999976f, 0}, {0, 0, 1}, {0, 0, 0}},
         0},
        {"no triangles: no vertex is named, none counted", {"0 0 1"}, {}, {{0}}, 0},
    };
    for (const NormalsCase& c : cases) {
        ReadFile file(meshFile(c.normals, c.triangles));
        ASSERT_NE(file.get(), nullptr) << c.what << ": " << file.reading.message;
        // No expected component is 99, so a vertex the call skips shows up; even those no triangle
        // names must be written, as zeros.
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

// What comes out, stored as a file's normals again (as a glTF or OBJ brought
// back into the format stores them), comes out the same: over random
// directions and lengths, written in the fewest digits that read back.
TEST(MilkshapeFileNormals, StoredAgainTheyComeBackBitForBit)
{
    std::mt19937 random(21);
    std::normal_distribution<float> direction;
    // The exponent is a power of ten, so normals are scaled by 1e-30 to 1e30, within the float
    // range.
    std::uniform_real_distribution<float> exponent(-30.0f, 30.0f);
    auto spelled = [](const float* n) {
        std::string text;
        for (int k = 0; k < 3; k++) {
            char digits[32];
            // Nine significant digits are enough for a float to read back as the same float, so
            // the spelling adds no difference of its own.
            std::snprintf(digits, sizeof digits, "%.9g", double(n[k]));
            text += std::string(k ? " " : "") + digits;
        }
        return text;
    };
    for (int round = 0; round < 2000; round++) {
        std::vector<std::string> normals;
        for (int n = 0; n < 4; n++) {
            float scale = std::pow(10.0f, exponent(random));
            float stored[3] = {direction(random) * scale, direction(random) * scale, direction(random) * scale};
            normals.push_back(spelled(stored));
        }
        // Together the triangles name all four vertices, and each corner's normal index equals its
        // vertex index. Normal v therefore goes to vertex v, and the results can serve in order as
        // the second file's normals.
        const std::vector<std::string> triangles = {"0 0 1 2 0 1 2 1", "0 1 3 2 1 3 2 1"};
        ReadFile first(meshFile(normals, triangles));
        ASSERT_NE(first.get(), nullptr) << first.reading.message;
        float once[12], twice[12];
        uint32_t unusable = 0;
        ASSERT_TRUE(milkshapeFileNormals(first.get(), 0, once, &unusable));
        ASSERT_EQ(unusable, 0u);
        std::vector<std::string> again;
        for (int v = 0; v < 4; v++)
            again.push_back(spelled(&once[3 * v]));
        ReadFile second(meshFile(again, {"0 0 1 2 0 1 2 1", "0 1 3 2 1 3 2 1"}));
        ASSERT_NE(second.get(), nullptr) << second.reading.message;
        ASSERT_TRUE(milkshapeFileNormals(second.get(), 0, twice, nullptr));
        // Compares bits, since == would take -0 and 0 as equal. k / 3 is the vertex the component
        // belongs to.
        for (int k = 0; k < 12; k++)
            ASSERT_EQ(std::memcmp(&once[k], &twice[k], 4), 0) << "round " << round << ": " << again[k / 3];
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
    // This call is given no count to write, so the 0 checked at the end comes from the refused
    // calls above.
    EXPECT_TRUE(milkshapeFileNormals(file.get(), 0, normals, nullptr)) << "the count is optional";

    // A record made in code, not read: indices the reading would have refused.
    MilkshapeFile made = *file.get();
    // These are shallow copies that still share arrays with the record in file; only the mesh and
    // triangle pointers are turned to locals. One local triangle is enough because the file has
    // one. made must not be released, as it points into the stack.
    MilkshapeMesh mesh = file->meshes[0];
    made.meshes = &mesh;
    MilkshapeTriangle triangle = mesh.triangles[0];
    mesh.triangles = &triangle;
    // With a single normal, 0 is the only valid index, so these are its nearest wrong neighbours
    // on either side.
    for (int32_t index : {-1, 1}) {
        triangle = file->meshes[0].triangles[0];
        triangle.normalIndices[1] = index;
        EXPECT_FALSE(milkshapeFileNormals(&made, 0, normals, nullptr)) << "normal index " << index;
    }
    for (int32_t index : {-1, 4}) {
        // Restoring the whole triangle also clears the bad normal index the loop above left, so
        // the corner alone causes the refusal.
        triangle = file->meshes[0].triangles[0];
        triangle.vertexIndices[2] = index;
        EXPECT_FALSE(milkshapeFileNormals(&made, 0, normals, nullptr)) << "corner " << index;
    }
    EXPECT_EQ(unusable, 0u) << "the count is zeroed before a refusal too";
}

} // namespace

// Face and vertex normals: the documented cases, and the one-pass vertex
// normals equal bit for bit to the per-vertex scan of every triangle.
#include "model_internal.h"
#include "normals_reference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

using namespace msa;

namespace {

// One mesh in a Model, its arrays held by vectors.
struct TestMesh {
    std::vector<float> positions;
    std::vector<int32_t> indices;
    std::vector<float> texCoords;
    std::vector<float> faceNormals;
    std::vector<float> vertexNormals;
    // The mesh points into the vectors above and the model points at this mesh, so a copied
    // TestMesh would still refer to the original's storage. That is why prepare fills one in place
    // and the helpers take it by reference.
    Mesh mesh;
    Model model;
};

// Must run before computeNormals. Positions hold three floats per vertex and indices three per
// triangle, so both counts come from the vector sizes; an empty index list gives a mesh with no
// triangles.
void prepare(TestMesh& t, std::vector<float> positions, std::vector<int32_t> indices)
{
    t.positions = std::move(positions);
    t.indices = std::move(indices);
    uint32_t vertexCount = static_cast<uint32_t>(t.positions.size() / 3);
    uint32_t triangleCount = static_cast<uint32_t>(t.indices.size() / 3);
    // Two floats per vertex. The spare element keeps the array from being empty.
    t.texCoords.assign(2 * vertexCount + 1, 0.0f);
    // Filled with a NaN so that an element left unwritten shows.
    t.faceNormals.assign(3 * triangleCount + 1, std::nanf("1"));
    // The spare last element, here and in the face normals, is a guard: it must still be NaN after
    // the computation, or something wrote past the end.
    t.vertexNormals.assign(3 * vertexCount + 1, std::nanf("1"));
    // The pointers are taken only now, when each vector has its final size. Resizing one
    // afterwards could move its storage and leave the mesh pointing at freed memory.
    t.mesh = Mesh{vertexCount, t.positions.data(), t.vertexNormals.data(), t.texCoords.data(),
                  triangleCount, t.indices.data(), t.faceNormals.data(), -1, nullptr};
    t.model = Model{1, 0, &t.mesh, nullptr};
}

// Returns void because ASSERT_TRUE can only be used in a function that does.
void computeNormals(TestMesh& t)
{
    // Face normals come first, so that the vertex pass finds finished ones and not the NaN filling
    // from prepare.
    computeFaceNormals(&t.model, 0);
    ASSERT_TRUE(computeVertexNormals(&t.model, 0));
}

// Comparing floats with == treats 0 and -0 as equal and a NaN as unequal to itself. Comparing the
// bits avoids both.
uint32_t bitsOf(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The scan over every triangle per vertex.
std::vector<float> scanVertexNormals(const TestMesh& t)
{
    std::vector<float> faces(3 * t.mesh.triangleCount);
    std::vector<float> normals(3 * t.mesh.vertexCount);
    // The reference gets only positions and indices and fills its own face normals, which are
    // dropped here. An error in t.faceNormals therefore cannot leak into the expected values.
    referenceNormals(t.positions.data(), t.mesh.vertexCount, t.indices.data(), t.mesh.triangleCount,
                     faces.data(), normals.data());
    return normals;
}

// Exact equality of each component (a zero's sign aside).
void expectVector(const float* actual, float x, float y, float z, const char* what)
{
    // A NaN left over from prepare equals nothing, so an element that was never written fails here
    // as well.
    EXPECT_EQ(actual[0], x) << what << " x";
    EXPECT_EQ(actual[1], y) << what << " y";
    EXPECT_EQ(actual[2], z) << what << " z";
}

TEST(NormalsTest, CounterClockwiseTriangleFacesTheViewer)
{
    TestMesh t;
    // The edges from corner 0 are (1, 0, 0) and (0, 1, 0), and their cross product is (0, 0, 1).
    prepare(t, {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2});
    computeNormals(t);
    expectVector(&t.faceNormals[0], 0.0f, 0.0f, 1.0f, "face normal");
    for (int v = 0; v < 3; v++)
        expectVector(&t.vertexNormals[3 * v], 0.0f, 0.0f, 1.0f, "vertex normal");
    // One face fills elements 0 to 2 and three vertices fill 0 to 8, so 3 and 9 are the guard
    // elements.
    EXPECT_TRUE(std::isnan(t.faceNormals[3])) << "wrote past the face normals";
    EXPECT_TRUE(std::isnan(t.vertexNormals[9])) << "wrote past the vertex normals";
}

TEST(NormalsTest, VertexOfTwoFacesGetsTheirNormalisedMean)
{
    // Faces with normals (0, 0, 1) and (1, 0, 0) share vertices 0 and 2.
    TestMesh t;
    // Face 1 uses corners 0, 2 and 3; its edges (0, 1, 0) and (0, 0, 1) cross to (1, 0, 0).
    // Vertices 1 and 3 each lie on one face only and so keep that face's normal.
    prepare(t, {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 1, 2, 0, 2, 3});
    computeNormals(t);
    expectVector(&t.faceNormals[0], 0.0f, 0.0f, 1.0f, "face 0");
    expectVector(&t.faceNormals[3], 1.0f, 0.0f, 0.0f, "face 1");
    // The mean of the two normals is (0.5, 0, 0.5), with squared length 0.5, so each non-zero
    // component is 0.5 / sqrt(0.5). It is computed here rather than typed as a decimal because
    // expectVector compares exactly.
    float half = 0.5f / static_cast<float>(std::sqrt(0.5));
    EXPECT_NEAR(half, 0.7071f, 1e-4f);
    expectVector(&t.vertexNormals[0], half, 0.0f, half, "vertex 0");
    expectVector(&t.vertexNormals[3], 0.0f, 0.0f, 1.0f, "vertex 1");
    expectVector(&t.vertexNormals[6], half, 0.0f, half, "vertex 2");
    expectVector(&t.vertexNormals[9], 1.0f, 0.0f, 0.0f, "vertex 3");
}

// For the mesh below, normalising the mean of two equal unit normals over a
// divisor of 3 gives other bits than over 2 or 4: the divisor shows.
const std::vector<float> SLANTED = {0, 0, 0, 1, 0, 0, 0, 1, 1};

// Expects vertex 0 to have two faces with normal n and a third face whose normal is zero. The
// third adds nothing to the sum but must still count in the divisor.
void expectDivisorThree(const TestMesh& t, const float* n, const char* what)
{
    float byThree[3], byTwo[3];
    for (int k = 0; k < 3; k++) {
        byThree[k] = (n[k] + n[k]) / 3;
        byTwo[k] = (n[k] + n[k]) / 2;
    }
    // Normalising takes the scale out again, so the two divisors can differ only in the rounding
    // of the last bits.
    referenceNormalize(byThree);
    referenceNormalize(byTwo);
    // If both divisors gave the same bits, the check below would pass for either one and prove
    // nothing.
    ASSERT_NE(std::memcmp(byThree, byTwo, sizeof byThree), 0) << "the fixture no longer shows the divisor";
    expectVector(&t.vertexNormals[0], byThree[0], byThree[1], byThree[2], what);
}

TEST(NormalsTest, ZeroAreaTriangleHasZeroNormalAndStillCounts)
{
    // Vertex 0: the slanted face twice, and a zero-area triangle along x.
    std::vector<float> positions = SLANTED;
    // Vertex 3 lies on the x axis together with vertices 0 and 1, so triangle (0, 1, 3) has no
    // area.
    positions.insert(positions.end(), {2, 0, 0});
    TestMesh t;
    prepare(t, positions, {0, 1, 2, 0, 1, 2, 0, 1, 3});
    computeNormals(t);
    float n[3];
    referenceFaceNormal(&positions[0], &positions[3], &positions[6], n);
    expectVector(&t.faceNormals[0], n[0], n[1], n[2], "slanted face");
    expectVector(&t.faceNormals[6], 0.0f, 0.0f, 0.0f, "zero-area face");
    expectDivisorThree(t, n, "vertex 0");
    // The mean of a single zero normal is zero, and normalising it must not divide by its length.
    expectVector(&t.vertexNormals[9], 0.0f, 0.0f, 0.0f, "vertex 3, only on the zero-area face");
}

TEST(NormalsTest, VertexTwiceInOneTriangleCountsItOnce)
{
    // Vertex 0: the slanted face twice, and a triangle (0, 0, 3).
    std::vector<float> positions = SLANTED;
    positions.insert(positions.end(), {5, 5, 5});
    TestMesh t;
    // Vertex 0 is on three triangles but fills four corners. Counting corners would divide by 4
    // instead of 3. The repeated corner makes one edge zero, so the third normal is zero wherever
    // vertex 3 lies.
    prepare(t, positions, {0, 1, 2, 0, 1, 2, 0, 0, 3});
    computeNormals(t);
    float n[3];
    referenceFaceNormal(&positions[0], &positions[3], &positions[6], n);
    expectDivisorThree(t, n, "vertex 0");
    expectVector(&t.faceNormals[6], 0.0f, 0.0f, 0.0f, "triangle with a repeated corner");
}

TEST(NormalsTest, OpposingFacesLeaveAZeroVertexNormal)
{
    TestMesh t;
    // The second triangle has the same corners in the opposite winding, so at each vertex (0, 0,
    // 1) and (0, 0, -1) cancel out.
    prepare(t, {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2, 0, 2, 1});
    computeNormals(t);
    expectVector(&t.faceNormals[0], 0.0f, 0.0f, 1.0f, "front face");
    expectVector(&t.faceNormals[3], 0.0f, 0.0f, -1.0f, "back face");
    for (int v = 0; v < 3; v++)
        expectVector(&t.vertexNormals[3 * v], 0.0f, 0.0f, 0.0f, "vertex normal");
}

TEST(NormalsTest, VertexNoTriangleUsesGetsZero)
{
    TestMesh t;
    // Vertex 3 appears in no triangle. Its normal must be written as zero all the same, or the NaN
    // filling would show.
    prepare(t, {0, 0, 0, 1, 0, 0, 0, 1, 0, 7, 7, 7}, {0, 1, 2});
    computeNormals(t);
    expectVector(&t.vertexNormals[9], 0.0f, 0.0f, 0.0f, "unused vertex");

    TestMesh empty;
    prepare(empty, {1, 2, 3, 4, 5, 6}, {});
    computeNormals(empty);
    expectVector(&empty.vertexNormals[0], 0.0f, 0.0f, 0.0f, "vertex of a mesh without triangles");
    expectVector(&empty.vertexNormals[3], 0.0f, 0.0f, 0.0f, "vertex of a mesh without triangles");
}

TEST(NormalsTest, NormalizeAndCross)
{
    float v[3] = {3.0f, 0.0f, 4.0f};
    normalize(v);
    expectVector(v, 0.6f, 0.0f, 0.8f, "(3, 0, 4)");
    // The middle component is -0, which a float comparison could not tell from 0; hence the check
    // on its bits.
    float zero[3] = {0.0f, -0.0f, 0.0f};
    normalize(zero);
    EXPECT_EQ(bitsOf(zero[1]), bitsOf(-0.0f)) << "a zero vector is left as it is";
    float tiny[3] = {1e-30f, 0.0f, 0.0f}; // its square is 0 in single precision
    normalize(tiny);
    expectVector(tiny, 1e-30f, 0.0f, 0.0f, "vector whose length rounds to 0");

    float a[3] = {1.5f, -2.0f, 3.0f};
    float b[3] = {-4.0f, 5.0f, 0.25f};
    float out[3];
    cross(a, b, out);
    // Worked out, this is (-15.5, -12.375, -0.5). Each product and difference is exact in single
    // precision, so rounding plays no part.
    expectVector(out, -2.0f * 0.25f - 3.0f * 5.0f, 3.0f * -4.0f - 1.5f * 0.25f,
                 1.5f * 5.0f - -2.0f * -4.0f, "a x b");
    // The y and z components both need the old a[0], so writing x straight into the output would
    // spoil them.
    cross(a, b, a); // out may be an input
    expectVector(a, out[0], out[1], out[2], "a x b written over a");
}

// Random meshes with repeated corners, shared and coinciding positions and
// zero-area triangles: the one pass equals the scan in every bit.
TEST(NormalsTest, OnePassEqualsTheScanBitForBit)
{
    // The fixed seed makes the generator's raw draws the same in each run, so a reported round can
    // be repeated.
    std::mt19937 random(31337);
    for (int round = 0; round < 400; round++) {
        uint32_t vertexCount = 1 + random() % 60;
        // Every tenth round allows up to 1999 triangles on at most 60 vertices, which puts many
        // faces on one vertex. A draw of 0 gives a mesh without triangles.
        uint32_t triangleCount = random() % (round % 10 == 0 ? 2000 : 150);
        // A power of two from 2^-20 to 2^19, so that tiny and huge meshes both occur.
        float scale = std::ldexp(1.0f, static_cast<int>(random() % 40) - 20);
        std::uniform_real_distribution<float> coordinate(-scale, scale);
        std::vector<float> positions(3 * vertexCount);
        for (uint32_t v = 0; v < vertexCount; v++) {
            // The test for v > 0 comes first because the next line takes a remainder by v. The
            // source is an earlier vertex and so already filled. Such copies make zero-area
            // triangles whose three indices all differ.
            bool copyEarlier = v > 0 && random() % 8 == 0;
            uint32_t from = copyEarlier ? random() % v : v;
            for (int k = 0; k < 3; k++)
                positions[3 * v + k] = copyEarlier ? positions[3 * from + k]
                                       : random() % 10 == 0 ? 0.0f
                                                            : coordinate(random);
        }
        std::vector<int32_t> indices(3 * triangleCount);
        for (uint32_t tri = 0; tri < triangleCount; tri++) {
            for (int k = 0; k < 3; k++)
                indices[3 * tri + k] = static_cast<int32_t>(random() % vertexCount);
            // Both picks can name the same corner, and then the triangle stays as it was.
            if (random() % 5 == 0) // a repeated corner
                indices[3 * tri + random() % 3] = indices[3 * tri + random() % 3];
        }
        TestMesh t;
        prepare(t, positions, indices);
        computeNormals(t);
        for (uint32_t tri = 0; tri < triangleCount; tri++) {
            float n[3];
            // Faces are checked before vertices, so that a wrong face normal is reported as such
            // and not as a wrong vertex normal.
            referenceFaceNormal(&positions[3 * indices[3 * tri]], &positions[3 * indices[3 * tri + 1]],
                                &positions[3 * indices[3 * tri + 2]], n);
            ASSERT_EQ(std::memcmp(n, &t.faceNormals[3 * tri], sizeof n), 0)
                << "round " << round << ", face " << tri;
        }
        std::vector<float> scanned = scanVertexNormals(t);
        for (uint32_t v = 0; v < vertexCount; v++)
            ASSERT_EQ(std::memcmp(&scanned[3 * v], &t.vertexNormals[3 * v], 3 * sizeof(float)), 0)
                << "round " << round << ", vertex " << v << ": scan (" << scanned[3 * v] << ", "
                << scanned[3 * v + 1] << ", " << scanned[3 * v + 2] << "), one pass ("
                << t.vertexNormals[3 * v] << ", " << t.vertexNormals[3 * v + 1] << ", "
                << t.vertexNormals[3 * v + 2] << ")";
    }
}

} // namespace

// The box and farthest-vertex distance msa info reports and msa render
// frames pictures by, on models made in memory.
#include "model_bounds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace msa;

namespace {

const float NaN = std::numeric_limits<float>::quiet_NaN();
const float INF = std::numeric_limits<float>::infinity();

// A model over the caller's position lists, one mesh each.
struct TestModel {
    std::vector<std::vector<float>> positions;
    std::vector<Mesh> meshes;
    Model model = {};

    explicit TestModel(std::vector<std::vector<float>> lists) : positions(std::move(lists))
    {
        for (std::vector<float>& list : positions) {
            Mesh mesh = {};
            mesh.vertexCount = uint32_t(list.size() / 3);
            mesh.positions = list.data();
            meshes.push_back(mesh);
        }
        model.meshCount = uint32_t(meshes.size());
        model.meshes = meshes.data();
    }
};

// Bit for bit, so that -0 and 0, and NaN, are told apart.
void expectSameFloat(float got, float expected, const char* what, int axis)
{
    if (std::isnan(expected)) {
        EXPECT_TRUE(std::isnan(got)) << what << " " << axis << ": " << got;
        return;
    }
    EXPECT_EQ(got, expected) << what << " " << axis;
    EXPECT_EQ(std::signbit(got), std::signbit(expected)) << what << " " << axis << ": " << got;
}

TEST(ModelBox, CoversEveryNumberOfEveryMesh)
{
    struct Case {
        const char* name;
        std::vector<std::vector<float>> meshes;
        bool hasVertices;
        float minimum[3], maximum[3];
    };
    const Case cases[] = {
        {"one vertex", {{1, -2, 3}}, true, {1, -2, 3}, {1, -2, 3}},
        {"across meshes", {{0, 0, 0, 5, -1, 2}, {}, {-3, 4, 1}}, true, {-3, -1, 0}, {5, 4, 2}},
        // The first vertex decides nothing: a NaN anywhere is passed over.
        {"NaN first", {{NaN, 0, 0, 1, 0, 0, 0, 1, 0}}, true, {0, 0, 0}, {1, 1, 0}},
        {"NaN later", {{1, 0, 0, NaN, 0, 0, 0, 1, 0}}, true, {0, 0, 0}, {1, 1, 0}},
        {"an axis of NaN only", {{NaN, 2, 0, NaN, 3, 0}}, true, {NaN, 2, 0}, {NaN, 3, 0}},
        {"infinities", {{INF, 0, 0, 1, -INF, 0}}, true, {1, -INF, 0}, {INF, 0, 0}},
        // Of equal zeros the first one seen stays.
        {"signed zeros", {{-0.0f, 0.0f, -0.0f, 0.0f, -0.0f, -0.0f}}, true, {-0.0f, 0.0f, -0.0f},
         {-0.0f, 0.0f, -0.0f}},
        {"no vertices", {{}, {}}, false, {NaN, NaN, NaN}, {NaN, NaN, NaN}},
        {"no meshes", {}, false, {NaN, NaN, NaN}, {NaN, NaN, NaN}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestModel model(c.meshes);
        ModelBox box = modelBox(&model.model);
        EXPECT_EQ(box.hasVertices, c.hasVertices);
        for (int a = 0; a < 3; ++a) {
            expectSameFloat(box.minimum[a], c.minimum[a], "minimum", a);
            expectSameFloat(box.maximum[a], c.maximum[a], "maximum", a);
        }
    }
}

TEST(FarthestVertexDistance, IsTheLargestDistanceInDoublePrecision)
{
    struct Case {
        const char* name;
        std::vector<std::vector<float>> meshes;
        double centre[3];
        double distance;
    };
    const Case cases[] = {
        {"3-4-5", {{0, 0, 0}, {3, 4, 0}}, {0, 0, 0}, 5.0},
        {"from a centre", {{1, 1, 1, 2, 2, 2}}, {1.5, 1.5, 1.5}, std::sqrt(0.75)},
        // Single precision would lose the 1 of 2^24 + 1 in the difference.
        {"wide values", {{16777216.0f, 0, 0}}, {-1.0, 0, 0}, 16777217.0},
        {"a NaN vertex is passed over", {{NaN, 0, 0, 0, 2, 0}}, {0, 0, 0}, 2.0},
        {"no vertices", {{}}, {0, 0, 0}, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestModel model(c.meshes);
        EXPECT_EQ(farthestVertexDistance(&model.model, c.centre), c.distance);
    }
}

} // namespace

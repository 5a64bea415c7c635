// The bones posed: hand-computed points for single bones turning about
// each axis, a chain of two whose order of rest and key matters, keys
// before, between and after, parents missing or in a cycle, and the real
// mines spinning about their own axis.
#include "shared_dir.h"

#include <msa/milkshape.h>
#include <msa/pose.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

const float HALF_PI = 1.57079632679f;

struct FileDeleter {
    void operator()(msa::MilkshapeFile* file) const { msa::releaseMilkshape(file); }
};
struct SkeletonDeleter {
    void operator()(msa::Skeleton* skeleton) const { msa::releaseSkeleton(skeleton); }
};
using FilePtr = std::unique_ptr<msa::MilkshapeFile, FileDeleter>;
using SkeletonPtr = std::unique_ptr<msa::Skeleton, SkeletonDeleter>;

FilePtr readText(const std::string& text)
{
    char message[512] = "";
    FilePtr file(msa::readMilkshapeFromMemory(text.data(), text.size(), "fixture.txt", message, sizeof message,
                                              nullptr));
    EXPECT_TRUE(file) << message;
    return file;
}

SkeletonPtr skeletonOf(const msa::MilkshapeFile* file, const char* name = "fixture.txt")
{
    char message[512] = "";
    SkeletonPtr skeleton(msa::makeSkeleton(file, name, message, sizeof message));
    EXPECT_TRUE(skeleton) << message;
    return skeleton;
}

// A file of bones only: each entry the bone's lines after its name.
std::string bonesText(const std::vector<std::string>& bones)
{
    std::string text = "Frames: 30\nFrame: 1\nMeshes: 0\nMaterials: 0\nBones: " + std::to_string(bones.size()) + "\n";
    for (const std::string& bone : bones)
        text += bone;
    return text;
}

struct Point {
    float x, y, z;
};

Point posed(const msa::MilkshapeFile* file, const msa::Skeleton* skeleton, float frame, int32_t bone, Point p)
{
    std::vector<float> world(16 * skeleton->boneCount);
    msa::poseSkeleton(file, skeleton, frame, world.data());
    float in[3] = {p.x, p.y, p.z}, out[3];
    msa::posePoint(skeleton, world.data(), bone, in, out);
    return {out[0], out[1], out[2]};
}

#define EXPECT_POINT(actual, expected)                                                                             \
    do {                                                                                                           \
        Point a_ = (actual), e_ = (expected);                                                                      \
        EXPECT_NEAR(a_.x, e_.x, 1e-5f);                                                                            \
        EXPECT_NEAR(a_.y, e_.y, 1e-5f);                                                                            \
        EXPECT_NEAR(a_.z, e_.z, 1e-5f);                                                                            \
    } while (0)

// Row vectors: the matrix's rows are where the axes go.
TEST(Pose, RestMatrixTurnsAxesAsTheGamesDo)
{
    struct Case {
        float angles[3];
        Point x, y, z;
    } cases[] = {
        {{HALF_PI, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}},
        {{0, HALF_PI, 0}, {0, 0, -1}, {0, 1, 0}, {1, 0, 0}},
        {{0, 0, HALF_PI}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}},
        // X first, then Z.
        {{HALF_PI, 0, HALF_PI}, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
    };
    for (const Case& c : cases) {
        float position[3] = {4, 5, 6}, m[16];
        msa::poseRestMatrix(c.angles, position, m);
        SCOPED_TRACE(testing::Message() << c.angles[0] << " " << c.angles[1] << " " << c.angles[2]);
        EXPECT_POINT((Point{m[0], m[1], m[2]}), c.x);
        EXPECT_POINT((Point{m[4], m[5], m[6]}), c.y);
        EXPECT_POINT((Point{m[8], m[9], m[10]}), c.z);
        EXPECT_POINT((Point{m[12], m[13], m[14]}), (Point{4, 5, 6}));
        EXPECT_EQ(m[15], 1.0f);
    }
}

// A rotation key and a rest pose of the same angles are the same rotation.
TEST(Pose, KeyQuaternionIsTheRestRotation)
{
    const float angles[][3] = {{0.3f, 0, 0}, {0, -1.2f, 0}, {0, 0, 2.5f}, {0.4f, -0.7f, 1.9f}, {3.0f, 1.0f, -2.0f}};
    for (const auto& a : angles) {
        char bone[256];
        std::snprintf(bone, sizeof bone, "\"b\"\n\"\"\n0 0 0 0 0 0 0\n0\n1\n1 %.9g %.9g %.9g\n", a[0], a[1], a[2]);
        FilePtr file = readText(bonesText({bone}));
        SkeletonPtr skeleton = skeletonOf(file.get());
        float world[16], rest[16], zero[3] = {0, 0, 0};
        msa::poseSkeleton(file.get(), skeleton.get(), 1, world);
        msa::poseRestMatrix(a, zero, rest);
        for (int k = 0; k < 16; k++)
            EXPECT_NEAR(world[k], rest[k], 1e-6f) << "element " << k << " of " << bone;
        float q[4];
        msa::poseKeyQuaternion(a, q);
        EXPECT_NEAR(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3], 1.0f, 1e-6f);
    }
}

// One bone at (1, 2, 3), turning from 0 at frame 1 to 90 degrees at frame
// 31 about one axis; the point one unit along x from it.
TEST(Pose, SingleBoneTurnsAboutEachAxis)
{
    struct Case {
        const char* lastKey;
        float frame;
        Point expected;
    } cases[] = {
        {"31 1.5707963 0 0", 31, {2, 2, 3}},          // x turning about x stays
        {"31 0 1.5707963 0", 31, {1, 2, 2}},          // x goes to -z
        {"31 0 0 1.5707963", 31, {1, 3, 3}},          // x goes to y
        {"31 0 0 1.5707963", 16, {1 + 0.70710678f, 2.70710678f, 3}}, // halfway, slerped
        {"31 0 0 1.5707963", -4, {2, 2, 3}},          // before the first key
        {"31 0 0 1.5707963", 1, {2, 2, 3}},           // at the first key
        {"31 0 0 1.5707963", 500, {1, 3, 3}},         // after the last key
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lastKey << " at frame " << c.frame);
        FilePtr file = readText(bonesText({std::string("\"b\"\n\"\"\n0 1 2 3 0 0 0\n0\n2\n1 0 0 0\n") + c.lastKey + "\n"}));
        SkeletonPtr skeleton = skeletonOf(file.get());
        EXPECT_POINT(posed(file.get(), skeleton.get(), c.frame, 0, {2, 2, 3}), c.expected);
        EXPECT_FLOAT_EQ(skeleton->length, 31);
    }
}

TEST(Pose, PositionKeysAreInterpolatedLinearly)
{
    FilePtr file = readText(bonesText({"\"b\"\n\"\"\n0 1 0 0 0 0 0\n2\n10 0 0 0\n30 4 -8 2\n0\n"}));
    SkeletonPtr skeleton = skeletonOf(file.get());
    struct Case {
        float frame;
        Point expected;
    } cases[] = {{0, {1, 0, 0}}, {10, {1, 0, 0}}, {15, {2, -2, 0.5f}}, {25, {4, -6, 1.5f}}, {30, {5, -8, 2}},
                 {99, {5, -8, 2}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "frame " << c.frame);
        EXPECT_POINT(posed(file.get(), skeleton.get(), c.frame, 0, {1, 0, 0}), c.expected);
    }
}

// From 3.1 to -0.083 about z the shorter way runs on past half a turn:
// the spin of the note-skins' mines.
TEST(Pose, SlerpTakesTheShorterWay)
{
    FilePtr file = readText(bonesText({"\"b\"\n\"\"\n0 0 0 0 0 0 0\n0\n2\n0 0 0 3.1\n10 0 0 -0.083185\n"}));
    SkeletonPtr skeleton = skeletonOf(file.get());
    double end = 2 * 3.14159265358979 - 0.083185;
    for (float frame : {2.5f, 5.0f, 7.5f}) {
        double angle = 3.1 + (end - 3.1) * frame / 10;
        EXPECT_POINT(posed(file.get(), skeleton.get(), frame, 0, {1, 0, 0}),
                     (Point{float(std::cos(angle)), float(std::sin(angle)), 0}));
    }
}

// The child comes first in the file; its rest turns about x, its key about
// z, so the order of rest and key shows in where its point goes.
TEST(Pose, ChainOfTwoBonesComposesKeyRestParent)
{
    FilePtr file = readText(bonesText({
        "\"child\"\n\"root\"\n0 2 0 0 1.5707963 0 0\n1\n1 0 1 0\n1\n10 0 0 1.5707963\n",
        "\"root\"\n\"\"\n0 0 0 0 0 0 0\n0\n2\n0 0 0 0\n10 0 0 1.5707963\n",
    }));
    SkeletonPtr skeleton = skeletonOf(file.get());
    ASSERT_EQ(skeleton->boneCount, 2u);
    EXPECT_EQ(skeleton->parents[0], 1);
    EXPECT_EQ(skeleton->parents[1], -1);
    EXPECT_EQ(skeleton->order[0], 1u);
    EXPECT_EQ(skeleton->warningCount, 0u);
    // At rest (frame 0 the root has no turn, the child its key's).
    float rest[16], world[32];
    msa::poseMultiply(skeleton->restLocal, skeleton->restWorld + 16, rest);
    for (int k = 0; k < 16; k++)
        EXPECT_NEAR(skeleton->restWorld[k], rest[k], 1e-6f);
    msa::poseSkeleton(file.get(), skeleton.get(), 10, world);
    // The child's origin: key position (0, 1, 0) through its rest turn about
    // x, to (0, 0, 1), plus (2, 0, 0); then the root's quarter turn about z.
    EXPECT_POINT((Point{world[12], world[13], world[14]}), (Point{0, 2, 1}));
    // (2, 0, 1) at rest is (0, 1, 0) in the child's frame: the key turns it
    // to (-1, 0, 0), moves it to (-1, 1, 0); rest: (1, 0, 1); root: (0, 1, 1).
    EXPECT_POINT(posed(file.get(), skeleton.get(), 10, 0, {2, 0, 1}), (Point{0, 1, 1}));
    // The root's own point only turns.
    EXPECT_POINT(posed(file.get(), skeleton.get(), 10, 1, {1, 0, 0}), (Point{0, 1, 0}));
    // A point of no bone stays.
    EXPECT_POINT(posed(file.get(), skeleton.get(), 10, -1, {2, 0, 1}), (Point{2, 0, 1}));
    EXPECT_POINT(posed(file.get(), skeleton.get(), 10, 7, {2, 0, 1}), (Point{2, 0, 1}));
}

TEST(Pose, BoneWithoutKeysStaysAtRest)
{
    FilePtr file = readText(bonesText({"\"b\"\n\"\"\n0 3 4 5 0.2 0.3 0.4\n0\n0\n"}));
    SkeletonPtr skeleton = skeletonOf(file.get());
    EXPECT_EQ(skeleton->length, 0.0f);
    for (float frame : {0.0f, 1.0f, 77.0f})
        EXPECT_POINT(posed(file.get(), skeleton.get(), frame, 0, {0.5f, -2, 9}), (Point{0.5f, -2, 9}));
}

TEST(Pose, MissingParentsAndCyclesBecomeRootsWithWarnings)
{
    FilePtr file = readText(bonesText({
        "\"a\"\n\"b\"\n0 1 0 0 0 0 0\n0\n0\n",
        "\"b\"\n\"a\"\n0 0 1 0 0 0 0\n0\n0\n",
        "\"c\"\n\"nowhere\"\n0 0 0 1 0 0 0\n0\n0\n",
        "\"d\"\n\"d\"\n0 0 0 0 0 0 0\n0\n1\n5 0 0 1\n",
        "\"e\"\n\"b\"\n0 0 0 0 0 0 0\n0\n0\n",
    }));
    SkeletonPtr skeleton = skeletonOf(file.get(), "cycle.txt");
    ASSERT_EQ(skeleton->boneCount, 5u);
    const int32_t parents[] = {-1, 0, -1, -1, 1};
    for (uint32_t b = 0; b < 5; b++)
        EXPECT_EQ(skeleton->parents[b], parents[b]) << "bone " << b;
    ASSERT_EQ(skeleton->warningCount, 3u);
    EXPECT_STREQ(skeleton->warnings[0],
                 "cycle.txt: bone 2 \"c\": its parent \"nowhere\" is no bone of the file; posed as a root");
    EXPECT_STREQ(skeleton->warnings[1], "cycle.txt: bone 0 \"a\": its parents lead back to it; posed as a root");
    EXPECT_STREQ(skeleton->warnings[2], "cycle.txt: bone 3 \"d\": its parents lead back to it; posed as a root");
    for (uint32_t i = 1; i < 5; i++) {
        uint32_t b = skeleton->order[i];
        if (skeleton->parents[b] < 0)
            continue;
        for (uint32_t j = i; j < 5; j++)
            EXPECT_NE(skeleton->order[j], uint32_t(skeleton->parents[b])) << "parent after bone " << b;
    }
    // e hangs from b from a: at rest e's origin is a's plus b's.
    EXPECT_POINT((Point{skeleton->restWorld[64 + 12], skeleton->restWorld[64 + 13], skeleton->restWorld[64 + 14]}),
                 (Point{1, 1, 0}));
}

TEST(Pose, LoopedFrame)
{
    struct Case {
        float frame, length, expected;
    } cases[] = {{10, 120, 10}, {130, 120, 10}, {240, 120, 0}, {-10, 120, 110}, {5, 0, 5}, {-3, -1, -3}};
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(msa::poseLoopedFrame(c.frame, c.length), c.expected) << c.frame << " in " << c.length;
}

// The keys' axis in the model: the key rotation's axis (all keys of the
// mines turn about one) through the bone's rest pose.
void keyAxis(const msa::MilkshapeFile* file, const msa::Skeleton* skeleton, double origin[3], double axis[3])
{
    const msa::MilkshapeBone& bone = file->bones[0];
    double local[3] = {0, 0, 0};
    for (uint32_t k = 0; k < bone.rotationKeyCount; k++)
        for (int i = 0; i < 3; i++)
            local[i] += std::fabs(bone.rotationKeys[k].value[i]);
    const float* rest = skeleton->restWorld;
    for (int j = 0; j < 3; j++) {
        origin[j] = rest[12 + j];
        axis[j] = 0;
        for (int i = 0; i < 3; i++)
            axis[j] += (local[i] > 0 ? 1.0 : 0.0) * rest[4 * i + j];
    }
}

TEST(Pose, RealMinesSpinAboutTheirOwnAxis)
{
    WITH_SHARED_DIR(shared, "real-world");
    const char* mines[] = {"itgmania/NoteSkins/dance/ddr-note/_mine model.txt",
                           "ITG-Noteskins/DDR Cel/_mine model.txt",
                           "Noteskin-Workshop-Cel-and-Metal/Metal - Workshop/_mine model.txt"};
    for (const char* mine : mines) {
        SCOPED_TRACE(mine);
        std::string path = shared + mine;
        char message[1024] = "";
        FilePtr file(msa::readMilkshape(path.c_str(), message, sizeof message, nullptr));
        ASSERT_TRUE(file) << message;
        ASSERT_EQ(file->boneCount, 1u);
        SkeletonPtr skeleton = skeletonOf(file.get(), mine);
        double origin[3], axis[3];
        keyAxis(file.get(), skeleton.get(), origin, axis);
        double axisLength = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
        ASSERT_NEAR(axisLength, 1.0, 1e-6) << "the keys turn about one axis";
        // The axis is the mine's own: it runs through the middle of its points.
        double centre[3] = {0, 0, 0}, radius = 0;
        size_t points = 0;
        for (uint32_t m = 0; m < file->meshCount; m++)
            for (uint32_t v = 0; v < file->meshes[m].vertexCount; v++, points++)
                for (int j = 0; j < 3; j++)
                    centre[j] += file->meshes[m].vertices[v].position[j];
        ASSERT_GT(points, 0u);
        for (double& c : centre)
            c /= double(points);
        auto offAxis = [&](const float* p, double* along) {
            double d[3] = {p[0] - origin[0], p[1] - origin[1], p[2] - origin[2]};
            *along = d[0] * axis[0] + d[1] * axis[1] + d[2] * axis[2];
            double r2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2] - *along * *along;
            return std::sqrt(std::max(r2, 0.0));
        };
        for (uint32_t m = 0; m < file->meshCount; m++)
            for (uint32_t v = 0; v < file->meshes[m].vertexCount; v++) {
                double along;
                radius = std::max(radius, offAxis(file->meshes[m].vertices[v].position, &along));
            }
        float centreF[3] = {float(centre[0]), float(centre[1]), float(centre[2])};
        double along;
        EXPECT_LT(offAxis(centreF, &along), 0.01 * radius);
        // Every point keeps its distance from the axis and its height along
        // it, and the mine does turn.
        std::vector<float> world(16);
        double moved = 0;
        for (float frame : {1.0f, 17.0f, 45.5f, 60.0f, 90.0f, 119.0f}) {
            msa::poseSkeleton(file.get(), skeleton.get(), frame, world.data());
            for (uint32_t m = 0; m < file->meshCount; m++)
                for (uint32_t v = 0; v < file->meshes[m].vertexCount; v++) {
                    const msa::MilkshapeVertex& vertex = file->meshes[m].vertices[v];
                    float out[3];
                    msa::posePoint(skeleton.get(), world.data(), vertex.boneIndex, vertex.position, out);
                    double restAlong, posedAlong;
                    double restRadius = offAxis(vertex.position, &restAlong);
                    EXPECT_NEAR(offAxis(out, &posedAlong), restRadius, 1e-4 * radius);
                    EXPECT_NEAR(posedAlong, restAlong, 1e-4 * radius);
                    for (int j = 0; j < 3; j++)
                        moved = std::max(moved, std::fabs(double(out[j]) - vertex.position[j]));
                }
        }
        EXPECT_GT(moved, 0.5 * radius);
    }
}

} // namespace

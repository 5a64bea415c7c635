// The angles glTF input makes of a joint's quaternion, against the rest
// matrix the pose library builds of them: the same rotation, and the
// quaternion of that matrix the one the angles came from.
#include "skin_import.h"

#include <msa/pose.h>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Angles that cover each octant, the turns by half and whole π, and the
// two gimbal locks (Y = ±90°, where X and Z share one axis) and their
// neighbourhood, where the angles are least sure.
const float CASES[][3] = {
    {0, 0, 0},           {0.3f, -0.7f, 1.1f},   {-2.9f, 0.4f, -0.2f}, {1.2351f, 1.569453f, 0},
    {3.14159f, 0, 0},    {0, 3.0f, 0},          {0, 0, -3.14159f},    {1.0f, 1.5707964f, 0.5f},
    {-0.4f, -1.5707964f, 2.0f}, {0.013652f, 0.0054f, -3.141593f}, {1.597108f, 1.570446f, 0},
    {-3.124657f, 1.570786f, 0}, {2.5f, -1.2f, -2.5f},
};

// The rotation as column vectors m[row * 3 + column] of the pose library's
// row-vector rest matrix.
void restRotation(const float angles[3], double m[9])
{
    const float zero[3] = {0, 0, 0};
    float rest[16];
    msa::poseRestMatrix(angles, zero, rest);
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            m[r * 3 + c] = rest[c * 4 + r];
}

TEST(SkinImport, AnglesOfAQuaternionMakeItsRestMatrix)
{
    for (const auto& angles : CASES) {
        SCOPED_TRACE(testing::Message() << angles[0] << " " << angles[1] << " " << angles[2]);
        float f[4];
        msa::poseKeyQuaternion(angles, f);
        double q[4] = {f[0], f[1], f[2], f[3]}, want[9], got[9];
        msa::skinQuaternionMatrix(q, want);
        float back[3];
        msa::skinQuaternionAngles(q, back);
        restRotation(back, got);
        for (int k = 0; k < 9; k++)
            EXPECT_NEAR(got[k], want[k], 1e-6) << k;
        // And the rest matrix of the original angles is the quaternion's.
        restRotation(angles, got);
        for (int k = 0; k < 9; k++)
            EXPECT_NEAR(got[k], want[k], 1e-6) << k;
    }
}

TEST(SkinImport, MatrixAndQuaternionAreOneTurn)
{
    // A quaternion on either side of w = 0 and with each of its parts the
    // largest: every branch of the matrix's quaternion.
    const double cases[][4] = {{0, 0, 0, 1}, {0.9, 0.1, -0.2, 0.1}, {0.1, -0.95, 0.2, 0.05},
                               {-0.2, 0.1, 0.97, 0.02}, {0.5, 0.5, -0.5, -0.5}};
    for (const auto& raw : cases) {
        double length = std::sqrt(raw[0] * raw[0] + raw[1] * raw[1] + raw[2] * raw[2] + raw[3] * raw[3]);
        double q[4] = {raw[0] / length, raw[1] / length, raw[2] / length, raw[3] / length}, m[9], back[4];
        msa::skinQuaternionMatrix(q, m);
        msa::skinMatrixQuaternion(m, back);
        double sign = q[0] * back[0] + q[1] * back[1] + q[2] * back[2] + q[3] * back[3] < 0 ? -1 : 1;
        for (int k = 0; k < 4; k++)
            EXPECT_NEAR(back[k] * sign, q[k], 1e-12) << k;
        // The product turns by its right side first.
        double turned[4], again[9];
        msa::skinQuaternionProduct(q, back, turned);
        msa::skinQuaternionMatrix(turned, again);
        for (int r = 0; r < 3; r++)
            for (int c = 0; c < 3; c++) {
                double mm = 0;
                for (int k = 0; k < 3; k++)
                    mm += m[r * 3 + k] * m[k * 3 + c];
                EXPECT_NEAR(again[r * 3 + c], mm, 1e-12);
            }
    }
}

} // namespace

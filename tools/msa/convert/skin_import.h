// The turns a glTF joint brings, put into the MilkShape 3D ASCII record's
// terms: three angles X, Y, Z for the rotation Rz(Z) * Ry(Y) * Rx(X) on
// column vectors (X turns first), the rotation msa/pose.h makes of them.
#pragma once

namespace msa {

// Quaternions as x, y, z, w; a * b turns by b first.
void skinQuaternionProduct(const double a[4], const double b[4], double out[4]);

// The rotation matrix of a unit quaternion, m[row * 3 + column], column vectors.
void skinQuaternionMatrix(const double q[4], double m[9]);

// The unit quaternion of a rotation matrix (as above).
void skinMatrixQuaternion(const double m[9], double q[4]);

// The angles of a rotation matrix: at Y = ±90° (where only X - Z or X + Z
// counts) Z is taken as 0.
void skinMatrixAngles(const double m[9], float angles[3]);

// The angles of a quaternion, which need not be of unit length (not zero).
void skinQuaternionAngles(const double q[4], float angles[3]);

} // namespace msa

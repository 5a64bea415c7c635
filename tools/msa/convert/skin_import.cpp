#include "skin_import.h"

#include <cmath>

namespace msa {

void skinQuaternionProduct(const double a[4], const double b[4], double out[4])
{
    double x = a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1];
    double y = a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0];
    double z = a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3];
    double w = a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2];
    out[0] = x, out[1] = y, out[2] = z, out[3] = w;
}

void skinQuaternionMatrix(const double q[4], double m[9])
{
    double x = q[0], y = q[1], z = q[2], w = q[3];
    m[0] = 1 - 2 * (y * y + z * z), m[1] = 2 * (x * y - z * w), m[2] = 2 * (x * z + y * w);
    m[3] = 2 * (x * y + z * w), m[4] = 1 - 2 * (x * x + z * z), m[5] = 2 * (y * z - x * w);
    m[6] = 2 * (x * z - y * w), m[7] = 2 * (y * z + x * w), m[8] = 1 - 2 * (x * x + y * y);
}

void skinMatrixQuaternion(const double m[9], double q[4])
{
    // From the largest of the four, which keeps the division away from zero.
    double trace = m[0] + m[4] + m[8];
    if (trace > 0) {
        double s = 2 * std::sqrt(trace + 1);
        q[3] = s / 4, q[0] = (m[7] - m[5]) / s, q[1] = (m[2] - m[6]) / s, q[2] = (m[3] - m[1]) / s;
    } else if (m[0] > m[4] && m[0] > m[8]) {
        double s = 2 * std::sqrt(1 + m[0] - m[4] - m[8]);
        q[3] = (m[7] - m[5]) / s, q[0] = s / 4, q[1] = (m[1] + m[3]) / s, q[2] = (m[2] + m[6]) / s;
    } else if (m[4] > m[8]) {
        double s = 2 * std::sqrt(1 + m[4] - m[0] - m[8]);
        q[3] = (m[2] - m[6]) / s, q[0] = (m[1] + m[3]) / s, q[1] = s / 4, q[2] = (m[5] + m[7]) / s;
    } else {
        double s = 2 * std::sqrt(1 + m[8] - m[0] - m[4]);
        q[3] = (m[3] - m[1]) / s, q[0] = (m[2] + m[6]) / s, q[1] = (m[5] + m[7]) / s, q[2] = s / 4;
    }
}

void skinMatrixAngles(const double m[9], float angles[3])
{
    // m = Rz(Z) Ry(Y) Rx(X): m[6] = -sin Y, m[7] = sin X cos Y, m[8] = cos X cos Y,
    // m[3] = cos Y sin Z, m[0] = cos Y cos Z.
    double cy = std::hypot(m[0], m[3]);
    double x, y = std::atan2(-m[6], cy), z;
    if (cy > 1e-9) {
        x = std::atan2(m[7], m[8]);
        z = std::atan2(m[3], m[0]);
    } else {
        // m[1] = sin(X - Z) at Y = 90°, -sin(X + Z) at -90°; m[4] = the cosine.
        x = std::atan2(m[6] < 0 ? m[1] : -m[1], m[4]);
        z = 0;
    }
    angles[0] = static_cast<float>(x);
    angles[1] = static_cast<float>(y);
    angles[2] = static_cast<float>(z);
}

void skinQuaternionAngles(const double q[4], float angles[3])
{
    double length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    double unit[4] = {q[0] / length, q[1] / length, q[2] / length, q[3] / length}, m[9];
    skinQuaternionMatrix(unit, m);
    skinMatrixAngles(m, angles);
}

} // namespace msa

/*
 * Converts rotations between axis-angle, quaternion, 3 x 3 matrix and a pair of direction vectors,
 * and interpolates them. Quaternions are the hub: axis-angle values are interpolated by way of
 * them, and vector pairs reach them through a basis matrix. Rotations without a usable axis become
 * the identity, written in axis-angle form as the axis (0, 0, 1) with angle 0.
 */
#include "core/RotationMath.h"

#include "core/Vec3f.h"

#include <algorithm>
#include <cmath>

namespace orbisk {

namespace {

constexpr double kEpsilon = 1e-9;

// Gives the angle and the unit axis of a quaternion; false when it has no usable axis.
bool AxisAndAngle(const double quaternion[4], double axis[3], double& angle)
{
    double length = std::sqrt(quaternion[0] * quaternion[0] + quaternion[1] * quaternion[1]
        + quaternion[2] * quaternion[2]);
    if (!(length >= kEpsilon))
        return false;
    angle = 2 * std::acos(std::clamp(quaternion[3], -1.0, 1.0));
    for (int i = 0; i < 3; ++i)
        axis[i] = quaternion[i] / length;
    return true;
}

} // namespace

void AxisAngleToQuaternionD(const double axisAngle[4], double quaternion[4])
{
    double x = axisAngle[0], y = axisAngle[1], z = axisAngle[2], angle = axisAngle[3];
    double d = x * x + y * y + z * z;
    // d is the squared length, so axes shorter than about 3.2e-5 count as none; a NaN does too.
    if (!(d >= kEpsilon)) {
        quaternion[0] = quaternion[1] = quaternion[2] = 0;
        quaternion[3] = 1;
        return;
    }
    // Dividing by the length here lets the axis have any usable size: (0, 0, 2) with angle pi has
    // d = 4 and s = 0.5, giving (0, 0, 1, 0).
    double s = std::sin(angle / 2) / std::sqrt(d);
    quaternion[0] = x * s;
    quaternion[1] = y * s;
    quaternion[2] = z * s;
    quaternion[3] = std::cos(angle / 2);
}

void QuaternionToAxisAngleD(const double quaternion[4], double axisAngle[4])
{
    double axis[3];
    double angle;
    if (!AxisAndAngle(quaternion, axis, angle)) {
        axisAngle[0] = axisAngle[1] = axisAngle[3] = 0;
        axisAngle[2] = 1;
        return;
    }
    std::copy(axis, axis + 3, axisAngle);
    axisAngle[3] = angle;
}

void QuaternionToAxisAngleF(const double quaternion[4], Vec3f& axis, double& angle)
{
    double unit[3];
    if (!AxisAndAngle(quaternion, unit, angle)) {
        axis.Set(0, 0, 1);
        angle = 0;
        return;
    }
    axis.Set(static_cast<float>(unit[0]), static_cast<float>(unit[1]), static_cast<float>(unit[2]));
}

void QuaternionSlerpD(const double q1[4], const double q2[4], double t, double out[4])
{
    double a[4];
    double b[4];
    std::copy(q1, q1 + 4, a);
    std::copy(q2, q2 + 4, b);
    double c = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
    double sign = 1;
    // q and -q are the same rotation. Flipping the sign of q2's share keeps the angle within a
    // quarter turn in quaternion space, so at t = 1 the result may be -q2.
    if (c < 0) {
        c = -c;
        sign = -1;
    }
    double u = 1 - t;
    double v = t;
    // Close to c = 1 the sine nears zero, so the linear weights stay. This also keeps a c above 1,
    // from inputs not quite unit, away from acos.
    if (1 - c > kEpsilon) {
        double theta = std::acos(c);
        double sine = std::sin(theta);
        u = std::sin((1 - t) * theta) / sine;
        v = std::sin(t * theta) / sine;
    }
    for (int i = 0; i < 4; ++i)
        out[i] = u * a[i] + sign * v * b[i];
}

void SlerpAxisAngleD(const double r1[4], const double r2[4], double t, double out[4])
{
    double q1[4];
    double q2[4];
    AxisAngleToQuaternionD(r1, q1);
    AxisAngleToQuaternionD(r2, q2);
    QuaternionSlerpD(q1, q2, t, out);
    // Reading and writing out is fine here, because the axis and angle are worked out in locals
    // before the first element is stored.
    QuaternionToAxisAngleD(out, out);
}

void QuaternionToMatrix3D(const double quaternion[4], double m[9])
{
    double x = quaternion[0], y = quaternion[1], z = quaternion[2], w = quaternion[3];
    // Dividing by the squared length makes the scale of the quaternion irrelevant, but it must not
    // be all zeros. For (0, 0, 1, 1), n = 1 and zz = wz = 1, so the first row is 0, -1, 0: a
    // quarter turn about z.
    double n = 2 / (x * x + y * y + z * z + w * w);
    double xx = n * x * x, yy = n * y * y, zz = n * z * z;
    double xy = n * x * y, xz = n * x * z, yz = n * y * z;
    double wx = n * w * x, wy = n * w * y, wz = n * w * z;
    m[0] = 1 - (yy + zz);
    m[1] = xy - wz;
    m[2] = xz + wy;
    m[3] = xy + wz;
    m[4] = 1 - (xx + zz);
    m[5] = yz - wx;
    m[6] = xz - wy;
    m[7] = yz + wx;
    m[8] = 1 - (xx + yy);
}

void Matrix3ToQuaternionD(const double m[9], double quaternion[4])
{
    auto at = [m](int r, int c) { return m[r * 3 + c]; };
    double trace = at(0, 0) + at(1, 1) + at(2, 2);
    if (trace > 0) {
        double s = std::sqrt(trace + 1);
        quaternion[3] = s / 2;
        s = 0.5 / s;
        quaternion[0] = (at(2, 1) - at(1, 2)) * s;
        quaternion[1] = (at(0, 2) - at(2, 0)) * s;
        quaternion[2] = (at(1, 0) - at(0, 1)) * s;
        return;
    }
    // With no positive trace w may be near zero and unfit as a divisor, so the largest diagonal
    // element picks the component to start from. The diagonal 1, -1, -1 gives i = 0, s = 2, x = 1
    // and w = 0.
    int i = 0;
    if (at(1, 1) > at(0, 0))
        i = 1;
    if (at(2, 2) > at(i, i))
        i = 2;
    int j = (i + 1) % 3;
    int k = (j + 1) % 3;
    double s = std::sqrt(at(i, i) - (at(j, j) + at(k, k)) + 1);
    double q[3];
    q[i] = s / 2;
    s = 0.5 / s;
    double w = (at(k, j) - at(j, k)) * s;
    q[j] = (at(j, i) + at(i, j)) * s;
    q[k] = (at(k, i) + at(i, k)) * s;
    std::copy(q, q + 3, quaternion);
    quaternion[3] = w;
}

void BasisFromVectors(const double u[3], const double v[3], double m[9])
{
    double a[3] = { u[0], u[1], u[2] };
    double b[3] = { v[0], v[1], v[2] };
    double cross[3]
        = { b[1] * a[2] - b[2] * a[1], b[2] * a[0] - b[0] * a[2], b[0] * a[1] - b[1] * a[0] };
    for (int r = 0; r < 3; ++r) {
        m[r * 3 + 0] = cross[r];
        m[r * 3 + 1] = b[r];
        m[r * 3 + 2] = a[r];
    }
}

void VectorsFromBasis(const double m[9], double u[3], double v[3])
{
    double column2[3] = { m[2], m[5], m[8] };
    double column1[3] = { m[1], m[4], m[7] };
    std::copy(column2, column2 + 3, u);
    std::copy(column1, column1 + 3, v);
}

// Nothing on this path normalises, so u and v should be perpendicular unit vectors for the matrix
// to be a rotation. u = (0, 0, 1) and v = (0, 1, 0) give the identity.
void RotationFromVectors(const double u[3], const double v[3], double quaternion[4])
{
    double m[9];
    BasisFromVectors(u, v, m);
    Matrix3ToQuaternionD(m, quaternion);
}

// u and v come out as the rotated z and y axes; the first column is dropped, since it is v x u.
void RotationToVectors(const double quaternion[4], double u[3], double v[3])
{
    double m[9];
    QuaternionToMatrix3D(quaternion, m);
    VectorsFromBasis(m, u, v);
}

void RotationFromVectorsAxisAngle(const double u[3], const double v[3], Vec3f& axis, double& angle)
{
    double quaternion[4];
    RotationFromVectors(u, v, quaternion);
    QuaternionToAxisAngleF(quaternion, axis, angle);
}

} // namespace orbisk

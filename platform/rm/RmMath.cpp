/*
 * Implements the vector, matrix, quaternion and colour arithmetic of the layer as free functions
 * without shared state. Points are rows multiplied from the left, so translation sits in the
 * fourth row and a product applies its left factor first. Functions that need an axis normalize
 * their own copy of it and fall back to a result without rotation when it has no usable length.
 */
#include "platform/rm/RmMath.h"

#include <algorithm>
#include <cmath>

namespace orbisk {

// Maps 0..1 to 0..255 with rounding, so 0.5 gives 127.5 + 0.5 = 128. The negated test sends NaN to
// 0 along with negative values, and the clamps keep the result in one byte, so that channels
// cannot spill into each other when packed.
static uint32_t ColorByte(float value)
{
    if (!(value > 0))
        return 0;
    if (value >= 1)
        return 255;
    return static_cast<uint32_t>(value * 255.0f + 0.5f);
}

RmColor RmCreateColorRGB(float red, float green, float blue)
{
    return RmCreateColorRGBA(red, green, blue, 1.0f);
}

RmColor RmCreateColorRGBA(float red, float green, float blue, float alpha)
{
    return (ColorByte(alpha) << 24) | (ColorByte(red) << 16) | (ColorByte(green) << 8)
        | ColorByte(blue);
}

float RmLength(RmVector a)
{
    return std::sqrt(RmDot(a, a));
}

bool RmNormalize(RmVector& a)
{
    float length = RmLength(a);
    // The limit keeps the reciprocal finite. A length that overflowed to infinity is refused as
    // well, since scaling by its reciprocal would give zeros or NaN.
    if (!(length > 1e-20f) || !std::isfinite(length))
        return false;
    a = a * (1.0f / length);
    return true;
}

// Rodrigues' formula: the part of v along the axis stays and the part across it turns. It agrees
// with RmRotation for the same axis and angle.
RmVector RmRotateVector(RmVector v, RmVector axis, float angle)
{
    if (!RmNormalize(axis))
        return v;
    float c = std::cos(angle);
    float s = std::sin(angle);
    return v * c + RmCross(axis, v) * s + axis * (RmDot(axis, v) * (1 - c));
}

RmMatrix RmIdentity()
{
    return RmMatrix {};
}

RmMatrix RmMultiply(const RmMatrix& a, const RmMatrix& b)
{
    // The product is built in a local, so a caller may assign it to either operand.
    RmMatrix r;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j]
                + a.m[i][3] * b.m[3][j];
        }
    }
    return r;
}

RmMatrix RmTranslation(float x, float y, float z)
{
    RmMatrix r;
    r.m[3][0] = x;
    r.m[3][1] = y;
    r.m[3][2] = z;
    return r;
}

RmMatrix RmScaling(float x, float y, float z)
{
    RmMatrix r;
    r.m[0][0] = x;
    r.m[1][1] = y;
    r.m[2][2] = z;
    return r;
}

RmMatrix RmRotation(RmVector axis, float angle)
{
    RmMatrix r;
    if (!RmNormalize(axis))
        return r;
    float c = std::cos(angle);
    float s = std::sin(angle);
    float t = 1 - c;
    float x = axis.x, y = axis.y, z = axis.z;
    // The transpose of the column-vector rotation, for row vectors.
    r.m[0][0] = c + x * x * t;
    r.m[0][1] = y * x * t + z * s;
    r.m[0][2] = z * x * t - y * s;
    r.m[1][0] = x * y * t - z * s;
    r.m[1][1] = c + y * y * t;
    r.m[1][2] = z * y * t + x * s;
    r.m[2][0] = x * z * t + y * s;
    r.m[2][1] = y * z * t - x * s;
    r.m[2][2] = c + z * z * t;
    return r;
}

// The left half of the work array starts as the source and the right half as the identity; row
// steps that turn the left into the identity turn the right into the inverse. The source is copied
// first, so both arguments may be the same matrix.
bool RmInvert(const RmMatrix& source, RmMatrix& inverse)
{
    // Gauss-Jordan elimination with partial pivoting, in double precision.
    double a[4][8];
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            a[i][j] = source.m[i][j];
            a[i][j + 4] = i == j ? 1.0 : 0.0;
        }
    }
    for (int col = 0; col < 4; ++col) {
        int pivot = col;
        // Takes the largest entry left in the column as pivot: dividing by a small one would
        // magnify rounding errors, and a zero on the diagonal does not by itself mean a singular
        // matrix.
        for (int row = col + 1; row < 4; ++row) {
            if (std::fabs(a[row][col]) > std::fabs(a[pivot][col]))
                pivot = row;
        }
        // No usable pivot means a singular matrix. The negated test catches a NaN pivot as well.
        if (!(std::fabs(a[pivot][col]) > 1e-30)) {
            inverse = RmIdentity();
            return false;
        }
        if (pivot != col) {
            for (int j = 0; j < 8; ++j)
                std::swap(a[pivot][j], a[col][j]);
        }
        double scale = 1.0 / a[col][col];
        for (int j = 0; j < 8; ++j)
            a[col][j] *= scale;
        for (int row = 0; row < 4; ++row) {
            if (row == col)
                continue;
            double factor = a[row][col];
            if (factor == 0)
                continue;
            for (int j = 0; j < 8; ++j)
                a[row][j] -= factor * a[col][j];
        }
    }
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j)
            inverse.m[i][j] = static_cast<float>(a[i][j + 4]);
    }
    return true;
}

RmVector RmTransformPoint(RmVector p, const RmMatrix& m)
{
    RmVector r {
        p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
        p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
        p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2],
    };
    float w = p.x * m.m[0][3] + p.y * m.m[1][3] + p.z * m.m[2][3] + m.m[3][3];
    // Divides only when the matrix has a projective part. With w = 0 the point has no finite
    // image, and the undivided sums are returned.
    if (w != 1.0f && w != 0.0f)
        r = r * (1.0f / w);
    return r;
}

// Leaves out the fourth row, so translation does not move a direction. The length is not restored
// after scaling.
RmVector RmTransformDirection(RmVector d, const RmMatrix& m)
{
    return {
        d.x * m.m[0][0] + d.y * m.m[1][0] + d.z * m.m[2][0],
        d.x * m.m[0][1] + d.y * m.m[1][1] + d.z * m.m[2][1],
        d.x * m.m[0][2] + d.y * m.m[1][2] + d.z * m.m[2][2],
    };
}

RmVector4 RmTransform4(RmVector4 p, const RmMatrix& m)
{
    RmVector4 r;
    r.x = p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + p.w * m.m[3][0];
    r.y = p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + p.w * m.m[3][1];
    r.z = p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + p.w * m.m[3][2];
    r.w = p.x * m.m[0][3] + p.y * m.m[1][3] + p.z * m.m[2][3] + p.w * m.m[3][3];
    return r;
}

// Determinant of the upper left 3x3 part, without translation. It is negative when the matrix
// mirrors.
float RmDeterminant3(const RmMatrix& m)
{
    return m.m[0][0] * (m.m[1][1] * m.m[2][2] - m.m[1][2] * m.m[2][1])
        - m.m[0][1] * (m.m[1][0] * m.m[2][2] - m.m[1][2] * m.m[2][0])
        + m.m[0][2] * (m.m[1][0] * m.m[2][1] - m.m[1][1] * m.m[2][0]);
}

bool RmIsFinite(const RmMatrix& m)
{
    for (const auto& row : m.m) {
        for (float value : row) {
            if (!std::isfinite(value))
                return false;
        }
    }
    return true;
}

// Before applies the added transform first, After applies it last. With a current move of 1 along
// x and an added scale of 2, the point x = 1 goes to 2 + 1 = 3 for Before, to (1 + 1) * 2 = 4 for
// After and to 2 for Replace. A value outside the enum keeps the current matrix.
RmMatrix RmCombineMatrix(const RmMatrix& current, const RmMatrix& added, RmCombine combine)
{
    switch (combine) {
    case RmCombine::Replace:
        return added;
    case RmCombine::Before:
        return RmMultiply(added, current);
    case RmCombine::After:
        return RmMultiply(current, added);
    }
    return current;
}

RmQuaternion RmQuaternionFromRotation(RmVector axis, float angle)
{
    RmQuaternion q;
    if (!RmNormalize(axis))
        return q;
    // Half angles, because q v q* applies the quaternion twice.
    q.s = std::cos(angle * 0.5f);
    q.v = axis * std::sin(angle * 0.5f);
    return q;
}

RmQuaternion RmQuaternionMultiply(const RmQuaternion& a, const RmQuaternion& b)
{
    // Hamilton product a b: b is applied first when rotating with q v q*.
    RmQuaternion r;
    r.s = a.s * b.s - RmDot(a.v, b.v);
    r.v = b.v * a.s + a.v * b.s + RmCross(a.v, b.v);
    return r;
}

RmQuaternion RmQuaternionSlerp(const RmQuaternion& a, const RmQuaternion& b, float t)
{
    float cosine = a.s * b.s + RmDot(a.v, b.v);
    RmQuaternion target = b;
    // q and -q are the same rotation. Negating the target when the cosine is negative makes the
    // blend take the shorter way round.
    if (cosine < 0) {
        cosine = -cosine;
        target.s = -b.s;
        target.v = -b.v;
    }
    float wa, wb;
    // For nearly equal rotations the sine below comes close to zero, so the weights are taken
    // linearly; the normalization at the end restores unit length.
    if (cosine > 0.9999f) {
        wa = 1 - t;
        wb = t;
    } else {
        float angle = std::acos(std::min(cosine, 1.0f));
        float sine = std::sin(angle);
        wa = std::sin((1 - t) * angle) / sine;
        wb = std::sin(t * angle) / sine;
    }
    RmQuaternion r;
    r.s = a.s * wa + target.s * wb;
    r.v = a.v * wa + target.v * wb;
    float length = std::sqrt(r.s * r.s + RmDot(r.v, r.v));
    if (length > 0) {
        r.s /= length;
        r.v = r.v * (1 / length);
    }
    return r;
}

// Expects a unit quaternion, as the formula does not divide by its length. The signs match
// RmRotation, so both ways give the same matrix for one axis and angle.
RmMatrix RmQuaternionToMatrix(const RmQuaternion& q)
{
    float w = q.s, x = q.v.x, y = q.v.y, z = q.v.z;
    RmMatrix r;
    // Row-vector form of the rotation q v q*.
    r.m[0][0] = 1 - 2 * (y * y + z * z);
    r.m[0][1] = 2 * (x * y + w * z);
    r.m[0][2] = 2 * (x * z - w * y);
    r.m[1][0] = 2 * (x * y - w * z);
    r.m[1][1] = 1 - 2 * (x * x + z * z);
    r.m[1][2] = 2 * (y * z + w * x);
    r.m[2][0] = 2 * (x * z + w * y);
    r.m[2][1] = 2 * (y * z - w * x);
    r.m[2][2] = 1 - 2 * (x * x + y * y);
    return r;
}

} // namespace orbisk

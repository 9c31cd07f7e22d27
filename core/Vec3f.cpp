/*
 * Does the arithmetic of three-float vectors, leaving vector results in the object it is called
 * on. The operations compute all components before storing any, so an operand may be the target
 * itself, which the compound operators rely on. Scale uses the two range tests to keep overflow
 * and tiny remainders out of its result, and the angle tests build on Normalize and Cross.
 */
#include "core/Vec3f.h"

#include "core/Assert.h"
#include "core/Matrix4f.h"
#include "core/Quaternion.h"

#include <algorithm>
#include <cmath>

namespace orbisk {

namespace {

constexpr float kNearlyZero = 1e-7f;
constexpr float kLargest = 1e38f;

} // namespace

Vec3f Vec3f::FromMatrixColumn(const Matrix4f& m, int c)
{
    if (c < 0 || c > 2)
        return {};
    return { m.At(0, c), m.At(1, c), m.At(2, c) };
}

float& Vec3f::operator[](int i)
{
    ORBISK_ASSERT(i >= 0 && i < 3 && "vector component out of range");
    return i == 0 ? x : i == 1 ? y : z;
}

float Vec3f::operator[](int i) const
{
    ORBISK_ASSERT(i >= 0 && i < 3 && "vector component out of range");
    return i == 0 ? x : i == 1 ? y : z;
}

void Vec3f::Add(const Vec3f& a, const Vec3f& b)
{
    Set(a.x + b.x, a.y + b.y, a.z + b.z);
}

Vec3f& Vec3f::operator+=(const Vec3f& v)
{
    Add(*this, v);
    return *this;
}

void Vec3f::Subtract(const Vec3f& a, const Vec3f& b)
{
    Set(a.x - b.x, a.y - b.y, a.z - b.z);
}

Vec3f& Vec3f::operator-=(const Vec3f& v)
{
    Subtract(*this, v);
    return *this;
}

void Vec3f::Cross(const Vec3f& a, const Vec3f& b)
{
    Set(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

float Vec3f::Length() const
{
    // In double so that very short and very long vectors neither underflow nor overflow.
    return static_cast<float>(std::sqrt(double(x) * x + double(y) * y + double(z) * z));
}

void Vec3f::Scale(float s, const Vec3f& v)
{
    // Kept apart from the target because v may be this vector and is still needed when the product
    // is refused: 1e30 times (1e10, 0, 0) overflows a float, so v stays.
    Vec3f result(s * v.x, s * v.y, s * v.z);
    if (result.IsOutOfRange())
        *this = v;
    else if (result.IsNearlyZero())
        Set(0, 0, 0);
    else
        *this = result;
}

Vec3f& Vec3f::operator*=(float s)
{
    Scale(s, *this);
    return *this;
}

bool Vec3f::Normalize()
{
    double length = std::sqrt(double(x) * x + double(y) * y + double(z) * z);
    // Written as a negation so that a NaN length fails too. In double, (1e-30, 0, 0) still has a
    // usable square and becomes (1, 0, 0).
    if (!(length > 1e-38))
        return false;
    Set(static_cast<float>(x / length), static_cast<float>(y / length),
        static_cast<float>(z / length));
    return true;
}

bool Vec3f::IsNearlyZero() const
{
    // Compares squares to save the root: true for lengths below 1e-7.
    return LengthSquared() < kNearlyZero * kNearlyZero;
}

bool Vec3f::IsOutOfRange() const
{
    // Negated so that NaN, which fails both comparisons, counts as outside.
    auto outside = [](float value) { return !(value >= -kLargest && value <= kLargest); };
    return outside(x) || outside(y) || outside(z);
}

float Vec3f::SineOfAngleTo(const Vec3f& v) const
{
    Vec3f a = *this;
    Vec3f b = v;
    a.Normalize();
    b.Normalize();
    Vec3f c;
    c.Cross(a, b);
    // Rounding can lift the sine of unit vectors slightly above 1. A zero vector stays zero
    // through Normalize and gives 0, so IsParallel holds for it with any finite direction.
    return std::min(c.Length(), 1.0f);
}

bool Vec3f::IsParallel(const Vec3f& v) const
{
    return SineOfAngleTo(v) < kNearlyZero;
}

void Vec3f::TransformPoint(const Matrix4f& m, const Vec3f& p)
{
    const float* e = m.Data();
    Vec3f q = p;
    // Row 3 of the matrix is not read, so there is no perspective division.
    Set(e[0] * q.x + e[1] * q.y + e[2] * q.z + e[3], e[4] * q.x + e[5] * q.y + e[6] * q.z + e[7],
        e[8] * q.x + e[9] * q.y + e[10] * q.z + e[11]);
}

void Vec3f::TransformPointTransposed(const Vec3f& p, const Matrix4f& m)
{
    const float* e = m.Data();
    Vec3f q = p;
    Set(q.x * e[0] + q.y * e[4] + q.z * e[8] + e[12], q.x * e[1] + q.y * e[5] + q.z * e[9] + e[13],
        q.x * e[2] + q.y * e[6] + q.z * e[10] + e[14]);
}

void Vec3f::Rotate(const Quaternion& q, const Vec3f& v)
{
    Vec3f qv(q.x, q.y, q.z);
    Vec3f p = v;
    Vec3f cross;
    cross.Cross(qv, p);
    float along = 2 * qv.Dot(p);
    float keep = q.w * q.w - qv.Dot(qv);
    float turn = 2 * q.w;
    // A quarter turn about z has q.z and q.w near 0.7071. For v = (1, 0, 0), along and keep are 0,
    // turn is 1.4142 and cross is (0, 0.7071, 0), which gives (0, 1, 0).
    Set(along * qv.x + keep * p.x + turn * cross.x, along * qv.y + keep * p.y + turn * cross.y,
        along * qv.z + keep * p.z + turn * cross.z);
}

} // namespace orbisk

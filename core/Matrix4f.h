#pragma once

#include "core/Vec3f.h"

namespace orbisk {

class Quaternion;

// A 4 x 4 float matrix, row-major: element (r, c) is at r * 4 + c. Points are column vectors,
// so the translation is column 3. Products copy their operands first, so the result may be
// either operand.
class Matrix4f {
public:
    Matrix4f() { SetIdentity(); }
    Matrix4f(const Vec3f& xAxis, const Vec3f& yAxis, const Vec3f& zAxis, const Vec3f& origin)
    {
        SetAxes(xAxis, yAxis, zAxis, origin);
    }
    // Rotation about an axis through the origin.
    Matrix4f(const Vec3f& axis, float angle);

    void SetIdentity();
    // The three axes as columns 0..2 and the origin as column 3.
    void SetAxes(const Vec3f& xAxis, const Vec3f& yAxis, const Vec3f& zAxis, const Vec3f& origin);

    float At(int r, int c) const;
    float& At(int r, int c);
    const float* Data() const { return m_m; }
    float* Data() { return m_m; }

    void SetTranslation(const Vec3f& v);
    void SetScale(const Vec3f& v);
    void SetRotation(const Quaternion& q);
    // Writes only the upper 3 x 3; the other elements stay.
    void SetRotationPart(const Quaternion& q);
    // Rotation about the axis through centre; an axis of zero length gives the identity.
    void SetAxisRotation(const Vec3f& centre, const Vec3f& axis, float angle);

    // this := a * b: applied to a point, b acts first.
    void Multiply(const Matrix4f& a, const Matrix4f& b);

    // this := the inverse of m. A singular m gives the identity and false.
    bool Invert(const Matrix4f& m);
    bool Invert() { return Invert(*this); }

    void Decompose(Vec3f& translation, Quaternion& rotation, Vec3f& scale) const;

private:
    float m_m[16];
};

} // namespace orbisk

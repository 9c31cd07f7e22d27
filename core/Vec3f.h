#pragma once

namespace orbisk {

class Matrix4f;
class Quaternion;

// A point or direction of three floats. Plain value arithmetic; safe to copy between threads.
class Vec3f {
public:
    Vec3f() = default;
    Vec3f(float newX, float newY, float newZ)
        : x(newX)
        , y(newY)
        , z(newZ)
    {
    }
    explicit Vec3f(const float* values)
        : x(values[0])
        , y(values[1])
        , z(values[2])
    {
    }

    // Column c (rows 0..2) of m; a column outside 0..2 gives (0, 0, 0).
    static Vec3f FromMatrixColumn(const Matrix4f& m, int c);

    void Set(float newX, float newY, float newZ)
    {
        x = newX;
        y = newY;
        z = newZ;
    }
    float& operator[](int i);
    float operator[](int i) const;

    void Add(const Vec3f& a, const Vec3f& b);
    Vec3f& operator+=(const Vec3f& v);
    void Subtract(const Vec3f& a, const Vec3f& b);
    Vec3f& operator-=(const Vec3f& v);
    void Cross(const Vec3f& a, const Vec3f& b);
    float Dot(const Vec3f& v) const { return x * v.x + y * v.y + z * v.z; }
    float Length() const;
    float LengthSquared() const { return Dot(*this); }

    // this := s * v, flushed to zero when tiny; a result that overflows or is not a number is
    // replaced by v unchanged.
    void Scale(float s, const Vec3f& v);
    Vec3f& operator*=(float s);

    // Scales to unit length and gives true; a vector too short to normalise is left as it is.
    bool Normalize();
    bool IsNearlyZero() const;
    bool IsOutOfRange() const;

    // Sine of the angle between the two directions, in [0, 1].
    float SineOfAngleTo(const Vec3f& v) const;
    // True for parallel and for opposite directions.
    bool IsParallel(const Vec3f& v) const;

    // this := m * (p, 1).
    void TransformPoint(const Matrix4f& m, const Vec3f& p);
    // this := (p, 1) * m: the translation comes from row 3.
    void TransformPointTransposed(const Vec3f& p, const Matrix4f& m);
    // this := q v q*; a quaternion that is not unit also scales by its squared norm.
    void Rotate(const Quaternion& q, const Vec3f& v);

    float x = 0;
    float y = 0;
    float z = 0;
};

} // namespace orbisk

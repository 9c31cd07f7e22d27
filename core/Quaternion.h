#pragma once

#include "core/Vec3f.h"

namespace orbisk {

class Matrix4f;

// A rotation as (x, y, z, w): the rotation by angle a about the unit axis n is
// (n sin(a/2), cos(a/2)).
class Quaternion {
public:
    Quaternion() = default;
    Quaternion(float newX, float newY, float newZ, float newW)
        : x(newX)
        , y(newY)
        , z(newZ)
        , w(newW)
    {
    }
    explicit Quaternion(const Matrix4f& m) { SetFromMatrix(m); }
    Quaternion(const Vec3f& axis, float angle) { SetAxisAngle(axis, angle); }

    void SetIdentity() { Set(0, 0, 0, 1); }
    void Set(float newX, float newY, float newZ, float newW)
    {
        x = newX;
        y = newY;
        z = newZ;
        w = newW;
    }
    // Component 0..3; any other index gives 0.
    float operator[](int i) const;

    // From the upper 3 x 3 of m, which should be a rotation.
    void SetFromMatrix(const Matrix4f& m);
    // An axis that cannot be normalised gives the identity.
    void SetAxisAngle(const Vec3f& axis, float angle);

    // this := p * q, the rotation q followed by p.
    void Multiply(const Quaternion& p, const Quaternion& q);

    // From p (t = 0) to q (t = 1). There is no sign flip: when p and q lie in opposite
    // half-spaces the longer arc is taken (QuaternionSlerpD takes the shorter one).
    void Slerp(const Quaternion& p, const Quaternion& q, float t);

    // A rotation without a usable axis gives the axis (0, 0, 1) and the angle 0.
    void ToAxisAngle(Vec3f& axis, float& angle) const;

    float x = 0;
    float y = 0;
    float z = 0;
    float w = 1;
};

} // namespace orbisk

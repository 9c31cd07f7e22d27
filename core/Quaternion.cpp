/*
 * Builds float quaternions from a matrix or an axis and angle, combines them, and turns them back
 * into an axis and angle. No result is normalised, so products and interpolations carry on the
 * lengths of their inputs. Slerp divides the lengths out only to measure the angle.
 */
#include "core/Quaternion.h"

#include "core/Matrix4f.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orbisk {

float Quaternion::operator[](int i) const
{
    switch (i) {
    case 0:
        return x;
    case 1:
        return y;
    case 2:
        return z;
    case 3:
        return w;
    default:
        return 0;
    }
}

void Quaternion::SetFromMatrix(const Matrix4f& m)
{
    float trace = m.At(0, 0) + m.At(1, 1) + m.At(2, 2);
    if (trace > 0) {
        // For a rotation trace + 1 is 4w², so s is 2w, and each off-diagonal difference is 4w
        // times a component. The identity has trace 3, which gives s = 2, w = 1 and x = y = z = 0.
        float s = std::sqrt(trace + 1);
        w = s / 2;
        s = 0.5f / s;
        x = (m.At(2, 1) - m.At(1, 2)) * s;
        y = (m.At(0, 2) - m.At(2, 0)) * s;
        z = (m.At(1, 0) - m.At(0, 1)) * s;
        return;
    }
    // Build from the largest diagonal element so that s stays well away from zero.
    int i = 0;
    if (m.At(1, 1) > m.At(0, 0))
        i = 1;
    if (m.At(2, 2) > m.At(i, i))
        i = 2;
    int j = (i + 1) % 3;
    int k = (j + 1) % 3;
    float q[3];
    // A half turn about z has the diagonal -1, -1, 1: i = 2 and s = sqrt(1 + 2 + 1) = 2, so z = 1
    // and w = 0.
    float s = std::sqrt(m.At(i, i) - (m.At(j, j) + m.At(k, k)) + 1);
    q[i] = s / 2;
    s = 0.5f / s;
    w = (m.At(k, j) - m.At(j, k)) * s;
    q[j] = (m.At(j, i) + m.At(i, j)) * s;
    q[k] = (m.At(k, i) + m.At(i, k)) * s;
    x = q[0];
    y = q[1];
    z = q[2];
}

void Quaternion::SetAxisAngle(const Vec3f& axis, float angle)
{
    Vec3f a = axis;
    if (!a.Normalize()) {
        SetIdentity();
        return;
    }
    float s = std::sin(angle / 2);
    Set(a.x * s, a.y * s, a.z * s, std::cos(angle / 2));
}

void Quaternion::Multiply(const Quaternion& p, const Quaternion& q)
{
    Quaternion a = p;
    Quaternion b = q;
    Set(a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
        a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
        a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w,
        a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z);
}

void Quaternion::Slerp(const Quaternion& p, const Quaternion& q, float t)
{
    Quaternion a = p;
    Quaternion b = q;
    // The cosine of the angle between them, measured on the directions: float quaternions are
    // rarely exactly unit, and q against -q must still be seen as opposite.
    double dot = double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z + double(a.w) * b.w;
    double norms
        = std::sqrt((double(a.x) * a.x + double(a.y) * a.y + double(a.z) * a.z + double(a.w) * a.w)
            * (double(b.x) * b.x + double(b.y) * b.y + double(b.z) * b.z + double(b.w) * b.w));
    double c = norms > 0 ? dot / norms : 0;
    double u;
    double v;
    // Rounding can push c just past 1 or -1. The two tests keep such values from acos and avoid
    // dividing by a sine near zero; nearly equal directions keep the linear weights.
    if (1 + c > 1e-12) {
        u = 1 - t;
        v = t;
        if (1 - c > 1e-12) {
            double theta = std::acos(c);
            double sine = std::sin(theta);
            u = std::sin((1 - t) * theta) / sine;
            v = std::sin(t * theta) / sine;
        }
    } else {
        // Opposite ends: turn through a quaternion perpendicular to p.
        b.Set(-a.y, a.x, -a.w, a.z);
        // The new b is as long as a, so the weights walk a half circle: a at t = 0, b at 0.5, -a
        // at 1.
        u = std::cos(t * std::numbers::pi);
        v = std::sin(t * std::numbers::pi);
    }
    Set(static_cast<float>(u * a.x + v * b.x), static_cast<float>(u * a.y + v * b.y),
        static_cast<float>(u * a.z + v * b.z), static_cast<float>(u * a.w + v * b.w));
}

void Quaternion::ToAxisAngle(Vec3f& axis, float& angle) const
{
    float length = Vec3f(x, y, z).Length();
    // The negated test also catches a NaN length.
    if (!(length >= 1e-12f)) {
        axis.Set(0, 0, 1);
        angle = 0;
        return;
    }
    angle = 2 * std::acos(std::clamp(w, -1.0f, 1.0f));
    axis.Set(x / length, y / length, z / length);
}

} // namespace orbisk

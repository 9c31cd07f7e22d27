#pragma once

#include "platform/rm/RmTypes.h"

namespace orbisk {

// Vector and matrix helpers of the retained-mode layer. Matrices are for row vectors
// (p' = p M); rotations turn by the right-hand rule about their axis as the numbers stand,
// which in the layer's left-handed coordinates looks clockwise from the axis tip.

inline RmVector operator+(RmVector a, RmVector b)
{
    return { a.x + b.x, a.y + b.y, a.z + b.z };
}
inline RmVector operator-(RmVector a, RmVector b)
{
    return { a.x - b.x, a.y - b.y, a.z - b.z };
}
inline RmVector operator-(RmVector a)
{
    return { -a.x, -a.y, -a.z };
}
inline RmVector operator*(RmVector a, float s)
{
    return { a.x * s, a.y * s, a.z * s };
}
inline float RmDot(RmVector a, RmVector b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline RmVector RmCross(RmVector a, RmVector b)
{
    return { a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x };
}
float RmLength(RmVector a);
// Scales the vector to unit length; false, and the vector unchanged, when it is too short.
bool RmNormalize(RmVector& a);
RmVector RmRotateVector(RmVector v, RmVector axis, float angle);

RmMatrix RmIdentity();
// a then b: p (a b).
RmMatrix RmMultiply(const RmMatrix& a, const RmMatrix& b);
RmMatrix RmTranslation(float x, float y, float z);
RmMatrix RmScaling(float x, float y, float z);
// Identity when the axis has no length.
RmMatrix RmRotation(RmVector axis, float angle);
// False, and the identity, for a singular matrix.
bool RmInvert(const RmMatrix& source, RmMatrix& inverse);
RmVector RmTransformPoint(RmVector p, const RmMatrix& m);
RmVector RmTransformDirection(RmVector d, const RmMatrix& m);
RmVector4 RmTransform4(RmVector4 p, const RmMatrix& m);
float RmDeterminant3(const RmMatrix& m);
bool RmIsFinite(const RmMatrix& m);

// Combines a new transform with an existing one by the layer's combine rule.
RmMatrix RmCombineMatrix(const RmMatrix& current, const RmMatrix& added, RmCombine combine);

RmQuaternion RmQuaternionFromRotation(RmVector axis, float angle);
// The rotation b after a.
RmQuaternion RmQuaternionMultiply(const RmQuaternion& a, const RmQuaternion& b);
RmQuaternion RmQuaternionSlerp(const RmQuaternion& a, const RmQuaternion& b, float t);
RmMatrix RmQuaternionToMatrix(const RmQuaternion& q);

} // namespace orbisk

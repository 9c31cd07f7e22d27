#pragma once

namespace orbisk {

class Vec3f;

// Double-precision rotations for interpolation. A quaternion is (x, y, z, w); an axis-angle
// rotation is (axis x, y, z, angle) like an SFRotation; a 3 x 3 matrix is row-major. Outputs may
// be the same array as an input.

void AxisAngleToQuaternionD(const double axisAngle[4], double quaternion[4]);
void QuaternionToAxisAngleD(const double quaternion[4], double axisAngle[4]);
void QuaternionToAxisAngleF(const double quaternion[4], Vec3f& axis, double& angle);

// Takes the shorter arc between the two rotations.
void QuaternionSlerpD(const double q1[4], const double q2[4], double t, double out[4]);
void SlerpAxisAngleD(const double r1[4], const double r2[4], double t, double out[4]);

void QuaternionToMatrix3D(const double quaternion[4], double m[9]);
void Matrix3ToQuaternionD(const double m[9], double quaternion[4]);

// The basis has the columns v x u, v, u (not normalised).
void BasisFromVectors(const double u[3], const double v[3], double m[9]);
void VectorsFromBasis(const double m[9], double u[3], double v[3]);

void RotationFromVectors(const double u[3], const double v[3], double quaternion[4]);
void RotationToVectors(const double quaternion[4], double u[3], double v[3]);
void RotationFromVectorsAxisAngle(const double u[3], const double v[3], Vec3f& axis, double& angle);

} // namespace orbisk

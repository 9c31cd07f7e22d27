/*
 * Builds transforms from axes, a translation, a scale, a quaternion or an axis and angle, and
 * multiplies, inverts and splits them. SetTranslation, SetScale, SetRotation and SetAxisRotation
 * begin with SetIdentity, so whatever they do not write is that of the identity. Invert computes
 * in double and stores floats only at the end.
 */
#include "core/Matrix4f.h"

#include "core/Assert.h"
#include "core/Quaternion.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace orbisk {

namespace {

// Determinant of the 3 x 3 left when row skipRow and column skipCol are struck from a.
double MinorDeterminant(const double* a, int skipRow, int skipCol)
{
    // Collects the nine remaining elements row by row, then expands along the first of those rows.
    double m[9];
    int k = 0;
    for (int r = 0; r < 4; ++r) {
        if (r == skipRow)
            continue;
        for (int c = 0; c < 4; ++c) {
            if (c != skipCol)
                m[k++] = a[r * 4 + c];
        }
    }
    return m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6])
        + m[2] * (m[3] * m[7] - m[4] * m[6]);
}

// A determinant this small against the product of the row (or column) lengths, which bounds it,
// means the rows are dependent whatever the matrix's scale.
constexpr double kSingularRatio = 1e-12;

} // namespace

Matrix4f::Matrix4f(const Vec3f& axis, float angle)
{
    SetAxisRotation(Vec3f(), axis, angle);
}

void Matrix4f::SetIdentity()
{
    std::fill(std::begin(m_m), std::end(m_m), 0.0f);
    m_m[0] = m_m[5] = m_m[10] = m_m[15] = 1.0f;
}

void Matrix4f::SetAxes(
    const Vec3f& xAxis, const Vec3f& yAxis, const Vec3f& zAxis, const Vec3f& origin)
{
    const Vec3f* columns[4] = { &xAxis, &yAxis, &zAxis, &origin };
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 3; ++r)
            m_m[r * 4 + c] = (*columns[c])[r];
    }
    // The bottom row is set by hand because this method does not start from the identity.
    m_m[12] = m_m[13] = m_m[14] = 0.0f;
    m_m[15] = 1.0f;
}

float Matrix4f::At(int r, int c) const
{
    ORBISK_ASSERT(r >= 0 && r < 4 && c >= 0 && c < 4 && "matrix element out of range");
    return m_m[r * 4 + c];
}

float& Matrix4f::At(int r, int c)
{
    ORBISK_ASSERT(r >= 0 && r < 4 && c >= 0 && c < 4 && "matrix element out of range");
    return m_m[r * 4 + c];
}

void Matrix4f::SetTranslation(const Vec3f& v)
{
    SetIdentity();
    // Elements 3, 7 and 11 are column 3 of rows 0 to 2.
    m_m[3] = v.x;
    m_m[7] = v.y;
    m_m[11] = v.z;
}

void Matrix4f::SetScale(const Vec3f& v)
{
    SetIdentity();
    m_m[0] = v.x;
    m_m[5] = v.y;
    m_m[10] = v.z;
}

void Matrix4f::SetRotation(const Quaternion& q)
{
    SetIdentity();
    SetRotationPart(q);
}

void Matrix4f::SetRotationPart(const Quaternion& q)
{
    // Dividing by the squared length means q need not be a unit quaternion, but it must not be
    // zero. For x = y = 0 and z = w = 2, n is 0.25 and zz and wz are 1, which gives a quarter turn
    // about z, just as z = w = 1 does.
    float n = 2.0f / (q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    float xx = n * q.x * q.x, yy = n * q.y * q.y, zz = n * q.z * q.z;
    float xy = n * q.x * q.y, xz = n * q.x * q.z, yz = n * q.y * q.z;
    float wx = n * q.w * q.x, wy = n * q.w * q.y, wz = n * q.w * q.z;
    m_m[0] = 1 - (yy + zz);
    m_m[1] = xy - wz;
    m_m[2] = xz + wy;
    m_m[4] = xy + wz;
    m_m[5] = 1 - (xx + zz);
    m_m[6] = yz - wx;
    m_m[8] = xz - wy;
    m_m[9] = yz + wx;
    m_m[10] = 1 - (xx + yy);
}

void Matrix4f::SetAxisRotation(const Vec3f& centre, const Vec3f& axis, float angle)
{
    SetIdentity();
    Vec3f a = axis;
    // The identity set above remains the result when the axis has no direction.
    if (!a.Normalize())
        return;
    float k = std::cos(angle);
    float s = std::sin(angle);
    float t = 1 - k;
    float r[9] = {
        a.x * a.x + (1 - a.x * a.x) * k, a.x * a.y * t - a.z * s, a.x * a.z * t + a.y * s, //
        a.x * a.y * t + a.z * s, a.y * a.y + (1 - a.y * a.y) * k, a.y * a.z * t - a.x * s, //
        a.x * a.z * t - a.y * s, a.y * a.z * t + a.x * s, a.z * a.z + (1 - a.z * a.z) * k, //
    };
    for (int row = 0; row < 3; ++row) {
        const float* e = &r[row * 3];
        m_m[row * 4 + 0] = e[0];
        m_m[row * 4 + 1] = e[1];
        m_m[row * 4 + 2] = e[2];
        // Centre minus the rotated centre, so that centre maps onto itself. A quarter turn about z
        // through (1, 0, 0) takes it to (0, 1, 0), and the translation becomes (1, -1, 0).
        m_m[row * 4 + 3] = centre[row] - (e[0] * centre.x + e[1] * centre.y + e[2] * centre.z);
    }
}

void Matrix4f::Multiply(const Matrix4f& a, const Matrix4f& b)
{
    Matrix4f left = a;
    Matrix4f right = b;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            float sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += left.m_m[r * 4 + k] * right.m_m[k * 4 + c];
            m_m[r * 4 + c] = sum;
        }
    }
}

bool Matrix4f::Invert(const Matrix4f& m)
{
    // Everything needed from m is read into this copy before m_m is written, so m may be this
    // matrix, as in Invert() without arguments.
    double a[16];
    std::copy(std::begin(m.m_m), std::end(m.m_m), a);

    double cofactor[16];
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            double minor = MinorDeterminant(a, r, c);
            // The sign alternates like a chessboard, starting with plus at (0, 0).
            cofactor[r * 4 + c] = (r + c) % 2 == 0 ? minor : -minor;
        }
    }
    // Expansion along row 0, reusing the cofactors already computed.
    double determinant = 0;
    for (int c = 0; c < 4; ++c)
        determinant += a[c] * cofactor[c];

    // The products of row and column lengths make the singularity test independent of scale. A
    // uniform scale of 0.001 has a determinant of only 1e-9, but its row product is 1e-9 too, so
    // the ratio is 1 and it is inverted.
    double rowProduct = 1;
    double columnProduct = 1;
    for (int i = 0; i < 4; ++i) {
        double row = 0;
        double column = 0;
        for (int j = 0; j < 4; ++j) {
            row += a[i * 4 + j] * a[i * 4 + j];
            column += a[j * 4 + i] * a[j * 4 + i];
        }
        rowProduct *= std::sqrt(row);
        columnProduct *= std::sqrt(column);
    }
    // Written so that a matrix holding NaN or infinity also counts as singular.
    if (!(std::fabs(determinant) > kSingularRatio * std::min(rowProduct, columnProduct))) {
        SetIdentity();
        return false;
    }
    // The cofactors are read with row and column swapped, since the inverse is the transposed
    // cofactor matrix over the determinant.
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c)
            m_m[r * 4 + c] = static_cast<float>(cofactor[c * 4 + r] / determinant);
    }
    return true;
}

void Matrix4f::Decompose(Vec3f& translation, Quaternion& rotation, Vec3f& scale) const
{
    translation.Set(m_m[3], m_m[7], m_m[11]);
    Matrix4f pure = *this;
    for (int c = 0; c < 3; ++c) {
        Vec3f column = Vec3f::FromMatrixColumn(*this, c);
        float length = column.Length();
        // Taking the scale to act before the rotation, each column is a rotated axis times its
        // factor: (0, 2, 0) gives scale 2 and axis (0, 1, 0). A length is never negative, so a
        // mirroring does not show in scale.
        scale[c] = length;
        // A zero column is left as it is, which avoids a division by zero.
        if (length != 0) {
            for (int r = 0; r < 3; ++r)
                pure.m_m[r * 4 + c] = m_m[r * 4 + c] / length;
        }
    }
    rotation.SetFromMatrix(pure);
}

} // namespace orbisk

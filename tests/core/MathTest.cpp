/*
 * Tests the float vector, matrix and quaternion classes and the double-precision rotation
 * functions, mostly by reaching one result along two routes or by a round trip. Matrices are
 * written in row order and multiply column vectors, so the right operand of a product acts first.
 * Many cases pass the target as an operand too, which requires results to be computed before they
 * are stored. Degenerate input such as a zero axis, a singular matrix or opposite quaternions has
 * a defined answer that is checked explicitly.
 */
#include "core/Matrix4f.h"
#include "core/Quaternion.h"
#include "core/RotationMath.h"
#include "core/Vec3f.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace orbisk {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;
// Suits values around 1; tests with larger results or more rounding pass a looser one.
constexpr float kTolerance = 1e-5f;

// A tolerance of 0 demands equal components, though 0 and -0 still match. A NaN fails at any
// tolerance.
void ExpectNear(const Vec3f& actual, const Vec3f& expected, float tolerance = kTolerance)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

void ExpectNear(const Matrix4f& actual, const Matrix4f& expected, float tolerance = kTolerance)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(actual.Data()[i], expected.Data()[i], tolerance) << "element " << i;
}

// q and -q are the same rotation.
void ExpectSameRotation(const Quaternion& actual, const Quaternion& expected)
{
    // A negative dot product means that the two lie on opposite sides, so one is negated before
    // comparing. For actual = -expected the product is -1 and the sign turns it back.
    float sign = actual.x * expected.x + actual.y * expected.y + actual.z * expected.z
                + actual.w * expected.w
            < 0
        ? -1.0f
        : 1.0f;
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(sign * actual[i], expected[i], kTolerance) << "component " << i;
}

// Copies the values in storage order, row after row. Pass exactly 16: fewer leave identity
// elements in place, and more would write past the matrix.
Matrix4f FromRows(std::initializer_list<float> values)
{
    Matrix4f m;
    std::copy(values.begin(), values.end(), m.Data());
    return m;
}

TEST(Vec3fTest, ScaleFlushesTinyResultsAndRefusesOverflow)
{
    // The second case drops a result of 1e-9 to zero. The third would be 1e40, beyond the float
    // range of about 3.4e38, so the vector comes back unscaled, as it does for a factor that is
    // not a number.
    struct Case {
        float s;
        Vec3f v;
        Vec3f expected;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const Case& c : {
             Case { 2, { 1, 2, 3 }, { 2, 4, 6 } },
             Case { 1e-9f, { 1, 0, 0 }, { 0, 0, 0 } },
             Case { 1e30f, { 1e10f, 0, 0 }, { 1e10f, 0, 0 } },
             Case { nan, { 1, 2, 3 }, { 1, 2, 3 } },
         }) {
        SCOPED_TRACE(c.s);
        // Starting from nines shows that a refused scaling still writes the source vector into the
        // target.
        Vec3f result(9, 9, 9);
        result.Scale(c.s, c.v);
        ExpectNear(result, c.expected);
        Vec3f inPlace = c.v;
        inPlace *= c.s;
        ExpectNear(inPlace, c.expected);
    }
}

TEST(Vec3fTest, NormalizeRefusesZeroButHandlesTinyVectors)
{
    // A zero vector has no direction, so the call reports failure and leaves it unchanged.
    Vec3f zero;
    EXPECT_FALSE(zero.Normalize());
    ExpectNear(zero, { 0, 0, 0 }, 0);

    // Squaring these components in float would underflow to zero.
    Vec3f tiny(3e-25f, 0, 4e-25f);
    ASSERT_TRUE(tiny.Normalize());
    ExpectNear(tiny, { 0.6f, 0, 0.8f });

    // Squaring 3e30 gives 9e60, which overflows a float, so the length of 5e30 needs a wider or
    // scaled computation.
    Vec3f large(3e30f, 4e30f, 0);
    ASSERT_TRUE(large.Normalize());
    ExpectNear(large, { 0.6f, 0.8f, 0 });
}

TEST(Vec3fTest, ParallelCoversOppositeDirections)
{
    struct Case {
        Vec3f a;
        Vec3f b;
        bool parallel;
        float sine;
    };
    // The sine is 0 for opposite directions as well as for equal ones, and the differing lengths
    // must not matter. In the last case the vectors are 45 degrees apart, which gives the root of
    // one half.
    for (const Case& c : {
             Case { { 1, 0, 0 }, { -3, 0, 0 }, true, 0 },
             Case { { 0, 2, 0 }, { 0, 5, 0 }, true, 0 },
             Case { { 1, 0, 0 }, { 0, 0, 7 }, false, 1 },
             Case { { 1, 1, 0 }, { 1, 0, 0 }, false, std::sqrt(0.5f) },
         }) {
        EXPECT_EQ(c.a.IsParallel(c.b), c.parallel);
        EXPECT_NEAR(c.a.SineOfAngleTo(c.b), c.sine, kTolerance);
    }
}

TEST(Vec3fTest, TransformsPointsByColumnsAndByRows)
{
    Matrix4f m = FromRows({ 1, 2, 3, 10, 4, 5, 6, 20, 7, 8, 9, 30, 100, 200, 300, 1 });
    Vec3f p(1, 1, 1);
    // The first row gives 1 + 2 + 3 + 10 = 16. The bottom row plays no part, so there is no
    // division by w. As p is both source and target, its old components must be read before any is
    // replaced.
    p.TransformPoint(m, p);
    ExpectNear(p, { 16, 35, 54 });

    Vec3f q;
    // Here the sums run down the columns: 1 + 4 + 7 + 100 = 112.
    q.TransformPointTransposed({ 1, 1, 1 }, m);
    ExpectNear(q, { 112, 215, 318 });

    // Column 1 is 2, 5, 8. Index 3 is outside the three axes and gives the zero vector, not the
    // translation.
    EXPECT_EQ(Vec3f::FromMatrixColumn(m, 1).y, 5);
    ExpectNear(Vec3f::FromMatrixColumn(m, 3), { 0, 0, 0 }, 0);
}

TEST(Vec3fTest, RotateAgreesWithTheRotationMatrix)
{
    // The vector is turned once through the matrix made from q and once by q directly, which ties
    // the conventions of SetRotation and Rotate together.
    Quaternion q(Vec3f(1, 2, 3), 0.7f);
    Matrix4f m;
    m.SetRotation(q);
    Vec3f v(0.5f, -2, 4);
    Vec3f byMatrix;
    byMatrix.TransformPoint(m, v);
    Vec3f byQuaternion;
    byQuaternion.Rotate(q, v);
    ExpectNear(byQuaternion, byMatrix);

    // A quaternion of squared norm 4 also scales by 4.
    Quaternion doubled(2 * q.x, 2 * q.y, 2 * q.z, 2 * q.w);
    v.Rotate(doubled, v);
    Vec3f expected;
    expected.Scale(4, byMatrix);
    // The looser tolerance allows for components four times as large.
    ExpectNear(v, expected, 1e-4f);
}

TEST(Matrix4fTest, AxisRotationTurnsAboutTheCentre)
{
    // In the second case the point lies at 1, 0, 0 from the centre. A quarter turn about y takes
    // that to 0, 0, -1, and adding the centre back gives 1, 0, -1. The third axis has length 5 and
    // must be normalised, or the matrix would distort the point.
    struct Case {
        Vec3f centre;
        Vec3f axis;
        float angle;
        Vec3f point;
        Vec3f expected;
    };
    for (const Case& c : {
             Case { { 0, 0, 0 }, { 0, 0, 1 }, kPi / 2, { 1, 0, 0 }, { 0, 1, 0 } },
             Case { { 1, 0, 0 }, { 0, 1, 0 }, kPi / 2, { 2, 0, 0 }, { 1, 0, -1 } },
             Case { { 0, 0, 0 }, { 0, 0, 5 }, kPi, { 1, 2, 3 }, { -1, -2, 3 } },
             // No axis: the identity, not a scaling by cos(angle).
             Case { { 4, 5, 6 }, { 0, 0, 0 }, kPi, { 1, 2, 3 }, { 1, 2, 3 } },
         }) {
        Matrix4f m;
        m.SetAxisRotation(c.centre, c.axis, c.angle);
        Vec3f p;
        p.TransformPoint(m, c.point);
        ExpectNear(p, c.expected);
    }
    Vec3f p;
    p.TransformPoint(Matrix4f(Vec3f(0, 0, 1), kPi / 2), Vec3f(1, 0, 0));
    ExpectNear(p, { 0, 1, 0 });
}

TEST(Matrix4fTest, MultiplyAppliesTheRightOperandFirstAndMayAlias)
{
    Matrix4f translate;
    translate.SetTranslation({ 1, 0, 0 });
    Matrix4f scale;
    scale.SetScale({ 2, 2, 2 });
    Matrix4f m;
    // The scale acts first: 1, 1, 1 becomes 2, 2, 2 and then moves to 3, 2, 2. The other order
    // would give 4, 2, 2.
    m.Multiply(translate, scale);
    Vec3f p;
    p.TransformPoint(m, { 1, 1, 1 });
    ExpectNear(p, { 3, 2, 2 });

    // The target stands in for the left operand and then for the right one, so the product has to
    // be finished before it is stored. The same arithmetic runs each time, hence the tolerance of
    // 0.
    Matrix4f aliased = translate;
    aliased.Multiply(aliased, scale);
    ExpectNear(aliased, m, 0);
    aliased = scale;
    aliased.Multiply(translate, aliased);
    ExpectNear(aliased, m, 0);
}

TEST(Matrix4fTest, InvertsAnyInvertibleMatrix)
{
    Matrix4f smallScale;
    // The determinant is about 1e-15 although the matrix is perfectly invertible, so comparing it
    // with a fixed small number would reject it.
    smallScale.SetScale({ 1e-5f, 1e-5f, 1e-5f });
    struct Case {
        const char* name;
        Matrix4f m;
    };
    for (const Case& c : {
             Case { "rotation and translation", Matrix4f(Vec3f(1, 1, 0), 1.2f) },
             Case { "small uniform scale", smallScale },
             // A script can fill the last row; the inverse must still be exact.
             Case { "projective", FromRows({ 2, 0, 1, 3, 1, 1, 0, 0, 0, 2, 1, 1, 1, 3, 0, 2 }) },
         }) {
        SCOPED_TRACE(c.name);
        Matrix4f inverse;
        ASSERT_TRUE(inverse.Invert(c.m));
        Matrix4f product;
        // A matrix times its inverse must give the identity, which checks each case without
        // writing out the inverse.
        product.Multiply(c.m, inverse);
        ExpectNear(product, Matrix4f(), 1e-4f);
    }

    Matrix4f translation;
    translation.SetTranslation({ 1, 2, 3 });
    Matrix4f negated;
    negated.SetTranslation({ -1, -2, -3 });
    // Without an argument the matrix is replaced by its own inverse.
    EXPECT_TRUE(translation.Invert());
    ExpectNear(translation, negated);
}

TEST(Matrix4fTest, SingularityDoesNotDependOnScale)
{
    // A tiny determinant is no sign of singularity when the matrix is merely small, or small
    // and far from the origin.
    Matrix4f smallAndFar
        = FromRows({ 1e-5f, 0, 0, 1e8f, 0, 1e-5f, 0, 0, 0, 0, 1e-5f, 0, 0, 0, 0, 1 });
    Matrix4f inverse;
    ASSERT_TRUE(inverse.Invert(smallAndFar));
    // The inverse scale is 1 / 1e-5 = 1e5, and the translation becomes -1e8 / 1e-5 = -1e13. The
    // tolerance of 1e7 there is one part in a million.
    EXPECT_NEAR(inverse.At(0, 0), 1e5f, 1);
    EXPECT_NEAR(inverse.At(2, 2), 1e5f, 1);
    EXPECT_NEAR(inverse.At(0, 3), -1e13f, 1e7f);
    EXPECT_NEAR(inverse.At(1, 3), 0, 0);
}

TEST(Matrix4fTest, SingularMatricesInvertToTheIdentity)
{
    Matrix4f zero = FromRows({ 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 });
    Matrix4f flat;
    flat.SetScale({ 1, 1, 0 });
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Matrix4f withNan;
    // Comparisons with NaN are false, so a test that merely asks whether a pivot or determinant is
    // too small would let this matrix through.
    withNan.At(1, 2) = nan;
    struct Case {
        const char* name;
        Matrix4f m;
    };
    for (const Case& c :
        {
            Case { "zero", zero },
            Case { "flattened", flat },
            Case { "dependent rows", FromRows({ 1, 2, 3, 4, 2, 4, 6, 8, 0, 1, 0, 0, 0, 0, 0, 1 }) },
            Case { "not a number", withNan },
        }) {
        SCOPED_TRACE(c.name);
        // The fives show that a failed inversion overwrites the target with the identity and does
        // not leave old contents behind.
        Matrix4f result = FromRows({ 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5 });
        EXPECT_FALSE(result.Invert(c.m));
        ExpectNear(result, Matrix4f(), 0);
    }
}

TEST(Matrix4fTest, DecomposeRecoversTranslationRotationAndScale)
{
    Quaternion rotation(Vec3f(0, 1, 1), 2.0f);
    Matrix4f t;
    t.SetTranslation({ 1, -2, 3 });
    Matrix4f r;
    r.SetRotation(rotation);
    Matrix4f s;
    s.SetScale({ 2, 3, 0.5f });
    Matrix4f m;
    // Builds translation * rotation * scale. In that order each column of the upper three by three
    // part is a rotation column times one scale factor, so the three parts can be separated again;
    // scaling after the rotation would mix them.
    m.Multiply(r, s);
    m.Multiply(t, m);

    Vec3f translation;
    Quaternion q;
    Vec3f scale;
    m.Decompose(translation, q, scale);
    ExpectNear(translation, { 1, -2, 3 });
    ExpectNear(scale, { 2, 3, 0.5f });
    ExpectSameRotation(q, rotation);

    // A flattened axis keeps its column rather than dividing by zero.
    s.SetScale({ 1, 0, 1 });
    s.Decompose(translation, q, scale);
    ExpectNear(scale, { 1, 0, 1 }, 0);
    EXPECT_FALSE(std::isnan(q.x) || std::isnan(q.y) || std::isnan(q.z) || std::isnan(q.w));
}

TEST(QuaternionTest, FromMatrixCoversEveryBranch)
{
    // The trace of a rotation matrix is 1 + 2 cos(angle). It is positive for the first case and
    // about -1 for the others, where w is near 0 and cannot serve as divisor. The half turns each
    // make a different diagonal element the largest, so each axis gets its turn.
    struct Case {
        const char* name;
        Vec3f axis;
        float angle;
    };
    for (const Case& c : {
             Case { "positive trace", { 1, 2, 3 }, 0.5f },
             Case { "half turn about x", { 1, 0, 0 }, kPi },
             Case { "half turn about y", { 0, 1, 0 }, kPi },
             Case { "half turn about z", { 0, 0, 1 }, kPi },
             Case { "large turn", { 1, -1, 2 }, 3.0f },
         }) {
        SCOPED_TRACE(c.name);
        Quaternion expected(c.axis, c.angle);
        Matrix4f m;
        m.SetRotation(expected);
        ExpectSameRotation(Quaternion(m), expected);
    }
    // The braces matter: with empty parentheses this line would declare a function.
    Quaternion identity(Matrix4f {});
    ExpectSameRotation(identity, { 0, 0, 0, 1 });
    Matrix4f halfTurn(Vec3f(1, 0, 0), kPi);
    Quaternion x(halfTurn);
    // Compared directly, so this also fixes the sign: the half turn yields x = 1, not -1.
    EXPECT_NEAR(x.x, 1, kTolerance);
    EXPECT_NEAR(x.w, 0, kTolerance);
}

TEST(QuaternionTest, MultiplyComposesLikeMatrices)
{
    Quaternion p(Vec3f(0, 0, 1), 0.4f);
    Quaternion q(Vec3f(1, 0, 0), 1.1f);
    Quaternion pq;
    // The product must turn the same way as the product of the two matrices, with q acting first.
    // Below, p is overwritten by its own product.
    pq.Multiply(p, q);
    Matrix4f mp;
    mp.SetRotation(p);
    Matrix4f mq;
    mq.SetRotation(q);
    Matrix4f product;
    product.Multiply(mp, mq);
    Matrix4f fromProduct;
    fromProduct.SetRotation(pq);
    ExpectNear(fromProduct, product);

    p.Multiply(p, q);
    ExpectSameRotation(p, pq);
}

TEST(QuaternionTest, SlerpFollowsTheArcWithoutFlippingSign)
{
    // A default quaternion is the identity.
    Quaternion from;
    Quaternion to(Vec3f(0, 0, 1), kPi / 2);
    Quaternion mid;
    mid.Slerp(from, to, 0.5f);
    ExpectSameRotation(mid, Quaternion(Vec3f(0, 0, 1), kPi / 4));

    // -to is the same rotation, reached the long way round: through the far side.
    Quaternion negated(-to.x, -to.y, -to.z, -to.w);
    // The negated end stands for a turn of pi/2 - 2 pi = -3 pi/2, and half of that is -3 pi/4.
    // Taking the shorter arc would give pi/4 again.
    mid.Slerp(from, negated, 0.5f);
    ExpectSameRotation(mid, Quaternion(Vec3f(0, 0, 1), -3 * kPi / 4));

    // Opposite ends travel through a perpendicular quaternion and arrive at the far end, also
    // when rounding leaves the float quaternion a little short of unit length.
    for (int i = 1; i <= 20; ++i) {
        SCOPED_TRACE(i);
        // The axes are not of unit length and the angles run from 0.3 to 6, which varies the
        // rounding of the normalised components.
        Quaternion q(Vec3f(std::sin(i * 1.3f), std::cos(i * 0.7f), std::sin(i * 0.1f)), i * 0.3f);
        Quaternion minusQ(-q.x, -q.y, -q.z, -q.w);
        Quaternion end;
        end.Slerp(q, minusQ, 1);
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(end[k], minusQ[k], kTolerance);
        mid.Slerp(q, minusQ, 0.5f);
        // The ends are half a circle apart, so the midpoint must be of unit length and at right
        // angles to q. Plain linear blending would give a zero quaternion here.
        EXPECT_NEAR(mid.x * mid.x + mid.y * mid.y + mid.z * mid.z + mid.w * mid.w, 1, kTolerance);
        EXPECT_NEAR(mid.x * q.x + mid.y * q.y + mid.z * q.z + mid.w * q.w, 0, kTolerance);
    }
}

TEST(QuaternionTest, AxisAngleRoundTripsAndDegeneratesToZ)
{
    Vec3f axis;
    float angle;
    Quaternion(Vec3f(0, 3, 0), 1.5f).ToAxisAngle(axis, angle);
    ExpectNear(axis, { 0, 1, 0 });
    EXPECT_NEAR(angle, 1.5f, kTolerance);

    // Without an axis the quaternion is the identity, which has no axis to recover, so the answer
    // is z with an angle of 0.
    Quaternion(Vec3f(0, 0, 0), 1.5f).ToAxisAngle(axis, angle);
    ExpectNear(axis, { 0, 0, 1 }, 0);
    EXPECT_EQ(angle, 0);

    // Index 3 is w, and an index past it gives 0.
    EXPECT_EQ(Quaternion(1, 2, 3, 4)[3], 4);
    EXPECT_EQ(Quaternion(1, 2, 3, 4)[4], 0);
}

TEST(RotationMathTest, AxisAngleConversions)
{
    double q[4];
    // The array holds the axis and then the angle. The axis has length 2 and must be normalised
    // for y to come out as sin(pi/2) = 1.
    const double halfTurnAboutY[4] = { 0, 2, 0, std::numbers::pi };
    AxisAngleToQuaternionD(halfTurnAboutY, q);
    EXPECT_NEAR(q[0], 0, 1e-7);
    EXPECT_NEAR(q[1], 1, 1e-7);
    EXPECT_NEAR(q[2], 0, 1e-7);
    EXPECT_NEAR(q[3], 0, 1e-7);

    const double noAxis[4] = { 0, 0, 0, 1 };
    // An angle of 1 means nothing without an axis, so the identity is expected.
    AxisAngleToQuaternionD(noAxis, q);
    EXPECT_EQ(q[3], 1);

    double inPlace[4] = { 0, 0, 0, 1 };
    QuaternionToAxisAngleD(inPlace, inPlace);
    EXPECT_EQ(inPlace[2], 1);
    EXPECT_EQ(inPlace[3], 0);

    // Slightly more than unit w must not give acos a value outside its domain.
    const double overlong[4] = { 0, 0.5, 0, 1.0000001 };
    Vec3f axis;
    double angle;
    QuaternionToAxisAngleF(overlong, axis, angle);
    ExpectNear(axis, { 0, 1, 0 }, 0);
    EXPECT_EQ(angle, 0);
}

TEST(RotationMathTest, SlerpTakesTheShorterArc)
{
    double q[4];
    const double rotation[4] = { 1, 2, 3, 0.9 };
    AxisAngleToQuaternionD(rotation, q);
    // Unlike Quaternion::Slerp above, this function treats q and -q as the same end. The result
    // stays at q for each t, even at 1, where it does not turn into minusQ.
    const double minusQ[4] = { -q[0], -q[1], -q[2], -q[3] };
    for (double t : { 0.0, 0.3, 1.0 }) {
        double out[4];
        QuaternionSlerpD(q, minusQ, t, out);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(out[i], q[i], 1e-9) << "t " << t;
    }

    const double from[4] = { 0, 0, 1, 0.2 };
    const double to[4] = { 0, 0, 1, 1.0 };
    double mid[4];
    // Both rotations share the z axis, so the angle is simply halfway: (0.2 + 1.0) / 2 = 0.6.
    SlerpAxisAngleD(from, to, 0.5, mid);
    EXPECT_NEAR(mid[2], 1, 1e-9);
    EXPECT_NEAR(mid[3], 0.6, 1e-9);

    // Crossing the half turn: 170 to -170 degrees goes the short way through 180.
    const double nearlyHalf[4] = { 0, 1, 0, 170 * std::numbers::pi / 180 };
    const double backwards[4] = { 0, 1, 0, -170 * std::numbers::pi / 180 };
    double through[4];
    std::copy(nearlyHalf, nearlyHalf + 4, through);
    // Averaging the two angles as numbers would give 0. The first input is also the output here.
    SlerpAxisAngleD(through, backwards, 0.5, through);
    EXPECT_NEAR(through[3], std::numbers::pi, 1e-9);
}

TEST(RotationMathTest, MatricesAndBasesRoundTrip)
{
    const double rotation[4] = { -1, 0.5, 2, 2.5 };
    double q[4];
    AxisAngleToQuaternionD(rotation, q);

    double m[9];
    QuaternionToMatrix3D(q, m);
    Matrix4f single;
    // Compares the double version with the float matrix, element r * 3 + c against row r and
    // column c; the tolerance allows for float rounding.
    single.SetRotation(Quaternion(float(q[0]), float(q[1]), float(q[2]), float(q[3])));
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(m[r * 3 + c], single.At(r, c), 1e-6);
    }
    double back[4];
    Matrix3ToQuaternionD(m, back);
    // The matrix does not record the sign of its quaternion, so it is aligned before the
    // comparison, as in ExpectSameRotation.
    double sign = back[0] * q[0] + back[1] * q[1] + back[2] * q[2] + back[3] * q[3] < 0 ? -1 : 1;
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(sign * back[i], q[i], 1e-9);

    double u[3];
    double v[3];
    // Two perpendicular directions fix a rotation, so converting it to u and v and back must
    // return it up to sign.
    RotationToVectors(q, u, v);
    double fromVectors[4];
    RotationFromVectors(u, v, fromVectors);
    sign = fromVectors[0] * q[0] + fromVectors[1] * q[1] + fromVectors[2] * q[2]
                + fromVectors[3] * q[3]
            < 0
        ? -1
        : 1;
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(sign * fromVectors[i], q[i], 1e-9);

    // Looking down -z with y up is no rotation: u is the z axis, v the y axis.
    const double zAxis[3] = { 0, 0, 1 };
    const double yAxis[3] = { 0, 1, 0 };
    double basis[9];
    BasisFromVectors(zAxis, yAxis, basis);
    const double identity[9] = { 1, 0, 0, 0, 1, 0, 0, 0, 1 };
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(basis[i], identity[i]);
    Vec3f axis;
    double angle;
    RotationFromVectorsAxisAngle(zAxis, yAxis, axis, angle);
    // The axis is not checked, because any axis describes a turn by 0.
    EXPECT_NEAR(angle, 0, 1e-9);
}

} // namespace
} // namespace orbisk

#include "platform/rm/RmMath.h"

#include <gtest/gtest.h>

#include <cmath>

namespace orbisk {

namespace {

constexpr float kPi = 3.14159265f;

void ExpectNear(RmVector actual, RmVector expected, float tolerance = 1e-5f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

} // namespace

TEST(RmMathTest, RotationsTurnByTheRightHandRuleAsTheNumbersStand)
{
    // A quarter turn by -pi/2 about +y takes +z to -x (the viewer's default direction turned).
    ExpectNear(RmRotateVector({ 0, 0, 1 }, { 0, 1, 0 }, -kPi / 2), { -1, 0, 0 });
    ExpectNear(RmRotateVector({ 1, 0, 0 }, { 0, 0, 1 }, kPi / 2), { 0, 1, 0 });
    // The matrix, the vector rotation and the quaternion agree for any axis.
    struct Case {
        RmVector axis;
        float angle;
    };
    for (const Case& c :
        { Case { { 1, 2, 3 }, 0.7f }, Case { { 0, -1, 0 }, 2.5f }, Case { { 1, 1, 0 }, -1.1f } }) {
        RmVector v { 0.3f, -0.5f, 0.8f };
        RmVector byVector = RmRotateVector(v, c.axis, c.angle);
        ExpectNear(RmTransformDirection(v, RmRotation(c.axis, c.angle)), byVector);
        ExpectNear(RmTransformDirection(
                       v, RmQuaternionToMatrix(RmQuaternionFromRotation(c.axis, c.angle))),
            byVector);
    }
}

TEST(RmMathTest, QuaternionProductAppliesTheSecondFactorFirst)
{
    RmQuaternion a = RmQuaternionFromRotation({ 0, 1, 0 }, 0.4f);
    RmQuaternion b = RmQuaternionFromRotation({ 1, 0, 0 }, 1.3f);
    RmVector v { 0.2f, 0.9f, -0.4f };
    RmVector expected = RmRotateVector(RmRotateVector(v, { 1, 0, 0 }, 1.3f), { 0, 1, 0 }, 0.4f);
    ExpectNear(RmTransformDirection(v, RmQuaternionToMatrix(RmQuaternionMultiply(a, b))), expected);
    // A quarter of the way from no turn to two thirds of a turn about z is a sixth of a turn.
    RmQuaternion part = RmQuaternionSlerp(
        RmQuaternion {}, RmQuaternionFromRotation({ 0, 0, 1 }, 2 * kPi / 3), 0.25f);
    ExpectNear(
        RmTransformDirection({ 1, 0, 0 }, RmQuaternionToMatrix(part)), { 0.8660254f, 0.5f, 0 });
}

TEST(RmMathTest, CombineRulesOrderTransformsForRowVectors)
{
    RmMatrix turn = RmRotation({ 0, 0, 1 }, kPi / 2);
    RmMatrix move = RmTranslation(1, 0, 0);
    // After: turn, then move in the parent's axes. Before: move in the turned axes.
    ExpectNear(
        RmTransformPoint({ 1, 0, 0 }, RmCombineMatrix(turn, move, RmCombine::After)), { 1, 1, 0 });
    ExpectNear(
        RmTransformPoint({ 1, 0, 0 }, RmCombineMatrix(turn, move, RmCombine::Before)), { 0, 2, 0 });
    ExpectNear(RmTransformPoint({ 1, 0, 0 }, RmCombineMatrix(turn, move, RmCombine::Replace)),
        { 2, 0, 0 });
}

TEST(RmMathTest, InvertsRegularMatricesAndRefusesSingularOnes)
{
    RmMatrix m = RmMultiply(RmMultiply(RmScaling(2, 3, 0.5f), RmRotation({ 1, 2, 0.5f }, 0.9f)),
        RmTranslation(4, -1, 7));
    RmMatrix inverse;
    ASSERT_TRUE(RmInvert(m, inverse));
    RmMatrix product = RmMultiply(m, inverse);
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(product.m[i][j], i == j ? 1.0f : 0.0f, 1e-5f);
    }
    EXPECT_FALSE(RmInvert(RmScaling(1, 0, 1), inverse));
    EXPECT_EQ(inverse.m[1][1], 1.0f);
}

TEST(RmMathTest, PacksColoursAsAlphaRedGreenBlue)
{
    EXPECT_EQ(RmCreateColorRGB(1, 0.5f, 0), 0xFFFF8000u);
    EXPECT_EQ(RmCreateColorRGBA(0, 0, 1, 0.5f), 0x800000FFu);
    // Out of range and NaN components are limited, not wrapped.
    EXPECT_EQ(RmCreateColorRGBA(2, -1, NAN, 1), 0xFFFF0000u);
    EXPECT_FLOAT_EQ(RmColorGetGreen(0x0000FF00u), 1.0f);
}

} // namespace orbisk

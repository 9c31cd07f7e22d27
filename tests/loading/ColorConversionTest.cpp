/*
 * Checks both colour conversions against known values, with hue in degrees and the other
 * components from 0 to 1.
 */
#include "loading/ColorConversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace orbisk {
namespace {

TEST(ColorConversionTest, HsvToRgb)
{
    struct Case {
        float h, s, v, r, g, b;
    };
    // In the last case the largest component is v = 1 and the smallest v * (1 - s) = 0.5, which
    // gives 1, 1, 0.5 at hue 60. Hue 360 is still accepted, as red.
    for (const Case& c : { Case { 0, 0, 0.5f, 0.5f, 0.5f, 0.5f }, { 360, 1, 1, 1, 0, 0 },
             { 120, 1, 1, 0, 1, 0 }, { 240, 1, 1, 0, 0, 1 }, { 300, 1, 0.5f, 0.5f, 0, 0.5f },
             { 60, 0.5f, 1, 1, 1, 0.5f } }) {
        SCOPED_TRACE(c.h);
        float r = -1, g = -1, b = -1;
        HsvToRgb(c.h, c.s, c.v, r, g, b);
        EXPECT_NEAR(r, c.r, 1e-5f);
        EXPECT_NEAR(g, c.g, 1e-5f);
        EXPECT_NEAR(b, c.b, 1e-5f);
    }
}

TEST(ColorConversionTest, HuesOutsideTheCircleLeaveTheOutputs)
{
    // NaN compares false with everything, so a test for "below 0 or above 360" alone would let it
    // through.
    for (float h : { -10.0f, 361.0f, 1e30f, std::numeric_limits<float>::quiet_NaN() }) {
        SCOPED_TRACE(h);
        float r = 0.25f, g = 0.5f, b = 0.75f;
        HsvToRgb(h, 1, 1, r, g, b);
        EXPECT_EQ(r, 0.25f);
        EXPECT_EQ(g, 0.5f);
        EXPECT_EQ(b, 0.75f);
    }
}

TEST(ColorConversionTest, RgbToHsv)
{
    struct Case {
        float r, g, b, h, s, v;
    };
    // For 1, 0, 0.5 the hue is 60 * (0 - 0.5) / 1 = -30, brought into the circle as 330. Greys
    // have no hue and black no saturation either; both are given as 0.
    for (const Case& c :
        { Case { 0, 0, 1, 240, 1, 1 }, { 1, 0, 0, 0, 1, 1 }, { 1, 0, 0.5f, 330, 1, 1 },
            { 0.5f, 0.5f, 0.5f, 0, 0, 0.5f }, { 0, 0, 0, 0, 0, 0 }, { 0.5f, 1, 0, 90, 1, 1 } }) {
        SCOPED_TRACE(c.h);
        float h, s, v;
        RgbToHsv(c.r, c.g, c.b, h, s, v);
        EXPECT_NEAR(h, c.h, 1e-3f);
        EXPECT_NEAR(s, c.s, 1e-5f);
        EXPECT_NEAR(v, c.v, 1e-5f);
    }
}

} // namespace
} // namespace orbisk

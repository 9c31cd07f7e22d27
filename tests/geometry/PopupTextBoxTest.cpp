/*
 * Checks how a popup text node is drawn into a box of pixels and how that box is placed on the
 * screen. The drawing tests render a node onto a surface and compare the box with the metrics of a
 * font created separately, then sample pixels. The placement tests pass plain numbers to the
 * position, anchor and projection helpers and need no surface. Sampled colours have red in the low
 * byte, so 0x0000FF is red and 0xFF0000 is blue.
 */
#include "geometry/PopupTextBox.h"

#include "core/SFColor.h"
#include "core/SFInt32.h"
#include "geometry/DibTextSurface.h"
#include "geometry/FontCache.h"
#include "platform/fonts/Font.h"
#include "tests/geometry/TextTestSupport.h"

#include <gtest/gtest.h>

namespace orbisk::test {

namespace {

class PopupNode {
public:
    PopupNode()
        : m_node(MakeNode("#PopupText"))
    {
    }
    PopupNode& Set(const char* name, const FieldValue& value)
    {
        m_node->GetFieldByName(name)->Assign(value);
        return *this;
    }
    PopupNode& Text(std::initializer_list<const char*> lines)
    {
        return Set("string", Strings(lines));
    }
    PopupNode& Border(int width) { return Set("borderWidth", SFInt32(width)); }
    Node* Get() { return m_node.Get(); }

private:
    RefPtr<Node> m_node;
};

// The box that the text's own pixels cover on the surface: left, top, right, bottom.
struct Extent {
    // The limits start inverted so that the first matching pixel sets all four. With no match they
    // stay that way, with right and bottom at -1.
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
};
Extent TextExtent(const DibTextSurface& surface, const PopupBox& box, uint32_t text)
{
    Extent extent;
    for (int y = 0; y < box.height; ++y) {
        for (int x = 0; x < box.width; ++x) {
            // Only the exact text colour counts; pixels blended with the background are passed
            // over.
            if (surface.ColorAt(x, y) == text) {
                extent.left = std::min(extent.left, x), extent.right = std::max(extent.right, x);
                extent.top = std::min(extent.top, y), extent.bottom = std::max(extent.bottom, y);
            }
        }
    }
    return extent;
}

} // namespace

TEST(PopupTextBoxTest, BorderWidthAddsFourTimesItsWidthAndInsetsTheText)
{
    FontCache fonts;
    // The expected sizes are measured with this font, so its key must give the same metrics as a
    // node whose font fields are left alone.
    auto font = CreateFontForKey({ 1, "", kFamilySerif, kStylePlain, 12, false });
    ASSERT_TRUE(font);
    const int textWidth = font->GetTextWidth(U"Hello"), lineHeight = font->GetHeight();

    PopupNode plain;
    plain.Text({ "Hello" }).Border(0).Set("textColor", SFColor(1, 0, 0));
    DibTextSurface surface;
    PopupBox box = RenderPopupText(plain.Get(), fonts, surface);
    EXPECT_EQ(box.width, textWidth);
    EXPECT_EQ(box.height, lineHeight);
    EXPECT_FALSE(box.transparent);
    // No border: the corner is background (black), the text is red.
    EXPECT_EQ(surface.ColorAt(0, 0), 0x000000u);
    EXPECT_GE(TextExtent(surface, box, 0x0000FF).left, 0);

    PopupNode framed;
    framed.Text({ "Hello" })
        .Border(2)
        .Set("textColor", SFColor(1, 0, 0))
        .Set("borderColor", SFColor(0, 1, 0))
        .Set("backgroundColor", SFColor(0, 0, 1));
    box = RenderPopupText(framed.Get(), fonts, surface);
    // Each side takes the border and a gap of the same width, so a border of 2 adds 2 * (2 + 2) =
    // 8. Columns 0 and 1 are border, 2 and 3 background, and text may start at 4.
    EXPECT_EQ(box.width, textWidth + 8);
    EXPECT_EQ(box.height, lineHeight + 8);
    EXPECT_EQ(surface.ColorAt(0, 0), 0x00FF00u);
    EXPECT_EQ(surface.ColorAt(1, box.height / 2), 0x00FF00u);
    EXPECT_EQ(surface.ColorAt(box.width - 1, box.height - 1), 0x00FF00u);
    EXPECT_EQ(surface.ColorAt(2, 2), 0xFF0000u);
    const Extent extent = TextExtent(surface, box, 0x0000FF);
    EXPECT_GE(extent.left, 4);
    EXPECT_GE(extent.top, 4);
    EXPECT_LE(extent.right, box.width - 5);
    EXPECT_LE(extent.bottom, box.height - 5);
}

TEST(PopupTextBoxTest, EachStringIsALineAndLongLinesAreNotWrapped)
{
    FontCache fonts;
    auto font = CreateFontForKey({ 1, "", kFamilySerif, kStylePlain, 12, false });
    const std::string longLine(200, 'W');
    PopupNode node;
    node.Text({ "Hello", longLine.c_str() });
    DibTextSurface surface;
    const PopupBox box = RenderPopupText(node.Get(), fonts, surface);
    // The 4 comes from the node's default border of 1, counted four times.
    EXPECT_EQ(box.height, 2 * font->GetHeight() + 4);
    EXPECT_EQ(box.width, font->GetTextWidth(DecodeUtf8(longLine)) + 4);
    // A line break inside a string breaks the line too.
    PopupNode broken;
    broken.Text({ "a\nb" });
    EXPECT_EQ(RenderPopupText(broken.Get(), fonts, surface).height, 2 * font->GetHeight() + 4);
}

TEST(PopupTextBoxTest, TransparentBoxesAreFilledWithAColourOfTheirOwn)
{
    FontCache fonts;
    PopupNode node;
    // The blue part of the text colour, 0.0039 * 255 = 0.99, is cut to 0, so the text is drawn as
    // the 0x00FF00 tested for below.
    node.Text({ "Hi" })
        .Set("transparent", SFBool(true))
        .Set("backgroundColor", SFColor(1, 0, 1))
        .Set("textColor", SFColor(0, 1, 0.0039f));
    DibTextSurface surface;
    const PopupBox box = RenderPopupText(node.Get(), fonts, surface);
    ASSERT_TRUE(box.transparent);
    // The requested background must not serve as the key.
    EXPECT_NE(box.keyColor, 0xFF00FFu);
    EXPECT_NE(box.keyColor, 0xFFFFFFu);
    EXPECT_EQ(surface.ColorAt(box.width / 2, 2), box.keyColor);
    // Text keeps hard edges: every pixel inside the border is the key or the text colour.
    for (int y = 2; y < box.height - 2; ++y) {
        for (int x = 2; x < box.width - 2; ++x) {
            const uint32_t c = surface.ColorAt(x, y);
            ASSERT_TRUE(c == box.keyColor || c == 0x00FF00u) << x << "," << y << ": " << c;
        }
    }
}

TEST(PopupTextBoxTest, BoxesBeyondTheSurfaceOrEmptyAreNotDrawn)
{
    FontCache fonts;
    DibTextSurface surface;
    PopupNode huge;
    huge.Text({ "Hello world" }).Set("pointSize", SFInt32(2000000000));
    EXPECT_EQ(RenderPopupText(huge.Get(), fonts, surface).width, 0);
    PopupNode empty;
    empty.Border(0);
    EXPECT_EQ(RenderPopupText(empty.Get(), fonts, surface).width, 0);
    PopupNode negative;
    negative.Text({ "Hi" }).Border(-5);
    const PopupBox box = RenderPopupText(negative.Get(), fonts, surface);
    EXPECT_GT(box.width, 0);
    PopupNode wide;
    // Four times this width is 2^32, which wraps to 0 in 32 bits and would pass for a box without
    // a border.
    wide.Text({ "Hi" }).Border(1 << 30);
    EXPECT_EQ(RenderPopupText(wide.Get(), fonts, surface).width, 0);
    EXPECT_EQ(RenderPopupText(nullptr, fonts, surface).width, 0);
}

TEST(PopupTextBoxTest, ScreenAndViewportPositions)
{
    struct Case {
        PopupPositionType type;
        float position[3];
        int x, y;
    };
    // Screen positions are cut to whole pixels and held within 0..639 and 0..479; 3e9 does not fit
    // an int, so it has to be limited before the conversion. Viewport positions are fractions of
    // the last pixel with y pointing up: 0.5 * 639 = 319.5 gives 319, and y = 0 gives the bottom
    // row, 479.
    for (const Case& c : {
             Case { PopupPositionType::Screen, { -10, 5, 0.25f }, 0, 5 },
             { PopupPositionType::Screen, { 700, 900, 0 }, 639, 479 },
             { PopupPositionType::Screen, { 12.9f, 3e9f, 0 }, 12, 479 },
             { PopupPositionType::Viewport, { 0.5f, 0.5f, 0 }, 319, 239 },
             { PopupPositionType::Viewport, { 0, 0, 0 }, 0, 479 },
             { PopupPositionType::Viewport, { 1, 1, 0 }, 639, 0 },
             { PopupPositionType::Viewport, { -3, 7, 0 }, 0, 0 },
         }) {
        SCOPED_TRACE(std::to_string(c.position[0]) + "," + std::to_string(c.position[1]));
        const ScreenPoint point = ScreenPosition(c.type, c.position, 640, 480);
        EXPECT_EQ(point.x, c.x);
        EXPECT_EQ(point.y, c.y);
        EXPECT_EQ(point.depth, c.position[2]);
    }
    EXPECT_EQ(ParsePositionType("SCREEN"), PopupPositionType::Screen);
    EXPECT_EQ(ParsePositionType("VIEWPORT"), PopupPositionType::Viewport);
    // The names are case-sensitive, and an unknown one means Local.
    EXPECT_EQ(ParsePositionType("screen"), PopupPositionType::Local);
}

TEST(PopupTextBoxTest, AnchorsMoveTheBoxFromItsReferencePoint)
{
    struct Case {
        const char* anchor;
        int x, y;
    };
    // The box is 11 by 7 with its reference point at (100, 50). Centring subtracts the halves
    // rounded down, 5 and 3, giving (95, 47); E and S subtract the full width or height, giving 89
    // and 43. An unknown name such as "center" leaves the point as the top left corner.
    for (const Case& c : {
             Case { "CENTER", 95, 47 },
             { "N", 95, 50 },
             { "S", 95, 43 },
             { "E", 89, 47 },
             { "W", 100, 47 },
             { "NW", 100, 50 },
             { "NE", 89, 50 },
             { "SW", 100, 43 },
             { "SE", 89, 43 },
             { "center", 100, 50 },
         }) {
        SCOPED_TRACE(c.anchor);
        int x = 100, y = 50;
        ApplyAnchor(c.anchor, 11, 7, x, y);
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
    }
}

TEST(PopupTextBoxTest, ProjectedPointsStayNearTheViewport)
{
    ScreenPoint point = ProjectedPosition({ 200, 100, 0.5f, 2 }, 640, 480, 50);
    // The first three components are divided by the fourth: 200 / 2 = 100.
    EXPECT_EQ(point.x, 100);
    EXPECT_EQ(point.y, 50);
    EXPECT_FLOAT_EQ(point.depth, 0.25f);
    // Near the camera plane the projection runs off to huge values.
    point = ProjectedPosition({ -3e30f, 4e30f, 1, 1e-20f }, 640, 480, 50);
    // The quotients are too large for a float, yet the result stops 50 pixels outside the
    // viewport: at -50 and at 480 + 50 = 530.
    EXPECT_EQ(point.x, -50);
    EXPECT_EQ(point.y, 530);
    point = ProjectedPosition({ 5, 5, 5, 0 }, 640, 480, 50);
    // A fourth component of 0 cannot be divided by and gives the origin with depth 0.
    EXPECT_EQ(point.x, 0);
    EXPECT_EQ(point.y, 0);
    EXPECT_EQ(point.depth, 0);
}

TEST(PopupTextBoxTest, PointsBehindTheCamera)
{
    const RmVector camera { 0, 0, -5 }, direction { 0, 0, 1 };
    EXPECT_FALSE(IsBehindCamera({ 0, 0, 0 }, camera, direction));
    // Only the distance along the view direction counts: -4.99 is 0.01 in front of the camera,
    // however far to the side. The camera's own position, at distance 0, is not behind either.
    EXPECT_FALSE(IsBehindCamera({ 100, 0, -4.99f }, camera, direction));
    EXPECT_TRUE(IsBehindCamera({ 0, 1, -6 }, camera, direction));
    EXPECT_FALSE(IsBehindCamera(camera, camera, direction));
}

TEST(DibTextSurfaceTest, GrowsAndNeverShrinks)
{
    DibTextSurface surface;
    EXPECT_FALSE(surface.EnsureSize(0, 5));
    EXPECT_FALSE(surface.EnsureSize(DibTextSurface::kMaxSide + 1, 5));
    ASSERT_TRUE(surface.EnsureSize(10, 4));
    surface.Fill(0, 0, 10, 4, 0x123456);
    ASSERT_TRUE(surface.EnsureSize(4, 8));
    // Each side grows on its own, so asking for 4 by 8 keeps the width of 10. Old pixels survive
    // and the new rows start as 0.
    EXPECT_EQ(surface.GetWidth(), 10);
    EXPECT_EQ(surface.GetHeight(), 8);
    EXPECT_EQ(surface.ColorAt(9, 3), 0x123456u);
    EXPECT_EQ(surface.ColorAt(9, 7), 0u);
    const float color[3] = { 1, 0.5f, -1 };
    // Components are limited to 0..1 and cut, not rounded: 0.5 * 255 = 127.5 gives 0x7F, and -1
    // gives 0.
    EXPECT_EQ(PackTextColor(color), 0x007FFFu);
    const float bright[3] = { 2, 1, 0 };
    EXPECT_EQ(PackTextColor(bright), 0x00FFFFu);
}

} // namespace orbisk::test

#include "core/SFColor.h"
#include "core/SFInt32.h"
#include "core/SFString.h"
#include "core/SFVec3f.h"
#include "geometry/PopupTextUserVisual.h"
#include "platform/rm/RmFrame.h"
#include "tests/geometry/TextTestSupport.h"
#include "tests/geometry/TextViewTestSupport.h"

namespace orbisk::test {

namespace {

// A #PopupText node of the registry with a user visual drawing it in a frame of the view.
class Popup {
public:
    Popup(FrameObject* frame, std::initializer_list<const char*> lines)
        : m_node(MakeNode("#PopupText"))
        , m_frame(frame)
    {
        Set("string", Strings(lines));
    }
    ~Popup()
    {
        if (m_visual && m_rmVisual)
            D3drmFrameDeleteVisual(m_frame->GetFrame(), m_rmVisual);
        D3drmObjectRelease(m_rmVisual);
    }
    Popup& Set(const char* name, const FieldValue& value)
    {
        m_node->GetFieldByName(name)->Assign(value);
        if (m_visual)
            m_visual->Invalidate();
        return *this;
    }
    Popup& At(const char* type, float x, float y, float z, const char* anchor)
    {
        return Set("positionType", SFString(type))
            .Set("position", SFVec3f(x, y, z))
            .Set("anchor", SFString(anchor));
    }
    // Makes the visual and puts it into the frame.
    PopupTextUserVisual& Show()
    {
        m_visual = std::make_unique<PopupTextUserVisual>(m_node.Get());
        m_rmVisual = m_visual->GetRmVisual();
        D3drmFrameAddVisual(m_frame->GetFrame(), m_rmVisual);
        return *m_visual;
    }
    PopupTextUserVisual& Visual() { return *m_visual; }

private:
    RefPtr<Node> m_node;
    FrameObject* m_frame;
    std::unique_ptr<PopupTextUserVisual> m_visual;
    RmUserVisual* m_rmVisual = nullptr;
};

bool IsColor(Rgb c, Rgb expected)
{
    return NearColor(c, expected, 8);
}

// Finds the bounding rectangle of the pixels of one colour.
struct Found {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    bool Any() const { return right >= 0; }
};

} // namespace

class ScreenTextTest : public TextViewTest {
protected:
    Found FindColor(const std::vector<uint8_t>& pixels, Rgb color)
    {
        Found found;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                if (IsColor(PixelOf(pixels, x, y), color)) {
                    found.left = std::min(found.left, x), found.right = std::max(found.right, x);
                    found.top = std::min(found.top, y), found.bottom = std::max(found.bottom, y);
                }
            }
        }
        return found;
    }
};

TEST_F(ScreenTextTest, ScreenPositionsArePulledIntoTheViewport)
{
    Popup popup(AddFrame(), { "Hello" });
    popup.At("SCREEN", -10, 5, 0, "NW").Set("borderColor", SFColor(0, 1, 0));
    const PopupBox& box = popup.Show().GetBox();
    ASSERT_GT(box.width, 0);
    const auto pixels = RenderAndRead();
    const Found border = FindColor(pixels, { 0, 255, 0 });
    ASSERT_TRUE(border.Any());
    EXPECT_EQ(border.left, 0);
    EXPECT_EQ(border.top, 5);
    EXPECT_EQ(border.right, box.width - 1);
    EXPECT_EQ(border.bottom, 5 + box.height - 1);
}

TEST_F(ScreenTextTest, ViewportCentreAndBorderWidth)
{
    Popup popup(AddFrame(), { "Centre" });
    popup.At("VIEWPORT", 0.5f, 0.5f, 0, "CENTER")
        .Set("borderWidth", SFInt32(2))
        .Set("borderColor", SFColor(1, 1, 0))
        .Set("backgroundColor", SFColor(0, 0, 0.5f));
    const PopupBox& box = popup.Show().GetBox();
    const auto pixels = RenderAndRead();
    const Found border = FindColor(pixels, { 255, 255, 0 });
    ASSERT_TRUE(border.Any());
    EXPECT_EQ(border.right - border.left + 1, box.width);
    EXPECT_EQ(border.bottom - border.top + 1, box.height);
    // The box's centre is the viewport's centre pixel (127, 79).
    EXPECT_NEAR((border.left + border.right) / 2.0, 127, 1);
    EXPECT_NEAR((border.top + border.bottom) / 2.0, 79, 1);
    // Two pixels of border, then the background.
    EXPECT_TRUE(
        IsColor(PixelOf(pixels, border.left + 1, border.top + box.height / 2), { 255, 255, 0 }));
    EXPECT_TRUE(
        IsColor(PixelOf(pixels, border.left + 2, border.top + box.height / 2), { 0, 0, 127 }));
}

TEST_F(ScreenTextTest, EveryAnchorAtItsViewportPoint)
{
    struct Case {
        const char* anchor;
        float fx, fy;
    };
    const Case cases[] = { { "NW", 0, 1 }, { "N", 0.5f, 1 }, { "NE", 1, 1 }, { "W", 0, 0.5f },
        { "CENTER", 0.5f, 0.5f }, { "E", 1, 0.5f }, { "SW", 0, 0 }, { "S", 0.5f, 0 },
        { "SE", 1, 0 } };
    FrameObject* frame = AddFrame();
    std::vector<std::unique_ptr<Popup>> popups;
    for (const Case& c : cases) {
        popups.push_back(
            std::make_unique<Popup>(frame, std::initializer_list<const char*> { c.anchor }));
        popups.back()
            ->At("VIEWPORT", c.fx, c.fy, 0, c.anchor)
            .Set("textColor", SFColor(1, 1, 1))
            .Set("borderColor", SFColor(1, 0.5f, 0))
            .Set("backgroundColor", SFColor(0.1f, 0.2f, 0.6f));
        popups.back()->Show();
    }
    const auto pixels = RenderAndRead();
    // Each box lies inside the viewport against the edges its anchor names: the last pixel
    // column and row are the reference points of the east and south anchors, so those boxes
    // end just before them.
    const Rgb orange { 255, 127, 0 };
    EXPECT_TRUE(IsColor(PixelOf(pixels, 0, 0), orange));
    EXPECT_TRUE(IsColor(PixelOf(pixels, kWidth - 2, 0), orange));
    EXPECT_TRUE(IsColor(PixelOf(pixels, 0, kHeight - 2), orange));
    EXPECT_TRUE(IsColor(PixelOf(pixels, kWidth - 2, kHeight - 2), orange));
    EXPECT_TRUE(IsColor(PixelOf(pixels, kWidth / 2, 0), orange));
    EXPECT_TRUE(IsColor(PixelOf(pixels, 0, kHeight / 2), orange));
    EXPECT_FALSE(IsColor(PixelOf(pixels, kWidth - 1, kHeight - 1), orange));
}

TEST_F(ScreenTextTest, LocalPopupsFollowTheirPointAndHideBehindTheCamera)
{
    Popup popup(AddFrame(2, 0, 0), { "Local" });
    popup.At("LOCAL", 0, 0, 0, "CENTER").Set("borderColor", SFColor(1, 0, 1));
    popup.Show();
    auto pixels = RenderAndRead("front");
    Found border = FindColor(pixels, { 255, 0, 255 });
    ASSERT_TRUE(border.Any());
    // Two units right of the centre, at the centre's height.
    EXPECT_GT((border.left + border.right) / 2, kWidth / 2 + 10);
    EXPECT_NEAR((border.top + border.bottom) / 2.0, 79.5, 2);

    // Behind the camera at z = 10: nothing, not even mirrored.
    popup.Set("position", SFVec3f(-2, 0, 20));
    pixels = RenderAndRead("behind");
    EXPECT_FALSE(FindColor(pixels, { 255, 0, 255 }).Any());

    // Just in front of the camera plane, far to the side: off the screen, drawn nowhere.
    popup.Set("position", SFVec3f(-1000, 0, 9.99f));
    pixels = RenderAndRead("beside");
    EXPECT_FALSE(FindColor(pixels, { 255, 0, 255 }).Any());
}

TEST_F(ScreenTextTest, DepthZeroDrawsOverTheSceneDepthOneOnlyOverTheBackground)
{
    // A grey box filling the view's middle.
    AddBox(0, 0, 0, 4, 0xFF808080);
    Popup popup(AddFrame(), { "WWWWWWW" });
    popup.At("VIEWPORT", 0.5f, 0.5f, 0, "CENTER")
        .Set("pointSize", SFInt32(20))
        .Set("backgroundColor", SFColor(1, 0, 0))
        .Set("borderWidth", SFInt32(0));
    const PopupBox& box = popup.Show().GetBox();
    ASSERT_GT(box.width, 120);
    ASSERT_LT(box.width, kWidth);
    auto pixels = RenderAndRead("over");
    Found red = FindColor(pixels, { 255, 0, 0 });
    ASSERT_TRUE(red.Any());
    EXPECT_EQ(red.right - red.left + 1, box.width);
    EXPECT_TRUE(IsColor(PixelOf(pixels, kWidth / 2, red.top + 1), { 255, 0, 0 }));

    popup.Set("position", SFVec3f(0.5f, 0.5f, 1));
    pixels = RenderAndRead("under");
    red = FindColor(pixels, { 255, 0, 0 });
    ASSERT_TRUE(red.Any());
    // Only beside the box: the box's own pixels stay grey.
    EXPECT_FALSE(IsColor(PixelOf(pixels, kWidth / 2, red.top + 1), { 255, 0, 0 }));
    EXPECT_TRUE(IsColor(PixelOf(pixels, red.left, red.top + 1), { 255, 0, 0 }));
}

TEST_F(ScreenTextTest, TransparentBoxesShowTheSceneBetweenTheLetters)
{
    AddBox(0, 0, 0, 6, 0xFF2040A0);
    Popup popup(AddFrame(), { "See through" });
    popup.At("VIEWPORT", 0.5f, 0.5f, 0, "CENTER")
        .Set("transparent", SFBool(true))
        .Set("pointSize", SFInt32(24))
        .Set("textColor", SFColor(1, 1, 0));
    popup.Show();
    const auto pixels = RenderAndRead();
    EXPECT_TRUE(FindColor(pixels, { 255, 255, 0 }).Any());
    // Inside the box, between letters, the scene shows: no key colour reaches the image.
    EXPECT_FALSE(FindColor(pixels, { 255, 0, 255 }).Any());
    const Rgb scene = PixelOf(pixels, kWidth / 2, 5);
    EXPECT_TRUE(IsColor(PixelOf(pixels, kWidth / 2, kHeight / 2 - 16), scene));
}

} // namespace orbisk::test

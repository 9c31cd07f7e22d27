/*
 * Text blocks are rendered into a scene and the pixels read back, so the tests judge what is seen
 * as well as what the block reports. A test hangs a Billboard under a frame, sets a style or
 * colour where it needs one, calls Apply, renders, and then searches the image for the text's
 * colour. Widths after a turn or a move are compared with the first rendering, not with fixed
 * pixel counts.
 */
#include "core/SFNode.h"
#include "geometry/BillboardTextBlock.h"
#include "platform/rm/RmFrame.h"
#include "tests/geometry/TextTestSupport.h"
#include "tests/geometry/TextViewTestSupport.h"

namespace orbisk::test {

namespace {

// A #BillboardText node of the registry, its block, and the block's user visual in a frame of
// its own under a given frame.
class Billboard {
public:
    Billboard(FrameObject* parent, std::initializer_list<const char*> lines)
        : m_node(MakeNode("#BillboardText"))
        , m_frame(nullptr, parent)
    {
        m_node->GetFieldByName("string")->Assign(Strings(lines));
        // The strings are assigned first, so the node already holds them when the block is built
        // on it.
        m_block = std::make_unique<BillboardTextBlock>(m_node.Get());
        m_rmVisual = m_block->GetUserVisual().GetRmVisual();
        D3drmFrameAddVisual(m_frame.GetFrame(), m_rmVisual);
    }
    ~Billboard()
    {
        // Undoes the constructor before the members go: the visual leaves the frame and is
        // released while frame and block still exist.
        D3drmFrameDeleteVisual(m_frame.GetFrame(), m_rmVisual);
        D3drmObjectRelease(m_rmVisual);
    }
    void SetFontStyle(Node* style) { m_node->GetFieldByName("fontStyle")->Assign(SFNode(style)); }
    BillboardTextBlock& Block() { return *m_block; }

private:
    // Declared before the block so that it is destroyed after it: the block was given a plain
    // pointer to this node.
    RefPtr<Node> m_node;
    FrameObject m_frame;
    std::unique_ptr<BillboardTextBlock> m_block;
    RmUserVisual* m_rmVisual = nullptr;
};

struct Extent {
    // The bounds start inside out, so the first matching pixel sets all four. Without a match
    // count stays 0 and the bounds mean nothing, so test count first. They are inclusive: columns
    // 3 to 7 give right - left = 4 for five pixels.
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1, count = 0;
};

} // namespace

class BillboardTextTest : public TextViewTest {
protected:
    Extent Find(const std::vector<uint8_t>& pixels, Rgb color)
    {
        Extent e;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                if (NearColor(PixelOf(pixels, x, y), color, 8)) {
                    e.left = std::min(e.left, x), e.right = std::max(e.right, x);
                    e.top = std::min(e.top, y), e.bottom = std::max(e.bottom, y);
                    ++e.count;
                }
            }
        }
        return e;
    }
};

TEST_F(BillboardTextTest, TheBlockFacesTheViewerAtItsProjectedSize)
{
    FrameObject* frame = AddFrame();
    Billboard billboard(frame, { "Hello" });
    FontStyleNode style;
    style.Size(1.5f).Justify({ "MIDDLE", "MIDDLE" });
    billboard.SetFontStyle(style.Get());
    billboard.Block().Apply();
    const TextRect rect = billboard.Block().GetExtents();
    EXPECT_NEAR(rect.top - rect.bottom, 1.5, 1e-6);
    EXPECT_NEAR(rect.left, -rect.right, 1e-6);

    auto pixels = RenderAndRead("facing");
    const Extent facing = Find(pixels, { 255, 255, 255 });
    ASSERT_GT(facing.count, 100);
    // Centred on the view's middle.
    EXPECT_NEAR((facing.left + facing.right) / 2.0, kWidth / 2.0, 6);
    EXPECT_NEAR((facing.top + facing.bottom) / 2.0, kHeight / 2.0, 8);

    // Turned away by 60 degrees, the block still faces the camera: the same width.
    frame->AddRotation(0, 1, 0, 1.0472f);
    pixels = RenderAndRead("turned");
    const Extent turned = Find(pixels, { 255, 255, 255 });
    // Text fixed in the frame's plane would shrink to about cos 60 = 0.5 of its width.
    EXPECT_NEAR(turned.right - turned.left, facing.right - facing.left, 3);

    // Twice as far away, half as wide.
    frame->ResetTransform();
    // The rotation is gone, so this is a plain move back, from 10 units before the camera to 20.
    frame->AddTranslation(0, 0, -10);
    pixels = RenderAndRead("far");
    const Extent far = Find(pixels, { 255, 255, 255 });
    EXPECT_NEAR(far.right - far.left, (facing.right - facing.left) / 2.0, 4);
}

TEST_F(BillboardTextTest, BlackTextIsKeyedOnWhite)
{
    // A grey box behind the text fills the middle of the view.
    AddBox(0, 0, -6, 6, 0xFF808080);
    Billboard billboard(AddFrame(), { "Ink" });
    const float black[3] = { 0, 0, 0 };
    billboard.Block().SetColor(black);
    billboard.Block().Apply();
    const auto pixels = RenderAndRead();
    int ink = 0;
    // Only the middle 80 by 40 pixels are counted, where the box lies behind the text, so black
    // there comes from the letters and not from the scene's background.
    for (int y = kHeight / 2 - 20; y < kHeight / 2 + 20; ++y) {
        for (int x = kWidth / 2 - 40; x < kWidth / 2 + 40; ++x)
            ink += NearColor(PixelOf(pixels, x, y), { 0, 0, 0 }, 8) ? 1 : 0;
    }
    EXPECT_GT(ink, 50);
    // White is the key here: a white pixel anywhere would be the text's background showing.
    EXPECT_EQ(Find(pixels, { 255, 255, 255 }).count, 0);
}

TEST_F(BillboardTextTest, NearTheCameraOnlyTheVisiblePartIsDrawn)
{
    // Just in front of the camera plane the block covers far more than the viewport.
    Billboard billboard(AddFrame(0, 0, 9.5f), { "Close" });
    billboard.Block().Apply();
    const auto pixels = RenderAndRead();
    // The surface is held to the viewport's size however large the projected block is; the last
    // check makes sure that clipping still leaves some text.
    EXPECT_LE(billboard.Block().GetUserVisual().GetSurface().GetWidth(), kWidth);
    EXPECT_LE(billboard.Block().GetUserVisual().GetSurface().GetHeight(), kHeight);
    EXPECT_GT(Find(pixels, { 255, 255, 255 }).count, 0);
}

} // namespace orbisk::test

#include "render/BrowserRenderView.h"

#include "platform/rm/RmPresentTarget.h"
#include "tests/render/RenderTestSupport.h"

#include <array>

namespace orbisk {

namespace {

// A view window that keeps what was presented to it: the count, the size and the centre pixel.
class FrameWindow final : public RmPresentTarget {
public:
    void Present(const uint8_t* rgba, int width, int height, int stride) override
    {
        ++frames;
        this->width = width;
        this->height = height;
        const uint8_t* centre = rgba + (height / 2) * stride + (width / 2) * 4;
        centrePixel = { centre[0], centre[1], centre[2] };
    }

    int frames = 0;
    int width = 0;
    int height = 0;
    std::array<uint8_t, 3> centrePixel {};
};

} // namespace

class BrowserRenderViewTest : public test::RenderTest { };

TEST_F(BrowserRenderViewTest, EveryFrameRenderedIsPresentedToTheViewsWindow)
{
    RenderSettings settings;
    settings.SetBackgroundColor(0x000080FF);
    FrameWindow window;
    BrowserRenderView view(&window, 64, 48, &settings);
    view.SetWorldReady(true);

    view.Render();
    ASSERT_EQ(window.frames, 1);
    EXPECT_EQ(window.width, 64);
    EXPECT_EQ(window.height, 48);
    EXPECT_NEAR(window.centrePixel[0], 255, 2);
    EXPECT_NEAR(window.centrePixel[1], 128, 2);
    EXPECT_NEAR(window.centrePixel[2], 0, 2);

    // A resized window gets frames of its new size.
    view.Resize(32, 24);
    view.Render();
    EXPECT_GE(window.frames, 2);
    EXPECT_EQ(window.width, 32);
    EXPECT_EQ(window.height, 24);
}

} // namespace orbisk

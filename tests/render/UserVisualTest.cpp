#include "render/UserVisual.h"

#include "platform/rm/RmFrame.h"
#include "render/DeviceObject.h"
#include "tests/render/RenderTestSupport.h"

namespace orbisk {

namespace {

// A user visual in a frame of the view's scene.
template <typename Visual> class Placed {
public:
    explicit Placed(FrameObject* root)
        : frame(nullptr, root)
    {
        RmUserVisual* rm = visual.GetRmVisual();
        D3drmFrameAddVisual(frame.GetFrame(), rm);
        D3drmObjectRelease(rm);
    }

    FrameObject frame;
    Visual visual;
};

} // namespace

TEST(UserVisualTest, LineSegmentsNeverCrossAPolylineEnd)
{
    const int32_t indices[] = { 0, 1, 2, -1, 3, 4 };
    EXPECT_EQ(
        LineSetUserVisual::SegmentsOf(indices, 6, 5), (std::vector<uint32_t> { 0, 1, 1, 2, 3, 4 }));
    // An entry outside the vertices drops both segments that would use it.
    const int32_t outside[] = { 0, 9, 1, 2 };
    EXPECT_EQ(LineSetUserVisual::SegmentsOf(outside, 4, 3), (std::vector<uint32_t> { 1, 2 }));
}

using UserVisualViewTest = test::ViewTest;

TEST_F(UserVisualViewTest, LinesAndPointsAreDrawnInTheirColours)
{
    Placed<LineSetUserVisual> lines(m_view->GetRootObject());
    Placed<PointSetUserVisual> points(m_view->GetRootObject());
    const LineRecord records[] = { { -3, 2, 0, 0xFFFF0000 }, { 3, 2, 0, 0xFFFF0000 },
        { -3, -2, 0, 0xFF00FF00 }, { 3, -2, 0, 0xFF00FF00 } };
    const int32_t indices[] = { 0, 1, -1, 2, 3 };
    lines.visual.SetColorPerVertex(false);
    lines.visual.SetLines(records, 4, indices, 5);
    const LineRecord dots[] = { { 0, 0, 0, 0xFFFFFFFF } };
    points.visual.SetPoints(dots, 1);
    EXPECT_TRUE(lines.visual.GetBounds().IsValid());

    std::vector<uint8_t> pixels = RenderAndRead();
    int redRows = 0, greenRows = 0;
    for (int y = 0; y < kHeight; ++y) {
        Rgb c = PixelOf(pixels, kWidth / 2 + 10, y);
        redRows += c.r > 200 && c.g < 50;
        greenRows += c.g > 200 && c.r < 50;
    }
    EXPECT_GE(redRows, 1);
    EXPECT_GE(greenRows, 1);
    int white = 0;
    for (int y = kHeight / 2 - 2; y <= kHeight / 2 + 2; ++y) {
        for (int x = kWidth / 2 - 2; x <= kWidth / 2 + 2; ++x)
            white += NearColor(PixelOf(pixels, x, y), { 255, 255, 255 }, 2) ? 1 : 0;
    }
    EXPECT_GE(white, 1);
    // Built for the device, registered with it; dropped when the device goes.
    EXPECT_EQ(m_view->GetDevice()->GetUserVisuals().size(), 2u);

    // Without data the visual is never asked to draw.
    lines.visual.SetLines(nullptr, 0, nullptr, 0);
    EXPECT_FALSE(lines.visual.GetBounds().IsValid());
    pixels = RenderAndRead("empty");
    EXPECT_TRUE(NearColor(PixelOf(pixels, kWidth / 2 + 10, kHeight / 2 - 19), { 0, 0, 0 }, 2));
}

TEST_F(UserVisualViewTest, GridLevelsShowWithinTheirLimits)
{
    GridUserVisual grid;
    const GridUserVisual::Level levels[] = { { 1, 1, 0, 0, 10 }, { 5, 0, 1, 0, 100 } };
    grid.SetGrid(20, 20, 1, levels, 2, false);
    EXPECT_EQ(grid.LevelOf(10), 1);
    EXPECT_EQ(grid.LevelOf(7), 0);

    // Near the grid both levels show: level 1 every fifth line, level 0 the rest.
    grid.BuildFrom({ 10, 1, -10 });
    ASSERT_EQ(grid.GetSegmentCounts().size(), 2u);
    EXPECT_GT(grid.GetSegmentCounts()[0], 0u);
    EXPECT_GT(grid.GetSegmentCounts()[1], 0u);
    // Twenty units above, beyond level 0's limit: only level 1.
    grid.BuildFrom({ 10, 20, -10 });
    EXPECT_EQ(grid.GetSegmentCounts()[0], 0u);
    EXPECT_EQ(grid.GetSegmentCounts()[1], 10u);

    // Levels that cannot divide are refused with a warning; a limit of 0 is no limit.
    test::CapturedConsole console;
    const GridUserVisual::Level bad[] = { { 0, 1, 1, 1, 0 }, { 2, 1, 1, 1, 0 } };
    grid.SetGrid(4, 4, 1, bad, 2, true);
    std::vector<std::string> lines = console.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "[ Warn] The value of the field 'divisions' must be > 0.");
    grid.BuildFrom({ 0, 1000, 0 });
    // Crosses on the lattice points 0, 2 and 4 in both directions.
    EXPECT_EQ(grid.GetSegmentCounts()[0], 18u);
}

TEST_F(UserVisualViewTest, AGridIsDrawnAroundTheCamera)
{
    Placed<GridUserVisual> grid(m_view->GetRootObject());
    const GridUserVisual::Level levels[] = { { 1, 0.3f, 0.3f, 0.3f, 50 }, { 4, 1, 1, 0, 50 } };
    grid.visual.SetGrid(16, 16, 1, levels, 2, false);
    grid.frame.AddTranslation(-8, -2, -8);
    // The scene's bounds reach past the grid, so the back plane does too; the nearer box keeps
    // the front plane close.
    AddBox(0, -2, -30, 0.01f, 0xFF000000);
    AddBox(0, -3, 5, 0.01f, 0xFF000000);
    std::vector<uint8_t> pixels = RenderAndRead();
    int yellow = 0;
    for (int y = kHeight / 2; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            Rgb c = PixelOf(pixels, x, y);
            yellow += c.r > 200 && c.g > 200 && c.b < 50;
        }
    }
    EXPECT_GT(yellow, 20);
}

} // namespace orbisk

/*
 * Drives the picture buttons, the form life cycle and the volume window with simulated mouse
 * events. Pictures are recognised by the colour at their centre, which differs between the resting
 * and the pressed file. ShowModal blocks until the form is unloaded, so a modal test first queues
 * its steps with a zero timer; they then run inside the modal loop and must end by closing the
 * form.
 */
#include "AppTestSupport.h"
#include "app/VolumeWindow.h"

#include <QTest>
#include <QTimer>

namespace orbisk::app::test {
namespace {

using FormsTest = AppTest;

TEST_F(FormsTest, TwipsAreFifteenToThePixelAt96Dpi)
{
    // An inch is 1440 twips, so 96 dots an inch give 1440 / 96 = 15 twips to the pixel.
    EXPECT_DOUBLE_EQ(
        TwipsPerPixel(), 1440.0 / QGuiApplication::primaryScreen()->logicalDotsPerInchX());
    // The whole numbers hold only at this resolution: 1440 / 15 = 96 and 750 / 15 = 50.
    if (QGuiApplication::primaryScreen()->logicalDotsPerInchX() == 96) {
        EXPECT_EQ(ToPixels(1440), 96);
        EXPECT_EQ(ToPixels(750), 50);
    }
    EXPECT_EQ(HandCursor().hotSpot(), QPoint(12, 1));
    EXPECT_EQ(HandCursor().pixmap().size(), QSize(32, 32));
}

TEST_F(FormsTest, ImageButtonsSwapTheirPicturesOnPressAndRelease)
{
    QWidget window;
    window.resize(300, 200);
    auto* button = new ImageButton(&window, "btnPlay", QSize(96, 50));
    button->setGeometry(10, 10, 96, 50);
    int clicks = 0;
    button->onClick = [&] {
        // Runs inside the release handling, so the expectation in here checks the order of picture
        // and action, not just the end state.
        ++clicks;
        // The released picture is back before the action runs.
        EXPECT_EQ(CentreColour(button->Picture()), QColor(Qt::blue));
    };
    window.show();
    EXPECT_EQ(button->cursor().hotSpot(), QPoint(12, 1));

    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(CentreColour(button->Picture()), QColor(Qt::green));
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(CentreColour(button->Picture()), QColor(Qt::blue));
    EXPECT_EQ(clicks, 1);

    // Any button swaps; only a left press released over the button clicks.
    QTest::mousePress(button, Qt::RightButton, {}, QPoint(20, 20));
    EXPECT_EQ(CentreColour(button->Picture()), QColor(Qt::green));
    QTest::mouseRelease(button, Qt::RightButton, {}, QPoint(20, 20));
    EXPECT_EQ(CentreColour(button->Picture()), QColor(Qt::blue));
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(20, 20));
    // The point lies outside the 96 by 50 button. The release still reaches the button that took
    // the press, so the picture returns but no click is counted.
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(200, 150));
    EXPECT_EQ(CentreColour(button->Picture()), QColor(Qt::blue));
    EXPECT_EQ(clicks, 1);

    // Every press reads the file again.
    WritePicture(Root() + "/TINDLEBLOCKS/BMPS/btnPlayh.BMP", QSize(96, 50), Qt::red);
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(20, 20));
    // A picture kept from the earlier presses would still be green here.
    EXPECT_EQ(CentreColour(button->Picture()), QColor(Qt::red));
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(20, 20));
}

TEST_F(FormsTest, AMissingButtonPictureIsFatalAndNamesTheFile)
{
    // Removed under its spelling on disk, while the error below must carry the path as the caller
    // spelt it.
    QFile::remove(Root() + "/TINDLEBLOCKS/BMPS/btnexit.bmp");
    QWidget window;
    // Constructed with its picture file already gone, which must not throw.
    auto* button = new ImageButton(&window, "btnExit", QSize(96, 50));
    try {
        (void)LoadPicture("/Tindleblocks/bmps/btnExit.bmp");
        ADD_FAILURE() << "no fatal error";
    } catch (const FatalErrorRaised& error) {
        EXPECT_NE(std::string(error.what())
                      .find((Root() + "/Tindleblocks/bmps/btnExit.bmp").toStdString()),
            std::string::npos)
            << error.what();
    }
    // The design picture stands in, so the window opens.
    EXPECT_FALSE(button->Picture().isNull());
}

TEST_F(FormsTest, AFormLoadsOnceUntilUnloadedAndKeepsItsVariables)
{
    // Counts the hooks, to tell what happens once per object from what happens at each loading.
    struct Counting : Form {
        Counting()
            : Form("frmCounting", FormFrame::Dialog)
        {
            SetClientSize(4500, 3000);
        }
        void CreateControls() override { control = new QWidget(Client()); }
        void Form_Initialize() override { ++initializes; }
        void Form_Load() override { ++loads; }
        int initializes = 0;
        int loads = 0;
        QWidget* control = nullptr;
    } form;
    form.Show();
    // Showing a loaded form must not load it again.
    form.Show();
    EXPECT_EQ(form.loads, 1);
    // At 96 dpi this is 300 by 200 pixels.
    EXPECT_EQ(form.size(), QSize(ToPixels(4500), ToPixels(3000)));
    form.Unload();
    EXPECT_FALSE(form.isVisible());
    // Unloading a form that is not loaded does nothing.
    form.Unload();
    form.Show();
    EXPECT_EQ(form.loads, 2);
    // Initialising belongs to the object and is not repeated by the second load.
    EXPECT_EQ(form.initializes, 1);
    // A modal showing returns once the window is unloaded.
    form.Unload();
    // Queued beforehand, as nothing after ShowModal runs until the form is unloaded.
    QTimer::singleShot(0, &form, [&] { form.Unload(); });
    form.ShowModal();
    EXPECT_EQ(form.loads, 3);
    EXPECT_FALSE(form.IsLoaded());
}

using VolumeWindowTest = AppTest;

TEST_F(VolumeWindowTest, OpensOnTheCurrentLevelAndAClickStoresAndSendsIt)
{
    BindAndConnect();
    FrmVolume& volume = frmVolume();
    QTimer::singleShot(0, &volume, [&] {
        // Opening lowers nothing.
        EXPECT_TRUE(m_log->volumes.empty());
        // A file name ending in h, in either case, is the lit segment, so the window opens with
        // the right end lit.
        EXPECT_EQ(volume.SegmentFile(3), "imgSliderRighth.bmp");
        EXPECT_EQ(volume.SegmentFile(0), "imgSliderLeft.bmp");
        ImageControl* second = volume.Segment(1);
        QTest::mousePress(second, Qt::LeftButton, {}, QPoint(5, 5));
        QTest::mouseRelease(second, Qt::LeftButton, {}, QPoint(5, 5));
        EXPECT_EQ(Mod().volume, 0.4);
        // An assertion, because the next line indexes the list.
        ASSERT_EQ(m_log->volumes.size(), 1u);
        EXPECT_FLOAT_EQ(m_log->volumes[0].second, 0.4f);
        EXPECT_EQ(volume.SegmentFile(1), "imgSlider1h.bmp");
        EXPECT_EQ(volume.SegmentFile(3), "imgSliderRight.bmp");
        EXPECT_EQ(CentreColour(volume.Segment(1)->Picture()), QColor(Qt::yellow));
        // Dragging the right end onto the left end mutes.
        QTest::mousePress(volume.Segment(3), Qt::LeftButton, {}, QPoint(5, 5));
        // Qt delivers the release to the segment that was pressed, so the target point is
        // converted into that segment's coordinates by way of the screen.
        const QPoint overFirst
            = volume.Segment(3)->mapFromGlobal(volume.Segment(0)->mapToGlobal(QPoint(5, 5)));
        QTest::mouseRelease(volume.Segment(3), Qt::LeftButton, {}, overFirst);
        EXPECT_EQ(Mod().volume, 0.0);
        EXPECT_EQ(volume.SegmentFile(0), "imgSliderLeftH.bmp");
        // A drop anywhere else changes nothing.
        QTest::mousePress(volume.Segment(2), Qt::LeftButton, {}, QPoint(5, 5));
        QTest::mouseRelease(volume.Segment(2), Qt::LeftButton, {}, QPoint(5, 60));
        EXPECT_EQ(Mod().volume, 0.0);
        // Two sends so far, 0.4 and the mute; the stray drop added none.
        EXPECT_EQ(m_log->volumes.size(), 2u);
        QTest::mouseClick(volume.CloseButton(), Qt::LeftButton);
    });
    volume.ShowModal();
    EXPECT_FALSE(volume.IsLoaded());
    // Set behind the window's back: the muted level it closed with must give way to the stored one
    // when it loads again.
    Mod().volume = 0.4;
    volume.Show();
    EXPECT_EQ(volume.SegmentFile(1), "imgSlider1h.bmp");
    EXPECT_EQ(volume.SegmentFile(3), "imgSliderRight.bmp");
}

} // namespace
} // namespace orbisk::app::test

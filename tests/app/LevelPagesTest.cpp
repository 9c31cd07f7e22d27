/*
 * Checks the level pages, the wait windows and the activity dialogs: layout, star pictures and,
 * above all, the order of calls that reach the viewer. Tests connect first, call Mark before the
 * action of interest, and then compare what CallsSinceMark returns. Volume fields carry ids, so
 * comparing the last id sent to with CurrentVolumeFieldId shows whether a value reached the newly
 * connected field.
 */
#include "app/LevelPages.h"

#include "AppTestSupport.h"
#include "app/ActivityDialogs.h"
#include "app/StartupWindows.h"

#include <QTest>
#include <QTextEdit>
#include <QTimer>

namespace orbisk::app::test {
namespace {

using LevelPagesTest = AppTest;

// The calls without the previous world's unadvising.
std::vector<std::string> WithoutUnadvise(std::vector<std::string> calls)
{
    // rfind from position 0 can match only at the start, which makes this a prefix test.
    std::erase_if(calls, [](const std::string& call) { return call.rfind("Unadvise ", 0) == 0; });
    return calls;
}

// Where a control lies, in twips, within the rounding of a pixel.
void ExpectAt(QWidget* control, double left, double top)
{
    // Positions are whole pixels, so a converted value may be off by up to a pixel, 15 twips at 96
    // dpi.
    EXPECT_NEAR(ToTwips(control->x()), left, TwipsPerPixel())
        << control->objectName().toStdString();
    EXPECT_NEAR(ToTwips(control->y()), top, TwipsPerPixel()) << control->objectName().toStdString();
}

TEST_F(LevelPagesTest, PagesLayOutTheirImagesAt12000By9000Twips)
{
    BindAndConnect();
    // Two pages are enough to cover both title positions; the cube and the stars share theirs.
    for (FrmLevel* page : { &frmLevel1(), &frmLevel3() }) {
        page->Show();
        page->setGeometry(0, 0, ToPixels(12000), ToPixels(9000));
        // Twips pass through whole pixels, so the width is compared after the same rounding.
        ASSERT_DOUBLE_EQ(page->ScaleWidth(), ToTwips(ToPixels(12000)));
        ExpectAt(page->Cube(), 5062.5, 1312.5);
        ExpectAt(page->Title(), page == &frmLevel1() ? 3562.5 : 3000,
            page == &frmLevel1() ? 4050 : 4125);
        ExpectAt(page->Star(1), 2066.67, 6750);
        ExpectAt(page->Star(2), 5253.66, 6750);
        // The third star sits at width / 1.333 - 600 and height / 1.25 - 450: 12000 / 1.333 - 600
        // = 8402.25 and 9000 / 1.25 - 450 = 6750.
        ExpectAt(page->Star(3), 8402.25, 6750);
        EXPECT_FALSE(frmBlankRed().IsLoaded());
    }
    // Loaded again at the same size, a page is laid out again.
    frmLevel1().Unload();
    frmLevel1().Show();
    // Uses the page's present scale, since the size after reloading is not set by the test.
    ExpectAt(frmLevel1().Star(3), frmLevel1().ScaleWidth() / 1.333 - 600,
        frmLevel1().ScaleHeight() / 1.25 - 450);
}

TEST_F(LevelPagesTest, TheOwnStarRestsLitAndTheOthersPlain)
{
    BindAndConnect();
    FrmLevel& page = frmLevel2();
    page.Show();
    ImageButton* own = page.Star(2);
    ImageButton* other = page.Star(1);
    // The page's own star works the other way round: green at rest, blue while pressed. The other
    // stars rest blue.
    QTest::mousePress(own, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(CentreColour(own->Picture()), QColor(Qt::blue));
    // Released outside the star, so only the picture changes and no click follows.
    QTest::mouseRelease(own, Qt::LeftButton, {}, QPoint(500, 500));
    EXPECT_EQ(CentreColour(own->Picture()), QColor(Qt::green));
    // A right press swaps the picture without clicking, so the page does not switch and is still
    // loaded at the end.
    QTest::mousePress(other, Qt::RightButton, {}, QPoint(5, 5));
    EXPECT_EQ(CentreColour(other->Picture()), QColor(Qt::green));
    QTest::mouseRelease(other, Qt::RightButton, {}, QPoint(5, 5));
    EXPECT_EQ(CentreColour(other->Picture()), QColor(Qt::blue));
    EXPECT_TRUE(page.IsLoaded());
}

TEST_F(LevelPagesTest, OtherStarsSwitchPagesAndTheMutedVolumeStaysAlone)
{
    BindAndConnect();
    // Set before the page is shown, because showing a page is what sends the lowered volume. At 0
    // there is nothing to lower, on this page or the next.
    Mod().volume = 0;
    frmLevel1().Show();
    EXPECT_TRUE(m_log->volumes.empty());
    QTest::mouseClick(frmLevel1().Star(3), Qt::LeftButton);
    EXPECT_FALSE(frmLevel1().IsLoaded());
    EXPECT_TRUE(frmLevel3().IsLoaded());
    EXPECT_TRUE(m_log->volumes.empty());
}

TEST_F(LevelPagesTest, LevelOneLoadsItsWorldBehindTheWaitAndSendsTheVolumeToTheNewWorld)
{
    BindAndConnect();
    frmLevel1().Show();
    // The page's own lowering of the volume, left out of the calls below by Mark.
    ASSERT_EQ(m_log->volumes.size(), 1u);
    Mark();
    const int oldField = CurrentVolumeFieldId();
    // Done before the click: the fake only records the World path, so the new world's nodes must
    // be in place when the page connects again.
    m_browser->ReplaceWorld(ContractWorld());
    QTest::mouseClick(frmLevel1().Title(), Qt::LeftButton);
    const auto calls = CallsSinceMark();
    // Guards front and back, which are undefined on an empty list.
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(),
        "World " + (Root() + "/tindleblocks/alphabet/letters1/dw_anim_p.wrl").toStdString());
    EXPECT_EQ(calls.back(), "SetValue 1.000000");
    // A new id proves that the field was fetched again and the old world's one was not reused.
    EXPECT_NE(m_log->volumes.back().first, oldField);
    EXPECT_EQ(m_log->volumes.back().first, CurrentVolumeFieldId());
    EXPECT_FALSE(frmLevel1().IsLoaded());
    EXPECT_FALSE(frmWait().IsLoaded());
}

TEST_F(LevelPagesTest, LevelTwoWaitsItsFullTimeThenSetsTheWorldAgain)
{
    BindAndConnect();
    frmLevel2().Show();
    Mark();
    const std::string world
        = "World " + (Root() + "/tindleblocks/vowels/vowel_animation/wh_anim_p.wrl").toStdString();
    std::vector<QString> shown;
    // LoadLevelWorld returns only once the wait is over, so the ticks are driven from a timer
    // queued before it.
    QTimer::singleShot(0, [&] {
        FrmWaitLevel& wait = frmWait2();
        EXPECT_TRUE(wait.IsLoaded());
        EXPECT_TRUE(wait.IsModal());
        for (int tick = 1; tick <= 11; ++tick) {
            wait.Timer_Timer();
            shown.push_back(wait.Label1Text());
        }
        // Nothing is connected before the last tick, however fast the world loads.
        EXPECT_EQ(CallsSinceMark(), std::vector<std::string> { world });
        // The twelfth tick ends the wait and lets LoadLevelWorld continue.
        wait.Timer_Timer();
    });
    frmLevel2().LoadLevelWorld();
    // The eleven texts run through the vowels, blank once, and run back.
    EXPECT_EQ(
        shown, (std::vector<QString> { "A", "E", "I", "O", "U", "", "U", "O", "I", "E", "A" }));
    const auto calls = WithoutUnadvise(CallsSinceMark());
    // The fixed positions checked below need four entries.
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(calls[0], world);
    // The end of the wait restores the volume on the old world's field, then the world is set
    // again, connected, and given the user's volume.
    EXPECT_EQ(calls[1], "SetValue 1.000000");
    EXPECT_EQ(calls[2], world);
    EXPECT_EQ(calls[3], "GetNode VolControlScript");
    EXPECT_EQ(calls.back(), "SetValue 1.000000");
    EXPECT_EQ(m_log->volumes.back().first, CurrentVolumeFieldId());
    // The count is back at zero, so the next wait runs its full length too.
    EXPECT_EQ(frmWait2().Ticks(), 0);
    EXPECT_TRUE(Mod().started);
}

TEST_F(LevelPagesTest, TheLevelThreeWaitBuildsSyllablesAndLaysOutItsLetters)
{
    BindAndConnect();
    FrmWaitLevel& wait = frmWait3();
    wait.Show();
    wait.setGeometry(0, 0, ToPixels(12000), ToPixels(9000));
    std::vector<std::string> syllables;
    // Fifteen ticks for three consonants with five vowels each; the sixteenth, below, closes the
    // window.
    for (int tick = 1; tick <= 15; ++tick) {
        wait.Timer_Timer();
        // The two labels joined give the syllable, such as "BA" on the first tick.
        syllables.push_back((wait.Label1Text() + wait.Label2Text()).toStdString());
    }
    EXPECT_EQ(syllables,
        (std::vector<std::string> { "BA", "BE", "BI", "BO", "BU", "DA", "DE", "DI", "DO", "DU",
            "MA", "ME", "MI", "MO", "MU" }));
    wait.Timer_Timer();
    EXPECT_FALSE(wait.IsLoaded());
    EXPECT_EQ(wait.Ticks(), 0);
}

TEST_F(LevelPagesTest, AnActivityDialogsPlaySendsTheVolumeAfterConnectScene)
{
    BindAndConnect();
    FrmLauncher& launcher = frmLauncher(3);
    launcher.Show();
    // Showing the dialog lowers the volume to 0.4 before anything is played.
    ASSERT_EQ(m_log->volumes.size(), 1u);
    EXPECT_FLOAT_EQ(m_log->volumes[0].second, 0.4f);
    EXPECT_EQ(CentreColour(launcher.Preview()->Picture()), QColor(Qt::cyan));
    EXPECT_EQ(launcher.Instructions()->size(), QSize(200, 380));
    Mark();
    QTest::mouseClick(launcher.Preview(), Qt::LeftButton);
    const auto calls = WithoutUnadvise(CallsSinceMark());
    EXPECT_EQ(calls.front(), "World " + (Root() + "/tindleblocks/wyn/ls_003.wrl").toStdString());
    // With the old world's Unadvise calls filtered out, connecting follows directly on setting the
    // world.
    EXPECT_EQ(calls[1], "GetNode VolControlScript");
    EXPECT_EQ(calls.back(), "SetValue 1.000000");
    EXPECT_EQ(m_log->volumes.back().first, CurrentVolumeFieldId());
    // Playing closes the dialog and gives the normal pointer back.
    EXPECT_FALSE(launcher.IsLoaded());
    EXPECT_FALSE(IsBusyPointer());

    // Muted: opening sends nothing, Cancel sends 0.
    Mod().volume = 0;
    launcher.Show();
    // Drops the sends of the first half, so the count below covers Cancel alone.
    m_log->volumes.clear();
    launcher.btnCancel_Click();
    ASSERT_EQ(m_log->volumes.size(), 1u);
    EXPECT_FLOAT_EQ(m_log->volumes[0].second, 0.0f);
}

TEST_F(LevelPagesTest, CloseOnTheFirstInformationDialogOpensLevelOne)
{
    BindAndConnect();
    FrmActivityInfo& info = frmLSInfo(1);
    info.Show();
    EXPECT_FALSE(info.Text()->toPlainText().isEmpty());
    // Calls the handler directly; level one is loaded by the time it returns.
    info.btnClose_Click();
    EXPECT_FALSE(info.IsLoaded());
    EXPECT_TRUE(frmLevel1().IsLoaded());
    // Close leaves the volume lowered; level one's page lowers it again.
    for (const auto& [field, value] : m_log->volumes)
        EXPECT_FLOAT_EQ(value, 0.4f);
}

} // namespace
} // namespace orbisk::app::test

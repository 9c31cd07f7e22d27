/*
 * Checks the left and bottom dashboard bars on a bare owner widget, without a window around them.
 * Layout tests pass a rectangle and a mode (1 full, 2 mini) to SetLayout and compare button
 * positions; hover tests call TrackHoverAt with the widget under the pointer; click tests send
 * mouse events through QTest. What a bar reports is collected in order by a RecordingListener. The
 * logo button runs on a clock that the test advances by hand, so its frames can be checked
 * exactly.
 */
#include "control/view/UIBottomDashboard.h"
#include "control/view/UIDashboardButton.h"
#include "control/view/UIDashboardListener.h"
#include "control/view/UIFlyoutWindow.h"
#include "control/view/UILeftDashboard.h"
#include "control/view/UILogoButton.h"

#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace orbisk::control {
namespace {

// Keeps calls in order as text, without the command's value. It answers 1 to each command, which
// the listener test needs to tell its answer from that of a listener returning 0.
class RecordingListener : public UIDashboardListener {
public:
    std::vector<std::string> calls;
    void OnButtonHover(int32_t id) override { calls.push_back("hover " + std::to_string(id)); }
    void OnButtonLeave(int32_t id) override { calls.push_back("leave " + std::to_string(id)); }
    int32_t OnButtonCommand(int32_t id, int32_t value) override
    {
        calls.push_back("command " + std::to_string(id));
        return 1;
    }
};

// Gives null when the bar has no button with that image name. The callers use the result
// unchecked, so they have to name a button of that bar; the bar keeps ownership.
UIDashboardButton* Named(const UIDashboard& bar, const std::string& name)
{
    for (const auto& button : bar.GetButtons()) {
        if (button->GetImageName() == name)
            return button.get();
    }
    return nullptr;
}

// Where each button of a bar is: its position along the bar, or -1 when hidden.
std::map<std::string, int> Arrangement(const UIDashboard& bar, bool across)
{
    std::map<std::string, int> places;
    // isVisibleTo asks whether the button would show if the bar did. The layout tests do not show
    // the owner, so isVisible would report each button as hidden.
    for (const auto& button : bar.GetButtons())
        places[button->GetImageName()] = button->isVisibleTo(&bar)
            ? (across ? button->x() : button->y())
            : -1;
    return places;
}

class DashboardTest : public testing::Test {
protected:
    QWidget owner;
};

TEST_F(DashboardTest, TheBarsHaveTheirButtonsAndSizeModes)
{
    UILeftDashboard left(&owner);
    UIBottomDashboard bottom(&owner);
    EXPECT_EQ(left.GetButtons().size(), 6u);
    // No pictures for the hardware maker's logo: that button does not exist.
    EXPECT_EQ(bottom.GetButtons().size(), 7u);
    EXPECT_EQ(bottom.FindButton(40186), nullptr);
    ASSERT_NE(bottom.GetLogoButton(), nullptr);
    EXPECT_EQ(left.GetFullHeight(), 26 + 65 + 57 + 58 + 58 + 58 + 64);
    EXPECT_EQ(left.GetMiniHeight(), 23 + 17 + 17 + 17);
    EXPECT_EQ(bottom.GetFullWidth(), 31 + 91 + 95 + 29 + 30 + 31 + 60);
    EXPECT_EQ(bottom.GetMiniWidth(), 27 + 14 + 27);
    struct Case {
        int size;
        int32_t left;
        int32_t bottom;
    };
    // A bar that exactly fits still counts as fitting: 386 is the left bar's full height and gives
    // 1, while 385 gives 2. Mode 2 needs the mini length plus 24, the thickness of a mini bar: 74
    // + 24 = 98 on the left and 68 + 24 = 92 at the bottom. Below that, mode 3 lasts down to the
    // bare mini length, and 4 means no room at all.
    for (const Case& c : { Case { 400, 1, 1 }, { 386, 1, 1 }, { 385, 2, 1 }, { 367, 2, 1 },
             { 366, 2, 2 }, { 98, 2, 2 }, { 97, 3, 2 }, { 92, 3, 2 }, { 91, 3, 3 }, { 74, 3, 3 },
             { 73, 4, 3 }, { 68, 4, 3 }, { 67, 4, 4 } }) {
        SCOPED_TRACE(c.size);
        EXPECT_EQ(left.GetSizeMode(QRect(0, 0, 500, c.size)), c.left);
        EXPECT_EQ(bottom.GetSizeMode(QRect(0, 0, c.size, 500)), c.bottom);
    }
}

TEST_F(DashboardTest, TheBottomBarCentresWhatFitsAndDropsTheRestInOrder)
{
    UIBottomDashboard bar(&owner);
    struct Case {
        int width;
        int32_t mode;
        std::map<std::string, int> places;
    };
    // At 640 the logo starts at 564, and the other buttons, 336 wide together, are centred in what
    // is left of it: (564 - 336) / 2 = 114. At 400 only 64 remain beside those 336, too little for
    // the 76 the logo takes, so it goes and the start is (400 - 336) / 2 = 32. At 200 only
    // straighten and the viewpoint buttons fit, 185 wide, starting at 7 after rounding down.
    const Case cases[] = {
        { 640, 1,
            { { "ZOOM", 114 }, { "STRAIGHTEN", 205 }, { "VIEWPREV", 300 }, { "VIEWTEXT", 329 },
                { "VIEWNEXT", 359 }, { "RESTORE", 390 }, { "LOGO", 564 } } },
        // No room left for the logo once restore is in.
        { 400, 1,
            { { "ZOOM", 32 }, { "STRAIGHTEN", 123 }, { "VIEWPREV", 218 }, { "VIEWTEXT", 247 },
                { "VIEWNEXT", 277 }, { "RESTORE", 308 }, { "LOGO", -1 } } },
        { 200, 1,
            { { "ZOOM", -1 }, { "STRAIGHTEN", 7 }, { "VIEWPREV", 102 }, { "VIEWTEXT", 131 },
                { "VIEWNEXT", 161 }, { "RESTORE", -1 }, { "LOGO", -1 } } },
        { 90, 1,
            { { "ZOOM", -1 }, { "STRAIGHTEN", -1 }, { "VIEWPREV", 0 }, { "VIEWTEXT", 29 },
                { "VIEWNEXT", 59 }, { "RESTORE", -1 }, { "LOGO", -1 } } },
        { 200, 2,
            { { "ZOOM", 10 }, { "STRAIGHTEN", 36 }, { "VIEWPREV", 67 }, { "VIEWTEXT", 94 },
                { "VIEWNEXT", 108 }, { "RESTORE", 135 }, { "LOGO", 169 } } },
    };
    // The same bar is laid out again for each row, so buttons dropped at width 90 also have to
    // come back in the mini row after it.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " in mode " << c.mode);
        bar.SetLayout(QRect(0, 0, c.width, 300), c.mode);
        EXPECT_EQ(Arrangement(bar, true), c.places);
        EXPECT_EQ(bar.geometry(), QRect(0, 300 - bar.height(), c.width, c.mode == 1 ? 26 : 24));
    }
}

TEST_F(DashboardTest, TheLeftBarDropsGoToThenStudyAsItShrinks)
{
    UILeftDashboard bar(&owner);
    struct Case {
        int height;
        int32_t mode;
        bool corner;
        std::map<std::string, int> places;
    };
    // GOTO and STUDY are placed from the lower end, and a visible corner moves them up: by 26 in
    // full size, from 358 to 332 and from 416 to 390. In mini size ROLL ends at 57 + 17 = 74. At
    // height 141 GOTO starts right there; at 140 it would have to start at 73 and overlap, so it
    // is dropped.
    const Case cases[] = {
        { 480, 1, true,
            { { "WALK", 0 }, { "PAN", 65 }, { "TURN", 122 }, { "ROLL", 180 }, { "GOTO", 332 },
                { "STUDY", 390 } } },
        { 480, 1, false,
            { { "WALK", 0 }, { "PAN", 65 }, { "TURN", 122 }, { "ROLL", 180 }, { "GOTO", 358 },
                { "STUDY", 416 } } },
        { 141, 2, true,
            { { "WALK", 0 }, { "PAN", 23 }, { "TURN", 40 }, { "ROLL", 57 }, { "GOTO", 74 },
                { "STUDY", 94 } } },
        { 140, 2, true,
            { { "WALK", 0 }, { "PAN", 23 }, { "TURN", 40 }, { "ROLL", 57 }, { "GOTO", -1 },
                { "STUDY", 93 } } },
        { 120, 2, false,
            { { "WALK", 0 }, { "PAN", 23 }, { "TURN", 40 }, { "ROLL", 57 }, { "GOTO", -1 },
                { "STUDY", -1 } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.height << " in mode " << c.mode);
        bar.SetCornerVisible(c.corner);
        bar.SetLayout(QRect(0, 0, 500, c.height), c.mode);
        EXPECT_EQ(Arrangement(bar, false), c.places);
        EXPECT_EQ(bar.geometry(), QRect(0, 0, c.mode == 1 ? 31 : 24, c.height));
    }
}

TEST_F(DashboardTest, HoverMovesWithOneLeaveAndOneHoverAndEndsWhileAButtonIsHeld)
{
    UILeftDashboard bar(&owner);
    RecordingListener listener;
    bar.AddListener(&listener);
    bar.AddListener(&listener);
    bar.SetLayout(QRect(0, 0, 500, 480), 1);
    UIDashboardButton* walk = Named(bar, "WALK");
    UIDashboardButton* pan = Named(bar, "PAN");
    // Repeating a button adds no call, and moving on gives a leave before the next hover. The held
    // flag ends the hover on PAN, releasing it starts a new one, and a widget that is no button
    // ends it again, after which null changes nothing. The listener was added twice but hears each
    // call once.
    bar.TrackHoverAt(walk, false);
    bar.TrackHoverAt(walk, false);
    bar.TrackHoverAt(pan, false);
    bar.TrackHoverAt(pan, true);
    bar.TrackHoverAt(pan, false);
    bar.TrackHoverAt(&owner, false);
    bar.TrackHoverAt(nullptr, false);
    EXPECT_EQ(listener.calls,
        (std::vector<std::string> { "hover 40151", "leave 40151", "hover 40152", "leave 40152",
            "hover 40152", "leave 40152" }));
    EXPECT_EQ(bar.GetHoveredButton(), nullptr);
    EXPECT_FALSE(pan->IsHovered());
}

TEST_F(DashboardTest, ButtonsShowTheLookOfTheirState)
{
    UILeftDashboard bar(&owner);
    RecordingListener listener;
    bar.AddListener(&listener);
    bar.SetLayout(QRect(0, 0, 500, 480), 1);
    owner.resize(500, 480);
    owner.show();
    UIDashboardButton* walk = Named(bar, "WALK");
    EXPECT_EQ(walk->GetLook(), UIDashboardButton::kLookNormal);
    bar.CheckButton(40151, true);
    EXPECT_EQ(walk->GetLook(), UIDashboardButton::kLookPressed);
    // Hovered wins over checked; disabled over everything.
    bar.TrackHoverAt(walk, false);
    EXPECT_EQ(walk->GetLook(), UIDashboardButton::kLookHovered);
    bar.EnableButton(40151, false);
    EXPECT_EQ(walk->GetLook(), UIDashboardButton::kLookDisabled);
    bar.EnableButton(40151, true);
    bar.TrackHoverAt(nullptr, false);
    bar.CheckButton(40151, false);
    EXPECT_EQ(walk->GetLook(), UIDashboardButton::kLookNormal);
    listener.calls.clear();

    // Held: pressed. Released outside: no command, normal again.
    QTest::mousePress(walk, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(walk->GetLook(), UIDashboardButton::kLookPressed);
    QTest::mouseRelease(walk, Qt::LeftButton, Qt::NoModifier, QPoint(5, 500));
    // Pending events are run before the check, so an empty list also rules out a command that was
    // still queued.
    QApplication::processEvents();
    EXPECT_EQ(walk->GetLook(), UIDashboardButton::kLookNormal);
    EXPECT_TRUE(listener.calls.empty());

    // A sticky button stays checked after its click; a momentary one does not.
    QTest::mouseClick(walk, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    QTest::mouseClick(Named(bar, "STUDY"), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    QApplication::processEvents();
    EXPECT_EQ(walk->GetState(), UIDashboardButton::kChecked);
    EXPECT_EQ(Named(bar, "STUDY")->GetState(), UIDashboardButton::kNormal);
    EXPECT_EQ(listener.calls, (std::vector<std::string> { "command 40151", "command 40156" }));
}

TEST_F(DashboardTest, TheViewpointArrowsLightTheNameButtonWithThem)
{
    UIBottomDashboard bar(&owner);
    RecordingListener listener;
    bar.AddListener(&listener);
    bar.SetLayout(QRect(0, 0, 640, 480), 1);
    UIDashboardButton* previous = Named(bar, "VIEWPREV");
    UIDashboardButton* text = Named(bar, "VIEWTEXT");
    bar.TrackHoverAt(previous, false);
    EXPECT_TRUE(text->IsHovered());
    EXPECT_EQ(text->GetLook(), UIDashboardButton::kLookHovered);
    bar.TrackHoverAt(nullptr, false);
    EXPECT_FALSE(text->IsHovered());
    // The click checks both and, being momentary, unchecks both.
    previous->SetState(UIDashboardButton::kChecked);
    EXPECT_EQ(text->GetState(), UIDashboardButton::kChecked);
    listener.calls.clear();
    QTest::mouseClick(previous, Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
    QApplication::processEvents();
    EXPECT_EQ(text->GetState(), UIDashboardButton::kNormal);
    // Only the clicked arrow sends a command; the name button follows its look and state without
    // sending one of its own.
    EXPECT_EQ(listener.calls, (std::vector<std::string> { "command 40163" }));
}

TEST_F(DashboardTest, MiniButtonsShowTheirLabelBesideOrAboveThemInsideTheView)
{
    owner.resize(400, 130);
    UILeftDashboard left(&owner);
    left.SetCornerVisible(true);
    left.SetLayout(QRect(0, 0, 400, 130), 2);
    const QRect view(24, 0, 376, 106);
    left.SetViewRect(view);
    UIDashboardButton* pan = Named(left, "PAN");
    // Full size: no flyout.
    UIBottomDashboard bottom(&owner);
    bottom.SetLayout(QRect(0, 0, 376, 130), 1);
    bottom.SetViewRect(view);
    bottom.TrackHoverAt(Named(bottom, "ZOOM"), false);
    EXPECT_EQ(Named(bottom, "ZOOM")->GetFlyout(), nullptr);
    bottom.TrackHoverAt(nullptr, false);

    left.TrackHoverAt(pan, false);
    ASSERT_NE(pan->GetFlyout(), nullptr);
    // The label starts 2 to the right of the view's left edge at 24, and its connector, 2 wide and
    // 1 high, bridges that gap. PAN begins at 23, so the connector lies at 23 + 13 = 36 and the
    // label's top 9 above it, at 27.
    EXPECT_EQ(pan->GetFlyout()->geometry(), QRect(26, 23 + 13 - 9, 31, 42));
    EXPECT_EQ(pan->GetFlyout()->GetConnector()->geometry(), QRect(24, 23 + 13, 2, 1));
    // Near the bottom the label moves up to end at the view's bottom.
    UIDashboardButton* study = Named(left, "STUDY");
    left.TrackHoverAt(study, false);
    EXPECT_EQ(pan->GetFlyout(), nullptr);
    ASSERT_NE(study->GetFlyout(), nullptr);
    EXPECT_EQ(study->GetFlyout()->geometry(), QRect(26, 106 - 47, 33, 47));

    // Above a bottom button, centred on it, kept inside the view.
    bottom.SetLayout(QRect(0, 0, 376, 130), 2);
    UIDashboardButton* restore = Named(bottom, "RESTORE");
    bottom.TrackHoverAt(restore, false);
    ASSERT_NE(restore->GetFlyout(), nullptr);
    const QRect label = restore->GetFlyout()->geometry();
    const QPoint buttonAt = restore->mapTo(&owner, QPoint(0, 0));
    EXPECT_EQ(label.size(), QSize(49, 17));
    EXPECT_EQ(label.x(), buttonAt.x() + restore->width() / 2 - 49 / 2);
    // The label is 17 high but is placed only 13 above the button's top, so its last 4 rows
    // overlap the button. Its connector stays hidden here.
    EXPECT_EQ(label.y(), buttonAt.y() - 17 + 4);
    EXPECT_FALSE(restore->GetFlyout()->GetConnector()->isVisibleTo(&owner));
    bottom.TrackHoverAt(nullptr, false);
    EXPECT_EQ(restore->GetFlyout(), nullptr);
}

TEST_F(DashboardTest, TheLogoFinishesItsCycleAndRestsOnTheFirstFrame)
{
    double now = 100;
    UIDashboard* bar = nullptr;
    UIBottomDashboard bottom(&owner);
    bar = &bottom;
    // A button of the test's own, with 20 frames and a clock that reads now by reference. The
    // checks match 8 frames a second: 0.5 s gives frame 4, 2.4 s gives 19.2 and so frame 19, and a
    // cycle ends at 2.5 s.
    UILogoButton logo(bar, 20, [&now] { return now; });
    ASSERT_TRUE(logo.Create("LOGO", &owner, 40183, true, -1));
    EXPECT_EQ(logo.GetFrameOrigin(), QPoint(0, 0));
    logo.Tick();
    EXPECT_EQ(logo.GetFrame(), 0);
    logo.StartAnimation();
    now += 0.5;
    logo.Tick();
    EXPECT_EQ(logo.GetFrame(), 4);
    EXPECT_EQ(logo.GetFrameOrigin(), QPoint(0, 4 * 26));
    now += 1.9;
    logo.Tick();
    EXPECT_EQ(logo.GetFrame(), 19);
    // Stopped, it plays on; a start before the wrap continues without a new clock.
    logo.StopAnimation();
    logo.StartAnimation();
    logo.StopAnimation();
    // This reaches 2.5 s since the first start, the end of the cycle. Frame 0 alone would not
    // prove that, as a restarted clock would show it too; the still mode checked below does.
    now += 0.1;
    logo.Tick();
    EXPECT_EQ(logo.GetFrame(), 0);
    EXPECT_EQ(logo.GetAnimationMode(), UILogoButton::kStill);
    now += 1;
    logo.Tick();
    EXPECT_EQ(logo.GetFrame(), 0);
    // Stopped mid-cycle, it ends at the wrap, not before.
    logo.StartAnimation();
    now += 1;
    logo.Tick();
    logo.StopAnimation();
    now += 1;
    logo.Tick();
    EXPECT_EQ(logo.GetFrame(), 16);
    now += 0.6;
    logo.Tick();
    EXPECT_EQ(logo.GetFrame(), 0);
    EXPECT_EQ(logo.GetAnimationMode(), UILogoButton::kStill);
}

TEST_F(DashboardTest, ListenersAreKeptOnceAndCommandsAnswerTheirOr)
{
    UIBottomDashboard bar(&owner);
    RecordingListener first;
    // Answers 0, so that the bar's result can be traced to the other listener: 0 alone, 0 | 1 = 1
    // with both, and 0 again once first is removed. Removing first a second time has no effect.
    class NoListener : public UIDashboardListener {
        void OnButtonHover(int32_t) override { }
        void OnButtonLeave(int32_t) override { }
        int32_t OnButtonCommand(int32_t, int32_t) override { return 0; }
    } second;
    bar.AddListener(&second);
    EXPECT_EQ(bar.ForwardCommand(40161, 0), 0);
    bar.AddListener(&first);
    EXPECT_EQ(bar.ForwardCommand(40161, 0), 1);
    bar.RemoveListener(&first);
    bar.RemoveListener(&first);
    EXPECT_EQ(bar.ForwardCommand(40161, 0), 0);
    EXPECT_EQ(first.calls, (std::vector<std::string> { "command 40161" }));
}

} // namespace
} // namespace orbisk::control

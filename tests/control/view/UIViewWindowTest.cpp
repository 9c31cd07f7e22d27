/*
 * Feeds mouse, key, timer, joystick and frame input straight into a view window and compares the
 * posts its engine double records. A press usually gives a Start at the window's centre followed
 * by Steps, and the end of navigation gives an End, so expected points are worked out from the
 * client size and the current mode in the shared options. Timers are fired by hand through
 * OnTimer, which keeps time out of the tests. Filters installed by a test see input and cursor
 * changes first and can take or replace them. The joystick fixture adds the focus and device setup
 * that polling needs.
 */
#include "control/view/UIViewWindow.h"

#include "control/ui/UIOptions.h"
#include "platform/rm/RmPresentTarget.h"
#include "tests/control/view/ViewTestDoubles.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace orbisk::control {
namespace {

using Posts = std::vector<std::string>;

// A 200 x 100 view window (centre 100, 50) on recording doubles, set up as the UI window does.
class ViewWindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        view = std::make_unique<UIViewWindow>(
            owner, nullptr, options, engine.Services(&joysticks, &timers));
        view->Initialize("/opt/orbisk/help", &owner, this);
        view->resize(200, 100);
        view->show();
        // Discards the posts of creation and the first sizing, so each test's first take starts
        // with its own input.
        engine.Take();
    }

    void Key(QEvent::Type type, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
        bool autoRepeat = false)
    {
        // sendEvent delivers synchronously and directly to the window, so these helpers need
        // neither keyboard focus nor a turn of the event loop. The auto-repeat flag is what tells
        // a held key from a new press.
        QKeyEvent event(type, key, modifiers, QString(), autoRepeat);
        QApplication::sendEvent(view.get(), &event);
    }
    void Press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        Key(QEvent::KeyPress, key, modifiers);
    }
    void Release(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        Key(QEvent::KeyRelease, key, modifiers);
    }

    ViewRecorder engine;
    RecordingOwner owner;
    ManualTimers timers;
    FakeJoysticks joysticks;
    // The window works on this very object: setting the mode here changes how its next key, cursor
    // update or poll behaves. It is declared before the window so that it outlives it.
    UIOptions options;
    std::unique_ptr<UIViewWindow> view;
};

TEST_F(ViewWindowTest, ADragPostsPressMovesAndReleaseWithTheirModifiers)
{
    QTest::mousePress(view.get(), Qt::LeftButton, Qt::ControlModifier, QPoint(10, 20));
    QTest::mouseMove(view.get(), QPoint(30, 40));
    // QTest::mouseMove takes no modifiers, so a move with Shift held has to be built by hand.
    QMouseEvent shiftMove(QEvent::MouseMove, QPointF(35, 45), view->mapToGlobal(QPointF(35, 45)),
        Qt::NoButton, Qt::LeftButton, Qt::ShiftModifier);
    QApplication::sendEvent(view.get(), &shiftMove);
    QTest::mouseRelease(view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(35, 45));
    // Ctrl and Shift both arrive as 32768 in the last number. It is read from each event anew, so
    // the plain move in between carries 0, and the release carries no modifier at all.
    EXPECT_EQ(engine.Take(),
        (Posts { "MouseDown(10,20,32768)", "MouseMove(30,40,0)", "MouseMove(35,45,32768)",
            "MouseUp(35,45)" }));
}

TEST_F(ViewWindowTest, APressOutsideTheClientAreaPostsNothing)
{
    // The window is 200 wide, so x = 250 lies outside it; sending the event directly gets it there
    // all the same.
    QMouseEvent outside(QEvent::MouseButtonPress, QPointF(250, 20),
        view->mapToGlobal(QPointF(250, 20)), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.get(), &outside);
    EXPECT_TRUE(engine.Take().empty());
}

TEST_F(ViewWindowTest, SizeSetsTheCentreAndPostsOnlyOnceInitialized)
{
    ViewRecorder early;
    // This window is sized and shown but not initialized, so its size must not reach the engine
    // yet.
    UIViewWindow fresh(owner, nullptr, options, early.Services(&joysticks, &timers));
    fresh.resize(81, 41);
    fresh.show();
    QApplication::processEvents();
    const Posts earlyPosts = early.Take();
    // Looks for the size post alone and leaves open what else an uninitialized window may post.
    EXPECT_TRUE(
        std::find(earlyPosts.begin(), earlyPosts.end(), "Resize(81,41)") == earlyPosts.end());
    view->resize(300, 120);
    QApplication::processEvents();
    EXPECT_EQ(engine.Take(), (Posts { "Resize(300,120)" }));
    // The arrow keys now work from the new centre.
    Press(Qt::Key_Left);
    // The centre of 300 x 120 is 150,60, and Left in mode 0 goes to half of the centre's x: 75.
    EXPECT_EQ(engine.Take(), (Posts { "Start(150,60,0)", "Step(75,60,0)" }));
}

// Each arrow key's first press and its release, in every mode, as the navigation tables give
// them for a 200 x 100 window.
TEST_F(ViewWindowTest, ArrowKeysPostTheTablesPointsInEveryMode)
{
    struct Case {
        int32_t mode;
        int key;
        bool shift;
        const char* step;
    };
    // Modes 0 and 1 scale the centre: Left gives 100 x 0.5 = 50, and with Shift 100 x 0.25 = 25.
    // Vertically the quarters fall on halves, 12.5 expected as 12 and 87.5 as 88, so the values
    // must not be tidied to one rounding direction. Mode 2 moves by 15 or 30 percent, mode 4 does
    // so horizontally only, and mode 5 starts but stays at the centre. Mode 3 moves by 24 pixels
    // in either direction, 48 with Shift.
    const Case cases[] = {
        { 0, Qt::Key_Left, false, "Step(50,50,0)" },
        { 0, Qt::Key_Left, true, "Step(25,50,0)" },
        { 0, Qt::Key_Right, false, "Step(150,50,0)" },
        { 0, Qt::Key_Right, true, "Step(175,50,0)" },
        { 0, Qt::Key_Up, false, "Step(100,25,0)" },
        { 0, Qt::Key_Up, true, "Step(100,12,0)" },
        { 0, Qt::Key_Down, false, "Step(100,75,0)" },
        { 0, Qt::Key_Down, true, "Step(100,88,0)" },
        { 1, Qt::Key_Left, false, "Step(50,50,0)" },
        { 1, Qt::Key_Down, true, "Step(100,88,0)" },
        { 2, Qt::Key_Left, false, "Step(85,50,0)" },
        { 2, Qt::Key_Left, true, "Step(70,50,0)" },
        { 2, Qt::Key_Right, false, "Step(115,50,0)" },
        { 2, Qt::Key_Right, true, "Step(130,50,0)" },
        { 2, Qt::Key_Up, false, "Step(100,43,0)" },
        { 2, Qt::Key_Up, true, "Step(100,35,0)" },
        // 50 x 1.15 is a little below 57.5 in double precision.
        { 2, Qt::Key_Down, false, "Step(100,57,0)" },
        { 2, Qt::Key_Down, true, "Step(100,65,0)" },
        { 4, Qt::Key_Left, false, "Step(85,50,0)" },
        { 4, Qt::Key_Right, true, "Step(130,50,0)" },
        { 4, Qt::Key_Up, false, "Step(100,50,0)" },
        { 4, Qt::Key_Down, true, "Step(100,50,0)" },
        { 3, Qt::Key_Left, false, "Step(76,50,0)" },
        { 3, Qt::Key_Left, true, "Step(52,50,0)" },
        { 3, Qt::Key_Right, false, "Step(124,50,0)" },
        { 3, Qt::Key_Up, true, "Step(100,2,0)" },
        { 3, Qt::Key_Down, false, "Step(100,74,0)" },
        { 5, Qt::Key_Left, false, "Step(100,50,0)" },
        { 5, Qt::Key_Down, true, "Step(100,50,0)" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(
            testing::Message() << "mode " << c.mode << " key " << c.key << " shift " << c.shift);
        // Set before the press, because the mode decides both the point of the step and whether
        // the release posts anything.
        options.SetCurrentMode(c.mode);
        const Qt::KeyboardModifiers modifiers = c.shift ? Qt::ShiftModifier : Qt::NoModifier;
        Press(c.key, modifiers);
        EXPECT_EQ(engine.Take(), (Posts { "Start(100,50,0)", c.step }));
        // Releasing within the loop leaves no key held, so the next case begins with a Start again
        // and its point is not combined with an older key.
        Release(c.key, modifiers);
        // Study mode ends its arrow navigation without a word to the engine.
        EXPECT_EQ(engine.Take(), c.mode == 3 ? Posts {} : (Posts { "Step(100,50,0)", "End()" }));
    }
}

TEST_F(ViewWindowTest, HeldArrowKeysCombineCancelAndRepeat)
{
    // Left and Right together cancel; releasing one leaves the other.
    Press(Qt::Key_Left);
    // The second key starts anew with its modifier flag and then steps to the centre, since left
    // and right add up to nothing. Releasing Left afterwards needs no new Start, only a step to
    // Right's point.
    Press(Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(engine.Take(),
        (Posts { "Start(100,50,0)", "Step(50,50,0)", "Start(100,50,32768)", "Step(100,50,0)" }));
    Release(Qt::Key_Left);
    EXPECT_EQ(engine.Take(), (Posts { "Step(150,50,0)" }));
    // A repeat of a held key steps again where it is; Shift reaches the engine.
    Key(QEvent::KeyPress, Qt::Key_Right, Qt::ShiftModifier, true);
    EXPECT_EQ(engine.Take(), (Posts { "Step(150,50,32768)" }));
    Release(Qt::Key_Right);
    EXPECT_EQ(engine.Take(), (Posts { "Step(100,50,0)", "End()" }));

    // In study mode the repeats keep the point travelling.
    options.SetCurrentMode(3);
    // Study mode adds to the point it has reached: 50 - 24 = 26, then 26 - 24 = 2, and with Shift
    // 2 - 48 = -46. The point is not held inside the window.
    Press(Qt::Key_Up);
    Key(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier, true);
    Key(QEvent::KeyPress, Qt::Key_Up, Qt::ShiftModifier, true);
    EXPECT_EQ(engine.Take(),
        (Posts { "Start(100,50,0)", "Step(100,26,0)", "Step(100,2,0)", "Step(100,-46,32768)" }));
    // The release is silent here as well, even after the point has travelled.
    Release(Qt::Key_Up);
    EXPECT_TRUE(engine.Take().empty());
}

TEST_F(ViewWindowTest, NavigationOffIgnoresKeysAndMovesButNotPresses)
{
    // Switching navigation off stops keys and pointer moves at the window, while clicks still
    // reach the engine, as the last check shows.
    view->EnableNavigation(false);
    Press(Qt::Key_Left);
    Release(Qt::Key_Left);
    QTest::mouseMove(view.get(), QPoint(5, 5));
    QTest::mouseClick(view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(7, 8));
    EXPECT_EQ(engine.Take(), (Posts { "MouseDown(7,8,0)", "MouseUp(7,8)" }));
}

TEST_F(ViewWindowTest, DeleteGoesToTheOwnerAndAcceleratorsBecomeCommands)
{
    Press(Qt::Key_Delete);
    EXPECT_EQ(owner.calls, (std::vector<std::string> { "DeleteKey" }));
    // Accelerators run as commands and not as navigation: no Start or Step appears among the
    // posts, and Ctrl+Shift+T changes the mode in the options besides posting it.
    Press(Qt::Key_U, Qt::ControlModifier | Qt::ShiftModifier);
    Press(Qt::Key_PageDown);
    Press(Qt::Key_PageUp);
    Press(Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(engine.Take(), (Posts { "StraightenUp()", "Next()", "Previous()", "Mode(2)" }));
    EXPECT_EQ(options.GetCurrentMode(), 2);
    // Alt+Enter is the UI window's.
    Press(Qt::Key_Return, Qt::AltModifier);
    EXPECT_EQ(owner.commands, (std::vector<int32_t> { 40025 }));
}

// A host's input filter: takes every input whose code is listed.
class TakingFilter : public InputFilter {
public:
    // Codes to take; a test may change the list between a press and its release.
    std::vector<int32_t> taken;
    std::vector<UIInputRecord> seen;
    // The record is copied before the answer is given, so taken and passed input both show up in
    // the list.
    int32_t Filter(UIInputRecord& input) override
    {
        seen.push_back(input);
        return std::find(taken.begin(), taken.end(), input.code) != taken.end() ? 1 : 0;
    }
};

TEST_F(ViewWindowTest, InputAFilterTookSwallowsItsOwnReleaseOnly)
{
    TakingFilter filter;
    view->SetInputFilter(&filter);
    // Code 1 is the left mouse button and 0x25 the Left arrow.
    filter.taken = { 1, 0x25 };
    QTest::mousePress(view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 20));
    // Neither the press nor the release appears in the next take, which begins with the arrow
    // keys' posts.
    QTest::mouseRelease(view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 20));
    ASSERT_FALSE(filter.seen.empty());
    EXPECT_EQ(filter.seen[0].code, 1);
    EXPECT_EQ(filter.seen[0].x, 10);
    EXPECT_EQ(filter.seen[0].y, 20);
    // Left arrow taken: it still counts as held, and its release is swallowed, Up's is not.
    Press(Qt::Key_Left);
    // From here the filter takes nothing, so if Left's release is swallowed, it is because the
    // window remembers that its press was taken.
    filter.taken = {};
    Press(Qt::Key_Up);
    Release(Qt::Key_Up);
    Release(Qt::Key_Left);
    // Up's press starts the navigation, and its point 50,25 already includes the held Left.
    // Releasing Up leaves Left's point 50,50, and the swallowed release of Left adds neither a
    // step nor an End.
    EXPECT_EQ(engine.Take(), (Posts { "Start(100,50,0)", "Step(50,25,0)", "Step(50,50,0)" }));
    // The swallowed release did clear the held state: Down starts afresh and steps to x = 100,
    // with no trace of Left.
    Press(Qt::Key_Down);
    Release(Qt::Key_Down);
    EXPECT_EQ(
        engine.Take(), (Posts { "Start(100,50,0)", "Step(100,75,0)", "Step(100,50,0)", "End()" }));

    // A result other than exactly 1 does not take the input.
    class TwoFilter : public InputFilter {
        int32_t Filter(UIInputRecord&) override { return 2; }
    } two;
    view->SetInputFilter(&two);
    QTest::mouseClick(view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(3, 4));
    EXPECT_EQ(engine.Take(), (Posts { "MouseDown(3,4,0)", "MouseUp(3,4)" }));
}

// A host's cursor filter that answers and replaces as told, and keeps what it was offered.
class ReplacingFilter : public CursorFilter {
public:
    // A nonzero answer says that the filter has decided; 0 leaves the choice to the window.
    int32_t answer = 1;
    // 0 leaves the offered record untouched, so a decision without a replacement can be tested
    // too.
    int32_t replacement = 0;
    std::vector<UICursorRecord> seen;
    int32_t Filter(UICursorRecord& cursor) override
    {
        // Recorded before the replacement, so the list holds the cursor the window offered and not
        // the one the filter put in.
        seen.push_back(cursor);
        if (replacement)
            cursor.data = replacement;
        return answer;
    }
};

TEST_F(ViewWindowTest, TheCursorFollowsModeStateAndTheCursorFilter)
{
    // Waiting for the first world: the wait cursor, code 0.
    view->UpdateCursor();
    EXPECT_EQ(view->GetCurrentCursor(), kCursorWait);
    // Both calls are needed to leave the waiting state: one reports the world as loaded, the other
    // that the splash time is up.
    view->EndSplash();
    view->OnTimer(UIViewWindow::kSplashTimer);
    struct Case {
        int32_t mode;
        bool anchor;
        bool sensor;
        int32_t cursor;
        int32_t code;
    };
    // Each case differs from the one before: the filter is offered changes only.
    const Case cases[] = {
        { 0, false, true, kCursorWalkRinged, 258 },
        { 0, false, false, kCursorWalk, 2 },
        { 1, false, false, kCursorPan, 3 },
        { 2, false, true, kCursorTurnRinged, 260 },
        { 3, false, false, kCursorStudy, 7 },
        { 4, false, false, kCursorRoll, 5 },
        { 5, false, true, kCursorGoToRinged, 262 },
        { 7, false, true, kCursorArrowRinged, 264 },
        { 6, false, false, kCursorWalk, 2 },
        { 2, true, false, kCursorAnchor, 1 },
        { 2, true, true, kCursorAnchorRinged, 257 },
    };
    ReplacingFilter filter;
    // With this answer the filter only observes, so the window's own choices are what the loop
    // checks.
    filter.answer = 0;
    view->SetCursorFilter(&filter);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " anchor " << c.anchor);
        // The mode goes first because the loop makes no UpdateCursor call: it counts on the two
        // setters to refresh the cursor, even when their flag keeps its value, as from the row of
        // mode 3 to that of mode 4.
        options.SetCurrentMode(c.mode);
        view->SetPointerOverAnchor(c.anchor);
        view->SetPointerOverSensor(c.sensor);
        EXPECT_EQ(view->GetCurrentCursor(), c.cursor);
        ASSERT_FALSE(filter.seen.empty());
        EXPECT_EQ(filter.seen.back().flags, c.code);
        EXPECT_EQ(filter.seen.back().data, c.cursor);
    }
    // Returns to the plain walk cursor, so that the change to mode 1 below is a real change and is
    // offered to the filter.
    view->SetPointerOverAnchor(false);
    view->SetPointerOverSensor(false);
    options.SetCurrentMode(0);
    view->UpdateCursor();
    ASSERT_EQ(view->GetCurrentCursor(), kCursorWalk);

    // The filter's cursor is read back from the record after it returns.
    filter.answer = 1;
    filter.replacement = kCursorAnchor;
    options.SetCurrentMode(1);
    view->UpdateCursor();
    EXPECT_EQ(view->GetCurrentCursor(), kCursorAnchor);
    // Decided, but left as offered or null, or no cursor this window knows: nothing changes.
    for (int32_t replacement : { 0, int32_t(kCursorTurn), 999 }) {
        filter.replacement = replacement;
        options.SetCurrentMode(2);
        view->UpdateCursor();
        EXPECT_EQ(view->GetCurrentCursor(), kCursorAnchor);
    }
    // Nothing is offered when the chosen cursor is the current one.
    filter.answer = 0;
    filter.replacement = 0;
    // With the filter no longer deciding, the window's own turn cursor becomes current here; the
    // count is taken after that, so the second update has nothing to change.
    view->UpdateCursor();
    const size_t offered = filter.seen.size();
    view->UpdateCursor();
    EXPECT_EQ(filter.seen.size(), offered);
}

TEST_F(ViewWindowTest, TheSplashShowsTwoSecondsAfterItsLastPaintAndUntilTheWorldLoaded)
{
    // Large enough for a splash picture of 252 x 162 with a black border around it, which the
    // pixel checks below depend on.
    view->resize(300, 200);
    // grab renders the widget at once, which stands in for a paint event from the window system.
    view->grab();
    EXPECT_TRUE(view->IsSplashShowing());
    // Checked before the lookup below, because operator[] on a map would insert a missing timer
    // instead of reporting it.
    ASSERT_EQ(timers.running.count(UIViewWindow::kSplashTimer), 1u);
    EXPECT_EQ(timers.running[UIViewWindow::kSplashTimer], 2000);
    // The largest splash that fits, centred on black.
    const QImage shot = view->grab().toImage();
    EXPECT_EQ(shot.pixelColor(2, 2), QColor(Qt::black));
    EXPECT_NE(shot.pixelColor(150, 100), QColor(Qt::black));
    // The picture's top edge is at 100 - 81 = 19, so y = 17 is still border. Its left edge is at
    // 150 - 126 = 24, so x = 26 in the next check is already picture.
    EXPECT_EQ(shot.pixelColor(150, 100 - 162 / 2 - 2), QColor(Qt::black));
    EXPECT_NE(shot.pixelColor(150 - 252 / 2 + 2, 100), QColor(Qt::black));

    // Each paint restarts the two seconds.
    const int starts = timers.splashStarts;
    view->grab();
    EXPECT_GT(timers.splashStarts, starts);
    // The world loads at once: the splash stays until the time is up.
    view->EndSplash();
    EXPECT_TRUE(view->IsSplashShowing());
    view->OnTimer(UIViewWindow::kSplashTimer);
    EXPECT_FALSE(view->IsSplashShowing());
    EXPECT_EQ(timers.running.count(UIViewWindow::kSplashTimer), 0u);
    EXPECT_EQ(view->GetCurrentCursor(), kCursorWalk);
    // Painted from now on: the engine is asked for a frame of the window's size, once.
    view->grab();
    view->grab();
    // Posts have not been taken since SetUp, so this list covers the whole test: the paints under
    // the splash asked for no frame, and the second paint after it did not ask again.
    EXPECT_EQ(engine.Take(), (Posts { "Resize(300,200)", "Paint()" }));
}

TEST_F(ViewWindowTest, TheTimeUpBeforeTheWorldLoadedKeepsTheSplash)
{
    view->grab();
    // The order opposite to the previous test: the time runs out first, so EndSplash removes the
    // splash immediately, without another timer call.
    view->OnTimer(UIViewWindow::kSplashTimer);
    EXPECT_TRUE(view->IsSplashShowing());
    view->UpdateCursor();
    EXPECT_EQ(view->GetCurrentCursor(), kCursorWait);
    view->EndSplash();
    EXPECT_FALSE(view->IsSplashShowing());
    // A disabled splash is never shown, but the wait cursor is, until the world is there.
    UIOptions noSplash;
    noSplash.SetSplashScreenEnabled(0);
    UIViewWindow plain(owner, nullptr, noSplash, engine.Services(&joysticks, &timers));
    EXPECT_FALSE(plain.IsSplashShowing());
    plain.UpdateCursor();
    EXPECT_EQ(plain.GetCurrentCursor(), kCursorWait);
}

TEST_F(ViewWindowTest, TheQueueRunsFromTheTimerAndTheWakeEventButNotNested)
{
    // One timer call runs the queue once and also has the owner update its mode buttons.
    view->OnTimer(UIViewWindow::kQueueTimer);
    EXPECT_EQ(engine.ui.runs, 1);
    EXPECT_EQ(owner.modeButtonUpdates, 1);
    view->Wake();
    // Two wakes before the event loop turns are merged into a single run, which brings the count
    // from 1 to 2.
    view->Wake();
    QApplication::processEvents();
    EXPECT_EQ(engine.ui.runs, 2);

    // A run that leads back into the refresh does not run the queue again.
    ViewRecorder nesting;
    UIViewWindow window(owner, nullptr, options, nesting.Services(&joysticks, &timers));
    // Set after the window exists, because the callback captures it by reference.
    nesting.ui.onRun = [&] {
        // Limits the re-entry to the run counted as 1, so a window that did nest would fail the
        // count below instead of recursing without end.
        if (nesting.ui.runs == 1)
            window.RefreshDashboardState();
    };
    window.RefreshDashboardState();
    EXPECT_EQ(nesting.ui.runs, 1);
}

TEST_F(ViewWindowTest, FramesFromTheEngineArePaintedAsPresented)
{
    // The splash has to be gone first, or the paint would show it in place of the frame.
    view->EndSplash();
    view->OnTimer(UIViewWindow::kSplashTimer);
    // Four bytes a pixel in the order red, green, blue, alpha, without padding, which is why the
    // row length passed to Present is 200 * 4.
    std::vector<uint8_t> rgba(200 * 100 * 4);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = 200;
        rgba[i + 1] = 100;
        rgba[i + 2] = 50;
        rgba[i + 3] = 255;
    }
    view->GetPresentTarget()->Present(rgba.data(), 200, 100, 200 * 4);
    // Lets a repaint caused by the new frame run before the window is grabbed.
    QApplication::processEvents();
    const QImage shot = view->grab().toImage();
    EXPECT_EQ(shot.pixelColor(20, 30), QColor(200, 100, 50));
    // A frame that fits is not asked for again.
    EXPECT_TRUE(engine.Take().empty());
}

// The joystick table for an ordinary joystick and a six-axis device, a 200 x 100 window.
class JoystickTest : public ViewWindowTest {
protected:
    void SetUp() override
    {
        // Device 0 gets four axes before the base SetUp, because the window reads its devices when
        // it is made and a later change would go unnoticed.
        joysticks.axisCounts = { { 0, 4 } };
        ViewWindowTest::SetUp();
        options.SetJoystick(1);
        view->activateWindow();
        view->setFocus();
        // Polling depends on focus, and a window system may activate a window late, so the fixture
        // waits and stops here if that fails instead of letting every test fail obscurely.
        ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
        ASSERT_EQ(QApplication::focusWidget(), view.get());
    }
    // Fires one tick by hand; nothing is read between calls.
    void Poll() { view->OnTimer(UIViewWindow::kJoystickTimer); }
    // Builds a position from signed offsets to the centre value, since the axes themselves are
    // unsigned. Axes not listed keep the default, so an empty list is a centred stick.
    static JoystickSource::Position At(std::initializer_list<std::pair<int, int32_t>> offsets)
    {
        JoystickSource::Position position;
        for (const auto& [axis, offset] : offsets)
            position.axes[size_t(axis)] = uint32_t(int32_t(JoystickSource::kCentre) + offset);
        return position;
    }
    // Indexes into the position's axes, 0 to 5 in this order.
    enum { X, Y, Z, R, U, V };
};

TEST_F(JoystickTest, EachModeTakesItsAxesDivisorsAndOrigin)
{
    struct Case {
        int32_t mode;
        int axes;
        JoystickSource::Position position;
        Posts firstTick;
        Posts secondTick;
    };
    // The points follow from offset and divisor: 10000 / 50 = 200 gives 100 + 200 = 300 in mode 0,
    // and 1000 / 25 = 40 gives 140 on a six-axis device. Modes 0 and 2 measure from the centre, so
    // the second tick repeats the first; modes 1, 3 and 4 add to the last point, as in 200,150 and
    // then 300,250. Points may leave the window. Start carries 1 here, where the arrow keys give
    // 0. Mode 5 ignores even a large offset.
    const Case cases[] = {
        { 0, 4, At({ { X, 10000 } }), { "Start(100,50,1)", "Step(300,50,0)" },
            { "Step(300,50,0)" } },
        { 0, 4, At({ { Y, -7500 } }), { "Start(100,50,1)", "Step(100,-50,0)" },
            { "Step(100,-50,0)" } },
        // Z below its centre drives the point below the window's centre.
        { 0, 6, At({ { U, 1000 }, { Z, -500 } }), { "Start(100,50,1)", "Step(140,70,0)" },
            { "Step(140,70,0)" } },
        // Pan travels from the current point.
        { 1, 4, At({ { X, 10000 } }), { "Start(100,50,1)", "Step(50,50,0)" }, { "Step(0,50,0)" } },
        { 2, 4, At({ { Y, -10000 } }), { "Start(100,50,1)", "Step(100,100,0)" },
            { "Step(100,100,0)" } },
        { 2, 6, At({ { U, 1000 }, { R, 1000 } }), { "Start(100,50,1)", "Step(90,60,0)" },
            { "Step(90,60,0)" } },
        { 3, 4, At({ { X, 10000 }, { Y, 10000 } }), { "Start(100,50,1)", "Step(200,150,0)" },
            { "Step(300,250,0)" } },
        { 4, 6, At({ { V, 1000 } }), { "Start(100,50,1)", "Step(90,50,0)" }, { "Step(80,50,0)" } },
        { 4, 4, At({ { X, 10000 } }), { "Start(100,50,1)", "Step(200,50,0)" },
            { "Step(300,50,0)" } },
        // Inside the dead zone of an ordinary joystick, but not of a six-axis one.
        { 0, 4, At({ { X, 4999 } }), {}, {} },
        { 0, 6, At({ { U, 51 } }), { "Start(100,50,1)", "Step(102,50,0)" }, { "Step(102,50,0)" } },
        { 5, 4, At({ { X, 30000 } }), {}, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " axes " << c.axes);
        options.SetCurrentMode(c.mode);
        // Set before the window below is made, so the window learns the axis count of this case.
        joysticks.axisCounts = { { 0, c.axes } };
        // The table of devices is made with the window.
        UIViewWindow window(owner, nullptr, options, engine.Services(&joysticks, &timers));
        window.Initialize("", &owner, this);
        window.resize(200, 100);
        window.show();
        window.activateWindow();
        window.setFocus();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        engine.Take();
        joysticks.positions[0] = c.position;
        window.OnTimer(UIViewWindow::kJoystickTimer);
        EXPECT_EQ(engine.Take(), c.firstTick);
        window.OnTimer(UIViewWindow::kJoystickTimer);
        EXPECT_EQ(engine.Take(), c.secondTick);
        // Centring the stick ends the navigation once, and only if it had begun: rows inside the
        // dead zone or in mode 5 expect no End.
        joysticks.positions[0] = At({});
        window.OnTimer(UIViewWindow::kJoystickTimer);
        EXPECT_EQ(engine.Take(), c.firstTick.empty() ? Posts {} : Posts { "End()" });
    }
}

TEST_F(JoystickTest, ACentredLowerDeviceEndsEachTickBeforeAHigherOneStartsAgain)
{
    joysticks.axisCounts = { { 0, 4 }, { 3, 4 }, { 5, 4 } };
    // Device 5 cannot be read; it must neither post anything nor end what device 3 has started.
    joysticks.failing[5] = true;
    UIViewWindow window(owner, nullptr, options, engine.Services(&joysticks, &timers));
    window.Initialize("", &owner, this);
    window.resize(200, 100);
    window.show();
    window.activateWindow();
    window.setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    engine.Take();
    joysticks.positions[3] = At({ { X, 10000 } });
    window.OnTimer(UIViewWindow::kJoystickTimer);
    // No End on the first tick: device 0 is centred, but nothing is running yet that it could end.
    EXPECT_EQ(engine.Take(), (Posts { "Start(100,50,1)", "Step(300,50,0)" }));
    window.OnTimer(UIViewWindow::kJoystickTimer);
    // Devices are handled in ascending order within a tick, so centred device 0 ends the
    // navigation left from the previous tick before device 3 starts it again from the centre.
    EXPECT_EQ(engine.Take(), (Posts { "End()", "Start(100,50,1)", "Step(300,50,0)" }));
}

TEST_F(JoystickTest, NothingIsPolledWithoutTheOptionNavigationOrFocus)
{
    // The stick stays deflected throughout, so a poll that gets through any of the three barriers
    // would show up in the posts.
    joysticks.positions[0] = At({ { X, 10000 } });
    options.SetJoystick(0);
    Poll();
    options.SetJoystick(1);
    view->EnableNavigation(false);
    Poll();
    // Each poll lacks one condition while the other two hold, so every barrier is tested alone.
    view->EnableNavigation(true);
    view->clearFocus();
    Poll();
    EXPECT_TRUE(engine.Take().empty());
    view->setFocus();
    Poll();
    EXPECT_EQ(engine.Take(), (Posts { "Start(100,50,1)", "Step(300,50,0)" }));
    // While the joystick drives and an arrow key is held, pointer moves are ignored.
    Press(Qt::Key_Left);
    // Drops what the key press posted; the check after it concerns the pointer move only.
    engine.Take();
    QTest::mouseMove(view.get(), QPoint(12, 13));
    EXPECT_TRUE(engine.Take().empty());
}

} // namespace
} // namespace orbisk::control

/*
 * Drives a NavigationView through presses, moves and releases and checks what happens to the
 * camera, the navigation mode and the pointing sensors. The fixture replaces the base fixture's
 * view with a NavigationView and gives it a recording UI and a clock read from m_now, so scene
 * time passes only when a test adds to it. One pass is a call of Update, while transitions are
 * stepped by hand with StepTransition. Camera poses are in renderer space, where the reset camera
 * sits at z = -10 looking along +z; scene z is the negative of that.
 */
#include "render/NavigationView.h"

#include "core/GroupingNode.h"
#include "core/SFBool.h"
#include "platform/rm/RmFrame.h"
#include "platform/rm/RmMath.h"
#include "tests/core/SceneTestSupport.h"
#include "tests/render/RenderTestSupport.h"

#include <cmath>
#include <string>
#include <vector>

namespace orbisk {

namespace {

// A pointing sensor that logs its calls; like a TouchSensor it tracks from its press to its
// release.
class RecordingSensor final : public Node, public PointingSensor {
public:
    // The sensor keeps references to the picker and the log, so both must outlive it.
    RecordingSensor(std::string name, PointerPicker& picker, std::vector<std::string>& log)
        : m_name(std::move(name))
        , m_picker(picker)
        , m_log(log)
    {
    }
    int32_t GetKind() const override { return kKindSensor; }
    FieldValue* GetFieldByName(std::string_view name) override
    {
        return name == "enabled" ? &enabled : nullptr;
    }
    int32_t OnPointerDown(int32_t, int32_t) override
    {
        m_log.push_back(m_name + " down");
        // From here on the sensor is in the picker's tracked list, through which it gets its moves
        // and its release wherever the pointer goes.
        m_picker.StartTracking(this);
        return 1;
    }
    int32_t OnPointerMove(int32_t, int32_t) override
    {
        m_log.push_back(m_name + " move");
        // A move that only hovers is logged too, but returns 0 because the sensor is not tracked.
        return IsTracked() ? 1 : 0;
    }
    void OnPointerUp(int32_t, int32_t) override
    {
        m_log.push_back(m_name + " up");
        m_picker.StopTracking(this);
        // Removing a second sensor here changes the tracked list while the picker is still
        // dispatching the release, which is the case the picker has to survive.
        if (alsoStop)
            m_picker.StopTracking(alsoStop);
    }
    bool IsDragSensor() const override { return drag; }
    bool IsTracked() const override
    {
        // The picker's list is the only record of tracking. A stop made by another sensor
        // therefore shows here at once, with no flag of its own to fall out of step.
        const auto& tracked = m_picker.GetTrackedSensors();
        return std::find(tracked.begin(), tracked.end(), this) != tracked.end();
    }
    bool IsPressed() const override { return IsTracked(); }
    void SetHitObject(RmObject* visual) override { hit = visual; }

    SFBool enabled { true };
    bool drag = true;
    RmObject* hit = nullptr;
    // Another sensor to stop on release, not owned; null leaves the release to end this sensor's
    // tracking alone.
    PointingSensor* alsoStop = nullptr;

protected:
    void DoAttach(Node*, bool) override { }

private:
    std::string m_name;
    PointerPicker& m_picker;
    std::vector<std::string>& m_log;
};

// Keeps the last sensor hover state and the sequence of reported mode changes; the other
// notifications are dropped.
class RecordingUi final : public NavigationUi {
public:
    void NavigationTypesChanged(int32_t, int32_t, int32_t, int32_t, int32_t) override { }
    void HeadlightEnabledChanged(bool) override { }
    void AnchorHoverChanged(bool) override { }
    void SensorHoverChanged(bool over) override { sensorHover = over; }
    void CursorChanged() override { }
    void NavigationModeChanged(int32_t mode) override { modes.push_back(mode); }
    void InvalidateControl() override { }
    bool sensorHover = false;
    std::vector<int32_t> modes;
};

// The camera's placement in renderer space, copied out so that it can be compared after the camera
// has moved.
struct Pose {
    RmVector position, direction, up;
};

float Distance(const RmVector& a, const RmVector& b)
{
    return RmLength(a - b);
}

// A navigation view on a window-less device, with a scene clock the test moves.
class NavigationViewTest : public test::ViewTest {
protected:
    void SetUp() override
    {
        test::ViewTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it is checked here
        // before the rest builds on a half-made fixture.
        if (HasFatalFailure())
            return;
        // The base view is destroyed before its successor is created, so the two never exist side
        // by side.
        m_view.reset();
        auto view = std::make_unique<NavigationView>(nullptr, kWidth, kHeight, &m_settings);
        // m_nav is a plain pointer to the view that m_view owns, taken before the move. It gives
        // the tests the NavigationView interface without a cast.
        m_nav = view.get();
        m_view = std::move(view);
        m_nav->SetSceneContext(&m_context);
        m_nav->ResetScene();
        m_nav->SetWorldReady(true);
        m_nav->SetSceneClock([this] { return m_now; });
        m_nav->SetUi(&m_ui);
    }

    Pose CameraPose() const
    {
        Pose pose;
        CameraObject* camera = m_nav->GetCamera();
        pose.position = camera->GetWorldPosition();
        camera->GetWorldOrientation(pose.direction, pose.up);
        return pose;
    }
    void Update()
    {
        // The context goes first, so that the camera update works on the current frame's scene
        // state.
        m_context.UpdateFrame();
        m_nav->UpdateCamera();
    }
    // A press, moves through the points (one per pass) and a release.
    void Drag(int32_t x, int32_t y, std::initializer_list<std::pair<int32_t, int32_t>> moves)
    {
        Update();
        m_nav->ButtonDown(x, y, false);
        // The button is still down when this returns: callers call ButtonUp themselves, as some
        // check its result. Each move comes 0.1 s after the last, longer than the twentieth of a
        // second that study steps need.
        for (auto [mx, my] : moves) {
            m_now += 0.1;
            m_nav->MouseMove(mx, my, 0);
            Update();
        }
    }

    NavigationView* m_nav = nullptr;
    RecordingUi m_ui;
    double m_now = 100;
};

} // namespace

// The dead zone is measured on each axis, not along the diagonal: a pan by (10, 10) is about 14
// pixels long and does nothing, while one by (-11, 0) moves the camera.
TEST_F(NavigationViewTest, WalkPanAndTurnIgnoreTenPixelsAndRollDoesNot)
{
    AddBox(0, 0, 0, 2, 0xFFFF0000);
    struct Case {
        int32_t mode, dx, dy;
        bool moves;
    } cases[] = {
        { NavigationView::kWalk, 0, -10, false },
        { NavigationView::kWalk, 0, -11, true },
        { NavigationView::kPan, 10, 10, false },
        { NavigationView::kPan, -11, 0, true },
        { NavigationView::kTurn, -10, 10, false },
        { NavigationView::kTurn, 0, 12, true },
        { NavigationView::kRoll, 1, 0, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(
            std::to_string(c.mode) + " " + std::to_string(c.dx) + " " + std::to_string(c.dy));
        // Every case starts from the same pose, so movement left by an earlier one cannot count.
        m_nav->GetCamera()->ResetTransform();
        m_nav->SetNavigationMode(c.mode);
        Pose before = CameraPose();
        Drag(48, 48, { { 48 + c.dx, 48 + c.dy } });
        m_nav->ButtonUp(48 + c.dx, 48 + c.dy);
        Pose after = CameraPose();
        // Walk and pan shift the position, turn changes the direction and roll only the up vector,
        // so the three differences are summed to catch any of them.
        float change = Distance(before.position, after.position)
            + Distance(before.direction, after.direction) + Distance(before.up, after.up);
        EXPECT_EQ(change > 1e-5f, c.moves) << change;
    }
}

TEST_F(NavigationViewTest, EachModeMovesTheCameraAsItsDragSays)
{
    // Red on one side and blue on the other make the direction of a movement visible in the
    // rendered pictures.
    AddBox(-1.5f, 0, 0, 1.5f, 0xFFFF0000);
    AddBox(1.5f, 0, 0, 1.5f, 0xFF0000FF);
    m_nav->SetAutoRotation(false);
    struct Case {
        const char* name;
        int32_t mode, dx, dy;
    } cases[] = {
        { "walk", NavigationView::kWalk, 0, -40 },
        { "pan", NavigationView::kPan, 40, 0 },
        { "turn", NavigationView::kTurn, 40, 0 },
        { "study", NavigationView::kStudy, 30, 0 },
        { "roll", NavigationView::kRoll, 40, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_nav->GetCamera()->ResetTransform();
        m_nav->SetNavigationMode(c.mode);
        RenderAndRead(std::string(c.name) + ".before");
        Pose before = CameraPose();
        // The second move repeats the first point, which gives the camera another pass with the
        // pointer held still.
        Drag(48, 48, { { 48 + c.dx, 48 + c.dy }, { 48 + c.dx, 48 + c.dy } });
        m_nav->ButtonUp(48 + c.dx, 48 + c.dy);
        RenderAndRead(std::string(c.name) + ".after");
        Pose after = CameraPose();
        RmVector moved = after.position - before.position;
        switch (c.mode) {
        case NavigationView::kWalk:
            // Dragging up walks forwards, which is +z in renderer space.
            EXPECT_GT(moved.z, 0.1f);
            EXPECT_NEAR(moved.x, 0, 1e-5f);
            break;
        case NavigationView::kPan:
            EXPECT_GT(moved.x, 0.01f);
            EXPECT_NEAR(moved.y, 0, 1e-5f);
            EXPECT_NEAR(moved.z, 0, 1e-5f);
            break;
        case NavigationView::kTurn:
            // A turn happens on the spot: the direction leaves the z axis while the position and
            // the up vector stay.
            EXPECT_LT(RmLength(moved), 1e-5f);
            EXPECT_GT(std::fabs(after.direction.x), 0.01f);
            EXPECT_NEAR(after.up.y, 1, 1e-4f);
            break;
        case NavigationView::kStudy:
            EXPECT_GT(std::fabs(moved.x), 0.1f);
            EXPECT_NEAR(RmLength(after.position), 10, 1e-3f) << "an orbit about the centre";
            // Still looking at the centre.
            EXPECT_LT(RmLength(RmCross(after.direction, after.position)), 1e-3f);
            break;
        case NavigationView::kRoll:
            // A roll turns about the line of sight, so only the up vector may change.
            EXPECT_LT(RmLength(moved), 1e-5f);
            EXPECT_GT(std::fabs(after.up.x), 0.01f);
            EXPECT_NEAR(after.direction.z, 1, 1e-4f);
            break;
        }
    }
}

TEST_F(NavigationViewTest, AHeldWalkKeepsMovingEveryPassAndAWallStopsIt)
{
    // The wall: a flat box across the way, 3 ahead of the camera at z = -10.
    AddBox(0, 0, 0, 2, 0xFFFF0000);
    auto wall = std::make_unique<FrameObject>(nullptr, m_view->GetRootObject());
    // Scene z = 7 becomes renderer z = -7, 3 units in front of the camera at -10.
    wall->AddTranslation(0, 0, 7);
    m_visuals.push_back(
        std::make_unique<test::MeshVisual>(wall.get(), test::MakeBoxMesh(8, 8, 0.05f, 0xFF00FF00)));
    m_frames.push_back(std::move(wall));
    // The wall was added by hand, so the root's bounds have to be worked out again to include it.
    m_view->GetRootObject()->InvalidateBounds();
    RenderAndRead("before");

    Update();
    m_nav->ButtonDown(48, 48, false);
    std::vector<float> depths;
    // The scene clock stands still in this loop, so the growing depths show that a held walk
    // advances with the passes and does not need scene time. Sixty passes are enough to reach the
    // wall.
    for (int pass = 0; pass < 60; ++pass) {
        // The pointer stands still 30 pixels above the press.
        m_nav->MouseMove(48, 18, 0);
        Update();
        depths.push_back(CameraPose().position.z);
    }
    m_nav->ButtonUp(48, 18);
    RenderAndRead("after");
    EXPECT_GT(depths[1], depths[0]);
    EXPECT_GT(depths[2], depths[1]);
    // The camera stops short of the wall (at renderer z = -7) by its collision radius and stays.
    EXPECT_LT(depths.back(), -7 - 0.25f + 0.05f);
    EXPECT_EQ(depths.back(), depths[depths.size() - 2]) << "restored to the last accepted pose";

    m_nav->SetCollisionDetection(false);
    // The walk goes on from where the wall stopped it, so getting any deeper proves that the wall
    // no longer holds the camera.
    Drag(48, 48, { { 48, 18 }, { 48, 18 }, { 48, 18 }, { 48, 18 }, { 48, 18 }, { 48, 18 } });
    m_nav->ButtonUp(48, 18);
    EXPECT_GT(CameraPose().position.z, depths.back()) << "without collision the wall is no stop";
}

// A spin needs movement on both axes at release: (10, 10) starts one, while (10, 0) and (0, 10) do
// not. ButtonUp returns whether it started.
TEST_F(NavigationViewTest, StudyDragsSpinOnlyWithAutoRotationAndSpeedOnBothAxes)
{
    AddBox(0, 0, 0, 2, 0xFFFF0000);
    m_nav->SetNavigationMode(NavigationView::kStudy);
    struct Case {
        int32_t dx, dy;
        bool autoRotation, spins;
    } cases[] = {
        { 10, 10, true, true },
        { 10, 0, true, false },
        { 0, 10, true, false },
        { 10, 10, false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.dx) + " " + std::to_string(c.dy) + " "
            + std::to_string(c.autoRotation));
        m_nav->GetCamera()->ResetTransform();
        m_nav->SetAutoRotation(c.autoRotation);
        Drag(48, 48, { { 48 + c.dx, 48 - c.dy } });
        EXPECT_EQ(m_nav->ButtonUp(48 + c.dx, 48 - c.dy), c.spins);
        Pose released = CameraPose();
        // The orbit keeps the distance to the centre.
        EXPECT_NEAR(RmLength(released.position), 10, 1e-3f);
        // The button is up and the pointer has not moved, so a change of position here can only
        // come from the spin.
        m_nav->MouseMove(48 + c.dx, 48 - c.dy, 0);
        EXPECT_EQ(Distance(CameraPose().position, released.position) > 1e-4f, c.spins);
        // This also leaves the view at rest, so a spin cannot run on into the next case.
        m_nav->ButtonDown(0, 0, false);
        m_nav->ButtonUp(0, 0);
        EXPECT_FALSE(m_nav->IsSpinning()) << "a press stops the spin";
    }
    // Steps come at most once per twentieth of a second of scene time.
    m_nav->GetCamera()->ResetTransform();
    Update();
    m_nav->ButtonDown(48, 48, false);
    // 0.01 s is less than the 0.05 s a step needs, so the 22-pixel move that follows must leave
    // the camera where it is.
    m_now += 0.01;
    m_nav->MouseMove(70, 48, 0);
    EXPECT_NEAR(CameraPose().position.z, -10, 1e-5f);
    m_nav->ButtonUp(70, 48);
}

TEST_F(NavigationViewTest, StraightenUpTurnsInStepsByTheTilt)
{
    AddBox(0, 0, 0, 2, 0xFFFF0000);
    // The count does not grow in proportion to the tilt: 0.1 radians take 2 steps, and a quarter
    // turn, almost 16 times as much, takes 10.
    struct Case {
        float tilt;
        int32_t steps;
    } cases[] = { { 0, 0 }, { 0.1f, 2 }, { 1.5707963f, 10 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tilt);
        m_nav->GetCamera()->ResetTransform();
        // The rotation is about z, the line of sight, so it tilts the up vector without changing
        // where the camera looks.
        m_nav->GetCamera()->AddRotation(0, 0, 0, 1, c.tilt);
        Update();
        // TurnUpright runs its steps before it returns, so the camera is already level at the next
        // check and no passes are needed.
        EXPECT_EQ(m_nav->TurnUpright(), c.steps);
        EXPECT_NEAR(CameraPose().up.y, 1, 1e-4f);
    }
}

TEST_F(NavigationViewTest, ATransitionMovesOnSixteenPassesAndEndsOnTheSeventeenth)
{
    AddBox(0, 0, 0, 2, 0xFFFF0000);
    Update();
    // The camera goes 5 to the side and 20 back, to (5, 0, -30), which leaves ViewAll a clear
    // distance to cover.
    m_nav->GetCamera()->AddTranslation(1, 5, 0, -20);
    Update();
    m_nav->ViewAll();
    ASSERT_NE(m_nav->GetTransition(), nullptr);
    RmVector previous = CameraPose().position;
    for (int pass = 1; pass <= 16; ++pass) {
        m_nav->StepTransition();
        ASSERT_NE(m_nav->GetTransition(), nullptr) << pass;
        EXPECT_EQ(m_nav->GetTransition()->GetStep(), pass);
        EXPECT_GT(Distance(CameraPose().position, previous), 1e-4f) << pass;
        previous = CameraPose().position;
        EXPECT_TRUE(m_nav->NeedsRedraw());
    }
    // The sixteenth pass has already reached the goal; this one only removes the transition. That
    // is why the final position is checked through previous, taken on pass 16.
    m_nav->StepTransition();
    EXPECT_EQ(m_nav->GetTransition(), nullptr);
    EXPECT_NEAR(previous.x, 0, 1e-4f);
    EXPECT_NEAR(previous.y, 0, 1e-4f);
}

TEST_F(NavigationViewTest, GoToFliesToAClickedObjectAndOnEmptySpaceOnlyReturnsToTheMode)
{
    AddBox(2, 0, 0, 1, 0xFFFF0000);
    // Pan is chosen first because go-to is left again after one click, and the test needs a known
    // mode for it to return to.
    m_nav->SetNavigationMode(NavigationView::kPan);
    m_nav->SetNavigationMode(NavigationView::kGoTo);
    RenderAndRead();
    Pose before = CameraPose();
    // Empty space in the top-left corner.
    m_nav->MouseMove(2, 2, 0);
    m_nav->ButtonDown(2, 2, false);
    m_nav->ButtonUp(2, 2);
    EXPECT_EQ(m_nav->GetNavigationMode(), NavigationView::kPan);
    EXPECT_EQ(m_nav->GetTransition(), nullptr);
    EXPECT_LT(Distance(CameraPose().position, before.position), 1e-6f);

    m_nav->SetNavigationMode(NavigationView::kGoTo);
    RmVector4 screen;
    // WorldToScreen gives homogeneous coordinates, so x and y have to be divided by w to become
    // pixels.
    m_nav->WorldToScreen(RmVector { 2, 0, 0 }, screen);
    int32_t x = int32_t(screen.x / screen.w), y = int32_t(screen.y / screen.w);
    m_nav->MouseMove(x, y, 0);
    m_nav->ButtonDown(x, y, false);
    m_nav->ButtonUp(x, y);
    EXPECT_EQ(m_nav->GetNavigationMode(), NavigationView::kPan);
    ASSERT_NE(m_nav->GetTransition(), nullptr);
    EXPECT_TRUE(m_nav->IsTargetCentred());
    while (m_nav->GetTransition())
        m_nav->StepTransition();
    RenderAndRead("arrived");
    // The camera came nearer along its line to the box, which is now in the middle of the view.
    Pose after = CameraPose();
    EXPECT_LT(Distance(after.position, { 2, 0, 0 }), Distance(before.position, { 2, 0, 0 }) / 2);
    m_nav->WorldToScreen(RmVector { 2, 0, 0 }, screen);
    EXPECT_NEAR(screen.x / screen.w, kWidth / 2, 1);
    EXPECT_NEAR(screen.y / screen.w, kHeight / 2, 1);
    // The test's own three SetNavigationMode calls are not in this list: the UI hears only of the
    // two returns to pan that the view makes after a click.
    EXPECT_EQ(m_ui.modes, (std::vector<int32_t> { NavigationView::kPan, NavigationView::kPan }));
}

TEST_F(NavigationViewTest, RebindingTheSameViewpointMovesTheCameraOnlyWhenBoundAgain)
{
    CameraObject viewpoint(m_view->GetRootObject());
    viewpoint.SetPosition(1, 2, -3);
    m_nav->BindViewpointCamera(&viewpoint, BrowserView::kBindNormally);
    EXPECT_LT(Distance(CameraPose().position, { 1, 2, -3 }), 1e-5f);
    // This stands for the user moving away from the bound viewpoint: z goes from -3 to 1, and
    // binding normally again must not undo it.
    m_nav->GetCamera()->AddTranslation(0, 0, 0, 4);
    m_nav->BindViewpointCamera(&viewpoint, BrowserView::kBindNormally);
    EXPECT_LT(Distance(CameraPose().position, { 1, 2, 1 }), 1e-5f) << "the user's move stays";
    m_nav->BindViewpointCamera(&viewpoint, BrowserView::kBindAgain);
    EXPECT_LT(Distance(CameraPose().position, { 1, 2, -3 }), 1e-5f) << "back on the viewpoint";

    // Animated: from where the camera is onto the viewpoint in 16 passes.
    CameraObject other(m_view->GetRootObject());
    other.SetPosition(-4, 0, 0);
    m_nav->BindViewpointCamera(&other, BrowserView::kBindAnimated);
    ASSERT_NE(m_nav->GetTransition(), nullptr);
    // The loop relies on the transition removing itself at its end, since nothing else would stop
    // it.
    while (m_nav->GetTransition())
        m_nav->StepTransition();
    EXPECT_LT(Distance(CameraPose().position, { -4, 0, 0 }), 1e-4f);
}

TEST_F(NavigationViewTest, TheViewerIsInABoxOnlyStrictlyInsideIt)
{
    FrameObject* frame = AddBox(0, 0, 0, 1, 0xFFFF0000);
    RmVector position, axis;
    float angle = 0;
    // The camera at scene (0, 0, 10): the box of half size 10 has it on its face.
    EXPECT_FALSE(m_nav->GetViewerInBox(frame, { 0, 0, 0 }, { 10, 10, 10 }, position, axis, angle));
    EXPECT_NEAR(position.z, 10, 1e-5f);
    // Moving the centre to z = 1 makes the span -9 to 11, which puts the camera strictly inside.
    EXPECT_TRUE(m_nav->GetViewerInBox(frame, { 0, 0, 1 }, { 10, 10, 10 }, position, axis, angle));
    EXPECT_NEAR(angle, 0, 1e-5f) << "looking down -z in the scene is no rotation";

    Update();
    EXPECT_TRUE(m_nav->IsBoxVisible(frame, { 0, 0, 0 }, { 1, 1, 1 }));
    EXPECT_TRUE(m_nav->IsBoxVisible(frame, { 0, 0, 0 }, { 100, 100, 100 })) << "around the camera";
    // The camera is at renderer z = -10 looking along +z, so a centre at -30 lies 20 units behind
    // it.
    EXPECT_FALSE(m_nav->IsBoxVisible(frame, { 0, 0, -30 }, { 1, 1, 1 })) << "behind the camera";
}

TEST_F(NavigationViewTest, NavigationOnAViewWithoutAreaDoesNothing)
{
    AddBox(0, 0, 0, 2, 0xFFFF0000);
    // A view of no size gives a drag nothing to scale its pixels by. A NaN position would fail the
    // check below as well, because NaN is not less than anything.
    m_nav->Resize(0, 0);
    Pose before = CameraPose();
    m_nav->BeginDrag(48, 48, 1);
    m_nav->ContinueDrag(48, 0, 0);
    m_nav->EndDrag();
    EXPECT_LT(Distance(CameraPose().position, before.position), 1e-6f);
}

using PointerPickerTest = NavigationViewTest;

TEST_F(PointerPickerTest, SensorsArePressedTrackedAndReleasedInOrder)
{
    std::vector<std::string> log;
    PointerPicker& picker = m_nav->GetPicker();
    RefPtr<Node> group = test::MakeNode("Group");
    RefPtr<RecordingSensor> touch(new RecordingSensor("touch", picker, log));
    RefPtr<RecordingSensor> off(new RecordingSensor("off", picker, log));
    // A disabled sensor is added on purpose, to show that the picker still passes events to it.
    off->enabled.Assign(SFBool(false));
    static_cast<GroupingNode*>(group.Get())->AddSensor(touch.Get());
    static_cast<GroupingNode*>(group.Get())->AddSensor(off.Get());
    picker.AddSensor(touch.Get());
    picker.AddSensor(off.Get());
    // The frame carries the group node, which links a hit on its mesh to the sensors of that
    // group.
    auto frame = std::make_unique<FrameObject>(group.Get(), m_view->GetRootObject());
    m_visuals.push_back(
        std::make_unique<test::MeshVisual>(frame.get(), test::MakeBoxMesh(4, 4, 4, 0xFFFF0000)));
    m_frames.push_back(std::move(frame));
    m_view->GetRootObject()->InvalidateBounds();
    RenderAndRead();

    m_nav->MouseMove(48, 48, 0);
    EXPECT_TRUE(m_nav->GetHoverFlags() & PointerPicker::kOverDragSensor);
    EXPECT_TRUE(m_ui.sensorHover);
    EXPECT_EQ(touch->hit, picker.GetHitVisual());
    // The layer's own normal at the hit: the box's face towards the camera.
    EXPECT_NEAR(picker.GetHitNormal().z, -1, 1e-4f);
    // The hover move above was logged as well and must not mix with the sequence under test.
    log.clear();
    m_nav->ButtonDown(48, 48, false);
    m_nav->MouseMove(50, 48, 0);
    m_nav->ButtonUp(50, 48);
    // Both sensors of the group are on its list, the disabled one too; a tracked sensor gets each
    // event once, through the tracked list, the newest first.
    EXPECT_EQ(log,
        (std::vector<std::string> {
            "off down", "touch down", "touch move", "off move", "touch up", "off up" }));

    // A press away from the last pointer position is handled after the move that brought the
    // pointer there. One sensor's release stops another from tracking while the release is
    // dispatched.
    log.clear();
    m_nav->ButtonDown(48, 48, false);
    touch->alsoStop = off.Get();
    m_nav->ButtonUp(48, 48);
    // The pointer was last at (50, 48), so the press at (48, 48) brings a move first, and with
    // nothing tracked it follows the group's order. There is no "off up": "touch" ended its
    // tracking before its turn came.
    EXPECT_EQ(log,
        (std::vector<std::string> {
            "off move", "touch move", "off down", "touch down", "touch up" }));
    EXPECT_TRUE(picker.GetTrackedSensors().empty());

    // With Ctrl held no sensor is called and the sensor cursor goes.
    log.clear();
    m_nav->ButtonDown(48, 48, true);
    m_nav->MouseMove(48, 48, 0x8);
    m_nav->ButtonUp(48, 48);
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(m_nav->GetHoverFlags() & PointerPicker::kOverDragSensor);

    // Off the geometry the cursor bit clears.
    m_nav->MouseMove(1, 1, 0);
    EXPECT_FALSE(m_nav->GetHoverFlags() & PointerPicker::kOverDragSensor);
    EXPECT_EQ(picker.GetHitVisual(), nullptr);
}

// The pixel at x = 90 looks past a cylinder of radius 1, and so past the sphere inside it too. The
// cylinder reports that miss with 0, while the sphere still returns 1.
TEST_F(PointerPickerTest, TheCylinderCanBeMissedAndTheSphereNever)
{
    std::vector<std::string> log;
    PointerPicker& picker = m_nav->GetPicker();
    RefPtr<RecordingSensor> sensor(new RecordingSensor("s", picker, log));
    picker.AddSensor(sensor.Get());
    AddBox(0, 0, 0, 2, 0xFFFF0000);
    RenderAndRead();
    struct Case {
        int32_t x, y;
        int32_t cylinder;
    } cases[] = { { 48, 48, 1 }, { 90, 48, 0 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        m_nav->MouseMove(c.x, c.y, 0);
        RmVector out;
        EXPECT_EQ(picker.IntersectCylinder(1, out), c.cylinder);
        // Even on a miss the result lies on the cylinder, at distance 1 from its axis, so a drag
        // that leaves it still has a usable point.
        EXPECT_NEAR(std::hypot(out.x, out.z), 1, 1e-3f);
        EXPECT_EQ(picker.IntersectSphere(1, out), 1);
        EXPECT_NEAR(RmLength(out), 1, 1e-3f);
    }
}

} // namespace orbisk

#include "core/MFNode.h"
#include "core/SFBool.h"
#include "core/SFFloat.h"
#include "core/SFRotation.h"
#include "core/SFTime.h"
#include "core/SFVec3f.h"
#include "core/SceneContext.h"
#include "nodes/PointingSensorNodes.h"
#include "tests/nodes/EventLog.h"
#include "tests/nodes/NodeViewTest.h"
#include "tests/support/TestEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace orbisk {
namespace {

using Names = std::vector<std::string>;

// A box at the origin seen from (0, 0, 10) with a field of view that makes 10 pixels one unit in
// the z = 0 plane of the 96-pixel view (half of it, 48 pixels, is tan(fov / 2) x 10 = 4.8).
constexpr const char* kFrontView = "Viewpoint { position 0 0 10 fieldOfView 0.89515 }\n";

class PointingSensorsTest : public test::NodeViewTest {
protected:
    PointingSensorsTest()
        : NodeViewTest(ViewKind::Navigation)
    {
    }

    // The world with its camera placed; false when it did not compile.
    bool ShowWorld(const std::string& text)
    {
        if (!Show("#VRML V2.0 utf8\n" + text))
            return false;
        EndCascade();
        RenderAndRead();
        return true;
    }
    PointerPicker& Picker() { return m_navigation->GetPicker(); }
    void Move(int32_t x, int32_t y) { m_navigation->MouseMove(x, y, 0); }
    void Press(int32_t x, int32_t y) { m_navigation->ButtonDown(x, y, false); }
    void Release(int32_t x, int32_t y) { m_navigation->ButtonUp(x, y); }
    bool Tracked(Node* sensor)
    {
        const auto& tracked = Picker().GetTrackedSensors();
        return std::find(tracked.begin(), tracked.end(), dynamic_cast<PointingSensor*>(sensor))
            != tracked.end();
    }
};

TEST_F(PointingSensorsTest, ATouchSensorClickedOnItsBoxSendsOverActiveTouchAndRelease)
{
    ASSERT_TRUE(ShowWorld(std::string(kFrontView) + R"(
        DEF G Group { children [
          DEF T TouchSensor { }
          Shape { geometry Box { size 4 4 4 } }
        ] })"));
    Node* touch = Def("T");
    test::EventLog log;
    log.Listen(touch,
        { "isOver", "isActive", "touchTime", "hitPoint_changed", "hitNormal_changed",
            "hitTexCoord_changed" });

    Move(48, 48);
    EXPECT_EQ(log.Names(), (Names { "isOver TRUE" }));
    log.Clear();
    Press(48, 48);
    // The pick is frozen from press to release: a drag repeats the press's hit, once per
    // changed pointer position.
    Move(60, 48);
    Move(60, 48);
    Release(60, 48);
    EXPECT_EQ(log.Names(),
        (Names { "isActive TRUE", "hitPoint_changed", "hitNormal_changed", "hitTexCoord_changed",
            "touchTime", "isActive FALSE" }));
    const SFVec3f* point = log.Last<SFVec3f>("hitPoint_changed");
    ASSERT_NE(point, nullptr);
    EXPECT_NEAR(point->GetZ(), 2, 1e-3f) << "the front face, in VRML's z";
    EXPECT_NEAR(point->GetX(), 0, 0.2f);
    EXPECT_NEAR(log.Last<SFVec3f>("hitNormal_changed")->GetZ(), 1, 1e-4f);
    EXPECT_EQ(log.Last<SFTime>("touchTime")->GetValue(), m_events.GetNow());
    EXPECT_FALSE(Picker().IsPickFrozen());

    log.Clear();
    Move(2, 2);
    EXPECT_EQ(log.Names(), (Names { "isOver FALSE" }));
    EXPECT_FALSE(Tracked(touch));
}

TEST_F(PointingSensorsTest, APlaneSensorClampsItsOutputButNotItsAccumulator)
{
    ASSERT_TRUE(ShowWorld(std::string(kFrontView) + R"(
        Group { children [
          DEF P PlaneSensor { minPosition 0 0 maxPosition 1 1 }
          Shape { geometry Box { size 2 2 0.01 } }
        ] })"));
    Node* plane = Def("P");
    test::EventLog log;
    log.Listen(
        plane, { "isActive", "translation_changed", "trackPoint_changed", "offset_changed" });

    Move(48, 48);
    Press(48, 48);
    Move(78, 48);
    const SFVec3f* translation = log.Last<SFVec3f>("translation_changed");
    ASSERT_NE(translation, nullptr);
    EXPECT_FLOAT_EQ(translation->GetX(), 1) << "3 units clamped to maxPosition";
    Move(53, 48);
    translation = log.Last<SFVec3f>("translation_changed");
    EXPECT_NEAR(translation->GetX(), 0.5f, 1e-3f) << "back 2.5 units from the unclamped 3";
    EXPECT_NEAR(translation->GetY(), 0, 1e-3f);
    Release(53, 48);
    EXPECT_NEAR(log.Last<SFVec3f>("offset_changed")->GetX(), 0.5f, 1e-3f);
    EXPECT_EQ(log.Names().front(), "isActive TRUE");
    EXPECT_EQ(log.Names()[log.Size() - 2], "isActive FALSE");

    // The next press starts from the offset; the defaults would not clamp.
    log.Clear();
    Press(48, 48);
    Move(68, 38);
    translation = log.Last<SFVec3f>("translation_changed");
    ASSERT_NE(translation, nullptr);
    EXPECT_FLOAT_EQ(translation->GetX(), 1);
    EXPECT_NEAR(translation->GetY(), 1, 1e-3f);
    Release(68, 38);
}

TEST_F(PointingSensorsTest, ACylinderSensorSeenAlongItsAxisTurnsOnItsDisk)
{
    // Looking down the y axis: screen right is +x, screen up is -z.
    ASSERT_TRUE(ShowWorld(R"(
        Viewpoint { position 0 10 0 orientation 1 0 0 -1.5708 fieldOfView 0.89515 }
        Group { children [
          DEF C CylinderSensor { }
          Shape { geometry Box { size 6 0.01 6 } }
        ] })"));
    auto* cylinder = dynamic_cast<CylinderSensorNode*>(Def("C"));
    ASSERT_NE(cylinder, nullptr);
    test::EventLog log;
    log.Listen(cylinder, { "isActive", "rotation_changed", "offset_changed" });

    Move(68, 48);
    Press(68, 48);
    EXPECT_TRUE(cylinder->IsDiskMode());
    Move(48, 28);
    const SFRotation* rotation = log.Last<SFRotation>("rotation_changed");
    ASSERT_NE(rotation, nullptr);
    EXPECT_FLOAT_EQ(rotation->GetY(), 1);
    EXPECT_NEAR(rotation->GetAngle(), 1.5708f, 0.06f) << "a quarter turn from +x to -z";
    Release(48, 28);
    EXPECT_NEAR(log.Last<SFFloat>("offset_changed")->GetValue(), rotation->GetAngle(), 1e-6f);

    struct Case {
        RmVector a, b;
        float angle;
    } cases[] = {
        // Frame coordinates: their z is VRML's negated.
        { { 1, 0, 0 }, { 0, 0, 1 }, 1.5707964f },
        { { 0, 0, 1 }, { 1, 0, 0 }, -1.5707964f },
        { { 1, 0, 0 }, { 1, 0, 0 }, 0 },
        { { 1, 0, 0 }, { -1, 0, 0 }, -3.1415927f },
    };
    for (const Case& c : cases)
        EXPECT_NEAR(CylinderSensorNode::ComputeAngle(c.a, c.b), c.angle, 1e-5f);
}

TEST_F(PointingSensorsTest, ASphereSensorDragFollowsThePathItTook)
{
    ASSERT_TRUE(ShowWorld(std::string(kFrontView) + R"(
        Group { children [
          DEF S SphereSensor { }
          Shape { geometry Sphere { radius 3 } }
        ] })"));
    test::EventLog log;
    log.Listen(Def("S"), { "rotation_changed" });
    Move(48, 48);
    Press(48, 48);
    Move(68, 48);
    const SFRotation* rotation = log.Last<SFRotation>("rotation_changed");
    ASSERT_NE(rotation, nullptr);
    // Right on the front of the sphere is a turn about +y.
    EXPECT_NEAR(rotation->GetY(), 1, 1e-3f);
    EXPECT_GT(rotation->GetAngle(), 0.5f);
    // Around a square and back: the turns do not cancel, the start point is not the end.
    Move(68, 28);
    Move(48, 28);
    Move(48, 48);
    rotation = log.Last<SFRotation>("rotation_changed");
    EXPECT_GT(std::fabs(rotation->GetAngle()), 0.01f);
    EXPECT_NEAR(std::fabs(rotation->GetZ()), 1, 0.05f) << "the path's leftover turn is a roll";
    Release(48, 48);

    const float none[4] = { 0, 1, 0, 0 };
    float out[4];
    SphereSensorNode::ComputeRotation({ 1, 0, 0 }, { 0, 1, 0 }, none, out);
    EXPECT_NEAR(out[2], 1, 1e-5f);
    EXPECT_NEAR(out[3], 1.5707964f, 1e-5f);
}

// Each drag sensor sends its output once per changed pointer position, and a second press during
// a drag takes the new press point but goes on from the output dragged so far.
TEST_F(PointingSensorsTest, ADragSensorSkipsRepeatedPositionsAndKeepsItsOutputOnAnotherPress)
{
    struct Case {
        const char* sensor;
        const char* geometry;
        const char* output;
    };
    const Case cases[] = {
        { "PlaneSensor", "Box { size 8 8 0.01 }", "translation_changed" },
        { "SphereSensor", "Sphere { radius 3 }", "rotation_changed" },
        { "CylinderSensor", "Cylinder { radius 3 height 6 }", "rotation_changed" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sensor);
        ASSERT_TRUE(ShowWorld(std::string(kFrontView) + "Group { children [ DEF D " + c.sensor
            + " { } Shape { geometry " + c.geometry + " } ] }"));
        test::EventLog log;
        log.Listen(Def("D"), { "isActive", c.output });
        // The plane's x or the turn's angle.
        auto amount = [&] {
            if (std::string_view(c.output) == "translation_changed") {
                const auto* translation = log.Last<SFVec3f>(c.output);
                return translation ? translation->GetX() : 0.0f;
            }
            const auto* rotation = log.Last<SFRotation>(c.output);
            return rotation ? std::fabs(rotation->GetAngle()) : 0.0f;
        };

        Move(48, 48);
        Press(48, 48);
        Move(58, 48);
        Move(58, 48);
        const float first = amount();
        EXPECT_GT(first, 0.1f);
        Press(58, 48);
        Move(68, 48);
        EXPECT_GT(amount(), first + 0.1f);
        Release(68, 48);
        EXPECT_EQ(log.Names(), (Names { "isActive TRUE", c.output, c.output, "isActive FALSE" }));
    }
}

// A press that cannot end by a release ends at once: disabling the sensor, or taking it out of
// its group, sends isActive FALSE, lets the pick go and stops the tracking.
TEST_F(PointingSensorsTest, ADisabledOrDetachedActiveSensorEndsItsPress)
{
    ASSERT_TRUE(ShowWorld(std::string(kFrontView) + R"(
        DEF G Group { children [
          DEF P PlaneSensor { autoOffset FALSE }
          DEF T TouchSensor { }
          Shape { geometry Box { size 4 4 4 } }
        ] })"));
    // Held here: taken out of its group, the sensor would go.
    RefPtr<Node> held(Def("P"));
    Node* plane = held.Get();
    Node* touch = Def("T");
    test::EventLog log;
    log.Listen(plane, { "isActive", "enabled_changed", "offset_changed" });
    log.Listen(touch, { "isActive", "isOver", "touchTime" });

    Move(48, 48);
    Press(48, 48);
    ASSERT_TRUE(Picker().IsPickFrozen());
    log.Clear();
    Send(plane, "set_enabled", std::make_unique<SFBool>(false));
    Send(touch, "set_enabled", std::make_unique<SFBool>(false));
    EndCascade();
    EXPECT_EQ(log.Names(),
        (Names { "isActive FALSE", "enabled_changed FALSE", "isActive FALSE", "isOver FALSE" }));
    EXPECT_FALSE(Picker().IsPickFrozen());
    EXPECT_FALSE(Tracked(plane));
    EXPECT_FALSE(Tracked(touch));
    log.Clear();
    Release(48, 48);
    EXPECT_EQ(log.Size(), 0u) << "the release finds nothing to end";

    Send(plane, "set_enabled", std::make_unique<SFBool>(true));
    EndCascade();
    Move(50, 48);
    Press(50, 48);
    ASSERT_TRUE(Tracked(plane));
    log.Clear();
    auto removed = std::make_unique<MFNode>();
    removed->Add(plane);
    Send(Def("G"), "removeChildren", std::move(removed));
    EndCascade();
    EXPECT_EQ(log.Names(), (Names { "isActive FALSE" }));
    EXPECT_FALSE(Picker().IsPickFrozen());
    EXPECT_FALSE(Tracked(plane));
    // The group no longer offers the sensor to the picker.
    const auto& sensors = static_cast<GroupingNode*>(Def("G"))->GetSensors();
    EXPECT_EQ(std::count(sensors.begin(), sensors.end(), plane), 0);
    Release(50, 48);
}

// The Anchor's own sensor: hovering shows the status text, a click in place follows the link, a
// press dragged away follows nothing, and leaving or losing the Anchor clears the text.
TEST_F(PointingSensorsTest, AnAnchorShowsItsStatusWhileHoveredAndFollowsAClickInPlace)
{
    ASSERT_TRUE(ShowWorld(std::string(kFrontView) + R"(
        DEF G Group { children [
          DEF A Anchor {
            url "http://example.org/next.wrl" description "Next" parameter "target=_top"
            children Shape { geometry Box { size 4 4 4 } }
          }
        ] })"));
    const auto requests = [this] { return m_scene->TakeUIRequests(); };
    // What showing the world posted is not the Anchor's.
    requests();
    const std::string status = "status Next    (Goto: http://example.org/next.wrl)";

    Move(48, 48);
    EXPECT_EQ(requests(), (Names { status }));
    EXPECT_TRUE(m_navigation->GetHoverFlags() & PointerPicker::kOverAnchor);
    Press(48, 48);
    Release(48, 48);
    EXPECT_EQ(requests(), (Names { "click http://example.org:80/next.wrl target=_top", "clear" }));

    Move(49, 48);
    Press(49, 48);
    Move(56, 48);
    Release(56, 48);
    EXPECT_EQ(requests(), (Names { status, "clear" }));

    Move(57, 48);
    Move(2, 2);
    EXPECT_EQ(requests(), (Names { status, "clear" }));
    EXPECT_FALSE(m_navigation->GetHoverFlags() & PointerPicker::kOverAnchor);
    EXPECT_TRUE(Picker().GetTrackedSensors().empty());

    // Removed while hovered: its sensor leaves the picker with it.
    Move(48, 48);
    Node* anchor = Def("A");
    Send(Def("G"), "removeChildren", std::make_unique<MFNode>(&anchor, 1));
    EXPECT_EQ(requests(), (Names { status, "clear" }));
    EXPECT_TRUE(Picker().GetTrackedSensors().empty());
    Move(47, 48);
    Press(47, 48);
    Release(47, 48);
    EXPECT_TRUE(requests().empty());
}

// A press is picked where it happens, whatever the pointer rested on before: a press that comes
// without the move that brought the pointer there (a tap, a remote desktop) goes only to the
// sensors under it, and the sensor left behind hears only isOver FALSE. A sensor whose geometry
// moved from under a resting pointer gets no press either.
TEST_F(PointingSensorsTest, APressGoesOnlyToTheSensorsUnderIt)
{
    ASSERT_TRUE(ShowWorld(std::string(kFrontView) + R"(
        DEF L Transform { translation -2 0 0 children Anchor {
          url "http://example.org/left.wrl"
          children [ DEF LT TouchSensor { } Shape { geometry Box { size 2 2 2 } } ]
        } }
        Transform { translation 2 0 0 children Anchor {
          url "http://example.org/right.wrl"
          children [ DEF RT TouchSensor { } Shape { geometry Box { size 2 2 2 } } ]
        } })"));
    const auto requests = [this] { return m_scene->TakeUIRequests(); };
    requests();
    test::EventLog left, right;
    left.Listen(Def("LT"), { "isOver", "isActive", "touchTime" });
    right.Listen(Def("RT"), { "isOver", "isActive", "touchTime" });

    Move(28, 48);
    requests();
    left.Clear();
    Press(68, 48);
    Release(68, 48);
    EXPECT_EQ(left.Names(), (Names { "isOver FALSE" }));
    EXPECT_EQ(
        right.Names(), (Names { "isOver TRUE", "isActive TRUE", "touchTime", "isActive FALSE" }));
    EXPECT_EQ(requests(),
        (Names { "clear", "status Goto: http://example.org/right.wrl",
            "click http://example.org:80/right.wrl", "clear" }));

    // The pointer rests on the left box, which then moves away: a press there hits nothing.
    Move(28, 48);
    requests();
    left.Clear();
    Send(Def("L"), "set_translation", std::make_unique<SFVec3f>(-2, 3, 0));
    EndCascade();
    RenderAndRead();
    Press(28, 48);
    Release(28, 48);
    EXPECT_EQ(left.Names().size(), 0u) << testing::PrintToString(left.Names());
    for (const std::string& request : requests())
        EXPECT_EQ(request.find("click"), std::string::npos) << request;
}

// A world replaced while its sensors are pressed, tracked and ticking: the old sensors leave the
// picker and the clock as they go, and the new world's sensors work at once.
TEST_F(PointingSensorsTest, AWorldReplacedWithItsSensorsActiveLeavesNothingBehind)
{
    const std::string world = std::string(kFrontView) + R"(
        Group { children [
          DEF T TouchSensor { }
          DEF P PlaneSensor { }
          DEF C TimeSensor { loop TRUE }
          DEF X ProximitySensor { size 100 100 100 }
          Shape { geometry Box { size 4 4 4 } }
        ] })";
    ASSERT_TRUE(ShowWorld(world));
    Move(48, 48);
    Press(48, 48);
    Move(50, 48);
    BeginCascade();
    m_events.TickTimeDependents();
    ASSERT_TRUE(Picker().IsPickFrozen());
    ASSERT_TRUE(static_cast<TimeDependentNode*>(Def("C"))->IsActive());

    ASSERT_TRUE(ShowWorld(world));
    EXPECT_FALSE(Picker().IsPickFrozen());
    EXPECT_TRUE(Picker().GetTrackedSensors().empty());
    test::EventLog log;
    log.Listen(Def("T"), { "isOver", "isActive", "touchTime" });
    BeginCascade();
    m_events.TickTimeDependents();
    Move(48, 48);
    Press(48, 48);
    Release(48, 48);
    EXPECT_EQ(
        log.Names(), (Names { "isOver TRUE", "isActive TRUE", "touchTime", "isActive FALSE" }));
}

} // namespace
} // namespace orbisk

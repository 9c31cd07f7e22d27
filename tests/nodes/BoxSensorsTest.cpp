/*
 * Checks which events ProximitySensor and VisibilitySensor nodes send as the camera enters and
 * leaves their boxes. ShowWorld loads and draws a world, an EventLog is hung on the sensors'
 * eventOuts, and the events are read after a Tick. Between ticks MoveCamera shifts the Viewpoint
 * named V, so a world whose camera moves must define that name. Names() returns what came since
 * the last Clear(), in order, so a step that is compared on its own needs an empty log first.
 */
#include "core/SFBool.h"
#include "core/SFRotation.h"
#include "core/SFTime.h"
#include "core/SFVec3f.h"
#include "nodes/BoxSensorNodes.h"
#include "tests/nodes/EventLog.h"
#include "tests/nodes/NodeViewTest.h"
#include "tests/support/TestEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace orbisk {
namespace {

using Names = std::vector<std::string>;

// Proximity and visibility sensors in a world shown in a navigation view; the test moves the
// camera through the bound Viewpoint and ticks the clock.
class BoxSensorsTest : public test::NodeViewTest {
protected:
    BoxSensorsTest()
        : NodeViewTest(ViewKind::Navigation)
    {
    }
    bool ShowWorld(const std::string& text)
    {
        if (!Show("#VRML V2.0 utf8\n" + text))
            return false;
        EndCascade();
        RenderAndRead();
        return true;
    }
    // Sets the whole position, so x and y go back to 0. The camera is updated after the cascade
    // has ended, when the new position has been sent.
    void MoveCamera(float z)
    {
        BeginCascade();
        Send(Def("V"), "set_position", std::make_unique<SFVec3f>(0, 0, z));
        EndCascade();
        m_view->UpdateCamera();
    }
    // Leaves its cascade open: a test that sends set_enabled after a Tick sends it into this
    // cascade and closes it itself.
    void Tick()
    {
        BeginCascade();
        m_events.TickTimeDependents();
    }
};

TEST_F(BoxSensorsTest, AProximitySensorTellsEnteringMovingAndAStrictExit)
{
    // Size 10 reaches 5 units each way from the origin, so the camera at z 4.9 starts just inside
    // the face.
    ASSERT_TRUE(ShowWorld(R"(
        DEF V Viewpoint { position 0 0 4.9 }
        Group { children [ DEF P ProximitySensor { size 10 10 10 } ] })"));
    test::EventLog log;
    log.Listen(Def("P"),
        { "isActive", "enterTime", "exitTime", "position_changed", "orientation_changed" });
    Tick();
    EXPECT_EQ(log.Names(),
        (Names { "isActive TRUE", "enterTime", "position_changed", "orientation_changed" }));
    EXPECT_EQ(log.Last<SFTime>("enterTime")->GetValue(), m_events.GetNow());
    // Points at the copy held by the log, so it must not be used after Clear().
    const SFVec3f* position = log.Last<SFVec3f>("position_changed");
    EXPECT_NEAR(position->GetZ(), 4.9f, 1e-4f);
    EXPECT_NEAR(position->GetX(), 0, 1e-5f);
    EXPECT_NEAR(log.Last<SFRotation>("orientation_changed")->GetAngle(), 0, 1e-5f);

    // Standing still says nothing more.
    log.Clear();
    Tick();
    EXPECT_EQ(log.Size(), 0u);

    // Still inside and not turned, so the position is the one thing that has changed.
    MoveCamera(4);
    Tick();
    EXPECT_EQ(log.Names(), (Names { "position_changed" }));
    EXPECT_NEAR(log.Last<SFVec3f>("position_changed")->GetZ(), 4, 1e-4f);

    // On the box's face is outside.
    log.Clear();
    MoveCamera(5);
    Tick();
    EXPECT_EQ(log.Names(), (Names { "isActive FALSE", "exitTime" }));
}

// A vector turned by an axis and an angle (Rodrigues' formula).
std::array<double, 3> Turned(const float rotation[4], std::array<double, 3> v)
{
    // The axis need not have unit length; it is normalised here.
    const double length = std::sqrt(
        rotation[0] * rotation[0] + rotation[1] * rotation[1] + rotation[2] * rotation[2]);
    // An axis of no length has no direction to turn about, and dividing by it would give NaN.
    if (length < 1e-9)
        return v;
    const double k[3] = { rotation[0] / length, rotation[1] / length, rotation[2] / length };
    const double c = std::cos(rotation[3]), s = std::sin(rotation[3]);
    const double dot = k[0] * v[0] + k[1] * v[1] + k[2] * v[2];
    const double cross[3]
        = { k[1] * v[2] - k[2] * v[1], k[2] * v[0] - k[0] * v[2], k[0] * v[1] - k[1] * v[0] };
    std::array<double, 3> out;
    // For axis (0, 1, 0), angle 0.5 and v = (0, 0, -1), dot is 0 and cross is (-1, 0, 0), which
    // gives about (-0.479, 0, -0.878).
    for (int i = 0; i < 3; ++i)
        out[i] = v[i] * c + cross[i] * s + k[i] * dot * (1 - c);
    return out;
}

// orientation_changed is the viewer's orientation in the sensor's coordinates: the Viewpoint's
// own turn, then the group's turned back. Compared by where each rotation takes the view
// direction and the up vector, so that (axis, angle) and (-axis, -angle) are alike.
TEST_F(BoxSensorsTest, AProximitySensorTellsTheViewersOrientationInItsCoordinates)
{
    struct Case {
        float viewpoint[4];
        float group[4];
    };
    // The first four leave the group unturned; the fifth turns both about y, leaving 0.2; the last
    // uses different axes, so that the order of the two turns matters.
    const Case cases[] = {
        { { 0, 1, 0, 0.5f }, { 0, 0, 1, 0 } },
        { { 0, 0, 1, 0.4f }, { 0, 0, 1, 0 } },
        { { 1, 0, 0, -0.3f }, { 0, 0, 1, 0 } },
        { { 0.6f, 0.8f, 0, 1 }, { 0, 0, 1, 0 } },
        { { 0, 1, 0, 0.5f }, { 0, 1, 0, 0.3f } },
        { { 0, 0, 1, 0.4f }, { 1, 0, 0, 0.5f } },
    };
    auto text = [](const float r[4]) {
        return std::to_string(r[0]) + " " + std::to_string(r[1]) + " " + std::to_string(r[2]) + " "
            + std::to_string(r[3]);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(text(c.viewpoint) + " in " + text(c.group));
        // The camera is 1 unit from the origin, inside the box however the group is turned, so the
        // first Tick activates the sensor.
        ASSERT_TRUE(ShowWorld("DEF V Viewpoint { position 0 0 1 orientation " + text(c.viewpoint)
            + " }\nTransform { rotation " + text(c.group)
            + " children [ DEF P ProximitySensor { size 10 10 10 } ] }"));
        // Declared inside the loop so that it drops its listeners before the next case replaces
        // the world.
        test::EventLog log;
        log.Listen(Def("P"), { "orientation_changed" });
        Tick();
        const SFRotation* heard = log.Last<SFRotation>("orientation_changed");
        ASSERT_NE(heard, nullptr);
        // The same axis with the opposite angle undoes the group's turn.
        const float back[4] = { c.group[0], c.group[1], c.group[2], -c.group[3] };
        // One vector would not be enough: a turn about z leaves the view direction where it is and
        // shows in the up vector alone.
        for (const std::array<double, 3>& v :
            { std::array<double, 3> { 0, 0, -1 }, std::array<double, 3> { 0, 1, 0 } }) {
            const std::array<double, 3> want = Turned(back, Turned(c.viewpoint, v));
            const std::array<double, 3> got = Turned(heard->GetValue(), v);
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(got[i], want[i], 1e-3) << "component " << i;
        }
    }
}

TEST_F(BoxSensorsTest, TheBoxFollowsItsGroupAndADisabledSensorKeepsItsState)
{
    // P's box spans z 19 to 21 around the camera. Q gives no size.
    ASSERT_TRUE(ShowWorld(R"(
        DEF V Viewpoint { position 0 0 20 }
        Transform { translation 0 0 20 children [ DEF P ProximitySensor { size 2 2 2 } ] }
        DEF Q ProximitySensor { })"));
    test::EventLog log;
    log.Listen(Def("P"), { "isActive" });
    log.Listen(Def("Q"), { "isActive" });
    Tick();
    EXPECT_EQ(log.Names(), (Names { "isActive TRUE" })) << "a default size never activates";

    log.Clear();
    // Neither the disabling nor leaving the box while disabled may send anything.
    Send(Def("P"), "set_enabled", std::make_unique<SFBool>(false));
    EndCascade();
    MoveCamera(0);
    Tick();
    EXPECT_EQ(log.Size(), 0u);
    // The camera is still outside, so the exit missed while disabled is told at the next Tick.
    Send(Def("P"), "set_enabled", std::make_unique<SFBool>(true));
    EndCascade();
    Tick();
    EXPECT_EQ(log.Names(), (Names { "isActive FALSE" }));
}

TEST_F(BoxSensorsTest, AVisibilitySensorTellsWhenItsBoxComesIntoViewAndLeaves)
{
    // The wall at z 0 stands between the camera and the sensor's box at z -5, yet the sensor must
    // activate: being hidden behind geometry does not count as out of view.
    ASSERT_TRUE(ShowWorld(R"(
        DEF V Viewpoint { position 0 0 10 }
        Shape { geometry Box { size 20 20 0.1 } }
        Transform { translation 0 0 -5 children [ DEF S VisibilitySensor { size 1 1 1 } ] })"));
    test::EventLog log;
    log.Listen(Def("S"), { "isActive", "enterTime", "exitTime" });
    Tick();
    EXPECT_EQ(log.Names(), (Names { "isActive TRUE", "enterTime" }));
    log.Clear();
    // The camera moves past the box: it is behind.
    MoveCamera(-20);
    Tick();
    EXPECT_EQ(log.Names(), (Names { "isActive FALSE", "exitTime" }));
}

} // namespace
} // namespace orbisk

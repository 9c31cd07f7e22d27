#include "core/SFBool.h"
#include "core/SFRotation.h"
#include "core/SFTime.h"
#include "core/SFVec3f.h"
#include "nodes/BoxSensorNodes.h"
#include "tests/nodes/EventLog.h"
#include "tests/nodes/NodeViewTest.h"
#include "tests/support/TestEngine.h"

#include <gtest/gtest.h>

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
    void MoveCamera(float z)
    {
        BeginCascade();
        Send(Def("V"), "set_position", std::make_unique<SFVec3f>(0, 0, z));
        EndCascade();
        m_view->UpdateCamera();
    }
    void Tick()
    {
        BeginCascade();
        m_events.TickTimeDependents();
    }
};

TEST_F(BoxSensorsTest, AProximitySensorTellsEnteringMovingAndAStrictExit)
{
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
    const SFVec3f* position = log.Last<SFVec3f>("position_changed");
    EXPECT_NEAR(position->GetZ(), 4.9f, 1e-4f);
    EXPECT_NEAR(position->GetX(), 0, 1e-5f);
    EXPECT_NEAR(log.Last<SFRotation>("orientation_changed")->GetAngle(), 0, 1e-5f);

    // Standing still says nothing more.
    log.Clear();
    Tick();
    EXPECT_EQ(log.Size(), 0u);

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

TEST_F(BoxSensorsTest, TheBoxFollowsItsGroupAndADisabledSensorKeepsItsState)
{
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
    Send(Def("P"), "set_enabled", std::make_unique<SFBool>(false));
    EndCascade();
    MoveCamera(0);
    Tick();
    EXPECT_EQ(log.Size(), 0u);
    Send(Def("P"), "set_enabled", std::make_unique<SFBool>(true));
    EndCascade();
    Tick();
    EXPECT_EQ(log.Names(), (Names { "isActive FALSE" }));
}

TEST_F(BoxSensorsTest, AVisibilitySensorTellsWhenItsBoxComesIntoViewAndLeaves)
{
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

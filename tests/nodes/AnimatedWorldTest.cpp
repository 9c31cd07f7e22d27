#include "core/SFVec3f.h"
#include "tests/nodes/NodeViewTest.h"
#include "tests/support/TestEngine.h"

#include <gtest/gtest.h>

namespace orbisk {
namespace {

using AnimatedWorldTest = test::NodeViewTest;

// The usual animation: a looping TimeSensor drives a PositionInterpolator into a Transform, frame
// by frame through the world's cascade.
TEST_F(AnimatedWorldTest, ATimeSensorMovesATransformThroughAnInterpolator)
{
    ASSERT_TRUE(Show(R"(#VRML V2.0 utf8
DEF T Transform { children Shape { geometry Box { } } }
DEF CLOCK TimeSensor { cycleInterval 4 loop TRUE }
DEF PATH PositionInterpolator { key [ 0 1 ] keyValue [ -2 0 0, 2 0 0 ] }
ROUTE CLOCK.fraction_changed TO PATH.set_fraction
ROUTE PATH.value_changed TO T.set_translation
)"));
    // Whole cycles since the epoch: the fraction is 0 at this time.
    const double t0 = 4e8;
    const SFVec3f* translation = nullptr;
    struct Case {
        double at;
        float x;
    } cases[] = { { 1, -1 }, { 2, 0 }, { 3.5, 1.5 }, { 5, -1 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        // One frame as the world state runs it, on the test's clock.
        m_events.UpdateTime(t0 + c.at);
        m_events.TickTimeDependents();
        while (m_events.ProcessPendingNodes())
            m_events.TickTimeDependents();
        m_events.ProcessUpdates();
        translation = static_cast<const SFVec3f*>(Def("T")->GetFieldByName("translation"));
        ASSERT_NE(translation, nullptr);
        EXPECT_NEAR(translation->GetX(), c.x, 1e-4f);
    }
}

} // namespace
} // namespace orbisk

#include "script/VsCycleCollector.h"

#include "platform/sys/RefPtr.h"
#include "script/VrmlScriptImplementation.h"
#include "script/VsHeap.h"
#include "script/VsProgram.h"
#include "tests/script/ScriptWorldTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace orbisk {
namespace {

class VsCycleCollectorTest : public test::ScriptWorldTest { };

// A script that leaves objects holding each other on every tick, each with a megabyte, would
// pass its bound in 128 ticks; they are freed between its calls once its heap has grown enough,
// so it runs on near what it keeps. What it keeps (objects holding each other in its own
// variables, the newest of the ones it makes, one in an object every script shares) stays whole.
TEST_F(VsCycleCollectorTest, ObjectsThatHoldEachOtherAreFreedBetweenCalls)
{
    constexpr int kTicks = 120;
    const char* const cases[] = {
        "var a = new P(); var b = new P(); a.other = b; b.other = a; a.big = Big();",
        "var p = new P(); p.me = p; p.big = Big();",
        // Through a call's arguments object and an SFVec3f's own property.
        "keep(new P(), Big());",
        "var v = new SFVec3f(1, 2, 3); v.self = v; v.big = Big();",
        "last = new P(); last.other = new P(); last.other.other = last; last.big = Big(); "
        "if (last.other.other.big.length != 262144) print('lost');",
    };
    for (const char* tick : cases) {
        SCOPED_TRACE(tick);
        const std::string world = std::string(R"(#VRML V2.0 utf8
DEF CLOCK TimeSensor { loop TRUE }
DEF S Script {
  eventIn SFTime tick
  field SFInt32 n 0
  url "javascript: function P() { }
    function Big() { var s = 'x'; while (s.length < 262144) s = s + s; return s; }
    function keep(x, big) { x.args = arguments; }
    function initialize() { kept = new P(); kept.me = kept; Math.shared = new P();
      Math.shared.me = Math.shared; }
    function tick(t) { )")
            + tick
            + R"( n = n + 1; if (kept.me.me != kept || Math.shared.me != Math.shared) print('lost'); }"
}
ROUTE CLOCK.time TO S.tick
)";
        RefPtr<VsHeap> heap;
        int64_t mostBytes = 0;
        int32_t ticks = 0;
        const std::string console = Run(world, [&](WorldState& world) {
            auto* implementation = dynamic_cast<VrmlScriptImplementation*>(
                As<ScriptNode>(&Def(world, "S"))->GetScriptImplementation());
            ASSERT_TRUE(implementation && implementation->GetProgram());
            heap = &implementation->GetProgram()->GetHeap();
            const double now = world.GetEventManager().GetNow();
            for (int frame = 1; frame <= kTicks; ++frame) {
                Frame(world, now + frame / 30.0);
                mostBytes = std::max(mostBytes, heap->GetBytes());
            }
            ticks = IntField(Def(world, "S"), "n");
        });
        EXPECT_EQ(ticks, kTicks);
        EXPECT_EQ(Count(console, "in Script node"), 0) << console;
        EXPECT_EQ(Count(console, "lost"), 0) << console;
        EXPECT_LT(mostBytes, 4 << 20);
        // What the collections left is freed with the program.
        ASSERT_TRUE(heap);
        EXPECT_EQ(heap->GetBytes(), 0);
    }
}

} // namespace
} // namespace orbisk

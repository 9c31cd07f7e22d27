#include "hosts/ScriptHostComponent.h"

#include "core/MessageIds.h"
#include "tests/script/ScriptWorldTest.h"
#include "tests/support/TestEngine.h"

#include <string>

namespace orbisk {
namespace {

using test::ScriptWorldTest;

class ScriptHostComponentTest : public ScriptWorldTest { };

// Without a Java virtual machine Java entries do not load and the next entry runs; the console
// says once that Java is missing, however many Java entries there are; "vbscript:" has no engine
// and says so.
TEST_F(ScriptHostComponentTest, JavaEntriesFailAndTheNextEntryRuns)
{
    const std::string console = Run(R"(#VRML V2.0 utf8
DEF A Script { field SFInt32 n 0 url [ "java:Foo" "javascript: function initialize() { n = 1; }" ] }
DEF B Script { field SFInt32 n 0 url [ "javabc:Bar" "java:Baz" "jscript: n = 2;" ] }
DEF C Script { field SFInt32 n 0 url [ "vbscript: n = 1" "jscript: n = 3;" ] }
)",
        [&](WorldState& world) {
            EXPECT_EQ(IntField(Def(world, "A"), "n"), 1);
            EXPECT_EQ(IntField(Def(world, "B"), "n"), 2);
            EXPECT_EQ(IntField(Def(world, "C"), "n"), 3);
        });
    // Once per process: an earlier test may have said it already.
    EXPECT_LE(Count(console, "Java VM not installed"), 1) << console;
    EXPECT_EQ(Count(console, "No VBScript engine"), 1) << console;
}

} // namespace
} // namespace orbisk

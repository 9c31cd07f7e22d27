#include "hosts/ScriptHostComponent.h"

#include "core/MessageIds.h"
#include "tests/script/ScriptWorldTest.h"
#include "tests/support/TestEngine.h"

#include <cstdlib>
#include <string>
#include <string_view>

namespace orbisk {
namespace {

using test::ScriptWorldTest;

class ScriptHostComponentTest : public ScriptWorldTest { };

// Without a Java virtual machine Java entries do not load and the next entry runs; the console
// says once that Java is missing, however many Java entries there are; "vbscript:" has no engine
// and says so.
TEST_F(ScriptHostComponentTest, JavaEntriesFailAndTheNextEntryRuns)
{
    constexpr std::string_view kWorld = R"(#VRML V2.0 utf8
DEF A Script { field SFInt32 n 0 url [ "java:Foo" "javascript: function initialize() { n = 1; }" ] }
DEF B Script { field SFInt32 n 0 url [ "javabc:Bar" "java:Baz" "jscript: n = 2;" ] }
DEF C Script { field SFInt32 n 0 url [ "vbscript: n = 1" "jscript: n = 3;" ] }
)";
    // Said once per process: counted in a process of its own, where no earlier test said it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(Count(Run(kWorld, [](WorldState&) {}), "Java VM not installed")),
        testing::ExitedWithCode(1), "");

    const std::string console = Run(kWorld, [&](WorldState& world) {
        EXPECT_EQ(IntField(Def(world, "A"), "n"), 1);
        EXPECT_EQ(IntField(Def(world, "B"), "n"), 2);
        EXPECT_EQ(IntField(Def(world, "C"), "n"), 3);
    });
    EXPECT_EQ(Count(console, "No VBScript engine"), 1) << console;
}

} // namespace
} // namespace orbisk

#include "hosts/ScriptHostComponent.h"

#include "core/MessageIds.h"
#include "platform/com/ComTypes.h"
#include "tests/script/ScriptWorldTest.h"
#include "tests/support/TestEngine.h"

#include <atomic>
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

// A counted stand-in for the control's browser object.
struct CountedObject final : IUnknown {
    std::atomic<int> references { 1 };
    HRESULT QueryInterface(const IID&, void** out) override
    {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    uint32_t AddRef() override { return static_cast<uint32_t>(++references); }
    uint32_t Release() override { return static_cast<uint32_t>(--references); }
};

// The browser map holds its own reference: an object the control lets go of stays whole in it
// until it is unregistered, and a second registration replaces the first.
TEST_F(ScriptHostComponentTest, TheBrowserMapHoldsReferences)
{
    CountedObject first;
    CountedObject second;
    {
        ScriptHostComponent host;
        ASSERT_TRUE(host.Start());
        const auto key = reinterpret_cast<BrowserKey>(&host);
        host.PostRegisterBrowser(key, &first);
        EXPECT_TRUE(host.SendTask([&](ScriptHostComponent& h) {
            return h.FindBrowserObject(key) == static_cast<IUnknown*>(&first);
        }));
        EXPECT_EQ(first.references, 2);
        host.PostRegisterBrowser(key, &second);
        EXPECT_TRUE(host.SendTask([&](ScriptHostComponent& h) {
            return h.FindBrowserObject(key) == static_cast<IUnknown*>(&second);
        }));
        EXPECT_EQ(first.references, 1);
        host.PostUnregisterBrowser(key);
        EXPECT_TRUE(
            host.SendTask([&](ScriptHostComponent& h) { return !h.FindBrowserObject(key); }));
        EXPECT_EQ(second.references, 1);
        // Still registered when the component ends, or still in its queue: released all the same.
        host.PostRegisterBrowser(key, &first);
        host.PostQuit();
        host.Join();
    }
    EXPECT_EQ(first.references, 1);
    EXPECT_EQ(second.references, 1);
}

} // namespace
} // namespace orbisk

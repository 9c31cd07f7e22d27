#include "engine/VrmlHeadlessHost.h"

#include "core/MessageIds.h"
#include "engine/Engine.h"
#include "runtime/StringTable.h"
#include "tests/support/SceneTexts.h"
#include "tests/support/TestEngine.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace orbisk {
namespace {

using namespace std::chrono_literals;

// The browsers of a process share the compile component and the browser thread. While the first
// browser's Scripts each compile a short text that wants more than a million nodes, which makes
// as many as their call's budget holds (some hundred thousand) and ends with its error, the second
// browser's world is compiled beside them and shown once the running call ends.
TEST(VrmlHeadlessHostTest, AWorldLoadsWhileAnotherBrowsersScriptsCompileLargeTexts)
{
    test::TemporaryDirectory directory;
    std::string busy = "#VRML V2.0 utf8\n";
    for (int i = 0; i < 2; ++i) {
        busy += "Script { url \"javascript: function initialize() { "
                "Browser.createVrmlFromString('"
            + test::NestedProtoText(6, 9) + "'); }\" }\n";
    }
    const std::string busyWorld = directory.Write("busy.wrl", busy);
    const std::string box
        = directory.Write("box.wrl", "#VRML V2.0 utf8\nShape { geometry Box { } }\n");
    // Views need the renderer, which the program's engine leaves out.
    AssembleEngine({ &test::KeepReports });
    testing::internal::CaptureStderr();
    {
        VrmlHeadlessHost first;
        VrmlHeadlessHost second;
        first.LoadWorld(busyWorld);
        EXPECT_TRUE(second.LoadWorldAndWait(box, 120s)) << second.GetLoadFailure();
        EXPECT_TRUE(first.RunUntil([&] { return first.IsWorldReady(); }, 120s));
    }
    const std::string console = testing::internal::GetCapturedStderr();
    test::g_engine->Assemble();
    const std::string stopped = LoadStringResource(kVsErrTooManySteps);
    std::vector<std::string> errors;
    for (size_t at = console.find("[Error]"); at != std::string::npos;
         at = console.find("[Error]", at + 1))
        errors.push_back(console.substr(at, console.find('\n', at) - at));
    ASSERT_EQ(errors.size(), 2u) << console;
    for (const std::string& error : errors)
        EXPECT_NE(error.find(stopped.substr(0, stopped.find('%'))), std::string::npos) << error;
}

} // namespace
} // namespace orbisk

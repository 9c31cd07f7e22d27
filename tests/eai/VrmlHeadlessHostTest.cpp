#include "engine/VrmlHeadlessHost.h"

#include "core/MessageIds.h"
#include "engine/Engine.h"
#include "tests/support/MessageText.h"
#include "tests/support/SceneTexts.h"
#include "tests/support/TestEngine.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace orbisk {
namespace {

using namespace std::chrono_literals;

// The console's lines, which the headless host writes to standard error, read while the engine
// runs: standard error goes to a file of the test's own until this goes.
class ConsoleFile {
public:
    ConsoleFile()
        : m_file(std::tmpfile())
    {
        std::fflush(stderr);
        m_saved = dup(STDERR_FILENO);
        dup2(fileno(m_file), STDERR_FILENO);
    }
    ~ConsoleFile()
    {
        std::fflush(stderr);
        dup2(m_saved, STDERR_FILENO);
        close(m_saved);
        std::fclose(m_file);
    }
    ConsoleFile(const ConsoleFile&) = delete;
    ConsoleFile& operator=(const ConsoleFile&) = delete;

    int Count(const std::string& text) const
    {
        std::string lines;
        char buffer[4096];
        off_t at = 0;
        for (ssize_t read; (read = pread(fileno(m_file), buffer, sizeof buffer, at)) > 0;
             at += read)
            lines.append(buffer, static_cast<size_t>(read));
        int count = 0;
        for (size_t found = lines.find(text); found != std::string::npos;
             found = lines.find(text, found + 1))
            ++count;
        return count;
    }

private:
    std::FILE* m_file;
    int m_saved = -1;
};

// The browsers of a process share the browser thread. A world of Scripts that each want more
// than their call's budget in initialize (a compile of a short text that wants more than a
// million nodes, a JScript loop without end) holds it for one call at a time: once a pass's time
// is spent the initialize calls not yet begun wait for the next pass, so that a second browser's
// world, asked for once the first Script has stopped, loads beside them within seconds, and each
// of them ends with its own error.
TEST(VrmlHeadlessHostTest, AWorldLoadsWhileAnotherBrowsersScriptsSpendTheirBudgets)
{
    struct Case {
        const char* url;
        int scripts;
        // The first Script's error.
        int32_t ownError;
    };
    const std::string nested = "javascript: function initialize() { "
                               "Browser.createVrmlFromString('"
        + test::NestedProtoText(6, 9) + "'); }";
    const Case cases[] = {
        { nested.c_str(), 6, kVsErrTooManySteps },
        { "jscript: function initialize() { while (true) { } }", 6, kMsgActiveScriptError },
    };
    test::TemporaryDirectory directory;
    const std::string box
        = directory.Write("box.wrl", "#VRML V2.0 utf8\nShape { geometry Box { } }\n");
    // Views need the renderer, which the program's engine leaves out.
    AssembleEngine({ &test::KeepReports });
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.url).substr(0, 20));
        std::string busy = "#VRML V2.0 utf8\n";
        for (int i = 0; i < c.scripts; ++i)
            busy += "Script { url \"" + std::string(c.url) + "\" }\n";
        const std::string busyWorld = directory.Write("busy.wrl", busy);
        const ConsoleFile console;
        const auto count = [&](int32_t id) { return console.Count(test::MessageStart(id)); };
        {
            VrmlHeadlessHost first;
            VrmlHeadlessHost second;
            first.LoadWorld(busyWorld);
            EXPECT_TRUE(first.RunUntil([&] { return count(c.ownError) > 0; }, 60s));
            EXPECT_TRUE(second.LoadWorldAndWait(box, 4s)) << second.GetLoadFailure();
            EXPECT_LT(count(c.ownError), c.scripts);
            EXPECT_TRUE(first.RunUntil([&] { return count(c.ownError) == c.scripts; }, 120s));
            EXPECT_TRUE(first.RunUntil([&] { return first.IsWorldReady(); }, 60s));
        }
        EXPECT_EQ(count(c.ownError), c.scripts);
    }
    test::g_engine->Assemble();
}

} // namespace
} // namespace orbisk

/*
 * Checks the names scripts find without declaring them, such as parseInt, Math and Browser, and
 * which programs share them. Programs compiled with the same browser key see one set of global
 * objects, apart from those of other browsers; what they keep there goes with the browser or the
 * loaded world, and references to a program go with that program. The console tests start the
 * engine with the test's thread as UI thread, because printed lines travel to a host and count
 * against the browser's account until they are taken.
 */
#include "script/VsGlobal.h"

#include "core/MessageIds.h"
#include "engine/HeadlessBrowser.h"
#include "runtime/BrowserContext.h"
#include "runtime/BrowserTable.h"
#include "runtime/ConsoleReports.h"
#include "runtime/MwSystem.h"
#include "runtime/UIComponent.h"
#include "script/VsHeap.h"
#include "script/VsLibrary.h"
#include "script/VsProgram.h"
#include "tests/runtime/TestUIHost.h"
#include "tests/script/GlobalsTestSupport.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <string>

namespace orbisk {
namespace {

using test::ExpectEvaluations;

// A browser of the test's own in the browser table, with its slots; they go with it.
class TableBrowser {
public:
    // Programs compiled with the same key belong to this context for as long as this object lives.
    // The tests use the address of a variable as the key.
    explicit TableBrowser(BrowserKey browserKey)
        : m_context(browserKey)
    {
        EXPECT_TRUE(BrowserTable::Add(browserKey, &m_context));
    }
    // This body runs before m_context is destroyed, so the table has let go of the context by the
    // time it goes.
    ~TableBrowser() { BrowserTable::RemoveKey(m_context.GetBrowserKey()); }

    BrowserAccount& GetAccount() const { return *m_context.GetAccount(); }

private:
    BrowserContext m_context;
};

TEST(VsGlobalTest, ParsingAndEscapingFunctions)
{
    // parseInt needs its base; base 0 takes it from the prefix, so 0x1F is 31 and 017 is octal 15.
    // Values too large stop at the 32-bit limits, and bases 1 and 37 give 0. escape takes exactly
    // one character and writes no leading zero: a newline is %a. unEscape reads all the hex digits
    // and keeps the low byte, so %4142 gives 0x42, B.
    ExpectEvaluations({
        { "parseInt('12')", "error 22022 parseInt" },
        { "parseInt('12', 10)", "int 12" },
        { "parseInt('0x1F', 16)", "int 31" },
        { "parseInt('0x1F', 0)", "int 31" },
        { "parseInt('017', 0)", "int 15" },
        { "parseInt('  -42abc', 10)", "int -42" },
        { "parseInt('z', 10)", "int 0" },
        { "parseInt('99999999999', 10)", "int 2147483647" },
        { "parseInt('-99999999999', 10)", "int -2147483648" },
        { "parseInt('12', 1)", "int 0" },
        { "parseInt('12', 37)", "int 0" },
        { "parseFloat('3')", "num 3" },
        { "parseFloat(' 1.5e3x')", "num 1500" },
        { "parseFloat('x')", "num 0" },
        { "parseFloat()", "error 22022 parseFloat" },
        { "escape(' ')", "str %20" },
        { "escape('\\n')", "str %a" },
        { "escape('\xe9')", "str %e9" },
        { "escape('ab')", "error 22022 escape" },
        { "escape('')", "error 22022 escape" },
        { "unEscape('%20')", "str  " },
        { "unEscape('%41')", "str A" },
        { "unEscape('%4142')", "str B" },
        { "unEscape('%00')", "str " },
        { "unEscape('20')", "error 22022 unEscape" },
        { "unEscape('%2g')", "error 22022 unEscape" },
        { "unEscape('%')", "error 22022 unEscape" },
        { "isNaN(1)", "bool false" },
        { "isNaN(Math.sqrt(-1))", "bool true" },
        { "isNaN('x')", "error 22022 isNaN" },
        { "isNaN()", "error 22022 isNaN" },
        { "noSuchFunction()", "error 22006 noSuchFunction" },
    });
}

TEST(VsGlobalTest, NamesComeAfterTheProgramsOwn)
{
    ExpectEvaluations({
        { "Math.PI > 3.14", "bool true" },
        { "Date.UTC(1998, 0, 1) > 0", "bool true" },
        // A program's own name hides the global one.
        { "Math = 1", "int 1" },
    });
    // The built-in parseInt would fail without a base, so the 7 shows that the program's own
    // function ran.
    EXPECT_EQ(test::Shown(test::RunScriptCleanly(
                  "function f() { return parseInt('x'); } function parseInt(s) { return 7; }")),
        "int 7");
    // browser and Browser are two objects.
    VsGlobal global;
    EXPECT_NE(global.GetProperty("browser").GetObject(), nullptr);
    EXPECT_NE(global.GetProperty("browser").GetObject(), global.GetProperty("Browser").GetObject());
    EXPECT_TRUE(global.GetProperty("nothing").IsUndefined());
    // Functions are found with FindMethod and objects with GetProperty, so Math is no method.
    EXPECT_TRUE(global.FindMethod("VrmlMatrix").IsFunction());
    EXPECT_TRUE(global.FindMethod("Math").IsUndefined());
}

TEST(VsGlobalTest, EachBrowserHasItsOwnWorld)
{
    int first = 0;
    int second = 0;
    {
        // These are declared before the programs, so the programs are destroyed first at the end
        // of the block.
        TableBrowser firstBrowser(&first);
        TableBrowser secondBrowser(&second);
        std::unique_ptr<VsProgram> writer
            = CompileScript("function f() { Math.PI = 3; Browser.mark = 1; }", nullptr, &first);
        std::unique_ptr<VsProgram> sameBrowser
            = CompileScript("function f() { return Math.PI; }", nullptr, &first);
        std::unique_ptr<VsProgram> otherBrowser
            = CompileScript("function f() { return Math.PI; }", nullptr, &second);
        ASSERT_TRUE(writer && sameBrowser && otherBrowser);
        test::Call(*writer, "f");
        // The 3 was written by another program with the same key; the other browser still has the
        // built-in value.
        EXPECT_EQ(test::Shown(test::Call(*sameBrowser, "f")), "int 3");
        EXPECT_EQ(test::Shown(test::Call(*otherBrowser, "f")), "num 3.1415926535897931");
        EXPECT_EQ(&writer->GetGlobal(), &sameBrowser->GetGlobal());
        EXPECT_NE(&writer->GetGlobal(), &otherBrowser->GetGlobal());
        EXPECT_TRUE(otherBrowser->GetGlobal()
                        .GetProperty("Browser")
                        .GetObject()
                        ->GetProperty("mark")
                        .IsUndefined());
        // Programs of no registered browser share another world.
        std::unique_ptr<VsProgram> loose = CompileScript("function f() { }", nullptr, nullptr);
        ASSERT_TRUE(loose);
        EXPECT_NE(&loose->GetGlobal(), &writer->GetGlobal());
    }

    // The world goes with its browser: one registered again under the same key starts afresh,
    // even while a program of the first one is still there.
    std::unique_ptr<VsProgram> outliving;
    {
        // Here the order is turned round: the browser goes at the end of the block while its
        // program lives on outside it.
        TableBrowser firstBrowser(&first);
        outliving = CompileScript("function f() { Math.PI = 3; }", nullptr, &first);
        ASSERT_TRUE(outliving);
        test::Call(*outliving, "f");
    }
    TableBrowser again(&first);
    std::unique_ptr<VsProgram> later
        = CompileScript("function f() { return Math.PI; }", nullptr, &first);
    ASSERT_TRUE(later);
    // A 3 here would mean that the first browser's objects were found again under the reused key.
    EXPECT_EQ(test::Shown(test::Call(*later, "f")), "num 3.1415926535897931");
}

TEST(VsGlobalTest, AGoneProgramLeavesNothingOfItselfBehind)
{
    int browser = 0;
    // Leaves four kinds of value in the shared Math: this, a function, a plain number, and an
    // object that holds this one level down.
    std::unique_ptr<VsProgram> leaving = CompileScript(
        "function f() { Math.self = this; Math.fn = g; Math.kept = 5; var o = new P(); "
        "o.inner = this; Math.o = o; } function g() { return 1; } function P() { }",
        nullptr, &browser);
    // Shares the global objects through the key and gives a way to reach Math once the first
    // program is gone.
    std::unique_ptr<VsProgram> staying = CompileScript("function f() { }", nullptr, &browser);
    ASSERT_TRUE(leaving && staying);
    test::Call(*leaving, "f");
    leaving.reset();
    VsObject* math = staying->GetGlobal().GetProperty("Math").GetObject();
    EXPECT_TRUE(math->GetProperty("self").IsUndefined());
    EXPECT_TRUE(math->GetProperty("fn").IsUndefined());
    // The object o is still there but its inner is not, so the clearing also reaches into objects
    // held by the shared ones, not just their direct properties.
    EXPECT_TRUE(math->GetProperty("o").GetObject()->GetProperty("inner").IsUndefined());
    EXPECT_EQ(test::Shown(math->GetProperty("kept")), "int 5");
}

// What the scripts of a world keep in the global objects belongs to that world: the next world's
// scripts neither see nor call it, and it goes with its world.
TEST(VsGlobalTest, WhatAWorldKeepsInTheGlobalObjectsGoesWithIt)
{
    test::TemporaryDirectory directory;
    // The eight strings have 1048576 + 7 * 1048577 = 8388615 characters, just over the 8 << 20
    // expected below. keepP holds a function of this world, which a script of the next one must
    // not be able to call.
    const std::string first = directory.Write("first.wrl", R"(#VRML V2.0 utf8
DEF KEEPER Script {
  url "javascript: function P() { this.f = hello; } function hello() { return 'first'; }
    function initialize() { var s = 'x'; while (s.length < 1048576) s = s + s;
      Browser.kept = new MFString(s, s + 1, s + 2, s + 3, s + 4, s + 5, s + 6, s + 7);
      Browser.keepP = new P(); print('first sees ' + Browser.keepP.f()); }"
}
)");
    const std::string second = directory.Write("second.wrl", R"(#VRML V2.0 utf8
DEF READER Script {
  url "javascript: function initialize() { print('second sees ' + Browser.keepP.f()); }"
}
)");
    int64_t keptBytes = 0;
    int64_t leftBytes = -1;
    // Reads the account of the current browser, so it is called from within the load callbacks.
    const auto sharedBytes = [] { return BrowserContext::Current()->GetAccount()->GetBytes(); };
    testing::internal::CaptureStderr();
    {
        // One browser loads both files, so the second world replaces the first while the browser
        // itself stays.
        HeadlessBrowser browser;
        EXPECT_TRUE(browser.Load(first, [&](Node&) { keptBytes = sharedBytes(); }));
        EXPECT_TRUE(browser.Load(second, [&](Node&) { leftBytes = sharedBytes(); }));
    }
    const std::string console = testing::internal::GetCapturedStderr();
    // Shows that the object was kept and could be called, without which the missing line of the
    // second script would prove nothing.
    EXPECT_NE(console.find("first sees first"), std::string::npos) << console;
    EXPECT_EQ(console.find("second sees"), std::string::npos) << console;
    EXPECT_NE(console.find("Unknown property 'keepP'"), std::string::npos) << console;
    EXPECT_GT(keptBytes, 8 << 20);
    EXPECT_LT(leftBytes, 1 << 20);
}

// A running engine with this test's thread as its UI thread and one control registered.
class ConsoleFunctionsTest : public testing::Test {
protected:
    // The host is set before the thread is attached and the window registered, so it is in place
    // for the first line. TearDown undoes the steps in reverse and stops the system last.
    void SetUp() override
    {
        StartSystem();
        m_ui = MwSystem::Instance()->GetUIComponent();
        m_ui->SetHost(&m_host);
        m_ui->AttachUIThread();
        m_ui->RegisterUIWindow(&m_window, &m_page);
    }
    void TearDown() override
    {
        m_ui->UnregisterUIWindow(&m_window);
        m_ui->DetachUIThread();
        StopSystem();
    }

    std::vector<test::ConsoleLine> WaitForLines(size_t count)
    {
        // Set before looking at the lines, so that the host knows the count to signal at before
        // the wait begins. After a timeout the lines so far are still returned, so callers check
        // how many they got.
        m_host.expectedLines = count;
        if (m_host.Lines().size() < count) {
            EXPECT_TRUE(m_host.filled.WaitTimeout(10000, true));
        }
        return m_host.Lines();
    }

    test::TestUIHost m_host;
    // Its address stands for the control in m_window and is also the browser key the tests compile
    // with, which ties a program's lines to this window.
    int m_control = 0;
    char m_page = 0;
    char m_view = 0;
    test::TestUIWindow m_window { &m_control, &m_view };
    UIComponent* m_ui = nullptr;
};

TEST_F(ConsoleFunctionsTest, AlertBringsTheConsoleUpTraceAndPrintDoNot)
{
    std::unique_ptr<VsProgram> program
        = CompileScript("function f() { alert('look'); trace(5); print(1.5); trace('a' + 'b'); }",
            nullptr, &m_control);
    ASSERT_TRUE(program);
    test::Call(*program, "f");
    const std::vector<test::ConsoleLine> lines = WaitForLines(4);
    // Stops the test on a wrong count, as the loop below indexes the four expected entries by
    // line.
    ASSERT_EQ(lines.size(), 4u);
    struct Expected {
        const char* text;
        bool bringUp;
    };
    const Expected expected[]
        = { { "look", true }, { "5", false }, { "1.5", false }, { "ab", false } };
    for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(lines[i].severity, kSeverityInfo);
        EXPECT_EQ(lines[i].text, expected[i].text);
        EXPECT_EQ(lines[i].bringUp, expected[i].bringUp);
    }
    // These functions take exactly one argument: none is refused for trace, and two for alert.
    EXPECT_EQ(test::RunError("function f() { trace(); }"), kVsErrInvalidFunctionParameters);
    EXPECT_EQ(test::RunError("function f() { alert('a', 'b'); }"), kVsErrInvalidFunctionParameters);
}

// A printed line holds its bytes against its script's bound, and its browser's account, until
// the console has taken it.
TEST_F(ConsoleFunctionsTest, ALineIsHeldUntilTheConsoleTookIt)
{
    // Gives the key a context with an account, on which the lines can be counted.
    const TableBrowser browser(&m_control);
    std::unique_ptr<VsProgram> program
        = CompileScript("function f() { print('12345678'); alert('x'); }", nullptr, &m_control);
    ASSERT_TRUE(program);
    test::Call(*program, "f");
    // Read before waiting, while both lines are still on their way: each costs kPostedLineBytes
    // plus its text, 8 bytes for 12345678 and 1 for x, which makes the 9.
    EXPECT_EQ(browser.GetAccount().GetHeldCount().GetBytes(), 2 * kPostedLineBytes + 9);
    EXPECT_EQ(WaitForLines(2).size(), 2u);
    // Once the host has both lines, the whole charge must be gone, not just the bytes of the text.
    EXPECT_EQ(browser.GetAccount().GetHeldCount().GetBytes(), 0);
}

} // namespace
} // namespace orbisk

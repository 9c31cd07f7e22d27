#include "script/VsGlobal.h"

#include "core/MessageIds.h"
#include "runtime/BrowserContext.h"
#include "runtime/BrowserTable.h"
#include "runtime/MwSystem.h"
#include "runtime/UIComponent.h"
#include "script/VsLibrary.h"
#include "tests/runtime/TestUIHost.h"
#include "tests/script/GlobalsTestSupport.h"

#include <gtest/gtest.h>

namespace orbisk {
namespace {

using test::ExpectEvaluations;

// A browser of the test's own in the browser table, with its slots; they go with it.
class TableBrowser {
public:
    explicit TableBrowser(BrowserKey browserKey)
        : m_context(browserKey)
    {
        EXPECT_TRUE(BrowserTable::Add(browserKey, &m_context));
    }
    ~TableBrowser() { BrowserTable::RemoveKey(m_context.GetBrowserKey()); }

private:
    BrowserContext m_context;
};

TEST(VsGlobalTest, ParsingAndEscapingFunctions)
{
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
    EXPECT_EQ(test::Shown(test::RunScriptCleanly(
                  "function f() { return parseInt('x'); } function parseInt(s) { return 7; }")),
        "int 7");
    // browser and Browser are two objects.
    VsGlobal global;
    EXPECT_NE(global.GetProperty("browser").GetObject(), nullptr);
    EXPECT_NE(global.GetProperty("browser").GetObject(), global.GetProperty("Browser").GetObject());
    EXPECT_TRUE(global.GetProperty("nothing").IsUndefined());
    EXPECT_TRUE(global.FindMethod("VrmlMatrix").IsFunction());
    EXPECT_TRUE(global.FindMethod("Math").IsUndefined());
}

TEST(VsGlobalTest, EachBrowserHasItsOwnWorld)
{
    int first = 0;
    int second = 0;
    {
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
        EXPECT_EQ(test::Shown(test::Call(*sameBrowser, "f")), "int 3");
        EXPECT_EQ(test::Shown(test::Call(*otherBrowser, "f")), "num 3.1415926535897931");
        EXPECT_NE(VsGlobalObject(&first), VsGlobalObject(&second));
        EXPECT_TRUE(VsGlobalObject(&second)
                        ->GetProperty("Browser")
                        .GetObject()
                        ->GetProperty("mark")
                        .IsUndefined());
        // Programs of no registered browser share another world.
        EXPECT_NE(VsGlobalObject(nullptr), VsGlobalObject(&first));
    }

    // The world goes with its browser: one registered again under the same key starts afresh,
    // even while a program of the first one is still there.
    std::unique_ptr<VsProgram> outliving;
    {
        TableBrowser firstBrowser(&first);
        outliving = CompileScript("function f() { Math.PI = 3; }", nullptr, &first);
        ASSERT_TRUE(outliving);
        test::Call(*outliving, "f");
    }
    TableBrowser again(&first);
    std::unique_ptr<VsProgram> later
        = CompileScript("function f() { return Math.PI; }", nullptr, &first);
    ASSERT_TRUE(later);
    EXPECT_EQ(test::Shown(test::Call(*later, "f")), "num 3.1415926535897931");
}

TEST(VsGlobalTest, AGoneProgramLeavesNothingOfItselfBehind)
{
    int browser = 0;
    std::unique_ptr<VsProgram> leaving = CompileScript(
        "function f() { Math.self = this; Math.fn = g; Math.kept = 5; var o = new P(); "
        "o.inner = this; Math.o = o; } function g() { return 1; } function P() { }",
        nullptr, &browser);
    std::unique_ptr<VsProgram> staying = CompileScript("function f() { }", nullptr, &browser);
    ASSERT_TRUE(leaving && staying);
    test::Call(*leaving, "f");
    leaving.reset();
    VsObject* math = VsGlobalObject(&browser)->GetProperty("Math").GetObject();
    EXPECT_TRUE(math->GetProperty("self").IsUndefined());
    EXPECT_TRUE(math->GetProperty("fn").IsUndefined());
    EXPECT_TRUE(math->GetProperty("o").GetObject()->GetProperty("inner").IsUndefined());
    EXPECT_EQ(test::Shown(math->GetProperty("kept")), "int 5");
}

// A running engine with this test's thread as its UI thread and one control registered.
class ConsoleFunctionsTest : public testing::Test {
protected:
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
        m_host.expectedLines = count;
        if (m_host.Lines().size() < count) {
            EXPECT_TRUE(m_host.filled.WaitTimeout(10000, true));
        }
        return m_host.Lines();
    }

    test::TestUIHost m_host;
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
    EXPECT_EQ(test::RunError("function f() { trace(); }"), kVsErrInvalidFunctionParameters);
    EXPECT_EQ(test::RunError("function f() { alert('a', 'b'); }"), kVsErrInvalidFunctionParameters);
}

} // namespace
} // namespace orbisk

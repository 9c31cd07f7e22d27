#include "core/MessageIds.h"
#include "runtime/ConsoleReports.h"
#include "runtime/StringTable.h"
#include "script/ScriptMachine.h"
#include "script/VsCode.h"
#include "script/VsFunction.h"
#include "tests/script/ScriptTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace orbisk {
namespace {

using test::RunError;
using test::RunScript;
using test::Text;

// The instructions of the native-call loop of LibraryCallsKeepTheResultsBudgetAndDepthOfTheirStubs.
constexpr int64_t kNativeLoopInstructions = 244;

// The words of f's code after the procedure operands: which procedures it calls.
int CountProcedure(VsProgram& program, VsProcedure procedure)
{
    VsCode& code = program.FindMethod("f").GetFunction()->GetCode();
    int count = 0;
    for (int32_t i = 0; i + 1 < code.GetCount(); ++i) {
        if (code.GetAt(i) == kOpOpCall && code.GetAt(i + 1) == procedure)
            ++count;
    }
    return count;
}

TEST(VsCompilerTest, RunsStatementsAndExpressions)
{
    struct Case {
        const char* text;
        const char* shown;
    };
    const Case cases[] = {
        { "function f() { return 2 * 3 + 1; }", "7" },
        { "function f() { var a = 1, b; b = a + 1; return b; }", "2" },
        { "function f() { var s = 0; for (var i = 0; i < 10; i++) { if (i == 3) continue; "
          "if (i == 6) break; s += i; } return s; }",
            "12" },
        { "function f() { var n = 0; while (n < 5) n = n + 1; return n; }", "5" },
        // The else belongs to the nearest if.
        { "function f() { var r = 0; if (false) if (true) r = 1; else r = 2; return r; }", "0" },
        { "function f() { var x = 5; return x > 3 ? 'big' : 'small'; }", "big" },
        { "function f() { var a = 1; a += 2; a <<= 2; a -= 1; return a; }", "11" },
        { "function f() { var i = 5; var j = i++; return j * 10 + i; }", "56" },
        { "function f() { var i = 5; var j = --i; return j * 10 + i; }", "44" },
        { "function f() { return (1, 2); }", "2" },
        { "function f() { return g(2, 3); } function g(a, b) { return a * b; }", "6" },
        { "function f() { return arguments.length; }", "0" },
        // A function without return gives the last value its machine stored.
        { "function f() { var o = new P(); o.x = 4; } function P() { }", "4" },
        { "function f() { var o = new P(3); return o.v + o.w; } function P(a) { this.v = a; "
          "this.w = 1; }",
            "4" },
        { "function f() { var o = new P(); o.m(5); return o.v; } "
          "function P() { this.v = 0; this.m = m; } function m(x) { this.v = x; }",
            "5" },
        // for-in gives the values, not the names.
        { "function f() { var o = new P(); var s = ''; for (p in o) s = s + p; return s; } "
          "function P() { this.a = 1; this.b = 2; }",
            "12" },
        { "function f() { var o = new P(); with (o) { a = 7; } return o.a; } function P() { }",
            "7" },
        // A receiver and a compound target are evaluated once.
        { "function f() { var o = new P(); var i = 0; o[i++] += 1; return i * 10 + o[0]; } "
          "function P() { this[0] = 4; }",
            "15" },
        { "function f() { n = 0; mk().m(1); return n; } function mk() { n = n + 1; "
          "return new P(); } function P() { this.m = m; } function m(x) { }",
            "1" },
        // A receiver named by a free name is read once, before its arguments rebind the name.
        { "function f() { o = new P(); return o.m(o = 5); } "
          "function P() { this.k = 10; this.m = m; } function m(x) { return this.k + x; }",
            "15" },
        // && and || evaluate their right side only when it decides.
        { "function f() { var n = null; return n != null && n.x; }", "false" },
        { "function f() { return true || undefinedName; }", "true" },
        { "function f() { return 0 || 'x' && 1; }", "true" },
        { "function f() { var s = ''; for (var i = 0; i < 3; i++) s = s + i; return s; }", "012" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(std::string(test::RunScriptCleanly(c.text).ToDebugString().View()), c.shown);
    }
}

TEST(VsCompilerTest, ParametersAndNamesAreFoundAtRunTime)
{
    EXPECT_EQ(RunScript("function f(a, b) { return a + b; }", { VsValue(2), VsValue("x") })
                  .GetString()
                  .View(),
        "2x");
    struct Case {
        const char* text;
        int32_t id;
    };
    const Case cases[] = {
        { "function f(a, b) { return b; }", kVsErrUnknownProperty },
        { "function f() { return missing; }", kVsErrUnknownProperty },
        { "function f() { nothing(); }", kVsErrUnknownFunction },
        { "function f() { var x = 1; x.y = 2; }", kVsErrPropertyOfNonObject },
        { "function f() { var x; return x + 1; }", kVsErrUninitialized },
        { "function f() { var s = 'a'; if (s - 1) return 1; }", kVsErrBinaryMismatch },
        { "function f() { with (3) { } }", kVsErrWithNeedsObject },
        { "function f() { arguments[0] = 5; return arguments[0]; }", 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(RunError(c.text, { VsValue(1) }), c.id);
    }
}

// A call between the script's functions leaves its arguments where they lie until the callee
// asks for its arguments object: the callee sees the same values either way.
TEST(VsCompilerTest, CalleesSeeTheirArgumentsAsAnObject)
{
    struct Case {
        const char* text;
        const char* shown;
    };
    const Case cases[] = {
        { "function f() { return g(1, 2, 3); } "
          "function g(a, b) { return arguments.length * 100 + a * 10 + b; }",
            "312" },
        { "function f() { return g(4); } function g(a) { a = a + 1; return a + arguments[0]; }",
            "10" },
        { "function f() { return h(g(5, 6)); } function g(a, b) { return arguments; } "
          "function h(x) { return x[1] + x.length; }",
            "8" },
        { "function f() { return s(4); } "
          "function s(n) { if (n == 0) return 0; return s(n - 1) + arguments[0] * n; }",
            "30" },
        { "function f() { return g('a', 'b'); } function g(x, y) { return y + x + y; }", "bab" },
        { "function f() { var s = 0; for (var i = 0; i < 3; i++) s = s + g(i); return s; } "
          "function g(n) { return k() + n; } function k() { return 10; }",
            "33" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(std::string(test::RunScriptCleanly(c.text).ToDebugString().View()), c.shown);
    }
    struct ErrorCase {
        const char* text;
        int32_t id;
    };
    const ErrorCase errors[] = {
        { "function f() { return g(1); } function g(a, b) { return b; }", kVsErrUnknownProperty },
        { "function f() { var u; return g(u); } function g(a) { return a; }",
            kVsErrUnknownProperty },
        // A name that no longer holds a function is not called where it was found before.
        { "function f() { var r = g(); g = 5; return r + g(); } function g() { return 1; }",
            kVsErrUnknownFunction },
    };
    for (const ErrorCase& c : errors) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(RunError(c.text), c.id);
    }
}

TEST(VsCompilerTest, FoldsConstantsAndRejectsWhatHasNoCode)
{
    std::unique_ptr<VsProgram> program
        = CompileScript("function f() { var x; x = 2 * 3 + 1; return x; }", nullptr);
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(CountProcedure(*program, kVsProcBinary), 0);

    struct Case {
        const char* text;
        int32_t id;
        int32_t line;
    };
    const Case cases[] = {
        { "function f() ;", 0, 0 },
        { "function f() { x = 1 / 0; }", kVsErrDivisionByZero, 1 },
        { "function f() {\n x = -'a';\n}", kVsErrUnaryMismatch, 2 },
        { "var x;", kErrSyntax, 1 },
        { "function f() { x = new X().y; new X(1)[0].z(); }", 0, 0 },
        { "function f() { f()(); }", kErrSyntax, 1 },
        { "function f() { o.m(1).n(); f()[2]; }", 0, 0 },
        { "function f() { a += b = c; }", kErrSyntax, 1 },
        { "function f() { f() = 1; }", kErrSyntax, 1 },
        { "function f() { this = 1; }", kVsErrAssignToThis, 1 },
        { "function f() { arguments = 1; }", kVsErrAssignToArguments, 1 },
        { "function f() { arguments.x = 5; }", kVsErrAssignToArgumentsMember, 1 },
        { "function f() {\n\n continue;\n}", kVsErrContinueOutsideLoop, 3 },
        { "function f() { break; }", kVsErrBreakOutsideLoop, 1 },
        { "function f() { var class; }", kErrSyntax, 1 },
        { "function f() { return 1 }", kErrSyntax, 1 },
        { "function f(a,) { }", kErrSyntax, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto error = test::CompileError(c.text);
        EXPECT_EQ(error ? error->GetMessageId() : 0, c.id);
        if (error) {
            EXPECT_EQ(error->GetScriptLine(), c.line);
        }
    }
}

std::string Repeated(std::string_view text, int count)
{
    std::string out;
    for (int i = 0; i < count; ++i)
        out += text;
    return out;
}

TEST(VsCompilerTest, LimitsArgumentsAndNesting)
{
    auto call = [](int count) {
        std::string text = "function f() { g(";
        for (int i = 0; i < count; ++i)
            text += i ? ",1" : "1";
        return text + "); }";
    };
    EXPECT_FALSE(test::CompileError(call(32)));
    const auto error = test::CompileError(call(33));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->GetMessageId(), kVsErrTooManyArguments);
    EXPECT_EQ(std::string(error->GetArgument(0).View()), "32");

    // Nesting beyond the limits is an error of the compile, not a crash of the compiler.
    for (const std::string& text :
        { "function f() { x = " + std::string(5000, '(') + "1" + std::string(5000, ')') + "; }",
            "function f() { x = " + Repeated("- ", 5000) + "y; }",
            "function f() { " + std::string(5000, '{') + std::string(5000, '}') + " }" }) {
        const auto nested = test::CompileError(text);
        ASSERT_TRUE(nested);
        EXPECT_EQ(nested->GetMessageId(), kVsErrNestedTooDeep);
    }
    std::string chain = "function f() { x = y";
    for (int i = 0; i < 5000; ++i)
        chain += "+y";
    const auto deep = test::CompileError(chain + "; }");
    ASSERT_TRUE(deep);
    EXPECT_EQ(deep->GetMessageId(), kVsErrNestedTooDeep);
}

TEST(VsCompilerTest, RunawaysAndDeepRecursionAreScriptErrors)
{
    struct Case {
        const char* text;
        int32_t id;
    };
    const Case cases[] = {
        { "function f() { f(); }", kVsErrCallsTooDeep },
        // A toString that converts its own object nests machines, not only calls.
        { "function f() { var p = new P(); return '' + p; } function P() { this.toString = t; } "
          "function t() { return '' + this; }",
            kVsErrCallsTooDeep },
        { "function f() { while (true) { } }", kVsErrTooManySteps },
        { "function f() { var o = new P(); o[2000000] = 1; } function P() { }",
            kVsErrIndexTooLarge },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::unique_ptr<VsProgram> program = CompileScript(c.text, nullptr);
        ASSERT_NE(program, nullptr);
        program->SetStepBudget(100000);
        try {
            test::Call(*program, "f");
            ADD_FAILURE() << "no error";
        } catch (const VsException& error) {
            EXPECT_EQ(error.GetMessageId(), c.id);
        }
        // The program still runs after the error.
        EXPECT_EQ(program->GetScopeDepth(), 0);
    }
}

// Every instruction counts once against the budget, also where the machine runs several as one:
// alloc_v; push, push, push_v, opcall, fstore_v, fload_v, pop_v; push, fload_v, push_v, push,
// opcall, store_result_V, push, opcall, return.
TEST(VsCompilerTest, TheBudgetCountsEveryInstruction)
{
    std::unique_ptr<VsProgram> program
        = CompileScript("function f() { var a = 1; return a + 2; }", nullptr);
    ASSERT_NE(program, nullptr);
    program->SetStepBudget(17);
    EXPECT_EQ(test::Call(*program, "f").GetInt(), 3);
    program->SetStepBudget(16);
    try {
        test::Call(*program, "f");
        ADD_FAILURE() << "no error";
    } catch (const VsException& error) {
        EXPECT_EQ(error.GetMessageId(), kVsErrTooManySteps);
    }
}

// A budget larger than the slices it is handed out in still counts every instruction: a loop
// needs what its first iterations say, to the step, however many slices it spans.
TEST(VsCompilerTest, ABudgetOfManySlicesCountsEveryInstruction)
{
    std::unique_ptr<VsProgram> program = CompileScript(
        "function f() { for (var i = 0; i < k; i++) { } } function set(n) { k = n; }", nullptr);
    ASSERT_NE(program, nullptr);
    // The smallest budget that runs f for n iterations.
    auto needed = [&](int32_t n, int64_t low, int64_t high) {
        program->SetStepBudget(1000);
        test::Call(*program, "set", { VsValue(n) });
        while (low < high) {
            const int64_t budget = low + (high - low) / 2;
            program->SetStepBudget(budget);
            try {
                test::Call(*program, "f");
                high = budget;
            } catch (const VsException& error) {
                EXPECT_EQ(error.GetMessageId(), kVsErrTooManySteps);
                low = budget + 1;
            }
        }
        return low;
    };
    const int64_t one = needed(1, 1, 1000);
    const int64_t perIteration = needed(2, 1, 1000) - one;
    ASSERT_GT(perIteration, 0);
    const int32_t many = static_cast<int32_t>(3 * ScriptMachine::kStepsPerCheck / perIteration);
    const int64_t expected = one + (many - 1) * perIteration;
    EXPECT_EQ(needed(many, expected - 2, expected + 2), expected);
}

// The machine runs the usual runs of instructions as one step, with a short way for numbers and
// plain objects; other values, and a budget that ends inside a step, take the instructions one
// at a time. Both ways give the same results.
TEST(VsCompilerTest, CombinedStepsGiveTheResultsOfTheirInstructions)
{
    struct Case {
        const char* text;
        const char* shown;
    };
    const Case cases[] = {
        // A local with a constant, two locals, then a constant or a local: numbers and others.
        { "function f() { var x = 1.5; x = x * 2 + 1; return x; }", "4" },
        { "function f() { var x = 'a'; x = x + 2 + 1; return x; }", "a21" },
        { "function f() { var s = 2; var i = 3; s = s + i * 3; return s; }", "11" },
        { "function f() { var s = 'n'; var i = 3; s = s + i * 3; return s; }", "n9" },
        { "function f() { var a = 2147483647; var b = a + 1; return b; }", "2147483648" },
        { "function f() { var s = 1; var i = 2.5; s = s + i * 3; return s; }", "8.5" },
        // i++ as a statement, on a number and on a string.
        { "function f() { var i = 2; i++; i++; return i; }", "4" },
        { "function f() { var i = '2'; i++; return i; }", "21" },
        { "function f() { var i = 0.5; i++; return i; }", "1.5" },
        // Compare and branch: numbers, strings, and a result that is no boolean.
        { "function f() { var n = 0; for (var i = 0; i < 5; i++) n = n + i; return n; }", "10" },
        { "function f() { var n = 0; for (var i = 'a'; i < 'aaa'; i = i + 'a') n++; return n; }",
            "2" },
        { "function f() { var n = 0; var a = 3; while (a - 3) n++; return n; }", "0" },
        // A local stored, then compared with a constant by the step after it or by the loop's
        // test: integers that turn into numbers, either branch, and NaN.
        { "function f() { var n = 0; for (var i = 0; i < 3.5; i = i + 0.75) n++; return n; }",
            "5" },
        { "function f() { var x = 0; var n = 0; for (var i = 0; i < 6; i++) { x = x * 2 + 1; "
          "if (x > 10) n = n + x; } return n; }",
            "109" },
        { "function f() { var x = Math.sqrt(-1); var n = 0; x = x + 1; if (x >= 0) n = 1; "
          "x = x * 2; if (x < 0) n = n + 2; return n; }",
            "1" },
        // Member reads by a constant name: a plain object, arguments, an array-like object.
        { "function f() { var o = new P(); o.x = o.y + 1; o.y = 'z'; return o.x + o.y; } "
          "function P() { this.x = 1; this.y = 2; }",
            "3z" },
        { "function f() { return g(4, 5); } function g(a, b) { return a * 10 + b; }", "45" },
        { "function f() { return g(4); } function g(a, b) { return arguments.length; }", "1" },
        { "function f() { var v = new SFVec3f(1, 2, 3); v.y = 5; return v.x + v.y; }", "6" },
        // A property holding an object, then a number.
        { "function f() { var o = new P(); o.x = new P(); o.x = 2; return o.x; } "
          "function P() { this.x = 1; }",
            "2" },
        // Arguments objects that escape their call are not filled again by the next call.
        { "function f() { var a = g(1, 2); var b = g(3, 4); return a[0] + a[1] + b[0] + b[1]; } "
          "function g(x, y) { return arguments; }",
            "10" },
        { "function f() { var s = 0; for (var i = 0; i < 40; i++) s = s + h(i, i % 3); "
          "return s; } function h(a, b) { return b == 0 ? g(a) : a + b; } "
          "function g(x) { return x * 2; }",
            "1092" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(std::string(test::RunScriptCleanly(c.text).ToDebugString().View()), c.shown);
    }
}

// A budget that ends inside a step stops it where running its instructions one at a time
// stops: every budget below what the call needs fails, and what it counts in the program's
// properties grows by one statement at most from one budget to the next.
TEST(VsCompilerTest, ABudgetEndingInsideAStepStopsWhereTheInstructionsDo)
{
    std::unique_ptr<VsProgram> program = CompileScript(
        "function f() { var s = 0; for (var i = 0; i < 4; i++) { s = s + i * 3; n = n + 1; "
        "o.x = o.x + 1; } return s + g(1, 2); } function g(a, b) { return a + b; } "
        "function init() { n = 0; o = new P(); } function P() { this.x = 0; }",
        nullptr);
    ASSERT_NE(program, nullptr);
    int64_t needed = 0;
    int32_t lastCount = 0;
    for (int64_t budget = 1; budget < 1000 && needed == 0; ++budget) {
        SCOPED_TRACE(budget);
        program->SetStepBudget(1000);
        test::Call(*program, "init");
        program->SetStepBudget(budget);
        try {
            EXPECT_EQ(test::Call(*program, "f").GetInt(), 21);
            needed = budget;
        } catch (const VsException& error) {
            ASSERT_EQ(error.GetMessageId(), kVsErrTooManySteps);
        }
        const int32_t count = program->GetProperty("n").GetInt();
        const int32_t x = program->GetProperty("o").GetObject()->GetProperty("x").GetInt();
        EXPECT_TRUE(count == lastCount || count == lastCount + 1);
        EXPECT_TRUE(x == count || x == count - 1);
        lastCount = count;
    }
    EXPECT_GT(needed, 0);
    EXPECT_EQ(lastCount, 4);
}

// A call of a library function runs its routine where the call stands, and its arguments
// object is filled again by the next call; results, budget and call depth stay as they were when
// the routine's stub ran as a frame of its own.
TEST(VsCompilerTest, LibraryCallsKeepTheResultsBudgetAndDepthOfTheirStubs)
{
    struct Case {
        const char* text;
        const char* shown;
    };
    const Case cases[] = {
        { "function f() { var a = Math.max(3, 9); var b = Math.abs(-4); var c = Math.max(1, 2); "
          "return a * 100 + b * 10 + c; }",
            "942" },
        { "function f() { var s = 'abcabc'; return s.indexOf('c') + s.lastIndexOf('a') * 10 "
          "+ s.substring(1, 3).length * 100; }",
            "232" },
        // Arguments of script functions between library calls, and one that escapes.
        { "function f() { var a = g(Math.abs(-1), 2); return Math.max(a[0], a[1]) + a.length; } "
          "function g(x, y) { return arguments; }",
            "4" },
        { "function f() { var t = 0; for (var i = 0; i < 20; i++) t = t + Math.floor(i / 3) "
          "+ h(i); return t; } function h(n) { return Math.min(n, 5); }",
            "142" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(std::string(test::RunScriptCleanly(c.text).ToDebugString().View()), c.shown);
    }
    EXPECT_EQ(RunError("function f() { var x = Math.abs(1, 2); }"), kVsErrInvalidMethodParameters);

    std::unique_ptr<VsProgram> program = CompileScript(
        "function f() { var s = 0; for (var i = 0; i < 3; i++) s = s + Math.abs(-i) "
        "+ 'ab'.indexOf('b'); return s; } "
        "function d(n) { return n == 0 ? Math.abs(-7) : d(n - 1); }",
        nullptr);
    ASSERT_NE(program, nullptr);
    int64_t needed = 0;
    for (int64_t budget = 1; budget < 1000 && needed == 0; ++budget) {
        program->SetStepBudget(budget);
        try {
            EXPECT_EQ(test::Call(*program, "f").GetInt(), 6);
            needed = budget;
        } catch (const VsException& error) {
            ASSERT_EQ(error.GetMessageId(), kVsErrTooManySteps);
        }
    }
    EXPECT_EQ(needed, kNativeLoopInstructions);
    program->SetStepBudget(ScriptMachine::kMaxStepsPerCall);
    // d(n) nests n + 1 frames of d, the outermost call counting one: the library call at the
    // deepest takes the last.
    const int32_t deepest = ScriptMachine::kMaxCallDepth - 2;
    EXPECT_EQ(test::Call(*program, "d", { VsValue(deepest) }).GetInt(), 7);
    try {
        test::Call(*program, "d", { VsValue(deepest + 1) });
        ADD_FAILURE() << "no error";
    } catch (const VsException& error) {
        EXPECT_EQ(error.GetMessageId(), kVsErrCallsTooDeep);
    }
}

TEST(VsCompilerTest, WithScopesArePoppedByEveryWayOut)
{
    std::unique_ptr<VsProgram> program = CompileScript(
        "function f() { var o = new P(); while (true) { with (o) { break; } } "
        "for (var i = 0; i < 2; i++) { with (o) { continue; } } with (o) { return 1; } } "
        "function g() { var o = new P(); with (o) { x = missing; } } function P() { }",
        nullptr);
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(test::Call(*program, "f").GetInt(), 1);
    EXPECT_EQ(program->GetScopeDepth(), 0);
    EXPECT_THROW(test::Call(*program, "g"), VsException);
    EXPECT_EQ(program->GetScopeDepth(), 0);
}

// The console line of an error as the console composes it.
std::string ConsoleLine(const VsException& error, std::string_view source)
{
    std::vector<std::string_view> arguments;
    for (int i = 0; i < 4; ++i)
        arguments.push_back(error.GetArgument(i).View());
    return FormatReportLine(error.GetSeverityWord(), source, error.GetScriptLine(),
        error.GetScriptNodeLine(), error.GetMessageId(),
        FillMessageText(LoadStringResource(error.GetMessageId()), arguments));
}

TEST(VsCompilerTest, ErrorsReadAsConsoleLinesWithTheirLines)
{
    const auto compile = test::CompileError("function f() {\n\n  x = ;\n}");
    ASSERT_TRUE(compile);
    EXPECT_EQ(ConsoleLine(*compile, "world.wrl"),
        "[ world.wrl ] : Script execution error: Syntax error, at or near line 3 in Script node "
        "starting at or near line 0");
    try {
        RunScript("function f() { var t = true; return t < false; }");
        ADD_FAILURE() << "no error";
    } catch (const VsException& error) {
        EXPECT_EQ(ConsoleLine(error, "world.wrl"),
            "[ world.wrl ] : Script execution error: Type mismatch: boolean(true) < boolean(false) "
            "in "
            "Script node starting at or near line 0");
    }
    // Script text reaches the message only as an argument.
    try {
        RunScript("function f() { return this['%s%n']; }");
        ADD_FAILURE() << "no error";
    } catch (const VsException& error) {
        EXPECT_EQ(ConsoleLine(error, ""),
            "Script execution error: Unknown property '%s%n' in "
            "Script node starting at or near line 0");
    }
}

} // namespace
} // namespace orbisk

#include "script/ScriptMachine.h"

#include "core/FieldValue.h"
#include "core/MessageIds.h"
#include "core/SFTime.h"
#include "platform/sys/Clock.h"
#include "runtime/StringTable.h"
#include "script/VrmlScriptImplementation.h"
#include "tests/script/LibraryTestSupport.h"
#include "tests/script/ScriptWorldTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace orbisk {
namespace {

// The smallest budget that runs f(n), between low and high.
int64_t StepsNeeded(VsProgram& program, int32_t n, int64_t low, int64_t high)
{
    while (low < high) {
        const int64_t budget = low + (high - low) / 2;
        program.SetStepBudget(budget);
        try {
            test::Call(program, "f", { VsValue(n) });
            high = budget;
        } catch (const VsException& error) {
            EXPECT_EQ(error.GetMessageId(), kVsErrTooManySteps);
            low = budget + 1;
        }
    }
    return low;
}

// The budget is handed to a call a slice at a time; where a slice ends has no say in what the
// call does. A method of each library type, called in a loop that spans two slices, gives
// what its calls give one by one.
TEST(ScriptMachineTest, LibraryCallsGiveTheirResultsWhereverASliceEnds)
{
    struct Case {
        const char* setup;
        const char* call;
        double each;
    };
    const Case cases[] = {
        // Math's number form, and its routine with an argument that is no number.
        { "", "Math.floor(7.5) + Math.sin(0)", 7 },
        { "", "Math.max('2', 3)", 3 },
        { "var s = 'abc';", "s.indexOf('b')", 1 },
        { "var s = 'abc';", "s.lastIndexOf('c') + s.charAt(2).length", 3 },
        { "var s = 'abc';", "s.substring(1, 3).length + s.toUpperCase().indexOf('C')", 4 },
        { "var s = 'abc';", "s.bold().length", 10 },
        { "var v = new SFVec3f(3, 4, 0);", "v.length()", 5 },
        { "var v = new SFVec3f(1, 2, 3); var w = new SFVec3f(4, 5, 6);",
            "v.cross(w).z + v.dot(w) + v.add(w).subtract(w).multiply(4).divide(2).negate().x",
            -3 + 32 - 2 },
        { "var p = new SFVec2f(3, 4);",
            "p.length() + p.dot(p) + p.add(p).subtract(p).multiply(2).divide(2).x", 33 },
        { "var r = new SFRotation(0, 1, 0, 1.5);",
            "r.getAxis().y + r.multiply(r.inverse()).angle + r.slerp(r, 0.5).angle "
            "+ r.multVec(new SFVec3f(0, 2, 0)).y",
            4.5 },
        { "var c = new SFColor(1, 0, 0);", "c.getHSV()[1] + c.getHSV()[2]", 2 },
        { "var m = new SFImage(1, 2, 1, new MFInt32(255, 0));", "m.toString().length", 15 },
        { "var a = new MFFloat(1.5, 2);", "a.toString().length", 10 },
        { "var a = new MFInt32(1, -2);", "a.toString().length", 9 },
        { "var a = new MFString('a', 'b');", "a.toString().length", 17 },
        { "var a = new MFVec3f(new SFVec3f(1, 2, 3));", "a.toString().length", 12 },
        { "var a = new MFRotation(new SFRotation(0, 1, 0, 1));", "a.toString().length", 14 },
        { "var m = new VrmlMatrix(); m.setTransform(new SFVec3f(1, 2, 3)); "
          "var o = new SFVec3f(0, 0, 0);",
            "m.inverse().multLeft(m).transpose().multMatrixVec(o).x + m.multVecMatrix(o).z", 3 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        std::unique_ptr<VsProgram> program = CompileScript(std::string("function f(n) { ") + c.setup
                + " var sum = 0; for (var i = 0; i < n; i++) sum = sum + " + c.call
                + "; return sum; }",
            nullptr);
        ASSERT_NE(program, nullptr);
        test::DefineConstructors(*program);
        const int64_t one = StepsNeeded(*program, 1, 1, 1000000);
        const int64_t each = StepsNeeded(*program, 2, one, 2000000) - one;
        ASSERT_GT(each, 0);
        const auto n = static_cast<int32_t>(2 * ScriptMachine::kStepsPerCheck / each);
        program->SetStepBudget(ScriptMachine::kMaxStepsPerCall);
        try {
            EXPECT_DOUBLE_EQ(
                test::Call(*program, "f", { VsValue(n) }).ConvertTo(kVsNumber).GetNumber(),
                n * c.each);
        } catch (const VsException& error) {
            ADD_FAILURE() << "script error " << error.GetMessageId();
        }
    }
}

// The time past which a call is stopped whatever its steps (the backstop), at the run's time
// scale.
double BackstopSeconds()
{
    return static_cast<double>(ScriptMachine::kBudgetsOfTime * ScriptMachine::kMaxStepsPerCall)
        / BrowserWorkBudget::GetStepsPerSecond();
}

// The part of a budget's steps a loop of library calls may spend well within the backstop: all of
// them on a machine as fast as this one, as many fewer as a time scale of a slower machine or the
// sanitizers make the steps slower.
double ShareWithinBackstop()
{
    const double share = std::min(1.0, BrowserWorkBudget::GetTimeScale());
#ifdef ORBISK_SANITIZE
    return share / 8;
#else
    return share;
#endif
}

// Whether a call of the whole budget spends its steps before the backstop stops it: where that
// share is the whole budget.
bool StepsComeFirst()
{
    return ShareWithinBackstop() >= 1;
}

// The own processor time a runaway call with that share of the budget may take before its error:
// the share of this machine's second that the whole budget's steps take (up to twice that on a
// loaded machine; under the sanitizers, whose steps are slower, the share is cut as much), past
// which it runs at most to the end of a slice. Calls that walk large texts once ran for minutes.
double RunawayEndsWithinSeconds()
{
    const double seconds = 2.5 * std::min(1.0, BrowserWorkBudget::GetTimeScale());
#ifdef ORBISK_SANITIZE
    return seconds + 1;
#else
    return seconds + 0.25;
#endif
}

// A call without end is stopped by its steps whatever its steps do: library routines that walk
// large texts or objects are charged by what they walk, those that make values by what they make,
// so that their steps take about the time the budget stands for, well within the backstop. Work
// the steps do not see, a routine charged for a tenth of its time, is stopped by its time once
// that reaches the backstop (tested where that is a few seconds).
TEST(ScriptMachineTest, ARunawayCallEndsWithItsBudgetsErrorWhateverItsStepsDo)
{
    const std::string bigText = "var s = 'x'; while (s.length < 4194304) s = s + s; ";
    const std::string digits = "var d = '1'; while (d.length < 1048576) d = d + d; ";
    struct Case {
        const char* what;
        std::string body;
        // 0: the steps' error, with the share of the budget that fits well within the backstop.
        int32_t error = 0;
    };
    std::vector<Case> cases = {
        { "indexOf over a large text",
            bigText + "var n = 0; while (true) n = n + s.indexOf('y');" },
        { "lastIndexOf over a large text",
            bigText + "var n = 0; while (true) n = n + s.lastIndexOf('y');" },
        { "indexOf of a pattern that matches in part everywhere",
            "var s = 'a'; while (s.length < 1048576) s = s + s; var p = 'a'; "
            "while (p.length < 4096) p = p + p; p = p + 'b'; "
            "var n = 0; while (true) n = n + s.indexOf(p);" },
        { "== of two large texts",
            bigText + "var u = s + ''; var n = 0; while (true) { if (s == u) n++; }" },
        { "< of two large texts",
            bigText + "var u = s + ''; var n = 0; while (true) { if (s < u) n++; }" },
        { "parseFloat of a large text", digits + "var f = 0; while (true) f = f + parseFloat(d);" },
        { "parseInt of a large text", digits + "var f = 0; while (true) f = f + parseInt(d, 10);" },
        { "a large text read as a number", digits + "var f = 0; while (true) f = f + d * 1;" },
        { "numbers to text", "var t; var i = 0.5; while (true) { t = '' + i; i = i + 1.25; }" },
        { "Math", "var x = 0; var i = 0; while (true) { x = x + Math.sin(i); i++; }" },
        { "MFString.length",
            "var m = new MFString('a', 'b', 'c'); var n = 0; while (true) n = n + m.length;" },
        { "== of two large arrays",
            "var m = new MFFloat(); m.length = 100000; var u = new MFFloat(); u.length = 100000; "
            "var n = 0; while (true) { if (m == u) n++; }" },
        { "toString of a large array",
            "var m = new MFFloat(); m.length = 100000; var t; while (true) t = m.toString();" },
        { "an MFVec3f grown an element at a time",
            "var m = new MFVec3f(); var v = new SFVec3f(1, 2, 3); "
            "while (true) { if (m.length == 1000) m.length = 0; m[m.length] = v; }" },
        { "a text grown a character at a time",
            "var t = ''; while (true) { if (t.length == 100000) t = ''; t = t + 'x'; }" },
        { "an element far past an object's last",
            "var o; while (true) { o = new O(); o[1000000] = 1; }" },
        { "indexOf of a large pattern",
            bigText + "var n = 0; while (true) n = n + 'a'.indexOf(s);" },
        { "a property of an object of many",
            "var o = new O(); var i; for (i = 0; i < 20000; i++) o['p' + i] = i; "
            "var n = 0; while (true) n = n + o.p19999;" },
    };
    if (BrowserWorkBudget::GetTimeScale() <= 1)
        cases.push_back({ "a routine charged for a tenth of its time",
            "while (true) spend(1, 0.1);", kVsErrCallTooLong });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<VsProgram> program
            = CompileScript("function O() { } function f() { " + c.body + " }", nullptr);
        ASSERT_NE(program, nullptr);
        test::DefineConstructors(*program);
        test::DefineSpend(*program);
        if (!c.error)
            program->SetStepBudget(static_cast<int64_t>(
                static_cast<double>(ScriptMachine::kMaxStepsPerCall) * ShareWithinBackstop()));
        const double start = ThreadOwnSeconds();
        int32_t error = 0;
        try {
            test::Call(*program, "f");
        } catch (const VsException& thrown) {
            error = thrown.GetMessageId();
        }
        const double seconds = ThreadOwnSeconds() - start;
        if (c.error == kVsErrCallTooLong) {
            EXPECT_EQ(error, c.error);
            EXPECT_GE(seconds, BackstopSeconds());
            EXPECT_LT(seconds, 1.25 * BackstopSeconds() + 1);
            continue;
        }
        EXPECT_EQ(error, kVsErrTooManySteps);
        EXPECT_LT(seconds, RunawayEndsWithinSeconds());
    }
}

// stepsLeft(): the steps the running call's budget still holds.
VsValue& StepsLeft(VsValue& result, VsValue, VsValue)
{
    result = VsValue(static_cast<double>(ScriptMachine::GetStepsLeft()));
    return result;
}

// Loops of library calls (Math, String, SF, MF, matrix and date methods) are stopped by their
// steps, at the turn their steps give, wherever and however loaded the machine: their routines
// are charged by their work, so that the steps take about the time the budget stands for and the
// backstop lies far beyond. The loop reads what its turns cost from the budget as it goes. A
// slower machine's time scale, or the sanitizers, cut the budget as they cut the backstop.
TEST(ScriptMachineTest, ARunawayOfLibraryCallsIsStoppedByItsStepsAtTheTurnTheyGive)
{
    struct Case {
        const char* what;
        const char* setup;
        const char* body;
    };
    const Case cases[] = {
        { "Math", "", "n = n + Math.floor(Math.sin(i) + 2);" },
        { "three Math calls", "", "n = n + Math.floor(Math.sin(i) + Math.cos(i) + 3);" },
        { "String methods", "var s = 'The quick brown fox jumps over the lazy dog';",
            "n = n + s.charAt(i % 40).length + s.indexOf('lazy') + s.substring(4, 9).length "
            "+ s.toUpperCase().length + ('' + (i + 0.5)).length + parseFloat('0.5');" },
        { "SFVec3f and SFRotation methods",
            "var v = new SFVec3f(1, 2, 3); var r = new SFRotation(0, 1, 0, 0.5);",
            "n = n + v.add(v).cross(v).length() + r.multVec(v).normalize().x "
            "+ r.multiply(r).slerp(r, 0.5).angle;" },
        { "MF values", "var a = new MFVec3f(); a.length = 100; var v = new SFVec3f(1, 2, 3);",
            "a[i % 100] = v; n = n + a[(i + 7) % 100].x + new MFFloat(i, 1, "
            "2).toString().length;" },
        { "VrmlMatrix and Date methods", "var m = new VrmlMatrix(); var t = new SFVec3f(1, 2, 3);",
            "m.setTransform(t); n = n + m.inverse().multLeft(m).multVecMatrix(t).x "
            "+ new Date(86400).getTime();" },
    };
    const auto budget = static_cast<int64_t>(
        static_cast<double>(ScriptMachine::kMaxStepsPerCall) * ShareWithinBackstop());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<VsProgram> program = CompileScript(std::string("function f() { ") + c.setup
                + " var n = 0; var i; for (i = 0; true; i++) { " + c.body
                + " turns = i + 1; if (turns == 10) at10 = stepsLeft(); "
                  "else if (turns == 1010) at1010 = stepsLeft(); } }",
            nullptr);
        ASSERT_NE(program, nullptr);
        test::DefineConstructors(*program);
        program->DefineFunctionObject(new VsNativeFunction("stepsLeft", &StepsLeft));
        program->SetStepBudget(budget);
        int32_t error = 0;
        try {
            test::Call(*program, "f");
        } catch (const VsException& thrown) {
            error = thrown.GetMessageId();
        }
        EXPECT_EQ(error, kVsErrTooManySteps);
        const auto number = [&](const char* name) {
            return program->GetProperty(name).ConvertTo(kVsNumber).GetNumber();
        };
        const double each = (number("at10") - number("at1010")) / 1000;
        ASSERT_GT(each, 0);
        const double turns = 1010 + number("at1010") / each;
        EXPECT_NEAR(number("turns"), turns, 0.001 * turns + 2);
    }
}

// indexOf and lastIndexOf, which jump between the places of the pattern's first character,
// answer as a plain search does for every text of up to five characters of two kinds, every
// pattern of up to three and every place to search from (a call for each length of text, each
// well within its budget under the sanitizers).
TEST(ScriptMachineTest, TextSearchesAgreeWithAPlainSearch)
{
    std::unique_ptr<VsProgram> program = CompileScript(R"(
function text(length, code) {
  var s = ''; var i;
  for (i = 0; i < length; i++) { s = s + (code % 2 == 0 ? 'a' : 'b'); code = Math.floor(code / 2); }
  return s;
}
function matches(s, p, i) {
  var k;
  for (k = 0; k < p.length; k++) if (s.charAt(i + k) != p.charAt(k)) return false;
  return true;
}
function first(s, p, from) {
  var i;
  for (i = from; i + p.length <= s.length; i++) if (matches(s, p, i)) return i;
  return -1;
}
function last(s, p) {
  var i;
  for (i = s.length - p.length; i >= 0; i--) if (matches(s, p, i)) return i;
  return -1;
}
function f(n) {
  var wrong = 0; var c; var m; var d; var from; var s; var p;
  for (c = 0; c < Math.pow(2, n); c++) {
    s = text(n, c);
    for (m = 0; m <= 3; m++) for (d = 0; d < Math.pow(2, m); d++) {
      p = text(m, d);
      if (s.indexOf(p) != first(s, p, 0)) wrong++;
      if (s.lastIndexOf(p) != last(s, p)) wrong++;
      for (from = 0; from < n; from++) {
        if (s.indexOf(p, from) != first(s, p, from)) wrong++;
        if (s.lastIndexOf(p, from) != last(s.substring(0, from + 1), p)) wrong++;
      }
    }
  }
  return wrong;
})",
        nullptr);
    ASSERT_NE(program, nullptr);
    for (int32_t length = 0; length <= 5; ++length) {
        SCOPED_TRACE(length);
        try {
            EXPECT_EQ(
                test::Call(*program, "f", { VsValue(length) }).ConvertTo(kVsNumber).GetNumber(), 0);
        } catch (const VsException& error) {
            ADD_FAILURE() << "script error " << error.GetMessageId();
        }
    }
}

// The same routines on large values, called as often as a heavy but finite script calls them,
// give their results within the budget (with room to spare under the sanitizers).
TEST(ScriptMachineTest, AHeavyButFiniteCallOfTheSameRoutinesCompletes)
{
    std::unique_ptr<VsProgram> program = CompileScript(
        "function O() { } "
        "function f() { var s = 'x'; while (s.length < 262144) s = s + s; s = s + 'y'; "
        "var u = s + ''; var n = 0; var i; "
        "for (i = 0; i < 30; i++) n = n + s.indexOf('y') + s.lastIndexOf('x'); "
        "for (i = 0; i < 60; i++) { if (s == u) n++; if (s < u) n--; } "
        "for (i = 0; i < 3000; i++) n = n + parseFloat('0.5') + parseInt('7', 10); "
        "var x = 0; for (i = 0; i < 5000; i++) x = x + Math.abs(Math.sin(i)); "
        "var o = new O(); for (i = 0; i < 1000; i++) o['p' + i] = i; "
        "for (i = 0; i < 1000; i++) n = n + o['p' + i]; "
        "var m = new MFFloat(); m.length = 10000; var t = m.toString(); "
        "return n + (x > 0 ? 1 : 0) + (m == m ? 1 : 0) + (t.length > 20000 ? 1 : 0); }",
        nullptr);
    ASSERT_NE(program, nullptr);
    test::DefineConstructors(*program);
    constexpr double kLength = 262144;
    const double expected
        = 30 * (kLength + kLength - 1) + 60 + 3000 * 7.5 + 1000.0 * 999 / 2 + 1 + 1 + 1;
    try {
        EXPECT_DOUBLE_EQ(test::Call(*program, "f").ConvertTo(kVsNumber).GetNumber(), expected);
    } catch (const VsException& error) {
        ADD_FAILURE() << "script error " << error.GetMessageId();
    }
}

using ScriptMachineWorldTest = test::ScriptWorldTest;

// The same in a Script node: a loop of strings it makes and searches, and the Browser object's
// methods, routes made and deleted among them; a loop of routes without end is stopped by the
// budget, and says so.
TEST_F(ScriptMachineWorldTest, ScriptsGiveTheirResultsWhereverASliceEndsAndStopAtTheBudget)
{
    // Loops of many slices that stay well within a call's second under the sanitizers.
    constexpr int32_t kStrings = 20000;
    constexpr int32_t kBrowserCalls = 4000;
    double sum = 0;
    for (int32_t i = 0; i < kStrings; ++i) {
        const std::string made = "ab" + std::to_string(i);
        const auto nine = made.find('9');
        sum += static_cast<double>(made.size()) + (nine == std::string::npos ? -1.0 : double(nine));
    }
    const std::string world = R"(#VRML V2.0 utf8
DEF T Transform { }
DEF S Script {
  eventIn SFBool runAway
  field SFNode t USE T
  url "javascript:
    function made(n) { var sum = 0; var t; for (var i = 0; i < n; i++) { t = 'ab' + i;
      sum = sum + t.length + t.indexOf('9'); } return sum; }
    function each() { Browser.addRoute(t, 'translation_changed', t, 'set_translation');
      Browser.deleteRoute(t, 'translation_changed', t, 'set_translation');
      return Browser.getName().length + Browser.getVersion().length
        + Browser.getWorldURL().length + Browser.getCurrentFrameRate() * 0
        + Browser.getCurrentSpeed() * 0 + t.toString().length; }
    function browser(n) { var sum = 0; for (var i = 0; i < n; i++) sum = sum + each();
      return sum == n * each() ? 'all' : 'not all'; }
    function initialize() { print('made ' + made()"
        + std::to_string(kStrings) + R"());
      print('browser ' + browser()"
        + std::to_string(kBrowserCalls) + R"()); }
    function runAway(value) { while (value) Browser.addRoute(t, 'translation_changed', t,
      'set_translation'); }"
}
)";
    const std::string console = Run(world, [](WorldState& world) {
        auto* implementation = dynamic_cast<VrmlScriptImplementation*>(
            As<ScriptNode>(&Def(world, "S"))->GetScriptImplementation());
        ASSERT_TRUE(implementation && implementation->GetProgram());
        implementation->GetProgram()->SetStepBudget(4 * ScriptMachine::kStepsPerCheck);
        Send(Def(world, "S"), "runAway", NewSFBool(true));
        Cascade(world);
    });
    char made[64];
    std::snprintf(made, sizeof made, "made %.0f", sum);
    EXPECT_EQ(Count(console, made), 1) << console;
    EXPECT_EQ(Count(console, "browser all"), 1) << console;
    const std::string budget = LoadStringResource(kVsErrTooManySteps);
    EXPECT_EQ(Count(console, budget.substr(0, budget.find('%'))), 1) << console;
    EXPECT_EQ(Count(console, "in Script node"), 1) << console;
}

// A Script whose initialize runs two million turns of Math calls, most of a second here, runs
// them on any machine however loaded: its steps decide, not its time, and they fit the budget;
// the same loop without end beside it is stopped by its steps. A slower machine's time scale, or
// the sanitizers, ask for as many turns fewer.
TEST_F(ScriptMachineWorldTest, TwoMillionTurnsOfMathRunWhereTheSameLoopWithoutEndIsStopped)
{
    const auto turns = static_cast<int32_t>(2'000'000 * ShareWithinBackstop());
    const std::string loop = "n = n + Math.floor(Math.sin(i) + 2);";
    const std::string world = "#VRML V2.0 utf8\n"
                              "DEF FITS Script { url \"javascript: function initialize() { "
                              "var n = 0; var i; for (i = 0; i < "
        + std::to_string(turns) + "; i++) " + loop
        + " print('fits ' + i); }\" }\n"
          "DEF RUNS Script { url \"javascript: function initialize() { "
          "var n = 0; var i; for (i = 0; true; i++) "
        + loop + " }\" }\n";
    const std::string console = Run(world, [](WorldState&) {});
    EXPECT_EQ(Count(console, "fits " + std::to_string(turns)), 1) << console;
    EXPECT_EQ(Count(console, "in Script node"), 1) << console;
    const std::string ranOut = StepsComeFirst()
        ? "ran more than " + std::to_string(ScriptMachine::kMaxStepsPerCall) + " steps"
        : "ran more than ";
    EXPECT_EQ(Count(console, ranOut), 1) << console;
}

// The Scripts of a browser share the processor time of a pass: once it is spent, the calls not
// yet begun wait for the next pass, in order, and the world's time moves on only when they have
// run. No call is cut: each runaway ends with its own budget's error, every busy Script ticks on
// every frame at that frame's time, and the Scripts that do a little go on beside them. The work
// spends processor time, not steps, so that it takes as many passes on any machine.
TEST_F(ScriptMachineWorldTest, TheScriptsOfABrowserWaitForTheNextPassOnceItsTimeIsSpent)
{
    struct Case {
        const char* what;
        int runaways;
        int busy;
        // What each busy Script's tick spends, in passes; none: a loop of a thousand turns.
        double busyPasses;
    };
    const Case cases[] = {
        { "three runaways", 3, 0, 0 },
        { "two runaways beside 100 Scripts that do a little", 2, 100, 0 },
        // Three passes' time in each frame.
        { "100 Scripts that together take several passes", 0, 100, 0.03 },
    };
    const std::string ranOut = LoadStringResource(kVsErrTooManySteps);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each runaway spends a tenth of a pass at a time, and its budget holds a pass and a
        // half.
        std::string world
            = HostileBesideGood("javascript", "while (true) spend(0.1);", { c.runaways, 1 });
        for (int i = 0; i < c.busy; ++i) {
            const std::string work = c.busyPasses > 0
                ? "spend(" + std::to_string(c.busyPasses) + ");"
                : "var k; for (k = 0; k < 1000; k++) { }";
            world += "DEF BUSY" + std::to_string(i)
                + " Script { eventIn SFTime tick field SFInt32 n 0 field SFTime last 0 url "
                  "\"javascript: function tick(t) { "
                + work + " n = n + 1; last = t; }\" }\n" + "ROUTE CLOCK.time TO BUSY"
                + std::to_string(i) + ".tick\n";
        }
        int passes = 0;
        const std::string console = Run(world, [&](WorldState& world) {
            const auto runaway = static_cast<int64_t>(1.5 * BrowserWorkBudget::GetSecondsPerPass()
                * BrowserWorkBudget::GetStepsPerSecond());
            for (int i = 0; i < c.runaways; ++i) {
                VsProgram& program
                    = ProgramOf(world, ("BAD" + (i ? std::to_string(i) : "")).c_str());
                program.SetStepBudget(runaway);
                test::DefineSpend(program);
            }
            for (int i = 0; i < c.busy; ++i)
                test::DefineSpend(ProgramOf(world, ("BUSY" + std::to_string(i)).c_str()));
            const double now = world.GetEventManager().GetNow();
            for (int frame = 1; frame <= 3; ++frame) {
                passes += Frame(world, now + frame);
                // Each busy Script ran once on every frame, at its time, before the next began.
                for (int i = 0; i < c.busy; ++i) {
                    Node& busy = Def(world, ("BUSY" + std::to_string(i)).c_str());
                    ASSERT_EQ(IntField(busy, "n"), frame) << i;
                    ASSERT_EQ(Field<SFTime>(busy, "last")->GetValue(), now + frame) << i;
                }
            }
        });
        EXPECT_EQ(Count(console, ranOut.substr(0, ranOut.find('%'))), c.runaways)
            << console.substr(0, 2000);
        EXPECT_EQ(Count(console, "in Script node"), c.runaways) << console.substr(0, 2000);
        EXPECT_EQ(Count(console, "good 3"), 1) << console.substr(0, 2000);
        // Work past a pass's time waited for the next: each runaway takes a pass of its own and
        // more, the busy Scripts three in each frame.
        EXPECT_GE(passes, 3 + std::max(c.runaways - 1, 0) + (c.busyPasses > 0 ? 6 : 0));
    }
}

// Scripts that each build much in their initialize (nodes made one createVrmlFromString at a
// time, a small part of a call's time), together more than a pass, all finish: the initialize
// calls past the pass's time wait for the next passes, and the events of each Script wait behind
// its initialize.
TEST_F(ScriptMachineWorldTest, ScriptsThatBuildMuchInTheirInitializeAllFinish)
{
    constexpr int kScripts = 8;
    const std::string nodes = std::to_string(test::RoundTripsOfOwnWork());
    const std::string code = "javascript: function initialize() { var i; for (i = 0; i < " + nodes
        + "; i++) { var made1 = Browser.createVrmlFromString('Group { }'); "
          "made = made + made1.length; g.addChildren = made1; } print('built ' + made); } "
          "function tick(t) { if (made != "
        + nodes + ") print('early'); }";
    std::string world = "#VRML V2.0 utf8\nDEF CLOCK TimeSensor { loop TRUE }\n";
    for (int i = 0; i < kScripts; ++i) {
        const std::string name = "BUILDER" + std::to_string(i);
        world += "DEF G" + std::to_string(i) + " Group { }\nDEF " + name
            + " Script { eventIn SFTime tick field SFNode g USE G" + std::to_string(i)
            + " field SFInt32 made 0 url \"" + code + "\" }\nROUTE CLOCK.time TO " + name
            + ".tick\n";
    }
    int passes = 0;
    const std::string console = Run(world, [&](WorldState& world) {
        const double now = world.GetEventManager().GetNow();
        for (int frame = 1; frame <= 2; ++frame)
            passes += Frame(world, now + frame);
    });
    EXPECT_EQ(Count(console, "built " + nodes + "\n"), kScripts) << console.substr(0, 2000);
    EXPECT_EQ(Count(console, "early"), 0) << console.substr(0, 2000);
    EXPECT_EQ(Count(console, "in Script node"), 0) << console.substr(0, 2000);
}

} // namespace
} // namespace orbisk

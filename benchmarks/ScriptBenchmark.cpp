// The script compiler and machine beside a reference interpreter of the distribution (Duktape)
// on the same scripts: integer and float loops, string building, property access on plain
// objects and function calls. Each iteration compiles nothing: it calls "run" once. A run whose
// answer is not Duktape's (or, for the library's scripts, the one worked out beside them) fails
// the benchmark; the label shows the answer.

#include "core/EventManager.h"
#include "engine/Engine.h"
#include "engine/HeadlessBrowser.h"
#include "platform/sys/Clock.h"
#include "runtime/BrowserContext.h"
#include "runtime/WorldState.h"
#include "script/ScriptMachine.h"
#include "script/VsException.h"
#include "script/VsFunction.h"
#include "script/VsObject.h"
#include "script/VsProgram.h"

#include <benchmark/benchmark.h>
#include <duktape.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

namespace orbisk {
namespace {

struct Script {
    const char* name;
    const char* text;
    // What run answers, within tolerance, for the scripts that only our interpreter has.
    double answer = 0;
    double tolerance = 0;
};

// What a run answered: a text, or a number.
struct Answer {
    std::string text;
    double number = 0;
    bool isText = false;

    // The text shortened for a label.
    std::string Shown() const
    {
        if (!isText)
            return text;
        if (text.size() <= 24)
            return "'" + text + "'";
        return "'" + text.substr(0, 16) + "...' (" + std::to_string(text.size()) + " characters)";
    }
    bool operator==(const Answer& other) const
    {
        return isText == other.isText && (isText ? text == other.text : number == other.number);
    }
};

Answer AnswerOf(const VsValue& value)
{
    Answer answer;
    answer.isText = value.GetTag() == kVsString;
    answer.text = std::string(value.ConvertTo(kVsString).GetString().View());
    if (!answer.isText)
        answer.number = value.ConvertTo(kVsNumber).GetNumber();
    return answer;
}

// Duktape's answer to run, or its error message as text.
Answer DuktapeAnswer(const char* text)
{
    duk_context* context = duk_create_heap_default();
    Answer answer;
    if (duk_peval_string(context, text) == 0) {
        duk_pop(context);
        duk_get_global_string(context, "run");
        duk_pcall(context, 0);
        answer.isText = !duk_is_number(context, -1);
        if (!answer.isText)
            answer.number = duk_get_number(context, -1);
    }
    answer.text = duk_safe_to_string(context, -1);
    duk_destroy_heap(context);
    return answer;
}

// Valid in both languages: functions only, var locals, no literals of objects or arrays.
const Script kScripts[] = {
    { "IntegerLoop",
        "function run() { var s = 0; for (var i = 0; i < 100000; i++) { s = (s + i * 3) % 1000; "
        "} return s; }" },
    { "FloatLoop",
        "function run() { var x = 0.5; for (var i = 0; i < 100000; i++) { x = x * 1.0001 + 0.25; "
        "if (x > 1000.5) x = x / 3.5; } return x; }" },
    { "StringBuilding",
        "function run() { var s = ''; for (var i = 0; i < 2000; i++) { s = s + 'ab' + i; } "
        "return s; }" },
    { "PropertyAccess",
        "function P() { this.x = 1; this.y = 2; this.z = 3; }\n"
        "function run() { var o = new P(); for (var i = 0; i < 50000; i++) { o.x = o.y + o.z; "
        "o.y = o.x - i; o.z = i; } return o.x; }" },
    { "FunctionCalls",
        "function add(a, b) { return a + b; }\n"
        "function run() { var s = 0; for (var i = 0; i < 50000; i++) { s = add(s, i) % 977; } "
        "return s; }" },
    { "StringMethods",
        "function run() { var n = 0; var s = 'The quick brown fox jumps over the lazy dog';\n"
        "for (var i = 0; i < 5000; i++) { n = n + s.indexOf('lazy') + s.substring(4, 9).length "
        "+ s.toUpperCase().charAt(i % 40).length + s.lastIndexOf('o'); } return n; }" },
    { "Math",
        "function run() { var x = 0; for (var i = 0; i < 20000; i++) { x = x + Math.sin(i) * "
        "Math.cos(i) + Math.sqrt(i) + Math.floor(i / 3) + Math.max(i, 7) + Math.abs(-i); } "
        "return x; }" },
    { "RecursiveCalls",
        "function fib(n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); }\n"
        "function run() { return fib(20); }" },
};

// Scripts of the library's VRML types, which only the engine's own interpreter has.
// Each moves its values by steps that rounding cannot throw off course, so that the answer in
// single precision stays near the one worked out in double.
const Script kLibraryScripts[] = {
    // p runs along 0.5 v - v x w from length 1 to 10, again and again.
    { "SFVec3fArithmetic",
        "function run() { var p = new SFVec3f(0, 0, 0); var v = new SFVec3f(0.1, 0.2, 0.3);\n"
        "var w = new SFVec3f(0.3, 0.2, 0.1); for (var i = 0; i < 5000; i++) {\n"
        "p = p.add(v.multiply(0.5)).subtract(v.cross(w)); if (p.length() > 10) p = p.normalize(); "
        "} return p.x; }",
        1.0561623514293406, 1e-4 },
    // v and q both turn by 50 radians about y, 0.01 at a time.
    { "SFRotationArithmetic",
        "function run() { var r = new SFRotation(0, 1, 0, 0.01); var q = new SFRotation(0, 1, 0, "
        "0);\n"
        "var v = new SFVec3f(1, 0, 0); for (var i = 0; i < 5000; i++) { q = q.multiply(r); "
        "v = r.multVec(v); } return v.x + q.multVec(new SFVec3f(1, 0, 0)).x; }",
        1.9299320569842267, 1e-2 },
    { "MFArrays",
        "function run() { var a = new MFVec3f(); var f = new MFFloat();\n"
        "for (var i = 0; i < 2000; i++) { a[i] = new SFVec3f(i, i * 2, i * 3); f[i] = i * 0.5; }\n"
        "var s = 0; for (i = 0; i < a.length; i++) { s = s + a[i].y + f[i]; } return s; }",
        4997500, 0 },
};

// Runs the script's run on each iteration; expected, when given, is the answer it must give.
void RunOrbisk(benchmark::State& state, const Script& script, const Answer* expected)
{
    std::unique_ptr<VsProgram> program = CompileScript(script.text, nullptr);
    if (!program) {
        state.SkipWithError("does not compile");
        return;
    }
    VsValue thisValue;
    thisValue.SetObjectBorrowed(program.get());
    VsValue result;
    for (auto _ : state) {
        try {
            program->CallMethod(result, "run", thisValue, VsValue(new VsArguments));
        } catch (const VsException& error) {
            state.SkipWithError(("script error " + std::to_string(error.GetMessageId())).c_str());
            return;
        }
        benchmark::DoNotOptimize(result);
    }
    const Answer answer = AnswerOf(result);
    state.SetLabel(std::string(script.name) + " = " + answer.Shown());
    const bool right = expected
        ? answer == *expected
        : !answer.isText && std::abs(answer.number - script.answer) <= script.tolerance;
    if (!right) {
        const std::string wanted = expected
            ? expected->Shown()
            : std::to_string(script.answer) + " within " + std::to_string(script.tolerance);
        state.SkipWithError(("answers " + answer.Shown() + ", not " + wanted).c_str());
    }
}

void BM_Orbisk(benchmark::State& state)
{
    const Script& script = kScripts[state.range(0)];
    const Answer expected = DuktapeAnswer(script.text);
    RunOrbisk(state, script, &expected);
}

void BM_OrbiskLibrary(benchmark::State& state)
{
    RunOrbisk(state, kLibraryScripts[state.range(0)], nullptr);
}

void BM_Duktape(benchmark::State& state)
{
    const Script& script = kScripts[state.range(0)];
    state.SetLabel(std::string(script.name) + " = " + DuktapeAnswer(script.text).Shown());
    duk_context* context = duk_create_heap_default();
    if (duk_peval_string(context, script.text) != 0) {
        state.SkipWithError(duk_safe_to_string(context, -1));
        duk_destroy_heap(context);
        return;
    }
    duk_pop(context);
    for (auto _ : state) {
        duk_get_global_string(context, "run");
        if (duk_pcall(context, 0) != 0)
            state.SkipWithError(duk_safe_to_string(context, -1));
        duk_pop(context);
    }
    duk_destroy_heap(context);
}

// The time a step of a call's budget takes in loops of library calls, beside a loop of plain
// instructions: a routine is charged for its work so that a loop of it takes about the time its
// steps stand for (BrowserWorkBudget::kStepsPerMicrosecond, 5 ns a step) and no more, whatever
// the routine, while plain instructions run faster. Each run reads its steps from the budget;
// ns_per_step is the thread's own processor time over them. A Script node's program runs the
// same loops somewhat slower: its names are looked up among the node's fields too.
struct StepCase {
    const char* name;
    const char* setup;
    const char* body;
    int32_t turns;
};

const StepCase kStepCases[] = {
    { "PlainInstructions", "", "x = i + 1;", 200000 },
    { "MathSin", "", "x = Math.sin(i);", 100000 },
    { "MathFloorSin", "", "x = Math.floor(Math.sin(i) + 2);", 100000 },
    { "MathSinCosFloor", "", "x = Math.floor(Math.sin(i) + Math.cos(i) + 3);", 100000 },
    { "MathPow", "", "x = Math.pow(i, 0.37);", 100000 },
    { "MathRandom", "", "x = Math.random();", 100000 },
    { "MathMaxOfText", "", "x = Math.max('2', i);", 100000 },
    { "NumberToText", "", "x = '' + (i + 0.5);", 100000 },
    { "TextJoin", "var s = 'abcdefgh';", "x = s + i;", 100000 },
    { "CharAt", "var s = 'The quick brown fox jumps over the lazy dog';", "x = s.charAt(i % 40);",
        100000 },
    { "IndexOf", "var s = 'The quick brown fox jumps over the lazy dog';", "x = s.indexOf('lazy');",
        100000 },
    { "Substring", "var s = 'The quick brown fox jumps over the lazy dog';",
        "x = s.substring(4, 9);", 100000 },
    { "ToUpperCase", "var s = 'The quick brown fox jumps over the lazy dog';",
        "x = s.toUpperCase();", 100000 },
    { "LongSubstring", "var s = 'x'; while (s.length < 8192) s = s + s;",
        "x = s.substring(1, 8000);", 2000 },
    { "ParseFloat", "", "x = parseFloat('0.5');", 100000 },
    { "Escape", "var s = ' ';", "x = escape(s);", 100000 },
    { "NewObject", "", "x = new O(i);", 100000 },
    { "NewSFVec3f", "", "x = new SFVec3f(i, 1, 2);", 100000 },
    { "SFVec3fAdd", "var v = new SFVec3f(1, 2, 3);", "x = v.add(v);", 100000 },
    { "SFVec3fLength", "var v = new SFVec3f(1, 2, 3);", "x = v.length();", 100000 },
    { "SFVec3fDot", "var v = new SFVec3f(1, 2, 3);", "x = v.dot(v);", 100000 },
    { "SFVec3fToString", "var v = new SFVec3f(1.5, 2, 3);", "x = v.toString();", 100000 },
    { "SFRotationMultiply", "var r = new SFRotation(0, 1, 0, 0.5);", "x = r.multiply(r);", 100000 },
    { "SFRotationSlerp",
        "var r = new SFRotation(0, 1, 0, 0.5); var q = new SFRotation(1, 0, 0, 1);",
        "x = r.slerp(q, 0.3);", 100000 },
    { "SFColorHSV", "var c = new SFColor(0.2, 0.5, 0.7);",
        "x = c.getHSV(); c.setHSV(0.5, 0.5, 0.5);", 100000 },
    { "MFVec3fElement", "var a = new MFVec3f(); a.length = 100; var v = new SFVec3f(1, 2, 3);",
        "a[i % 100] = v; x = a[(i + 1) % 100];", 100000 },
    { "MFVec3fGrow", "var a = new MFVec3f(); var v = new SFVec3f(1, 2, 3);",
        "if (a.length == 100) a.length = 0; a[a.length] = v;", 100000 },
    { "NewMFFloat", "", "x = new MFFloat(i, 1, 2);", 100000 },
    { "MFFloatToString", "var a = new MFFloat(1.5, 2, 3);", "x = a.toString();", 100000 },
    { "LongMFVec3fToString", "var a = new MFVec3f(); a.length = 1000;", "x = a.toString();", 200 },
    { "VrmlMatrixMultiply", "var m = new VrmlMatrix();", "x = m.multLeft(m);", 100000 },
    { "VrmlMatrixInverse", "var m = new VrmlMatrix();", "x = m.inverse();", 100000 },
    { "VrmlMatrixSetTransform",
        "var m = new VrmlMatrix(); var t = new SFVec3f(1, 2, 3); "
        "var r = new SFRotation(0, 1, 0, 0.5);",
        "m.setTransform(t, r, t); x = m;", 100000 },
    { "NewDate", "", "x = new Date();", 20000 },
    { "DateGetTime", "var d = new Date(86400);", "x = d.getTime();", 100000 },
    { "DateToString", "var d = new Date(86400);", "x = d.toString();", 100000 },
};

VsValue& StepsLeft(VsValue& result, VsValue, VsValue)
{
    result = VsValue(static_cast<double>(ScriptMachine::GetStepsLeft()));
    return result;
}

void BM_StepTime(benchmark::State& state)
{
    const StepCase& c = kStepCases[state.range(0)];
    state.SetLabel(c.name);
    const std::string text = std::string("function O(a) { this.a = a; this.b = 2; this.c = 3; } "
                                         "function run(n) { ")
        + c.setup + " var x; var i; var before = stepsLeft(); for (i = 0; i < n; i++) { " + c.body
        + " } return before - stepsLeft(); }";
    std::unique_ptr<VsProgram> program = CompileScript(text, nullptr);
    if (!program) {
        state.SkipWithError("does not compile");
        return;
    }
    program->DefineFunctionObject(new VsNativeFunction("stepsLeft", &StepsLeft));
    VsValue thisValue;
    thisValue.SetObjectBorrowed(program.get());
    VsValue result;
    double steps = 0;
    double seconds = 0;
    for (auto _ : state) {
        auto arguments = std::make_unique<VsArguments>();
        arguments->AppendElement(VsValue(c.turns));
        const double start = ThreadOwnSeconds();
        try {
            program->CallMethod(result, "run", thisValue, VsValue(arguments.release()));
        } catch (const VsException& error) {
            state.SkipWithError(("script error " + std::to_string(error.GetMessageId())).c_str());
            return;
        }
        seconds += ThreadOwnSeconds() - start;
        steps += result.ConvertTo(kVsNumber).GetNumber();
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["steps_per_turn"] = steps / runs / c.turns;
    state.counters["ns_per_step"] = 1e9 * seconds / steps;
}
BENCHMARK(BM_StepTime)->DenseRange(0, std::size(kStepCases) - 1)->Unit(benchmark::kMillisecond);

// One pass of a world whose TimeSensor fans out to 100 Scripts, each moving a Transform with the
// fraction it is sent: the event cascade of the pass, without drawing. At 100 passes a second that
// is 10,000 script events a second.
void BM_ScriptFanOutPass(benchmark::State& state)
{
    std::string world = "#VRML V2.0 utf8\nDEF Clock TimeSensor { loop TRUE cycleInterval 2 }\n";
    for (int i = 0; i < 100; ++i) {
        const std::string n = std::to_string(i);
        world += "DEF T" + n
            + " Transform { children Shape { geometry Box { } } }\n"
              "DEF S"
            + n
            + " Script { eventIn SFFloat set_fraction eventOut SFVec3f moved\n"
              "  field SFFloat lane "
            + n
            + "\n"
              "  url \"vrmlscript: function set_fraction(f, t) {"
              " moved = new SFVec3f(lane, Math.sin(6.2832 * f), 0); }\" }\n"
              "ROUTE Clock.fraction_changed TO S"
            + n
            + ".set_fraction\n"
              "ROUTE S"
            + n + ".moved TO T" + n + ".set_translation\n";
    }
    char path[] = "/tmp/orbisk-fanout-XXXXXX.wrl";
    const int fd = mkstemps(path, 4);
    if (fd < 0) {
        state.SkipWithError("no temporary file");
        return;
    }
    close(fd);
    std::ofstream(path) << world;
    AssembleEngine();
    HeadlessBrowser browser;
    browser.Load(path, [&](Node&) {
        EventManager& events = BrowserContext::Current()->GetWorldState().GetEventManager();
        double now = events.GetNow();
        for (auto _ : state) {
            now += 0.01;
            events.UpdateTime(now);
            events.TickTimeDependents();
            while (events.ProcessPendingNodes())
                events.TickTimeDependents();
            events.ProcessUpdates();
        }
    });
    std::remove(path);
    state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_ScriptFanOutPass)->Unit(benchmark::kMicrosecond);

BENCHMARK(BM_Orbisk)->DenseRange(0, std::size(kScripts) - 1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Duktape)->DenseRange(0, std::size(kScripts) - 1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OrbiskLibrary)
    ->DenseRange(0, std::size(kLibraryScripts) - 1)
    ->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace orbisk

BENCHMARK_MAIN();

#pragma once

#include "platform/sys/Clock.h"
#include "runtime/BrowserWorkBudget.h"
#include "script/ScriptMachine.h"
#include "script/VsArgs.h"
#include "script/VsException.h"
#include "script/VsFunction.h"
#include "script/VsLexer.h"
#include "script/VsObject.h"
#include "script/VsParser.h"
#include "script/VsProgram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace orbisk::test {

// A compile's first error as the compiler threw it; none when the text compiles.
inline std::optional<VsCompileException> CompileError(std::string_view text, Node* node = nullptr)
{
    VsProgram program(node);
    VsProgram::SetCurrent(&program);
    std::optional<VsCompileException> error;
    try {
        VsLexer lexer;
        lexer.SetInput(text);
        VsParser parser(lexer, program);
        parser.Parse();
    } catch (const VsCompileException& thrown) {
        error = thrown;
    }
    VsProgram::SetCurrent(nullptr);
    return error;
}

inline VsValue ArgumentsOf(const std::vector<VsValue>& values)
{
    auto arguments = std::make_unique<VsArguments>();
    for (const VsValue& value : values)
        arguments->AppendElement(value);
    return VsValue(arguments.release());
}

// Calls a function of the program with the program as this.
inline VsValue Call(VsProgram& program, std::string_view name, std::vector<VsValue> values = {})
{
    VsValue thisValue;
    thisValue.SetObjectBorrowed(&program);
    VsValue result;
    program.CallMethod(result, name, thisValue, ArgumentsOf(values));
    return result;
}

// Compiles text and calls f with the values; the script must compile.
inline VsValue RunScript(std::string_view text, std::vector<VsValue> values = {})
{
    std::unique_ptr<VsProgram> program = CompileScript(text, nullptr);
    if (!program) {
        ADD_FAILURE() << "does not compile: " << text;
        return VsValue();
    }
    return Call(*program, "f", std::move(values));
}

// The same where the script must run without error.
inline VsValue RunScriptCleanly(std::string_view text, std::vector<VsValue> values = {})
{
    try {
        return RunScript(text, std::move(values));
    } catch (const VsException& error) {
        ADD_FAILURE() << "script error " << error.GetMessageId() << " ("
                      << error.GetArgument(0).View() << ") in: " << text;
    }
    return VsValue();
}

// The message id of the script error that running f throws; 0 when none.
inline int32_t RunError(std::string_view text, std::vector<VsValue> values = {})
{
    try {
        RunScript(text, std::move(values));
    } catch (const VsException& error) {
        return error.GetMessageId();
    }
    return 0;
}

// Runs in the thread's own code until that much of its own processor time has passed;
// the clock is read between runs of plain work, so that its reading (a system call) takes a small
// part of the time.
inline void SpendOwnSeconds(double seconds)
{
    const double start = ThreadOwnSeconds();
    volatile uint32_t work = 0;
    while (ThreadOwnSeconds() - start < seconds) {
        for (uint32_t i = 0; i < 10000; ++i)
            work = work + i;
    }
}

// spend(passes, charged): spends passes times a pass's processor time in the thread's own code and
// charges the running call's budget charged times the steps that time stands for (all of them when
// charged is left out). Work that takes its time, not a count of steps, on any machine and at any
// time scale.
inline VsValue& SpendPasses(VsValue& result, VsValue, VsValue arguments)
{
    const double passes = VsArg(arguments, 0).ConvertTo(kVsNumber).GetNumber();
    const double charged
        = VsArgCount(arguments) > 1 ? VsArg(arguments, 1).ConvertTo(kVsNumber).GetNumber() : 1;
    const double seconds = passes * BrowserWorkBudget::GetSecondsPerPass();
    SpendOwnSeconds(seconds);
    ScriptMachine::ChargeWork(
        static_cast<int64_t>(charged * seconds * BrowserWorkBudget::GetStepsPerSecond()));
    return result;
}

inline void DefineSpend(VsProgram& program)
{
    program.DefineFunctionObject(new VsNativeFunction("spend", &SpendPasses));
}

// How many createVrmlFromString round trips stand for a script's own work of building a world a
// node at a time: a small part of a call's time on any machine (a round trip took up to half a
// millisecond of the browser thread's processor time under the sanitizers on a loaded machine),
// and as many more or fewer as the time scale makes that time.
inline int RoundTripsOfOwnWork()
{
    return std::max(1, static_cast<int>(500 * BrowserWorkBudget::GetTimeScale()));
}

inline std::string Text(const VsValue& value)
{
    return std::string(value.GetString().View());
}

} // namespace orbisk::test

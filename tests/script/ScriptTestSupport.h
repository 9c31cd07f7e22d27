#pragma once

#include "script/VsException.h"
#include "script/VsLexer.h"
#include "script/VsObject.h"
#include "script/VsParser.h"
#include "script/VsProgram.h"

#include <gtest/gtest.h>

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

inline std::string Text(const VsValue& value)
{
    return std::string(value.GetString().View());
}

} // namespace orbisk::test

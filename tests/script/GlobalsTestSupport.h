#pragma once

#include "tests/script/ScriptTestSupport.h"

#include <cstdio>
#include <string>
#include <string_view>

namespace orbisk::test {

// A value with its kind, so that an integer 3 and a number 3 tell apart: "int 3", "num 3.5",
// "str abc", "bool true", "undefined", "object".
inline std::string Shown(const VsValue& value)
{
    char buffer[64];
    switch (value.GetTag()) {
    case kVsInteger:
        return "int " + std::to_string(value.GetInt());
    case kVsNumber:
        std::snprintf(buffer, sizeof buffer, "num %.17g", value.GetNumber());
        return buffer;
    case kVsString:
        return "str " + std::string(value.GetString().View());
    case kVsBoolean:
        return value.GetBool() ? "bool true" : "bool false";
    case kVsUndefined:
        return "undefined";
    default:
        return value.TypeName();
    }
}

// The value of one expression after the statements of prelude, or "error <id> <first argument>"
// when it throws.
inline std::string Evaluate(std::string_view expression, std::string_view prelude = {})
{
    const std::string text
        = "function f() { " + std::string(prelude) + " return " + std::string(expression) + "; }";
    try {
        return Shown(RunScript(text));
    } catch (const VsException& error) {
        return "error " + std::to_string(error.GetMessageId()) + " "
            + std::string(error.GetArgument(0).View());
    }
}

struct ExpressionCase {
    const char* expression;
    const char* shown;
};

inline void ExpectEvaluations(
    std::initializer_list<ExpressionCase> cases, std::string_view prelude = {})
{
    for (const ExpressionCase& c : cases) {
        SCOPED_TRACE(c.expression);
        EXPECT_EQ(Evaluate(c.expression, prelude), c.shown);
    }
}

} // namespace orbisk::test

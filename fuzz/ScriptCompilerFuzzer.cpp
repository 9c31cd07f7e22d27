// Compiles arbitrary texts as scripts and calls every function the compile produced, with a
// small step budget so that loops end. Errors must come out as script errors.

#include "script/VsException.h"
#include "script/VsFunction.h"
#include "script/VsLexer.h"
#include "script/VsParser.h"
#include "script/VsProgram.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

using namespace orbisk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    VsProgram program(nullptr);
    program.SetStepBudget(20000);
    VsProgram::SetCurrent(&program);
    // The compile's own steps, without the console line a failed compile posts.
    try {
        VsLexer lexer;
        lexer.SetInput(text);
        VsParser parser(lexer, program);
        parser.Parse();
    } catch (const VsException&) {
        VsProgram::SetCurrent(nullptr);
        return 0;
    }
    std::vector<std::string> names;
    for (int32_t i = 0; i < program.GetPropertyCount(); ++i) {
        const VsProperty* property = program.FindElement(i);
        if (property->value.IsFunction())
            names.emplace_back(property->name.View());
    }
    VsValue thisValue;
    thisValue.SetObjectBorrowed(&program);
    for (const std::string& name : names) {
        auto arguments = std::make_unique<VsArguments>();
        arguments->AppendElement(VsValue(1));
        arguments->AppendElement(VsValue("a"));
        try {
            VsValue result;
            program.CallMethod(result, name, thisValue, VsValue(arguments.release()));
            (void)result.ConvertTo(kVsString);
        } catch (const VsException&) {
        }
    }
    VsProgram::SetCurrent(nullptr);
    return 0;
}

/*
 * Makes script errors and turns them into console messages. The constructor copies the node line
 * and source file name from the program current at the throw, so Report later works from the
 * exception alone. Report asks the virtual getters for severity and script line, which lets a
 * compile error change both without a Report of its own.
 */
#include "script/VsException.h"

#include "core/MessageIds.h"
#include "core/Node.h"
#include "core/Url.h"
#include "runtime/ConsoleReports.h"
#include "script/VsProgram.h"

namespace orbisk {

VsException::VsException(int32_t messageId, std::string_view a1, std::string_view a2,
    std::string_view a3, std::string_view a4)
    : KeException(messageId, a1, a2, a3, a4)
{
    // With no current program the node line stays 0 and the source empty.
    if (const VsProgram* program = VsProgram::Current()) {
        m_scriptNodeLine = program->GetScriptNodeLine();
        const Node* node = program->GetScriptNode();
        const Url* url = node ? node->GetSourceUrl() : nullptr;
        if (url && url->GetFileName())
            m_source = url->GetFileName();
    }
}

int32_t VsException::GetSeverityWord() const
{
    return kSeverityBringUp | kSeverityScriptForm | kSeverityError;
}

void VsException::Report(BrowserKey browser) const
{
    // These strings own the converted text, so the views passed below stay valid during the call.
    String texts[4];
    for (int i = 0; i < 4; ++i) {
        texts[i] = GetArgument(i);
        texts[i].Utf8ToLocal();
    }
    // The argument texts go in as arguments only: the message's format is the string table's.
    PostScriptErrorMessage(browser, m_source.View(), GetSeverityWord(), GetScriptLine(),
        m_scriptNodeLine, GetMessageId(),
        { texts[0].View(), texts[1].View(), texts[2].View(), texts[3].View(), "0", "0", "0", "0" });
}

VsCompileException::VsCompileException(int32_t scriptLine, int32_t messageId, std::string_view a1,
    std::string_view a2, std::string_view a3, std::string_view a4)
    : VsException(messageId, a1, a2, a3, a4)
    , m_scriptLine(scriptLine)
{
}

int32_t VsCompileException::GetSeverityWord() const
{
    return VsException::GetSeverityWord() | kSeverityLineForm;
}

void ThrowInvalidParameters(const char* method, const char* className)
{
    // The class name goes first, as argument 0; a class without a method falls through to the
    // internal error.
    if (className && method)
        throw VsException(kVsErrInvalidMethodParameters, className, method);
    if (method)
        throw VsException(kVsErrInvalidFunctionParameters, method);
    throw VsException(kVsErrInternal);
}

} // namespace orbisk

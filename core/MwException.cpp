/*
 * Errors travel from the throw to the catch as a message id with its argument texts, and are
 * posted to the console only when the catcher calls one of the report methods. The catcher's
 * choice decides what goes along: no URL, a URL with the stored line, or a URL alone.
 */
#include "core/MwException.h"

namespace orbisk {

// Arguments left out become empty Strings, so the report methods can pass all four without a
// count.
KeException::KeException(int32_t messageId, std::string_view a1, std::string_view a2,
    std::string_view a3, std::string_view a4)
    : m_messageId(messageId)
    , m_arguments { String(a1), String(a2), String(a3), String(a4) }
{
}

const String& KeException::GetArgument(int i) const
{
    // The result is a reference, so an index such as -1 or 4 needs an object that outlives the
    // call.
    static const String s_empty;
    return i >= 0 && i < 4 ? m_arguments[i] : s_empty;
}

void KeException::Report(BrowserKey browser) const
{
    if (m_messageId == 0)
        return;
    ReportError(browser, {}, kSeverityError | kSeverityBringUp, m_messageId,
        { m_arguments[0].View(), m_arguments[1].View(), m_arguments[2].View(),
            m_arguments[3].View() });
}

MwException::MwException(int32_t line, int32_t messageId, std::string_view a1, std::string_view a2,
    std::string_view a3, std::string_view a4)
    : KeException(messageId, a1, a2, a3, a4)
    , m_line(line)
{
}

void MwException::ReportWithUrl(BrowserKey browser, std::string_view url) const
{
    if (GetMessageId() == 0)
        return;
    ReportErrorAtLine(browser, url, kSeverityError | kSeverityLineForm | kSeverityBringUp, m_line,
        GetMessageId(),
        { GetArgument(0).View(), GetArgument(1).View(), GetArgument(2).View(),
            GetArgument(3).View() });
}

void MwException::ReportWithoutLine(BrowserKey browser, std::string_view url) const
{
    if (GetMessageId() == 0)
        return;
    ReportError(browser, url, kSeverityError | kSeverityBringUp, GetMessageId(),
        { GetArgument(0).View(), GetArgument(1).View(), GetArgument(2).View(),
            GetArgument(3).View() });
}

} // namespace orbisk

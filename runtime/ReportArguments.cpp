/*
 * Turns a report's argument texts into bounded strings of its own and hands them back singly or as
 * views.
 */
#include "runtime/ReportArguments.h"

#include "core/ShortText.h"

namespace orbisk {

ReportArguments::ReportArguments(std::span<const std::string_view> texts)
{
    // Surplus texts are dropped, so a span longer than the array cannot write past it.
    size_t count = texts.size() < m_texts.size() ? texts.size() : m_texts.size();
    for (size_t i = 0; i < count; ++i)
        m_texts[i] = String(ShortText(texts[i], kShownArgumentBound).ToString());
}

String ReportArguments::GetArgument(int index) const
{
    if (index < 0 || index >= kMaxReportArguments)
        return String();
    return m_texts[index];
}

std::array<std::string_view, kMaxReportArguments> ReportArguments::Views() const
{
    std::array<std::string_view, kMaxReportArguments> views;
    for (size_t i = 0; i < views.size(); ++i)
        views[i] = m_texts[i].View();
    return views;
}

} // namespace orbisk

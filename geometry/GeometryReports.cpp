/*
 * Passes a builder's messages to ReportError under the current browser's key, unless Admit turns
 * one down as a repeat.
 */
#include "geometry/GeometryReports.h"

#include "core/ErrorReporter.h"
#include "core/Node.h"
#include "core/SceneContext.h"
#include "core/Url.h"

namespace orbisk {

bool GeometryReporter::Admit(int32_t messageId)
{
    for (int i = 0; i < 4; ++i) {
        // Id 0 marks a free slot. Slots fill from the front and are not released, so an id finds
        // its own slot before any free one.
        if (m_ids[i] == messageId || m_ids[i] == 0) {
            m_ids[i] = messageId;
            // Compares the count before raising it: 0 to 9 pass, and the eleventh message is
            // dropped.
            return m_counts[i]++ < kMaxPerMessage;
        }
    }
    return true;
}

void GeometryReporter::Warning(int32_t messageId, std::initializer_list<std::string_view> arguments)
{
    if (!Admit(messageId))
        return;
    SceneContext* context = SceneContext::Current();
    Url* url = m_owner ? m_owner->GetSourceUrl() : nullptr;
    const char* fileName = url ? url->GetFileName() : nullptr;
    ReportError(context ? context->GetBrowserKey() : nullptr, fileName ? fileName : "",
        kSeverityWarning, messageId, arguments);
}

void GeometryReporter::UnattributedError(int32_t messageId)
{
    if (!Admit(messageId))
        return;
    SceneContext* context = SceneContext::Current();
    ReportError(context ? context->GetBrowserKey() : nullptr, "", kSeverityError | kSeverityBringUp,
        messageId, {});
}

} // namespace orbisk

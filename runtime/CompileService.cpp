/*
 * Deep-copies a node's field settings so that a request can keep them after the caller's own are
 * gone.
 */
#include "runtime/CompileService.h"

#include "core/FieldValue.h"

namespace orbisk {

OwnedFieldSettings::OwnedFieldSettings(const std::vector<SceneBuilder::FieldSetting>& fields)
{
    for (const SceneBuilder::FieldSetting& field : fields) {
        std::unique_ptr<FieldValue> copy = field.value ? field.value->Clone() : nullptr;
        // The setting's bare pointer refers to the clone m_values owns; moving the unique_ptr
        // afterwards leaves that address unchanged.
        m_fields.push_back({ field.name, field.flags, copy.get() });
        m_values.push_back(std::move(copy));
    }
}

OwnedFieldSettings::OwnedFieldSettings(OwnedFieldSettings&&) noexcept = default;
OwnedFieldSettings& OwnedFieldSettings::operator=(OwnedFieldSettings&&) noexcept = default;
OwnedFieldSettings::~OwnedFieldSettings() = default;

} // namespace orbisk

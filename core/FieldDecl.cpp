/*
 * Links a field to the events that go with it by naming convention, in both directions. GetEvent
 * builds the event name from the field name and looks it up in the owning node type, while
 * IsExposedFieldAlias strips the prefix or suffix from an event name and looks for the field. Both
 * depend on the owner being set and give null or false without one.
 */
#include "core/FieldDecl.h"

#include "core/NodeType.h"

namespace orbisk {

namespace {

constexpr std::string_view kSetPrefix = "set_";
constexpr std::string_view kChangedSuffix = "_changed";

} // namespace

FieldDecl::FieldDecl(
    const char* name, int32_t type, bool exposed, std::unique_ptr<FieldValue> defaultValue)
    : NamedObject(name)
    , m_type(type)
    , m_exposed(exposed)
    , m_default(std::move(defaultValue))
{
    SetKind(NamedKind::FieldDecl);
}

// Used by EventDecl, which sets its own kind afterwards. There is no default value.
FieldDecl::FieldDecl(const char* name, int32_t type)
    : NamedObject(name)
    , m_type(type)
    , m_exposed(true)
{
}

FieldDecl::~FieldDecl() = default;

// A field "position" gives "set_position" for an eventIn and "position_changed" for an eventOut.
// Any other direction gives an empty string.
std::string FieldDecl::MakeEventName(int32_t direction) const
{
    std::string_view name = Name() ? Name() : "";
    if (direction == kEventIn)
        return std::string(kSetPrefix) + std::string(name);
    if (direction == kEventOut)
        return std::string(name) + std::string(kChangedSuffix);
    return {};
}

EventDecl* FieldDecl::GetEvent(int32_t direction) const
{
    if (!m_owner || (direction != kEventIn && direction != kEventOut))
        return nullptr;
    // Only the list of that direction: an interface may declare an event of the other direction
    // under the same name.
    const std::string name = MakeEventName(direction);
    EventDecl* event
        = direction == kEventIn ? m_owner->FindEventIn(name) : m_owner->FindEventOut(name);
    // The lookup may return an event that belongs to a different type, which does not count as
    // this field's own.
    return event && event->GetOwner() == m_owner ? event : nullptr;
}

EventDecl::EventDecl(const char* name, int32_t direction, int32_t type)
    : FieldDecl(name, type)
    , m_direction(direction)
{
    SetKind(NamedKind::EventDecl);
}

bool EventDecl::IsExposedFieldAlias() const
{
    std::string_view name = Name() ? Name() : "";
    std::string_view fieldName;
    if (m_direction == kEventIn) {
        // The comparison includes equality, so a bare "set_" with no field name after it is no
        // alias.
        if (name.size() <= kSetPrefix.size() || name.substr(0, kSetPrefix.size()) != kSetPrefix)
            return false;
        fieldName = name.substr(kSetPrefix.size());
    } else if (m_direction == kEventOut) {
        if (name.size() <= kChangedSuffix.size()
            || name.substr(name.size() - kChangedSuffix.size()) != kChangedSuffix)
            return false;
        fieldName = name.substr(0, name.size() - kChangedSuffix.size());
    } else
        return false;
    const FieldDecl* field = GetOwner() ? GetOwner()->FindField(fieldName) : nullptr;
    // The name alone is not enough: "set_position" is an alias only if "position" is exposed and
    // has the same type as the event.
    return field && field->IsExposed() && field->GetFieldType() == GetFieldType();
}

} // namespace orbisk

/*
 * Gives the bridge's records and lists the operations that reset, fill and read them. Reads by
 * index check the range first, so a bad index gives null or nothing.
 */
#include "bridge/BridgeRecords.h"

#include "bridge/FieldProxy.h"

#include <utility>

namespace orbisk {

void PickRecord::Clear()
{
    m_node = nullptr;
    m_point = Vec3f();
    m_normal = Vec3f();
    m_texCoord = {};
}

std::array<float, 4> CameraInfoRecord::GetOrientation() const
{
    return { m_info.axis.x, m_info.axis.y, m_info.axis.z, m_info.angle };
}

void FieldDefinitionList::Assign(std::vector<RefPtr<FieldDefinitionRecord>> records)
{
    m_records = std::move(records);
}

FieldDefinitionRecord* FieldDefinitionList::GetAt(int32_t index) const
{
    return index >= 0 && index < GetCount() ? m_records[index].Get() : nullptr;
}

NodeContentsList::NodeContentsList(
    std::vector<std::optional<std::string>> names, std::vector<RefPtr<FieldProxy>> fields)
    : BridgeObject(kBridgeKind)
    , m_names(std::move(names))
    , m_fields(std::move(fields))
{
    // The count comes from the names alone, so the fields are made to match it: 3 names with 1
    // field gain two null fields, and 1 name with 3 fields loses two.
    m_fields.resize(m_names.size());
}

NodeContentsList::~NodeContentsList() = default;

std::optional<std::string> NodeContentsList::GetName(int32_t index) const
{
    return index >= 0 && index < GetCount() ? m_names[index] : std::nullopt;
}

FieldProxy* NodeContentsList::GetField(int32_t index) const
{
    return index >= 0 && index < GetCount() ? m_fields[index].Get() : nullptr;
}

void NodeContentsList::Clear()
{
    m_names.clear();
    m_fields.clear();
}

} // namespace orbisk

#include "bridge/BridgeRecords.h"

#include "bridge/BridgeRequests.h"
#include "bridge/FieldProxy.h"
#include "runtime/LoaderService.h"

#include <algorithm>
#include <memory>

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

bool StreamRequest::Write(std::span<const uint8_t> bytes)
{
    if (!m_port)
        return false;
    auto copy = std::make_unique<uint8_t[]>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), copy.get());
    return m_port->Post<LoaderRequests::DataAvailable>(m_port->GetBrowserKey(), m_requestId,
        std::move(copy), static_cast<int32_t>(bytes.size()), nullptr);
}

bool StreamRequest::WriteString(std::string_view fileName)
{
    return m_port
        && m_port->Post<LoaderRequests::CacheFileName>(
            m_port->GetBrowserKey(), m_requestId, fileName);
}

bool StreamRequest::Close()
{
    return m_port
        && m_port->Post<LoaderRequests::DownloadDone>(m_port->GetBrowserKey(), m_requestId);
}

bool StreamRequest::Abort()
{
    return m_port
        && m_port->Post<LoaderRequests::DownloadFailed>(m_port->GetBrowserKey(), m_requestId);
}

} // namespace orbisk

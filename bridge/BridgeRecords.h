#pragma once

#include "bridge/BridgeObject.h"
#include "bridge/NodeProxy.h"
#include "core/Vec3f.h"
#include "platform/sys/RefPtr.h"
#include "runtime/BrowserApi.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace orbisk {

class FieldProxy;

// The result of one pick: the hit node's proxy (none when nothing was hit), the hit point and
// normal in world coordinates and the texture coordinates there. Filled by one call at a time by
// its owner; any thread.
class PickRecord final : public BridgeObject {
public:
    static constexpr BridgeKind kBridgeKind = BridgeKind::kPickRecord;
    PickRecord()
        : BridgeObject(kBridgeKind)
    {
    }

    NodeProxy* GetNode() const { return m_node.Get(); }
    void SetNode(NodeProxy* node) { m_node = node; }
    const Vec3f& GetPoint() const { return m_point; }
    void SetPoint(const Vec3f& point) { m_point = point; }
    const Vec3f& GetNormal() const { return m_normal; }
    void SetNormal(const Vec3f& normal) { m_normal = normal; }
    const std::array<float, 2>& GetTextureCoordinates() const { return m_texCoord; }
    void SetTextureCoordinates(const std::array<float, 2>& texCoord) { m_texCoord = texCoord; }
    // No node and zeros.
    void Clear();

private:
    RefPtr<NodeProxy> m_node;
    Vec3f m_point;
    Vec3f m_normal;
    std::array<float, 2> m_texCoord {};
};

// A snapshot of a browser's camera.
class CameraInfoRecord final : public BridgeObject {
public:
    static constexpr BridgeKind kBridgeKind = BridgeKind::kCameraInfoRecord;
    CameraInfoRecord()
        : BridgeObject(kBridgeKind)
    {
    }

    const CameraInfo& Get() const { return m_info; }
    void Set(const CameraInfo& info) { m_info = info; }
    // The orientation as axis x, y, z, then the angle in radians.
    std::array<float, 4> GetOrientation() const;

private:
    CameraInfo m_info;
};

// One interface declaration of a node: access kind (2 eventIn, 3 eventOut, 4 exposedField,
// 5 field), the authoring interface's type code and the name.
class FieldDefinitionRecord final : public BridgeObject {
public:
    static constexpr BridgeKind kBridgeKind = BridgeKind::kFieldDefinitionRecord;
    explicit FieldDefinitionRecord(FieldDefinition definition)
        : BridgeObject(kBridgeKind)
        , m_definition(std::move(definition))
    {
    }
    const FieldDefinition& Get() const { return m_definition; }

private:
    const FieldDefinition m_definition;
};

// A node's declarations as a list of records; one owner at a time.
class FieldDefinitionList final : public BridgeObject {
public:
    static constexpr BridgeKind kBridgeKind = BridgeKind::kFieldDefinitionList;
    FieldDefinitionList()
        : BridgeObject(kBridgeKind)
    {
    }

    // Lets go of what the list held, then holds these.
    void Assign(std::vector<RefPtr<FieldDefinitionRecord>> records);
    void Clear() { m_records.clear(); }
    int32_t GetCount() const { return static_cast<int32_t>(m_records.size()); }
    // Null for an index out of range.
    FieldDefinitionRecord* GetAt(int32_t index) const;

private:
    std::vector<RefPtr<FieldDefinitionRecord>> m_records;
};

// Names with one field proxy each (null where there is none): a node's contents, or the initial
// values of a new node.
class NodeContentsList final : public BridgeObject {
public:
    static constexpr BridgeKind kBridgeKind = BridgeKind::kNodeContentsList;
    NodeContentsList(
        std::vector<std::optional<std::string>> names, std::vector<RefPtr<FieldProxy>> fields);
    ~NodeContentsList() override;

    int32_t GetCount() const { return static_cast<int32_t>(m_names.size()); }
    // Nothing for a null name and for an index out of range.
    std::optional<std::string> GetName(int32_t index) const;
    // Null for a null entry and for an index out of range.
    FieldProxy* GetField(int32_t index) const;
    void Clear();

private:
    std::vector<std::optional<std::string>> m_names;
    std::vector<RefPtr<FieldProxy>> m_fields;
};

// One input event offered to a host's input filter, which may change it: code, flags, x, y.
class InputRecord final : public BridgeObject {
public:
    static constexpr BridgeKind kBridgeKind = BridgeKind::kInputRecord;
    InputRecord(int32_t code, int32_t flags, int32_t x, int32_t y)
        : BridgeObject(kBridgeKind)
        , m_code(code)
        , m_flags(flags)
        , m_x(x)
        , m_y(y)
    {
    }
    int32_t GetCode() const { return m_code; }
    int32_t GetFlags() const { return m_flags; }
    int32_t GetX() const { return m_x; }
    int32_t GetY() const { return m_y; }
    void SetCode(int32_t code) { m_code = code; }
    void SetFlags(int32_t flags) { m_flags = flags; }
    void SetX(int32_t x) { m_x = x; }
    void SetY(int32_t y) { m_y = y; }

private:
    int32_t m_code;
    int32_t m_flags;
    int32_t m_x;
    int32_t m_y;
};

// One cursor change offered to a host's cursor filter, which may change it: flags and data.
class CursorRecord final : public BridgeObject {
public:
    static constexpr BridgeKind kBridgeKind = BridgeKind::kCursorRecord;
    CursorRecord(int32_t flags, int32_t data)
        : BridgeObject(kBridgeKind)
        , m_flags(flags)
        , m_data(data)
    {
    }
    int32_t GetFlags() const { return m_flags; }
    int32_t GetData() const { return m_data; }
    void SetFlags(int32_t flags) { m_flags = flags; }
    void SetData(int32_t data) { m_data = data; }

private:
    int32_t m_flags;
    int32_t m_data;
};

} // namespace orbisk

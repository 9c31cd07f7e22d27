#pragma once

#include "core/FieldValue.h"
#include "core/Matrix4f.h"
#include "core/Node.h"
#include "core/String.h"
#include "core/Vec3f.h"
#include "platform/sys/RefPtr.h"
#include "runtime/BrowserMessages.h"
#include "runtime/BrowserView.h"
#include "runtime/ObserverMessages.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orbisk {

// The synchronous node, field and camera queries of hosts and scripts. A node in a request is a
// counted reference, so a query about a node whose world was replaced touches nothing that is
// gone; a browser that is not registered is answered with no reply.

// A query that carries only the browser key: speed, frame rate, world URL, camera.
class MwBrowserQueryMessage : public MwNodeQueryRequest {
    ORBISK_TYPE(MwBrowserQueryMessage, MwNodeQueryRequest)

    MwBrowserQueryMessage(BrowserKey browserKey, MwHandler handler)
        : MwNodeQueryRequest(browserKey, nullptr, nullptr, handler)
    {
    }
};

// A query about one node: its type, text, definition, matrix (index: non-zero accumulates the
// parents' transforms), bounds, a point through its frame, or a stored field (index: the field).
class MwNodeQueryMessage : public MwNodeQueryRequest {
    ORBISK_TYPE(MwNodeQueryMessage, MwNodeQueryRequest)

    MwNodeQueryMessage(
        BrowserKey browserKey, Node* node, int32_t index, const Vec3f& point, MwHandler handler)
        : MwNodeQueryRequest(browserKey, nullptr, nullptr, handler)
        , m_node(node)
        , m_index(index)
        , m_point(point)
    {
    }
    Node* GetNode() const { return m_node.Get(); }
    int32_t GetIndex() const { return m_index; }
    const Vec3f& GetPoint() const { return m_point; }

private:
    RefPtr<Node> m_node;
    int32_t m_index;
    Vec3f m_point;
};

// A query about an eventOut's current value: its count, a copy, its text.
class MwFieldSlotQueryMessage : public MwNodeQueryRequest {
    ORBISK_TYPE(MwFieldSlotQueryMessage, MwNodeQueryRequest)

    MwFieldSlotQueryMessage(BrowserKey browserKey, EventOutTarget* field, MwHandler handler)
        : MwNodeQueryRequest(browserKey, nullptr, nullptr, handler)
        , m_field(field)
    {
    }
    EventOutTarget* GetField() const { return m_field.Get(); }

private:
    RefPtr<EventOutTarget> m_field;
};

// The values of a node's fields and eventOuts by name; a name may be absent.
class MwGetNodeContentsMessage : public MwNodeQueryRequest {
    ORBISK_TYPE(MwGetNodeContentsMessage, MwNodeQueryRequest)

    using Names = std::vector<std::optional<std::string>>;

    MwGetNodeContentsMessage(BrowserKey browserKey, Node* node, Names names, MwHandler handler)
        : MwNodeQueryRequest(browserKey, nullptr, nullptr, handler)
        , m_node(node)
        , m_names(std::move(names))
    {
    }
    Node* GetNode() const { return m_node.Get(); }
    const Names& GetNames() const { return m_names; }

private:
    RefPtr<Node> m_node;
    Names m_names;
};

// Adds or deletes a route between two nodes by their event names; answered at once.
class MwRouteMessage : public MwBrowserApiRequest {
    ORBISK_TYPE(MwRouteMessage, MwBrowserApiRequest)

    MwRouteMessage(BrowserKey browserKey, Node* from, std::string_view eventOut, Node* to,
        std::string_view eventIn, MwHandler handler)
        : MwBrowserApiRequest(browserKey, nullptr, nullptr, handler)
        , m_from(from)
        , m_eventOut(eventOut)
        , m_to(to)
        , m_eventIn(eventIn)
    {
    }
    Node* GetFrom() const { return m_from.Get(); }
    const std::string& GetEventOut() const { return m_eventOut; }
    Node* GetTo() const { return m_to.Get(); }
    const std::string& GetEventIn() const { return m_eventIn; }

private:
    RefPtr<Node> m_from;
    std::string m_eventOut;
    RefPtr<Node> m_to;
    std::string m_eventIn;
};

// A pick at a viewport point, or a point between the world and the viewport; answered at once.
class MwViewportQueryMessage : public MwBrowserApiRequest {
    ORBISK_TYPE(MwViewportQueryMessage, MwBrowserApiRequest)

    MwViewportQueryMessage(BrowserKey browserKey, const float values[4], MwHandler handler)
        : MwBrowserApiRequest(browserKey, nullptr, nullptr, handler)
    {
        for (int i = 0; i < 4; ++i)
            m_values[i] = values[i];
    }
    const float* GetValues() const { return m_values; }

private:
    float m_values[4];
};

class MwFloatReply : public MwMessage {
    ORBISK_TYPE(MwFloatReply, MwMessage)

    explicit MwFloatReply(float value)
        : m_value(value)
    {
    }
    float GetValue() const { return m_value; }

private:
    float m_value;
};

class MwStringReply : public MwMessage {
    ORBISK_TYPE(MwStringReply, MwMessage)

    explicit MwStringReply(std::string text)
        : m_text(std::move(text))
    {
    }
    const std::string& GetText() const { return m_text; }

private:
    std::string m_text;
};

// A copy of a value, or none; the receiver takes it.
class MwFieldValueReply : public MwMessage {
    ORBISK_TYPE(MwFieldValueReply, MwMessage)

    explicit MwFieldValueReply(std::unique_ptr<FieldValue> value)
        : m_value(std::move(value))
    {
    }
    const FieldValue* GetValue() const { return m_value.get(); }
    std::unique_ptr<FieldValue> TakeValue() { return std::move(m_value); }

private:
    std::unique_ptr<FieldValue> m_value;
};

// Up to sixteen numbers in the scene's right-handed coordinates: a matrix (element (r, c) at
// r * 4 + c, translation in column 3), a box's centre and size, a point, a viewport point.
class MwFloatsReply : public MwMessage {
    ORBISK_TYPE(MwFloatsReply, MwMessage)

    explicit MwFloatsReply(std::vector<float> values)
        : m_values(std::move(values))
    {
    }
    const std::vector<float>& GetValues() const { return m_values; }

private:
    std::vector<float> m_values;
};

struct CameraInfo {
    Vec3f position;
    Vec3f direction;
    Vec3f up;
    Vec3f axis;
    float angle = 0;
    float horizontalFieldOfView = 0;
    float verticalFieldOfView = 0;
};

class MwCameraInfoReply : public MwMessage {
    ORBISK_TYPE(MwCameraInfoReply, MwMessage)

    explicit MwCameraInfoReply(const CameraInfo& info)
        : m_info(info)
    {
    }
    const CameraInfo& GetInfo() const { return m_info; }

private:
    CameraInfo m_info;
};

// A pick's result; the node is null when no registered node was hit.
class MwPickReply : public MwMessage {
    ORBISK_TYPE(MwPickReply, MwMessage)

    explicit MwPickReply(const PickResult& result)
        : m_result(result)
        , m_node(result.node)
    {
    }
    const PickResult& GetResult() const { return m_result; }

private:
    PickResult m_result;
    RefPtr<Node> m_node;
};

// One declaration of a node's type as the authoring interface lists it.
struct FieldDefinition {
    enum Access : int32_t { kEventIn = 2, kEventOut = 3, kExposedField = 4, kField = 5 };
    int32_t access;
    // The authoring interface's type code (FieldTypeToEaiType).
    int32_t type;
    std::string name;
    bool operator==(const FieldDefinition&) const = default;
};

class MwNodeDefinitionReply : public MwMessage {
    ORBISK_TYPE(MwNodeDefinitionReply, MwMessage)

    explicit MwNodeDefinitionReply(std::vector<FieldDefinition> definitions)
        : m_definitions(std::move(definitions))
    {
    }
    const std::vector<FieldDefinition>& GetDefinitions() const { return m_definitions; }

private:
    std::vector<FieldDefinition> m_definitions;
};

// One copy per requested name, in request order, null where nothing matched; the receiver takes
// them (the bridge wraps each in a field proxy).
class MwNodeContentsReply : public MwMessage {
    ORBISK_TYPE(MwNodeContentsReply, MwMessage)

    explicit MwNodeContentsReply(std::vector<std::unique_ptr<FieldValue>> values)
        : m_values(std::move(values))
    {
    }
    std::vector<std::unique_ptr<FieldValue>>& GetValues() { return m_values; }

private:
    std::vector<std::unique_ptr<FieldValue>> m_values;
};

// The authoring interface's code for a field type 1..20; -1 for any other.
int32_t FieldTypeToEaiType(int32_t type);

} // namespace orbisk

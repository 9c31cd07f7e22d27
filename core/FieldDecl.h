#pragma once

#include "core/FieldValue.h"
#include "core/NamedObject.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orbisk {

class EventDecl;
class NodeBuildFrame;
class NodeType;

enum EventDirection : int32_t {
    kEventIn = 1,
    kEventOut = 2,
};

// A field or exposedField of a node type's interface, with its type code and default. An
// exposedField's event sides are EventDecls of their own, added next to it.
class FieldDecl : public NamedObject {
public:
    // One IS link of a PROTO interface declaration: a field or event of a node in the body.
    struct IsLink {
        FieldDecl* inner;
        NodeBuildFrame* frame;
    };

    // Takes the default over.
    FieldDecl(
        const char* name, int32_t type, bool exposed, std::unique_ptr<FieldValue> defaultValue);
    ~FieldDecl() override;

    int32_t GetFieldType() const { return m_type; }
    // True for an exposedField, and for every event.
    bool IsExposed() const { return m_exposed; }
    bool IsEvent() const { return Kind() == NamedKind::EventDecl; }
    const FieldValue* GetDefaultValue() const { return m_default.get(); }

    // The type whose list holds the declaration, and its place in that list; -1 until added.
    NodeType* GetOwner() const { return m_owner; }
    int32_t GetIndex() const { return m_index; }
    void SetOwner(NodeType* owner, int32_t index)
    {
        m_owner = owner;
        m_index = index;
    }

    // "set_" + name for an eventIn, name + "_changed" for an eventOut; empty for other directions.
    std::string MakeEventName(int32_t direction) const;
    // The event side of an exposedField in that direction; null for anything else.
    EventDecl* GetEvent(int32_t direction) const;

    void AddIsLink(FieldDecl* inner, NodeBuildFrame* frame)
    {
        m_isLinks.push_back({ inner, frame });
    }
    const std::vector<IsLink>& GetIsLinks() const { return m_isLinks; }

protected:
    // For events: exposed flag 1, no default.
    FieldDecl(const char* name, int32_t type);

private:
    int32_t m_type;
    bool m_exposed;
    std::unique_ptr<FieldValue> m_default;
    NodeType* m_owner = nullptr;
    int32_t m_index = -1;
    std::vector<IsLink> m_isLinks;
};

// An eventIn or eventOut declaration.
class EventDecl : public FieldDecl {
public:
    EventDecl(const char* name, int32_t direction, int32_t type);

    int32_t GetDirection() const { return m_direction; }
    // The exposedField whose "set_" or "_changed" side this event is, or null.
    FieldDecl* GetPairedField() const { return m_pairedField; }
    void SetPairedField(FieldDecl* field) { m_pairedField = field; }

    // True when this event is the generated side of an exposedField of the same owner: "set_" + x
    // for an eventIn, x + "_changed" for an eventOut, where x is an exposedField.
    bool IsExposedFieldAlias() const;

private:
    int32_t m_direction;
    FieldDecl* m_pairedField = nullptr;
};

// The declaration as an event, or null.
inline EventDecl* AsEventDecl(FieldDecl* decl)
{
    return decl && decl->IsEvent() ? static_cast<EventDecl*>(decl) : nullptr;
}
inline const EventDecl* AsEventDecl(const FieldDecl* decl)
{
    return decl && decl->IsEvent() ? static_cast<const EventDecl*>(decl) : nullptr;
}

} // namespace orbisk

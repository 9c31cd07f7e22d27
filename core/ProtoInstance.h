#pragma once

#include "core/Node.h"
#include "platform/sys/RefPtr.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace orbisk {

class DefEntry;
class FieldSlot;

// The node that stands for one use of a PROTO or EXTERNPROTO type. It owns its copy of the PROTO
// body and connects the interface to the nodes inside through IS links: interface fields to inner
// fields, interface eventIns to inner eventIns, inner eventOuts to interface eventOuts. Seen from
// the scene graph it is transparent: its first body node is its primary node.
//
// The body and its links use the numbering of the implementation type (the PROTO that implements
// an EXTERNPROTO); the interface uses the instance's own type's numbering. Built on a compile job
// thread, used on the browser thread.
class ProtoInstance : public Node {
    ORBISK_TYPE(ProtoInstance, Node)
public:
    ProtoInstance();
    ~ProtoInstance() override;

    // Events to an interface eventIn go on to every linked inner eventIn at once, with their time
    // stamp.
    void ProcessEvent(Event& event) override;
    // The first linked inner field's value; for an EXTERNPROTO that no library answered, the
    // value written at the instantiation.
    FieldValue* GetField(int32_t index) override;
    // Every linked inner field gets its own copy; nothing is sent.
    void SetField(int32_t index, std::unique_ptr<FieldValue> value) override;
    void SetFieldCopy(int32_t index, const FieldValue& value) override
    {
        SetField(index, value.Clone());
    }
    Node* GetImplementation() override;
    Node* GetPrimaryNode() override { return GetBodyNode(0); }
    RenderObject* GetRenderObject() override { return nullptr; }
    int32_t GetKind() const override { return kKindProtoInstance; }
    void DetachFrom(Node* parent) override;
    Node* GetEnclosingGroup() override { return m_enclosingGroup; }
    void Update() override;
    void CreateFieldSlots() override;
    void CreateDefaultValues() override;
    void ChildChanged(int32_t code) override { NotifyParents(code); }
    void ShowFrom(Node* ancestor) override;
    void HideFrom(Node* ancestor) override;

    Node* GetBodyNode(int32_t index) const;
    const std::vector<RefPtr<Node>>& GetBodyNodes() const { return m_body; }
    int32_t GetBodyNodeCount() const { return static_cast<int32_t>(m_body.size()); }
    // Holds the given nodes in place of the current body.
    void SetBodyNodes(Node* const* nodes, int32_t count);
    // Holds the given nodes after the current body.
    void AddBodyNodes(Node* const* nodes, int32_t count);

    // The instance's nodes by DEF index (not counted).
    void CreateDefTable(int32_t size);
    // Grows the table to size, keeping its nodes: the world's DEF names grow while it is read.
    void GrowDefTable(int32_t size);
    void SetDefNode(int32_t index, Node* node);
    // Binds node to the entry and stores it under the entry's DEF index.
    void BindDefNode(DefEntry* entry, Node* node);
    Node* GetDefNode(int32_t index) const;
    int32_t GetDefCount() const { return static_cast<int32_t>(m_defTable.size()); }

    // IS links, in the implementation's numbering; links outside their tables are ignored.
    void AddEventIsLink(int32_t index, Node* inner, int32_t innerIndex, bool isEventIn);
    void AddFieldIsLink(int32_t index, Node* inner, int32_t innerField);
    void AddEventInIsLink(int32_t index, Node* inner, int32_t innerEventIn);
    void AddEventOutIsLink(int32_t index, Node* inner, int32_t innerEventOut);
    // A value written at the instantiation, applied after the interface defaults.
    void AddPendingValue(int32_t fieldIndex, std::unique_ptr<FieldValue> value);

    // The own type, or at the end of its implementation links the PROTO that implements it.
    NodeType* GetImplementationType() const;
    // An index of the implementation's numbering in the own type's numbering; -1 when the own
    // type declares no field (eventIn, eventOut) of that name.
    int32_t MapFieldIndex(int32_t index) const;
    int32_t MapEventInIndex(int32_t index) const;
    int32_t MapEventOutIndex(int32_t index) const;

    // One IS link as a writer reads it: the interface declaration's index in the instance's own
    // numbering and the inner node's field or event index.
    struct IsLinkView {
        int32_t interfaceIndex;
        Node* inner;
        int32_t innerIndex;
    };
    // The field links once the defaults are set, the eventIn and eventOut links, in link order.
    std::vector<IsLinkView> GetFieldIsLinks() const;
    std::vector<IsLinkView> GetEventInIsLinks() const;
    std::vector<IsLinkView> GetEventOutIsLinks() const;

    // The listener of linked inner eventOuts; data is the link.
    static void ForwardEventOut(FieldSlot& slot, void* data);

protected:
    void DoAttach(Node* parent, bool hidden) override;
    void InitializeChildren() override;

private:
    struct FieldLink {
        RefPtr<Node> node;
        int32_t index;
    };
    struct EventOutLink {
        ProtoInstance* instance;
        int32_t interfaceIndex;
        RefPtr<Node> inner;
        int32_t innerIndex;
    };
    using FieldLinkList = std::vector<FieldLink>;

    void RemoveForwarding();
    bool IsUnresolved() const;

    std::vector<RefPtr<Node>> m_body;
    std::vector<Node*> m_defTable;
    Node* m_enclosingGroup = nullptr;
    std::vector<FieldLinkList> m_fieldLinks;
    std::vector<FieldLinkList> m_eventInLinks;
    std::vector<std::vector<std::unique_ptr<EventOutLink>>> m_eventOutLinks;
    std::vector<std::pair<int32_t, std::unique_ptr<FieldValue>>> m_pendingValues;
    // The values of an instance without a body (an EXTERNPROTO that no library answered), by
    // the own type's field index: nothing inside would keep them.
    std::vector<std::unique_ptr<FieldValue>> m_heldValues;
    bool m_settingDefaults = false;
};

} // namespace orbisk

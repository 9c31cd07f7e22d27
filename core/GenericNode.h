#pragma once

#include "core/GroupingNode.h"
#include "core/Node.h"

#include <cstdint>
#include <vector>

namespace orbisk {

// The handler of an exposedField's "set_" eventIn for nodes that only keep their fields: the
// value is stored into the field (a multiple value as an edit) and the field's "_changed"
// eventOut sends the stored value.
void StoreExposedFieldEvent(Node& node, int32_t eventIn, const FieldValue& value);

// A node of a built-in type whose own class is not there: it keeps the values of its type's
// fields, routes them, stores exposedField events and attaches the nodes of its node-valued fields
// below itself. It has its type's kind code and parent check, and does nothing more.
class GenericNode : public Node {
    ORBISK_TYPE(GenericNode, Node)
public:
    // requiredParentKind 0 accepts any parent; parentText names the node in the parent check.
    explicit GenericNode(
        int32_t kind, int32_t requiredParentKind = 0, const char* parentText = nullptr);
    ~GenericNode() override;

    int32_t GetKind() const override { return m_kind; }
    void DetachFrom(Node* parent) override;
    // Reads leave the values as they are: a field whose place was not made yet holds nothing.
    FieldValue* GetField(int32_t index) override;

    // The field accessor of the types whose nodes are GenericNodes; it makes the field's place.
    static FieldValue** AccessField(Node& node, int32_t fieldIndex);

protected:
    void DoAttach(Node* parent, bool hidden) override;

private:
    void ForEachFieldNode(void (*action)(Node& child, Node& parent, bool hidden), bool hidden);

    int32_t m_kind;
    int32_t m_requiredParentKind;
    const char* m_parentText;
    std::vector<FieldValue*> m_values;
};

// A grouping node of a built-in type whose own class is not there: its children field ("children",
// or "level" and "choice" for LOD and Switch) and bounding box are the group's, every other field
// is kept as GenericNode keeps its fields.
class GenericGroupNode : public GroupingNode {
    ORBISK_TYPE(GenericGroupNode, GroupingNode)
public:
    GenericGroupNode(int32_t kind, const char* childrenField, const char* parentText);
    ~GenericGroupNode() override;

    int32_t GetKind() const override { return m_kind; }
    void CreateFieldSlots() override;
    // As GenericNode's.
    FieldValue* GetField(int32_t index) override;

    const char* GetChildrenFieldName() const { return m_childrenField; }

    static FieldValue** AccessField(Node& node, int32_t fieldIndex);

private:
    // The group's own place of a field (children, bounding box); null for the others.
    FieldValue** GroupStorage(int32_t fieldIndex);

    int32_t m_kind;
    const char* m_childrenField;
    std::vector<FieldValue*> m_values;
};

// The group that holds a world's root nodes: a Group whose kind is 60. Parent checks count it as a
// grouping node.
class RootGroupNode : public GenericGroupNode {
    ORBISK_TYPE(RootGroupNode, GenericGroupNode)
public:
    RootGroupNode();
};

} // namespace orbisk

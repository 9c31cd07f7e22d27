/*
 * Stores the fields of nodes that have no class of their own in a vector indexed by field, and
 * links the nodes named there to their parents. Node reaches the storage through the static
 * AccessField functions, which make a missing place on demand, while the GetField overrides avoid
 * that for reads. GenericGroupNode sends the children and bounding box fields to GroupingNode's
 * storage and keeps the others in its vector. Attaching and detaching pass on to child nodes only
 * with the first and the last parent.
 */
#include "core/GenericNode.h"

#include "core/FieldDecl.h"
#include "core/MFNode.h"
#include "core/NodeType.h"
#include "core/SFNode.h"

#include <cstring>

namespace orbisk {

namespace {

// Grows the vector with nulls up to the index: asking for place 5 of a vector of 2 makes its size
// 6. Growth may move the vector's storage, so the returned pointer holds only until the next call
// that grows it.
FieldValue** Slot(std::vector<FieldValue*>& values, int32_t index)
{
    if (index < 0)
        return nullptr;
    if (static_cast<size_t>(index) >= values.size())
        values.resize(static_cast<size_t>(index) + 1, nullptr);
    return &values[static_cast<size_t>(index)];
}

// Parent links are not counted: a node held elsewhere must not keep naming a parent that goes.
void ForgetParent(const std::vector<FieldValue*>& values, Node& parent)
{
    for (FieldValue* value : values) {
        std::vector<Node*> nodes;
        if (value && value->GetType() == kSFNode)
            nodes.push_back(static_cast<SFNode*>(value)->GetNode());
        else if (value && value->GetType() == kMFNode)
            nodes = static_cast<MFNode*>(value)->ToArray();
        for (Node* node : nodes) {
            // The same parent can be recorded more than once, so removal repeats until none is
            // found.
            while (node && node->RemoveParent(&parent)) { }
        }
    }
}

void DeleteValues(std::vector<FieldValue*>& values)
{
    for (FieldValue*& value : values) {
        delete value;
        value = nullptr;
    }
}

// A null name on either side matches nothing, so a group without a children field name simply has
// no such field.
bool IsNamed(const FieldDecl* decl, const char* name)
{
    return decl && decl->Name() && name && std::strcmp(decl->Name(), name) == 0;
}

bool IsMadePlace(const std::vector<FieldValue*>& values, int32_t index)
{
    return index >= 0 && static_cast<size_t>(index) < values.size();
}

} // namespace

// Applies an event to the field paired with it and then announces the result. An event with no
// paired field, or a value of another type, changes nothing.
void StoreExposedFieldEvent(Node& node, int32_t eventIn, const FieldValue& value)
{
    NodeType* type = node.GetNodeType();
    const EventDecl* event = type ? type->GetEventInDecl(eventIn) : nullptr;
    const FieldDecl* field = event ? event->GetPairedField() : nullptr;
    if (!field || field->GetFieldType() != value.GetType())
        return;
    int32_t index = field->GetIndex();
    // Assign lets a multiple value carry out the event's edit on what is stored; with nothing
    // stored yet, a clone becomes the field.
    if (FieldValue* stored = node.GetField(index))
        stored->Assign(value);
    else
        node.SetField(index, value.Clone());
    // Read again because the field may just have been set. What goes out is the stored result, not
    // the event: after an append the whole list is sent.
    const FieldValue* stored = node.GetField(index);
    const EventDecl* changed = field->GetEvent(kEventOut);
    if (stored && changed)
        node.SetEventOut(changed->GetIndex(), *stored, EventCascade::Current);
}

GenericNode::GenericNode(int32_t kind, int32_t requiredParentKind, const char* parentText)
    : m_kind(kind)
    , m_requiredParentKind(requiredParentKind)
    , m_parentText(parentText)
{
}

GenericNode::~GenericNode()
{
    // The parent links must go while the values still name the nodes; once the values are deleted,
    // the nodes cannot be found.
    ForgetParent(m_values, *this);
    DeleteValues(m_values);
}

FieldValue* GenericNode::GetField(int32_t index)
{
    // A place not made yet would be made empty by the accessor: a read writes nothing.
    const NodeType* type = GetNodeType();
    if (type && type->StoresFieldsWith(&AccessField) && !IsMadePlace(m_values, index))
        return nullptr;
    return Node::GetField(index);
}

FieldValue** GenericNode::AccessField(Node& node, int32_t fieldIndex)
{
    auto* generic = As<GenericNode>(&node);
    return generic ? Slot(generic->m_values, fieldIndex) : nullptr;
}

void GenericNode::ForEachFieldNode(
    void (*action)(Node& child, Node& parent, bool hidden), bool hidden)
{
    // Walks a copy because the action may reach AccessField and grow m_values, which would break
    // the iteration. Only the pointers are copied, so the action must not delete the values.
    for (FieldValue* value : std::vector<FieldValue*>(m_values)) {
        if (!value)
            continue;
        if (value->GetType() == kSFNode) {
            if (Node* child = static_cast<SFNode*>(value)->GetNode())
                action(*child, *this, hidden);
        } else if (value->GetType() == kMFNode) {
            for (Node* child : static_cast<MFNode*>(value)->ToArray()) {
                if (child)
                    action(*child, *this, hidden);
            }
        }
    }
}

// The parent is added before the check, which receives no parent itself, and is taken off again if
// the check fails. Children are attached only when this is the first parent: a node used in two
// groups attaches them once, and DetachFrom lets them go when the second group leaves.
void GenericNode::DoAttach(Node* parent, bool hidden)
{
    AddParent(parent);
    if (m_requiredParentKind && !CheckParentKind(m_requiredParentKind, m_parentText)) {
        RemoveParent(parent);
        return;
    }
    // A Script's node fields name nodes that live elsewhere in the scene: they are not its
    // children.
    if (m_kind == kKindScript || GetParents().size() != 1)
        return;
    ForEachFieldNode(
        [](Node& child, Node& self, bool childHidden) { child.AttachTo(&self, childHidden); },
        hidden);
}

void GenericNode::DetachFrom(Node* parent)
{
    // A parent that was not recorded ends the call here, so a stray detach does not reach the
    // children.
    if (!RemoveParent(parent) || m_kind == kKindScript || !GetParents().empty())
        return;
    ForEachFieldNode([](Node& child, Node& self, bool) { child.DetachFrom(&self); }, false);
}

GenericGroupNode::GenericGroupNode(int32_t kind, const char* childrenField, const char* parentText)
    : GroupingNode(parentText)
    , m_kind(kind)
    , m_childrenField(childrenField)
{
}

GenericGroupNode::~GenericGroupNode()
{
    ForgetParent(m_values, *this);
    DeleteValues(m_values);
}

// Finds the base class storage by field name, or null for a field kept in m_values. The node type
// must be set; both callers test it first. The children field must also be an MFNode.
FieldValue** GenericGroupNode::GroupStorage(int32_t fieldIndex)
{
    const FieldDecl* decl = GetNodeType()->GetFieldDecl(fieldIndex);
    if (IsNamed(decl, m_childrenField) && decl->GetFieldType() == kMFNode)
        return ChildrenStorage();
    if (IsNamed(decl, "bboxCenter"))
        return BboxCenterStorage();
    if (IsNamed(decl, "bboxSize"))
        return BboxSizeStorage();
    return nullptr;
}

FieldValue* GenericGroupNode::GetField(int32_t index)
{
    // As GenericNode's: only the group's own fields and places made already are read.
    const NodeType* type = GetNodeType();
    if (type && type->StoresFieldsWith(&AccessField) && !IsMadePlace(m_values, index)
        && !GroupStorage(index))
        return nullptr;
    return Node::GetField(index);
}

FieldValue** GenericGroupNode::AccessField(Node& node, int32_t fieldIndex)
{
    auto* group = As<GenericGroupNode>(&node);
    if (!group || !node.GetNodeType())
        return nullptr;
    // The group's own storage comes first, so the children and box fields are never written to
    // m_values.
    if (FieldValue** storage = group->GroupStorage(fieldIndex))
        return storage;
    return Slot(group->m_values, fieldIndex);
}

// Records which eventOut reports changes of the children, found through the field's declaration;
// -1 means there is none.
void GenericGroupNode::CreateFieldSlots()
{
    GroupingNode::CreateFieldSlots();
    const FieldDecl* children
        = GetNodeType() && m_childrenField ? GetNodeType()->FindField(m_childrenField) : nullptr;
    const EventDecl* changed = children ? children->GetEvent(kEventOut) : nullptr;
    SetChildrenChangedIndex(changed ? changed->GetIndex() : -1);
}

RootGroupNode::RootGroupNode()
    : GenericGroupNode(kKindRootGroup, "children", kGroupParentText)
{
}

} // namespace orbisk

#include "core/Event.h"
#include "core/FieldDecl.h"
#include "core/FieldSlot.h"
#include "core/FieldTypes.h"
#include "core/MessageIds.h"
#include "core/Node.h"
#include "core/NodeType.h"
#include "runtime/BrowserComponent.h"
#include "script/ScriptMachine.h"
#include "script/VsArgs.h"
#include "script/VsBrowser.h"
#include "script/VsException.h"
#include "script/VsFieldValues.h"
#include "script/VsHeap.h"
#include "script/VsLibrary.h"
#include "script/VsProgram.h"
#include "script/VsSFTypes.h"

#include <memory>
#include <string>
#include <utility>

namespace orbisk {

namespace {

constexpr const char* kSFNodeName = "SFNode";

// A node's text walks its fields and their defaults and its children's: about two instructions'
// time for each byte it writes.
constexpr int64_t kNodeTextStepsPerByte = 2;
// A read of a node's field by name: its declaration looked up among the node type's, its slot
// found and its value converted into the object kept for that name.
constexpr int64_t kFieldReadSteps = 64;

VsValue& NodeToString(VsValue& result, VsValue thisValue, VsValue)
{
    VsSFFieldText(result, thisValue, kVsClassSFNode, kSFNode, kSFNodeName);
    ScriptMachine::ChargeWork(kNodeTextStepsPerByte * result.GetString().Length());
    return result;
}

constexpr VsSFMethodRow kNodeRows[] = {
    { "toString", &NodeToString },
};
const VsSFMethodTable kNodeMethods { kSFNodeName, kNodeRows };

// The field, eventOut or eventIn of that name in the node's type.
FieldDecl* FindDeclaration(Node& node, std::string_view name)
{
    const NodeType* type = node.GetNodeType();
    FieldDecl* decl = type ? type->FindDeclaration(name) : nullptr;
    if (!decl)
        throw VsException(kVsErrUnknownFieldOrEvent, name);
    return decl;
}

bool IsEventOf(const FieldDecl& decl, int32_t direction)
{
    const EventDecl* event = AsEventDecl(&decl);
    return event && event->GetDirection() == direction;
}

// Queues the event the script sent: it costs the call what converting and copying its value
// takes, and holds its bytes against the script's bounds until the node has handled it.
void QueueSent(Node& node, const FieldDecl& eventIn, std::unique_ptr<FieldValue> value)
{
    const int64_t bytes = kQueuedEventBytes + FieldValueBytes(*value);
    HeldBytes held = VsHandOn(kVsEventSteps + bytes / 2, bytes);
    node.QueueEvent(eventIn.GetIndex(), std::move(value), true, std::move(held));
}

} // namespace

VsSFNode::VsSFNode(Node* node)
    : m_node(node)
{
    kNodeMethods.Define(*this);
}

// The node's count goes back before the properties: nothing in them reaches the node.
VsSFNode::~VsSFNode() = default;

VsObject* VsSFNode::NewInstance() const
{
    auto copy = std::make_unique<VsSFNode>(m_node.Get());
    CopyMethods(*copy);
    return copy.release();
}

VsValue VsSFNode::FindMethod(std::string_view name)
{
    const VsProperty* own = FindProperty(name);
    return own && own->value.IsFunction() ? own->value : VsValue();
}

VsValue VsSFNode::GetProperty(std::string_view name)
{
    // The methods are properties of their own, and a node without one still has them.
    if (VsValue method = FindMethod(name); method.IsFunction())
        return method;
    if (!m_node)
        throw VsException(kVsErrReadNullNode);
    ScriptMachine::ChargeWork(kFieldReadSteps);
    FieldDecl* decl = FindDeclaration(*m_node, name);
    const FieldDecl* eventOut = decl;
    if (!decl->IsEvent()) {
        if (!decl->IsExposed())
            throw VsException(kVsErrReadField, name);
        eventOut = decl->GetEvent(kEventOut);
    } else if (!IsEventOf(*decl, kEventOut)) {
        throw VsException(kVsErrReadEventIn, name);
    }
    const FieldSlot* slot = eventOut ? m_node->GetFieldSlot(eventOut->GetIndex()) : nullptr;
    const FieldValue* value = slot ? slot->GetValue() : nullptr;
    if (!value)
        throw VsException(kVsErrEventOutUnavailable, name);

    // One property per name read, rewritten in place: a script holding the object sees it change.
    VsProperty* property = FindProperty(name);
    if (!property) {
        AddProperty(name, VsValue());
        property = FindElement(GetPropertyCount() - 1);
    }
    VsValue cached = property->value;
    FieldToVsValue(this, decl->GetFieldType(), value, cached);
    StoreValue(*property, cached);
    return property->value;
}

void VsSFNode::SetProperty(std::string_view name, const VsValue& value)
{
    if (!m_node)
        throw VsException(kVsErrWriteNullNode);
    FieldDecl* decl = FindDeclaration(*m_node, name);
    const FieldDecl* eventIn = decl;
    if (!decl->IsEvent()) {
        if (!decl->IsExposed())
            throw VsException(kVsErrWriteField, name);
        eventIn = decl->GetEvent(kEventIn);
    } else if (!IsEventOf(*decl, kEventIn)) {
        throw VsException(kVsErrWriteEventOut, name);
    }
    if (!eventIn)
        throw VsException(kVsErrUnknownFieldOrEvent, name);
    const int32_t type = eventIn->GetFieldType();
    std::unique_ptr<FieldValue> field = VsValueToField(type, value);
    if (!field)
        throw VsException(kVsErrCannotConvert, value.TypeName(), FieldTypeName(type));
    QueueSent(*m_node, *eventIn, std::move(field));
}

void VsSFNode::ChildChanged(VsObject* child)
{
    const VsProperty* holder = nullptr;
    for (int32_t i = 0; i < GetPropertyCount() && !holder; ++i) {
        const VsProperty* property = FindElement(i);
        if (property->value.GetObject() == child)
            holder = property;
    }
    // An object no property holds any more (replaced meanwhile) stands for no field.
    if (!holder || !m_node)
        return;
    const std::string_view name = holder->name.View();
    FieldDecl* decl = FindDeclaration(*m_node, name);
    if (decl->IsEvent())
        throw VsException(kVsErrWriteEventOut, name);
    const FieldDecl* eventIn = decl->GetEvent(kEventIn);
    if (!eventIn)
        throw VsException(kVsErrWriteField, name);
    VsValue borrowed;
    borrowed.SetObjectBorrowed(child);
    const int32_t type = eventIn->GetFieldType();
    std::unique_ptr<FieldValue> field = VsValueToField(type, borrowed);
    if (!field)
        throw VsException(kVsErrCannotConvert, borrowed.TypeName(), FieldTypeName(type));
    QueueSent(*m_node, *eventIn, std::move(field));
}

bool VsSFNode::Equals(VsObject* other)
{
    if (!other)
        return !m_node;
    if (auto* node = dynamic_cast<VsSFNode*>(other))
        return node->m_node.Get() == m_node.Get();
    if (auto* program = dynamic_cast<VsProgram*>(other))
        return program->GetScriptNode() == m_node.Get();
    return false;
}

VsValue& VsConstructSFNode(VsValue& result, VsValue thisValue, VsValue arguments)
{
    String text;
    VsArgsString(arguments, "SFNode", nullptr, text);
    VsConstructInto(thisValue, VsSFNode::CompileNode(text.View()).release(), "SFNode");
    return result;
}

std::unique_ptr<VsSFNode> VsSFNode::CompileNode(std::string_view text)
{
    constexpr const char* kMethod = "VsSFNode";
    std::optional<CreatedNodes> created = VsCreateVrmlFromString(text);
    if (!created || created->nodes.size() != 1 || !created->nodes.front())
        ThrowInvalidParameters(kMethod, kSFNodeName);
    HeldBytes held = VsHoldMadeNodes(created->madeCount);
    auto object = std::make_unique<VsSFNode>(created->nodes.front().Get());
    object->HoldMade(std::move(held));
    return object;
}

} // namespace orbisk

#include "nodes/SwitchNode.h"

#include "core/BuiltinNodeTypes.h"
#include "core/MFNode.h"
#include "core/SFInt32.h"
#include "nodes/GroupNode.h"

namespace orbisk {

namespace {

enum EventOut : int32_t {
    kChoiceChanged = BuiltinEventOutIndex(BuiltinType::Switch, "choice_changed"),
    kWhichChoiceChanged = BuiltinEventOutIndex(BuiltinType::Switch, "whichChoice_changed"),
};

} // namespace

const NodeFieldBinding SwitchNode::kFields[] = {
    ORBISK_GROUPING_FIELDS("choice"),
    BindField<&SwitchNode::m_whichChoice>("whichChoice"),
};
const NodeEventBinding SwitchNode::kEvents[] = {
    BindEventIn<&SwitchNode::SetChoice>("choice"),
    BindEventIn<&SwitchNode::SetWhichChoice>("whichChoice"),
};
const NodeClassDescriptor SwitchNode::kClass
    = { "Switch", &MakeNode<SwitchNode>, kFields, kEvents };

SwitchNode::SwitchNode()
    : GroupingNode("Switch")
{
    SetChildrenChangedIndex(kChoiceChanged);
}

SwitchNode::~SwitchNode()
{
    DeleteGroupFieldValues(kFields);
}

Node* SwitchNode::GetChosen() const
{
    MFNode* choice = GetChildren();
    int32_t which = m_whichChoice ? m_whichChoice->GetValue() : -1;
    if (!choice || which < 0 || which >= choice->GetCount())
        return nullptr;
    return choice->Get1Value(which);
}

void SwitchNode::DoAttach(Node* parent, bool hidden)
{
    RenderObject* frame = BeginAttach(parent);
    if (!frame)
        return;
    if (Node* chosen = GetChosen())
        chosen->AttachTo(this, hidden);
    frame->InvalidateBounds();
    Refresh();
}

void SwitchNode::SetWhichChoice(const SFInt32& value)
{
    Node* old = GetChosen();
    if (!m_whichChoice)
        m_whichChoice = new SFInt32();
    m_whichChoice->SetValue(value.GetValue());
    Node* chosen = GetChosen();
    if (old != chosen) {
        DetachChild(old);
        AttachChild(chosen);
    }
    if (MFNode* choice = GetChildren()) {
        for (Node* node : choice->ToArray()) {
            if (node && node == chosen)
                node->ShowFrom(this);
            else if (node)
                node->HideFrom(this);
        }
    }
    SetEventOut(kWhichChoiceChanged, value, true);
}

void SwitchNode::SetChoice(const MFNode& value)
{
    DetachChild(GetChosen());
    MFNode& choice = EnsureChildren();
    choice.Assign(value);
    AttachChild(GetChosen());
    std::unique_ptr<FieldValue> copy = choice.Clone();
    SetEventOut(kChoiceChanged, *copy, true);
}

void SwitchNode::ShowFrom(Node* ancestor)
{
    if (Node* chosen = GetChosen())
        chosen->ShowFrom(this);
}

void SwitchNode::HideFrom(Node* ancestor)
{
    if (Node* chosen = GetChosen())
        chosen->HideFrom(this);
}

void SwitchNode::Update()
{
    if (GetModified() == 0)
        return;
    SetModified(0);
    if (Node* chosen = GetChosen())
        chosen->Update();
}

} // namespace orbisk

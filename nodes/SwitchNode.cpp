/*
 * Shows one of a list of child nodes, in one of two ways depending on the frames it has. When all
 * frames are SwitchFrameObjects, AttachChoices builds the choices into numbered slots and
 * SetWhichChoice merely selects a slot. Otherwise just the chosen node is attached, and a new
 * choice detaches the old node and attaches the new one. GetChosen turns whichChoice into a node
 * for both ways, so its answer changes as soon as either field is stored.
 */
#include "nodes/SwitchNode.h"

#include "core/BuiltinNodeTypes.h"
#include "core/MFNode.h"
#include "core/SFInt32.h"
#include "geometry/SwitchFrameObject.h"
#include "nodes/GroupNode.h"
#include "render/RenderSceneContext.h"

#include <algorithm>
#include <vector>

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
    // The base keeps the children that this node exposes as choice, so it is given the index of
    // choice_changed.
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
    // With three choices, 0 to 2 pick a node, while -1, 3 or a missing list give null.
    if (!choice || which < 0 || which >= choice->GetCount())
        return nullptr;
    return choice->Get1Value(which);
}

std::unique_ptr<RenderObject> SwitchNode::MakeFrame(RenderObject* parentFrame)
{
    // Slots need a current render scene context; without one the plain grouping frame is made and
    // AttachChoices takes its single-choice path.
    if (!RenderSceneContext::Current())
        return GroupingNode::MakeFrame(parentFrame);
    return std::make_unique<SwitchFrameObject>(this, parentFrame);
}

bool SwitchNode::HasSwitchFrames() const
{
    const auto& frames = GetFrames();
    // all_of is true for an empty range, so the emptiness test keeps an unattached Switch out of
    // the slot path.
    return !frames.empty() && std::all_of(frames.begin(), frames.end(), [](const auto& frame) {
        return IsA<SwitchFrameObject>(frame.get());
    });
}

// Under a Switch frame every choice is built once into its own slot and only the chosen one is
// shown, so a Switch used as a flip-book changes whichChoice without building anything. A frame
// without a renderer takes the chosen choice alone.
void SwitchNode::AttachChoices(RenderObject& frame, bool hidden)
{
    auto* switchFrame = As<SwitchFrameObject>(&frame);
    if (!switchFrame) {
        if (Node* chosen = GetChosen())
            chosen->AttachTo(this, hidden);
        return;
    }
    MFNode* choice = GetChildren();
    const std::vector<Node*> nodes = choice ? choice->ToArray() : std::vector<Node*>();
    const int32_t which = m_whichChoice ? m_whichChoice->GetValue() : -1;
    for (int32_t i = 0; i < static_cast<int32_t>(nodes.size()); ++i) {
        // The slot number is the position in choice with null entries counted: for A, null, B,
        // node B goes into slot 2, the number SelectChoice gets for whichChoice 2.
        switchFrame->SetBuildSlot(i);
        if (!nodes[i])
            continue;
        nodes[i]->AttachTo(this, hidden);
        // Sounds and sensors of the choices not shown keep quiet.
        if (i == which)
            nodes[i]->ShowFrom(this);
        else
            nodes[i]->HideFrom(this);
    }
}

void SwitchNode::DoAttach(Node* parent, bool hidden)
{
    RenderObject* frame = BeginAttach(parent);
    if (!frame)
        return;
    AttachChoices(*frame, hidden);
    frame->InvalidateBounds();
    Refresh();
}

void SwitchNode::SetWhichChoice(const SFInt32& value)
{
    // Must be read before the new value is stored, since GetChosen looks at m_whichChoice.
    Node* old = GetChosen();
    if (!m_whichChoice)
        m_whichChoice = new SFInt32();
    m_whichChoice->SetValue(value.GetValue());
    Node* chosen = GetChosen();
    if (HasSwitchFrames()) {
        for (const auto& frame : GetFrames())
            static_cast<SwitchFrameObject&>(*frame).SelectChoice(value.GetValue());
    } else if (old != chosen) {
        DetachChild(old);
        AttachChild(chosen);
    }
    if (MFNode* choice = GetChildren()) {
        // Compares nodes, not positions: if A stands at 0 and 2 and whichChoice is 0, neither
        // entry hides A.
        for (Node* node : choice->ToArray()) {
            if (node && node == chosen)
                node->ShowFrom(this);
            else if (node)
                node->HideFrom(this);
        }
    }
    SetEventOut(kWhichChoiceChanged, value, EventCascade::Current);
}

void SwitchNode::SetChoice(const MFNode& value)
{
    if (!HasSwitchFrames()) {
        // The old chosen node has to be found and detached before Assign replaces the list it is
        // looked up in.
        DetachChild(GetChosen());
        EnsureChildren().Assign(value);
        AttachChild(GetChosen());
    } else {
        for (Node* node : EnsureChildren().ToArray())
            DetachChild(node);
        EnsureChildren().Assign(value);
        // The loop below runs over its own list of pointers, so it does not depend on the frame
        // container while choices attach.
        std::vector<RenderObject*> frames;
        for (const auto& frame : GetFrames())
            frames.push_back(frame.get());
        for (RenderObject* frame : frames) {
            // AttachTo is given this node but no frame, so the frame being refilled is made the
            // current one first.
            SetRenderObject(frame);
            AttachChoices(*frame, false);
            frame->FlagBoundsStale();
        }
        Refresh();
    }
    MFNode& choice = EnsureChildren();
    // The event carries a copy, so a cascade that alters choice does not alter the value being
    // sent.
    std::unique_ptr<FieldValue> copy = choice.Clone();
    SetEventOut(kChoiceChanged, *copy, EventCascade::Current);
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
    // Cleared before the child updates, so a change flagged during that update is kept for the
    // next one.
    SetModified(0);
    if (Node* chosen = GetChosen())
        chosen->Update();
}

} // namespace orbisk

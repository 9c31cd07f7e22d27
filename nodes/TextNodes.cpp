/*
 * Holds the fields of Text and FontStyle and turns changes of a Text into rebuilds. Attaching a
 * TextNode attaches its font style, builds a TextVisual for the shape's frame and lists the node
 * with the current view. The setters store a value, send its changed event and then call
 * ChildChanged, so a rebuild finds the new value in place. The listing ends when the last parent
 * leaves or the node is destroyed, whichever comes first.
 */
#include "nodes/TextNodes.h"

#include "core/BuiltinNodeTypes.h"
#include "core/MFFloat.h"
#include "core/MFString.h"
#include "core/SFBool.h"
#include "core/SFFloat.h"
#include "core/SFNode.h"
#include "core/SFString.h"
#include "geometry/TextVisuals.h"
#include "render/RenderSceneContext.h"
#include "render/RenderView.h"

#include <utility>

namespace orbisk {

namespace {

// The code the Text setters hand to ChildChanged to ask for a rebuild.
constexpr int32_t kRebuild = 0;

// Assigns into the existing value object, or allocates one if the field was never set; the node
// owns it and its destructor deletes it.
template <typename Value> void Store(Value*& stored, const Value& value)
{
    if (stored)
        stored->Assign(value);
    else
        stored = new Value(value);
}

} // namespace

// Text: string 0, fontStyle 1, length 2, maxExtent 3.

const NodeFieldBinding TextNode::kFields[] = {
    BindField<&TextNode::m_string>("string"),
    BindField<&TextNode::m_fontStyle>("fontStyle"),
    BindField<&TextNode::m_length>("length"),
    BindField<&TextNode::m_maxExtent>("maxExtent"),
};
const NodeEventBinding TextNode::kEvents[] = {
    BindEventIn<&TextNode::SetString>("string"),
    BindEventIn<&TextNode::SetFontStyle>("fontStyle"),
    BindEventIn<&TextNode::SetLength>("length"),
    BindEventIn<&TextNode::SetMaxExtent>("maxExtent"),
};
const NodeClassDescriptor TextNode::kClass = { "Text", &MakeNode<TextNode>, kFields, kEvents };

TextNode::~TextNode()
{
    // Still listed if the node dies while attached; the view must drop its pointer before the node
    // is gone.
    if (m_view)
        m_view->RemoveTextNode(this);
    DeleteFieldValues(*this, kFields);
}

void TextNode::DoAttach(Node* parent, bool hidden)
{
    if (!AcceptShapeParent(parent, "Text"))
        return;
    // Comes before the visual is made, so the font style is already attached when TextVisual is
    // constructed.
    AttachChildren(hidden);
    if (BuildsVisuals())
        KeepVisual(std::make_unique<TextVisual>(this, GetShapeFrame()));
    // Listed once while attached: a Shape attaches its geometry again for every rebuild, and a
    // rebuild of the view's Text nodes must not list them again.
    RenderSceneContext* context = RenderSceneContext::Current();
    // Without a render scene context there is no view, and the node stays unlisted until an
    // attachment that finds one.
    RenderView* view = context ? context->GetView() : nullptr;
    if (!view || m_view)
        return;
    m_view = view;
    view->AddTextNode(this);
}

void TextNode::AttachChildren(bool hidden)
{
    if (m_fontStyle)
        m_fontStyle->AttachTo(this, hidden);
}

void TextNode::DetachFrom(Node* parent)
{
    // The base call comes first because the test below looks at the parents that remain.
    GeometryNode::DetachFrom(parent);
    // m_view is cleared before the call, so neither a repeated detach nor the destructor removes
    // the node a second time.
    if (GetParents().empty() && m_view)
        std::exchange(m_view, nullptr)->RemoveTextNode(this);
}

void TextNode::SetString(const MFString& value)
{
    Store(m_string, value);
    SetEventOut(
        BuiltinEventOutIndex(BuiltinType::Text, "string_changed"), value, EventCascade::Current);
    ChildChanged(kRebuild);
}

void TextNode::SetFontStyle(const SFNode& value)
{
    // ReplaceNodeField is handed the event index, so no SetEventOut follows here, and a false
    // result skips the rebuild.
    if (ReplaceNodeField(
            m_fontStyle, value, BuiltinEventOutIndex(BuiltinType::Text, "fontStyle_changed")))
        ChildChanged(kRebuild);
}

void TextNode::SetLength(const MFFloat& value)
{
    Store(m_length, value);
    SetEventOut(
        BuiltinEventOutIndex(BuiltinType::Text, "length_changed"), value, EventCascade::Current);
    ChildChanged(kRebuild);
}

void TextNode::SetMaxExtent(const SFFloat& value)
{
    delete m_maxExtent;
    m_maxExtent = new SFFloat(value);
    SetEventOut(
        BuiltinEventOutIndex(BuiltinType::Text, "maxExtent_changed"), value, EventCascade::Current);
    ChildChanged(kRebuild);
}

// FontStyle.

const NodeFieldBinding FontStyleNode::kFields[] = {
    BindField<&FontStyleNode::m_family>("family"),
    BindField<&FontStyleNode::m_horizontal>("horizontal"),
    BindField<&FontStyleNode::m_justify>("justify"),
    BindField<&FontStyleNode::m_language>("language"),
    BindField<&FontStyleNode::m_leftToRight>("leftToRight"),
    BindField<&FontStyleNode::m_size>("size"),
    BindField<&FontStyleNode::m_spacing>("spacing"),
    BindField<&FontStyleNode::m_style>("style"),
    BindField<&FontStyleNode::m_topToBottom>("topToBottom"),
};
// The empty last entry means FontStyle binds no eventIns, so it needs no setters.
const NodeClassDescriptor FontStyleNode::kClass
    = { "FontStyle", &MakeNode<FontStyleNode>, kFields, {} };

FontStyleNode::~FontStyleNode()
{
    DeleteFieldValues(*this, kFields);
}

} // namespace orbisk

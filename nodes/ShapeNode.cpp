/*
 * Keeps one entry for each place the shape is attached and carries changes to the visual in each.
 * Attaching has the geometry node build a visual under the enclosing group's frame, then pushes
 * material, texture and texture transform into it; detaching finds the entry again by that frame.
 * Replacing the geometry rebuilds the visuals of the existing entries at once, while replacing the
 * appearance only raises change codes. Update later reads those codes as bits of the modified word
 * and applies them to each visual.
 */
#include "nodes/ShapeNode.h"

#include "core/BuiltinNodeTypes.h"
#include "core/RenderableNode.h"
#include "core/SFNode.h"
#include "geometry/GeometryVisual.h"
#include "nodes/AppearanceNode.h"
#include "nodes/GeometryNode.h"
#include "nodes/NodeFieldSupport.h"
#include "nodes/TextureTransformNode.h"

#include <algorithm>

namespace orbisk {

namespace {

enum EventOut : int32_t {
    kAppearanceChanged = BuiltinEventOutIndex(BuiltinType::Shape, "appearance_changed"),
    kGeometryChanged = BuiltinEventOutIndex(BuiltinType::Shape, "geometry_changed"),
};

// Bit n of the word stands for change code n: a mask of 14 (binary 1110) holds codes 1, 2 and 3,
// but not 0.
bool Has(int32_t mask, int32_t bit)
{
    return (mask & (1 << bit)) != 0;
}

} // namespace

const NodeFieldBinding ShapeNode::kFields[] = {
    BindField<&ShapeNode::m_appearance>("appearance"),
    BindField<&ShapeNode::m_geometry>("geometry"),
};
const NodeEventBinding ShapeNode::kEvents[] = {
    BindEventIn<&ShapeNode::SetAppearance>("appearance"),
    BindEventIn<&ShapeNode::SetGeometry>("geometry"),
};
const NodeClassDescriptor ShapeNode::kClass = { "Shape", &MakeNode<ShapeNode>, kFields, kEvents };

ShapeNode::~ShapeNode()
{
    for (Entry& entry : m_entries)
        DropVisual(entry);
    m_entries.clear();
    DeleteFieldValues(*this, kFields);
}

// With two or more entries there is no single answer, so the result is null; a lone entry without
// a visual gives null as well.
RenderObject* ShapeNode::GetRenderObject()
{
    return m_entries.size() == 1 ? m_entries.front().visual.get() : nullptr;
}

int32_t ShapeNode::GetVisualCount() const
{
    return static_cast<int32_t>(std::count_if(m_entries.begin(), m_entries.end(),
        [](const Entry& entry) { return entry.visual != nullptr; }));
}

// The index runs over entries, including those without a visual, so GetVisualCount is no bound for
// it: with entries {null, A} the count is 1 and A is at index 1.
GeometryVisual* ShapeNode::GetVisual(int32_t entry) const
{
    return entry >= 0 && entry < static_cast<int32_t>(m_entries.size())
        ? m_entries[entry].visual.get()
        : nullptr;
}

AppearanceNode* ShapeNode::GetAppearance() const
{
    return As<AppearanceNode>(ImplementationOf(m_appearance));
}

// Missing parts are pushed as null rather than skipped, so a visual does not keep values from an
// earlier Appearance.
void ShapeNode::PushAppearance(GeometryVisual& visual) const
{
    AppearanceNode* appearance = GetAppearance();
    auto* transform
        = As<TextureTransformNode>(appearance ? appearance->GetTextureTransformNode() : nullptr);
    visual.ResetTextureCoordinates(transform ? &transform->GetValues() : nullptr);
    visual.SetMaterial(appearance ? appearance->GetMaterialObject() : nullptr);
    visual.SetTexture(appearance ? appearance->GetTextureResource() : nullptr);
}

std::unique_ptr<GeometryVisual> ShapeNode::BuildVisual(RenderObject* frame)
{
    Node* held = m_geometry ? m_geometry->GetNode() : nullptr;
    if (!held)
        return nullptr;
    // AttachTo passes the geometry only this node, so the frame is handed over through
    // m_buildFrame, which is set just for the length of that call.
    m_buildFrame = frame;
    held->AttachTo(this, false);
    m_buildFrame = nullptr;
    auto* geometry = As<GeometryNode>(held->GetImplementation());
    return geometry ? geometry->TakeVisual() : nullptr;
}

void ShapeNode::DropVisual(Entry& entry)
{
    if (!entry.visual)
        return;
    // The frame has to let go of the child before the reset frees it, or it would be left with a
    // dangling pointer.
    if (RenderObject* frame = entry.visual->GetParent())
        frame->RemoveChildObject(entry.visual.get());
    entry.visual.reset();
}

void ShapeNode::DoAttach(Node* parent, bool hidden)
{
    m_secondary = hidden;
    AddParent(parent);
    // The check takes no parent argument, so the link is added first and withdrawn on failure,
    // before an entry is made.
    if (!CheckParentKind(kKindGrouping, "Shape")) {
        RemoveParent(parent);
        return;
    }
    m_enclosingGroup = parent ? parent->GetEnclosingGroup() : nullptr;
    auto* group = As<RenderableNode>(m_enclosingGroup);
    RenderObject* frame = group ? group->GetCurrentRenderObject() : nullptr;
    if (m_appearance)
        m_appearance->AttachTo(this, hidden);
    std::unique_ptr<GeometryVisual> visual = hidden ? nullptr : BuildVisual(frame);
    // An entry is made even when the visual is null (hidden, or no geometry): DetachFrom looks it
    // up by frame, and SetGeometry can fill it later.
    m_entries.insert(m_entries.begin(), Entry { std::move(visual), frame });
    if (GeometryVisual* added = m_entries.front().visual.get())
        PushAppearance(*added);
    SetModified(0);
}

void ShapeNode::ForgetGeometry()
{
    Node* held = m_geometry ? m_geometry->GetNode() : nullptr;
    // Repeats until RemoveParent reports that no link to this shape is left.
    while (held && held->RemoveParent(this)) { }
}

void ShapeNode::DetachFrom(Node* parent)
{
    if (!parent || !RemoveParent(parent))
        return;
    if (m_appearance)
        m_appearance->DetachFrom(this);
    Node* group = parent->GetEnclosingGroup();
    auto* renderable = As<RenderableNode>(group);
    RenderObject* frame = renderable ? renderable->GetCurrentRenderObject() : nullptr;
    // The frame is the key. If two entries share one, the search takes the newer, as new entries
    // go in at the front.
    auto it = std::find_if(m_entries.begin(), m_entries.end(),
        [frame](const Entry& entry) { return entry.frame == frame; });
    if (it != m_entries.end()) {
        DropVisual(*it);
        m_entries.erase(it);
    }
    // The geometry is linked to the shape as a whole, not to one attachment, so the link stays
    // until the last parent is gone.
    if (GetParents().empty())
        ForgetGeometry();
}

void ShapeNode::SetAppearance(const SFNode& value)
{
    // Detaching and freeing both work through the old value, so they come before the pointer is
    // replaced.
    if (m_appearance)
        m_appearance->DetachFrom(this);
    DeleteFieldValue(m_appearance, *this);
    m_appearance = new SFNode(value);
    m_appearance->AttachTo(this, false);
    SetEventOut(kAppearanceChanged, SFNode(value), EventCascade::Current);
    // Codes 1, 2 and 3 make Update push the material, texture and texture transform again; the
    // geometry stays as built.
    ChildChanged(1);
    ChildChanged(2);
    ChildChanged(3);
}

void ShapeNode::SetGeometry(const SFNode& value)
{
    for (Entry& entry : m_entries)
        DropVisual(entry);
    // ForgetGeometry reaches the old node through m_geometry, so it must run before the delete.
    ForgetGeometry();
    delete m_geometry;
    m_geometry = new SFNode(value);
    // m_secondary holds the hidden flag of the latest attachment; while it is set, the entries
    // stay without visuals.
    if (!m_secondary && m_geometry->GetNode()) {
        for (Entry& entry : m_entries) {
            entry.visual = BuildVisual(entry.frame);
            if (entry.visual)
                PushAppearance(*entry.visual);
        }
    }
    SetModified(0);
    SetEventOut(kGeometryChanged, SFNode(value), EventCascade::Current);
}

void ShapeNode::Update()
{
    int32_t mask = GetModified();
    if (mask == 0 || m_entries.empty()) {
        SetModified(0);
        return;
    }
    // One Appearance serves all entries, so its parts are looked up once, ahead of the loop.
    AppearanceNode* appearance = GetAppearance();
    auto* transform
        = As<TextureTransformNode>(appearance ? appearance->GetTextureTransformNode() : nullptr);
    const TextureTransformValues* values = transform ? &transform->GetValues() : nullptr;
    MaterialObject* material = appearance ? appearance->GetMaterialObject() : nullptr;
    TextureResource* texture = appearance ? appearance->GetTextureResource() : nullptr;
    for (Entry& entry : m_entries) {
        GeometryVisual* visual = entry.visual.get();
        if (!visual)
            continue;
        // Code 0, or a visual with no render object yet, means a full apply. That pushes every
        // appearance part, so the finer codes are skipped.
        if (Has(mask, 0) || !visual->GetRmObject()) {
            visual->SafeApply();
            visual->ResetTextureCoordinates(values);
            visual->SetMaterial(material);
            visual->SetTexture(texture);
            continue;
        }
        if (Has(mask, 9))
            visual->CoordinatesChanged();
        if (Has(mask, 10))
            visual->ColorsChanged();
        if (Has(mask, 11))
            visual->NormalsChanged();
        if (Has(mask, 1))
            visual->SetMaterial(material);
        // A new transform (3) or new coordinates (12) redo the coordinates and then the texture,
        // so code 2 needs its own branch only when neither is set. The mask 14 raised by
        // SetAppearance sets the material above and then takes this branch.
        if (Has(mask, 12) || Has(mask, 3)) {
            visual->ResetTextureCoordinates(values);
            visual->SetTexture(texture);
        } else if (Has(mask, 2))
            visual->SetTexture(texture);
    }
    SetModified(0);
}

} // namespace orbisk

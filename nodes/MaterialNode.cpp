/*
 * Holds the six values of a material and passes changes on in three directions: as events, to the
 * render object and to the parents. A setter first calls Change, which drops equal values, stores
 * a copy and sends the event. It then updates the material object if there is one, except for the
 * ambient intensity, and tells the parents last. DoAttach makes the material object, so before
 * that a setter only stores, sends and notifies.
 */
#include "nodes/MaterialNode.h"

#include "core/BuiltinNodeTypes.h"
#include "core/SFColor.h"
#include "core/SFFloat.h"
#include "render/MaterialObject.h"

#include <algorithm>

namespace orbisk {

namespace {

// Enumerators must be constant expressions, so these names are looked up at compile time.
enum EventOut : int32_t {
    kAmbientIntensityChanged
    = BuiltinEventOutIndex(BuiltinType::Material, "ambientIntensity_changed"),
    kDiffuseColorChanged = BuiltinEventOutIndex(BuiltinType::Material, "diffuseColor_changed"),
    kEmissiveColorChanged = BuiltinEventOutIndex(BuiltinType::Material, "emissiveColor_changed"),
    kShininessChanged = BuiltinEventOutIndex(BuiltinType::Material, "shininess_changed"),
    kSpecularColorChanged = BuiltinEventOutIndex(BuiltinType::Material, "specularColor_changed"),
    kTransparencyChanged = BuiltinEventOutIndex(BuiltinType::Material, "transparency_changed"),
};

} // namespace

const NodeFieldBinding MaterialNode::kFields[] = {
    BindField<&MaterialNode::m_ambientIntensity>("ambientIntensity"),
    BindField<&MaterialNode::m_diffuseColor>("diffuseColor"),
    BindField<&MaterialNode::m_emissiveColor>("emissiveColor"),
    BindField<&MaterialNode::m_shininess>("shininess"),
    BindField<&MaterialNode::m_specularColor>("specularColor"),
    BindField<&MaterialNode::m_transparency>("transparency"),
};
const NodeEventBinding MaterialNode::kEvents[] = {
    BindEventIn<&MaterialNode::SetAmbientIntensity>("ambientIntensity"),
    BindEventIn<&MaterialNode::SetDiffuseColor>("diffuseColor"),
    BindEventIn<&MaterialNode::SetEmissiveColor>("emissiveColor"),
    BindEventIn<&MaterialNode::SetShininess>("shininess"),
    BindEventIn<&MaterialNode::SetSpecularColor>("specularColor"),
    BindEventIn<&MaterialNode::SetTransparency>("transparency"),
};
const NodeClassDescriptor MaterialNode::kClass
    = { "Material", &MakeNode<MaterialNode>, kFields, kEvents };

MaterialNode::~MaterialNode()
{
    // Change allocates the values with new and the node holds them by plain pointer, so they are
    // released here through the field table.
    DeleteFieldValues(*this, kFields);
}

// The cast relies on DoAttach putting nothing but a MaterialObject in place; callers must expect
// null before the first accepted parent.
MaterialObject* MaterialNode::GetMaterialObject() const
{
    return static_cast<MaterialObject*>(GetCurrentRenderObject());
}

void MaterialNode::DoAttach(Node* parent, bool hidden)
{
    // The check is given no parent, so the new one is put in the list first and taken out again
    // when refused; a refused parent gets no material object made.
    AddParent(parent);
    if (!CheckParentKind(kKindAppearance, "Material")) {
        RemoveParent(parent);
        return;
    }
    // Later parents share the first one's object, and an object still present when a parent is
    // attached again is kept.
    if (GetParents().size() == 1 && !GetCurrentRenderObject())
        SetRenderObject(new MaterialObject(this));
    SetModified(0);
}

// A null stored value means that none was given yet, so the first value counts as a change
// whatever it is. After that 0.2 over 0.2 returns false and the setter stops there.
bool MaterialNode::Change(SFFloat*& stored, const SFFloat& value, int32_t eventOut)
{
    if (stored && stored->GetValue() == value.GetValue())
        return false;
    if (!stored)
        stored = new SFFloat();
    stored->SetValue(value.GetValue());
    // Sent after the store, but before the setter updates the material object.
    SetEventOut(eventOut, value, EventCascade::Current);
    return true;
}

bool MaterialNode::Change(SFColor*& stored, const SFColor& value, int32_t eventOut)
{
    // All three components must match exactly: (1, 0, 0) followed by (1, 0, 0.5) is a change.
    if (stored && std::equal(value.GetValue(), value.GetValue() + 3, stored->GetValue()))
        return false;
    if (!stored)
        stored = new SFColor();
    stored->SetValue(value.GetValue());
    SetEventOut(eventOut, value, EventCascade::Current);
    return true;
}

void MaterialNode::SetAmbientIntensity(const SFFloat& value)
{
    // The renderer has no ambient term per material.
    if (Change(m_ambientIntensity, value, kAmbientIntensityChanged))
        NotifyParents(1);
}

void MaterialNode::SetDiffuseColor(const SFColor& value)
{
    if (!Change(m_diffuseColor, value, kDiffuseColorChanged))
        return;
    if (MaterialObject* material = GetMaterialObject())
        material->SetDiffuseColor(value.GetValue());
    NotifyParents(1);
}

void MaterialNode::SetEmissiveColor(const SFColor& value)
{
    if (!Change(m_emissiveColor, value, kEmissiveColorChanged))
        return;
    if (MaterialObject* material = GetMaterialObject())
        material->SetEmissiveColor(value.GetValue());
    NotifyParents(1);
}

void MaterialNode::SetShininess(const SFFloat& value)
{
    if (!Change(m_shininess, value, kShininessChanged))
        return;
    if (MaterialObject* material = GetMaterialObject())
        material->SetShininess(value.GetValue());
    NotifyParents(1);
}

void MaterialNode::SetSpecularColor(const SFColor& value)
{
    if (!Change(m_specularColor, value, kSpecularColorChanged))
        return;
    if (MaterialObject* material = GetMaterialObject())
        material->SetSpecularColor(value.GetValue());
    NotifyParents(1);
}

void MaterialNode::SetTransparency(const SFFloat& value)
{
    if (!Change(m_transparency, value, kTransparencyChanged))
        return;
    if (MaterialObject* material = GetMaterialObject())
        material->SetTransparency(value.GetValue());
    // The parents are told last, when both the stored value and the material object are up to
    // date.
    NotifyParents(1);
}

} // namespace orbisk

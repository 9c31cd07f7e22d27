/*
 * Turns a Material node's fields into the values rendering uses. The constructor reads the fields,
 * with defaults for absent ones, and runs them through the same clamping as the public setters.
 * Specular colour, emissive colour and shininess are passed on to the retained-mode material,
 * while diffuse colour and transparency are only stored here for the getters to hand out.
 */
#include "render/MaterialObject.h"

#include "core/ErrorReporter.h"
#include "core/SFColor.h"
#include "core/SFFloat.h"
#include "platform/rm/RmMaterial.h"
#include "render/D3drm.h"
#include "render/NodeFields.h"
#include "render/RenderErrors.h"

namespace orbisk {

namespace {

constexpr int32_t kMsgValueOutOfUnitRange = 20020;

// The result points into the field's value or at the fallback, so callers copy from it at once, as
// SetColorField does.
const float* ColorField(Node* node, const BuiltinFieldOf<kSFColor>& field, const float* fallback)
{
    const SFColor* value = NodeField<SFColor>(node, field);
    return value ? value->GetValue() : fallback;
}

} // namespace

float ClampUnit(float value)
{
    // The negated test sends NaN down this branch too, since every comparison with NaN is false.
    if (!(value >= 0))
        return 0;
    return value > 1 ? 1 : value;
}

MaterialObject::MaterialObject(Node* material)
    : RenderObject(material)
{
    static constexpr float kDefaultDiffuse[3] = { 0.8f, 0.8f, 0.8f };
    static constexpr float kBlack[3] = { 0, 0, 0 };
    // The material is attached before the setters below run, because they pass colours on only
    // when GetMaterial finds one. The default shininess of 0.2 gives a power of 1 + 32 * 0.2 =
    // 7.4.
    AttachRmObject(D3drmCreateMaterial(
        0, GetPower(ReadFloat(material, { BuiltinType::Material, "shininess" }, 0.2f))));
    SetSpecularColor(ColorField(material, { BuiltinType::Material, "specularColor" }, kBlack));
    SetDiffuseColor(
        ColorField(material, { BuiltinType::Material, "diffuseColor" }, kDefaultDiffuse));
    SetEmissiveColor(ColorField(material, { BuiltinType::Material, "emissiveColor" }, kBlack));
    SetTransparency(ReadFloat(material, { BuiltinType::Material, "transparency" }, 0));
}

RmMaterial* MaterialObject::GetMaterial() const
{
    return static_cast<RmMaterial*>(GetRmObject());
}

float MaterialObject::ClampValue(float value, const char* fieldName) const
{
    float clamped = ClampUnit(value);
    // A NaN differs from everything, so it is reported too.
    if (!(clamped == value))
        ReportNodeMessage(GetNode(), kSeverityWarning, kMsgValueOutOfUnitRange, { fieldName });
    return clamped;
}

// Clamps all three components before reporting, so a colour gives at most one warning: { 1.5, 0.5,
// -1 } is stored as { 1, 0.5, 0 } and reported once.
void MaterialObject::SetColorField(
    const float* color, float* destination, const char* fieldName) const
{
    bool changed = false;
    for (int i = 0; i < 3; ++i) {
        destination[i] = ClampUnit(color[i]);
        changed |= !(destination[i] == color[i]);
    }
    if (changed)
        ReportNodeMessage(GetNode(), kSeverityWarning, kMsgValueOutOfUnitRange, { fieldName });
}

float MaterialObject::GetPower(float shininess) const
{
    return 1 + 32 * ClampValue(shininess, "shininess");
}

void MaterialObject::SetShininess(float shininess)
{
    // Computed outside the check below, so an out-of-range value is reported even without a
    // material.
    float power = GetPower(shininess);
    if (RmMaterial* material = GetMaterial())
        D3drmMaterialSetPower(material, power);
}

void MaterialObject::SetDiffuseColor(const float* color)
{
    SetColorField(color, m_diffuseColor, "diffuseColor");
}

void MaterialObject::SetSpecularColor(const float* color)
{
    SetColorField(color, m_specularColor, "specularColor");
    if (RmMaterial* material = GetMaterial())
        D3drmMaterialSetSpecular(
            material, m_specularColor[0], m_specularColor[1], m_specularColor[2]);
}

void MaterialObject::SetEmissiveColor(const float* color)
{
    SetColorField(color, m_emissiveColor, "emissiveColor");
    if (RmMaterial* material = GetMaterial())
        D3drmMaterialSetEmissive(
            material, m_emissiveColor[0], m_emissiveColor[1], m_emissiveColor[2]);
}

void MaterialObject::SetTransparency(float transparency)
{
    m_transparency = ClampValue(transparency, "transparency");
}

} // namespace orbisk

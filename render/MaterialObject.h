#pragma once

#include "core/RenderObject.h"

namespace orbisk {

class RmMaterial;

// The render object of a Material node: the retained-mode material with the node's specular and
// emissive colours and its shininess as a specular power from 1 to 33, and the diffuse colour and
// transparency that the geometry visuals give their faces. Every value is kept inside [0, 1]; a
// value outside is clamped and reported as a warning naming the field. Browser thread.
class MaterialObject : public RenderObject {
public:
    explicit MaterialObject(Node* material);

    RmMaterial* GetMaterial() const;

    float ClampValue(float value, const char* fieldName) const;
    void SetColorField(const float* color, float* destination, const char* fieldName) const;
    float GetPower(float shininess) const;

    void SetShininess(float shininess);
    void SetDiffuseColor(const float* color);
    void SetSpecularColor(const float* color);
    void SetEmissiveColor(const float* color);
    void SetTransparency(float transparency);

    const float* GetDiffuseColor() const { return m_diffuseColor; }
    const float* GetEmissiveColor() const { return m_emissiveColor; }
    const float* GetSpecularColor() const { return m_specularColor; }
    float GetTransparency() const { return m_transparency; }

private:
    float m_diffuseColor[3] = { 0.8f, 0.8f, 0.8f };
    float m_emissiveColor[3] = { 0, 0, 0 };
    float m_specularColor[3] = { 0, 0, 0 };
    float m_transparency = 0;
};

// Values below 0 become 0, above 1 become 1, and NaN becomes 0.
float ClampUnit(float value);

} // namespace orbisk

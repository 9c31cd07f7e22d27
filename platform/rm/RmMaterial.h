#pragma once

#include "platform/rm/RmObject.h"

namespace orbisk {

// Surface terms that faces take beside their colour: the specular colour and power and the
// emissive colour. The face or vertex colour is the diffuse and ambient colour.
class RmMaterial final : public RmObject {
public:
    RmResult SetPower(float power);
    float GetPower() const { return m_power; }
    RmResult SetSpecular(float red, float green, float blue);
    RmVector GetSpecular() const { return m_specular; }
    RmResult SetEmissive(float red, float green, float blue);
    RmVector GetEmissive() const { return m_emissive; }

    RmObject* Clone() const override;

private:
    friend class RmContext;
    explicit RmMaterial(float power);
    RmMaterial(const RmMaterial& other, int);

    float m_power;
    RmVector m_specular;
    RmVector m_emissive;
};

} // namespace orbisk

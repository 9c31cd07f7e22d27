/*
 * Keeps a material's power and colours finite, and notes a scene change when a setter stores a
 * value.
 */
#include "platform/rm/RmMaterial.h"

#include "platform/rm/RmSceneChanges.h"

#include <cmath>

namespace orbisk {

// A constructor cannot return an error, so a bad power becomes 0: -1 and NaN both give 0, where
// SetPower would refuse them and keep the old value.
RmMaterial::RmMaterial(float power)
    : RmObject(RmKind::Material)
    , m_power(std::isfinite(power) && power >= 0 ? power : 0)
{
}

RmMaterial::RmMaterial(const RmMaterial& other, int)
    : RmObject(RmKind::Material, other)
    , m_power(other.m_power)
    , m_specular(other.m_specular)
    , m_emissive(other.m_emissive)
{
}

// The copy is returned with one reference, which the caller must release.
RmObject* RmMaterial::Clone() const
{
    auto* copy = new RmMaterial(*this, 0);
    copy->AddRef();
    return copy;
}

RmResult RmMaterial::SetPower(float power)
{
    if (!std::isfinite(power) || power < 0)
        return kRmErrBadValue;
    m_power = power;
    RmNoteSceneChange();
    return kRmOk;
}

static bool FiniteColor(float red, float green, float blue)
{
    return std::isfinite(red) && std::isfinite(green) && std::isfinite(blue);
}

// The three channels are checked together before the store, so one bad channel changes nothing.
RmResult RmMaterial::SetSpecular(float red, float green, float blue)
{
    if (!FiniteColor(red, green, blue))
        return kRmErrBadValue;
    m_specular = { red, green, blue };
    RmNoteSceneChange();
    return kRmOk;
}

RmResult RmMaterial::SetEmissive(float red, float green, float blue)
{
    if (!FiniteColor(red, green, blue))
        return kRmErrBadValue;
    m_emissive = { red, green, blue };
    RmNoteSceneChange();
    return kRmOk;
}

} // namespace orbisk

/*
 * Holds a light's settings and an optional link to the frame whose subtree it lights. The setters
 * that take floats check them first, so a refused value leaves the light as it was; a stored value
 * is followed by a scene change note. The link to the frame is not counted, so a destroy callback
 * on that frame clears it. SetEnableFrame keeps link and callback in step, and copying and
 * destruction go through it as well.
 */
#include "platform/rm/RmLight.h"

#include "platform/rm/RmFrame.h"
#include "platform/rm/RmSceneChanges.h"

#include <cmath>

namespace orbisk {

RmLight::RmLight(RmLightType type, RmVector color)
    : RmObject(RmKind::Light)
    , m_type(type)
    , m_color(color)
{
}

// The unused int keeps this from being the copy constructor, so a light is copied only on purpose,
// through Clone.
RmLight::RmLight(const RmLight& other, int)
    : RmObject(RmKind::Light, other)
    , m_type(other.m_type)
    , m_color(other.m_color)
    , m_range(other.m_range)
    , m_umbra(other.m_umbra)
    , m_penumbra(other.m_penumbra)
    , m_attenuation(other.m_attenuation)
{
    // The member is still null here, so this registers the copy's own callback. Copying the bare
    // pointer would leave it dangling once the frame goes.
    SetEnableFrame(other.m_enableFrame);
}

RmLight::~RmLight()
{
    // Takes the callback off the frame, which would otherwise call back into a deleted light.
    SetEnableFrame(nullptr);
}

RmObject* RmLight::Clone() const
{
    auto* copy = new RmLight(*this, 0);
    copy->AddRef();
    return copy;
}

RmResult RmLight::SetType(RmLightType type)
{
    if (static_cast<int32_t>(type) < 0 || static_cast<int32_t>(type) > 4)
        return kRmErrBadValue;
    m_type = type;
    RmNoteSceneChange();
    return kRmOk;
}

RmResult RmLight::SetColorRGB(float red, float green, float blue)
{
    if (!std::isfinite(red) || !std::isfinite(green) || !std::isfinite(blue))
        return kRmErrBadValue;
    m_color = { red, green, blue };
    RmNoteSceneChange();
    return kRmOk;
}

RmResult RmLight::SetColor(RmColor color)
{
    m_color = { RmColorGetRed(color), RmColorGetGreen(color), RmColorGetBlue(color) };
    RmNoteSceneChange();
    return kRmOk;
}

static RmResult SetFinite(float& target, float value)
{
    if (!std::isfinite(value))
        return kRmErrBadValue;
    target = value;
    RmNoteSceneChange();
    return kRmOk;
}

RmResult RmLight::SetRange(float range)
{
    // Written as a negated comparison so that NaN is refused too; infinity passes.
    if (!(range >= 0))
        return kRmErrBadValue;
    m_range = range;
    RmNoteSceneChange();
    return kRmOk;
}

RmResult RmLight::SetUmbra(float angle)
{
    return SetFinite(m_umbra, angle);
}
RmResult RmLight::SetPenumbra(float angle)
{
    return SetFinite(m_penumbra, angle);
}
RmResult RmLight::SetConstantAttenuation(float value)
{
    return SetFinite(m_attenuation.x, value);
}
RmResult RmLight::SetLinearAttenuation(float value)
{
    return SetFinite(m_attenuation.y, value);
}
RmResult RmLight::SetQuadraticAttenuation(float value)
{
    return SetFinite(m_attenuation.z, value);
}

// The frame is already going, so the link is only cleared and no callback is removed from it.
void RmLight::OnFrameDestroyed(RmObject*, void* light)
{
    static_cast<RmLight*>(light)->m_enableFrame = nullptr;
    RmNoteSceneChange();
}

RmResult RmLight::SetEnableFrame(RmFrame* frame)
{
    // Setting the same frame again must not register a second callback, as only one is removed
    // later.
    if (frame == m_enableFrame)
        return kRmOk;
    if (m_enableFrame)
        m_enableFrame->DeleteDestroyCallback(&RmLight::OnFrameDestroyed, this);
    m_enableFrame = frame;
    RmNoteSceneChange();
    if (frame)
        frame->AddDestroyCallback(&RmLight::OnFrameDestroyed, this);
    return kRmOk;
}

} // namespace orbisk

#pragma once

#include "platform/rm/RmObject.h"

namespace orbisk {

class RmFrame;

// A light, placed by the frame it is added to: positional lights sit at the frame's origin,
// directional and spot lights shine along the frame's z axis. Spot cones follow VRML: full
// intensity within the umbra angle, fading to nothing at the penumbra angle (angles from the
// axis). Attenuation is 1 / max(constant + linear d + quadratic d^2, 1); nothing is lit beyond
// the range.
class RmLight final : public RmObject {
public:
    RmLightType GetType() const { return m_type; }
    RmResult SetType(RmLightType type);
    RmResult SetColorRGB(float red, float green, float blue);
    RmResult SetColor(RmColor color);
    RmVector GetColorRGB() const { return m_color; }
    RmResult SetRange(float range);
    float GetRange() const { return m_range; }
    RmResult SetUmbra(float angle);
    float GetUmbra() const { return m_umbra; }
    RmResult SetPenumbra(float angle);
    float GetPenumbra() const { return m_penumbra; }
    RmResult SetConstantAttenuation(float value);
    RmResult SetLinearAttenuation(float value);
    RmResult SetQuadraticAttenuation(float value);
    RmVector GetAttenuation() const { return m_attenuation; }

    // Limits the light to the given frame and the frames below it; null lights everything.
    // The link is not counted: it is dropped when the frame goes.
    RmResult SetEnableFrame(RmFrame* frame);
    RmFrame* GetEnableFrame() const { return m_enableFrame; }

    RmObject* Clone() const override;

private:
    friend class RmContext;
    RmLight(RmLightType type, RmVector color);
    RmLight(const RmLight& other, int);
    ~RmLight() override;
    static void OnFrameDestroyed(RmObject* frame, void* light);

    RmLightType m_type;
    RmVector m_color;
    float m_range = 1e30f;
    float m_umbra = 0.4f;
    float m_penumbra = 0.5f;
    RmVector m_attenuation { 1, 0, 0 };
    RmFrame* m_enableFrame = nullptr;
};

} // namespace orbisk

#pragma once

#include "platform/rm/RmObject.h"
#include "platform/rm/RmPresentTarget.h"

#include <vector>

namespace orbisk {

class RmContext;

// A render target of a given size: an offscreen framebuffer with colour and depth. Update
// reads the frame back and hands it to the present target; a device without one is a memory
// device whose pixels are read only on request. Without a GL context the device keeps its
// size and settings but draws nothing. A device that outlives the GL context it was made under
// makes its framebuffer again in the new one (blank until drawn).
class RmDevice final : public RmObject {
public:
    static constexpr int kMaxSide = 8192;

    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    bool CanDraw() const { return m_framebuffer != 0; }

    RmResult Update();
    // The whole device as RGBA, top row first.
    RmResult ReadPixels(std::vector<uint8_t>& rgba);

    void SetPresentTarget(RmPresentTarget* target) { m_target = target; }
    RmPresentTarget* GetPresentTarget() const { return m_target; }

    // The device's render quality caps every visual's: the lower shade mode, lighting and fill
    // of the two are drawn.
    RmResult SetQuality(RmQuality quality);
    RmQuality GetQuality() const { return m_quality; }
    RmResult SetDither(bool dither);
    bool GetDither() const { return m_dither; }
    RmResult SetTextureQuality(RmTextureQuality quality);
    RmTextureQuality GetTextureQuality() const { return m_textureQuality; }
    RmResult SetShades(uint32_t shades);
    uint32_t GetShades() const { return m_shades; }
    RmResult SetBufferCount(uint32_t count);
    RmResult SetRenderMode(uint32_t mode);
    uint32_t GetRenderMode() const { return m_renderMode; }

    // Binds the framebuffer for drawing; false when the device cannot draw.
    bool Bind();

private:
    friend class RmContext;
    RmDevice(RmContext* context, int width, int height, RmPresentTarget* target);
    ~RmDevice() override;
    void MakeFramebuffer();
    // Whether the framebuffer exists in the current GL context (made again when it was made under
    // another) and that context is current here.
    bool HasCurrentFramebuffer();

    RefPtr<RmContext> m_context;
    int m_width;
    int m_height;
    RmPresentTarget* m_target;
    uint32_t m_framebuffer = 0;
    uint32_t m_colorBuffer = 0;
    uint32_t m_depthBuffer = 0;
    uint32_t m_glGeneration = 0;
    RmQuality m_quality = kRmRenderGouraud;
    bool m_dither = false;
    RmTextureQuality m_textureQuality = RmTextureQuality::Nearest;
    uint32_t m_shades = 32;
    uint32_t m_renderMode = 0;
    std::vector<uint8_t> m_frame;
};

} // namespace orbisk

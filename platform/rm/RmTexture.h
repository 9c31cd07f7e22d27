#pragma once

#include "platform/rm/RmObject.h"

#include <vector>

namespace orbisk {

// A texture made from an image description. The texels are converted into a copy of the
// texture's own when it is made and whenever it is told that the image changed, so the image
// may go away in between. With decal transparency on, texels of the transparent colour
// (compared as red, green and blue) are not drawn.
class RmTexture final : public RmObject {
public:
    static constexpr int kMaxSide = 16384;
    static constexpr int64_t kMaxTexels = int64_t(1) << 26;

    // The image it was made from; it is read only by the calls above.
    const RmImage* GetImage() const { return m_image; }
    RmResult Changed(bool pixels, bool palette);
    // Takes another image's texels in place of its own, as if it had been made from it, so that
    // what holds the texture shows the new picture; the texture is left as it was when the image
    // cannot be read.
    RmResult SetImage(const RmImage* image);

    RmResult SetDecalTransparency(bool enabled);
    bool GetDecalTransparency() const { return m_decalTransparency; }
    RmResult SetDecalTransparentColor(RmColor color);
    RmColor GetDecalTransparentColor() const { return m_transparentColor; }
    RmResult SetColors(uint32_t colors);
    RmResult SetShades(uint32_t shades);

    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    // RGBA, top row first; alpha 0 marks transparent texels.
    const std::vector<uint8_t>& GetTexels() const { return m_texels; }

    // Converts a readable image into RGBA texels; false for sizes, depths, strides or palettes
    // that it cannot trust.
    static bool ConvertImage(const RmImage& image, std::vector<uint8_t>& texels);

    // The GL texture with the current texels, made again under a new GL context; 0 without a GL
    // context. Render thread only.
    uint32_t GetGlTexture();

private:
    friend class RmContext;
    RmTexture(const RmImage* image, std::vector<uint8_t> texels);
    ~RmTexture() override;
    RmResult Convert(const RmImage& image);
    void ApplyTransparency();

    const RmImage* m_image;
    int m_width;
    int m_height;
    std::vector<uint8_t> m_texels;
    bool m_decalTransparency = false;
    RmColor m_transparentColor = 0;
    uint32_t m_colors = 8;
    uint32_t m_shades = 16;
    uint32_t m_glTexture = 0;
    uint32_t m_glGeneration = 0;
    bool m_glDirty = true;
};

} // namespace orbisk

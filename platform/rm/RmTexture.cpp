/*
 * Turns pictures of 8 to 32 bits per pixel into RGBA texels and uploads them to GL when the
 * texture is next asked for. A new or altered picture goes through Convert, which builds the
 * texels aside before it touches the object, then through ApplyTransparency, which rewrites alpha
 * from the colour key, marks the GL copy dirty and raises the texture change count. GetGlTexture
 * uploads and clears that mark, so several changes between two draws cost one upload. Changing the
 * picture or the key needs no GL context.
 */
#include "platform/rm/RmTexture.h"

#include "platform/rm/RmGl.h"
#include "platform/rm/RmSceneChanges.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <bit>

namespace orbisk {

namespace {

// Scales the bits under a contiguous mask to 0..255, rounding to nearest. With mask 0xF800 and
// value 0x8000 the shift is 11 and the channel 16 of 31, giving (16 * 255 + 15) / 31 = 132.
// Channels wider than 8 bits keep their top 8.
uint8_t ExtractChannel(uint32_t value, uint32_t mask)
{
    if (!mask)
        return 0;
    int shift = std::countr_zero(mask);
    int bits = std::popcount(mask);
    uint32_t channel = (value & mask) >> shift;
    if (bits >= 8)
        return static_cast<uint8_t>(channel >> (bits - 8));
    uint32_t maximum = (1u << bits) - 1;
    return static_cast<uint8_t>((channel * 255 + maximum / 2) / maximum);
}

} // namespace

bool RmTexture::ConvertImage(const RmImage& image, std::vector<uint8_t>& texels)
{
    if (image.width <= 0 || image.height <= 0 || image.width > kMaxSide || image.height > kMaxSide)
        return false;
    // Two sides within kMaxSide can still multiply to 2^28 texels, four times this limit. The
    // product is taken in 64 bits.
    if (int64_t(image.width) * image.height > kMaxTexels)
        return false;
    if (image.depth != 8 && image.depth != 16 && image.depth != 24 && image.depth != 32)
        return false;
    int bytesPerPixel = image.depth / 8;
    // The sides are bounded by now, so this product cannot overflow. A negative stride fails here
    // too.
    if (!image.pixels || image.stride < image.width * bytesPerPixel)
        return false;
    bool paletted = !image.trueColor;
    if (paletted
        && (image.depth != 8 || !image.palette || image.paletteCount <= 0
            || image.paletteCount > 256))
        return false;

    // Alpha starts opaque and the loop writes only colour; keyed texels get their 0 later, in
    // ApplyTransparency.
    texels.assign(size_t(image.width) * image.height * 4, 255);
    const auto* rows = static_cast<const uint8_t*>(image.pixels);
    uint8_t* out = texels.data();
    for (int y = 0; y < image.height; ++y) {
        const uint8_t* in = rows + size_t(y) * image.stride;
        for (int x = 0; x < image.width; ++x, in += bytesPerPixel, out += 4) {
            if (paletted) {
                uint8_t index = in[0];
                // An index past the end of a short palette turns black instead of reading beyond
                // it.
                if (index < image.paletteCount) {
                    const RmPaletteEntry& entry = image.palette[index];
                    out[0] = entry.red;
                    out[1] = entry.green;
                    out[2] = entry.blue;
                } else {
                    out[0] = out[1] = out[2] = 0;
                }
                continue;
            }
            uint32_t value = 0;
            for (int b = 0; b < bytesPerPixel; ++b)
                value |= uint32_t(in[b]) << (8 * b);
            out[0] = ExtractChannel(value, image.redMask);
            out[1] = ExtractChannel(value, image.greenMask);
            out[2] = ExtractChannel(value, image.blueMask);
        }
    }
    return true;
}

RmTexture::RmTexture(const RmImage* image, std::vector<uint8_t> texels)
    : RmObject(RmKind::Texture)
    , m_image(image)
    , m_width(image->width)
    , m_height(image->height)
    , m_texels(std::move(texels))
{
}

RmTexture::~RmTexture()
{
    if (RmGl* gl = RmGl::Instance())
        gl->DeleteTexture(m_glTexture, m_glGeneration);
}

RmResult RmTexture::Changed(bool pixels, bool palette)
{
    if (!pixels && !palette)
        return kRmOk;
    if (!m_image)
        return kRmErrBadObject;
    // Reads through the pointer kept from creation or the last SetImage, so that image must still
    // exist when this is called.
    return Convert(*m_image);
}

RmResult RmTexture::SetImage(const RmImage* image)
{
    if (!image)
        return kRmErrBadValue;
    const RmResult result = Convert(*image);
    // The old pointer stays after a failure, so a later Changed still rereads the picture that the
    // texels came from.
    if (RmSucceeded(result))
        m_image = image;
    return result;
}

RmResult RmTexture::Convert(const RmImage& image)
{
    std::vector<uint8_t> texels;
    if (!ConvertImage(image, texels))
        return kRmErrBadValue;
    m_width = image.width;
    m_height = image.height;
    m_texels = std::move(texels);
    ApplyTransparency();
    return kRmOk;
}

void RmTexture::ApplyTransparency()
{
    uint8_t red = (m_transparentColor >> 16) & 0xFF;
    uint8_t green = (m_transparentColor >> 8) & 0xFF;
    uint8_t blue = m_transparentColor & 0xFF;
    for (size_t i = 0; i + 3 < m_texels.size(); i += 4) {
        bool keyed = m_decalTransparency && m_texels[i] == red && m_texels[i + 1] == green
            && m_texels[i + 2] == blue;
        m_texels[i + 3] = keyed ? 0 : 255;
    }
    m_glDirty = true;
    RmNoteTextureChange();
}

RmResult RmTexture::SetDecalTransparency(bool enabled)
{
    if (enabled != m_decalTransparency) {
        m_decalTransparency = enabled;
        ApplyTransparency();
    }
    return kRmOk;
}

RmResult RmTexture::SetDecalTransparentColor(RmColor color)
{
    // Only red, green and blue form the key; a different top byte alone causes no new upload but
    // is still stored below for the getter.
    if ((color & 0xFFFFFF) != (m_transparentColor & 0xFFFFFF)) {
        m_transparentColor = color;
        ApplyTransparency();
    }
    m_transparentColor = color;
    return kRmOk;
}

RmResult RmTexture::SetColors(uint32_t colors)
{
    m_colors = colors;
    return kRmOk;
}

RmResult RmTexture::SetShades(uint32_t shades)
{
    m_shades = shades;
    return kRmOk;
}

uint32_t RmTexture::GetGlTexture()
{
    RmGl* gl = RmGl::Instance();
    if (!gl || !gl->IsCurrent())
        return 0;
    // A name of a replaced context died with it.
    if (m_glTexture && m_glGeneration != RmGl::Generation())
        m_glTexture = 0;
    if (!m_glTexture) {
        glGenTextures(1, &m_glTexture);
        m_glGeneration = RmGl::Generation();
        m_glDirty = true;
    }
    if (m_glDirty) {
        glBindTexture(GL_TEXTURE_2D, m_glTexture);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, m_width, m_height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
            m_texels.data());
        // There is only level 0. GL's default minifying filter expects mipmaps, and without this
        // limit the texture would count as incomplete.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        m_glDirty = false;
    }
    return m_glTexture;
}

} // namespace orbisk

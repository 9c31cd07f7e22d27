#pragma once

#include <cstdint>

namespace orbisk {

// The render options a view keeps, filled from the user options. Each setter stores the value
// and answers the previous one. Colour is always RGB: fullColor and dithering are kept and
// reported, and dithering also turns on linear texture filtering.
class RenderSettings {
public:
    virtual ~RenderSettings() = default;

    // Copies every field of another record.
    virtual void Assign(const RenderSettings& other);
    bool operator==(const RenderSettings& other) const;

    int32_t SetQuality(int32_t value) { return Exchange(quality, value); }
    int32_t SetHeadlight(int32_t value) { return Exchange(headlight, value); }
    int32_t SetFullColor(int32_t value) { return Exchange(fullColor, value); }
    int32_t SetDithering(int32_t value) { return Exchange(dithering, value); }
    int32_t SetTextureLoading(int32_t value) { return Exchange(textureLoading, value); }
    int32_t SetSpareFlag(int32_t value) { return Exchange(spare, value); }
    int32_t SetHardwareAcceleration(int32_t value) { return Exchange(hardwareAcceleration, value); }
    int32_t SetLevelOfDetail(int32_t value) { return Exchange(levelOfDetail, value); }
    int32_t SetBackgroundColor(int32_t value) { return Exchange(backgroundColor, value); }
    int32_t SetSimpleBackground(int32_t value) { return Exchange(simpleBackground, value); }
    int32_t SetPolygonalText(int32_t value) { return Exchange(polygonalText, value); }

    // 0 wireframe, 1 flat, 2 smooth.
    int32_t quality = 2;
    int32_t headlight = 1;
    int32_t fullColor = 0;
    int32_t dithering = 0;
    int32_t textureLoading = 1;
    // Stored and copied; nothing in the renderer reads it.
    int32_t spare = 1;
    int32_t hardwareAcceleration = 0;
    // Stored and copied; no rendering step depends on it.
    int32_t levelOfDetail = 3;
    // The background colour when the world sets none, packed 0x00BBGGRR.
    int32_t backgroundColor = 0;
    // Stored and copied; the Background node's own fields decide.
    int32_t simpleBackground = 1;
    int32_t polygonalText = 1;

private:
    static int32_t Exchange(int32_t& field, int32_t value)
    {
        int32_t previous = field;
        field = value;
        return previous;
    }
};

} // namespace orbisk

/*
 * Copies and compares the render options field by field. Both functions name the fields by hand,
 * so a field added to the class must be added to both: left out of Assign it would keep its old
 * value, and left out of the comparison two differing records would count as equal.
 */
#include "render/RenderSettings.h"

namespace orbisk {

void RenderSettings::Assign(const RenderSettings& other)
{
    quality = other.quality;
    headlight = other.headlight;
    fullColor = other.fullColor;
    dithering = other.dithering;
    textureLoading = other.textureLoading;
    spare = other.spare;
    hardwareAcceleration = other.hardwareAcceleration;
    levelOfDetail = other.levelOfDetail;
    backgroundColor = other.backgroundColor;
    simpleBackground = other.simpleBackground;
    polygonalText = other.polygonalText;
}

bool RenderSettings::operator==(const RenderSettings& other) const
{
    return quality == other.quality && headlight == other.headlight && fullColor == other.fullColor
        && dithering == other.dithering && textureLoading == other.textureLoading
        && spare == other.spare && hardwareAcceleration == other.hardwareAcceleration
        && levelOfDetail == other.levelOfDetail && backgroundColor == other.backgroundColor
        && simpleBackground == other.simpleBackground && polygonalText == other.polygonalText;
}

} // namespace orbisk

/*
 * Converts colours between RGB and HSV by splitting the hue circle into six sectors of 60 degrees.
 */
#include "loading/ColorConversion.h"

#include <algorithm>

namespace orbisk {

void RgbToHsv(float r, float g, float b, float& h, float& s, float& v)
{
    const float max = std::max({ r, g, b });
    const float min = std::min({ r, g, b });
    v = max;
    s = max != 0 ? (max - min) / max : 0;
    // Greys and black have no hue; leaving here also avoids dividing by a zero difference below.
    if (s == 0) {
        h = 0;
        return;
    }
    const float d = max - min;
    if (r == max)
        h = (g - b) / d;
    else if (g == max)
        h = (b - r) / d + 2;
    else
        h = (r - g) / d + 4;
    h *= 60;
    // Only a red maximum with more blue than green gets here: (1, 0, 0.5) gives -30, which becomes
    // 330.
    if (h < 0)
        h += 360;
}

void HsvToRgb(float h, float s, float v, float& r, float& g, float& b)
{
    if (s == 0) {
        r = g = b = v;
        return;
    }
    if (h == 360)
        h = 0;
    const float x = h * 0.016666668f;
    // Sectors outside 0 to 5 (a hue below 0 or above 360) leave the outputs alone.
    if (!(x >= 0 && x < 6))
        return;
    // The whole part picks the sector and the fraction blends within it: hue 210 at full
    // saturation and value gives sector 3 and about 0.5, so roughly (0, 0.5, 1).
    const int i = static_cast<int>(x);
    const float f = x - static_cast<float>(i);
    const float p = v * (1 - s);
    const float q = v * (1 - s * f);
    const float t = v * (1 - s * (1 - f));
    switch (i) {
    case 0:
        r = v, g = t, b = p;
        break;
    case 1:
        r = q, g = v, b = p;
        break;
    case 2:
        r = p, g = v, b = t;
        break;
    case 3:
        r = p, g = q, b = v;
        break;
    case 4:
        r = t, g = p, b = v;
        break;
    default:
        r = v, g = p, b = q;
        break;
    }
}

} // namespace orbisk

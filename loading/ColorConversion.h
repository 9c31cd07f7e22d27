#pragma once

namespace orbisk {

// Hue in degrees (0 to 360), saturation and value 0 to 1.
void RgbToHsv(float r, float g, float b, float& h, float& s, float& v);
// A hue below 0 or above 360 leaves the outputs unchanged.
void HsvToRgb(float h, float s, float v, float& r, float& g, float& b);

} // namespace orbisk

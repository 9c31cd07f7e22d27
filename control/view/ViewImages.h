#pragma once

#include <QImage>
#include <QRect>

#include <cstdint>
#include <string>
#include <string_view>

namespace orbisk::control {

// The screen's bits per pixel, measured once per process.
int32_t GetScreenBitsPerPixel();
// "_8" on an 8-bit screen, "_24" on any other.
std::string DepthSuffix();

// Decodes a PNG image of the view's resources by name ("WALK_MINI_24") into the image: true when
// it was there and decoded; the image is left untouched otherwise.
bool LoadPngResource(QImage& image, std::string_view name);
// Decodes PNG bytes the same way (bottom rows first does not matter here): palette images stay
// 8-bit with their colour table, every other image becomes 32-bit.
bool DecodePng(QImage& image, const uint8_t* data, size_t size);

// The largest splash image that fits the client rectangle: large, then medium, else small even
// when it does not fit (or none).
void SelectSplashImage(const QRect& client, QImage& image);
bool ImageFitsRect(const QRect& rect, const QImage& image);

} // namespace orbisk::control

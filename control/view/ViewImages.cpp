/*
 * Finds PNG pictures by name and decodes them into QImages. A splash request joins a size to the
 * depth suffix, looks the bytes up through LoadPngResource and decodes them in DecodePng. The
 * screen depth behind the suffix is the only state kept between calls.
 */
#include "control/view/ViewImages.h"

#include "control/view/ViewArtworkData.h"

#include <QGuiApplication>
#include <QScreen>

#include <limits>

namespace orbisk::control {

int32_t GetScreenBitsPerPixel()
{
    // The first call fixes the value: with no primary screen yet, 24 stays for the rest of the
    // process.
    static const int32_t bits = [] {
        const QScreen* screen = QGuiApplication::primaryScreen();
        return screen ? int32_t(screen->depth()) : 24;
    }();
    return bits;
}

std::string DepthSuffix() { return GetScreenBitsPerPixel() == 8 ? "_8" : "_24"; }

bool DecodePng(QImage& image, const uint8_t* data, size_t size)
{
    // The upper bound keeps the int cast below from overflowing.
    if (!data || size == 0 || size > size_t(std::numeric_limits<int>::max()))
        return false;
    QImage decoded;
    if (!decoded.loadFromData(data, int(size), "PNG") || decoded.isNull())
        return false;
    if (decoded.format() != QImage::Format_Indexed8)
        decoded = decoded.convertToFormat(
            decoded.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    // Assigned only after every step succeeded, so a failure leaves the caller's picture alone.
    image = std::move(decoded);
    return true;
}

bool LoadPngResource(QImage& image, std::string_view name)
{
    const std::span<const uint8_t> bytes = FindViewArtwork(name);
    return !bytes.empty() && DecodePng(image, bytes.data(), bytes.size());
}

bool ImageFitsRect(const QRect& rect, const QImage& image)
{
    return image.width() <= rect.width() && image.height() <= rect.height();
}

void SelectSplashImage(const QRect& client, QImage& image)
{
    // A 220 x 140 client rejects the 252 x 162 picture and takes the 206 x 132 one.
    for (const char* size : { "_LARGE", "_MEDIUM" }) {
        image = QImage();
        if (LoadPngResource(image, std::string("SPLASH_SCREEN") + size + DepthSuffix())
            && ImageFitsRect(client, image))
            return;
    }
    // Drops a rejected medium picture, so a failed small load leaves a null image.
    image = QImage();
    LoadPngResource(image, "SPLASH_SCREEN_SMALL" + DepthSuffix());
}

} // namespace orbisk::control

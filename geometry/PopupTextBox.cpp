/*
 * Draws a popup text node into a bitmap surface and works out where such a box belongs on the
 * screen. RenderPopupText reads colours and strings, measures the lines, sizes the surface, then
 * paints background, border and text in that order. The remaining functions are independent steps
 * for placement: turning a position into pixels, shifting it by an anchor, and telling whether a
 * point lies behind the camera. They share no state; what the drawing step learns is returned in
 * its box.
 */
#include "geometry/PopupTextBox.h"

#include "core/MFString.h"
#include "core/Node.h"
#include "core/SFBool.h"
#include "core/SFColor.h"
#include "core/SFInt32.h"
#include "core/SFString.h"
#include "geometry/DibTextSurface.h"
#include "geometry/FontCache.h"
#include "geometry/TextLayout.h"
#include "platform/fonts/Font.h"
#include "platform/fonts/FontBitmap.h"
#include "render/NodeFields.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace orbisk {

namespace {

// A border wider than this leaves no room on any surface anyway.
constexpr int32_t kMaxBorderWidth = DibTextSurface::kMaxSide / 4;

enum PopupJustify { kLeft = 0, kCenter = 1, kRight = 2 };

uint32_t ColorField(Node* node, const BuiltinFieldOf<kSFColor>& field, uint32_t absent)
{
    const auto* value = NodeField<SFColor>(node, field);
    if (!value)
        return absent;
    return PackTextColor(value->GetValue());
}

// The node's strings as lines: the strings joined by line breaks, split at every line break.
std::vector<std::u32string> Lines(Node* node)
{
    std::vector<std::u32string> lines;
    const auto* strings = NodeField<MFString>(node, { BuiltinType::PopupText, "string" });
    // The string count is capped here, while the character budget below is shared: what one string
    // uses is no longer available to later ones.
    const int32_t count
        = strings ? std::min<int32_t>(strings->GetCount(), int32_t(TextLayout::kMaxStrings)) : 0;
    size_t budget = TextLayout::kMaxCharacters;
    for (int32_t i = 0; i < count; ++i) {
        const char* text = strings->Get1Value(i);
        std::u32string decoded = DecodeUtf8(text ? text : "", budget);
        budget -= decoded.size();
        // The text after the last break is always added, so "a\n\nb" gives "a", an empty line and
        // "b", and an empty string gives one empty line.
        size_t start = 0;
        for (size_t end; (end = decoded.find(U'\n', start)) != std::u32string::npos;
             start = end + 1)
            lines.push_back(decoded.substr(start, end - start));
        lines.push_back(decoded.substr(start));
    }
    return lines;
}

FontKey KeyOf(Node* node)
{
    FontKey key;
    // The charset comes first because parsing the family names needs it.
    key.charset = LanguageToCharset(ReadString(node, { BuiltinType::PopupText, "language" }));
    key.family = kFamilySerif;
    if (const auto* families = NodeField<MFString>(node, { BuiltinType::PopupText, "family" })) {
        for (int32_t i = 0; i < families->GetCount(); ++i) {
            const int32_t family = ParseFontFamily(families->Get1Value(i), key.charset, key.face);
            // The first name that parses wins; if none does, the serif default set above stays.
            if (family >= 0) {
                key.family = family;
                break;
            }
        }
    }
    key.style = ParseFontStyle(ReadString(node, { BuiltinType::PopupText, "style" }));
    const auto* size = NodeField<SFInt32>(node, { BuiltinType::PopupText, "pointSize" });
    key.size = size ? size->GetValue() : 12;
    key.outline = false;
    return key;
}

// A colour for the see-through pixels that none of the box's own colours can be.
uint32_t KeyColorAvoiding(uint32_t a, uint32_t b, uint32_t c)
{
    // Four different candidates against three colours leave at least one free, so the loop always
    // finds one.
    constexpr std::array<uint32_t, 4> kCandidates { 0xFF00FF, 0x00FF01, 0xFEFF00, 0x0100FE };
    for (uint32_t candidate : kCandidates) {
        if (candidate != a && candidate != b && candidate != c)
            return candidate;
    }
    return kCandidates[0];
}

} // namespace

PopupBox RenderPopupText(Node* node, FontCache& fonts, DibTextSurface& surface)
{
    PopupBox box;
    if (!node)
        return box;
    const uint32_t background = ColorField(node, { BuiltinType::PopupText, "backgroundColor" }, 0);
    const uint32_t text = ColorField(node, { BuiltinType::PopupText, "textColor" }, 0xFFFFFF);
    const uint32_t border = ColorField(node, { BuiltinType::PopupText, "borderColor" }, 0xFFFFFF);
    const auto* borderField = NodeField<SFInt32>(node, { BuiltinType::PopupText, "borderWidth" });
    // A negative width becomes 0, and the upper limit keeps the four border widths added below
    // within the largest surface side.
    const int b = std::clamp(borderField ? borderField->GetValue() : 1, 0, kMaxBorderWidth);
    const std::string_view justifyText = ReadString(node, { BuiltinType::PopupText, "justify" });
    const int justify = justifyText == "CENTER" ? kCenter : justifyText == "RIGHT" ? kRight : kLeft;
    const auto* transparent = NodeField<SFBool>(node, { BuiltinType::PopupText, "transparent" });
    box.transparent = transparent && transparent->GetValue();

    const std::vector<std::u32string> lines = Lines(node);
    Font* font = fonts.GetFontForKey(KeyOf(node));
    // Sums are kept in 64 bits so that many tall lines cannot overflow before the size check.
    std::vector<int64_t> widths(lines.size(), 0);
    int64_t textWidth = 0, textHeight = 0;
    if (font) {
        for (size_t i = 0; i < lines.size(); ++i) {
            widths[i] = font->GetTextWidth(lines[i]);
            textWidth = std::max(textWidth, widths[i]);
        }
        textHeight = int64_t(lines.size()) * font->GetHeight();
    }
    // Each side has the border and a margin of the same width: text of 50 by 12 with a border of 1
    // makes a box of 54 by 16 with the text at (2, 2).
    const int64_t width = textWidth + 4 * b, height = textHeight + 4 * b;
    // The limits are tested before the casts to int. On failure the box returns without its size
    // having been set, and nothing has been drawn.
    if (width <= 0 || height <= 0 || width > DibTextSurface::kMaxSide
        || height > DibTextSurface::kMaxSide || !surface.EnsureSize(int(width), int(height)))
        return box;
    box.width = int(width);
    box.height = int(height);
    box.keyColor = KeyColorAvoiding(background, text, border);

    surface.Fill(0, 0, box.width, box.height, box.transparent ? box.keyColor : background);
    surface.Frame(0, 0, box.width, box.height, b, border);
    // Without a font or any visible width the result is still a valid box, just background and
    // border.
    if (!font || textWidth <= 0 || textHeight <= 0)
        return box;
    FontBitmap coverage(static_cast<int>(textWidth), static_cast<int>(textHeight));
    // A see-through box keeps hard edges: blended edges would carry the key colour.
    const FontRenderMode mode
        = box.transparent ? FontRenderMode::Monochrome : FontRenderMode::Smooth;
    for (size_t i = 0; i < lines.size(); ++i) {
        // Space left beside this line: a line of 30 in a text width of 50 leaves 20, so it starts
        // at 10 when centred and at 20 when right-justified.
        const int64_t room = textWidth - widths[i];
        const int64_t x = justify == kCenter ? room / 2 : justify == kRight ? room : 0;
        font->DrawText(coverage, int(x), int(i) * font->GetHeight(), lines[i], 0, mode);
    }
    surface.Paint(coverage, 2 * b, 2 * b, text);
    return box;
}

PopupPositionType ParsePositionType(std::string_view text)
{
    if (text == "SCREEN")
        return PopupPositionType::Screen;
    if (text == "VIEWPORT")
        return PopupPositionType::Viewport;
    return PopupPositionType::Local;
}

// Viewport positions are fractions with y pointing up; other types are taken as pixels, truncated
// and kept inside the viewport. In 640 by 480, the viewport position (0.5, 0) becomes pixel (319,
// 479).
ScreenPoint ScreenPosition(
    PopupPositionType type, const float position[3], int viewportWidth, int viewportHeight)
{
    ScreenPoint point;
    point.depth = position[2];
    // The lower bound of 0 keeps the clamp ranges in order when the viewport is empty.
    const double lastX = std::max(viewportWidth - 1, 0), lastY = std::max(viewportHeight - 1, 0);
    if (type == PopupPositionType::Viewport) {
        const double fx = std::clamp(double(position[0]), 0.0, 1.0);
        const double fy = std::clamp(1.0 - double(position[1]), 0.0, 1.0);
        point.x = int(lastX * fx);
        point.y = int(fy * lastY);
    } else {
        point.x = int(std::clamp(std::trunc(double(position[0])), 0.0, lastX));
        point.y = int(std::clamp(std::trunc(double(position[1])), 0.0, lastY));
    }
    return point;
}

ScreenPoint ProjectedPosition(
    const RmVector4& screen, int viewportWidth, int viewportHeight, int margin)
{
    ScreenPoint point;
    // There is nothing to divide by, so the point keeps its default values.
    if (screen.w == 0)
        return point;
    const double x = double(screen.x) / screen.w, y = double(screen.y) / screen.w;
    const double low = -double(margin);
    // Clamping happens in double because converting an out-of-range value to int is undefined.
    // With a width of 640 and a margin of 100, x stays between -100 and 740, so a box may hang
    // over the edge.
    point.x = int(std::clamp(std::trunc(x), low, double(viewportWidth) + margin));
    point.y = int(std::clamp(std::trunc(y), low, double(viewportHeight) + margin));
    point.depth = screen.z / screen.w;
    return point;
}

// On entry x and y are the anchor point, on return the box's top left corner. A 54 by 16 box at
// (100, 100) moves to (46, 84) for "SE" and to (73, 92) for "CENTER"; an unknown anchor moves
// nothing.
void ApplyAnchor(std::string_view anchor, int width, int height, int& x, int& y)
{
    struct Shift {
        std::string_view anchor;
        int dx; // 0: none, 1: half the width, 2: the width
        int dy;
    };
    constexpr std::array<Shift, 9> kShifts { {
        { "CENTER", 1, 1 },
        { "N", 1, 0 },
        { "S", 1, 2 },
        { "E", 2, 1 },
        { "W", 0, 1 },
        { "NW", 0, 0 },
        { "NE", 2, 0 },
        { "SW", 0, 2 },
        { "SE", 2, 2 },
    } };
    for (const Shift& shift : kShifts) {
        if (shift.anchor == anchor) {
            x -= shift.dx == 2 ? width : shift.dx == 1 ? width / 2 : 0;
            y -= shift.dy == 2 ? height : shift.dy == 1 ? height / 2 : 0;
            return;
        }
    }
}

bool IsBehindCamera(RmVector world, RmVector cameraPosition, RmVector cameraDirection)
{
    double dx = world.x - cameraPosition.x, dy = world.y - cameraPosition.y,
           dz = world.z - cameraPosition.z;
    const double length = std::sqrt(dx * dx + dy * dy + dz * dz);
    // A point at the camera has no direction and must not be divided by its length; its product is
    // then 0, which counts as not behind.
    if (length > 1e-38) {
        dx /= length, dy /= length, dz /= length;
    }
    // Negative when the point lies against the view direction: looking along (0, 0, 1) from the
    // origin, (0, 0, -5) gives -1. A point exactly to the side gives 0 and is not behind.
    return dx * cameraDirection.x + dy * cameraDirection.y + dz * cameraDirection.z < 0;
}

} // namespace orbisk

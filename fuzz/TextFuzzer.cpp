// Text layout and drawing from fuzzed field values: the FontStyle and Text fields of a Text
// node, laid out as a bitmap and as outlines, and a #PopupText box with the same strings.
//
// Input: a flags byte, then four bytes choosing the justification, family, style and language,
// three bytes choosing size, spacing and maxExtent, a point size and a border width, a count of
// lengths followed by that many 4-byte floats; the rest are the strings, one per line.

#include "core/MFFloat.h"
#include "core/MFString.h"
#include "core/Node.h"
#include "core/SFBool.h"
#include "core/SFFloat.h"
#include "core/SFInt32.h"
#include "core/SFString.h"
#include "core/SceneBuilder.h"
#include "fuzz/FuzzSupport.h"
#include "geometry/BrowserFonts.h"
#include "geometry/DibTextSurface.h"
#include "geometry/FontCache.h"
#include "geometry/OutlineText.h"
#include "geometry/OutlineTextMesh.h"
#include "geometry/PopupTextBox.h"
#include "geometry/TextBitmap.h"
#include "geometry/TextLayout.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using namespace orbisk;

namespace {

// The lists hold field values and odd ones side by side: empty, differently cased and unknown
// names. Pick wraps an index that is too large, so a list can grow or shrink without changes to
// its callers.
constexpr std::array<const char*, 6> kJustify { "FIRST", "BEGIN", "MIDDLE", "END", "CENTER", "" };
constexpr std::array<const char*, 7> kFamilies { "SERIF", "SANS", "TYPEWRITER", "Arial",
    "NoSuchFamily", "serif", "Liberation Mono" };
constexpr std::array<const char*, 5> kStyles { "PLAIN", "BOLD", "ITALIC", "BOLDITALIC", "bold" };
constexpr std::array<const char*, 6> kLanguages { "", "en", "ja", "zh-CN", "ru", "xx-YYY" };
// Size, spacing and maxExtent come from this short list, not from raw floats, so negative, zero,
// tiny and huge values turn up often. The eight entries are chosen by remainder: byte 13 gives
// index 5, which is 2.5.
constexpr std::array<float, 8> kScalars { -1, 0, 0.001f, 0.5f, 1, 2.5f, 100, 1e6f };

class Input {
public:
    Input(const uint8_t* data, size_t size)
        : m_data(data)
        , m_size(size)
    {
    }
    // Past the end this returns 0 and leaves the position alone, so a short or empty input still
    // fills every choice.
    uint8_t Byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    float Float()
    {
        // A braced list evaluates its calls from left to right, so the bytes keep their input
        // order. The copy accepts any bit pattern, including NaN and infinity.
        uint8_t bytes[4] = { Byte(), Byte(), Byte(), Byte() };
        float value;
        std::memcpy(&value, bytes, 4);
        return value;
    }
    // Takes everything that is left, so it must be the last read. There is at least one line: an
    // empty rest gives one empty string, and "a\nb\n" gives "a", "b" and "".
    std::vector<std::string> Lines()
    {
        std::vector<std::string> lines(1);
        for (; m_at < m_size; ++m_at) {
            if (m_data[m_at] == '\n')
                lines.emplace_back();
            else
                lines.back().push_back(char(m_data[m_at]));
        }
        return lines;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

template <size_t N> const char* Pick(const std::array<const char*, N>& list, uint8_t byte)
{
    return list[byte % N];
}

void Set(Node* node, const char* name, const FieldValue& value)
{
    // A name the node does not have is skipped without a sign, so a misspelt field name here would
    // only lose coverage.
    if (FieldValue* field = node->GetFieldByName(name))
        field->Assign(value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SceneBuilder builder(nullptr, nullptr, &FuzzUniverse());
    Input input(data, size);
    // Bits 1, 2 and 4 set the three direction fields, 8 passes the FontStyle node on, 16 and 32
    // choose the popup's justification, and 64 makes it transparent.
    const uint8_t flags = input.Byte();
    const uint8_t justify = input.Byte(), family = input.Byte(), style = input.Byte();
    const uint8_t language = input.Byte();
    const float fontSize = kScalars[input.Byte() % kScalars.size()];
    const float spacing = kScalars[input.Byte() % kScalars.size()];
    const float maxExtent = kScalars[input.Byte() % kScalars.size()];
    // The signed cast turns bytes 128 to 255 into -128 to -1, so negative point sizes and border
    // widths are tried too.
    const auto pointSize = int8_t(input.Byte());
    const auto borderWidth = int8_t(input.Byte());
    std::vector<float> lengths(input.Byte() % 9);
    for (float& length : lengths)
        length = input.Float();
    const std::vector<std::string> lines = input.Lines();
    std::vector<const char*> texts;
    for (const std::string& line : lines)
        texts.push_back(line.c_str());
    // The array carries pointers without lengths, so a line with a zero byte in it ends there. The
    // pointers lead into lines, which must not change before this.
    const MFString strings(texts.data(), int32_t(texts.size()));
    const MFFloat lengthValues(lengths.data(), int32_t(lengths.size()));

    RefPtr<Node> fontStyle = builder.CreateNode("FontStyle");
    const char* justifyPair[2] = { Pick(kJustify, justify & 7), Pick(kJustify, justify >> 3) };
    // The top bit decides whether the second value counts. For example, 0x9A gives 2 (MIDDLE) from
    // the low bits, 19 % 6 = 1 (BEGIN) from the high ones, and a count of 2.
    Set(fontStyle.Get(), "justify", MFString(justifyPair, 1 + (justify >> 7)));
    const char* familyList[2] = { Pick(kFamilies, family & 7), Pick(kFamilies, family >> 4) };
    Set(fontStyle.Get(), "family", MFString(familyList, 1 + (family >> 7)));
    Set(fontStyle.Get(), "style", SFString(Pick(kStyles, style)));
    Set(fontStyle.Get(), "language", SFString(Pick(kLanguages, language)));
    Set(fontStyle.Get(), "size", SFFloat(fontSize));
    Set(fontStyle.Get(), "spacing", SFFloat(spacing));
    Set(fontStyle.Get(), "horizontal", SFBool(flags & 1));
    Set(fontStyle.Get(), "leftToRight", SFBool(flags & 2));
    Set(fontStyle.Get(), "topToBottom", SFBool(flags & 4));

    TextLayout layout;
    ReadFontStyle(
        layout, &strings, (flags & 8) ? fontStyle.Get() : nullptr, &lengthValues, maxExtent, {});
    BrowserTextFonts fonts;
    TextRect rect;
    // MakeTextBitmap gets its own copy, so the outline path below starts from the layout exactly
    // as ReadFontStyle left it.
    TextLayout bitmapLayout = layout;
    const TextBitmap text = MakeTextBitmap(bitmapLayout, fonts, &rect);
    if (text.status == TextBitmap::Status::Drawn)
        MakeTileQuads(rect, text.bitmap.GetWidth(), text.bitmap.GetHeight(), 256, 256);
    if (Font* outlineFont
        = fonts.GetFont(layout.charset, layout.face, layout.family, layout.style, 72, true)) {
        OutlineText outline(layout, *outlineFont);
        OutlineTextMesh mesh;
        BuildOutlineTextMesh(outline, mesh);
    }

    RefPtr<Node> popup = builder.CreateNode("#PopupText");
    Set(popup.Get(), "string", strings);
    Set(popup.Get(), "family", MFString(familyList, 1));
    Set(popup.Get(), "style", SFString(Pick(kStyles, style)));
    // Bit 16 is tested first, so CENTER wins when both bits are set.
    Set(popup.Get(), "justify",
        SFString((flags & 16)  ? "CENTER"
                : (flags & 32) ? "RIGHT"
                               : "LEFT"));
    Set(popup.Get(), "transparent", SFBool(flags & 64));
    Set(popup.Get(), "pointSize", SFInt32(pointSize));
    Set(popup.Get(), "borderWidth", SFInt32(borderWidth));
    DibTextSurface surface;
    RenderPopupText(popup.Get(), CurrentFontCache(), surface);
    return 0;
}

/*
 * Turns the texts that describe a font into the codes of a FontKey, and a key into a font. The
 * language gives a character set, which ParseFontFamily needs because an installed family counts
 * only if it has glyphs of that set. CreateFontForKey takes the description from FillLogFont,
 * whose height is in tenths of a point, and converts the height to pixels before the font is made.
 */
#include "geometry/FontSelection.h"

#include "platform/fonts/Font.h"

#include <algorithm>
#include <array>

namespace orbisk {

namespace {

struct LanguageCharset {
    std::string_view code;
    int32_t charset;
};

// "zh" is decided by its region before this table is read.
constexpr std::array<LanguageCharset, 10> kLanguageCharsets { {
    { "ja", kShiftJisCharset },
    { "ko", kHangeulCharset },
    { "ru", kRussianCharset },
    { "zh", kChineseBig5Charset },
    { "iw", kHebrewCharset },
    { "ar", kArabicCharset },
    { "el", kGreekCharset },
    { "tr", kTurkishCharset },
    { "th", kThaiCharset },
    { "vi", kVietnameseCharset },
} };

// Screen resolution of every font size conversion.
constexpr int64_t kDotsPerInch = 96;
// Point sizes beyond this are taken as it: far more than any screen shows.
constexpr int64_t kMaxPointSize = 1500;

} // namespace

int32_t LanguageToCharset(std::string_view language)
{
    // Two characters are a bare language, five a language with region: "ja" and "ja-JP" both give
    // Shift-JIS, while "jpn" gives the default set.
    if (language.size() != 2 && language.size() != 5)
        return kDefaultCharset;
    const std::string_view code = language.substr(0, 2);
    // Only region "CN" leaves here; "zh" and "zh-TW" go on to the table and get Big5.
    if (code == "zh" && language.size() == 5 && language.substr(3, 2) == "CN")
        return kGb2312Charset;
    for (const LanguageCharset& entry : kLanguageCharsets) {
        if (entry.code == code)
            return entry.charset;
    }
    return kDefaultCharset;
}

int32_t ParseFontStyle(std::string_view text)
{
    constexpr std::array<std::string_view, 4> kStyles { "PLAIN", "BOLD", "ITALIC", "BOLDITALIC" };
    const auto found = std::find(kStyles.begin(), kStyles.end(), text);
    // The position is the FontStyleCode value, so the array must keep the enum's order: "ITALIC"
    // at index 2 is kStyleItalic.
    return found == kStyles.end() ? -1 : int32_t(found - kStyles.begin());
}

int32_t ParseFontFamily(std::string_view text, int32_t charset, std::string& face)
{
    if (text == "TYPEWRITER")
        return kFamilyTypewriter;
    if (text == "SANS")
        return kFamilySans;
    if (text == "SERIF")
        return kFamilySerif;
    // The generic names were tested first, so an installed face of the same name is not looked up.
    // On failure face keeps its old content.
    if (!IsFontFamilyInstalled(text, charset))
        return -1;
    face.assign(text);
    return kFamilyInstalledFace;
}

LogFont FillLogFont(const FontKey& key)
{
    LogFont font;
    switch (key.family) {
    case kFamilySans:
        font.pitchAndFamily = kVariablePitch | kFamilySwiss;
        break;
    case kFamilyTypewriter:
        font.pitchAndFamily = kFixedPitch | kFamilyModern;
        break;
    case kFamilyInstalledFace:
        font.pitchAndFamily = 0;
        font.faceName = key.face;
        break;
    // Serif, and also any unknown code such as the -1 of ParseFontFamily.
    default:
        font.pitchAndFamily = kVariablePitch | kFamilyRoman;
        break;
    }
    const bool bold = key.style == kStyleBold || key.style == kStyleBoldItalic;
    font.weight = bold ? kFontWeightBold : kFontWeightNormal;
    font.italic = key.style == kStyleItalic || key.style == kStyleBoldItalic;
    // Tenths of a point, as the conversion to pixels expects.
    font.height = int32_t(std::clamp<int64_t>(key.size, -kMaxPointSize, kMaxPointSize) * 10);
    font.charset = key.charset;
    font.outPrecision = key.outline ? kOutPrecisionTrueTypeOnly : 0;
    return font;
}

std::unique_ptr<Font> CreateFontForKey(const FontKey& key)
{
    LogFont font = FillLogFont(key);
    // Tenths of a point to a character height in pixels.
    const int64_t pixels = kDotsPerInch * font.height / 720;
    // 720 is 72 points per inch times ten: size 12 becomes 120 tenths, then 96 * 120 / 720 = 16
    // pixels, stored as -16. A negative height asks for character height rather than cell height,
    // and sizes 12 and -12 give the same font.
    font.height = -int32_t(pixels < 0 ? -pixels : pixels);
    return Font::Create(font);
}

} // namespace orbisk

#pragma once

#include <cstdint>
#include <string>

namespace orbisk {

// Character sets of a font description. The fonts layer turns each into the language whose
// glyphs the chosen face must hold.
enum FontCharset : int32_t {
    kAnsiCharset = 0,
    kDefaultCharset = 1,
    kShiftJisCharset = 128,
    kHangeulCharset = 129,
    kGb2312Charset = 134,
    kChineseBig5Charset = 136,
    kGreekCharset = 161,
    kTurkishCharset = 162,
    kVietnameseCharset = 163,
    kHebrewCharset = 177,
    kArabicCharset = 178,
    kRussianCharset = 204,
    kThaiCharset = 222,
};

// Pitch (low two bits) and family (high four bits) of a font description.
enum FontPitchAndFamily : int32_t {
    kFixedPitch = 1,
    kVariablePitch = 2,
    kFamilyRoman = 0x10,
    kFamilySwiss = 0x20,
    kFamilyModern = 0x30,
    kFamilyMask = 0xF0,
};

inline constexpr int32_t kFontWeightNormal = 400;
inline constexpr int32_t kFontWeightBold = 700;
inline constexpr int32_t kOutPrecisionTrueTypeOnly = 7;

// What a font is asked to be. The height in pixels at 96 dots per inch: negative for the
// character (em) height, positive for the cell height (ascent plus descent), 0 for a default.
// The face name may be of any length; empty leaves the choice to the pitch and family.
struct LogFont {
    int32_t height = 0;
    int32_t width = 0;
    int32_t escapement = 0;
    int32_t orientation = 0;
    int32_t weight = 0;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    int32_t charset = 0;
    int32_t outPrecision = 0;
    int32_t clipPrecision = 0;
    int32_t quality = 0;
    int32_t pitchAndFamily = 0;
    std::string faceName;

    friend bool operator==(const LogFont&, const LogFont&) = default;
};

} // namespace orbisk

#pragma once

#include "platform/fonts/LogFont.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace orbisk {

class Font;

// The families of a font key: the three VRML generic families and a face installed by name.
enum FontFamily : int32_t {
    kFamilySerif = 0,
    kFamilySans = 1,
    kFamilyTypewriter = 2,
    kFamilyInstalledFace = 3,
};

enum FontStyleCode : int32_t {
    kStylePlain = 0,
    kStyleBold = 1,
    kStyleItalic = 2,
    kStyleBoldItalic = 3,
};

// What distinguishes the fonts of a browser's font cache.
struct FontKey {
    int32_t charset = kDefaultCharset;
    // The face name for an installed face, else empty.
    std::string face;
    int32_t family = kFamilySerif;
    // -1 (no known style) draws as plain.
    int32_t style = kStylePlain;
    // Points.
    int32_t size = 0;
    // The font serves glyph outlines.
    bool outline = false;

    friend bool operator==(const FontKey&, const FontKey&) = default;
};

// The character set of a VRML language code: "ja", "ko", "ru", "zh" (with region "CN" or
// another), "iw", "ar", "el", "tr", "th", "vi"; anything else is the default set.
int32_t LanguageToCharset(std::string_view language);

// "PLAIN", "BOLD", "ITALIC", "BOLDITALIC" as 0 to 3; anything else -1.
int32_t ParseFontStyle(std::string_view text);

// "SERIF", "SANS", "TYPEWRITER" as 0 to 2; a family installed with glyphs of the character set
// as 3, with the name stored in face; anything else -1.
int32_t ParseFontFamily(std::string_view text, int32_t charset, std::string& face);

LogFont FillLogFont(const FontKey& key);
// Null when no font can be made.
std::unique_ptr<Font> CreateFontForKey(const FontKey& key);

} // namespace orbisk

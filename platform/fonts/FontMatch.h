#pragma once

#include "platform/fonts/LogFont.h"

#include <optional>
#include <string>

namespace orbisk {

// The installed font file that the font configuration picks for a description, and what it
// asks of the renderer to come closer to it.
struct FontFileMatch {
    std::string path;
    int index = 0;
    std::string family;
    // The face lacks the asked weight or slant: draw it bolder, or slanted by the matrix
    // (xx, xy, yx, yy).
    bool embolden = false;
    bool hasMatrix = false;
    double matrix[4] = { 1, 0, 0, 1 };
};

std::optional<FontFileMatch> MatchFontFile(const LogFont& description);

// The language whose glyphs a character set needs (fontconfig's name); empty for the default
// and ANSI sets.
const char* CharsetLanguage(int32_t charset);

} // namespace orbisk

#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orbisk::app {

// The part of rich text that the program's pages use: paragraphs with their alignment, and runs
// of text with bold, italic, underline, a size and a colour. Everything else (fonts, pictures,
// fields, unknown destinations) is skipped. Hostile input is bounded: nesting depth and text
// size have limits, and a broken file reads as what could be made of it.
struct RtfColor {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    bool automatic = true;
};

struct RtfRun {
    std::string text; // UTF-8
    bool bold = false;
    bool italic = false;
    bool underline = false;
    int halfPoints = 24;
    RtfColor color;
};

enum class RtfAlignment { Left, Centre, Right, Justify };

struct RtfParagraph {
    RtfAlignment alignment = RtfAlignment::Left;
    std::vector<RtfRun> runs;
};

struct RtfDocument {
    std::vector<RtfParagraph> paragraphs;
};

inline constexpr size_t kMaxRtfDepth = 64;
inline constexpr size_t kMaxRtfText = 4 * 1024 * 1024;

// False when the text is not rich text (it does not start with "{\rtf").
bool ReadRtf(std::string_view text, RtfDocument& document);

} // namespace orbisk::app

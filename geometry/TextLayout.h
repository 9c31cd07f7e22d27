#pragma once

#include "core/ErrorReporter.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orbisk {

class Font;
class MFFloat;
class MFString;
class Node;

// Justification codes of a text layout: the major one never holds kJustifyFirst.
enum TextJustify : int32_t {
    kJustifyFirst = 0,
    kJustifyBegin = 1,
    kJustifyMiddle = 2,
    kJustifyEnd = 3,
};

// Where a text's console messages go: the browser instance and the node's source file.
struct TextReport {
    BrowserKey browser = nullptr;
    std::string_view sourceUrl;
};

// The current browser and the file the node was read from (the texts live as long as the node).
TextReport TextReportFor(Node* node);

// Everything that lays out a text block: the node's strings and lengths and the values of its
// FontStyle, checked and replaced by defaults where they cannot be used.
struct TextLayout {
    // World fields are bounded here: strings past the first kMaxStrings are dropped, characters
    // past kMaxCharacters in all, and lengths beyond kMaxLength (either sign) are taken as it.
    static constexpr size_t kMaxStrings = 10000;
    static constexpr size_t kMaxCharacters = 100000;
    static constexpr float kMaxLength = 1e6f;

    std::vector<std::u32string> strings;
    std::vector<float> lengths;
    double size = 0;
    int32_t charset = 0;
    std::string face;
    int32_t family = 0;
    int32_t style = 0;
    int32_t major = 0;
    int32_t minor = 0;
    bool topToBottom = false;
    bool leftToRight = false;
    double spacing = 0;
    bool horizontal = false;
    double maxExtent = 0;
    // The font size of horizontal bitmap text.
    int32_t pointSize = 0;

    // The length given for string i, 0 when there is none.
    float LengthAt(size_t i) const { return i < lengths.size() ? lengths[i] : 0; }
    bool HasLength(size_t i) const { return i < lengths.size(); }
};

// A text block in world units.
struct TextRect {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;
};

// Where a layout gets its fonts: the browser's font cache, or the shared cache of heights for
// text drawn at its size on the screen. The font stays valid for the call that asked for it.
class TextFontSource {
public:
    virtual Font* GetFont(int32_t charset, std::string_view face, int32_t family, int32_t style,
        int32_t pointSize, bool outline)
        = 0;

protected:
    ~TextFontSource() = default;
};

// Fills the layout from a Text node's strings, lengths and maxExtent and the FontStyle node
// (null: the defaults). Keywords that are not known are reported (20010, 20011, 20012) and give
// the defaults, as does a size of 0 or less (20021).
void ReadFontStyle(TextLayout& layout, const MFString* strings, Node* fontStyle,
    const MFFloat* lengths, double maxExtent, const TextReport& report);

// ReadFontStyle of a text node's string, fontStyle, length and maxExtent fields, reporting for
// the node; fields of another type count as missing.
void ReadTextNode(TextLayout& layout, Node* node);

} // namespace orbisk

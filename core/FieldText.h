#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace orbisk {

class String;
class VisitedNodeSet;

// Pieces of the VRML text of field values. Numbers are written in the C locale whatever locale
// the process runs in.

// "%g": six significant digits, exponent form for very large or small magnitudes. An infinity is
// written as the largest float with its sign, NaN as 0.
void AppendGeneral(std::string& out, double value);
// The shortest text that reads back to the same double: times keep every digit. An infinity is
// written as the largest double with its sign, NaN as 0.
void AppendExactDouble(std::string& out, double value);
// "%d".
void AppendDecimal(std::string& out, int32_t value);
// count numbers separated by single blanks.
void AppendGeneralList(std::string& out, const float* values, int count);
// The quoted form: a backslash before every backslash and double quote, nothing else changed.
void AppendQuoted(std::string& out, std::string_view text);
void AppendIndent(std::string& out, int32_t indent);

// Writes one element of a multiple value at the context's current indentation.
using ElementTextWriter = std::function<void(std::string& out, int32_t index)>;

// One element per line, each at the raised indentation, separated by ",\n".
void AppendListLayout(std::string& out, VisitedNodeSet& context, int32_t count,
    const ElementTextWriter& writeElement);
// Numbers separated by blanks, eight to a line.
void AppendRunLayout(std::string& out, VisitedNodeSet& context, int32_t count,
    const ElementTextWriter& writeElement);

// out := text.
String& AssignText(String& out, const std::string& text);

} // namespace orbisk

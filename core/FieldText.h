#pragma once

#include "core/VisitedNodeSet.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace orbisk {

class String;

// Pieces of the VRML text of field values. Numbers are written in the C locale whatever locale
// the process runs in.

// "%g": six significant digits, exponent form for very large or small magnitudes. An infinity is
// written as the largest float with its sign, NaN as 0.
void AppendGeneral(std::string& out, double value);
// The shortest text that reads back to the same double: times keep every digit. An infinity is
// written as the largest double with its sign, NaN as 0.
void AppendExactDouble(std::string& out, double value);
// The same, with the context's way of writing NaN and infinities.
void AppendExactDouble(std::string& out, const VisitedNodeSet& context, double value);
// "%d".
void AppendDecimal(std::string& out, int32_t value);
// count numbers separated by single blanks.
void AppendGeneralList(std::string& out, const float* values, int count);
// The quoted form: a backslash before every backslash and double quote, nothing else changed.
void AppendQuoted(std::string& out, std::string_view text);
void AppendIndent(std::string& out, int32_t indent);
// The text of a list without elements.
void AppendEmptyList(std::string& out, int32_t indent);
// The line break, indentation and bracket that open and close a list of elements.
void AppendListOpening(std::string& out, int32_t indent);
void AppendListClosing(std::string& out, int32_t indent);

// A float of a value: "%g", or with the context's exact numbers the shortest text that reads
// back to the same float (a negative zero keeps its sign).
void AppendFloat(std::string& out, const VisitedNodeSet& context, float value);
// count floats separated by single blanks.
void AppendFloats(std::string& out, const VisitedNodeSet& context, const float* values, int count);

// The list layout of AppendListLayout for count elements of width floats each (separated by
// single blanks), and the run layout of AppendRunLayout for count numbers: the same text, made in
// large pieces.
void AppendFloatElements(
    std::string& out, VisitedNodeSet& context, const float* values, int32_t count, int width);
void AppendFloatRun(std::string& out, VisitedNodeSet& context, const float* values, int32_t count);
void AppendInt32Run(
    std::string& out, VisitedNodeSet& context, const int32_t* values, int32_t count);

// One element per line, each at the raised indentation, separated by ",\n". writeElement (out,
// index) writes one element at the context's current indentation.
template <typename WriteElement>
void AppendListLayout(
    std::string& out, VisitedNodeSet& context, int32_t count, const WriteElement& writeElement)
{
    const int32_t indent = context.GetIndent();
    if (count <= 0) {
        AppendEmptyList(out, indent);
        return;
    }
    AppendListOpening(out, indent);
    context.Indent();
    for (int32_t i = 0; i < count; ++i) {
        if (i > 0)
            out += ",\n";
        AppendIndent(out, context.GetIndent());
        writeElement(out, i);
        context.FlushIfFull(out);
    }
    context.Outdent();
    AppendListClosing(out, indent);
}

// Numbers separated by blanks, eight to a line.
template <typename WriteElement>
void AppendRunLayout(
    std::string& out, VisitedNodeSet& context, int32_t count, const WriteElement& writeElement)
{
    const int32_t indent = context.GetIndent();
    if (count <= 0) {
        AppendEmptyList(out, indent);
        return;
    }
    AppendListOpening(out, indent);
    context.Indent();
    for (int32_t i = 0; i < count; ++i) {
        if (i > 0) {
            if (i % 8 == 0) {
                out += '\n';
                AppendIndent(out, context.GetIndent());
                context.FlushIfFull(out);
            }
            out += ' ';
        }
        writeElement(out, i);
    }
    context.Outdent();
    AppendListClosing(out, indent);
}

// out := text.
String& AssignText(String& out, const std::string& text);

} // namespace orbisk

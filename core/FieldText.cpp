#include "core/FieldText.h"

#include "core/String.h"
#include "core/VisitedNodeSet.h"

#include <cfloat>
#include <charconv>
#include <cmath>

namespace orbisk {

void AppendGeneral(std::string& out, double value)
{
    // Values that came from elsewhere than text (compiled worlds, scripts, arithmetic) may not be
    // finite; "inf" and "nan" would not read back.
    if (std::isnan(value))
        value = 0.0;
    else if (std::isinf(value))
        value = value > 0 ? FLT_MAX : -FLT_MAX;
    char buffer[64];
    // to_chars with the general format and a precision behaves as "%g" in the C locale.
    auto result
        = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
    out.append(buffer, result.ptr);
}

void AppendExactDouble(std::string& out, double value)
{
    if (std::isnan(value))
        value = 0.0;
    else if (std::isinf(value))
        value = value > 0 ? DBL_MAX : -DBL_MAX;
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

void AppendDecimal(std::string& out, int32_t value)
{
    char buffer[16];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

void AppendGeneralList(std::string& out, const float* values, int count)
{
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            out += ' ';
        AppendGeneral(out, values[i]);
    }
}

void AppendQuoted(std::string& out, std::string_view text)
{
    out += '"';
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    out += '"';
}

void AppendIndent(std::string& out, int32_t indent)
{
    if (indent > 0)
        out.append(static_cast<std::size_t>(indent), ' ');
}

void AppendEmptyList(std::string& out, int32_t indent)
{
    out += '\n';
    AppendIndent(out, indent);
    out += "[\n\n";
    AppendIndent(out, indent);
    out += ']';
}

void AppendListOpening(std::string& out, int32_t indent)
{
    out += '\n';
    AppendIndent(out, indent);
    out += "[\n";
}

void AppendListClosing(std::string& out, int32_t indent)
{
    out += '\n';
    AppendIndent(out, indent);
    out += ']';
}

void AppendFloat(std::string& out, const VisitedNodeSet& context, float value)
{
    if (!context.HasExactNumbers()) {
        AppendGeneral(out, value);
        return;
    }
    if (std::isnan(value))
        value = 0.0f;
    else if (std::isinf(value))
        value = value > 0 ? FLT_MAX : -FLT_MAX;
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

void AppendFloats(std::string& out, const VisitedNodeSet& context, const float* values, int count)
{
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            out += ' ';
        AppendFloat(out, context, values[i]);
    }
}

String& AssignText(String& out, const std::string& text)
{
    out = String(std::string_view(text));
    return out;
}

} // namespace orbisk

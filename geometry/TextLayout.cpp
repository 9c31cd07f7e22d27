/*
 * Reads the fields of a text node and its FontStyle into a TextLayout whose values later code can
 * use without checking them again for the cases handled here. ReadTextNode collects the fields and
 * passes them to ReadFontStyle, which fills in every default first and then overrides those that
 * the FontStyle sets. Unknown names and bad sizes are reported as warnings through the TextReport
 * and replaced by a default, so reading goes on.
 */
#include "geometry/TextLayout.h"

#include "core/MFFloat.h"
#include "core/MFString.h"
#include "core/MessageIds.h"
#include "core/Node.h"
#include "core/NodeKind.h"
#include "core/SFBool.h"
#include "core/SFFloat.h"
#include "core/SFNode.h"
#include "core/SFString.h"
#include "core/SceneContext.h"
#include "core/Url.h"
#include "geometry/FontSelection.h"
#include "platform/fonts/Font.h"
#include "render/NodeFields.h"

#include <algorithm>
#include <cmath>

namespace orbisk {

namespace {

// Horizontal bitmap text is drawn at this size and scaled to the block.
constexpr int32_t kBitmapPointSize = 72;

// ReadTextNode looks up the same field names for both of these types.
constexpr BuiltinType kTexts[] = { BuiltinType::Text, BuiltinType::BillboardText };

void Report(const TextReport& report, int32_t messageId, std::string_view argument = {})
{
    if (argument.empty())
        ReportError(report.browser, report.sourceUrl, kSeverityWarning, messageId);
    else
        ReportError(report.browser, report.sourceUrl, kSeverityWarning, messageId, { argument });
}

int32_t ParseJustify(std::string_view text, bool major, const TextReport& report)
{
    // FIRST has a meaning of its own only for the minor direction; for the major one it is the
    // same as BEGIN. Matching is exact, so "begin" is reported and takes the default.
    if (text == "FIRST")
        return major ? kJustifyBegin : kJustifyFirst;
    if (text == "BEGIN")
        return kJustifyBegin;
    if (text == "MIDDLE")
        return kJustifyMiddle;
    if (text == "END")
        return kJustifyEnd;
    Report(report, kMsgFontStyleJustify);
    return major ? kJustifyBegin : kJustifyFirst;
}

void ReadStrings(TextLayout& layout, const MFString* strings, const MFFloat* lengths)
{
    layout.strings.clear();
    layout.lengths.clear();
    // A negative count is raised to 0 before the conversion to size_t, which would make it huge.
    const size_t count
        = strings ? std::min<size_t>(std::max(strings->GetCount(), 0), TextLayout::kMaxStrings) : 0;
    // All strings share one budget, so a long string leaves fewer characters to those after it.
    // DecodeUtf8 has to keep within the budget it is given, or the unsigned subtraction would
    // wrap.
    size_t budget = TextLayout::kMaxCharacters;
    for (size_t i = 0; i < count; ++i) {
        const char* text = strings->Get1Value(int32_t(i));
        // A null entry becomes an empty string, so later strings keep their line and their length.
        layout.strings.push_back(DecodeUtf8(text ? text : "", budget));
        budget -= layout.strings.back().size();
    }
    // Lengths past the last string are never read.
    const size_t lengthCount
        = lengths ? std::min<size_t>(std::max(lengths->GetCount(), 0), count) : 0;
    for (size_t i = 0; i < lengthCount; ++i) {
        // A length that is not finite becomes 0, which the bitmap code takes as no length given.
        // Negative lengths stay, within the clamp.
        const float length = lengths->Get1Value(int32_t(i));
        // Scripts can set what no world file holds.
        layout.lengths.push_back(std::isfinite(length)
                ? std::clamp(length, -TextLayout::kMaxLength, TextLayout::kMaxLength)
                : 0.0f);
    }
}

} // namespace

TextReport TextReportFor(Node* node)
{
    TextReport report;
    if (SceneContext* context = SceneContext::Current())
        report.browser = context->GetBrowserKey();
    // A null node, or one without a source URL or file name, gives an empty source, so callers
    // need no check.
    const Url* url = node ? node->GetSourceUrl() : nullptr;
    const char* fileName = url ? url->GetFileName() : nullptr;
    report.sourceUrl = fileName ? fileName : "";
    return report;
}

void ReadFontStyle(TextLayout& layout, const MFString* strings, Node* fontStyle,
    const MFFloat* lengths, double maxExtent, const TextReport& report)
{
    // Cleared first so that nothing survives from an earlier read. All defaults are set before the
    // early return below, which leaves a complete layout when there is no FontStyle.
    layout = TextLayout {};
    ReadStrings(layout, strings, lengths);
    layout.maxExtent = maxExtent;
    layout.size = 1.0;
    layout.spacing = 1.0;
    layout.horizontal = layout.leftToRight = layout.topToBottom = true;
    layout.major = kJustifyBegin;
    layout.minor = kJustifyFirst;
    layout.family = kFamilySerif;
    layout.style = kStylePlain;
    layout.charset = LanguageToCharset("");
    layout.pointSize = kBitmapPointSize;
    // A node of another kind in the fontStyle field is no FontStyle.
    if (!fontStyle || fontStyle->GetKind() != kKindFontStyle)
        return;

    // The first entry is the major direction and the second the minor; an absent one keeps its
    // default. A single "MIDDLE" centres the major direction and leaves the minor at FIRST.
    if (auto* justify = NodeField<MFString>(fontStyle, { BuiltinType::FontStyle, "justify" })) {
        if (justify->GetCount() >= 1)
            layout.major = ParseJustify(justify->Get1Value(0), true, report);
        if (justify->GetCount() >= 2)
            layout.minor = ParseJustify(justify->Get1Value(1), false, report);
    }
    if (auto* size = NodeField<SFFloat>(fontStyle, { BuiltinType::FontStyle, "size" })) {
        layout.size = size->GetValue();
        // Every size divides by it; the block would vanish or turn over.
        if (!(layout.size > 0) || !std::isfinite(layout.size)) {
            Report(report, kMsgFieldNotPositive, "size");
            layout.size = 1.0;
        }
    }
    if (auto* spacing = NodeField<SFFloat>(fontStyle, { BuiltinType::FontStyle, "spacing" })) {
        // A spacing that is not finite is passed over without a warning and stays 1; zero and
        // negative values are accepted.
        if (std::isfinite(spacing->GetValue()))
            layout.spacing = spacing->GetValue();
    }
    // Has to come before the family, because ParseFontFamily is given the charset chosen here.
    if (auto* language = NodeField<SFString>(fontStyle, { BuiltinType::FontStyle, "language" }))
        layout.charset = LanguageToCharset(language->GetValue());
    if (auto* value = NodeField<SFBool>(fontStyle, { BuiltinType::FontStyle, "horizontal" }))
        layout.horizontal = value->GetValue();
    if (auto* value = NodeField<SFBool>(fontStyle, { BuiltinType::FontStyle, "leftToRight" }))
        layout.leftToRight = value->GetValue();
    if (auto* value = NodeField<SFBool>(fontStyle, { BuiltinType::FontStyle, "topToBottom" }))
        layout.topToBottom = value->GetValue();

    if (auto* families = NodeField<MFString>(fontStyle, { BuiltinType::FontStyle, "family" })) {
        for (int32_t i = 0; i < families->GetCount(); ++i) {
            const int32_t family
                = ParseFontFamily(families->Get1Value(i), layout.charset, layout.face);
            // The first accepted name wins and the rest are not looked at; each one refused before
            // it gives a warning. When none is accepted the family stays serif.
            if (family >= 0) {
                layout.family = family;
                break;
            }
            Report(report, kMsgFontStyleFamily);
        }
    }
    if (auto* style = NodeField<SFString>(fontStyle, { BuiltinType::FontStyle, "style" })) {
        // A negative result means an unknown style and must not stay in the layout.
        layout.style = ParseFontStyle(style->GetValue());
        if (layout.style < 0) {
            Report(report, kMsgFontStyleStyle);
            layout.style = kStylePlain;
        }
    }
}

void ReadTextNode(TextLayout& layout, Node* node)
{
    const auto* maxExtent = NodeField<SFFloat>(node, { kTexts, "maxExtent" });
    const auto* style = NodeField<SFNode>(node, { kTexts, "fontStyle" });
    Node* fontStyle = style ? style->GetNode() : nullptr;
    // ReadFontStyle tests the kind of the node that GetImplementation returns, not of the one held
    // in the field. A missing maxExtent is passed as 0, which sets no limit.
    ReadFontStyle(layout, NodeField<MFString>(node, { kTexts, "string" }),
        fontStyle ? fontStyle->GetImplementation() : nullptr,
        NodeField<MFFloat>(node, { kTexts, "length" }), maxExtent ? maxExtent->GetValue() : 0,
        TextReportFor(node));
}

} // namespace orbisk

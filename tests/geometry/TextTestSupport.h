/*
 * Shared helpers that let a text test state its input in a line or two. Strings and Floats make
 * field values, FontStyleNode sets fields on a real node through chained calls, and ReadLayout
 * turns these into a TextLayout. StubFontSource then stands in for the font system when the layout
 * is drawn.
 */
#pragma once

#include "core/MFFloat.h"
#include "core/MFString.h"
#include "core/Node.h"
#include "core/SFBool.h"
#include "core/SFFloat.h"
#include "core/SFString.h"
#include "geometry/TextLayout.h"
#include "tests/core/SceneTestSupport.h"
#include "tests/geometry/StubFont.h"

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace orbisk::test {

// An empty list gives a field with no strings, which differs from one that holds an empty string.
inline MFString Strings(std::initializer_list<const char*> texts)
{
    std::vector<const char*> list(texts);
    return MFString(list.data(), int32_t(list.size()));
}

inline MFFloat Floats(std::initializer_list<float> values)
{
    std::vector<float> list(values);
    return MFFloat(list.data(), int32_t(list.size()));
}

// A FontStyle node of the registry with some of its fields set.
class FontStyleNode {
public:
    FontStyleNode()
        : m_node(MakeNode("FontStyle"))
    {
    }
    // The field is used without a check, so the name has to be one that the node has. Returning
    // the object is what allows chained calls.
    FontStyleNode& Set(const char* name, const FieldValue& value)
    {
        m_node->GetFieldByName(name)->Assign(value);
        return *this;
    }
    FontStyleNode& Family(std::initializer_list<const char*> names)
    {
        return Set("family", Strings(names));
    }
    FontStyleNode& Justify(std::initializer_list<const char*> names)
    {
        return Set("justify", Strings(names));
    }
    FontStyleNode& Style(const char* style) { return Set("style", SFString(style)); }
    FontStyleNode& Size(float size) { return Set("size", SFFloat(size)); }
    FontStyleNode& Spacing(float spacing) { return Set("spacing", SFFloat(spacing)); }
    FontStyleNode& Horizontal(bool on) { return Set("horizontal", SFBool(on)); }
    FontStyleNode& LeftToRight(bool on) { return Set("leftToRight", SFBool(on)); }
    FontStyleNode& TopToBottom(bool on) { return Set("topToBottom", SFBool(on)); }
    // Lends the node without passing on a reference, so this object must stay alive while the
    // pointer is in use.
    Node* Get() { return m_node.Get(); }

private:
    RefPtr<Node> m_node;
};

// A font source that hands out one stand-in font and records what was asked.
class StubFontSource final : public TextFontSource {
public:
    struct Request {
        int32_t charset;
        // A copy, because the view passed to GetFont need not outlive the call.
        std::string face;
        int32_t family;
        int32_t style;
        int32_t pointSize;
        bool outline;
    };

    // The defaults give cells 6 wide and 10 high with the baseline 8 below the top, the numbers
    // many expected pixels are worked out from.
    explicit StubFontSource(int height = 10, int ascent = 8, int advance = 6)
        : m_font(std::make_unique<StubFont>(height, ascent, advance))
    {
    }
    // From here on GetFont returns null, though it still records requests, and Get must not be
    // called.
    void SetNoFont() { m_font.reset(); }

    // Ignores size, family and style when choosing the font; what was asked shows only in the
    // recorded requests. The source keeps ownership of the font.
    Font* GetFont(int32_t charset, std::string_view face, int32_t family, int32_t style,
        int32_t pointSize, bool outline) override
    {
        requests.push_back({ charset, std::string(face), family, style, pointSize, outline });
        return m_font.get();
    }
    Font& Get() { return *m_font; }

    std::vector<Request> requests;

private:
    std::unique_ptr<Font> m_font;
};

// The defaults stand for a text node with no style, no lengths and, with 0, no limit on its
// extent.
inline TextLayout ReadLayout(const MFString& strings, Node* fontStyle = nullptr,
    const MFFloat* lengths = nullptr, double maxExtent = 0)
{
    TextLayout layout;
    ReadFontStyle(layout, &strings, fontStyle, lengths, maxExtent, {});
    return layout;
}

} // namespace orbisk::test

#include "core/ShortText.h"

#include <gtest/gtest.h>

#include <string>

namespace orbisk {
namespace {

std::string Repeat(std::string_view piece, std::size_t times)
{
    std::string text;
    for (std::size_t i = 0; i < times; ++i)
        text += piece;
    return text;
}

// A text is shown whole up to the bound and by its start and its length past it; the start never
// ends inside a UTF-8 character, and a shortened text comes back as it is.
TEST(ShortTextTest, ALongTextIsShownByItsStartAndLength)
{
    const std::string dataUrl = "data:image/png;base64,iVBORw0KGgo" + std::string(132967, 'A');
    const std::string httpUrl = "http://example.com/worlds/" + std::string(300, 'p') + ".wrl";
    const std::string atLimit = "http://h/" + std::string(247, 'x');
    struct Case {
        std::string text;
        std::string shown;
    };
    for (const Case& c :
        {
            Case { "", "" },
            Case { "a.wav", "a.wav" },
            Case { atLimit, atLimit },
            Case { atLimit + "y", atLimit.substr(0, 96) + "... (257 characters)" },
            Case { dataUrl, dataUrl.substr(0, 96) + "... (133,000 characters)" },
            Case { httpUrl, httpUrl.substr(0, 96) + "... (330 characters)" },
            Case { std::string(1000, 'a'), std::string(96, 'a') + "... (1,000 characters)" },
            Case { std::string(1234567, 'a'), std::string(96, 'a') + "... (1,234,567 characters)" },
            // A two-byte character across the cut is left out whole, and counts once.
            Case { std::string(95, 'x') + "\xC3\xA9" + std::string(200, 'y'),
                std::string(95, 'x') + "... (296 characters)" },
            Case { std::string(94, 'x') + "\xF0\x9F\x98\x80" + std::string(200, 'z'),
                std::string(94, 'x') + "... (295 characters)" },
            Case { std::string(96, 'x') + "\xE2\x82\xAC" + std::string(200, 'z'),
                std::string(96, 'x') + "... (297 characters)" },
            Case {
                Repeat("\xE2\x82\xAC", 100), Repeat("\xE2\x82\xAC", 32) + "... (100 characters)" },
        }) {
        SCOPED_TRACE(c.text.substr(0, 40));
        const ShortText shown(c.text, kShownArgumentBound);
        EXPECT_EQ(shown.ToString(), c.shown);
        EXPECT_EQ(shown.IsCut(), c.shown != c.text);
        EXPECT_LE(shown.ToString().size(), std::max(c.text.size(), kShownArgumentBound.maxBytes));
        EXPECT_EQ(ShortText(c.shown, kShownArgumentBound).ToString(), c.shown);
    }
}

// Bytes that are no UTF-8 text are cut all the same, within the bound.
TEST(ShortTextTest, BrokenTextStaysWithinTheBound)
{
    for (const std::string& text : { std::string(300, '\x80'), std::string(300, '\xFF'),
             std::string(95, 'x') + std::string(300, '\xBF') }) {
        const ShortText shown(text, kShownArgumentBound);
        EXPECT_TRUE(shown.IsCut());
        EXPECT_LE(shown.GetStart().size(), kShownArgumentBound.keptBytes);
        EXPECT_LE(shown.ToString().size(), kShownArgumentBound.maxBytes);
    }
}

} // namespace
} // namespace orbisk

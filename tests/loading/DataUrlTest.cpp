/*
 * Feeds texts to ParseDataUrl and checks the result code, the media type and the decoded bytes.
 * The tables fix how lenient the parser is with odd base64 flags, missing padding and broken
 * escapes.
 */
#include "loading/DataUrl.h"

#include <gtest/gtest.h>

namespace orbisk {
namespace {

TEST(DataUrlTest, ParsesMediaTypeAndData)
{
    struct Case {
        std::string_view url;
        std::string_view mediaType;
        std::string_view bytes;
    };
    // "base64x" still turns decoding on, as the flag only has to start that way. Without its
    // padding, "QUJDRA" has a last group of two characters, which is dropped together with the D
    // it would give. After a failed escape the text goes on from the next character, so "%%41"
    // gives "%A".
    for (const Case& c : { Case { "data:,A%42C", "", "ABC" },
             { "data:image/gif;base64,R0lGODlh", "image/gif", "GIF89a" },
             // The first parameter is not the flag: everything up to the comma is the type.
             { "data:text/plain;charset=utf-8;base64,QUJD", "text/plain;charset=utf-8;base64",
                 "QUJD" },
             { "data:;base64x,QUJD", "", "ABC" },
             { "data:model/vrml,#VRML V2.0 utf8%0AShape {}", "model/vrml",
                 "#VRML V2.0 utf8\nShape {}" },
             // A group cut short keeps the bytes before it.
             { "data:;base64,QUJDRA==", "", "ABCD" }, { "data:;base64,QUJDRA", "", "ABC" },
             { "data:,", "", "" },
             // Escapes without two hexadecimal digits stay text.
             { "data:,100%", "", "100%" }, { "data:,%4", "", "%4" }, { "data:,%zz", "", "%zz" },
             { "data:,%4G%41", "", "%4GA" }, { "data:,%%41", "", "%A" } }) {
        SCOPED_TRACE(c.url);
        DataUrl data;
        ASSERT_EQ(ParseDataUrl(c.url, data), DataUrl::Result::Parsed);
        EXPECT_EQ(data.mediaType, c.mediaType);
        // The data comes as a pointer and a length with no promise of a terminating zero, so the
        // view is built from both.
        EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(data.bytes.get()),
                      static_cast<std::size_t>(data.length)),
            c.bytes);
    }
}

// Without a comma a data URL is Malformed. The prefix must stand at the very start and in lower
// case, otherwise the text counts as not being a data URL.
TEST(DataUrlTest, OtherTextsAreNotParsed)
{
    DataUrl data;
    EXPECT_EQ(ParseDataUrl("data:text/plain", data), DataUrl::Result::Malformed);
    EXPECT_EQ(ParseDataUrl("DATA:,x", data), DataUrl::Result::NotDataUrl);
    EXPECT_EQ(ParseDataUrl("http://h/data:,x", data), DataUrl::Result::NotDataUrl);
    EXPECT_EQ(ParseDataUrl("", data), DataUrl::Result::NotDataUrl);
}

} // namespace
} // namespace orbisk

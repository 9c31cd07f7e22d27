/*
 * Feeds RTF strings to ReadRtf and checks the RtfDocument it fills. One test follows a well-formed
 * two-paragraph file down to the text and formatting of its runs. The other checks what is refused
 * with false and which damaged inputs must still return true.
 */
#include "app/RtfReader.h"

#include <gtest/gtest.h>

#include <string>

namespace orbisk::app {
namespace {

TEST(RtfReaderTest, ReadsParagraphsWithTheirAlignmentAndRuns)
{
    const char* text
        = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}"
          "{\\colortbl ;\\red204\\green0\\blue0;}"
          "{\\*\\generator Someone;}\\viewkind4"
          "\\pard\\qc\\cf1\\b\\fs36 Getting Started\\cf0\\b0\\par"
          "\\pard\\fs20 Plain, \\b bold\\b0  and {\\i slanted} caf\\'e9 \\u8364? end.\\par"
          "}";
    RtfDocument page;
    ASSERT_TRUE(ReadRtf(text, page));
    ASSERT_EQ(page.paragraphs.size(), 2u);
    const RtfParagraph& title = page.paragraphs[0];
    EXPECT_EQ(title.alignment, RtfAlignment::Centre);
    ASSERT_EQ(title.runs.size(), 1u);
    EXPECT_EQ(title.runs[0].text, "Getting Started");
    EXPECT_TRUE(title.runs[0].bold);
    EXPECT_EQ(title.runs[0].halfPoints, 36);
    EXPECT_FALSE(title.runs[0].color.automatic);
    EXPECT_EQ(title.runs[0].color.red, 204);

    const RtfParagraph& body = page.paragraphs[1];
    EXPECT_EQ(body.alignment, RtfAlignment::Left);
    std::string all;
    // Joining the runs checks the text without depending on where it is split.
    for (const RtfRun& run : body.runs)
        all += run.text;
    EXPECT_EQ(all, "Plain, bold and slanted caf\u00E9 \u20AC end.");
    ASSERT_GE(body.runs.size(), 4u);
    EXPECT_FALSE(body.runs[0].bold);
    EXPECT_EQ(body.runs[0].halfPoints, 20);
    EXPECT_EQ(body.runs[1].text, "bold");
    EXPECT_TRUE(body.runs[1].bold);
    EXPECT_EQ(body.runs[3].text, "slanted");
    EXPECT_TRUE(body.runs[3].italic);
    EXPECT_FALSE(body.runs[4].italic);
}

TEST(RtfReaderTest, RefusesOtherTextAndSurvivesBrokenFiles)
{
    RtfDocument page;
    EXPECT_FALSE(ReadRtf("Hello", page));
    EXPECT_FALSE(ReadRtf("", page));
    // Nests 100000 groups that are never closed, so a reader that recursed once per brace could
    // exhaust the stack.
    std::string deep = "{\\rtf1 ";
    for (int i = 0; i < 100000; ++i)
        deep += '{';
    deep += "deep";
    for (const char* broken : { "{\\rtf1 unterminated \\b", "{\\rtf1 \\'", "{\\rtf1 \\'zz\\u",
             "{\\rtf1 \\fs99999999999 big}", "{\\rtf1 }}}}} after", "{\\rtf1 \\u-3? \\uc9\\u65" }) {
        SCOPED_TRACE(broken);
        EXPECT_TRUE(ReadRtf(broken, page));
    }
    EXPECT_TRUE(ReadRtf(deep, page));
    ASSERT_FALSE(page.paragraphs.empty());
}

} // namespace
} // namespace orbisk::app

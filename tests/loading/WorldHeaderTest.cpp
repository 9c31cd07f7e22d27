/*
 * Checks how the first bytes of a world are told apart. One table maps header lines to formats, a
 * second cuts raw bytes into the header line and two views of what follows, and a last group of
 * checks spots gzip data. The cases are plain values passed to free functions, so the tests share
 * no state.
 */
#include "loading/WorldHeader.h"

#include <gtest/gtest.h>

namespace orbisk {
namespace {

TEST(WorldHeaderTest, RecognisesTheHeadersByTheirExactBytes)
{
    struct Case {
        std::string_view line;
        WorldFormat format;
    };
    for (const Case& c : {
             // Matching is case-sensitive and starts at the first byte, so lower case or a leading
             // space gives Unknown. A bare V2.0 is Unknown too, while V1.0 is enough without
             // ascii.
             Case { "#VRML V2.0 utf8", WorldFormat::Vrml2Text },
             { "#VRML V2.0 utf8 made by hand", WorldFormat::Vrml2Text },
             { "#VRML V2.0 utf-8", WorldFormat::Unknown },
             { "#vrml V2.0 utf8", WorldFormat::Unknown },
             { "#VRML V2.0 binary", WorldFormat::Vrml2Binary },
             { "#VRML V1.0 ascii", WorldFormat::Vrml1 },
             { "#VRML V1.0", WorldFormat::Vrml1 },
             { "#VRML Draft #2 V2.0 utf8", WorldFormat::Vrml2Draft },
             { "#VRML Draft #3 V2.0", WorldFormat::Vrml2Draft },
             { "#VRML Draft #1 V2.0", WorldFormat::Unknown },
             { "#VRML V2.0", WorldFormat::Unknown },
             { "", WorldFormat::Unknown },
             { " #VRML V2.0 utf8", WorldFormat::Unknown },
         }) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(RecognizeWorldHeader(c.line), c.format);
    }
}

TEST(WorldHeaderTest, SplitsTheFirstLineAsTheCompileJobReadsIt)
{
    struct Case {
        std::string_view bytes;
        std::string_view line;
        std::string_view rest;
        // Begins at the line end itself, where rest begins one byte past it, so a single LF shows
        // up here but not in rest. A NUL also ends the line, yet is missing from both.
        std::string_view text;
    };
    for (const Case& c : {
             Case { "#VRML V2.0 utf8\nGroup {}", "#VRML V2.0 utf8", "Group {}", "\nGroup {}" },
             // After CR LF the LF stays, so the reader's lines match the file's.
             { "#VRML V2.0 utf8\r\nGroup {}", "#VRML V2.0 utf8", "\nGroup {}", "\r\nGroup {}" },
             { "#VRML V2.0 utf8\rGroup {}", "#VRML V2.0 utf8", "Group {}", "\rGroup {}" },
             { std::string_view("#VRML\0 V2.0", 11), "#VRML", " V2.0", " V2.0" },
             { "#VRML V2.0 utf8", "#VRML V2.0 utf8", "", "" },
             { "", "", "", "" },
         }) {
        const WorldHeaderSplit split = SplitWorldHeader(c.bytes);
        EXPECT_EQ(split.line, c.line);
        EXPECT_EQ(split.rest, c.rest);
        EXPECT_EQ(split.text, c.text);
    }
}

TEST(WorldHeaderTest, GzipDataStartsWithItsMagic)
{
    EXPECT_TRUE(HasGzipMagic("\x1f\x8b\x08"));
    // One byte is too short to match, and below a wrong second byte fails as well.
    EXPECT_FALSE(HasGzipMagic("\x1f"));
    EXPECT_FALSE(HasGzipMagic("\x1f\x8c"));
    EXPECT_FALSE(HasGzipMagic("#VRML"));
}

} // namespace
} // namespace orbisk

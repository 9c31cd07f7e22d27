/*
 * Pins down the text that field values are written as, first against literal strings and then by
 * comparing two ways of writing the same list. TextOf gives the text of a single field, at an
 * optional indentation, for the literal checks. The long-list test collects its output through a
 * sink, because text may leave in pieces before the append call returns, and joins those pieces
 * with the remainder. Bulk writers must match the element-by-element layouts exactly, so a change
 * to the format has to reach both.
 */
#include "core/FieldText.h"

#include "core/MFFloat.h"
#include "core/MFInt32.h"
#include "core/MFString.h"
#include "core/MFTime.h"
#include "core/MFVec2f.h"
#include "core/SFFloat.h"
#include "core/SFImage.h"
#include "core/SFRotation.h"
#include "core/SFString.h"
#include "core/SFTime.h"
#include "core/VrmlWriter.h"
#include "tests/core/FieldValueTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numeric>

namespace orbisk {
namespace {

using test::TextOf;

TEST(FieldTextTest, NumbersUseSixSignificantDigits)
{
    struct Case {
        double value;
        const char* text;
    };
    // As a double, 0.1f is slightly more than 0.1, which six digits round away. 1234567 needs
    // seven digits and goes to exponent form, while 100000 still fits in six.
    for (const Case& c : { Case { 0.1f, "0.1" }, { 1234567, "1.23457e+06" }, { 100000, "100000" },
             { -1, "-1" }, { 0.0001, "0.0001" }, { 0.00001, "1e-05" }, { 3.0, "3" },
             // The largest float rounds down, so it reads back; what is not finite is written
             // as a number that reads.
             { FLT_MAX, "3.40282e+38" }, { HUGE_VAL, "3.40282e+38" }, { -HUGE_VAL, "-3.40282e+38" },
             { std::nan(""), "0" }, { -std::nan(""), "0" } }) {
        SCOPED_TRACE(c.text);
        std::string text;
        AppendGeneral(text, c.value);
        EXPECT_EQ(text, c.text);
    }
    EXPECT_EQ(TextOf(SFFloat(0.1f)), "0.1");
    EXPECT_EQ(TextOf(SFFloat(1234567)), "1.23457e+06");
    EXPECT_EQ(TextOf(SFTime()), "-1");
    EXPECT_EQ(TextOf(SFRotation()), "0 0 1 0");
}

// A time is a date in seconds: six digits would move it by minutes. Times are written with the
// digits that read back to the same double.
TEST(FieldTextTest, TimesKeepEveryDigit)
{
    EXPECT_EQ(TextOf(SFTime(1234567890.123456)), "1234567890.123456");
    EXPECT_EQ(TextOf(SFTime(0.1)), "0.1");
    // An infinite time becomes the finite double of the largest magnitude, with its sign kept.
    EXPECT_EQ(TextOf(SFTime(-HUGE_VAL)), "-1.7976931348623157e+308");
    EXPECT_EQ(TextOf(SFTime(std::nan(""))), "0");
    // Negative zero keeps its sign, since "0" would read back as a different double.
    const double times[] = { 1e-300, 86400.000001, -0.0 };
    EXPECT_EQ(TextOf(MFTime(times, 3)), "\n[\n1e-300 86400.000001 -0\n]");
}

TEST(FieldTextTest, StringsEscapeOnlyQuotesAndBackslashes)
{
    EXPECT_EQ(TextOf(SFString("a\"\\b")), "\"a\\\"\\\\b\"");
    // A raw newline and the two bytes of a UTF-8 character pass through unchanged.
    EXPECT_EQ(TextOf(SFString("line\nbreak \xC3\xA9")), "\"line\nbreak \xC3\xA9\"");

    const char* const texts[] = { "say \"hi\"", "" };
    // The brackets stand at the given indentation of 2 and the strings two columns further in. A
    // comma follows each string but the last, and an empty string is still written, as two quotes.
    EXPECT_EQ(TextOf(MFString(texts, 2), 2), "\n  [\n    \"say \\\"hi\\\"\",\n    \"\"\n  ]");
}

TEST(FieldTextTest, ImagesWritePixelsInHexadecimal)
{
    struct Case {
        std::vector<int32_t> words;
        const char* text;
    };
    // The words are width, height and component count, then the pixels. Each component takes two
    // hexadecimal digits with leading zeros, up to eight digits: 0x1 becomes 0x01 for one
    // component and 0x00000001 for four, and a count of 7 also gives eight. With fewer than three
    // words the image is written as an empty one.
    const Case cases[] = {
        { { 2, 1, 3, 0xFF0000, 0x00FF00 }, "2 1 3 0xff0000 0x00ff00" },
        { { 1, 1, 1, 0x80 }, "1 1 1 0x80" },
        { { 1, 1, 2, 0x1234 }, "1 1 2 0x1234" },
        { { 1, 1, 4, 0x1 }, "1 1 4 0x00000001" },
        { { 1, 1, 7, -1 }, "1 1 7 0xffffffff" },
        // Every word after the third is written, whatever width and height say.
        { { 1, 1, 1, 0x1, 0x2 }, "1 1 1 0x01 0x02" },
        { { 4, 4, 1 }, "4 4 1" },
        { { 4, 4 }, "0 0 0" },
        { {}, "0 0 0" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(TextOf(SFImage(c.words.data(), static_cast<int32_t>(c.words.size()))), c.text);
    }
}

TEST(FieldTextTest, NumberListsHoldEightNumbersPerLine)
{
    std::vector<float> ten(10);
    std::iota(ten.begin(), ten.end(), 1.0f);
    // The first line of numbers is not indented; later lines stand three columns in from the
    // brackets, here at 3 and in the next case at 2 + 3 = 5.
    EXPECT_EQ(TextOf(MFFloat(ten.data(), 10)), "\n[\n1 2 3 4 5 6 7 8\n   9 10\n]");

    // Seventeen is two full lines and one number over, so the last line holds a single number.
    std::vector<int32_t> seventeen(17, -1);
    EXPECT_EQ(TextOf(MFInt32(seventeen.data(), 17), 2),
        "\n  [\n-1 -1 -1 -1 -1 -1 -1 -1\n     -1 -1 -1 -1 -1 -1 -1 -1\n     -1\n  ]");

    const double times[] = { 1.5 };
    EXPECT_EQ(TextOf(MFTime(times, 1), 4), "\n    [\n1.5\n    ]");
}

TEST(FieldTextTest, ElementListsPutOneElementPerLine)
{
    const float vectors[] = { 1, 2, 3, 4 };
    // The count passed in is of floats, not vectors: 4 floats make two elements. Unlike number
    // runs, elements are indented and separated by commas.
    EXPECT_EQ(TextOf(MFVec2f(vectors, 4), 2), "\n  [\n    1 2,\n    3 4\n  ]");
    // An empty list keeps both brackets, with a blank line between them.
    EXPECT_EQ(TextOf(MFVec2f(), 2), "\n  [\n\n  ]");
    EXPECT_EQ(TextOf(MFFloat(), 2), "\n  [\n\n  ]");
}

class CollectingSink : public TextSink {
public:
    bool Write(std::string_view piece) override
    {
        // The piece is only a view, so its characters are copied here before the call returns.
        text += piece;
        return true;
    }
    std::string text;
};

// The text of a run: what reached the sink, then what is left in out.
template <typename Append> std::string RunText(int32_t indent, bool exact, const Append& append)
{
    CollectingSink sink;
    VisitedNodeSet context;
    context.SetSink(&sink);
    context.SetExactNumbers(exact);
    while (context.GetIndent() < indent)
        context.Indent();
    // Text already in out must survive in front of the list; a writer that dropped or moved this
    // character would not match the other one.
    std::string out = "x";
    append(out, context);
    return sink.text + out;
}

// Number lists are made in large pieces, long ones on helper threads; their text is the one that
// the layouts give element by element, whatever the length, the indentation and the values.
TEST(FieldTextTest, ListsMadeInPiecesMatchTheLayouts)
{
    // The largest case has 70,000 elements of up to 4 floats, which needs exactly 280,000 values.
    std::vector<float> floats(280000);
    std::vector<int32_t> ints(floats.size());
    for (std::size_t i = 0; i < floats.size(); ++i) {
        floats[i] = static_cast<float>(i % 1999) * 0.0137f - 7.5f;
        // Keeps the low 32 bits of the product, which spreads the values over both signs: i = 1
        // gives -1640531535.
        ints[i] = static_cast<int32_t>(i * 2654435761u);
    }
    const float special[]
        = { NAN, INFINITY, -INFINITY, -0.0f, 1e-40f, FLT_MAX, 123456789.0f, 0.1f };
    // The eight special values take indexes 3 to 10, so in a run they cross the line break after
    // the eighth number, and in the vectors they share elements with ordinary values.
    std::copy(std::begin(special), std::end(special), floats.begin() + 3);

    struct Case {
        int32_t count;
        int32_t indent;
    };
    // Deep indentation takes the element-by-element way; 70,000 elements the helpers' way.
    for (const Case c : { Case { 0, 0 }, { 1, 0 }, { 7, 6 }, { 8, 6 }, { 9, 0 }, { 9, 3000 },
             { 3000, 0 }, { 3000, 6 }, { 300, 3000 }, { 70000, 6 } }) {
        const int32_t count = c.count;
        const int32_t indent = c.indent;
        for (const bool exact : { false, true }) {
            SCOPED_TRACE(testing::Message()
                << count << " items, indent " << indent << (exact ? ", exact" : ""));
            // The same floats are read as vectors of 2, 3 and 4 numbers, so element i starts at i
            // * width.
            for (const int width : { 2, 3, 4 }) {
                const auto pieces = [&](std::string& out, VisitedNodeSet& context) {
                    AppendFloatElements(out, context, floats.data(), count, width);
                };
                const auto layout = [&](std::string& out, VisitedNodeSet& context) {
                    AppendListLayout(out, context, count, [&](std::string& text, int32_t i) {
                        AppendFloats(text, context, floats.data() + i * width, width);
                    });
                };
                // An assertion ends the test at the first difference, so one fault does not print
                // many very long texts.
                ASSERT_EQ(RunText(indent, exact, pieces), RunText(indent, exact, layout)) << width;
            }
            // Runs take count * 4 single numbers, so a count of 9 gives 36: four full lines of
            // eight and a line of four.
            ASSERT_EQ(RunText(indent, exact,
                          [&](std::string& out, VisitedNodeSet& context) {
                              AppendFloatRun(out, context, floats.data(), count * 4);
                          }),
                RunText(indent, exact, [&](std::string& out, VisitedNodeSet& context) {
                    AppendRunLayout(out, context, count * 4, [&](std::string& text, int32_t i) {
                        AppendFloat(text, context, floats[i]);
                    });
                }));
            // The reference writes each integer with AppendDecimal, which is not given the
            // context, so the exact setting must make no difference to the numbers.
            ASSERT_EQ(RunText(indent, exact,
                          [&](std::string& out, VisitedNodeSet& context) {
                              AppendInt32Run(out, context, ints.data(), count * 4);
                          }),
                RunText(indent, exact, [&](std::string& out, VisitedNodeSet& context) {
                    AppendRunLayout(out, context, count * 4,
                        [&](std::string& text, int32_t i) { AppendDecimal(text, ints[i]); });
                }));
        }
    }
}

} // namespace
} // namespace orbisk

/*
 * Evaluates short script expressions on strings and compares each outcome with a text: a type word
 * and the value, or the word error with a message number and a name. The tables go to
 * ExpectEvaluations, whose optional second argument is script source declaring the variables that
 * the expressions use. Where such a text cannot show enough, the tests run a whole script and look
 * at its error, or call the C++ object directly.
 */
#include "script/VsString.h"

#include "core/MessageIds.h"
#include "tests/script/GlobalsTestSupport.h"

#include <gtest/gtest.h>

namespace orbisk {
namespace {

using test::ExpectEvaluations;

// Positions count from 0, and a start position must lie below the length, so 5 fails on 'hello'
// and even substring(0, 0) fails on ''. The end of a substring may equal the length, and bounds
// given in reverse are swapped: substring(3, 1) yields bytes 1 and 2, "el". For lastIndexOf the
// position limits the last byte of the match, not its first: 'lo' at 3 ends at 4, so a limit of 3
// gives -1.
TEST(VsStringTest, SearchesAndExtractsByBytePosition)
{
    ExpectEvaluations({
        { "'hello'.length", "int 5" },
        { "''.length", "int 0" },
        { "'hello'.indexOf('l')", "int 2" },
        { "'hello'.indexOf('l', 3)", "int 3" },
        { "'hello'.indexOf('z')", "int -1" },
        { "'hello'.indexOf('', 2)", "int 2" },
        { "'hello'.indexOf('l', 5)", "error 22022 indexOf" },
        { "'hello'.indexOf('l', -1)", "error 22022 indexOf" },
        { "'hello'.indexOf()", "error 22022 indexOf" },
        // Not found is -1 as for indexOf, not undefined.
        { "'hello'.lastIndexOf('l')", "int 3" },
        { "'hello'.lastIndexOf('l', 2)", "int 2" },
        { "'hello'.lastIndexOf('lo', 3)", "int -1" },
        { "'hello'.lastIndexOf('z')", "int -1" },
        { "'aaa'.lastIndexOf('aa')", "int 1" },
        { "'hello'.lastIndexOf('')", "int 5" },
        { "'hello'.lastIndexOf('l', 5)", "error 22022 lastIndexOf" },
        // Patterns that match in part before they match, or that fill the text or pass it.
        { "'abababc'.indexOf('abc')", "int 4" },
        { "'abababc'.indexOf('aba', 1)", "int 2" },
        { "'hello'.indexOf('hello')", "int 0" },
        { "'ab'.indexOf('abc')", "int -1" },
        { "'aXbaXcaXb'.lastIndexOf('aXc')", "int 3" },
        { "'abcabc'.lastIndexOf('bc', 3)", "int 1" },
        { "'hello'.lastIndexOf('hello')", "int 0" },
        { "'ab'.lastIndexOf('abc')", "int -1" },
        { "'hello'.substring(3, 1)", "str el" },
        { "'hello'.substring(0, 5)", "str hello" },
        { "'hello'.substring(2, 2)", "str " },
        { "'hello'.substring(5, 5)", "error 22022 substring" },
        { "'hello'.substring(-1, 2)", "error 22022 substring" },
        { "'hello'.substring(0, 6)", "error 22022 substring" },
        { "''.substring(0, 0)", "error 22022 substring" },
        { "'hello'.charAt(5)", "error 22022 charAt" },
        { "'hello'.charAt(-1)", "error 22022 charAt" },
        { "'hello'.charAt('1')", "str e" },
        { "'hello'.charAt()", "error 22021 String" },
    });
}

// Surplus arguments are ignored by big but refused by fontcolor. Case mapping leaves the bytes
// \xc4 and \xe4 as they are.
TEST(VsStringTest, TagsAndCaseMapping)
{
    ExpectEvaluations({
        { "'abc'.anchor('top')", "str <A NAME=\"top\">abc</A>" },
        { "'abc'.big(1, 2)", "str <BIG>abc</BIG>" },
        { "'abc'.blink()", "str <BLINK>abc</BLINK>" },
        { "'abc'.bold()", "str <B>abc</B>" },
        { "'abc'.fixed()", "str <TT>abc</TT>" },
        { "'abc'.fontcolor('red')", "str <FONT COLOR=\"red\">abc</FONT>" },
        { "'abc'.fontsize(7)", "str <FONTSIZE=7>abc</FONTSIZE>" },
        { "'abc'.italics()", "str <I>abc</I>" },
        { "'abc'.link('u.wrl')", "str <A HREF=\"u.wrl\">abc</A>" },
        { "'abc'.small()", "str <SMALL>abc</SMALL>" },
        { "'abc'.strike()", "str <STRIKE>abc</STRIKE>" },
        { "'abc'.sub()", "str <SUB>abc</SUB>" },
        { "'abc'.sup()", "str <SUP>abc</SUP>" },
        { "'aBc-\xc4'.toUpperCase()", "str ABC-\xc4" },
        { "'AbC-\xe4'.toLowerCase()", "str abc-\xe4" },
        { "'abc'.fontsize()", "error 22021 String" },
        { "'abc'.fontcolor(1, 2)", "error 22021 String" },
    });
    // The message names fontsize as fontSize.
    try {
        test::RunScript("function f() { 'abc'.fontsize(); }");
        // Reached only when the script returns without throwing; otherwise a lost error would pass
        // unnoticed.
        ADD_FAILURE() << "no error";
    } catch (const VsException& error) {
        EXPECT_EQ(error.GetArgument(1).View(), "fontSize");
    }
}

// The constructor takes exactly one argument and turns it into text, so 12 has length 2. Two
// separate objects are equal when their texts are.
TEST(VsStringTest, ConstructorConversionsAndEquality)
{
    ExpectEvaluations(
        {
            { "new String('ab') + 'c'", "str abc" },
            { "twelve.length", "int 2" },
            { "new String('ab') == new String('ab')", "bool true" },
            { "new String('ab') == new String('ac')", "bool false" },
            { "ab.indexOf('b')", "int 1" },
            { "new String()", "error 22022 String" },
            { "new String('a', 'b')", "error 22022 String" },
            // Without new there is no object to make.
            { "String('a')", "error 22022 String" },
        },
        "var twelve = new String(12); var ab = new String('ab');");
}

// A string value answers its methods and length without being made an object first: the same
// answers as its object form, chained, held in locals, and the same errors.
TEST(VsStringTest, StringValuesAnswerAsTheirObjectsDo)
{
    // The sums join two answers in one row: 2 + 5 = 7 for the lengths, and -1 + 2 = 1 for the
    // searches. Calling an unknown name and merely reading it give different errors.
    ExpectEvaluations(
        {
            { "'abc'.toUpperCase().charAt(1).length", "int 1" },
            { "s.substring(1, 3).length + s.length", "int 7" },
            { "s.indexOf('c') + t.indexOf('c')", "int 1" },
            { "s.toUpperCase() + s", "str HELLOhello" },
            { "u.toUpperCase() + u.length", "str ABC3" },
            { "s.length()", "error 22006 length" },
            { "s.missing()", "error 22006 missing" },
            { "s.missing", "error 22001 missing" },
        },
        "var s = 'hello'; var t = new String('abc'); var u = 'a' + 'bc';");
}

TEST(VsStringTest, AMethodOnAnotherObjectFails)
{
    // The method is taken from a string and stored on an object of another class, so at the call
    // its receiver is not a string.
    EXPECT_EQ(
        test::RunError("function f() { var o = new P(); o.m = 'x'.indexOf; return o.m('x'); } "
                       "function P() { }"),
        kVsErrInvalidMethodParameters);
}

TEST(VsStringTest, CopiesKeepTheirText)
{
    VsString text("abc");
    // The caller owns the new instance; the unique_ptr deletes it when the test ends.
    std::unique_ptr<VsObject> copy(text.NewInstance());
    // Must stay an ASSERT: the cast below is valid only for a string object.
    ASSERT_EQ(copy->GetClassId(), kVsClassString);
    EXPECT_EQ(static_cast<VsString*>(copy.get())->GetText(), "abc");
    EXPECT_TRUE(copy->Equals(&text));
    EXPECT_FALSE(text.Equals(nullptr));
}

} // namespace
} // namespace orbisk

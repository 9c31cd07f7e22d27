/*
 * Checks the string and VARIANT functions that late-bound calls rest on. Text goes from UTF-8 to a
 * length-prefixed UTF-16 BSTR and back, with bad input refused in one direction and replaced in
 * the other. The VARIANT tests cover who owns a string or array after a copy or a clear, and how
 * values change type. Conversions are driven by tables of source, target type and expected
 * outcome.
 */
#include "platform/com/Variant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace orbisk {
namespace {

VARIANT Int(int32_t value)
{
    VARIANT v;
    v.vt = VT_I4;
    v.lVal = value;
    return v;
}

VARIANT Real(double value)
{
    VARIANT v;
    v.vt = VT_R8;
    v.dblVal = value;
    return v;
}

// Allocates the string, so whoever takes the VARIANT must clear it.
VARIANT Text(const char* utf8)
{
    VARIANT v;
    v.vt = VT_BSTR;
    v.bstrVal = StringToBstr(utf8);
    return v;
}

// Reads bstrVal without looking at vt, so it is meant only for a VARIANT that holds a string.
std::string TextOf(const VARIANT& v)
{
    return BstrToString(v.bstrVal);
}

TEST(BstrTest, CarriesItsLengthAndRoundTripsNonAsciiText)
{
    const std::string text = "Ærø ✓ 𝄞 x";
    BstrHolder wide(StringToBstr(text));
    ASSERT_NE(wide.Get(), nullptr);
    // 𝄞 is a surrogate pair: ten characters of UTF-16.
    EXPECT_EQ(SysStringLen(wide.Get()), 10u);
    // The terminator lies just past the counted characters, at index 10.
    EXPECT_EQ(wide.Get()[SysStringLen(wide.Get())], u'\0');
    EXPECT_EQ(BstrToString(wide.Get()), text);

    // Embedded zeros count: the length is the prefix, not the terminator.
    const char16_t withZero[] = { u'a', u'\0', u'b' };
    BstrHolder zero(SysAllocStringLen(withZero, 3));
    EXPECT_EQ(SysStringLen(zero.Get()), 3u);
    // The length is given because a plain literal would end at the zero and compare as "a".
    EXPECT_EQ(BstrToString(zero.Get()), std::string("a\0b", 3));

    EXPECT_EQ(BstrToString(nullptr), "");
    EXPECT_EQ(SysStringLen(nullptr), 0u);
}

TEST(BstrTest, RefusesTextThatIsNotUtf8AndReplacesLoneSurrogates)
{
    // In turn: an overlong form, an encoded surrogate, a sequence cut short, a value past U+10FFFF
    // (it would be 0x140000) and a byte that UTF-8 never uses.
    for (const char* bad :
        { "\xC0\xAF", "\xED\xA0\x80", "abc\xE2\x82", "\xF5\x80\x80\x80", "\xFF" }) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(StringToBstr(bad), nullptr);
    }
    const char16_t lone[] = { u'a', 0xD800, u'b' };
    BstrHolder wide(SysAllocStringLen(lone, 3));
    // The lone surrogate becomes U+FFFD, three bytes in UTF-8. The literal is split because the b
    // would otherwise be read as another hex digit of the escape.
    EXPECT_EQ(BstrToString(wide.Get()),
        "a\xEF\xBF\xBD"
        "b");
}

TEST(VariantTest, CopyOwnsItsStringAndClearFreesIt)
{
    VARIANT source = Text("hello");
    VARIANT copy;
    // VariantCopy clears its destination first, so the destination must hold a valid value.
    VariantInit(&copy);
    ASSERT_EQ(VariantCopy(&copy, &source), S_OK);
    EXPECT_NE(copy.bstrVal, source.bstrVal);
    EXPECT_EQ(TextOf(copy), "hello");
    // The source goes first; a copy that shared its string would now point at freed memory.
    EXPECT_EQ(VariantClear(&source), S_OK);
    EXPECT_EQ(TextOf(copy), "hello");
    EXPECT_EQ(VariantClear(&copy), S_OK);
    EXPECT_EQ(copy.vt, VT_EMPTY);

    // A copy of an array copies its strings.
    VARIANT array;
    array.vt = VT_ARRAY | VT_BSTR;
    // Only the first of the two strings is set. The other stays null, and must be null in the copy
    // too.
    array.parray = SafeArrayCreateVector(VT_BSTR, 2);
    static_cast<BSTR*>(array.parray->data)[0] = StringToBstr("one");
    VARIANT arrayCopy;
    VariantInit(&arrayCopy);
    ASSERT_EQ(VariantCopy(&arrayCopy, &array), S_OK);
    EXPECT_EQ(VariantClear(&array), S_OK);
    EXPECT_EQ(BstrToString(static_cast<BSTR*>(arrayCopy.parray->data)[0]), "one");
    EXPECT_EQ(static_cast<BSTR*>(arrayCopy.parray->data)[1], nullptr);
    EXPECT_EQ(VariantClear(&arrayCopy), S_OK);
}

TEST(VariantTest, ChangesTypesInTheCLocale)
{
    struct Case {
        const char* what;
        VARIANT source;
        VARTYPE vt;
        HRESULT result;
        double number; // the expected value, read back as a double
    };
    VARIANT boolTrue;
    boolTrue.vt = VT_BOOL;
    boolTrue.boolVal = VARIANT_TRUE;
    VARIANT empty;
    VariantInit(&empty);
    VARIANT null;
    null.vt = VT_NULL;
    // Halves round to the even neighbour, so 2.5 gives 2 and 3.5 gives 4. Values outside the
    // target's range overflow instead of wrapping: 40000 is above the short's 32767. True is -1,
    // which is why the boolean rows expect -1. The number is not looked at in rows that fail.
    const Case cases[] = {
        { "2.5 rounds to even", Real(2.5), VT_I4, S_OK, 2 },
        { "3.5 rounds to even", Real(3.5), VT_I4, S_OK, 4 },
        { "-2.5 rounds to even", Real(-2.5), VT_I4, S_OK, -2 },
        { "int to float", Int(7), VT_R4, S_OK, 7 },
        { "int to short", Int(40000), VT_I2, DISP_E_OVERFLOW, 0 },
        { "negative to byte", Int(-1), VT_UI1, DISP_E_OVERFLOW, 0 },
        { "huge double to int", Real(3e10), VT_I4, DISP_E_OVERFLOW, 0 },
        { "NaN to int", Real(std::nan("")), VT_I4, DISP_E_OVERFLOW, 0 },
        { "double beyond float", Real(1e300), VT_R4, DISP_E_OVERFLOW, 0 },
        { "text to double", Text(" 0.5 "), VT_R8, S_OK, 0.5 },
        { "text with exponent", Text("-1e3"), VT_R4, S_OK, -1000 },
        { "text with comma", Text("0,5"), VT_R8, DISP_E_TYPEMISMATCH, 0 },
        { "text not a number", Text("twelve"), VT_I4, DISP_E_TYPEMISMATCH, 0 },
        { "text past int", Text("99999999999"), VT_I4, DISP_E_OVERFLOW, 0 },
        { "text to bool", Text("False"), VT_BOOL, S_OK, 0 },
        { "number text to bool", Text("2"), VT_BOOL, S_OK, -1 },
        { "bool to int", boolTrue, VT_I4, S_OK, -1 },
        { "float to bool", Real(0.25), VT_BOOL, S_OK, -1 },
        { "empty to int", empty, VT_I4, S_OK, 0 },
        { "null to int", null, VT_I4, DISP_E_TYPEMISMATCH, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VARIANT out;
        VariantInit(&out);
        ASSERT_EQ(VariantChangeType(&out, &c.source, 0, c.vt), c.result);
        if (c.result == S_OK) {
            VARIANT real;
            VariantInit(&real);
            // Reading each result back as a double lets one column of expected numbers serve all
            // the target types.
            ASSERT_EQ(VariantChangeType(&real, &out, 0, VT_R8), S_OK);
            EXPECT_DOUBLE_EQ(real.dblVal, c.number);
        } else {
            // A failed change must not leave a half-written value behind.
            EXPECT_EQ(out.vt, VT_EMPTY);
        }
        EXPECT_EQ(VariantClear(&out), S_OK);
        // The table is const and VariantClear writes to its argument, so the clearing goes through
        // a copy.
        VARIANT source = c.source;
        EXPECT_EQ(VariantClear(&source), S_OK);
    }
}

TEST(VariantTest, WritesNumbersAsTextInTheCLocale)
{
    struct Case {
        VARIANT source;
        uint16_t flags;
        const char* text;
    };
    VARIANT f;
    f.vt = VT_R4;
    // Widened to a double this is about 0.100000001, so the text has to be made at float precision
    // to read "0.1".
    f.fltVal = 0.1f;
    VARIANT b;
    b.vt = VT_BOOL;
    b.boolVal = VARIANT_TRUE;
    for (const Case& c :
        { Case { Real(0.5), 0, "0.5" }, Case { f, 0, "0.1" }, Case { Int(-42), 0, "-42" },
            Case { b, 0, "-1" }, Case { b, VARIANT_ALPHABOOL, "True" } }) {
        SCOPED_TRACE(c.text);
        VARIANT out;
        VariantInit(&out);
        ASSERT_EQ(VariantChangeType(&out, &c.source, c.flags, VT_BSTR), S_OK);
        EXPECT_EQ(TextOf(out), c.text);
        EXPECT_EQ(VariantClear(&out), S_OK);
    }
}

TEST(VariantTest, ChangesTypeInPlaceAndThroughReferences)
{
    VARIANT v = Text("12");
    // Source and destination are the same, so the text must be read before the old string is
    // released.
    ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_I4), S_OK);
    EXPECT_EQ(v.vt, VT_I4);
    EXPECT_EQ(v.lVal, 12);

    double target = 2.75;
    VARIANT reference;
    reference.vt = VT_BYREF | VT_R8;
    reference.byref = &target;
    VARIANT out;
    VariantInit(&out);
    ASSERT_EQ(VariantChangeType(&out, &reference, 0, VT_I4), S_OK);
    // The reference is followed to the double it points at, and 2.75 rounds to 3.
    EXPECT_EQ(out.lVal, 3);
    // A reference owns nothing: clearing it leaves the target alone.
    EXPECT_EQ(VariantClear(&reference), S_OK);
    EXPECT_EQ(target, 2.75);
}

} // namespace
} // namespace orbisk

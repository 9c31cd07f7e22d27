/*
 * Exercises script values directly from C++: operators, conversions, number texts and the sharing
 * of objects between copies. Most tests walk a table, and SCOPED_TRACE adds the row to a failure
 * message. Operators report bad operands by throwing a VsException, whose id and arguments are
 * checked, while a conversion that cannot be done returns an undefined value. Only the locale test
 * touches state outside its own values, and it puts the locale back.
 */
#include "script/VsValue.h"

#include "core/MessageIds.h"
#include "script/VsException.h"
#include "script/VsFastBinary.h"
#include "tests/script/ScriptTestSupport.h"

#include <gtest/gtest.h>

#include <bit>
#include <clocale>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

namespace orbisk {
namespace {

// Gives the tables null as a single expression. Null differs from a default VsValue, which is
// undefined: null joins a string as "null", while undefined makes the operators throw.
VsValue Null()
{
    VsValue value;
    value.SetNullObject();
    return value;
}

// Integers and numbers both show as "number", so this text cannot tell them apart; a test that
// cares must compare the tag too.
std::string Shown(const VsValue& value)
{
    return std::string(value.TypeName()) + ":" + std::string(value.ToDebugString().View());
}

TEST(VsValueTest, BinaryOperatorsFollowTheTable)
{
    // The operator is an int32_t because it holds either a character code such as '+' or a kVsOp
    // constant. The tag is checked beside the text because a whole number reads the same under
    // both numeric tags.
    struct Case {
        const char* name;
        VsValue left;
        int32_t op;
        VsValue right;
        VsTag tag;
        const char* shown;
    };
    // A numeric result that is whole and fits 32 bits becomes an integer, whatever its operands
    // were: 0.5 + 0.5 is the integer 1, but 7 / 2 is the number 3.5. Shifting the 32 set bits of
    // -1 right by 28 with zero fill leaves four, which is 15. A count of 33 acts as 1. With a
    // string on one side the comparison is by text, so "10" > 9 is false because '1' sorts before
    // '9'. 2 == true turns true into 1; as booleans they would be equal.
    const Case cases[] = {
        { "string plus int", VsValue("a"), '+', VsValue(1), kVsString, "a1" },
        { "string plus number", VsValue("a"), '+', VsValue(1.5), kVsString, "a1.5" },
        { "string plus bool", VsValue("a"), '+', VsValue(true), kVsString, "atrue" },
        { "string plus null", VsValue("n="), '+', Null(), kVsString, "n=null" },
        { "ints add to an int", VsValue(1), '+', VsValue(2), kVsInteger, "3" },
        { "halves add to an int", VsValue(0.5), '+', VsValue(0.5), kVsInteger, "1" },
        { "overflow becomes a number", VsValue(2147483647), '+', VsValue(1), kVsNumber,
            "2147483648" },
        { "exact quotient", VsValue(6), '/', VsValue(2), kVsInteger, "3" },
        { "inexact quotient", VsValue(7), '/', VsValue(2), kVsNumber, "3.5" },
        { "remainder keeps the dividend's sign", VsValue(-7), '%', VsValue(3), kVsInteger, "-1" },
        { "zero-fill shift", VsValue(-1), kVsOpShiftRightZero, VsValue(28), kVsInteger, "15" },
        { "sign shift", VsValue(-1), kVsOpShiftRight, VsValue(28), kVsInteger, "-1" },
        { "zero-fill by 0", VsValue(5), kVsOpShiftRightZero, VsValue(0), kVsInteger, "5" },
        { "shift counts modulo 32", VsValue(1), kVsOpShiftLeft, VsValue(33), kVsInteger, "2" },
        { "string equals int", VsValue("12"), kVsOpEqual, VsValue(12), kVsBoolean, "true" },
        { "texts compared", VsValue("abc"), kVsOpEqual, VsValue(1), kVsBoolean, "false" },
        { "bool equals int", VsValue(true), kVsOpEqual, VsValue(1), kVsBoolean, "true" },
        { "int equals bool in the int's tag", VsValue(2), kVsOpEqual, VsValue(true), kVsBoolean,
            "false" },
        // Integers and numbers compare as numbers in either order.
        { "int and fraction", VsValue(1), kVsOpEqual, VsValue(1.5), kVsBoolean, "false" },
        { "fraction and int", VsValue(1.5), kVsOpEqual, VsValue(1), kVsBoolean, "false" },
        { "int below fraction", VsValue(1), '<', VsValue(1.5), kVsBoolean, "true" },
        { "texts order", VsValue("10"), '>', VsValue(9), kVsBoolean, "false" },
        { "not equal", VsValue(1), kVsOpNotEqual, VsValue(2), kVsBoolean, "true" },
        { "at least", VsValue(2), kVsOpGreaterEqual, VsValue(2), kVsBoolean, "true" },
        { "at most", VsValue(3), kVsOpLessEqual, VsValue(2), kVsBoolean, "false" },
        { "null equals null", Null(), kVsOpEqual, Null(), kVsBoolean, "true" },
        { "logical and", VsValue(1), kVsOpAnd, VsValue("x"), kVsBoolean, "true" },
        { "logical or", VsValue(0), kVsOpOr, VsValue(""), kVsBoolean, "false" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const VsValue result = VsValue::BinaryOp(c.op, c.left, c.right);
        EXPECT_EQ(result.GetTag(), c.tag);
        EXPECT_EQ(std::string(result.ToDebugString().View()), c.shown);
    }
}

TEST(VsValueTest, OperatorErrorsNameTheOperands)
{
    struct Case {
        const char* name;
        VsValue left;
        int32_t op;
        VsValue right;
        int32_t id;
        std::vector<std::string> arguments;
    };
    // Undefined is refused before a string on the other side can turn the addition into a joining
    // of texts. Integer division by zero throws, unlike the remainder further down.
    const Case cases[] = {
        { "booleans have no order", VsValue(true), '<', VsValue(false), kVsErrBinaryMismatch,
            { "boolean(true)", "<", "boolean(false)" } },
        { "division by zero", VsValue(7), '/', VsValue(0), kVsErrDivisionByZero, {} },
        { "undefined before any conversion", VsValue(), '+', VsValue("a"), kVsErrUninitialized,
            {} },
        { "undefined on the right", VsValue(1), kVsOpEqual, VsValue(), kVsErrUninitialized, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            // The result is dropped because only the exception matters here.
            VsValue::BinaryOp(c.op, c.left, c.right);
            ADD_FAILURE() << "no error";
        } catch (const VsException& error) {
            EXPECT_EQ(error.GetMessageId(), c.id);
            // Checks only the arguments a row lists, so an empty list makes no claim about them.
            for (size_t i = 0; i < c.arguments.size(); ++i)
                EXPECT_EQ(std::string(error.GetArgument(int(i)).View()), c.arguments[i]);
        }
    }
    try {
        VsValue::UnaryOp('-', VsValue("x"));
        ADD_FAILURE() << "no error";
    } catch (const VsException& error) {
        EXPECT_EQ(error.GetMessageId(), kVsErrUnaryMismatch);
        EXPECT_EQ(std::string(error.GetArgument(1).View()), "string(x)");
    }
    // A remainder by zero gives NaN instead of throwing.
    EXPECT_TRUE(std::isnan(VsValue::BinaryOp('%', VsValue(7), VsValue(0)).GetNumber()));
    // Negation also brings a whole number back to an integer.
    EXPECT_EQ(VsValue::UnaryOp('-', VsValue(2.0)).GetTag(), kVsInteger);
    EXPECT_EQ(VsValue::UnaryOp('~', VsValue(0)).GetInt(), -1);
    EXPECT_FALSE(VsValue::UnaryOp('!', VsValue("a")).GetBool());
}

TEST(VsValueTest, ConversionsFollowTheTable)
{
    struct Case {
        const char* name;
        VsValue from;
        VsTag to;
        const char* shown;
    };
    // Text may start with a space but must end with its digits, and empty text counts as zero or
    // false. Numbers lose their fraction toward zero, so -2.7 becomes -2. Beyond the integer range
    // the low 32 bits remain: 4294967297 is 2^32 + 1, which leaves 1.
    const Case cases[] = {
        { "leading space", VsValue(" 7"), kVsInteger, "number:7" },
        { "trailing space fails", VsValue("7 "), kVsInteger, "undefined:" },
        { "hex text fails", VsValue("0x10"), kVsInteger, "undefined:" },
        { "empty text to integer", VsValue(""), kVsInteger, "number:0" },
        { "empty text to number", VsValue(""), kVsNumber, "number:0" },
        { "empty text to boolean", VsValue(""), kVsBoolean, "boolean:false" },
        { "floating text", VsValue("1.5e3"), kVsNumber, "number:1500" },
        { "number truncates", VsValue(-2.7), kVsInteger, "number:-2" },
        { "number keeps the low bits", VsValue(4294967297.0), kVsInteger, "number:1" },
        { "null to integer", Null(), kVsInteger, "number:0" },
        { "null to boolean", Null(), kVsBoolean, "boolean:false" },
        { "null to string", Null(), kVsString, "string:null" },
        { "function to string fails", VsValue(3), kVsFunction, "undefined:" },
        { "undefined converts to nothing", VsValue(), kVsString, "undefined:" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Shown(c.from.ConvertTo(c.to)), c.shown);
    }
    // An object without toString has no text.
    const VsValue object(new VsObject);
    // The conversion fails quietly, yet Describe still yields a text with empty brackets.
    EXPECT_TRUE(object.ConvertTo(kVsString).IsUndefined());
    EXPECT_EQ(std::string(object.Describe().View()), "object()");
}

TEST(VsValueTest, IntegralNumbersAndDebugTexts)
{
    EXPECT_TRUE(VsValue(3.0).IsIntegral());
    EXPECT_TRUE(VsValue(-0.0).IsIntegral());
    EXPECT_FALSE(VsValue(3.5).IsIntegral());
    // One past the largest 32-bit integer: whole, but out of range, so not integral.
    EXPECT_FALSE(VsValue(2147483648.0).IsIntegral());
    // Text is not converted first, even when it spells an integer.
    EXPECT_FALSE(VsValue("3").IsIntegral());
    const VsValue forty(std::string(40, 'x'));
    // Long text is cut to its first 28 characters, followed by three dots.
    EXPECT_EQ(std::string(forty.ToDebugString().View()), std::string(28, 'x') + "...");
    EXPECT_EQ(std::string(VsValue(1.5).Describe().View()), "number(1.5)");
}

// The arithmetic's short way reads the number's bits to tell whether a result is an integer: it
// must agree with the truncation test at every edge (signed zero, the ends of the range, the
// smallest fractions, subnormals, infinities, NaN).
TEST(VsValueTest, TheShortWayTellsIntegralResultsAsTheTruncationDoes)
{
    // The values sit in pairs around each edge. -2147483648 still fits an integer while 2147483648
    // does not, and -2147483648.5 would truncate into range but has a fraction. 1 + 2^-52 is the
    // next double above 1, so only its lowest bit marks the fraction. 2^-1074 is the smallest
    // subnormal and 2^-1022 the smallest normal number.
    const double cases[] = { 0.0, -0.0, 1.0, -1.0, 0.5, -0.5, 1.5, 3.0, 1073741824.5, 2147483647.0,
        2147483646.5, 2147483648.0, -2147483648.0, -2147483648.5, -2147483649.0, 4294967296.0,
        1e300, 1 + std::ldexp(1.0, -52), std::ldexp(1.0, 30) + 0.25, std::ldexp(1.0, -1074),
        std::ldexp(1.0, -1022), -std::ldexp(1.0, -1074), std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN() };
    for (const double value : cases) {
        SCOPED_TRACE(value);
        const VsPlainValue result = VsNumberResult(value);
        if (VsValue(value).IsIntegral()) {
            ASSERT_EQ(result.tag, kVsInteger);
            // The cast is defined only because IsIntegral has already established that the value
            // fits; -0.0 comes out as plain 0.
            EXPECT_EQ(result.Int(), static_cast<int32_t>(value));
        } else {
            ASSERT_EQ(result.tag, kVsNumber);
            // Compares bits because NaN is unequal to itself, so comparing the values would fail.
            EXPECT_EQ(result.bits, std::bit_cast<uint64_t>(value));
        }
    }
}

// Numbers read as text the way ECMAScript writes them: the shortest digits that read back as
// the same number, without a fraction when whole, in exponent form only when very large or small.
TEST(VsValueTest, NumbersBecomeTheShortestText)
{
    // Exponent form starts at 1e21, so the value near 1.2e20 is written out in full; at the small
    // end 0.000001 stays plain while 1.5e-7 does not. 0.1 + 0.2 needs 17 digits to read back as
    // the same double, and negative zero loses its sign.
    const std::pair<double, const char*> cases[] = { { 0.5, "0.5" }, { 1500, "1500" },
        { -2.25, "-2.25" }, { 0.1 + 0.2, "0.30000000000000004" }, { 1e21, "1e+21" },
        { 123456789012345680000.0, "123456789012345680000" }, { 1.5e-7, "1.5e-7" },
        { 0.000001, "0.000001" }, { -0.0, "0" }, { 1e300, "1e+300" }, { 5e-324, "5e-324" },
        { std::nan(""), "NaN" }, { -HUGE_VAL, "-Infinity" } };
    for (const auto& [number, text] : cases)
        EXPECT_EQ(std::string(VsValue::FormatNumber(number).View()), text) << number;
}

// Numbers are written and read in the C locale whatever the process locale is.
TEST(VsValueTest, NumbersIgnoreTheProcessLocale)
{
    // Copied into a string because a later setlocale call may overwrite the text it returned.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    // A failed setlocale leaves the locale unchanged, so skipping here has nothing to restore.
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
        GTEST_SKIP() << "no de_DE.UTF-8 locale (scripts/install-deps makes it)";
    // This locale writes a decimal comma, so formatting that followed it would give "a1,5", and
    // parsing that followed it would stop at the dot in "2.25".
    const VsValue sum = VsValue::BinaryOp('+', VsValue("a"), VsValue(1.5));
    const VsValue parsed = VsValue("2.25").ConvertTo(kVsNumber);
    // Restored before the checks, so they and later tests run under the earlier locale.
    std::setlocale(LC_ALL, previous.c_str());
    EXPECT_EQ(test::Text(sum), "a1.5");
    EXPECT_DOUBLE_EQ(parsed.GetNumber(), 2.25);
}

// Copies point to one counted holder, which in turn points to the object. The count follows the
// values: 2 after the copy, still 2 after self-assignment, 1 after Clear.
TEST(VsValueTest, CopiesShareTheHolderAndReplacingTheObjectIsSeenByAll)
{
    VsValue first(new VsObject);
    VsValue second = first;
    EXPECT_EQ(first.GetObjectRef(), second.GetObjectRef());
    EXPECT_EQ(first.GetObjectRef()->count, 2);
    auto* replacement = new VsObject;
    // Changes the object inside the holder, so second sees the replacement without being assigned.
    first.GetObjectRef()->Replace(replacement, false);
    EXPECT_EQ(second.GetObject(), replacement);
    // Self-assignment must neither drop nor add a share in the holder.
    second = second;
    EXPECT_EQ(first.GetObjectRef()->count, 2);
    // Gives up only this value's share; first keeps the holder.
    second.Clear();
    EXPECT_TRUE(second.IsUndefined());
    EXPECT_EQ(first.GetObjectRef()->count, 1);
}

} // namespace
} // namespace orbisk

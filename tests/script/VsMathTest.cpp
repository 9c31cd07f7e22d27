/*
 * Evaluates Math expressions through the script engine and compares each result with a text that
 * gives its type and value, such as "int 3" or "num 3.5", or its error. The constants and the
 * random range are checked on a VsMath object directly. The sharing tests compile two programs
 * with one browser key and follow a seed or an overwritten constant from one program to the other.
 */
#include "script/VsMath.h"

#include "script/VsGlobal.h"
#include "script/VsLibrary.h"
#include "tests/script/GlobalsTestSupport.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

namespace orbisk {
namespace {

using test::ExpectEvaluations;

TEST(VsMathTest, WholeResultsWithin32BitsAreIntegers)
{
    // An int is expected when the result is whole and fits a signed 32-bit integer: Math.pow(2,
    // 30) is int 1073741824, while Math.pow(2, 31) is one past the largest such integer and stays
    // a number.
    ExpectEvaluations({
        { "Math.abs(-3)", "int 3" },
        { "Math.abs(-3.5)", "num 3.5" },
        { "Math.abs('-2')", "int 2" },
        { "Math.sqrt(16)", "int 4" },
        { "Math.sqrt(2)", "num 1.4142135623730951" },
        { "isNaN(Math.sqrt(-1))", "bool true" },
        { "isNaN(Math.acos(2))", "bool true" },
        { "Math.log(0) < -1e308", "bool true" },
        { "Math.pow(2, 31)", "num 2147483648" },
        { "Math.pow(2, 30)", "int 1073741824" },
        { "Math.max(3, 3.5)", "num 3.5" },
        { "Math.min(2, 2)", "int 2" },
        { "Math.min(-1, 2)", "int -1" },
        { "Math.atan2(1, 0) == Math.PI / 2", "bool true" },
        { "Math.exp(0)", "int 1" },
        { "Math.cos(0)", "int 1" },
    });
}

TEST(VsMathTest, RoundingFollowsTheStandardLanguage)
{
    // Halves round towards positive infinity, so 2.5 gives 3 and -2.5 gives -2. The case 0.5 -
    // 2^-54 rules out a plain floor(x + 0.5): that sum rounds up to 1 in double precision, yet the
    // result must be 0.
    ExpectEvaluations({
        { "Math.floor(-1.5)", "int -2" },
        { "Math.ceil(1.2)", "int 2" },
        // Beyond 32 bits the result stays a number instead of losing its high bits.
        { "Math.floor(5000000000.5)", "num 5000000000" },
        { "Math.ceil(-5000000000.5)", "num -5000000000" },
        { "isNaN(Math.floor(Math.sqrt(-1)))", "bool true" },
        { "Math.round(2.5)", "int 3" },
        { "Math.round(2.4)", "int 2" },
        { "Math.round(-2.5)", "int -2" },
        { "Math.round(-2.7)", "int -3" },
        { "Math.round(-0.5)", "int 0" },
        { "Math.round(-1.5)", "int -1" },
        { "Math.round(0.5 - Math.pow(2, -54))", "int 0" },
        { "Math.round(1e10 + 0.5)", "num 10000000001" },
    });
}

TEST(VsMathTest, ArgumentsAreCountedExactly)
{
    ExpectEvaluations({
        { "Math.abs()", "error 22021 Math" },
        { "Math.abs(1, 2)", "error 22021 Math" },
        { "Math.pow(2)", "error 22021 Math" },
        { "Math.sin('x')", "error 22021 Math" },
    });
    try {
        test::RunScript("function f() { Math.pow(); }");
        ADD_FAILURE() << "no error";
    } catch (const VsException& error) {
        EXPECT_EQ(error.GetArgument(1).View(), "pow");
    }
}

TEST(VsMathTest, ConstantsHaveTheirStatedBits)
{
    VsMath math;
    struct Case {
        const char* name;
        uint64_t bits;
    };
    for (const Case& c : { Case { "E", 0x4005BF0A8B145769 }, Case { "LN10", 0x40026BB1BBB55516 },
             Case { "LN2", 0x3FE62E42FEFA39EF }, Case { "LOG2E", 0x3FF71547652B82FE },
             Case { "LOG10E", 0x3FDBCB7B1526E50D }, Case { "PI", 0x400921FB54442D18 },
             Case { "SQRT1_2", 0x3FE6A09E667F3BCD }, Case { "SQRT2", 0x3FF6A09E667F3BCD } }) {
        SCOPED_TRACE(c.name);
        const VsValue value = math.GetProperty(c.name);
        ASSERT_EQ(value.GetTag(), kVsNumber);
        // Comparing bit patterns catches an error in the last place, which a printed decimal could
        // hide.
        EXPECT_EQ(std::bit_cast<uint64_t>(value.GetNumber()), c.bits);
    }
}

TEST(VsMathTest, RandomIsInTheHalfOpenUnitRangeAndSeedable)
{
    VsMath math;
    math.Seed(7);
    // Starting at the opposite ends lets the first draw replace both bounds.
    double low = 1;
    double high = 0;
    for (int i = 0; i < 10000; ++i) {
        const double x = math.NextRandom();
        ASSERT_GE(x, 0.0);
        ASSERT_LT(x, 1.0);
        low = std::min(low, x);
        high = std::max(high, x);
    }
    // With 10000 uniform draws, missing the lowest hundredth has a chance of about 0.99^10000, and
    // the fixed seed makes the outcome repeatable.
    EXPECT_LT(low, 0.01);
    EXPECT_GT(high, 0.99);

    // Two programs of one browser draw from one sequence, and arguments are ignored.
    int browser = 0;
    // The address of the local int is the key that makes both programs share one global object.
    std::unique_ptr<VsProgram> first
        = CompileScript("function f() { return Math.random(1, 2); }", nullptr, &browser);
    std::unique_ptr<VsProgram> second
        = CompileScript("function f() { with (Math) { return random(); } }", nullptr, &browser);
    ASSERT_TRUE(first && second);
    ASSERT_EQ(&first->GetGlobal(), &second->GetGlobal());
    auto* shared = dynamic_cast<VsMath*>(first->GetGlobal().GetProperty("Math").GetObject());
    ASSERT_NE(shared, nullptr);
    // A separate generator with the same seed predicts the draws: the first program's call takes
    // the first number, the second program's call the next.
    shared->Seed(42);
    VsMath reference;
    reference.Seed(42);
    const VsValue a = test::Call(*first, "f");
    const VsValue b = test::Call(*second, "f");
    ASSERT_EQ(a.GetTag(), kVsNumber);
    EXPECT_EQ(a.GetNumber(), reference.NextRandom());
    EXPECT_EQ(b.GetNumber(), reference.NextRandom());
}

TEST(VsMathTest, ConstantsCanBeOverwrittenForTheBrowser)
{
    int browser = 0;
    std::unique_ptr<VsProgram> writer
        = CompileScript("function f() { Math.PI = 3; }", nullptr, &browser);
    std::unique_ptr<VsProgram> reader
        = CompileScript("function f() { return Math.PI; }", nullptr, &browser);
    ASSERT_TRUE(writer && reader);
    test::Call(*writer, "f");
    EXPECT_EQ(test::Shown(test::Call(*reader, "f")), "int 3");
}

} // namespace
} // namespace orbisk

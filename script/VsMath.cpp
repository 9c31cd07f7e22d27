/*
 * Gives scripts their math functions and constants as properties of one object. Plain double
 * routines do the arithmetic; templates wrap each in a native routine that reads the arguments,
 * calls it and passes the result through one shared conversion. A constant table pairs the
 * wrappers with their script names and number forms, and the constructor walks it after adding the
 * constants. Function objects are cached per thread, while the random state belongs to each
 * object, so one object's draws do not move another's sequence.
 */
#include "script/VsMath.h"

#include "script/VsArgs.h"
#include "script/VsException.h"
#include "script/VsFunction.h"
#include "script/VsGlobal.h"
#include "script/VsLibrary.h"
#include "script/VsProgram.h"

#include <array>
#include <bit>
#include <chrono>
#include <cmath>

namespace orbisk {

namespace {

constexpr const char* kClassName = "Math";

// Whole results within 32 bits become integers, so that they mix with the script's integers.
VsValue& NumberResult(VsValue& result, double value)
{
    // The range is tested before the cast, since casting a double outside int32_t is undefined.
    // 3.0 becomes integer 3, while 2147483648.0, 2.5 and NaN stay numbers.
    if (std::isfinite(value) && value >= INT32_MIN && value <= INT32_MAX
        && value == std::trunc(value))
        result.SetInt(static_cast<int32_t>(value));
    else
        result.SetNumber(value);
    return result;
}

// The object the function is called on is ignored, so it works the same under any "this".
template <const char* Name, double (*Function)(double)>
VsValue& OneNumber(VsValue& result, VsValue, VsValue arguments)
{
    double x = 0;
    VsArgsNumber(arguments, Name, kClassName, x);
    return NumberResult(result, Function(x));
}

template <const char* Name, double (*Function)(double, double)>
VsValue& TwoNumbers(VsValue& result, VsValue, VsValue arguments)
{
    double a = 0;
    double b = 0;
    VsArgsNumberNumber(arguments, Name, kClassName, a, b);
    return NumberResult(result, Function(a, b));
}

double Abs(double x)
{
    return std::fabs(x);
}
double Acos(double x)
{
    return std::acos(x);
}
double Asin(double x)
{
    return std::asin(x);
}
double Atan(double x)
{
    return std::atan(x);
}
double Atan2(double y, double x)
{
    return std::atan2(y, x);
}
double Ceil(double x)
{
    return std::ceil(x);
}
double Cos(double x)
{
    return std::cos(x);
}
double Exp(double x)
{
    return std::exp(x);
}
double Floor(double x)
{
    return std::floor(x);
}
double Log(double x)
{
    return std::log(x);
}
double Max(double a, double b)
{
    // A comparison with NaN is false, so b is returned if either argument is NaN; Min returns a in
    // that case.
    return a > b ? a : b;
}
double Min(double a, double b)
{
    return a >= b ? b : a;
}
double Pow(double x, double y)
{
    return std::pow(x, y);
}
double Sin(double x)
{
    return std::sin(x);
}
double Sqrt(double x)
{
    return std::sqrt(x);
}
double Tan(double x)
{
    return std::tan(x);
}

// Halves round up, so -2.5 gives -2 and -2.7 gives -3; x + 0.5 itself would round
// 0.49999999999999994 up to 1.
double Round(double x)
{
    const double below = std::floor(x);
    // For -2.5, below is -3 and the difference 0.5, giving -2. An infinity minus its own floor is
    // NaN, which fails the test, so infinities come back unchanged.
    return x - below >= 0.5 ? below + 1 : below;
}

VsValue& Random(VsValue& result, VsValue thisValue, VsValue)
{
    VsMath* math = dynamic_cast<VsMath*>(thisValue.GetObject());
    // Called by its bare name inside with (Math), this is the program: draw from its Math.
    if (!math) {
        const VsProgram* program = VsProgram::Current();
        math = program ? dynamic_cast<VsMath*>(program->GetGlobal().GetProperty("Math").GetObject())
                       : nullptr;
    }
    // Reached when no program is running, or when the global's "Math" property is no longer a
    // VsMath.
    if (!math)
        ThrowInvalidParameters("random", kClassName);
    // Stored directly rather than through NumberResult, so a draw of exactly 0 is still a number
    // and not an integer.
    result.SetNumber(math->NextRandom());
    return result;
}

// Named arrays, because a string literal cannot be a template argument.
constexpr char kAbs[] = "abs", kAcos[] = "acos", kAsin[] = "asin", kAtan[] = "atan",
               kAtan2[] = "atan2", kCeil[] = "ceil", kCos[] = "cos", kExp[] = "exp",
               kFloor[] = "floor", kLog[] = "log", kMax[] = "max", kMin[] = "min", kPow[] = "pow",
               kRound[] = "round", kSin[] = "sin", kSqrt[] = "sqrt", kTan[] = "tan";

struct MethodRow {
    const char* name;
    VsNativeRoutine routine;
    VsNumberForm form;
};

// The routine and the form are built from the same Function and NumberResult, so the two cannot
// drift apart.
template <const char* Name, double (*Function)(double)> constexpr MethodRow OneNumberRow()
{
    return { Name, OneNumber<Name, Function>, { 1, Function, nullptr, NumberResult } };
}

template <const char* Name, double (*Function)(double, double)> constexpr MethodRow TwoNumbersRow()
{
    return { Name, TwoNumbers<Name, Function>, { 2, nullptr, Function, NumberResult } };
}

// Row order is property order: the constructor adds eight constants first, so "abs" lands at index
// 8. The size must match the rows, as a missing row would leave an entry with a null name.
constexpr std::array<MethodRow, 18> kMethods { {
    OneNumberRow<kAbs, Abs>(),
    OneNumberRow<kAcos, Acos>(),
    OneNumberRow<kAsin, Asin>(),
    OneNumberRow<kAtan, Atan>(),
    TwoNumbersRow<kAtan2, Atan2>(),
    OneNumberRow<kCeil, Ceil>(),
    OneNumberRow<kCos, Cos>(),
    OneNumberRow<kExp, Exp>(),
    OneNumberRow<kFloor, Floor>(),
    OneNumberRow<kLog, Log>(),
    TwoNumbersRow<kMax, Max>(),
    TwoNumbersRow<kMin, Min>(),
    TwoNumbersRow<kPow, Pow>(),
    { "random", Random, {} },
    OneNumberRow<kRound, Round>(),
    OneNumberRow<kSin, Sin>(),
    OneNumberRow<kSqrt, Sqrt>(),
    OneNumberRow<kTan, Tan>(),
} };

// Constants are given as bit patterns, so no decimal conversion can round them.
double FromBits(uint64_t bits)
{
    return std::bit_cast<double>(bits);
}

} // namespace

VsMath::VsMath()
    : m_state(static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count())
        ^ static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()))
{
    struct Constant {
        const char* name;
        uint64_t bits;
    };
    for (const Constant& constant :
        { Constant { "E", 0x4005BF0A8B145769 }, Constant { "LN10", 0x40026BB1BBB55516 },
            Constant { "LN2", 0x3FE62E42FEFA39EF }, Constant { "LOG2E", 0x3FF71547652B82FE },
            Constant { "LOG10E", 0x3FDBCB7B1526E50D }, Constant { "PI", 0x400921FB54442D18 },
            Constant { "SQRT1_2", 0x3FE6A09E667F3BCD }, Constant { "SQRT2", 0x3FF6A09E667F3BCD } })
        AddProperty(constant.name, VsValue(FromBits(constant.bits)));
    // A slot is filled by the first Math object made on the thread; later ones find it filled and
    // define the cached value again.
    thread_local std::array<VsValue, kMethods.size()> t_cache;
    for (size_t i = 0; i < kMethods.size(); ++i) {
        if (!t_cache[i].IsFunction()) {
            auto* function = new VsNativeFunction(kMethods[i].name, kMethods[i].routine);
            function->SetNumberForm(kMethods[i].form);
            t_cache[i] = VsValue(function);
        }
        DefineFunction(t_cache[i]);
    }
}

double VsMath::NextRandom()
{
    // splitmix64: 53 high bits of each output make the fraction.
    uint64_t z = (m_state += 0x9E3779B97F4A7C15);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EB;
    z ^= z >> 31;
    // After the shift z is at most 2^53 - 1, which a double holds exactly, so the product stays
    // below 1.
    return static_cast<double>(z >> 11) * 0x1.0p-53;
}

} // namespace orbisk

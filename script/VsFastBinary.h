#pragma once

#include "script/VsValue.h"

#include <bit>
#include <cstdint>

namespace orbisk {

// A value that holds nothing (a number, an integer or a boolean) as its tag and payload bits:
// small enough for the arithmetic below to keep in registers.
struct VsPlainValue {
    int32_t tag;
    uint64_t bits;

    int32_t Int() const { return static_cast<int32_t>(static_cast<uint32_t>(bits)); }
    double Number() const { return std::bit_cast<double>(bits); }
    // Inlined by force: in the machine's large step loop the compiler stops inlining on its own.
    [[gnu::always_inline]] static VsPlainValue OfInt(int32_t value)
    {
        return { kVsInteger, static_cast<uint32_t>(value) };
    }
    [[gnu::always_inline]] static VsPlainValue OfNumber(double value)
    {
        return { kVsNumber, std::bit_cast<uint64_t>(value) };
    }
    [[gnu::always_inline]] static VsPlainValue OfBool(bool value)
    {
        return { kVsBoolean, value ? 1u : 0u };
    }
};

// A sum or quotient as the language keeps it: an integral result becomes an integer.
[[gnu::always_inline]] inline VsPlainValue VsNumberResult(double value)
{
    // The test reads the number's bits: between 1 and 2^31 in size it is integral when no bit of
    // its mantissa lies below the binary point. Converting to an integer and back gives the same
    // answer but puts two slow conversions after every sum of two numbers.
    const uint64_t bits = std::bit_cast<uint64_t>(value);
    const int32_t exponent = static_cast<int32_t>((bits >> 52) & 0x7ff) - 1023;
    if (static_cast<uint32_t>(exponent) < 31) {
        if ((bits << (12 + exponent)) == 0)
            return VsPlainValue::OfInt(static_cast<int32_t>(value));
        return VsPlainValue::OfNumber(value);
    }
    // Otherwise only zero (of either sign) and -2^31 are integers in range.
    constexpr uint64_t kMinInt32Bits = 0xc1e0000000000000;
    if ((bits << 1) == 0 || bits == kMinInt32Bits)
        return VsPlainValue::OfInt(static_cast<int32_t>(value));
    return VsPlainValue::OfNumber(value);
}

// The operators on two integers or numbers, with the results of BinaryOp's general path; false
// leaves the pair to it (other tags, division by zero, the logical operators).
[[gnu::always_inline]] inline bool VsFastBinary(
    int32_t op, VsPlainValue left, VsPlainValue right, VsPlainValue& out)
{
    if (left.tag == kVsInteger && right.tag == kVsInteger) {
        const int64_t a = left.Int();
        const int64_t b = right.Int();
        int64_t exact;
        switch (op) {
        case kVsOpAdd:
            exact = a + b;
            break;
        case kVsOpSub:
            exact = a - b;
            break;
        case kVsOpMul:
            exact = a * b;
            break;
        case kVsOpMod:
            // The remainder of two integers is exact and has the dividend's sign, as fmod's.
            if (b == 0)
                return false;
            exact = a % b;
            break;
        case kVsOpDiv:
            if (b == 0)
                return false;
            out = VsNumberResult(static_cast<double>(a) / static_cast<double>(b));
            return true;
        case kVsOpLess:
            out = VsPlainValue::OfBool(a < b);
            return true;
        case kVsOpGreater:
            out = VsPlainValue::OfBool(a > b);
            return true;
        case kVsOpLessEqual:
            out = VsPlainValue::OfBool(a <= b);
            return true;
        case kVsOpGreaterEqual:
            out = VsPlainValue::OfBool(a >= b);
            return true;
        case kVsOpEqual:
            out = VsPlainValue::OfBool(a == b);
            return true;
        case kVsOpNotEqual:
            out = VsPlainValue::OfBool(a != b);
            return true;
        case kVsOpBitAnd:
            out = VsPlainValue::OfInt(static_cast<int32_t>(a & b));
            return true;
        case kVsOpBitOr:
            out = VsPlainValue::OfInt(static_cast<int32_t>(a | b));
            return true;
        case kVsOpBitXor:
            out = VsPlainValue::OfInt(static_cast<int32_t>(a ^ b));
            return true;
        default:
            return false;
        }
        if (exact >= INT32_MIN && exact <= INT32_MAX)
            out = VsPlainValue::OfInt(static_cast<int32_t>(exact));
        else
            out = VsPlainValue::OfNumber(static_cast<double>(exact));
        return true;
    }
    const bool leftNumeric = left.tag == kVsInteger || left.tag == kVsNumber;
    const bool rightNumeric = right.tag == kVsInteger || right.tag == kVsNumber;
    if (!leftNumeric || !rightNumeric)
        return false;
    const double a = left.tag == kVsInteger ? left.Int() : left.Number();
    const double b = right.tag == kVsInteger ? right.Int() : right.Number();
    switch (op) {
    case kVsOpAdd:
        out = VsNumberResult(a + b);
        return true;
    case kVsOpSub:
        out = VsNumberResult(a - b);
        return true;
    case kVsOpMul:
        out = VsNumberResult(a * b);
        return true;
    case kVsOpDiv:
        if (b == 0)
            return false;
        out = VsNumberResult(a / b);
        return true;
    case kVsOpLess:
        out = VsPlainValue::OfBool(a < b);
        return true;
    case kVsOpGreater:
        out = VsPlainValue::OfBool(a > b);
        return true;
    // The general comparison answers these as the negation of the other order.
    case kVsOpLessEqual:
        out = VsPlainValue::OfBool(!(a > b));
        return true;
    case kVsOpGreaterEqual:
        out = VsPlainValue::OfBool(!(a < b));
        return true;
    case kVsOpEqual:
        out = VsPlainValue::OfBool(a == b);
        return true;
    case kVsOpNotEqual:
        out = VsPlainValue::OfBool(a != b);
        return true;
    default:
        return false;
    }
}

// The same on values, into left.
[[gnu::always_inline]] inline bool VsFastBinary(int32_t op, VsValue& left, const VsValue& right)
{
    if (!left.IsNumeric() || !right.IsNumeric())
        return false;
    VsPlainValue out;
    if (!VsFastBinary(
            op, { left.GetTag(), left.GetBits() }, { right.GetTag(), right.GetBits() }, out))
        return false;
    left.SetPlain(out.tag, out.bits);
    return true;
}

} // namespace orbisk

#pragma once

#include "script/VsValue.h"

#include <cmath>
#include <cstdint>

namespace orbisk {

// A sum or quotient as the language keeps it: an integral result becomes an integer.
[[gnu::always_inline]] inline void VsSetNumberResult(VsValue& out, double value)
{
    // In range, a number is integral when it survives the round trip through an integer (the
    // same test as against its truncation, without a call to trunc on processors without a
    // rounding instruction).
    if (value >= -2147483648.0 && value <= 2147483647.0
        && static_cast<double>(static_cast<int32_t>(value)) == value)
        out.SetInt(static_cast<int32_t>(value));
    else
        out.SetNumber(value);
}

// The operators on two integers or numbers, into left, with the results of BinaryOp's general
// path; false leaves the pair to it (other tags, division by zero, the logical operators).
[[gnu::always_inline]] inline bool VsFastBinary(int32_t op, VsValue& left, const VsValue& right)
{
    const VsTag leftTag = left.GetTag();
    const VsTag rightTag = right.GetTag();
    if (leftTag == kVsInteger && rightTag == kVsInteger) {
        const int64_t a = left.GetInt();
        const int64_t b = right.GetInt();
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
            VsSetNumberResult(left, static_cast<double>(a) / static_cast<double>(b));
            return true;
        case kVsOpLess:
            left.SetBool(a < b);
            return true;
        case kVsOpGreater:
            left.SetBool(a > b);
            return true;
        case kVsOpLessEqual:
            left.SetBool(a <= b);
            return true;
        case kVsOpGreaterEqual:
            left.SetBool(a >= b);
            return true;
        case kVsOpEqual:
            left.SetBool(a == b);
            return true;
        case kVsOpNotEqual:
            left.SetBool(a != b);
            return true;
        case kVsOpBitAnd:
            left.SetInt(static_cast<int32_t>(a & b));
            return true;
        case kVsOpBitOr:
            left.SetInt(static_cast<int32_t>(a | b));
            return true;
        case kVsOpBitXor:
            left.SetInt(static_cast<int32_t>(a ^ b));
            return true;
        default:
            return false;
        }
        if (exact >= INT32_MIN && exact <= INT32_MAX)
            left.SetInt(static_cast<int32_t>(exact));
        else
            left.SetNumber(static_cast<double>(exact));
        return true;
    }
    const bool leftNumeric = leftTag == kVsInteger || leftTag == kVsNumber;
    const bool rightNumeric = rightTag == kVsInteger || rightTag == kVsNumber;
    if (!leftNumeric || !rightNumeric)
        return false;
    const double a = leftTag == kVsInteger ? left.GetInt() : left.GetNumber();
    const double b = rightTag == kVsInteger ? right.GetInt() : right.GetNumber();
    switch (op) {
    case kVsOpAdd:
        VsSetNumberResult(left, a + b);
        return true;
    case kVsOpSub:
        VsSetNumberResult(left, a - b);
        return true;
    case kVsOpMul:
        VsSetNumberResult(left, a * b);
        return true;
    case kVsOpDiv:
        if (b == 0)
            return false;
        VsSetNumberResult(left, a / b);
        return true;
    case kVsOpLess:
        left.SetBool(a < b);
        return true;
    case kVsOpGreater:
        left.SetBool(a > b);
        return true;
    // The general comparison answers these as the negation of the other order.
    case kVsOpLessEqual:
        left.SetBool(!(a > b));
        return true;
    case kVsOpGreaterEqual:
        left.SetBool(!(a < b));
        return true;
    case kVsOpEqual:
        left.SetBool(a == b);
        return true;
    case kVsOpNotEqual:
        left.SetBool(a != b);
        return true;
    default:
        return false;
    }
}

} // namespace orbisk

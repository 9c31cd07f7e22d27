#pragma once

#include "platform/com/Bstr.h"
#include "platform/com/ComTypes.h"
#include "platform/sys/Api.h"

#include <cstdint>

namespace orbisk {

using VARTYPE = uint16_t;
using VARIANT_BOOL = int16_t;
inline constexpr VARIANT_BOOL VARIANT_TRUE = -1;
inline constexpr VARIANT_BOOL VARIANT_FALSE = 0;

enum : VARTYPE {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UNKNOWN = 13,
    VT_I1 = 16,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_I8 = 20,
    VT_UI8 = 21,
    VT_INT = 22,
    VT_UINT = 23,
    VT_TYPEMASK = 0x0FFF,
    VT_ARRAY = 0x2000,
    VT_BYREF = 0x4000,
};

struct VARIANT;

// One-dimensional arrays only, which is all the interfaces pass: a count of elements of one
// element type that the array owns (strings freed, interfaces released, variants cleared).
struct SAFEARRAY {
    VARTYPE vt = VT_EMPTY;
    uint32_t count = 0;
    void* data = nullptr;
};

inline constexpr uint32_t kMaxSafeArrayElements = 1u << 26;

// Null for an element type outside the scalars, strings, interfaces and variants, for more than
// kMaxSafeArrayElements elements, or when memory is short. Elements start zeroed.
ORBISK_API SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, uint32_t count);
ORBISK_API void SafeArrayDestroy(SAFEARRAY* array);
[[nodiscard]] ORBISK_API HRESULT SafeArrayCopy(const SAFEARRAY* source, SAFEARRAY** out);
// 0 for an element type that arrays cannot hold.
ORBISK_API uint32_t SafeArrayElementSize(VARTYPE vt);

struct VARIANT {
    VARTYPE vt = VT_EMPTY;
    union {
        int8_t cVal;
        uint8_t bVal;
        int16_t iVal;
        uint16_t uiVal;
        int32_t lVal;
        uint32_t ulVal;
        int64_t llVal;
        uint64_t ullVal;
        float fltVal;
        double dblVal;
        VARIANT_BOOL boolVal;
        HRESULT scode;
        BSTR bstrVal;
        IUnknown* punkVal;
        IDispatch* pdispVal;
        SAFEARRAY* parray;
        void* byref;
        VARIANT* pvarVal;
    };
};

// A variant owns what it holds (a string, an interface reference, an array) unless it is a
// reference (VT_BYREF), which owns nothing.
ORBISK_API void VariantInit(VARIANT* variant);
[[nodiscard]] ORBISK_API HRESULT VariantClear(VARIANT* variant);
// Clears dest first; strings and arrays are copied, interfaces get a reference.
[[nodiscard]] ORBISK_API HRESULT VariantCopy(VARIANT* dest, const VARIANT* source);
// The same, following a reference to the value it points at.
[[nodiscard]] ORBISK_API HRESULT VariantCopyInd(VARIANT* dest, const VARIANT* source);

inline constexpr uint16_t VARIANT_ALPHABOOL = 0x2;

// The conversions between integers, floats, booleans, strings and the two interface kinds,
// always in the C locale: "0.5" and never "0,5". Floats become integers rounding half to even;
// a value outside the target's range gives DISP_E_OVERFLOW, text that is not a number
// DISP_E_TYPEMISMATCH. Booleans become strings as "-1" and "0", or "True" and "False" with
// VARIANT_ALPHABOOL. dest and source may be the same variant; dest is untouched on failure.
[[nodiscard]] ORBISK_API HRESULT VariantChangeType(
    VARIANT* dest, const VARIANT* source, uint16_t flags, VARTYPE vt);

// The variant a reference variant (VT_BYREF | VT_VARIANT) points at; any other variant itself.
inline const VARIANT& VariantTarget(const VARIANT& variant)
{
    return variant.vt == (VT_BYREF | VT_VARIANT) && variant.pvarVal ? *variant.pvarVal : variant;
}

} // namespace orbisk

/*
 * Stores, copies, frees and converts tagged values, along with the one-dimensional arrays they can
 * hold. Arrays and variants call each other: destroying or copying an array of variants goes
 * through VariantClear or VariantCopy, which come back to the array functions for nested arrays.
 * The copying and converting entry points share one path: Dereference yields a borrowed view of
 * the source, CopyValue or Convert builds a separately owned result, and dest is cleared last.
 * Conversions to numbers and booleans pass through Number, so each target type needs one reader
 * and one range check.
 */
#include "platform/com/Variant.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace orbisk {

// Also serves as the test for a valid element type: callers treat 0 as unsupported. VT_EMPTY and
// VT_NULL give 0 here although IsScalar accepts them, because they are fine as single values but
// not as elements.
uint32_t SafeArrayElementSize(VARTYPE vt)
{
    switch (vt) {
    case VT_I1:
    case VT_UI1:
        return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
        return 2;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_ERROR:
        return 4;
    case VT_I8:
    case VT_UI8:
    case VT_R8:
        return 8;
    case VT_BSTR:
    case VT_DISPATCH:
    case VT_UNKNOWN:
        return sizeof(void*);
    case VT_VARIANT:
        return sizeof(VARIANT);
    default:
        return 0;
    }
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, uint32_t count)
{
    const uint32_t size = SafeArrayElementSize(vt);
    // The cap keeps the byte count modest: with 16-byte variants, 2^26 elements come to 1 GiB.
    if (size == 0 || count > kMaxSafeArrayElements)
        return nullptr;
    auto* array = new (std::nothrow) SAFEARRAY;
    if (!array)
        return nullptr;
    array->vt = vt;
    array->count = count;
    // Zeroed memory is a valid state for each element type: null strings, null interfaces,
    // VT_EMPTY variants. SafeArrayCopy depends on this when it destroys a half-filled copy. A
    // count of 0 gives a real array whose data is null.
    array->data = count ? std::calloc(count, size) : nullptr;
    if (count && !array->data) {
        delete array;
        return nullptr;
    }
    return array;
}

// Releases what the elements own before freeing the block that holds them. Plain numeric elements
// own nothing and fall to the default case.
void SafeArrayDestroy(SAFEARRAY* array)
{
    if (!array)
        return;
    for (uint32_t i = 0; i < array->count; ++i) {
        switch (array->vt) {
        case VT_BSTR:
            SysFreeString(static_cast<BSTR*>(array->data)[i]);
            break;
        case VT_DISPATCH:
        case VT_UNKNOWN:
            if (IUnknown* object = static_cast<IUnknown**>(array->data)[i])
                object->Release();
            break;
        case VT_VARIANT:
            (void)VariantClear(&static_cast<VARIANT*>(array->data)[i]);
            break;
        default:
            break;
        }
    }
    std::free(array->data);
    delete array;
}

HRESULT SafeArrayCopy(const SAFEARRAY* source, SAFEARRAY** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // A null source is a successful copy whose result is null, so callers must not take S_OK to
    // mean that an array exists.
    if (!source)
        return S_OK;
    SAFEARRAY* copy = SafeArrayCreateVector(source->vt, source->count);
    if (!copy)
        return E_OUTOFMEMORY;
    for (uint32_t i = 0; i < source->count; ++i) {
        switch (source->vt) {
        case VT_BSTR: {
            const BSTR text = static_cast<BSTR*>(source->data)[i];
            if (text) {
                BSTR& target = static_cast<BSTR*>(copy->data)[i];
                target = SysAllocStringLen(text, SysStringLen(text));
                if (!target) {
                    // Elements not yet reached are still null, so destroying the partial copy
                    // frees just the strings made so far.
                    SafeArrayDestroy(copy);
                    return E_OUTOFMEMORY;
                }
            }
            break;
        }
        case VT_DISPATCH:
        case VT_UNKNOWN: {
            IUnknown* object = static_cast<IUnknown**>(source->data)[i];
            if (object)
                object->AddRef();
            static_cast<IUnknown**>(copy->data)[i] = object;
            break;
        }
        case VT_VARIANT: {
            // The target element is still VT_EMPTY, so the clear inside VariantCopy has nothing to
            // release. An element that is a reference is copied as a reference, not followed.
            const HRESULT result = VariantCopy(&static_cast<VARIANT*>(copy->data)[i],
                &static_cast<const VARIANT*>(source->data)[i]);
            if (Failed(result)) {
                SafeArrayDestroy(copy);
                return result;
            }
            break;
        }
        default:
            // Elements without ownership are copied as one block on the first pass, and setting i
            // to the count then ends the loop. An empty array never gets here, so memcpy is not
            // called with its null data.
            std::memcpy(
                copy->data, source->data, size_t(source->count) * SafeArrayElementSize(source->vt));
            i = source->count;
            break;
        }
    }
    *out = copy;
    return S_OK;
}

// Overwrites without releasing, so it suits fresh storage; a variant that already owns something
// must go through VariantClear instead.
void VariantInit(VARIANT* variant)
{
    variant->vt = VT_EMPTY;
    variant->llVal = 0;
}

HRESULT VariantClear(VARIANT* variant)
{
    if (!variant)
        return E_INVALIDARG;
    // The flags are tested before the type because VT_ARRAY | VT_BSTR holds an array pointer, not
    // a string, and a reference holds a pointer to storage that belongs to someone else.
    if (!(variant->vt & VT_BYREF)) {
        if (variant->vt & VT_ARRAY) {
            SafeArrayDestroy(variant->parray);
        } else {
            switch (variant->vt) {
            case VT_BSTR:
                SysFreeString(variant->bstrVal);
                break;
            case VT_DISPATCH:
            case VT_UNKNOWN:
                if (variant->punkVal)
                    variant->punkVal->Release();
                break;
            default:
                break;
            }
        }
    }
    // Resetting to VT_EMPTY drops the stale pointer, so clearing the same variant twice does not
    // release it twice.
    VariantInit(variant);
    return S_OK;
}

namespace {

// Types whose whole value lies in the union, so that CopyValue can duplicate them by copying its 8
// bytes. A bare VT_VARIANT is not among them, since it has meaning only as an element type or
// behind a reference.
bool IsScalar(VARTYPE vt)
{
    switch (vt) {
    case VT_EMPTY:
    case VT_NULL:
    case VT_I1:
    case VT_UI1:
    case VT_I2:
    case VT_UI2:
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_I8:
    case VT_UI8:
    case VT_R4:
    case VT_R8:
    case VT_BOOL:
    case VT_ERROR:
        return true;
    default:
        return false;
    }
}

// A copy of a value that is not a reference.
HRESULT CopyValue(VARIANT* dest, const VARIANT& source)
{
    // The copy is completed in a local, so each failure returns with dest unchanged. VARIANT has
    // no destructor, and the final plain assignment hands ownership to dest.
    VARIANT copy;
    copy.vt = source.vt;
    copy.llVal = source.llVal;
    if (source.vt & VT_ARRAY) {
        // Checked here so that a bad element type is reported as such; SafeArrayCopy turns every
        // null from SafeArrayCreateVector into E_OUTOFMEMORY.
        if (!SafeArrayElementSize(source.vt & VT_TYPEMASK))
            return DISP_E_BADVARTYPE;
        const HRESULT result = SafeArrayCopy(source.parray, &copy.parray);
        if (Failed(result))
            return result;
    } else if (source.vt == VT_BSTR) {
        if (source.bstrVal) {
            copy.bstrVal = SysAllocStringLen(source.bstrVal, SysStringLen(source.bstrVal));
            if (!copy.bstrVal)
                return E_OUTOFMEMORY;
        }
    } else if (source.vt == VT_DISPATCH || source.vt == VT_UNKNOWN) {
        if (source.punkVal)
            source.punkVal->AddRef();
    } else if (!IsScalar(source.vt)) {
        return DISP_E_BADVARTYPE;
    }
    (void)VariantClear(dest);
    *dest = copy;
    return S_OK;
}

// The value a reference points at, as a variant that owns nothing.
HRESULT Dereference(const VARIANT& source, VARIANT* value)
{
    // The result shares the source's pointers without adding references or copying strings. It
    // must never be cleared, and it is usable only while the source's contents stay alive.
    if (!(source.vt & VT_BYREF)) {
        *value = source;
        return S_OK;
    }
    if (!source.byref)
        return E_INVALIDARG;
    const VARTYPE vt = source.vt & ~VT_BYREF;
    if (vt == VT_VARIANT) {
        // A reference to a variant that is itself a reference is not followed twice.
        if (source.pvarVal->vt & VT_BYREF)
            return DISP_E_BADVARTYPE;
        *value = *source.pvarVal;
        return S_OK;
    }
    value->vt = vt;
    value->llVal = 0;
    if (vt & VT_ARRAY) {
        // For arrays, byref points at the variable holding the array pointer, hence the extra
        // level of indirection.
        value->parray = *static_cast<SAFEARRAY**>(source.byref);
        return S_OK;
    }
    const uint32_t size = SafeArrayElementSize(vt);
    if (!size || vt == VT_VARIANT)
        return DISP_E_BADVARTYPE;
    // Only as many bytes as the type occupies are read: VT_BYREF | VT_I2 reads 2 bytes, and the
    // other 6 keep the zero set above.
    std::memcpy(&value->llVal, source.byref, size);
    return S_OK;
}

} // namespace

HRESULT VariantCopy(VARIANT* dest, const VARIANT* source)
{
    if (!dest || !source)
        return E_INVALIDARG;
    if (dest == source)
        return S_OK;
    // A reference is copied as a reference: both variants then point at the same storage, which
    // has to outlive them. VariantCopyInd is the call that fetches the value.
    if (source->vt & VT_BYREF) {
        if (!SafeArrayElementSize(source->vt & VT_TYPEMASK) && !(source->vt & VT_ARRAY))
            return DISP_E_BADVARTYPE;
        (void)VariantClear(dest);
        *dest = *source;
        return S_OK;
    }
    return CopyValue(dest, *source);
}

HRESULT VariantCopyInd(VARIANT* dest, const VARIANT* source)
{
    if (!dest || !source)
        return E_INVALIDARG;
    VARIANT value;
    const HRESULT result = Dereference(*source, &value);
    if (Failed(result))
        return result;
    // Copying a plain value onto itself needs no work. A reference with dest equal to source goes
    // on, and is replaced in place by an owned copy of what it pointed at.
    if (dest == source && !(source->vt & VT_BYREF))
        return S_OK;
    return CopyValue(dest, value);
}

namespace {

// A number read from a variant: exact for every integer, else a double.
struct Number {
    // Selects which of the three fields holds the value. The unused ones stay zero, which the
    // VT_BOOL conversion relies on when it tests i and u together.
    enum Kind { Signed, Unsigned, Real } kind = Signed;
    int64_t i = 0;
    uint64_t u = 0;
    double r = 0;
};

bool IsSpace(char16_t c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Only text is lowered, so word must be given in lower case. The folding covers ASCII letters and
// does not depend on the locale.
bool EqualsIgnoringCase(std::string_view text, std::string_view word)
{
    if (text.size() != word.size())
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != word[i])
            return false;
    }
    return true;
}

// Tries the boolean words if allowed, then an integer, then a double, so that whole numbers within
// int64_t stay exact. Blanks at either end are ignored, while blank or empty text is a type
// mismatch.
HRESULT ParseNumber(const char16_t* text, Number& number, bool allowBoolWords)
{
    std::string narrow;
    const uint32_t length = SysStringLen(text);
    uint32_t begin = 0;
    uint32_t end = length;
    while (begin < end && IsSpace(text[begin]))
        ++begin;
    while (end > begin && IsSpace(text[end - 1]))
        --end;
    if (end - begin > 400)
        return DISP_E_TYPEMISMATCH;
    for (uint32_t i = begin; i < end; ++i) {
        // Must come before the narrowing cast, which would drop the high bits: U+0131 would turn
        // into 0x31, the digit 1.
        if (text[i] > 0x7F)
            return DISP_E_TYPEMISMATCH;
        narrow += char(text[i]);
    }
    if (allowBoolWords && EqualsIgnoringCase(narrow, "true")) {
        number = Number { Number::Signed, -1 };
        return S_OK;
    }
    if (allowBoolWords && EqualsIgnoringCase(narrow, "false")) {
        number = Number { Number::Signed, 0 };
        return S_OK;
    }
    const char* first = narrow.data();
    const char* last = first + narrow.size();
    // from_chars accepts a leading minus but not a plus.
    if (first != last && *first == '+')
        ++first;
    int64_t integer;
    // The whole text has to be consumed. "12.5" stops at the point and "9223372036854775808"
    // exceeds int64_t, so both go on to be parsed as doubles.
    if (auto [end, error] = std::from_chars(first, last, integer);
        error == std::errc() && end == last && first != last) {
        number = Number { Number::Signed, integer };
        return S_OK;
    }
    double real;
    auto [stop, error] = std::from_chars(first, last, real, std::chars_format::general);
    // Leftover characters are checked before the range, so "1e999" is an overflow but "1e999x" is
    // a type mismatch.
    if (first == last || stop != last)
        return DISP_E_TYPEMISMATCH;
    if (error == std::errc::result_out_of_range)
        return DISP_E_OVERFLOW;
    if (error != std::errc())
        return DISP_E_TYPEMISMATCH;
    number.kind = Number::Real;
    number.r = real;
    return S_OK;
}

// An empty variant reads as 0, whereas VT_NULL, VT_ERROR and interfaces are type mismatches.
// Unsigned types up to 32 bits fit in int64_t and are read as Signed; only VT_UI8 needs Unsigned.
HRESULT ReadNumber(const VARIANT& value, Number& number, bool allowBoolWords)
{
    switch (value.vt) {
    case VT_EMPTY:
        number = Number {};
        return S_OK;
    case VT_I1:
        number = Number { Number::Signed, value.cVal };
        return S_OK;
    case VT_UI1:
        number = Number { Number::Signed, value.bVal };
        return S_OK;
    case VT_I2:
        number = Number { Number::Signed, value.iVal };
        return S_OK;
    case VT_BOOL:
        number = Number { Number::Signed, value.boolVal ? -1 : 0 };
        return S_OK;
    case VT_UI2:
        number = Number { Number::Signed, value.uiVal };
        return S_OK;
    case VT_I4:
    case VT_INT:
        number = Number { Number::Signed, value.lVal };
        return S_OK;
    case VT_UI4:
    case VT_UINT:
        number = Number { Number::Signed, value.ulVal };
        return S_OK;
    case VT_I8:
        number = Number { Number::Signed, value.llVal };
        return S_OK;
    case VT_UI8:
        number = Number { Number::Unsigned, 0, value.ullVal };
        return S_OK;
    case VT_R4:
        number = Number { Number::Real, 0, 0, value.fltVal };
        return S_OK;
    case VT_R8:
        number = Number { Number::Real, 0, 0, value.dblVal };
        return S_OK;
    case VT_BSTR:
        return ParseNumber(value.bstrVal, number, allowBoolWords);
    default:
        return DISP_E_TYPEMISMATCH;
    }
}

// The integer a number rounds to (half to even) when it lies within [low, high].
template <typename T> HRESULT ToInteger(const Number& number, T& out)
{
    constexpr auto low = std::numeric_limits<T>::min();
    constexpr auto high = std::numeric_limits<T>::max();
    switch (number.kind) {
    case Number::Signed:
        if constexpr (std::is_signed_v<T>) {
            if (number.i < int64_t(low) || number.i > int64_t(high))
                return DISP_E_OVERFLOW;
        } else {
            // The sign is tested first because the cast would turn -1 into 2^64 - 1, which passes
            // the upper bound of a uint64_t target.
            if (number.i < 0 || uint64_t(number.i) > uint64_t(high))
                return DISP_E_OVERFLOW;
        }
        out = static_cast<T>(number.i);
        return S_OK;
    case Number::Unsigned:
        if (number.u > uint64_t(high))
            return DISP_E_OVERFLOW;
        out = static_cast<T>(number.u);
        return S_OK;
    case Number::Real: {
        // Rounding comes before the range check: for uint8_t, 255.4 becomes 255 and fits, while
        // 255.5 becomes 256 and overflows. Under the default rounding mode 2.5 gives 2 and 3.5
        // gives 4. The negated comparisons also send NaN to the overflow result.
        const double rounded = std::nearbyint(number.r);
        // The bounds as doubles: 2^63 and 2^64 are exact, so >= catches the first value past.
        if (!(rounded >= double(low)) || !(rounded < double(high) + 1.0))
            return DISP_E_OVERFLOW;
        out = static_cast<T>(rounded);
        return S_OK;
    }
    }
    return DISP_E_TYPEMISMATCH;
}

// Integers beyond 2^53 may lose their low bits: 2^53 + 1 becomes 2^53.
double ToReal(const Number& number)
{
    switch (number.kind) {
    case Number::Signed:
        return double(number.i);
    case Number::Unsigned:
        return double(number.u);
    case Number::Real:
        break;
    }
    return number.r;
}

// to_chars ignores the locale and writes the shortest digits that read back as the same
// floating-point value.
template <typename T> std::string FormatNumber(T value)
{
    char text[64];
    auto [end, error] = std::to_chars(text, text + sizeof text, value);
    return error == std::errc() ? std::string(text, end) : std::string();
}

HRESULT ToText(const VARIANT& value, uint16_t flags, BSTR& out)
{
    std::string text;
    switch (value.vt) {
    case VT_EMPTY:
        break;
    case VT_BOOL:
        if (flags & VARIANT_ALPHABOOL)
            text = value.boolVal ? "True" : "False";
        else
            text = value.boolVal ? "-1" : "0";
        break;
    case VT_R4:
        // Formatted as a float rather than through Number, whose double would print 0.1f as
        // 0.10000000149011612 instead of 0.1.
        text = FormatNumber(value.fltVal);
        break;
    case VT_R8:
        text = FormatNumber(value.dblVal);
        break;
    case VT_UI8:
        // Handled apart because the default case prints number.i, which is 0 for an Unsigned
        // number.
        text = FormatNumber(value.ullVal);
        break;
    default: {
        Number number;
        const HRESULT result = ReadNumber(value, number, false);
        if (Failed(result))
            return result;
        text = FormatNumber(number.i);
        break;
    }
    }
    out = StringToBstr(text);
    return out ? S_OK : E_OUTOFMEMORY;
}

HRESULT Convert(const VARIANT& value, uint16_t flags, VARTYPE vt, VARIANT& out)
{
    // out arrives with its union unset. Zeroing it first matters because CopyValue clears its
    // destination, and would otherwise free a garbage pointer.
    out.vt = vt;
    out.llVal = 0;
    if (value.vt == vt)
        return CopyValue(&out, value);
    if ((value.vt | vt) & VT_ARRAY || value.vt == VT_NULL || vt == VT_NULL || vt == VT_EMPTY)
        return DISP_E_TYPEMISMATCH;
    if (vt == VT_DISPATCH || vt == VT_UNKNOWN) {
        if (value.vt != VT_DISPATCH && value.vt != VT_UNKNOWN)
            return DISP_E_TYPEMISMATCH;
        if (!value.punkVal)
            return S_OK;
        void* object = nullptr;
        // QueryInterface returns a pointer that already carries a reference, which out takes over,
        // so no AddRef follows. A null interface has converted to null before this.
        const HRESULT result = value.punkVal->QueryInterface(
            vt == VT_DISPATCH ? IID_IDispatch : IID_IUnknown, &object);
        if (Failed(result))
            return vt == VT_DISPATCH ? DISP_E_TYPEMISMATCH : result;
        out.punkVal = static_cast<IUnknown*>(object);
        return S_OK;
    }
    if (vt == VT_BSTR)
        return ToText(value, flags, out.bstrVal);
    Number number;
    HRESULT result = ReadNumber(value, number, vt == VT_BOOL);
    if (Failed(result))
        return result;
    switch (vt) {
    case VT_BOOL:
        // Tested without rounding, so 0.4 is true here although it converts to 0 as an integer.
        out.boolVal
            = (number.kind == Number::Real ? number.r != 0 : (number.i != 0 || number.u != 0))
            ? VARIANT_TRUE
            : VARIANT_FALSE;
        return S_OK;
    case VT_I1:
        return ToInteger(number, out.cVal);
    case VT_UI1:
        return ToInteger(number, out.bVal);
    case VT_I2:
        return ToInteger(number, out.iVal);
    case VT_UI2:
        return ToInteger(number, out.uiVal);
    case VT_I4:
    case VT_INT:
        return ToInteger(number, out.lVal);
    case VT_UI4:
    case VT_UINT:
        return ToInteger(number, out.ulVal);
    case VT_I8:
        return ToInteger(number, out.llVal);
    case VT_UI8:
        return ToInteger(number, out.ullVal);
    case VT_R4: {
        const double real = ToReal(number);
        // Finite values beyond the float range, such as 1e39, overflow, while infinities and NaN
        // pass through to the cast.
        if (std::isfinite(real) && std::fabs(real) > double(std::numeric_limits<float>::max()))
            return DISP_E_OVERFLOW;
        out.fltVal = static_cast<float>(real);
        return S_OK;
    }
    case VT_R8:
        out.dblVal = ToReal(number);
        return S_OK;
    default:
        return DISP_E_BADVARTYPE;
    }
}

} // namespace

HRESULT VariantChangeType(VARIANT* dest, const VARIANT* source, uint16_t flags, VARTYPE vt)
{
    if (!dest || !source)
        return E_INVALIDARG;
    if (vt & VT_BYREF)
        return DISP_E_BADVARTYPE;
    // Borrowed from source, so it is left uncleared. dest is cleared only once converted owns its
    // own data, which is what lets both arguments be the same variant.
    VARIANT value;
    HRESULT result = Dereference(*source, &value);
    if (Failed(result))
        return result;
    VARIANT converted;
    result = Convert(value, flags, vt, converted);
    if (Failed(result))
        return result;
    (void)VariantClear(dest);
    *dest = converted;
    return S_OK;
}

} // namespace orbisk

#pragma once

#include "platform/sys/Api.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orbisk {

// The component-object vocabulary that the authoring interface, the script hosts and the control
// speak: result codes, 128-bit identifiers, the counted unknown and late binding. Declared here
// from what the callers expect; objects are in-process only, so there are no apartments and no
// marshaling.

using HRESULT = int32_t;
using DISPID = int32_t;
using LCID = uint32_t;

constexpr HRESULT MakeHResult(uint32_t code)
{
    return static_cast<HRESULT>(code);
}

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = MakeHResult(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = MakeHResult(0x80004002);
inline constexpr HRESULT E_POINTER = MakeHResult(0x80004003);
inline constexpr HRESULT E_FAIL = MakeHResult(0x80004005);
inline constexpr HRESULT E_UNEXPECTED = MakeHResult(0x8000FFFF);
inline constexpr HRESULT E_OUTOFMEMORY = MakeHResult(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = MakeHResult(0x80070057);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = MakeHResult(0x80040110);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = MakeHResult(0x80040111);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = MakeHResult(0x80040154);
inline constexpr HRESULT DISP_E_UNKNOWNINTERFACE = MakeHResult(0x80020001);
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = MakeHResult(0x80020003);
inline constexpr HRESULT DISP_E_PARAMNOTFOUND = MakeHResult(0x80020004);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = MakeHResult(0x80020005);
inline constexpr HRESULT DISP_E_UNKNOWNNAME = MakeHResult(0x80020006);
inline constexpr HRESULT DISP_E_NONAMEDARGS = MakeHResult(0x80020007);
inline constexpr HRESULT DISP_E_BADVARTYPE = MakeHResult(0x80020008);
inline constexpr HRESULT DISP_E_OVERFLOW = MakeHResult(0x8002000A);
inline constexpr HRESULT DISP_E_BADINDEX = MakeHResult(0x8002000B);
inline constexpr HRESULT DISP_E_BADPARAMCOUNT = MakeHResult(0x8002000E);
// What an object that belongs to one thread answers a call made on another.
inline constexpr HRESULT RPC_E_WRONG_THREAD = MakeHResult(0x8001010E);

constexpr bool Succeeded(HRESULT result)
{
    return result >= 0;
}
constexpr bool Failed(HRESULT result)
{
    return result < 0;
}

inline constexpr DISPID DISPID_UNKNOWN = -1;

struct GUID {
    uint32_t data1 = 0;
    uint16_t data2 = 0;
    uint16_t data3 = 0;
    std::array<uint8_t, 8> data4 {};

    friend constexpr bool operator==(const GUID&, const GUID&) = default;
};
using IID = GUID;
using CLSID = GUID;

namespace detail {

consteval uint32_t HexDigits(std::string_view text, size_t begin, size_t count)
{
    uint32_t value = 0;
    for (size_t i = begin; i < begin + count; ++i) {
        const char c = text[i];
        uint32_t digit = 0;
        if (c >= '0' && c <= '9')
            digit = static_cast<uint32_t>(c - '0');
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<uint32_t>(c - 'A' + 10);
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<uint32_t>(c - 'a' + 10);
        else
            throw "not a hexadecimal digit";
        value = value * 16 + digit;
    }
    return value;
}

} // namespace detail

// "C791F840-AA2E-11D0-8909-00609729672C", checked at compile time.
consteval GUID MakeGuid(std::string_view text)
{
    if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-'
        || text[23] != '-')
        throw "a GUID is written as 8-4-4-4-12 hexadecimal digits";
    GUID guid;
    guid.data1 = detail::HexDigits(text, 0, 8);
    guid.data2 = static_cast<uint16_t>(detail::HexDigits(text, 9, 4));
    guid.data3 = static_cast<uint16_t>(detail::HexDigits(text, 14, 4));
    guid.data4[0] = static_cast<uint8_t>(detail::HexDigits(text, 19, 2));
    guid.data4[1] = static_cast<uint8_t>(detail::HexDigits(text, 21, 2));
    for (size_t i = 0; i < 6; ++i)
        guid.data4[2 + i] = static_cast<uint8_t>(detail::HexDigits(text, 24 + 2 * i, 2));
    return guid;
}

// The registry form, braces included: "{C791F840-AA2E-11D0-8909-00609729672C}".
ORBISK_API std::string FormatGuid(const GUID& guid);
// Reads the registry form (braces optional); nullopt for anything else.
ORBISK_API std::optional<GUID> ParseGuid(std::string_view text);

inline constexpr IID IID_NULL {};
inline constexpr IID IID_IUnknown = MakeGuid("00000000-0000-0000-C000-000000000046");
inline constexpr IID IID_IDispatch = MakeGuid("00020400-0000-0000-C000-000000000046");
inline constexpr IID IID_IClassFactory = MakeGuid("00000001-0000-0000-C000-000000000046");

// The counted unknown. QueryInterface answers one identity per object: asking any interface of
// an object for IUnknown gives the same pointer.
struct ORBISK_API IUnknown {
    static constexpr const IID& kIid = IID_IUnknown;

    [[nodiscard]] virtual HRESULT QueryInterface(const IID& iid, void** out) = 0;
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

protected:
    ~IUnknown() = default;
};

struct VARIANT;
struct ITypeInfo;

struct DISPPARAMS {
    // Arguments in reverse order: the last argument first.
    VARIANT* rgvarg = nullptr;
    DISPID* rgdispidNamedArgs = nullptr;
    uint32_t cArgs = 0;
    uint32_t cNamedArgs = 0;
};

struct EXCEPINFO;

inline constexpr uint16_t DISPATCH_METHOD = 1;
inline constexpr uint16_t DISPATCH_PROPERTYGET = 2;
inline constexpr uint16_t DISPATCH_PROPERTYPUT = 4;
inline constexpr uint16_t DISPATCH_PROPERTYPUTREF = 8;

// Late binding. Names are UTF-16, matched without regard to ASCII case.
struct ORBISK_API IDispatch : IUnknown {
    static constexpr const IID& kIid = IID_IDispatch;

    [[nodiscard]] virtual HRESULT GetTypeInfoCount(uint32_t* count) = 0;
    [[nodiscard]] virtual HRESULT GetTypeInfo(uint32_t index, LCID locale, ITypeInfo** out) = 0;
    [[nodiscard]] virtual HRESULT GetIDsOfNames(
        const IID& iid, char16_t** names, uint32_t count, LCID locale, DISPID* ids)
        = 0;
    [[nodiscard]] virtual HRESULT Invoke(DISPID id, const IID& iid, LCID locale, uint16_t flags,
        DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception, uint32_t* argumentError)
        = 0;

protected:
    ~IDispatch() = default;
};

struct ORBISK_API IClassFactory : IUnknown {
    static constexpr const IID& kIid = IID_IClassFactory;

    [[nodiscard]] virtual HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** out) = 0;
    [[nodiscard]] virtual HRESULT LockServer(bool lock) = 0;

protected:
    ~IClassFactory() = default;
};

} // namespace orbisk

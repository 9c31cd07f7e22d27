#pragma once

#include "platform/com/Bstr.h"
#include "platform/com/ComTypes.h"
#include "platform/sys/Api.h"

#include <string_view>

namespace orbisk {

// The text of a failed call, kept per thread: an object whose interface supports it sets it when
// a call fails, and the caller takes it right after the call.

inline constexpr IID IID_IErrorInfo = MakeGuid("1CF2B120-547D-101B-8E65-08002B2BD119");
inline constexpr IID IID_ISupportErrorInfo = MakeGuid("DF0B3D60-548F-101B-8E65-08002B2BD119");

struct ORBISK_API IErrorInfo : IUnknown {
    static constexpr const IID& kIid = IID_IErrorInfo;

    // The interface whose method failed.
    [[nodiscard]] virtual HRESULT GetGUID(GUID* guid) = 0;
    // Who failed (the class or library); a new BSTR for the caller.
    [[nodiscard]] virtual HRESULT GetSource(BSTR* source) = 0;
    // What went wrong, as the user reads it; a new BSTR for the caller.
    [[nodiscard]] virtual HRESULT GetDescription(BSTR* description) = 0;

protected:
    ~IErrorInfo() = default;
};

struct ORBISK_API ISupportErrorInfo : IUnknown {
    static constexpr const IID& kIid = IID_ISupportErrorInfo;

    // S_OK when the interface's failed calls set error information, S_FALSE otherwise.
    [[nodiscard]] virtual HRESULT InterfaceSupportsErrorInfo(const IID& iid) = 0;

protected:
    ~ISupportErrorInfo() = default;
};

// Replaces the calling thread's error information (null clears it); the thread holds a reference.
HRESULT SetErrorInfo(uint32_t reserved, IErrorInfo* info);
// Hands the calling thread's error information to the caller and clears it; S_FALSE (null) when
// there is none.
ORBISK_API HRESULT GetErrorInfo(uint32_t reserved, IErrorInfo** info);

// Sets the calling thread's error information to a new one and returns code, so that a failing
// method can end with `return FailWithText(...)`.
HRESULT FailWithText(
    HRESULT code, const IID& iid, std::string_view source, std::string_view description);

} // namespace orbisk

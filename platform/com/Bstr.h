#pragma once

#include "platform/sys/Api.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace orbisk {

// A counted UTF-16 string: the byte length sits in the four bytes before the first character and
// a terminating zero follows the last. A null BSTR reads as the empty string everywhere.
using BSTR = char16_t*;

// Null when length is beyond kMaxBstrLength or memory is short. A null text gives that many zeros.
ORBISK_API BSTR SysAllocStringLen(const char16_t* text, uint32_t length);
ORBISK_API BSTR SysAllocString(const char16_t* text);
ORBISK_API void SysFreeString(BSTR text);
ORBISK_API uint32_t SysStringLen(const char16_t* text);

inline constexpr uint32_t kMaxBstrLength = (1u << 30) - 1;

// Engine text is UTF-8 and the "local code page" is UTF-8 too. An unpaired surrogate becomes
// U+FFFD on the way out; a null or empty BSTR gives the empty string.
ORBISK_API std::string BstrToString(const char16_t* text);
// The same for a zero-terminated UTF-16 text that is no BSTR (the member names GetIDsOfNames is
// given): only the characters up to the zero are read.
ORBISK_API std::string OleStringToString(const char16_t* text);
// A new BSTR owned by the caller; null when the text is not UTF-8.
ORBISK_API BSTR StringToBstr(std::string_view text);

// Holds one BSTR and frees it.
class BstrHolder {
public:
    explicit BstrHolder(BSTR text = nullptr)
        : m_text(text)
    {
    }
    BstrHolder(const BstrHolder&) = delete;
    BstrHolder& operator=(const BstrHolder&) = delete;
    ~BstrHolder() { SysFreeString(m_text); }

    BSTR Get() const { return m_text; }
    BSTR* Out() { return &m_text; }
    BSTR Detach()
    {
        BSTR text = m_text;
        m_text = nullptr;
        return text;
    }

private:
    BSTR m_text;
};

} // namespace orbisk

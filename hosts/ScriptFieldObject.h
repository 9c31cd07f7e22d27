#pragma once

#include "core/HeldBytes.h"
#include "hosts/ScriptValueInterfaces.h"
#include "platform/com/Variant.h"
#include "runtime/BrowserAccount.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace orbisk {

class FieldValue;

// The bytes that one script's field objects hold outside the script engine's own heap, which
// its heap cap does not see: an object is charged when it is made and whenever its value grows,
// and a change past the bound is refused (E_OUTOFMEMORY, a script error) before it is made. The
// events the script queued on other nodes and the lines it traced count too, until they have
// been handled. Everything is charged to the browser's account too, beneath which this bound
// sits. Counted: the host and each of its objects hold it. Browser thread; held bytes are given
// back on any thread.
class ScriptValueBudget {
public:
    // As large as the engine's heap cap: a script may hold as much in field values as in its
    // own values.
    static constexpr int64_t kMaxBytes = int64_t { 64 } << 20;

    // account: the account of the script's browser; none for a script of no browser.
    explicit ScriptValueBudget(BrowserAccount* account = nullptr)
        : m_account(account)
        , m_held(new HeldByteCount(account ? &account->GetHeldCount() : nullptr))
    {
    }

    uint32_t AddRef() { return ++m_references; }
    uint32_t Release()
    {
        const uint32_t left = --m_references;
        if (left == 0)
            delete this;
        return left;
    }

    // Moves a holder's charge from before to after; false (nothing charged) when growing to
    // after would pass a bound.
    [[nodiscard]] bool Change(int64_t before, int64_t after);
    int64_t GetUsed() const { return m_used; }
    // Bytes that work the script handed on holds until it has been handled; nothing (false)
    // when they do not fit.
    [[nodiscard]] bool Hold(int64_t bytes, HeldBytes& held);

private:
    ~ScriptValueBudget() = default;

    // What the budget's own bound leaves of the values' bytes and of what waits to be handled
    // together.
    int64_t OwnRoom() const { return kMaxBytes - m_used - m_held->GetBytes(); }

    std::atomic<uint32_t> m_references = 0;
    int64_t m_used = 0;
    const RefPtr<BrowserAccount> m_account;
    const RefPtr<HeldByteCount> m_held;
};

// The field values of a JScript Script as the script sees them: SFBool, SFFloat, SFInt32,
// SFString and SFTime as plain variants, every other type (but SFImage) as a script-visible
// object holding its own value, with its components, length, elements, a constructor and
// "toString" by name. An object bound to an owner (a Script field or eventOut, or an element of a
// multiple value) reads its value from the owner before every access and writes it back after
// every change. Browser thread, inside the engine's calls.

// Fills result (cleared first); never takes value over. A null value gives VT_EMPTY; a value
// the host's budget does not hold E_OUTOFMEMORY.
[[nodiscard]] HRESULT FieldValueToScriptValue(IVrmlScriptHost* host, int32_t fieldType,
    const FieldValue* value, IVrmlScriptValueContainer* owner, int32_t key, VARIANT* result);
// A new value of that type, or null when the variant does not convert.
std::unique_ptr<FieldValue> ScriptValueToFieldValue(
    IVrmlScriptHost* host, int32_t fieldType, const VARIANT& value);
// Converts to the wanted type (VT_I4, VT_R4, VT_R8, VT_BOOL or VT_BSTR) by the script language's
// rules; dest is VT_EMPTY on failure.
bool CoerceScriptValue(IVrmlScriptHost* host, const VARIANT& source, VARTYPE wanted, VARIANT* dest);

// A new unbound object over value (one reference for the caller); null for the types without
// one (the plain ones and SFImage) and when the host's budget does not hold it.
IDispatch* NewScriptFieldObject(IVrmlScriptHost* host, std::unique_ptr<FieldValue> value);

// A member name as GetIDsOfNames receives it (zero-terminated UTF-16, not a BSTR) in UTF-8.
std::string DispatchNameToString(const char16_t* name);

// The most elements a script's multiple value may have or reach by index: beyond it an index is
// not a member and a length is refused. Every access copies the whole value to and from its
// owner, so the bound keeps one script call's native work within reach of its time budget.
inline constexpr int32_t kMaxScriptElements = 1 << 20;

} // namespace orbisk

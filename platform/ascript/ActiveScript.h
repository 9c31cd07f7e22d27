#pragma once

#include "platform/com/ComTypes.h"
#include "platform/com/Variant.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orbisk {

// A small scripting-engine interface in the shape the script host needs: the host is the
// engine's site and hands it named dispatch items; the engine runs parsed text once connected
// and offers the script's globals as a dispatch object. Every call stays on the thread that made
// the engine.

inline constexpr CLSID kJScriptEngineClsid = MakeGuid("F414C260-6AC0-11CF-B6D1-00AA00BBBB58");
inline constexpr CLSID kVBScriptEngineClsid = MakeGuid("B54F3741-5B07-11CF-A4B0-00AA004A55E8");

inline constexpr HRESULT DISP_E_EXCEPTION = MakeHResult(0x80020009);
inline constexpr DISPID DISPID_VALUE = 0;
inline constexpr uint16_t DISPATCH_CONSTRUCT = 0x4000;

// Flags of AddNamedItem and GetItemInfo.
inline constexpr uint32_t SCRIPTITEM_GLOBALMEMBERS = 0x8;
inline constexpr uint32_t SCRIPTINFO_IUNKNOWN = 0x1;

enum class ScriptState { Uninitialized, Initialized, Connected, Closed };

// What went wrong in a script: the engine's own text and the line of the script text (1 for the
// first; 0 when the engine does not know).
struct ActiveScriptError {
    std::string description;
    int32_t line = 0;
};

// The extended dispatch interface script engines ask for; the script objects answer it with their
// plain IDispatch, which is all the engines here use of it.
inline constexpr IID IID_IDispatchEx = MakeGuid("A0AAC450-A77B-11CF-91D0-00AA00C14A7C");

// Asked of the dispatch objects a host hands an engine, so that the engine can tell a property
// from a method (IDispatch alone does not say) and list the members of an item whose members are
// globals. Objects without it are taken as having properties only.
inline constexpr IID IID_IActiveScriptMembers = MakeGuid("8E1B2C61-4D7A-4F0B-9C3E-5A1D2B7F0C14");
struct IActiveScriptMembers : IUnknown {
    static constexpr const IID& kIid = IID_IActiveScriptMembers;
    enum class Kind { None, Property, Method };
    virtual Kind GetMemberKind(DISPID id) = 0;
    // Every member name, for an item whose members are the script's globals.
    virtual void GetMemberNames(std::vector<std::string>& names) = 0;

protected:
    ~IActiveScriptMembers() = default;
};

// The host side of an engine.
class IActiveScriptSite {
public:
    // item: the named item with a reference added when mask has SCRIPTINFO_IUNKNOWN, else null.
    [[nodiscard]] virtual HRESULT GetItemInfo(std::string_view name, uint32_t mask, IUnknown** item)
        = 0;
    [[nodiscard]] virtual HRESULT OnScriptError(const ActiveScriptError& error) = 0;

protected:
    ~IActiveScriptSite() = default;
};

// A bound that the heaps of several engines share beside each engine's own (all the scripts of
// one host together): the engine takes every growth of its heap from it, and a growth it refuses
// fails as one past the engine's own bound does; what the heap frees goes back. It outlives the
// engines that take from it. Any thread.
class IActiveScriptHeapShare {
public:
    [[nodiscard]] virtual bool TakeHeapBytes(std::size_t bytes) = 0;
    virtual void GiveHeapBytes(std::size_t bytes) = 0;

protected:
    ~IActiveScriptHeapShare() = default;
};

// How much one call into a script may take: seconds of its thread's processor time, execution steps
// (each about a thousand engine instructions; 0 for no step limit) and heap bytes for the engine's
// whole life, beneath the shared bound when there is one. A call past its time or steps ends with a
// script error.
struct ActiveScriptLimits {
    double callSeconds = 1.0;
    int64_t callSteps = 0;
    std::size_t heapBytes = std::size_t { 64 } << 20;
    IActiveScriptHeapShare* heapShare = nullptr;
};

// The engine, with IActiveScriptParse's two operations folded in. The caller owns it.
class IActiveScript {
public:
    virtual ~IActiveScript() = default;

    [[nodiscard]] virtual HRESULT SetScriptSite(IActiveScriptSite* site) = 0;
    [[nodiscard]] virtual HRESULT InitNew() = 0;
    // Compiles the text; it runs when the engine is connected (at once when it already is).
    [[nodiscard]] virtual HRESULT ParseScriptText(std::u16string_view code) = 0;
    [[nodiscard]] virtual HRESULT AddNamedItem(std::string_view name, uint32_t flags) = 0;
    [[nodiscard]] virtual HRESULT SetScriptState(ScriptState state) = 0;
    // The script's global names: call a function by DISPATCH_METHOD, or a constructor by
    // DISPATCH_CONSTRUCT. A reference for the caller.
    [[nodiscard]] virtual HRESULT GetScriptDispatch(IDispatch** out) = 0;
    // Converts a value by the language's own rules (to VT_I4, VT_R4, VT_R8, VT_BOOL or VT_BSTR).
    [[nodiscard]] virtual HRESULT CoerceValue(const VARIANT& source, VARTYPE wanted, VARIANT* dest)
        = 0;
    // Drops the site, the items and every object the script still holds.
    [[nodiscard]] virtual HRESULT Close() = 0;
};

// The engine of that class id, or null when this system has none (VBScript has none).
std::unique_ptr<IActiveScript> CreateActiveScriptEngine(
    const CLSID& engine, const ActiveScriptLimits& limits = {});

// Duktape keeps text as CESU-8: UTF-16 units one by one.
std::string Utf16ToScriptText(std::u16string_view text);
std::u16string ScriptTextToUtf16(std::string_view text);

} // namespace orbisk

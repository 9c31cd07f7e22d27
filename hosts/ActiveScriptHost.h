#pragma once

#include "core/ErrorReporter.h"
#include "hosts/ScriptValueInterfaces.h"
#include "platform/ascript/ActiveScript.h"
#include "platform/com/ComObject.h"
#include "platform/sys/RefPtr.h"
#include "runtime/BrowserAccount.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orbisk {

class FieldValue;
class NodeType;
class ScriptNode;

// The language of "jscript:" and "vbscript:" text.
enum class ActiveScriptLanguage : int32_t { JScript = 0, VBScript = 1 };

// Runs one Script node's JScript text in the script engine. The host is the engine's site and
// its one named item, "Script", whose members are the script's globals: the node's fields,
// eventIns and eventOuts, the field type names (each gives a new value object) and "trace". An
// eventIn's event calls the script function of its name with (value, timestamp); the eventOuts
// the script assigned meanwhile go out after the call, each once, in the order of its first
// assignment, with its last value. The first script error (a syntax error, a run-time error, a
// call past its time budget) goes to the console and leaves the script inert. Browser thread.
//
// The engine's heap, the field objects' values and what the script hands on are charged to the
// browser's account, each beneath a bound of its own; a script that fails has its engine closed
// after the call, so that what it kept goes back at once. Its Script node weighs the time of its
// calls against what the browser's scripts may run in a pass.
//
// One identity with one count: the adapter holds the first reference through IVrmlScriptHost and
// ends the host before it lets go of it; ending closes the engine, which drops the engine's
// references, so that the host goes unless a bound object still lives.
class ActiveScriptHost final
    : public ComObject<IDispatch, IActiveScriptMembers, IVrmlScriptValueContainer, IVrmlScriptHost>,
      public IActiveScriptSite,
      public IActiveScriptHeapShare {
public:
    ActiveScriptHost(ScriptNode& node, ActiveScriptLanguage language, BrowserKey browser);
    // Makes the engine with its limits per call and runs the source; false when the language has
    // no engine. The first reference is taken by then: the engine calls back while it starts.
    bool Start(std::string_view source, const ActiveScriptLimits& limits);

    // The named item.
    HRESULT GetIDsOfNames(
        const IID& iid, char16_t** names, uint32_t count, LCID locale, DISPID* ids) override;
    HRESULT Invoke(DISPID id, const IID& iid, LCID locale, uint16_t flags, DISPPARAMS* params,
        VARIANT* result, EXCEPINFO* exception, uint32_t* argumentError) override;
    Kind GetMemberKind(DISPID id) override;
    void GetMemberNames(std::vector<std::string>& names) override;

    // The container of objects bound to a field or eventOut (key: its member id).
    std::unique_ptr<FieldValue> GetValue(int32_t key) override;
    void SetValue(const FieldValue& value, int32_t key) override;

    // The adapter's link.
    HRESULT Initialize() override;
    HRESULT ProcessEvent(const Event& event) override;
    HRESULT Shutdown() override;
    void End() override;
    IActiveScript* GetEngine() override { return m_engine.get(); }
    CLSID GetEngineClsid() override { return m_engineClsid; }
    ScriptValueBudget* GetValueBudget() override { return m_valueBudget.Get(); }

    // The site.
    HRESULT GetItemInfo(std::string_view name, uint32_t mask, IUnknown** item) override;
    HRESULT OnScriptError(const ActiveScriptError& error) override;

    // The engine's heap, charged to the browser's account.
    bool TakeHeapBytes(std::size_t bytes) override;
    void GiveHeapBytes(std::size_t bytes) override;

    // False once a script error ended the script (or there was no engine).
    bool IsRunning() const { return m_engine && !m_failed; }

protected:
    void* FindInterface(const IID& iid) override;

private:
    ~ActiveScriptHost() override;

    struct Pending {
        int32_t eventOut;
        std::unique_ptr<FieldValue> value;
    };
    enum class Member { None, Field, EventIn, EventOut, TypeName, ToString, Trace };
    struct MemberRef {
        Member kind = Member::None;
        int32_t index = 0;
    };

    NodeType* GetType() const;
    MemberRef Resolve(DISPID id) const;
    DISPID FirstTypeNameId() const;
    void CallFunction(const char* name, DISPPARAMS* params);
    void MakePending(int32_t eventOut, const FieldValue& value);
    const FieldValue* CurrentEventOut(int32_t eventOut) const;
    void SendPending();
    HRESULT Trace(DISPPARAMS* params);
    void CloseEngine();
    // Outside every call into the engine.
    void CloseIfFailed();

    ScriptNode* m_node;
    BrowserKey m_browser;
    // Before the engine: its heap gives its bytes back as the engine goes.
    const RefPtr<BrowserAccount> m_account;
    std::unique_ptr<IActiveScript> m_engine;
    CLSID m_engineClsid;
    std::vector<Pending> m_pending;
    bool m_failed = false;
    bool m_ended = false;
    // Calls into the engine under way: a failed engine is closed only outside them.
    int32_t m_callDepth = 0;
    RefPtr<ScriptValueBudget> m_valueBudget;
};

// The adapter's reference to a new host (the host's first), or null when the language has no
// engine on this system (reported on the console).
IVrmlScriptHost* CreateActiveScriptHost(ScriptNode& node, std::string_view source,
    ActiveScriptLanguage language, BrowserKey browser, const ActiveScriptLimits& limits = {});

} // namespace orbisk

#pragma once

#include "platform/com/ComTypes.h"

#include <cstdint>
#include <memory>

namespace orbisk {

class FieldValue;
class IActiveScript;
class ScriptValueBudget;
struct Event;

// The private interfaces between the script host and its script-visible field objects. They pass
// engine values and so are custom interfaces, never late-bound. Browser thread.

// Where a bound object's value lives: a Script field or eventOut (the key names its declaration
// by kind and index), or an element of a multiple value (the key is the element index).
inline constexpr IID IID_IVrmlScriptValueContainer
    = MakeGuid("319EA1C1-8D06-11D1-BB6A-00A024D88C73");
struct IVrmlScriptValueContainer : IUnknown {
    static constexpr const IID& kIid = IID_IVrmlScriptValueContainer;
    // A new value holding the current contents; null when the key names nothing.
    virtual std::unique_ptr<FieldValue> GetValue(int32_t key) = 0;
    // Stores a copy; the caller keeps value.
    virtual void SetValue(const FieldValue& value, int32_t key) = 0;

protected:
    ~IVrmlScriptValueContainer() = default;
};

inline constexpr IID IID_IVrmlScriptFieldValue = MakeGuid("5CC9A321-8E64-11D1-BB6A-00A024D88C73");
struct IVrmlScriptFieldValue : IUnknown {
    static constexpr const IID& kIid = IID_IVrmlScriptFieldValue;
    // The value the object holds, not a copy.
    virtual FieldValue* GetValue() = 0;

protected:
    ~IVrmlScriptFieldValue() = default;
};

inline constexpr IID IID_IVrmlScriptOwnedValue = MakeGuid("319EA1C0-8D06-11D1-BB6A-00A024D88C73");
struct IVrmlScriptOwnedValue : IUnknown {
    static constexpr const IID& kIid = IID_IVrmlScriptOwnedValue;
    // Binds the object once, right after it was made; the object holds a reference on owner.
    virtual void SetOwner(IVrmlScriptValueContainer* owner, int32_t key) = 0;

protected:
    ~IVrmlScriptOwnedValue() = default;
};

// The adapter's link to its host, and the objects' link to the engine. Not reachable through
// QueryInterface.
struct IVrmlScriptHost : IUnknown {
    virtual HRESULT Initialize() = 0;
    virtual HRESULT ProcessEvent(const Event& event) = 0;
    virtual HRESULT Shutdown() = 0;
    // Before the adapter's last release: the engine is closed and the node forgotten.
    virtual void End() = 0;
    // The engine, without a reference; null once the host has ended.
    virtual IActiveScript* GetEngine() = 0;
    virtual CLSID GetEngineClsid() = 0;
    // What the script's field objects hold, shared by them all (they may outlive the host).
    virtual ScriptValueBudget* GetValueBudget() = 0;

protected:
    ~IVrmlScriptHost() = default;
};

} // namespace orbisk

#pragma once

#include "eai/VrmlTypeLibrary.h"
#include "platform/com/ComTypes.h"

namespace orbisk {

// What a COM object offers to implement a Script node: the node once at the start, then each
// event followed at once by EventsProcessed, and Shutdown at the end. Objects that offer only
// IDispatch are driven by the same four names.
struct IVrmlScriptImplementation : IDispatch {
    static constexpr IID kIid = MakeGuid("CE8AC340-AA2E-11D0-8909-00609729672C");

    [[nodiscard]] virtual HRESULT Initialize(IVrmlScriptNode* node) = 0;
    [[nodiscard]] virtual HRESULT ProcessEvent(IVrmlEvent* event) = 0;
    [[nodiscard]] virtual HRESULT EventsProcessed() = 0;
    [[nodiscard]] virtual HRESULT Shutdown() = 0;

protected:
    ~IVrmlScriptImplementation() = default;
};

// The classes that "clsid:" url entries may create: a world names a class id, and only those
// listed here (and registered in the process's class registry) are made; nothing is ever loaded
// from a library the world chooses. Any thread.
void RegisterScriptClass(const CLSID& clsid);
void UnregisterScriptClass(const CLSID& clsid);
bool IsScriptClass(const CLSID& clsid);

// A class built into the process (the control's credits object): listed as a script class, its
// objects come from the maker, with one reference, not from the class registry. Null withdraws it.
using BuiltInScriptMaker = IVrmlScriptImplementation* (*)();
void RegisterBuiltInScriptClass(const CLSID& clsid, BuiltInScriptMaker make);

} // namespace orbisk

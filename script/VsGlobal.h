#pragma once

#include "runtime/BrowserSlots.h"
#include "script/VsObject.h"

#include <memory>

namespace orbisk {

// The last scope of a browser's scripts: its names are the property object's ("browser",
// "Browser", "Math", "Date") and its functions the global function table's. Scripts cannot add
// global names. One per browser instance (its slot's), on the browser thread.
class VsGlobal : public VsObject {
public:
    VsGlobal();
    ~VsGlobal() override;

    VsValue GetProperty(std::string_view name) override;
    VsValue FindMethod(std::string_view name) override;

    // Takes every value that stands for program, or for a function of it, out of the objects
    // this one reaches: a program that goes leaves nothing of itself to the others.
    void ForgetProgram(const VsObject* program);

private:
    std::unique_ptr<VsObject> m_properties;
    std::unique_ptr<VsObject> m_functions;
};

// The script layer's slot of a browser: the global object of its scripts, made on the browser
// thread when the first one asks, and gone with the browser (after its world's programs).
class VsGlobalSlot final : public BrowserSlot {
public:
    explicit VsGlobalSlot(BrowserPort* port);
    ~VsGlobalSlot() override;

    VsGlobal& GetGlobal();
    // Null until a script asked.
    VsGlobal* FindGlobal() const { return m_global.get(); }

private:
    std::unique_ptr<VsGlobal> m_global;
};

} // namespace orbisk

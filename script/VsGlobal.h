#pragma once

#include "core/ErrorReporter.h"
#include "platform/sys/RefPtr.h"
#include "runtime/BrowserSlots.h"
#include "script/VsObject.h"

#include <cstdint>
#include <memory>

namespace orbisk {

// The last scope of the scripts of one world: its names are the property object's ("browser",
// "Browser", "Math", "Date") and its functions the global function table's. Scripts cannot add
// global names. What they store in its objects belongs to their world: the next world's scripts
// get a global object of their own, and the stored values go with the last program of the world.
// Held by the programs of its world and by its browser's slot while the world is shown; browser
// thread.
class VsGlobal : public VsObject {
public:
    VsGlobal();
    ~VsGlobal() override;

    void AddRef() { ++m_holders; }
    void Release()
    {
        if (--m_holders == 0)
            delete this;
    }

    VsValue GetProperty(std::string_view name) override;
    VsValue FindMethod(std::string_view name) override;

    // Takes every value that stands for program, or for a function of it, out of the objects
    // this one reaches: a program that goes leaves nothing of itself to the others.
    void ForgetProgram(const VsObject* program);

    // The global object of the world the browser shows now, made for the first program that asks;
    // for a browser that is not registered (a tool's or a test's program), the one this thread's
    // programs of no browser share.
    static RefPtr<VsGlobal> OfCurrentWorld(BrowserKey browser);

private:
    std::unique_ptr<VsObject> m_properties;
    std::unique_ptr<VsObject> m_functions;
    int32_t m_holders = 0;
};

// The script layer's slot of a browser: the global object of the world it shows, made on the
// browser thread when the first script of that world asks. Gone with the browser; the programs
// that still hold it keep it.
class VsGlobalSlot final : public BrowserSlot {
public:
    explicit VsGlobalSlot(BrowserPort* port);
    ~VsGlobalSlot() override;

    // The global object of the world with that number (WorldState::GetWorldCounter): a new one
    // once the browser shows another world.
    VsGlobal& GetGlobal(int32_t world);

private:
    RefPtr<VsGlobal> m_global;
    int32_t m_world = 0;
};

} // namespace orbisk

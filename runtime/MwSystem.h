#pragma once

#include "core/Assert.h"
#include "core/ErrorReporter.h"
#include "runtime/MwCall.h"

#include <array>
#include <memory>
#include <shared_mutex>
#include <utility>

namespace orbisk {

class BrowserComponent;
class MwComponent;
class UIComponent;

// The one process-wide engine object: it owns the six engine components, creates and starts them
// for the first control instance and quits, joins and deletes them after the last one. Every
// subsystem reaches a component through Instance and the getters. Start and stop: UI thread.
class MwSystem {
public:
    enum Slot {
        kUISlot = 0,
        kBrowserSlot = 1,
        kLoaderSlot = 2,
        kCompileSlot = 3,
        kDecodeSlot = 4,
        kScriptHostSlot = 5,
        kSlotCount = 6,
    };

    // Null before StartSystem and after StopSystem.
    static MwSystem* Instance();

    // Holding this keeps the system from being stopped under a thread that is not one of its
    // components (a reporter, a host's calling thread) while it posts.
    static std::shared_lock<std::shared_mutex> LockInstance();

    UIComponent* GetUIComponent() const { return m_ui; }
    BrowserComponent* GetBrowserComponent() const { return m_browser; }
    MwComponent* GetLoaderComponent() const { return m_slots[kLoaderSlot].get(); }
    MwComponent* GetCompileComponent() const { return m_slots[kCompileSlot].get(); }
    MwComponent* GetDecodeComponent() const { return m_slots[kDecodeSlot].get(); }
    MwComponent* GetScriptHostComponent() const { return m_slots[kScriptHostSlot].get(); }
    MwComponent* GetComponent(Slot slot) const { return m_slots[slot].get(); }

    // The component of a slot as the class that a layer above installs there (the class names
    // its slot as kSystemSlot). A slot holding another class is an assertion: a test that puts a
    // stand-in there does not use what asks for the real one.
    template <typename Component> Component* Get() const
    {
        MwComponent* component = m_slots[Component::kSystemSlot].get();
        if (!component)
            return nullptr;
        auto* typed = dynamic_cast<Component*>(component);
        ORBISK_ASSERT(typed && "the slot holds the component class asked for");
        return typed;
    }

    // Sends a declared operation (runtime/MwCall.h) to the component in the slot its component
    // names; false (nothing sent) when the slot is empty. Any thread that keeps the system from
    // stopping meanwhile: a component's own, or one holding LockInstance.
    template <typename Op, typename... A> bool Post(A&&... arguments)
    {
        auto* component = Get<typename Op::Component>();
        if (component)
            PostOp<Op>(*component, std::forward<A>(arguments)...);
        return component != nullptr;
    }
    // The same for an operation whose answer is posted to the requester.
    template <typename Op, typename... A>
    bool PostForAnswer(MwComponent* requester, MwObject* cookie, A&&... arguments)
    {
        auto* component = Get<typename Op::Component>();
        if (component)
            PostOpForAnswer<Op>(*component, requester, cookie, std::forward<A>(arguments)...);
        return component != nullptr;
    }

    MwSystem();
    ~MwSystem();
    MwSystem(const MwSystem&) = delete;
    MwSystem& operator=(const MwSystem&) = delete;

    // Creates the components in slot order (slots 2 to 5 as the engine's assembly installed
    // them), makes the UI-side component the console's receiver, then starts them in the same
    // order.
    void Start();
    // Takes the console's receiver back, posts the quit messages from slot 5 down to 0, fails
    // what waits for the UI side, joins in that order, deletes in that order.
    void Stop();

private:
    std::array<std::unique_ptr<MwComponent>, kSlotCount> m_slots;
    UIComponent* m_ui = nullptr;
    BrowserComponent* m_browser = nullptr;
};

// The first control instance starts the engine; the last one stops it, after every instance has
// unregistered. A second start while a system runs does nothing. UI thread.
void StartSystem();
void StopSystem();

} // namespace orbisk

#pragma once

#include "core/ErrorReporter.h"
#include "platform/sys/RefPtr.h"
#include "runtime/BrowserApi.h"
#include "runtime/BrowserSlots.h"
#include "runtime/MwObject.h"
#include "runtime/MwSyncRequest.h"
#include "runtime/MwSystem.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace orbisk {

// One registered browser's door to the engine: it posts and calls the declared operations of every
// engine component, the browser component's (runtime/BrowserApi.h) for that browser, any other's
// to the system slot its component names (kSystemSlot). It is handed out, never looked up: the
// control gets it when it registers its browser, code on the browser thread from the browser's
// context, the headless hosts from the engine. A call made on the receiving component's thread
// runs its handler at once; from any other thread it is posted and waited for. Once the browser is
// unregistered (or the engine stops) the port reaches nothing and answers as if no engine ran.
// Tests stand a port of their own in for the engine's. Any thread.
class BrowserPort : public MwObject {
    ORBISK_TYPE(BrowserPort, MwObject)

    enum class Outcome { kNoEngine, kNoAnswer, kAnswered };

    explicit BrowserPort(BrowserKey browserKey)
        : m_browserKey(browserKey)
    {
    }

    BrowserKey GetBrowserKey() const { return m_browserKey; }

    // Any thread. Once the browser is being let go of, a script still running for it stops at
    // its next look instead of keeping the browser thread, and whoever waits for it, busy; the
    // requests of scripts and hosts still waiting for it are dropped undone.
    void StopScripts() { m_scriptsStopped.store(true, std::memory_order_relaxed); }
    bool AreScriptsStopped() const { return m_scriptsStopped.load(std::memory_order_relaxed); }

    // A posted request: true when it reached its component.
    template <typename Op, typename... A> bool Post(A&&... arguments)
    {
        return PostHolding<Op>(HeldBytes(), std::forward<A>(arguments)...);
    }
    // The same, the request holding bytes against its maker's bound until it goes.
    template <typename Op, typename... A> bool PostHolding(HeldBytes held, A&&... arguments)
    {
        static_assert(!Op::kIsCall && !Op::kPostsAnswer,
            "a call is sent with Call, a request for an answer with PostForAnswer");
        if constexpr (kIsBrowserOp<Op>) {
            RefPtr<BrowserCall<Op>> request
                = BrowserComponent::MakeRequest<Op>(m_browserKey, std::forward<A>(arguments)...);
            request->HoldBytes(std::move(held));
            return PostToBrowser(*request.Get());
        } else {
            RefPtr<MwCall<Op>> request(
                new MwCall<Op>(&detail::MwRunOp<Op>, std::forward<A>(arguments)...));
            request->HoldBytes(std::move(held));
            return PostToComponent(Op::Component::kSystemSlot, *request.Get());
        }
    }

    // The layer's object for this browser while it is registered (RuntimeHooks' browser slots),
    // held for the caller; null for a port of no registered browser, and once the browser
    // component let go of the browser's slots.
    template <typename T> RefPtr<T> FindSlot() const
    {
        std::lock_guard<std::mutex> lock(m_slotLock);
        return RefPtr<T>(m_slots.Find<T>());
    }
    // The browser's account of what its scripts hold, held for the caller; null for a port of no
    // registered browser, and once the browser component let go of the browser's slots.
    RefPtr<BrowserAccount> GetAccount() const
    {
        std::lock_guard<std::mutex> lock(m_slotLock);
        return RefPtr<BrowserAccount>(m_slots.GetAccount());
    }
    BrowserSlots GetSlots() const
    {
        std::lock_guard<std::mutex> lock(m_slotLock);
        return m_slots;
    }
    // The browser's slots are made with its registration and handed to its context; the browser
    // component empties them when it lets go of the browser. A test's port stands in for a
    // registered browser the same way.
    void SetSlots(BrowserSlots browserSlots)
    {
        {
            std::lock_guard<std::mutex> lock(m_slotLock);
            std::swap(m_slots, browserSlots);
        }
        // The slots let go of go outside the lock: a slot that goes may use the port.
        browserSlots.Clear();
    }

    // The answer of a call: nothing when no engine runs, the browser is not registered, the
    // component has quit or the handler had nothing to answer (for a call without an answer:
    // whether it was answered).
    template <typename Op, typename... A> typename Op::CallResult Call(A&&... arguments)
    {
        static_assert(Op::kIsCall, "a posted request is sent with Post");
        if constexpr (kIsBrowserOp<Op>) {
            RefPtr<BrowserCall<Op>> request
                = BrowserComponent::MakeRequest<Op>(m_browserKey, std::forward<A>(arguments)...);
            if (CallBrowser(*request.Get()) != Outcome::kAnswered)
                return typename Op::CallResult {};
            return request->TakeReply();
        } else {
            RefPtr<MwCall<Op>> request(
                new MwCall<Op>(&detail::MwRunOp<Op>, std::forward<A>(arguments)...));
            if (CallComponent(Op::Component::kSystemSlot, *request.Get()) != Outcome::kAnswered)
                return typename Op::CallResult {};
            return request->TakeReply();
        }
    }

    // Hands a request to the browser component; false when it cannot be reached (the request is
    // dropped).
    virtual bool PostToBrowser(MwMessage& request) = 0;
    // Runs the request's handler at once on the browser thread; elsewhere posts it and waits,
    // pumping the calling thread's queue, until it is answered or failed.
    virtual Outcome CallBrowser(MwSyncRequest& request) = 0;
    // A read whose answer holds no nodes: as CallBrowser, but the engine may answer it on the
    // calling thread when its browser thread waits idle with everything posted to it handled
    // (BrowserComponent::HoldIdleScene).
    virtual Outcome ReadBrowser(MwSceneReadRequest& request) { return CallBrowser(request); }
    // As PostToBrowser, for the component in the slot.
    virtual bool PostToComponent(MwSystem::Slot slot, MwMessage& request) = 0;
    // As CallBrowser, for the component in the slot.
    virtual Outcome CallComponent(MwSystem::Slot slot, MwSyncRequest& request) = 0;
    // Whether the port still reaches its browser: false once the browser is unregistered or the
    // engine it registered with stopped, even when another engine runs now.
    virtual bool ReachesBrowser() = 0;
    // The UI-side component of the engine the port reaches, for what a window does with it on the
    // UI thread itself (registering, running its queue); null when the port reaches none.
    virtual UIComponent* FindUIComponent() { return nullptr; }

private:
    // The browser component's operations address one browser: their requests carry its key.
    template <typename Op> static constexpr bool kIsBrowserOp = requires { Op::kShape; };

    const BrowserKey m_browserKey;
    std::atomic<bool> m_scriptsStopped { false };
    // A leaf lock: only references are taken under it.
    mutable std::mutex m_slotLock;
    BrowserSlots m_slots;
};

} // namespace orbisk

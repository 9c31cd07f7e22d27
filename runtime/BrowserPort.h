#pragma once

#include "core/ErrorReporter.h"
#include "platform/sys/RefPtr.h"
#include "runtime/BrowserApi.h"
#include "runtime/BrowserSlots.h"
#include "runtime/MwObject.h"
#include "runtime/MwSyncRequest.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace orbisk {

class CursorFilter;
class FieldValue;
class InputFilter;
class MwSystem;
class Node;

// A host's notice about a download it feeds to the URL loader.
struct StreamNotice {
    enum class Kind { kData, kCacheFileName, kDone, kFailed };
    Kind kind;
    int32_t requestId = 0;
    std::vector<uint8_t> bytes;
    std::string fileName;
};

// A field value for a node being made: a name and a value the caller keeps while it waits.
struct NewNodeField {
    std::string name;
    const FieldValue* value = nullptr;
};

// The host's switches of a control's user interface.
enum class UiSwitch { kConsole, kSplashScreen, kToolbar, kPopupMenu, kNavigation };

// One registered browser's door to the engine: it posts and calls the browser component's declared
// operations (runtime/BrowserApi.h) for that browser, and reaches the engine's other components on
// its behalf. It is handed out, never looked up: the control gets it when it registers its browser,
// code on the browser thread from the browser's context, the headless hosts from the engine. A
// call made on the browser thread runs its handler at once; from any other thread it is posted
// and waited for. Once the browser is unregistered (or the engine stops) the port reaches nothing
// and answers as if no engine ran. Tests stand a port of their own in for the engine's. Any thread.
class BrowserPort : public MwObject {
    ORBISK_TYPE(BrowserPort, MwObject)

    enum class Outcome { kNoEngine, kNoAnswer, kAnswered };

    explicit BrowserPort(BrowserKey browserKey)
        : m_browserKey(browserKey)
    {
    }

    BrowserKey GetBrowserKey() const { return m_browserKey; }

    // Any thread. Once the browser is being let go of, a script still running for it stops at
    // its next look instead of keeping the browser thread, and whoever waits for it, busy.
    void StopScripts() { m_scriptsStopped.store(true, std::memory_order_relaxed); }
    bool AreScriptsStopped() const { return m_scriptsStopped.load(std::memory_order_relaxed); }

    // A posted request: true when it reached the browser component.
    template <typename Op, typename... A> bool Post(A&&... arguments)
    {
        static_assert(!Op::kIsCall, "a call is sent with Call");
        RefPtr<BrowserCall<Op>> request
            = BrowserComponent::MakeRequest<Op>(m_browserKey, std::forward<A>(arguments)...);
        return PostToBrowser(*request.Get());
    }

    // The layer's object for this browser while it is registered (RuntimeHooks' browser slots),
    // held for the caller; null for a port of no registered browser, and once the browser
    // component let go of the browser's slots.
    template <typename T> RefPtr<T> FindSlot() const
    {
        std::lock_guard<std::mutex> lock(m_slotLock);
        return RefPtr<T>(m_slots.Find<T>());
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

    // The answer of a call: nothing when no engine runs, the browser is not registered or the
    // handler had nothing to answer (for a call without an answer: whether it was answered).
    template <typename Op, typename... A> typename Op::CallResult Call(A&&... arguments)
    {
        RefPtr<BrowserCall<Op>> request
            = BrowserComponent::MakeRequest<Op>(m_browserKey, std::forward<A>(arguments)...);
        if (CallBrowser(*request.Get()) != Outcome::kAnswered)
            return typename Op::CallResult {};
        return request->TakeReply();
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
    // False when the engine has no UI component.
    virtual bool PostUiSwitch(UiSwitch which, bool on) = 0;
    // The filters (null: none) stay the caller's and must outlive their use by the view window.
    virtual bool PostInputFilter(InputFilter* filter) = 0;
    virtual bool PostCursorFilter(CursorFilter* filter) = 0;
    // False when the engine has no URL loader.
    virtual bool PostStreamNotice(StreamNotice notice) = 0;
    // A node of the built-in type at that 1-based index of the node-type table, with the values
    // set, made by the compile component (the caller waits); null when none was made.
    virtual RefPtr<Node> CreateNode(int32_t typeIndex, std::span<const NewNodeField> fields) = 0;
    // Runs work with the engine system, which cannot stop meanwhile; false (work not run) when
    // the port reaches no engine. The work must not wait for the UI thread.
    virtual bool WithEngine(const std::function<void(MwSystem&)>& work) = 0;
    // Whether the port still reaches its browser: false once the browser is unregistered or the
    // engine it registered with stopped, even when another engine runs now.
    virtual bool ReachesBrowser() = 0;

private:
    const BrowserKey m_browserKey;
    std::atomic<bool> m_scriptsStopped { false };
    // A leaf lock: only references are taken under it.
    mutable std::mutex m_slotLock;
    BrowserSlots m_slots;
};

} // namespace orbisk

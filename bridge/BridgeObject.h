#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

namespace orbisk {

// What a bridge operation that can fail answers; the authoring interface maps these to its result
// codes.
enum class BridgeStatus : int32_t {
    kOk = 0,
    // The engine has no browser component (it is not running).
    kNoEngine = 1,
    // A node argument belongs to another browser, is missing or is no node proxy, the browser
    // component did not answer (the browser is not registered with it, or it has gone), or the
    // caller was refused (it was cut off, or its posted request found no room in time:
    // bridge/RequestRoom.h).
    kNoAnswer = 2,
    // The browser component answered that the request was not carried out.
    kNotDone = 3,
    // An element index or a size is out of range.
    kOutOfRange = 4,
};

// How a request reaches the browser: handled on the browser thread, or, for a read of the scene
// whose answer holds no nodes, possibly answered on the calling thread (BrowserPort::ReadBrowser).
enum class BridgeRoute { kBrowserThread, kReadInPlace };

// The kinds of bridge object. An object handed back to the bridge from outside is taken only as
// the kind it is (BridgeCast), never as what its caller claims.
enum class BridgeKind : uint8_t {
    kBrowserProxy,
    kNodeProxy,
    kFieldProxy,
    kUiProxy,
    kPickerProxy,
    kPickRecord,
    kCameraInfoRecord,
    kFieldDefinitionRecord,
    kFieldDefinitionList,
    kNodeContentsList,
    kInputRecord,
    kCursorRecord,
};

// The base of every object of the script bridge: a kind and an atomic reference count (a new
// object starts at 0; its first holder takes the first reference). Used from any thread.
class BridgeObject {
public:
    BridgeObject(const BridgeObject&) = delete;
    BridgeObject& operator=(const BridgeObject&) = delete;

    void AddRef() const { m_refCount.fetch_add(1, std::memory_order_relaxed); }
    void Release() const
    {
        if (m_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }
    // Takes a reference unless the last one is already gone: the lookups of the maps whose entries
    // hold no reference use it (under the bridge lock), so that an object on its way out is never
    // handed out again.
    bool TryAddRef() const
    {
        int32_t count = m_refCount.load(std::memory_order_relaxed);
        while (count > 0) {
            if (m_refCount.compare_exchange_weak(count, count + 1, std::memory_order_acquire))
                return true;
        }
        return false;
    }

    BridgeKind GetBridgeKind() const { return m_kind; }

protected:
    explicit BridgeObject(BridgeKind kind)
        : m_kind(kind)
    {
    }
    virtual ~BridgeObject() = default;

private:
    mutable std::atomic<int32_t> m_refCount { 0 };
    const BridgeKind m_kind;
};

// The object as T when it is of T's kind; null otherwise (and for null).
template <typename T> T* BridgeCast(BridgeObject* object)
{
    return object && object->GetBridgeKind() == T::kBridgeKind ? static_cast<T*>(object) : nullptr;
}

// The one process-wide bridge lock: it guards the browser-proxy map, every browser's node-proxy
// map, every node proxy's field-proxy cache and user data, and the values that field proxies own.
// A leaf lock: nothing is posted or waited for, and no bridge object is released, while it is held.
std::mutex& BridgeLock();

// Marks the calling thread as one whose eventIn and eventOut sends belong to the running
// cascade: of its sends to one target within one pass of the browser, only the first counts.
void RegisterCurrentThread();
void UnregisterCurrentThread();
bool IsCurrentThreadRegistered();

} // namespace orbisk

#pragma once

#include "core/ErrorReporter.h"

#include <mutex>

namespace orbisk {

class BrowserContext;
class SceneContext;

// The process-wide table of registered browsers and their contexts, guarded by the instance lock.
// Only the browser thread takes the lock, and it may take it again while holding it (a handler
// that runs inside another browser's nested wait). While it is held only leaf locks (message
// queues, the allocator) are taken.
class BrowserTable {
public:
    // A process shows this many browsers at most; the table and the selection stack are bounded
    // so that a host creating controls without end is refused, not overrun.
    static constexpr int kMaxBrowsers = 64;
    static constexpr int kMaxNestedSelections = 256;

    static std::recursive_mutex& InstanceLock();

    // False when the table is full or the key is there already.
    static bool Add(BrowserKey browserKey, BrowserContext* context);
    static void RemoveKey(BrowserKey browserKey);
    static BrowserContext* Find(BrowserKey browserKey);
    static int Count();
};

// Makes a browser's context the current one for its own lifetime, under the instance lock, on top
// of any selection already made; the previous one is current again afterwards. Nothing is
// selected (Get answers null) for a key that is not in the table or a selection nested too deeply.
class BrowserSelection {
public:
    explicit BrowserSelection(BrowserKey browserKey);
    ~BrowserSelection();
    BrowserSelection(const BrowserSelection&) = delete;
    BrowserSelection& operator=(const BrowserSelection&) = delete;

    BrowserContext* Get() const { return m_context; }
    explicit operator bool() const { return m_context != nullptr; }

private:
    std::unique_lock<std::recursive_mutex> m_lock;
    BrowserContext* m_context = nullptr;
    SceneContext* m_previous = nullptr;
    bool m_selected = false;
};

} // namespace orbisk

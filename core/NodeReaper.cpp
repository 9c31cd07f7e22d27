#include "core/NodeReaper.h"

#include "core/Assert.h"
#include "core/Node.h"

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

namespace orbisk {

namespace {

std::mutex g_lock;
// Under the lock.
std::vector<Node*> g_waiting;
NodeReaper::WakeHook g_wake = nullptr;
void* g_wakeData = nullptr;
// Set and cleared under the lock; read without it only to skip the lock while nobody owns the
// scene.
std::atomic<bool> g_claimed { false };
thread_local bool t_owner = false;
thread_local uint64_t t_deletions = 0;
std::atomic<int64_t> g_strays { 0 };

std::vector<Node*> TakeWaiting()
{
    std::lock_guard lock(g_lock);
    return std::exchange(g_waiting, {});
}

} // namespace

void NodeReaper::Claim(WakeHook wake, void* data)
{
    std::lock_guard lock(g_lock);
    ORBISK_ASSERT(!g_claimed.load() && "one thread owns the scene");
    g_wake = wake;
    g_wakeData = data;
    g_claimed.store(true);
    t_owner = true;
}

void NodeReaper::Disclaim()
{
    ORBISK_ASSERT(t_owner && "the owner lets the scene go");
    Reap();
    std::vector<Node*> late;
    {
        std::lock_guard lock(g_lock);
        late = std::exchange(g_waiting, {});
        g_claimed.store(false);
        g_wake = nullptr;
        g_wakeData = nullptr;
    }
    // What they let go of is deleted here too: nobody waits any more.
    for (Node* node : late)
        delete node;
    t_owner = false;
}

void NodeReaper::Reap()
{
    for (std::vector<Node*> batch = TakeWaiting(); !batch.empty(); batch = TakeWaiting()) {
        for (Node* node : batch)
            delete node;
    }
}

void NodeReaper::Bury(Node* node)
{
    if (!t_owner && g_claimed.load(std::memory_order_acquire)) {
        std::lock_guard lock(g_lock);
        // The owner may have let go since the look without the lock.
        if (g_claimed.load(std::memory_order_relaxed)) {
            const bool first = g_waiting.empty();
            g_waiting.push_back(node);
            // Under the lock: the owner cannot let go of its wake while it is called.
            if (first && g_wake)
                g_wake(g_wakeData);
            return;
        }
    }
    delete node;
}

void NodeReaper::NoteDeletion()
{
    ++t_deletions;
    if (!t_owner && g_claimed.load(std::memory_order_relaxed))
        g_strays.fetch_add(1, std::memory_order_relaxed);
}

uint64_t NodeReaper::GetDeletionsHere()
{
    return t_deletions;
}

int64_t NodeReaper::GetStrayDeletionCount()
{
    return g_strays.load(std::memory_order_relaxed);
}

} // namespace orbisk

/*
 * Keeps the current hooks behind one atomic pointer, which readers on any thread load without a
 * lock.
 */
#include "script/ScriptHooks.h"

#include "core/Assert.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace orbisk {

namespace {

std::atomic<const ScriptHooks*> g_published { nullptr };
std::mutex g_publishLock;

// Growth moves only the owning pointers, not the hooks, so references from Get outlast later
// Publish calls.
std::vector<std::unique_ptr<ScriptHooks>>& Published()
{
    static std::vector<std::unique_ptr<ScriptHooks>> s_published;
    return s_published;
}

} // namespace

void ScriptHooks::CheckComplete() const
{
    ORBISK_ASSERT(m_hostedFactory && "the script hosts are installed");
}

const ScriptHooks& ScriptHooks::Get()
{
    const ScriptHooks* hooks = g_published.load(std::memory_order_acquire);
    ORBISK_ASSERT(hooks && "the engine is assembled before Script nodes run");
    return *hooks;
}

bool ScriptHooks::IsPublished()
{
    return g_published.load(std::memory_order_acquire) != nullptr;
}

void ScriptHooks::Publish(std::unique_ptr<ScriptHooks> hooks)
{
    std::lock_guard<std::mutex> lock(g_publishLock);
    Published().push_back(std::move(hooks));
    // Pairs with the acquire loads: a reader that sees the pointer also sees the fields set before
    // it.
    g_published.store(Published().back().get(), std::memory_order_release);
}

} // namespace orbisk

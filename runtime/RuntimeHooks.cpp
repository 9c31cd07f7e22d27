/*
 * Collects the factories and callbacks that other layers install, and makes one complete set
 * current for the process. Setup calls fill an object that no reader sees yet; Publish checks it,
 * stores it in a list that owns it and then switches the atomic pointer that Get reads without a
 * lock. Publish must therefore come before the first Get.
 */
#include "runtime/RuntimeHooks.h"

#include "core/Assert.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace orbisk {

namespace {

std::atomic<const RuntimeHooks*> g_published { nullptr };
std::mutex g_publishLock;

// Growing the vector moves only the owning pointers, so a reference from an earlier Get stays
// valid. Publish touches the list under g_publishLock.
std::vector<std::unique_ptr<RuntimeHooks>>& Published()
{
    static std::vector<std::unique_ptr<RuntimeHooks>> s_published;
    return s_published;
}

} // namespace

void RuntimeHooks::SetComponentFactory(int slot, ComponentFactory factory)
{
    ORBISK_ASSERT(slot >= kFirstSlot && slot < kSlotCount && "slots 0 and 1 are the runtime's own");
    m_factories[slot] = factory;
}

void RuntimeHooks::AddBrowserSlot(std::type_index type, BrowserSlotFactory make)
{
    for (const BrowserSlotDeclaration& declared : m_browserSlots)
        ORBISK_ASSERT(declared.type != type && "each browser slot is declared once");
    m_browserSlots.push_back({ type, make });
}

void RuntimeHooks::CheckComplete() const
{
    for (int slot = kFirstSlot; slot < kSlotCount; ++slot)
        ORBISK_ASSERT(m_factories[slot] && "every engine component is installed");
    ORBISK_ASSERT(m_renderer.start && m_renderer.end && "the renderer layer is installed");
}

RuntimeHooks::ComponentFactory RuntimeHooks::GetComponentFactory(int slot) const
{
    ORBISK_ASSERT(slot >= kFirstSlot && slot < kSlotCount && m_factories[slot]
        && "every engine component is installed");
    return m_factories[slot];
}

const RuntimeHooks& RuntimeHooks::Get()
{
    const RuntimeHooks* hooks = g_published.load(std::memory_order_acquire);
    ORBISK_ASSERT(hooks && "assemble the engine before starting it");
    return *hooks;
}

bool RuntimeHooks::IsPublished()
{
    return g_published.load(std::memory_order_acquire) != nullptr;
}

void RuntimeHooks::Publish(std::unique_ptr<RuntimeHooks> hooks)
{
    ORBISK_ASSERT(hooks && "publish assembled hooks");
    hooks->CheckComplete();
    std::lock_guard<std::mutex> lock(g_publishLock);
    Published().push_back(std::move(hooks));
    // The release store pairs with the acquire loads in Get and IsPublished: a reader that sees
    // the pointer also sees the filled hooks.
    g_published.store(Published().back().get(), std::memory_order_release);
}

} // namespace orbisk

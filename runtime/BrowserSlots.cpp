#include "runtime/BrowserSlots.h"

#include "runtime/RuntimeHooks.h"

namespace orbisk {

namespace {

std::atomic<int32_t> g_liveSlots { 0 };

} // namespace

BrowserSlot::BrowserSlot()
{
    g_liveSlots.fetch_add(1, std::memory_order_relaxed);
}

BrowserSlot::~BrowserSlot()
{
    g_liveSlots.fetch_sub(1, std::memory_order_relaxed);
}

int32_t BrowserSlot::LiveCount()
{
    return g_liveSlots.load(std::memory_order_relaxed);
}

BrowserSlots BrowserSlots::MakeDeclared(BrowserPort* port)
{
    BrowserSlots slots;
    slots.m_account = new BrowserAccount;
    slots.m_workBudget = new BrowserWorkBudget;
    if (!RuntimeHooks::IsPublished())
        return slots;
    for (const RuntimeHooks::BrowserSlotDeclaration& declared :
        RuntimeHooks::Get().GetBrowserSlots())
        slots.m_entries.push_back({ declared.type, declared.make(port) });
    return slots;
}

void BrowserSlots::Clear()
{
    while (!m_entries.empty()) {
        // The last made goes first, out of the list before it goes: a later layer's slot may
        // still use an earlier one's.
        RefPtr<BrowserSlot> last = std::move(m_entries.back().object);
        m_entries.pop_back();
    }
    m_account = nullptr;
    m_workBudget = nullptr;
}

} // namespace orbisk

#include "runtime/MwSystem.h"

#include "core/PoolAlloc.h"
#include "runtime/BrowserComponent.h"
#include "runtime/ConsoleReports.h"
#include "runtime/MwComponent.h"
#include "runtime/RuntimeHooks.h"
#include "runtime/UIComponent.h"

#include <atomic>
#include <mutex>

namespace orbisk {

namespace {

std::shared_mutex g_instanceLock;
std::atomic<MwSystem*> g_system { nullptr };

} // namespace

MwSystem* MwSystem::Instance()
{
    return g_system.load(std::memory_order_acquire);
}

std::shared_lock<std::shared_mutex> MwSystem::LockInstance()
{
    return std::shared_lock(g_instanceLock);
}

MwSystem::MwSystem() = default;

MwSystem::~MwSystem()
{
    ORBISK_ASSERT(!m_ui && "stop the system before destroying it");
}

void MwSystem::Start()
{
    {
        std::unique_lock lock(g_instanceLock);
        auto ui = std::make_unique<UIComponent>();
        auto browser = std::make_unique<BrowserComponent>();
        m_ui = ui.get();
        m_browser = browser.get();
        m_ui->SetBrowserComponent(m_browser);
        m_slots[kUISlot] = std::move(ui);
        m_slots[kBrowserSlot] = std::move(browser);
        const RuntimeHooks& hooks = RuntimeHooks::Get();
        for (int slot = kLoaderSlot; slot < kSlotCount; ++slot)
            m_slots[slot] = hooks.GetComponentFactory(slot)();
    }
    // A component whose thread cannot be made says so on the console.
    RegisterConsoleReceiver(*m_ui);
    // Every component exists before any starts, so each thread's start may reach the others.
    for (auto& component : m_slots)
        component->SetSystem(this);
    for (auto& component : m_slots)
        component->Start();
}

void MwSystem::Stop()
{
    if (!m_ui)
        return;
    // The UI thread runs the queue no more: what the components report while they stop goes to
    // the standard error stream, and no report touches the UI-side component once it goes.
    UnregisterConsoleReceiver(*m_ui);
    for (int slot = kSlotCount - 1; slot >= 0; --slot)
        m_slots[slot]->PostQuit();
    // The UI thread runs no queue while it joins: a component that waits for the UI side now gets
    // no answer, and so reaches its quit message.
    m_ui->Quit();
    for (int slot = kSlotCount - 1; slot >= 0; --slot)
        m_slots[slot]->Join();

    std::array<std::unique_ptr<MwComponent>, kSlotCount> stopped;
    {
        // Threads that post under LockInstance either posted already or now find no component.
        std::unique_lock lock(g_instanceLock);
        stopped.swap(m_slots);
        m_ui = nullptr;
        m_browser = nullptr;
    }
    for (int slot = kSlotCount - 1; slot >= 0; --slot)
        stopped[slot].reset();
    FreeAllPools();
}

void StartSystem()
{
    if (MwSystem::Instance())
        return;
    auto* system = new MwSystem;
    g_system.store(system, std::memory_order_release);
    system->Start();
}

void StopSystem()
{
    MwSystem* system = MwSystem::Instance();
    if (!system)
        return;
    system->Stop();
    {
        std::unique_lock lock(g_instanceLock);
        g_system.store(nullptr, std::memory_order_release);
    }
    delete system;
}

} // namespace orbisk

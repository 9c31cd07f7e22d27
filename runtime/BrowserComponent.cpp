#include "runtime/BrowserComponent.h"

#include "runtime/BrowserMessages.h"

namespace orbisk {

namespace {

constexpr uint32_t kIdleWaitMs = 200;
constexpr uint32_t kBusyBudgetMs = 800;

} // namespace

BrowserComponent::BrowserComponent()
    : m_waitRing(128, RingBuffer<MwMessage>::GrowMode::kFactor, 2.0)
    , m_endOfPassRing(128, RingBuffer<MwMessage>::GrowMode::kFactor, 2.0)
{
}

BrowserComponent::~BrowserComponent()
{
    DropRing(m_waitRing);
    DropRing(m_endOfPassRing);
}

void BrowserComponent::Run()
{
    m_inBudget = true;
    if (m_previousPassIdle)
        DispatchNextWithin(kIdleWaitMs, true);
    else
        DispatchFor(kBusyBudgetMs);
    m_inBudget = false;

    // No browser renders yet, so every pass is idle.
    m_previousPassIdle = true;

    DispatchRing(m_waitRing);
    DispatchRing(m_endOfPassRing);
}

void BrowserComponent::Dispatch(MwMessage* message)
{
    if (m_inBudget && IsA<MwNodeQueryRequest>(message) && m_endOfPassRing.Push(message))
        return;
    MwComponent::Dispatch(message);
}

void BrowserComponent::Quit()
{
    m_inBudget = false;
    DropRing(m_waitRing);
    DropRing(m_endOfPassRing);
    MwComponent::Quit();
}

void BrowserComponent::PostSetActiveBrowser(BrowserKey browserKey)
{
    Post(new MwSetActiveBrowserMessage(
        browserKey, MwHandlerOf<&BrowserComponent::OnSetActiveBrowser>));
}

void BrowserComponent::PostQueryNewPalette(BrowserKey browserKey)
{
    Post(new MwQueryNewPaletteMessage(
        browserKey, MwHandlerOf<&BrowserComponent::OnQueryNewPalette>));
}

void BrowserComponent::OnSetActiveBrowser(MwSetActiveBrowserMessage* message)
{
    m_activeBrowserKey = message->GetBrowserKey();
}

void BrowserComponent::OnQueryNewPalette(MwQueryNewPaletteMessage*)
{
    // Colour is always RGB here: there is no palette to realise.
}

void BrowserComponent::DispatchRing(RingBuffer<MwMessage>& ring)
{
    // Messages set aside by these dispatches join the same loop.
    while (!ring.IsEmpty())
        MwComponent::Dispatch(ring.Pop());
}

void BrowserComponent::DropRing(RingBuffer<MwMessage>& ring)
{
    while (!ring.IsEmpty()) {
        MwMessage* message = ring.Pop();
        if (MwSyncRequest* request = As<MwSyncRequest>(message))
            request->Fail();
        message->Release();
    }
}

} // namespace orbisk

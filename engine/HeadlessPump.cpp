#include "engine/HeadlessPump.h"

#include "core/Assert.h"
#include "runtime/BrowserApi.h"
#include "runtime/BrowserPort.h"
#include "runtime/MwComponent.h"
#include "runtime/MwSystem.h"
#include "runtime/UIComponent.h"

#include <algorithm>
#include <cstdint>

namespace orbisk {

namespace {

// The pump of the calling thread.
thread_local HeadlessPump* t_pump = nullptr;

// How often a wait looks at its condition when no UI-side message has come: the condition may
// follow what another thread does (a field the browser thread changes).
constexpr int64_t kConditionPollMs = 10;

} // namespace

HeadlessPump::HeadlessPump()
{
    ORBISK_ASSERT(!t_pump && "one headless pump per thread");
    t_pump = this;
    // Our own pump, so that a wait knows when it runs inside the UI-side queue.
    m_previousPump = SetThreadPumpHook(this);
    MwSystem::Instance()->GetUIComponent()->AttachUIThread(this);
}

HeadlessPump::~HeadlessPump()
{
    if (MwSystem* system = MwSystem::Instance())
        system->GetUIComponent()->DetachUIThread();
    SetThreadPumpHook(m_previousPump);
    t_pump = nullptr;
}

void HeadlessPump::Dispatch()
{
    MwSystem* system = MwSystem::Instance();
    if (!system)
        return;
    const uint64_t before = MwComponent::DispatchedOnThisThread();
    m_deferred.BeginRun();
    system->GetUIComponent()->Run();
    // Only a run that handled something ends a wait: one that ended after every run would spin
    // instead of sleeping until the next post.
    if (MwComponent::DispatchedOnThisThread() != before)
        m_progress.Set();
    // What runs after the run may close the last host, whose engine takes this pump with it once
    // the thread has left this call too.
    m_deferred.EndRun();
}

bool HeadlessPump::RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeLimit)
{
    HeadlessPump* pump = t_pump;
    ORBISK_ASSERT(pump && "RunUntil on a thread without a headless pump");
    // The predicate and the waits may close the last host, whose engine takes the pump with it:
    // that waits until this loop is over.
    const Hold hold(*pump);
    const auto start = std::chrono::steady_clock::now();
    // A time limit past the clock's end waits without one.
    const auto deadline = timeLimit >= std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::time_point::max() - start)
        ? std::chrono::steady_clock::time_point::max()
        : start + timeLimit;
    for (;;) {
        pump->m_progress.Reset();
        if (done())
            return true;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        (void)pump->m_progress.WaitTimeout(
            static_cast<uint32_t>(std::min<int64_t>(left.count() + 1, kConditionPollMs)), true);
    }
}

bool HeadlessPump::IsInsideRun()
{
    return t_pump && t_pump->m_deferred.IsInsideRun();
}

HeadlessPump* HeadlessPump::OfThisThread()
{
    return t_pump;
}

namespace {

void CallVisit(Node* root, void* data)
{
    (*static_cast<const std::function<void(Node*)>*>(data))(root);
}

} // namespace

void VisitWorldRoot(BrowserPort& port, const std::function<void(Node* root)>& visit)
{
    (void)port.Call<SceneApi::VisitWorld>(
        &CallVisit, const_cast<std::function<void(Node*)>*>(&visit));
}

bool VisitWorldRoot(BrowserPort& port, const std::function<void(Node* root)>& visit,
    std::chrono::milliseconds timeLimit)
{
    bool visited = false;
    const std::function<void(Node*)> noting = [&](Node* root) {
        visited = true;
        visit(root);
    };
    RefPtr<BrowserCall<SceneApi::VisitWorld>> request
        = BrowserComponent::MakeRequest<SceneApi::VisitWorld>(
            port.GetBrowserKey(), &CallVisit, const_cast<std::function<void(Node*)>*>(&noting));
    request->SetAnswerBudget(static_cast<uint32_t>(
        std::clamp<int64_t>(timeLimit.count(), 0, int64_t { kInfiniteWait } - 1)));
    (void)port.CallBrowser(*request.Get());
    return visited;
}

} // namespace orbisk

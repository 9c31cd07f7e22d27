/*
 * Owns the worker threads of COM-object Script nodes and turns down requests for Java. A worker
 * stays in m_workers from its creation until its destruction is asked for; then it is joined at
 * once or, while still busy, parked in m_retiredWorkers. Parked workers are looked at again on
 * each later destroy request and at thread end, when those still busy pass to a process-wide list.
 */
#include "hosts/ScriptHostComponent.h"

#include "core/MessageIds.h"
#include "runtime/ConsoleReports.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace orbisk {

namespace {

std::atomic<bool> g_javaReported { false };

// Keeps a worker that is still inside a call that never returned: its thread may go on using it
// until the process ends, so it is never freed, and it stays reachable from here meanwhile. The
// thread ends by itself if the call returns; nobody waits for it.
void KeepRunning(std::unique_ptr<ComWorkerComponent> worker)
{
    static std::mutex lock;
    // Never deleted, so the entries stay reachable even during static destruction at exit.
    static auto* kept = new std::vector<ComWorkerComponent*>;
    worker->Detach();
    std::lock_guard guard(lock);
    kept->push_back(worker.release());
}

} // namespace

void ReportJavaMissing()
{
    // exchange returns the former value, so of several racing threads exactly one sees false and
    // posts.
    if (!g_javaReported.exchange(true))
        PostErrorMessage(nullptr, "", kSeverityError, kMsgJavaNotInstalled, {});
}

ScriptHostComponent::ScriptHostComponent() = default;

ScriptHostComponent::~ScriptHostComponent()
{
    // Does nothing more if the thread's end already emptied both lists.
    OnThreadEnd();
}

void ScriptHostComponent::OnThreadEnd()
{
    // RetireWorker adds only to m_retiredWorkers, so this loop stays valid; it leaves null entries
    // for the clear below.
    for (auto& worker : m_workers)
        RetireWorker(std::move(worker));
    m_workers.clear();
    // A second look: a worker parked as busy may have finished since and can then be joined.
    for (auto& worker : m_retiredWorkers) {
        if (worker->IsBusy())
            KeepRunning(std::move(worker));
        else
            worker->Join();
    }
    m_retiredWorkers.clear();
}

void ScriptHostComponent::OnStartJava()
{
    if (m_javaFailed || HasJavaHost())
        return;
    // No Java virtual machine here: the start fails for good.
    ReportJavaMissing();
    m_javaFailed = true;
}

bool ScriptHostComponent::OnLoadJavaScript(
    BrowserKey, std::string_view, std::string_view, std::string_view, std::vector<uint8_t>)
{
    return HasJavaHost();
}

void ScriptHostComponent::OnWorkerCall(
    int32_t workerId, std::function<void(ClsidScript&)> call, ScriptCallDone done)
{
    if (ComWorkerComponent* worker = FindWorker(workerId))
        worker->PostCall(std::move(call), std::move(done));
}

ComWorkerComponent* ScriptHostComponent::FindWorker(int32_t workerId) const
{
    for (const auto& worker : m_workers) {
        if (worker->GetId() == workerId)
            return worker.get();
    }
    return nullptr;
}

void ScriptHostComponent::OnCreateWorker(
    int32_t workerId, const CLSID& clsid, ClsidScriptNodeInfo info, BridgeCaller* caller)
{
    if (!caller)
        return;
    auto worker = std::make_unique<ComWorkerComponent>(workerId, *caller);
    // A worker is listed only once started and with its creation posted, so no call can be queued
    // ahead of the creation.
    if (!worker->Start())
        return;
    worker->PostCreate(clsid, std::move(info));
    m_workers.push_back(std::move(worker));
}

void ScriptHostComponent::OnDestroyWorker(int32_t workerId)
{
    ReapRetiredWorkers();
    auto found = std::find_if(m_workers.begin(), m_workers.end(),
        [workerId](const auto& worker) { return worker->GetId() == workerId; });
    if (found == m_workers.end())
        return;
    // Moved out first, since erase would destroy a worker still in the list.
    std::unique_ptr<ComWorkerComponent> worker = std::move(*found);
    m_workers.erase(found);
    RetireWorker(std::move(worker));
}

void ScriptHostComponent::RetireWorker(std::unique_ptr<ComWorkerComponent> worker)
{
    if (!worker)
        return;
    worker->PostDestroy();
    worker->PostQuit();
    // Joining a busy worker would block the host's thread for as long as its call lasts.
    if (worker->IsBusy()) {
        m_retiredWorkers.push_back(std::move(worker));
        return;
    }
    worker->Join();
}

void ScriptHostComponent::ReapRetiredWorkers()
{
    std::erase_if(m_retiredWorkers, [](const std::unique_ptr<ComWorkerComponent>& worker) {
        if (worker->IsBusy())
            return false;
        worker->Join();
        return true;
    });
}

} // namespace orbisk

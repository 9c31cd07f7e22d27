#include "hosts/ComWorkerComponent.h"

#include "core/ErrorReporter.h"
#include "platform/com/ComTypes.h"
#include "platform/sys/OutOfMemory.h"
#include "runtime/BrowserApi.h"
#include "runtime/BrowserMessages.h"
#include "runtime/MwTask.h"

namespace orbisk {

void ScriptCallCompletion::Complete()
{
    if (!m_done.exchange(true))
        (void)m_port->Post<BrowserControl::ScriptCallDone>(m_callId);
}

ComWorkerComponent::~ComWorkerComponent()
{
    m_script.reset();
}

void ComWorkerComponent::OnThreadStart()
{
    BridgeCaller::SetCurrent(m_caller.Get());
}

void ComWorkerComponent::OnThreadEnd()
{
    // The script and its object end on the thread they were made on.
    m_script.reset();
}

void ComWorkerComponent::PostCreate(const CLSID& clsid, ClsidScriptNodeInfo info)
{
    auto held = std::make_shared<ClsidScriptNodeInfo>(std::move(info));
    PostTask(*this, [clsid, held](ComWorkerComponent& worker) {
        worker.m_busy = true;
        worker.m_className = FormatGuid(clsid);
        // A script that finds no memory to be made in is none: its node does nothing.
        if (RanOutOfMemory(
                [&] { worker.m_script = std::make_unique<ClsidScript>(clsid, std::move(*held)); }))
            ReportOutOfMemory(nullptr, "the making of script class", worker.m_className);
        worker.m_busy = false;
    });
}

void ComWorkerComponent::PostCall(std::function<void(ClsidScript&)> call, ScriptCallDone done)
{
    PostTask(*this, [call = std::move(call), done = std::move(done)](ComWorkerComponent& worker) {
        if (worker.m_script) {
            worker.m_busy = true;
            // The browser thread waits for the call, up to its budget.
            const AwaitedByBrowser awaited;
            // A call that finds no memory is given up; it ends as any other does.
            if (RanOutOfMemory([&] { call(*worker.m_script); }))
                ReportOutOfMemory(nullptr, "a call of script class", worker.m_className);
            worker.m_busy = false;
        }
        done->Complete();
    });
}

void ComWorkerComponent::PostDestroy()
{
    PostTask(*this, [](ComWorkerComponent& worker) { worker.m_script.reset(); });
}

} // namespace orbisk

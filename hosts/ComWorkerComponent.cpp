#include "hosts/ComWorkerComponent.h"

#include "runtime/BrowserComponent.h"
#include "runtime/MwMessage.h"

namespace orbisk {

namespace {

class WorkerTask final : public MwMessage {
    ORBISK_TYPE(WorkerTask, MwMessage)
public:
    explicit WorkerTask(std::function<void(ComWorkerComponent&)> work)
        : MwMessage(nullptr, nullptr, &Run)
        , m_work(std::move(work))
    {
    }

private:
    static void Run(MwComponent& receiver, MwMessage& message)
    {
        static_cast<WorkerTask&>(message).m_work(static_cast<ComWorkerComponent&>(receiver));
    }
    std::function<void(ComWorkerComponent&)> m_work;
};

} // namespace

void ScriptCallCompletion::Complete()
{
    if (!m_done.exchange(true) && m_browser)
        m_browser->PostScriptCallDone(m_callId);
}

ComWorkerComponent::~ComWorkerComponent()
{
    m_script.reset();
}

void ComWorkerComponent::OnThreadEnd()
{
    // The script and its object end on the thread they were made on.
    m_script.reset();
}

void ComWorkerComponent::PostWork(std::function<void(ComWorkerComponent&)> work)
{
    Post(new WorkerTask(std::move(work)));
}

void ComWorkerComponent::PostCreate(const CLSID& clsid, ClsidScriptNodeInfo info)
{
    auto held = std::make_shared<ClsidScriptNodeInfo>(std::move(info));
    PostWork([clsid, held](ComWorkerComponent& worker) {
        worker.m_busy = true;
        worker.m_script = std::make_unique<ClsidScript>(clsid, std::move(*held));
        worker.m_busy = false;
    });
}

void ComWorkerComponent::PostCall(std::function<void(ClsidScript&)> call, ScriptCallDone done)
{
    PostWork([call = std::move(call), done = std::move(done)](ComWorkerComponent& worker) {
        if (worker.m_script) {
            worker.m_busy = true;
            call(*worker.m_script);
            worker.m_busy = false;
        }
        done->Complete();
    });
}

void ComWorkerComponent::PostDestroy()
{
    PostWork([](ComWorkerComponent& worker) { worker.m_script.reset(); });
}

} // namespace orbisk

/*
 * Keeps deferred work in two lists, each released when its own nesting counter returns to 0.
 */
#include "platform/sys/DeferredUIWork.h"

#include <utility>

namespace orbisk {

namespace {

void RunAll(std::vector<std::function<void()>>& kept)
{
    std::vector<std::function<void()>> work;
    // The list is emptied before any step runs, so a step may add work, or free the owner, without
    // disturbing the loop.
    work.swap(kept);
    for (const std::function<void()>& step : work)
        step();
}

} // namespace

void DeferredUIWork::Leave()
{
    if (--m_levels > 0 || m_whenIdle.empty())
        return;
    RunAll(m_whenIdle);
}

void DeferredUIWork::EndRun()
{
    --m_runDepth;
    // This run's level is still held, so idle work cannot start between these steps.
    while (m_runDepth == 0 && !m_afterRun.empty())
        RunAll(m_afterRun);
    Leave();
}

void DeferredUIWork::AfterRun(std::function<void()> work)
{
    if (m_runDepth == 0) {
        work();
        return;
    }
    m_afterRun.push_back(std::move(work));
}

void DeferredUIWork::WhenIdle(std::function<void()> work)
{
    if (m_levels == 0) {
        work();
        return;
    }
    m_whenIdle.push_back(std::move(work));
}

} // namespace orbisk

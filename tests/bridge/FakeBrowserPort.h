#pragma once

#include "bridge/BridgeRequests.h"
#include "core/Node.h"
#include "runtime/MwSyncRequest.h"

#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace orbisk::test {

// A browser's port that stands in for the engine: keeps what the bridge posts and answers its
// synchronous requests with what the test gives. Counted: made with new. Any thread.
class FakeBrowserPort final : public BrowserPort {
public:
    explicit FakeBrowserPort(BrowserKey browserKey)
        : BrowserPort(browserKey)
    {
    }

    // False: as if the engine did not run.
    bool engineRunning = true;
    // Called for each synchronous request; a request it does not answer gets no reply.
    std::function<void(MwSyncRequest&)> answer;

    bool PostToBrowser(MwMessage& request) override
    {
        if (!engineRunning)
            return false;
        std::lock_guard<std::mutex> lock(m_lock);
        m_posted.emplace_back(&request);
        return true;
    }
    Outcome CallBrowser(MwSyncRequest& request) override
    {
        if (!engineRunning)
            return Outcome::kNoEngine;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_calls.emplace_back(&request);
        }
        if (answer)
            answer(request);
        return Outcome::kAnswered;
    }
    // Counted, then answered as any call.
    Outcome ReadBrowser(MwSceneReadRequest& request) override
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            ++m_readsInPlace;
        }
        return CallBrowser(request);
    }
    // Requests to the engine's other components are kept and called as the browser's are.
    bool PostToComponent(MwSystem::Slot, MwMessage& request) override
    {
        return PostToBrowser(request);
    }
    Outcome CallComponent(MwSystem::Slot, MwSyncRequest& request) override
    {
        return CallBrowser(request);
    }
    bool ReachesBrowser() override { return engineRunning; }

    // The requests of an operation posted so far, oldest first.
    template <typename Op> auto Posted()
    {
        using Request = std::conditional_t < requires
        {
            Op::kShape;
        }
        , BrowserCall<Op>, MwCall < Op >> ;
        std::lock_guard<std::mutex> lock(m_lock);
        std::vector<Request*> found;
        for (const RefPtr<MwMessage>& message : m_posted) {
            if (auto* call = As<Request>(message.Get()))
                found.push_back(call);
        }
        return found;
    }
    // Every request posted so far, oldest first.
    std::vector<RefPtr<MwMessage>> AllPosted()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_posted;
    }
    // Every request posted so far, oldest first, which the port no longer keeps.
    std::vector<RefPtr<MwMessage>> TakePosted()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return std::exchange(m_posted, {});
    }
    // Posts other than the letting go of nodes on the browser thread, and calls.
    int32_t CountRequests()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        int32_t count = static_cast<int32_t>(m_calls.size());
        for (const RefPtr<MwMessage>& message : m_posted)
            count += As<BrowserCall<SceneApi::DropOnBrowserThread>>(message.Get()) ? 0 : 1;
        return count;
    }
    int32_t CountCalls()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return static_cast<int32_t>(m_calls.size());
    }
    // The calls offered to be answered on the calling thread (ReadBrowser).
    int32_t CountReadsInPlace()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_readsInPlace;
    }
    void Forget()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_posted.clear();
        m_calls.clear();
    }

private:
    std::mutex m_lock;
    std::vector<RefPtr<MwMessage>> m_posted;
    std::vector<RefPtr<MwSyncRequest>> m_calls;
    int32_t m_readsInPlace = 0;
};

// A registered browser of the test's own: a fake port with the browser's slots, which go when it
// goes (the slots hold the port, as a registered browser's do until it is unregistered).
class FakeBrowser {
public:
    explicit FakeBrowser(BrowserKey browserKey)
        : m_port(new FakeBrowserPort(browserKey))
    {
        m_port->SetSlots(BrowserSlots::MakeDeclared(m_port.Get()));
    }
    ~FakeBrowser() { m_port->SetSlots({}); }
    FakeBrowser(const FakeBrowser&) = delete;
    FakeBrowser& operator=(const FakeBrowser&) = delete;

    FakeBrowserPort* Get() const { return m_port.Get(); }
    FakeBrowserPort* operator->() const { return m_port.Get(); }
    FakeBrowserPort& operator*() const { return *m_port; }

private:
    const RefPtr<FakeBrowserPort> m_port;
};

// Answers a request of the operation with the reply; other requests are left as they are.
template <typename Op, typename Reply> bool AnswerIf(MwSyncRequest& request, Reply&& reply)
{
    auto* call = As<MwCall<Op>>(&request);
    if (!call)
        return false;
    call->SetReply(std::forward<Reply>(reply));
    return true;
}

} // namespace orbisk::test

#include "runtime/MwComponent.h"

#include "core/Assert.h"
#include "core/ErrorReporter.h"
#include "core/MessageIds.h"
#include "platform/sys/Clock.h"
#include "runtime/MwQuitMessage.h"
#include "runtime/MwSyncRequest.h"

#include <exception>
#include <thread>

namespace orbisk {

namespace {

// The messages dispatched on this thread so far.
thread_local uint64_t t_dispatched = 0;

// Drops the queue's reference when the handler returns or unwinds. A synchronous request that a
// handler leaves unanswered while unwinding (a quit dispatched inside it) is failed, so that its
// poster wakes.
class DispatchedMessage {
public:
    explicit DispatchedMessage(MwMessage* message)
        : m_message(message)
        , m_exceptions(std::uncaught_exceptions())
    {
    }
    ~DispatchedMessage()
    {
        if (std::uncaught_exceptions() > m_exceptions) {
            if (MwSyncRequest* request = As<MwSyncRequest>(m_message))
                request->Fail();
        }
        m_message->Release();
    }
    DispatchedMessage(const DispatchedMessage&) = delete;
    DispatchedMessage& operator=(const DispatchedMessage&) = delete;

private:
    MwMessage* m_message;
    int m_exceptions;
};

} // namespace

MwComponent::MwComponent()
    : m_thread(*this)
{
}

MwComponent::~MwComponent()
{
    ORBISK_ASSERT(!m_threadActive.load() && "quit and join a component before destroying it");
}

void MwComponent::Post(MwMessage* message)
{
    if (!message)
        return;
    m_queue.Push(message);
    OnPosted();
}

void MwComponent::Reply(MwMessage* request, MwMessage* answer)
{
    if (MwSyncRequest* syncRequest = As<MwSyncRequest>(request)) {
        syncRequest->Answer(answer);
        return;
    }
    if (answer)
        Post(answer);
}

void MwComponent::AnswerRequest(MwMessage& request, MwMessage* answer)
{
    answer->SetReplyTo(this);
    // A waiter holds its request and the request holds the answer: an answer whose cookie leads
    // back to the request (naming it, or the chunk it was made from) would keep both alive.
    if (MwSyncRequest* syncRequest = As<MwSyncRequest>(&request)) {
        answer->SetCookie(nullptr);
        syncRequest->Answer(answer);
        return;
    }
    answer->SetCookie(&request);
    if (MwComponent* requester = request.GetReplyTo())
        requester->Post(answer);
    else
        RefPtr<MwMessage> dropped(answer);
}

void MwComponent::PostQuit()
{
    Post(new MwQuitMessage(nullptr, nullptr, MwHandlerOf<&MwComponent::OnQuitMessage>));
}

RefPtr<MwMessage> MwComponent::PostAndWait(MwSyncRequest* request)
{
    ORBISK_ASSERT(!IsComponentThread() && "a component cannot wait for its own answer");
    RefPtr<MwSyncRequest> held(request);
    Post(request);
    request->GetEvent().Wait(true);
    return request->TakeReply();
}

bool MwComponent::Start()
{
    m_threadActive.store(true);
    if (!m_thread.Start()) {
        m_threadActive.store(false);
        if (!m_thread.StartError().empty()) {
            ReportError(nullptr, {}, kSeverityError, kMsgThreadNotStarted,
                { ThreadName(), m_thread.StartError() });
        }
        return false;
    }
    return true;
}

void MwComponent::Join()
{
    m_thread.Join();
}

void MwComponent::Detach()
{
    m_thread.Detach();
}

void MwComponent::Run()
{
    DispatchNext(false);
}

void MwComponent::DispatchAll()
{
    while (m_queue.Count() != 0 && !m_queue.IsClosed()) {
        if (!DispatchNext(false))
            return;
    }
}

void MwComponent::Dispatch(MwMessage* message)
{
    ++t_dispatched;
    DispatchedMessage dispatched(message);
    // A request whose poster gave up waiting for it is dropped unhandled.
    if (MwSyncRequest* request = As<MwSyncRequest>(message); request && !request->Claim())
        return;
    MwHandler handler = message->GetHandler();
    if (!handler)
        handler = FindHandler(message);
    if (handler)
        handler(*this, *message);
    else if (MwSyncRequest* request = As<MwSyncRequest>(message))
        request->Fail();
}

void MwComponent::Quit()
{
    m_queue.Close();
    // On the component's own thread this only clears the running flag.
    m_thread.Join();
    throw ExitException();
}

void MwComponent::OnQuitMessage(MwQuitMessage*)
{
    // Dispatch drops the message's reference even though Quit throws.
    Quit();
}

MwHandler MwComponent::FindHandler(const MwMessage* message) const
{
    for (const HandlerEntry& entry : m_handlers) {
        if (message->IsKindOf(*entry.type))
            return entry.handler;
    }
    return nullptr;
}

bool MwComponent::DispatchNext(bool pump)
{
    MwMessage* message = m_queue.Pop(pump);
    if (!message)
        return false;
    Dispatch(message);
    return true;
}

bool MwComponent::DispatchNextWithin(uint32_t milliseconds, bool pump)
{
    MwMessage* message = m_queue.TryPop(milliseconds, pump);
    if (!message)
        return false;
    Dispatch(message);
    return true;
}

void MwComponent::DispatchFor(uint32_t milliseconds)
{
    WallClock clock;
    const double budget = milliseconds * 0.001;
    while (m_queue.Count() != 0 && !m_queue.IsClosed() && clock.Now() < budget) {
        if (!DispatchNext(false))
            return;
    }
}

uint64_t MwComponent::DispatchedOnThisThread()
{
    return t_dispatched;
}

bool MwComponent::IsComponentThread() const
{
    return m_thread.Id() == std::this_thread::get_id();
}

int MwComponent::ComponentThread::Run()
{
    m_owner.OnThreadStart();
    while (IsRunning()) {
        const uint64_t dispatchedBefore = t_dispatched;
        try {
            m_owner.Run();
        } catch (const ExitException&) {
        }
        // A turn that handled no message may be a loop that polls: it lets other threads run.
        // Turns that handle messages go on at once, without a system call each.
        if (t_dispatched == dispatchedBefore)
            std::this_thread::yield();
    }
    m_owner.OnThreadEnd();
    m_owner.m_threadActive.store(false);
    return 0;
}

} // namespace orbisk

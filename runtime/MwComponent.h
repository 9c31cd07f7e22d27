#pragma once

#include "core/TypeId.h"
#include "platform/sys/RefPtr.h"
#include "platform/sys/Thread.h"
#include "runtime/MwMessage.h"
#include "runtime/MwMessageQueue.h"

#include <atomic>
#include <cstdint>
#include <span>
#include <string>

namespace orbisk {

class MwQuitMessage;
class MwSystem;
class MwSyncRequest;

// An engine actor: a thread of its own, a message queue that any thread may post to, a table
// that maps message classes to handlers, and a loop that dispatches one message after another
// until a quit message arrives. Handlers of one component never run concurrently. The owner posts
// the quit message and joins the component before destroying it.
class MwComponent {
public:
    // Thrown only by Quit and caught only by the component loop.
    class ExitException { };

    struct HandlerEntry {
        const TypeIdentity* type;
        MwHandler handler;
    };

    MwComponent();
    virtual ~MwComponent();
    MwComponent(const MwComponent&) = delete;
    MwComponent& operator=(const MwComponent&) = delete;

    // Any thread. The queue takes its own reference: a message that nobody else holds belongs to
    // the queue from here on, and the poster must not touch it again.
    void Post(MwMessage* message);

    // Answers a request on the component named by its reply-to: a synchronous request gets the
    // answer (null is "no result") and its poster wakes; any other request has the answer posted
    // to this component.
    void Reply(MwMessage* request, MwMessage* answer);
    // Answers a request from this component, the request as the answer's cookie: a synchronous
    // request gets it, any other goes to the request's reply-to; without one it is dropped.
    void AnswerRequest(MwMessage& request, MwMessage* answer);

    void PostQuit();

    // Posts a synchronous request and waits for its answer (pumping when the calling thread has a
    // pump hook). Null when the answer was null or the request was dropped. Never call it on this
    // component's own thread.
    RefPtr<MwMessage> PostAndWait(MwSyncRequest* request);

    // On the component's own thread, around the loop.
    virtual void OnThreadStart() { }
    virtual void OnThreadEnd() { }

    // Starts the thread; false when it was started before or could not be made. A thread that could
    // not be made is an error on the console at once, naming the component.
    virtual bool Start();
    // What the console calls the component: "the compile job of URL".
    virtual std::string ThreadName() const { return "an engine component"; }
    // Waits for the thread to end, without a time-out.
    virtual void Join();
    // For a thread stuck in foreign code that may never end: it is left to end by itself, joined
    // by nobody, and the component must never be destroyed.
    void Detach();
    // One turn of the loop; the base dispatches the next message, waiting for it.
    virtual void Run();
    // Dispatches while messages are queued.
    virtual void DispatchAll();
    // Runs the message's handler, or the table's, then drops the queue's reference to it.
    virtual void Dispatch(MwMessage* message);
    // Fails the synchronous requests still queued, clears the running flag and throws
    // ExitException.
    virtual void Quit();

    void OnQuitMessage(MwQuitMessage* message);

    // The handler of the first table entry whose class the message is a kind of; null when none.
    MwHandler FindHandler(const MwMessage* message) const;

    // Answers whether a message was dispatched.
    bool DispatchNext(bool pump);
    bool DispatchNextWithin(uint32_t milliseconds, bool pump);
    // Dispatches queued messages while the budget lasts; the budget is tested before each one.
    void DispatchFor(uint32_t milliseconds);

    int32_t QueueCount() const { return m_queue.Count(); }
    // How many messages the calling thread has dispatched so far, of any component.
    static uint64_t DispatchedOnThisThread();
    bool HasQuit() const { return m_queue.IsClosed(); }
    bool IsComponentThread() const;

    // The engine system the component belongs to, which finds its other components (null for a
    // job, and for a component made outside a system). Set before the component starts.
    void SetSystem(MwSystem* system) { m_system = system; }
    MwSystem* GetSystem() const { return m_system; }

protected:
    // The table is a static array of the derived class; entries are tried in order.
    void SetHandlerTable(std::span<const HandlerEntry> table) { m_handlers = table; }

    // Called after every post, on the posting thread.
    virtual void OnPosted() { }

    // The messages posted to the component so far (counted before each is queued), and those its
    // thread took from the queue.
    uint64_t PostedCount() const { return m_queue.PushedCount(); }
    uint64_t TakenCount() const { return m_queue.TakenCount(); }

    // For loops of their own (a job draining its queue): takes over the queue's reference.
    MwMessage* PopNext(bool pump) { return m_queue.Pop(pump); }
    // The same with a time-out; null when nothing arrived in time.
    MwMessage* TryPopNext(uint32_t milliseconds, bool pump)
    {
        return m_queue.TryPop(milliseconds, pump);
    }
    // The oldest message already queued, or null when none is: a loop over what is queued now
    // whose handlers may take from the queue themselves. Only this thread takes, so a message
    // counted is there; the wait is at most for its post to finish.
    MwMessage* PopQueued(bool pump) { return QueueCount() > 0 ? PopNext(pump) : nullptr; }
    void CloseQueue() { m_queue.Close(); }

private:
    class ComponentThread : public Thread {
    public:
        explicit ComponentThread(MwComponent& owner)
            : m_owner(owner)
        {
        }
        ~ComponentThread() override { Join(); }

    protected:
        int Run() override;

    private:
        MwComponent& m_owner;
    };

    MwMessageQueue m_queue;
    std::span<const HandlerEntry> m_handlers;
    MwSystem* m_system = nullptr;
    ComponentThread m_thread;
    // From Start until the loop has ended.
    std::atomic<bool> m_threadActive { false };
};

} // namespace orbisk

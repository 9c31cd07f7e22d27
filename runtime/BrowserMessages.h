#pragma once

#include "core/HeldBytes.h"
#include "platform/sys/RefPtr.h"
#include "runtime/MwMessage.h"
#include "runtime/MwSyncRequest.h"

#include <cstdint>

namespace orbisk {

// The bases of the browser component's requests (their messages are made from the operations'
// declarations, runtime/BrowserApi.h). What a request is a kind of decides when the browser
// thread handles it.

// Asynchronous requests of scripts and of the authoring interface: handled during the browser
// thread's nested waits too.
class MwBrowserApiMessage : public MwMessage {
    ORBISK_TYPE(MwBrowserApiMessage, MwMessage)

    using MwMessage::MwMessage;
};

// Synchronous requests of scripts and of the authoring interface: answered during nested waits
// too.
class MwBrowserApiRequest : public MwSyncRequest {
    ORBISK_TYPE(MwBrowserApiRequest, MwSyncRequest)

    using MwSyncRequest::MwSyncRequest;
};

// Marks the calling thread, for the scope's life, as one the browser thread waits for: an
// observer's callback on the UI side, a script's call on its worker. Any thread.
class AwaitedByBrowser {
public:
    AwaitedByBrowser() { ++t_depth; }
    ~AwaitedByBrowser() { --t_depth; }
    AwaitedByBrowser(const AwaitedByBrowser&) = delete;
    AwaitedByBrowser& operator=(const AwaitedByBrowser&) = delete;

    static bool IsCurrentThread() { return t_depth > 0; }

private:
    static inline thread_local int32_t t_depth = 0;
};

// The node, field and camera queries: met during the pass's message budget, the browser
// component answers them at the end of its pass, once what came before them has been handled and
// its events have run. During a nested wait, in the middle of a cascade, it answers at once those
// of the thread it waits for, which would otherwise wait for the pass that waits for them, and
// those that came after nothing whose events are still to run. A query whose sender tells what of
// its own work still waits (a host's thread: its writes) is answered at once, wherever it is
// met, when none of that does, and otherwise at the end of the first pass after which none does:
// it sees every write its thread sent before it, whatever other threads keep sending.
class MwNodeQueryRequest : public MwBrowserApiRequest {
    ORBISK_TYPE(MwNodeQueryRequest, MwBrowserApiRequest)

    using MwBrowserApiRequest::MwBrowserApiRequest;

    // Made by a thread that the browser thread waits for (AwaitedByBrowser).
    bool IsFromAwaitedThread() const { return m_fromAwaitedThread; }

    // The count of the sender's work that has not been handled yet, given before the query is
    // posted; and whether the query has one that is empty.
    void SetSendersWork(HeldByteCount* waiting) { m_sendersWork = waiting; }
    bool IsSendersWorkHandled() const { return m_sendersWork && m_sendersWork->GetBytes() == 0; }

    // Browser thread: where the request came in the browser component's queue, once it was
    // set aside.
    uint64_t GetQueuePlace() const { return m_queuePlace; }
    void SetQueuePlace(uint64_t place) { m_queuePlace = place; }

private:
    const bool m_fromAwaitedThread = AwaitedByBrowser::IsCurrentThread();
    uint64_t m_queuePlace = 0;
    RefPtr<HeldByteCount> m_sendersWork;
};

// The queries that only read the scene and write nothing (field values, counts and texts): they
// may also be answered on the asking thread while the browser thread waits idle
// (BrowserComponent::HoldIdleScene), when the answer holds no nodes.
class MwSceneReadRequest : public MwNodeQueryRequest {
    ORBISK_TYPE(MwSceneReadRequest, MwNodeQueryRequest)

    using MwNodeQueryRequest::MwNodeQueryRequest;
};

} // namespace orbisk

#pragma once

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
// those that came after nothing whose events are still to run.
class MwNodeQueryRequest : public MwBrowserApiRequest {
    ORBISK_TYPE(MwNodeQueryRequest, MwBrowserApiRequest)

    using MwBrowserApiRequest::MwBrowserApiRequest;

    // Made by a thread that the browser thread waits for (AwaitedByBrowser).
    bool IsFromAwaitedThread() const { return m_fromAwaitedThread; }

    // Browser thread: where the request came in the browser component's queue, once it was
    // set aside.
    uint64_t GetQueuePlace() const { return m_queuePlace; }
    void SetQueuePlace(uint64_t place) { m_queuePlace = place; }

private:
    const bool m_fromAwaitedThread = AwaitedByBrowser::IsCurrentThread();
    uint64_t m_queuePlace = 0;
};

// The queries that only read the scene and write nothing (field values, counts and texts): they
// may also be answered on the asking thread while the browser thread waits idle
// (BrowserComponent::HoldIdleScene), when the answer holds no nodes.
class MwSceneReadRequest : public MwNodeQueryRequest {
    ORBISK_TYPE(MwSceneReadRequest, MwNodeQueryRequest)

    using MwNodeQueryRequest::MwNodeQueryRequest;
};

} // namespace orbisk

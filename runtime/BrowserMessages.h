#pragma once

#include "runtime/MwMessage.h"
#include "runtime/MwSyncRequest.h"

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

// The node, field and camera queries: met during the pass's message budget, the browser
// component answers them at the end of its pass.
class MwNodeQueryRequest : public MwBrowserApiRequest {
    ORBISK_TYPE(MwNodeQueryRequest, MwBrowserApiRequest)

    using MwBrowserApiRequest::MwBrowserApiRequest;
};

// The queries that only read the scene and write nothing (field values, counts and texts): they
// may also be answered on the asking thread while the browser thread waits idle
// (BrowserComponent::HoldIdleScene), when the answer holds no nodes.
class MwSceneReadRequest : public MwNodeQueryRequest {
    ORBISK_TYPE(MwSceneReadRequest, MwNodeQueryRequest)

    using MwNodeQueryRequest::MwNodeQueryRequest;
};

} // namespace orbisk

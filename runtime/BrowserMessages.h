#pragma once

#include "core/ErrorReporter.h"
#include "runtime/MwMessage.h"
#include "runtime/MwSyncRequest.h"

namespace orbisk {

// Asynchronous script and authoring requests to the browser component; the browser key leads the
// payload.
class MwBrowserApiMessage : public MwMessage {
    ORBISK_TYPE(MwBrowserApiMessage, MwMessage)

    MwBrowserApiMessage(
        BrowserKey browserKey, MwComponent* replyTo, MwObject* cookie, MwHandler handler)
        : MwMessage(replyTo, cookie, handler)
        , m_browserKey(browserKey)
    {
    }
    BrowserKey GetBrowserKey() const { return m_browserKey; }

private:
    BrowserKey m_browserKey;
};

// Synchronous script and authoring requests to the browser component.
class MwBrowserApiRequest : public MwSyncRequest {
    ORBISK_TYPE(MwBrowserApiRequest, MwSyncRequest)

    MwBrowserApiRequest(
        BrowserKey browserKey, MwComponent* replyTo, MwObject* cookie, MwHandler handler)
        : MwSyncRequest(replyTo, cookie, handler)
        , m_browserKey(browserKey)
    {
    }
    BrowserKey GetBrowserKey() const { return m_browserKey; }

private:
    BrowserKey m_browserKey;
};

// The node, field and camera queries: the browser component answers them at the end of its pass.
class MwNodeQueryRequest : public MwBrowserApiRequest {
    ORBISK_TYPE(MwNodeQueryRequest, MwBrowserApiRequest)

    using MwBrowserApiRequest::MwBrowserApiRequest;
};

// The browser that has the keyboard focus changed (null: none of ours).
class MwSetActiveBrowserMessage : public MwMessage {
    ORBISK_TYPE(MwSetActiveBrowserMessage, MwMessage)

    MwSetActiveBrowserMessage(BrowserKey browserKey, MwHandler handler)
        : MwMessage(nullptr, nullptr, handler)
        , m_browserKey(browserKey)
    {
    }
    BrowserKey GetBrowserKey() const { return m_browserKey; }

private:
    BrowserKey m_browserKey;
};

// The view of a browser that has just become active realises its palette.
class MwQueryNewPaletteMessage : public MwMessage {
    ORBISK_TYPE(MwQueryNewPaletteMessage, MwMessage)

    MwQueryNewPaletteMessage(BrowserKey browserKey, MwHandler handler)
        : MwMessage(nullptr, nullptr, handler)
        , m_browserKey(browserKey)
    {
    }
    BrowserKey GetBrowserKey() const { return m_browserKey; }

private:
    BrowserKey m_browserKey;
};

} // namespace orbisk

#pragma once

#include "core/Node.h"
#include "platform/sys/RefPtr.h"
#include "runtime/BrowserMessages.h"

#include <cstdint>

namespace orbisk {

class FieldSlot;

// One eventOut of one node (the "_changed" side of an exposedField) as a host's field object holds
// it: the authoring interface's field proxies for eventOuts are made of it. Sends and observers
// tell eventOuts apart by their slot, not by the object. Any thread; the node reference is counted,
// so the slot lives as long as the object.
class EventOutTarget : public MwObject {
    ORBISK_TYPE(EventOutTarget, MwObject)

    EventOutTarget(Node* node, int32_t eventOut)
        : m_node(node)
        , m_eventOut(eventOut)
    {
    }
    Node* GetNode() const { return m_node.Get(); }
    int32_t GetEventOut() const { return m_eventOut; }
    // Browser thread; null when the node has no such eventOut.
    FieldSlot* GetSlot() const { return m_node ? m_node->GetFieldSlot(m_eventOut) : nullptr; }

private:
    RefPtr<Node> m_node;
    int32_t m_eventOut;
};

// What a host subscribes to an eventOut: called on the UI thread, while the browser thread waits,
// each time the eventOut sends inside a cascade. It reads the value through the field (a query
// answered during the wait). The advise entries and the notifications hold references on it.
class EventOutObserver : public MwObject {
    ORBISK_TYPE(EventOutObserver, MwObject)

    virtual void Deliver(EventOutTarget& field, double timeStamp, void* userData) = 0;
};

// Adds an observer to an eventOut (asynchronous). The same browser, observer and eventOut with
// other user data replace the registration.
class MwAdviseEventOutMessage : public MwBrowserApiMessage {
    ORBISK_TYPE(MwAdviseEventOutMessage, MwBrowserApiMessage)

    MwAdviseEventOutMessage(BrowserKey browserKey, EventOutTarget* field,
        EventOutObserver* observer, void* userData, MwHandler handler)
        : MwBrowserApiMessage(browserKey, nullptr, nullptr, handler)
        , m_field(field)
        , m_observer(observer)
        , m_userData(userData)
    {
    }
    EventOutTarget* GetField() const { return m_field.Get(); }
    EventOutObserver* GetObserver() const { return m_observer.Get(); }
    void* GetUserData() const { return m_userData; }

private:
    RefPtr<EventOutTarget> m_field;
    RefPtr<EventOutObserver> m_observer;
    void* m_userData;
};

// Removes the first registration of an observer on an eventOut; answered with an MwIntReply (1
// removed, 0 none), or with no reply when the browser is not registered.
class MwUnadviseEventOutMessage : public MwBrowserApiRequest {
    ORBISK_TYPE(MwUnadviseEventOutMessage, MwBrowserApiRequest)

    MwUnadviseEventOutMessage(
        BrowserKey browserKey, EventOutTarget* field, EventOutObserver* observer, MwHandler handler)
        : MwBrowserApiRequest(browserKey, nullptr, nullptr, handler)
        , m_field(field)
        , m_observer(observer)
    {
    }
    EventOutTarget* GetField() const { return m_field.Get(); }
    EventOutObserver* GetObserver() const { return m_observer.Get(); }

private:
    RefPtr<EventOutTarget> m_field;
    RefPtr<EventOutObserver> m_observer;
};

// The UI side has called an observer: the innermost wait of the browser thread ends.
class MwEventOutCallbackDoneMessage : public MwMessage {
    ORBISK_TYPE(MwEventOutCallbackDoneMessage, MwMessage)
};

// A call of a script that runs on a thread of its own has finished.
class MwScriptCallDoneMessage : public MwMessage {
    ORBISK_TYPE(MwScriptCallDoneMessage, MwMessage)

    explicit MwScriptCallDoneMessage(int32_t callId)
        : m_callId(callId)
    {
    }
    int32_t GetCallId() const { return m_callId; }

private:
    int32_t m_callId;
};

// An integer answer: a count or a success flag.
class MwIntReply : public MwMessage {
    ORBISK_TYPE(MwIntReply, MwMessage)

    explicit MwIntReply(int32_t value)
        : m_value(value)
    {
    }
    int32_t GetValue() const { return m_value; }

private:
    int32_t m_value;
};

} // namespace orbisk

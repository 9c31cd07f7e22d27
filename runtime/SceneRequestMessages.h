#pragma once

#include "core/FieldValue.h"
#include "core/Node.h"
#include "core/String.h"
#include "platform/sys/RefPtr.h"
#include "runtime/BrowserMessages.h"

#include <memory>
#include <string_view>

namespace orbisk {

// One eventIn of one node as a host's or a script's field proxy holds it. Sends are told apart by
// the target's identity: a proxy keeps one target per eventIn. Any thread; the node reference is
// counted.
class EventInTarget : public MwObject {
    ORBISK_TYPE(EventInTarget, MwObject)

    EventInTarget(Node* node, int32_t eventIn)
        : m_node(node)
        , m_eventIn(eventIn)
    {
    }
    Node* GetNode() const { return m_node.Get(); }
    int32_t GetEventIn() const { return m_eventIn; }

private:
    RefPtr<Node> m_node;
    int32_t m_eventIn;
};

// A value for one field of one node: an eventIn target, an eventOut or a stored field. The value
// was made for the request; the node reference is counted, so a request that arrives after the
// node left its world touches nothing that is gone.
class MwFieldValueMessage : public MwBrowserApiMessage {
    ORBISK_TYPE(MwFieldValueMessage, MwBrowserApiMessage)

    MwFieldValueMessage(BrowserKey browserKey, Node* node, int32_t field,
        std::unique_ptr<FieldValue> value, bool registeredThread, MwHandler handler)
        : MwBrowserApiMessage(browserKey, nullptr, nullptr, handler)
        , m_node(node)
        , m_field(field)
        , m_value(std::move(value))
        , m_registeredThread(registeredThread)
    {
    }
    Node* GetNode() const { return m_node.Get(); }
    int32_t GetField() const { return m_field; }
    std::unique_ptr<FieldValue> TakeValue() { return std::move(m_value); }
    const FieldValue* GetValue() const { return m_value.get(); }
    // Sent from a thread of the scripts' registry: part of the running cascade.
    bool IsFromRegisteredThread() const { return m_registeredThread; }

private:
    RefPtr<Node> m_node;
    int32_t m_field;
    std::unique_ptr<FieldValue> m_value;
    bool m_registeredThread;
};

// A value for an eventIn, through the proxy's target.
class MwSendEventInMessage : public MwFieldValueMessage {
    ORBISK_TYPE(MwSendEventInMessage, MwFieldValueMessage)

    MwSendEventInMessage(BrowserKey browserKey, EventInTarget* target,
        std::unique_ptr<FieldValue> value, bool registeredThread, MwHandler handler)
        : MwFieldValueMessage(browserKey, target->GetNode(), target->GetEventIn(), std::move(value),
            registeredThread, handler)
        , m_target(target)
    {
    }
    EventInTarget* GetTarget() const { return m_target.Get(); }

private:
    RefPtr<EventInTarget> m_target;
};

// A text for one browser: its description.
class MwSetDescriptionMessage : public MwBrowserApiMessage {
    ORBISK_TYPE(MwSetDescriptionMessage, MwBrowserApiMessage)

    MwSetDescriptionMessage(BrowserKey browserKey, std::string_view text, MwHandler handler)
        : MwBrowserApiMessage(browserKey, nullptr, nullptr, handler)
        , m_text(text)
    {
    }
    const String& GetText() const { return m_text; }

private:
    String m_text;
};

// A node the view's picker reports from now on.
class MwRegisterPickNodeMessage : public MwBrowserApiMessage {
    ORBISK_TYPE(MwRegisterPickNodeMessage, MwBrowserApiMessage)

    MwRegisterPickNodeMessage(BrowserKey browserKey, Node* node, MwHandler handler)
        : MwBrowserApiMessage(browserKey, nullptr, nullptr, handler)
        , m_node(node)
    {
    }
    Node* GetNode() const { return m_node.Get(); }

private:
    RefPtr<Node> m_node;
};

// The built-in credits world, and the other requests that carry only the browser key.
class MwBrowserApiKeyMessage : public MwBrowserApiMessage {
    ORBISK_TYPE(MwBrowserApiKeyMessage, MwBrowserApiMessage)

    MwBrowserApiKeyMessage(BrowserKey browserKey, MwHandler handler)
        : MwBrowserApiMessage(browserKey, nullptr, nullptr, handler)
    {
    }
};

} // namespace orbisk

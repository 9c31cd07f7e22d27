#pragma once

#include "core/EventStamp.h"
#include "core/ListLink.h"
#include "core/Node.h"

#include <cstdint>
#include <memory>

namespace orbisk {

class FieldValue;
class FieldSlot;

// One listener of an eventOut slot: a route, a PROTO forwarding link, a script or observer hook.
class EventOutListener : public ListLink {
public:
    EventOutListener(EventOutCallback callback, void* data)
        : m_callback(callback)
        , m_data(data)
    {
    }

    void Invoke(FieldSlot& slot)
    {
        if (m_callback)
            m_callback(slot, m_data);
    }
    EventOutCallback GetCallback() const { return m_callback; }
    void* GetData() const { return m_data; }

private:
    friend class FieldSlot;

    // Null once the listener was removed while its slot was sending.
    EventOutCallback m_callback;
    void* m_data;
};

// The state of one eventOut of one node: its current value, the time and kind of its last send,
// and its listeners in registration order. Browser thread.
class FieldSlot {
public:
    // A type outside 1 to 20 gives a slot without value.
    FieldSlot(Node* owner, int32_t eventOut, int32_t pairedField, int32_t type);
    ~FieldSlot();
    FieldSlot(const FieldSlot&) = delete;
    FieldSlot& operator=(const FieldSlot&) = delete;

    // The value becomes a copy of value; nothing is sent. A value of another type is ignored.
    void SetValue(const FieldValue& value);
    // Until the first send or SetValue, the value is the owner's paired field itself: an
    // exposedField's slot made after the field was set holds what the field holds, without a
    // copy of it.
    void FollowPairedField() { m_followsField = m_pairedField >= 0; }

    void AddListener(EventOutCallback callback, void* data);
    // Removes the first listener with both equal; false when there is none. A listener removed
    // while the slot sends is not called again.
    bool RemoveListener(EventOutCallback callback, void* data);
    int32_t GetListenerCount() const;

    // Takes value over (a multiple value as an edit) and calls every listener. Inside a cascade
    // the send carries the stamp of its step, and is dropped when the slot already sent in that
    // step or a later one (EventStamp).
    void Send(const FieldValue& value, bool inCascade);
    // The same with a stamp given by the caller (events forwarded from elsewhere keep theirs).
    void SendAt(const FieldValue& value, bool inCascade, const EventStamp& stamp);

    Node* GetOwner() const { return m_owner; }
    int32_t GetType() const { return m_type; }
    int32_t GetEventOutIndex() const { return m_eventOut; }
    int32_t GetPairedField() const { return m_pairedField; }
    const FieldValue* GetValue() const;
    double GetLastSendTime() const { return m_lastSend.time; }
    const EventStamp& GetLastSendStamp() const { return m_lastSend; }
    bool WasSentInCascade() const { return m_inCascade; }

private:
    void PurgeRemovedListeners();
    const FieldValue* GetFollowedField() const;
    // Ends following the field; value is what comes next, whole or as an edit of the field.
    void StopFollowing(const FieldValue& value);

    EventStamp m_lastSend;
    int32_t m_type;
    int32_t m_eventOut;
    int32_t m_pairedField;
    Node* m_owner;
    // The list's head; its next link is the first listener.
    ListLink m_listeners;
    ListLink* m_lastListener = &m_listeners;
    std::unique_ptr<FieldValue> m_value;
    bool m_inCascade = true;
    int32_t m_sendDepth = 0;
    bool m_hasRemovedListeners = false;
    bool m_followsField = false;
};

} // namespace orbisk

#include "core/FieldSlot.h"

#include "core/FieldTypes.h"
#include "core/FieldValue.h"
#include "core/SFImage.h"

namespace orbisk {

FieldSlot::FieldSlot(Node* owner, int32_t eventOut, int32_t pairedField, int32_t type)
    : m_type(type)
    , m_eventOut(eventOut)
    , m_pairedField(pairedField)
    , m_owner(owner)
{
    // An image slot starts as the three words of an empty image rather than no words at all.
    static constexpr int32_t kEmptyImage[3] = { 0, 0, 0 };
    if (type == kSFImage)
        m_value = std::make_unique<SFImage>(kEmptyImage, 3);
    else
        m_value = CreateDefaultFieldValue(type);
}

FieldSlot::~FieldSlot()
{
    while (ListLink* link = m_listeners.Next())
        delete static_cast<EventOutListener*>(link);
}

const FieldValue* FieldSlot::GetFollowedField() const
{
    const FieldValue* field = m_followsField ? m_owner->GetField(m_pairedField) : nullptr;
    return field && field->GetType() == m_type ? field : nullptr;
}

const FieldValue* FieldSlot::GetValue() const
{
    if (const FieldValue* field = GetFollowedField())
        return field;
    return m_value.get();
}

void FieldSlot::StopFollowing(const FieldValue& value)
{
    if (!m_followsField)
        return;
    const FieldValue* field = GetFollowedField();
    m_followsField = false;
    // An edit applies to what the field held; a whole value needs nothing of it.
    const bool isEdit = GetFieldTypeInfo(m_type).multiple
        && static_cast<const MultiFieldValue&>(value).GetEditOp() != MultiFieldValue::kAssignAll;
    if (field && isEdit)
        m_value = field->Clone();
}

void FieldSlot::SetValue(const FieldValue& value)
{
    if (!m_value || value.GetType() != m_type || &value == m_value.get())
        return;
    if (m_followsField) {
        if (&value == GetFollowedField())
            return;
        StopFollowing(value);
    }
    // A single value is copied in place; a multiple one is replaced, since assigning it would
    // apply the edit it carries rather than copy it.
    if (GetFieldTypeInfo(m_type).multiple)
        m_value = value.Clone();
    else
        m_value->Assign(value);
}

void FieldSlot::AddListener(EventOutCallback callback, void* data)
{
    auto* listener = new EventOutListener(callback, data);
    listener->InsertAfter(m_lastListener);
    m_lastListener = listener;
}

bool FieldSlot::RemoveListener(EventOutCallback callback, void* data)
{
    for (ListLink* link = m_listeners.Next(); link; link = link->Next()) {
        auto* listener = static_cast<EventOutListener*>(link);
        if (!listener->m_callback || listener->m_callback != callback || listener->m_data != data)
            continue;
        if (m_sendDepth > 0) {
            // The send may stand on this record: it is unlinked once the send is over.
            listener->m_callback = nullptr;
            m_hasRemovedListeners = true;
        } else {
            if (m_lastListener == listener)
                m_lastListener = listener->Previous();
            delete listener;
        }
        return true;
    }
    return false;
}

int32_t FieldSlot::GetListenerCount() const
{
    int32_t count = 0;
    for (const ListLink* link = m_listeners.Next(); link; link = link->Next()) {
        if (static_cast<const EventOutListener*>(link)->m_callback)
            ++count;
    }
    return count;
}

void FieldSlot::PurgeRemovedListeners()
{
    m_hasRemovedListeners = false;
    ListLink* link = m_listeners.Next();
    while (link) {
        ListLink* next = link->Next();
        if (!static_cast<EventOutListener*>(link)->m_callback) {
            if (m_lastListener == link)
                m_lastListener = link->Previous();
            delete static_cast<EventOutListener*>(link);
        }
        link = next;
    }
}

void FieldSlot::Send(const FieldValue& value, bool inCascade)
{
    SendAt(value, inCascade, GetEventStamp(inCascade));
}

void FieldSlot::SendAt(const FieldValue& value, bool inCascade, const EventStamp& stamp)
{
    // Inside a cascade an eventOut fires at most once per step, and not for an earlier step after
    // a later one: this ends route loops, also those that several steps run through at once.
    if (inCascade && stamp.step != 0 && stamp.step <= m_lastSend.step)
        return;
    if (m_value && value.GetType() != m_type)
        return;
    m_inCascade = inCascade;
    m_lastSend = stamp;
    if (m_value)
        StopFollowing(value);
    if (m_value && &value != m_value.get())
        m_value->Assign(value);

    ++m_sendDepth;
    // Records removed meanwhile stay linked until the outermost send is over, so the walk can
    // always step on.
    for (ListLink* link = m_listeners.Next(); link; link = link->Next())
        static_cast<EventOutListener*>(link)->Invoke(*this);
    if (--m_sendDepth == 0 && m_hasRemovedListeners)
        PurgeRemovedListeners();
}

} // namespace orbisk

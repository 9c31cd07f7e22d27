/*
 * Ties a node's ticking to an event manager, remembered in m_clock. RegisterTime sets that
 * pointer, and UnregisterTime, the last parent leaving or ClockDestroyed clears it. A non-null
 * m_clock is what tells the destructor to remove the node.
 */
#include "nodes/TimeDependentNode.h"

#include "core/EventManager.h"
#include "core/SFBool.h"
#include "core/SceneContext.h"

namespace orbisk {

TimeDependentNode::~TimeDependentNode()
{
    if (m_clock)
        m_clock->RemoveTimeDependent(this);
}

void TimeDependentNode::RegisterTime()
{
    SceneContext* context = SceneContext::Current();
    EventManager* clock = context ? context->GetEventManager() : nullptr;
    if (!clock)
        return;
    // A node moves to the clock of the world it is registered in now.
    if (m_clock && m_clock != clock)
        m_clock->RemoveTimeDependent(this);
    m_clock = clock;
    m_clock->AddTimeDependent(this);
}

void TimeDependentNode::UnregisterTime()
{
    if (m_clock)
        m_clock->RemoveTimeDependent(this);
    m_clock = nullptr;
}

void TimeDependentNode::ClockDestroyed(EventManager* clock)
{
    // Just forgets the pointer, so no later call reaches the destroyed clock; another clock's end
    // changes nothing.
    if (m_clock == clock)
        m_clock = nullptr;
}

void TimeDependentNode::DetachFrom(Node* parent)
{
    if (parent && RemoveParent(parent) && GetParents().empty())
        UnregisterTime();
}

void TimeDependentNode::SetEnabled(const SFBool& value)
{
    // With no enabled value held, nothing is stored and the event is still sent.
    if (m_enabled)
        m_enabled->SetValue(value.GetValue());
    SetEventOut(m_enabledEventOut, value, EventCascade::Current);
}

} // namespace orbisk

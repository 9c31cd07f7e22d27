/*
 * Joins a texture resource to the scene clock: the constructor registers the node as a time
 * dependent, and each later tick hands the resource the clock's time as whole milliseconds.
 * Clearing either pointer stops the stepping.
 */
#include "render/TimeHelperNode.h"

#include "core/EventManager.h"
#include "core/SceneContext.h"
#include "render/TextureResource.h"

#include <cmath>

namespace orbisk {

TimeHelperNode::TimeHelperNode(TextureResource* resource)
    : m_resource(resource)
{
    SceneContext* context = SceneContext::Current();
    m_clock = context ? context->GetEventManager() : nullptr;
    if (m_clock)
        m_clock->AddTimeDependent(this);
}

TimeHelperNode::~TimeHelperNode()
{
    Forget();
}

void TimeHelperNode::Forget()
{
    m_resource = nullptr;
    if (m_clock)
        m_clock->RemoveTimeDependent(this);
    m_clock = nullptr;
}

void TimeHelperNode::ClockDestroyed(EventManager* clock)
{
    // Cleared without unregistering, so a later Forget does not call into the destroyed clock.
    if (m_clock == clock)
        m_clock = nullptr;
}

void TimeHelperNode::Tick()
{
    // A cascade that delivered events ticks again at the same frame time.
    const double now = m_clock ? m_clock->GetNow() : -1.0;
    if (!m_resource || now < 0.0 || now == m_lastTickTime)
        return;
    m_lastTickTime = now;
    // Rounds instead of truncating: 0.0416 becomes 42.
    m_resource->StepAnimation(static_cast<uint64_t>(std::llround(now * 1000.0)));
}

} // namespace orbisk

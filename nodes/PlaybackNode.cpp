#include "nodes/PlaybackNode.h"

#include "core/EventManager.h"
#include "core/SFBool.h"
#include "core/SFTime.h"
#include "nodes/NodeFieldSupport.h"

#include <limits>

namespace orbisk {

PlaybackNode::~PlaybackNode()
{
    delete m_loop;
    delete m_startTime;
    delete m_stopTime;
}

bool PlaybackNode::Loops() const
{
    return m_loop && m_loop->GetValue();
}

double PlaybackNode::StartTime() const
{
    return m_startTime ? m_startTime->GetValue() : 0.0;
}

double PlaybackNode::StopTime() const
{
    return m_stopTime ? m_stopTime->GetValue() : 0.0;
}

double PlaybackNode::EffectiveStopTime() const
{
    return StartTime() < StopTime() ? StopTime() : std::numeric_limits<double>::max();
}

void PlaybackNode::StoreLoop(const SFBool& value)
{
    if (!m_loop)
        m_loop = new SFBool();
    m_loop->SetValue(value.GetValue());
    SetEventOut(FindEventOutIndex(*this, "loop"), value, true);
}

void PlaybackNode::CheckActivity(double now)
{
    if (m_active)
        CheckStop(now);
    else
        CheckStart(now);
}

void PlaybackNode::CheckStart(double now)
{
    const double start = StartTime();
    if (start == 0.0 && !Loops())
        return;
    if (!(start <= now && now <= EffectiveStopTime()) || m_active || m_finished)
        return;
    const double previous = m_clock ? m_clock->GetPrevious() : -1.0;
    SetActive(true, previous == -1.0 || previous > start ? start : now);
}

void PlaybackNode::CheckStop(double now)
{
    if (!m_active || (now < EffectiveStopTime() && IsStillPlaying()))
        return;
    SetActive(false, now);
    m_finished = true;
}

void PlaybackNode::SetStartTime(const SFTime& value)
{
    if (m_active || !m_clock)
        return;
    m_finished = false;
    if (!m_startTime)
        m_startTime = new SFTime();
    m_startTime->SetValue(value.GetValue());
    SetEventOut(FindEventOutIndex(*this, "startTime"), value, true);
    CheckStart(m_clock->GetNow());
}

void PlaybackNode::SetStopTime(const SFTime& value)
{
    if (m_active && StartTime() >= value.GetValue())
        return;
    if (!m_stopTime)
        m_stopTime = new SFTime();
    m_stopTime->SetValue(value.GetValue());
    SetEventOut(FindEventOutIndex(*this, "stopTime"), value, true);
    if (m_clock && StartTime() < StopTime())
        CheckStop(m_clock->GetNow());
}

} // namespace orbisk

/*
 * Decides when a playing node turns active or inactive by comparing its start and stop times with
 * the clock. A tick enters through CheckActivity, while a new start or stop time is stored, sent
 * on and then checked at once, without waiting for the tick. Both ways lead to the derived class's
 * SetActive. The flag m_finished, set at a stop and cleared by an accepted start time, keeps the
 * old start time from starting the node again.
 */
#include "nodes/PlaybackNode.h"

#include "core/BuiltinNodeTypes.h"
#include "core/EventManager.h"
#include "core/NodeType.h"
#include "core/SFBool.h"
#include "core/SFTime.h"

#include <limits>

namespace orbisk {

namespace {

// Where each playing type sends its loop, startTime and stopTime changes; -1 where it has none.
struct PlaybackEventOuts {
    BuiltinType type;
    int32_t loop;
    int32_t startTime;
    int32_t stopTime;
};

template <BuiltinType Type> consteval PlaybackEventOuts EventOutsOf(int32_t loop)
{
    return { Type, loop, BuiltinEventOutIndex(Type, "startTime"),
        BuiltinEventOutIndex(Type, "stopTime") };
}

constexpr PlaybackEventOuts kPlaybackEventOuts[] = {
    EventOutsOf<BuiltinType::AudioClip>(BuiltinEventOutIndex(BuiltinType::AudioClip, "loop")),
    EventOutsOf<BuiltinType::MovieTexture>(BuiltinEventOutIndex(BuiltinType::MovieTexture, "loop")),
    EventOutsOf<BuiltinType::StreamSensor>(-1),
    EventOutsOf<BuiltinType::StreamingAudioClip>(-1),
};

const PlaybackEventOuts* EventOutsFor(const Node& node)
{
    const NodeType* type = node.GetNodeType();
    for (const PlaybackEventOuts& row : kPlaybackEventOuts) {
        if (type && type->IsBuiltinType(row.type))
            return &row;
    }
    return nullptr;
}

} // namespace

PlaybackNode::~PlaybackNode() = default;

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
    // Start 10 and stop 15 give 15; start 10 and stop 5 give the largest double, so comparisons
    // with now need no special case.
    return StartTime() < StopTime() ? StopTime() : std::numeric_limits<double>::max();
}

void PlaybackNode::StoreLoop(const SFBool& value)
{
    if (!m_loop)
        m_loop = new SFBool();
    m_loop->SetValue(value.GetValue());
    if (const PlaybackEventOuts* eventOuts = EventOutsFor(*this))
        SetEventOut(eventOuts->loop, value, EventCascade::Current);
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
    // With start 10, previous tick 12 and now 12.1 the activity is dated 10; with start 12.05 it
    // is dated 12.1. A previous of -1, also used without a clock, gives the start time.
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
    if (const PlaybackEventOuts* eventOuts = EventOutsFor(*this))
        SetEventOut(eventOuts->startTime, value, EventCascade::Current);
    // A start time that has already come starts the node inside this call, after its startTime
    // event went out.
    CheckStart(m_clock->GetNow());
}

void PlaybackNode::SetStopTime(const SFTime& value)
{
    if (m_active && StartTime() >= value.GetValue())
        return;
    if (!m_stopTime)
        m_stopTime = new SFTime();
    m_stopTime->SetValue(value.GetValue());
    if (const PlaybackEventOuts* eventOuts = EventOutsFor(*this))
        SetEventOut(eventOuts->stopTime, value, EventCascade::Current);
    if (m_clock && StartTime() < StopTime())
        CheckStop(m_clock->GetNow());
}

} // namespace orbisk

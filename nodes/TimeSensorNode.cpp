#include "nodes/TimeSensorNode.h"

#include "core/BuiltinNodeTypes.h"
#include "core/EventManager.h"
#include "core/SFBool.h"
#include "core/SFFloat.h"
#include "core/SFTime.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orbisk {

namespace {

enum EventOut : int32_t {
    kCycleIntervalChanged = BuiltinEventOutIndex(BuiltinType::TimeSensor, "cycleInterval_changed"),
    kEnabledChanged = BuiltinEventOutIndex(BuiltinType::TimeSensor, "enabled_changed"),
    kLoopChanged = BuiltinEventOutIndex(BuiltinType::TimeSensor, "loop_changed"),
    kStartTimeChanged = BuiltinEventOutIndex(BuiltinType::TimeSensor, "startTime_changed"),
    kStopTimeChanged = BuiltinEventOutIndex(BuiltinType::TimeSensor, "stopTime_changed"),
    kCycleTime = BuiltinEventOutIndex(BuiltinType::TimeSensor, "cycleTime"),
    kFractionChanged = BuiltinEventOutIndex(BuiltinType::TimeSensor, "fraction_changed"),
    kIsActive = BuiltinEventOutIndex(BuiltinType::TimeSensor, "isActive"),
    kTime = BuiltinEventOutIndex(BuiltinType::TimeSensor, "time"),
};

constexpr double kNever = std::numeric_limits<double>::max();
// A tick this close before a cycle boundary has reached it. Frame times a host or a replay steps
// by the cycle land a few rounding errors of the clock's seconds since the epoch either side of
// the boundaries; read as before them, two ticks would see the same count and a cycle be lost.
constexpr double kBoundarySlack = 1e-6;

template <typename Value> void Store(Value*& stored, const Value& value)
{
    if (stored)
        stored->Assign(value);
    else
        stored = new Value(value);
}

} // namespace

const NodeFieldBinding TimeSensorNode::kFields[] = {
    BindField<&TimeSensorNode::m_cycleInterval>("cycleInterval"),
    BindField<&TimeSensorNode::m_enabled>("enabled"),
    BindField<&TimeSensorNode::m_loop>("loop"),
    BindField<&TimeSensorNode::m_startTime>("startTime"),
    BindField<&TimeSensorNode::m_stopTime>("stopTime"),
};
const NodeEventBinding TimeSensorNode::kEvents[] = {
    BindEventIn<&TimeSensorNode::SetCycleInterval>("cycleInterval"),
    BindEventIn<&TimeDependentNode::SetEnabled>("enabled"),
    BindEventIn<&TimeSensorNode::SetLoop>("loop"),
    BindEventIn<&TimeSensorNode::SetStartTime>("startTime"),
    BindEventIn<&TimeSensorNode::SetStopTime>("stopTime"),
};
const NodeClassDescriptor TimeSensorNode::kClass
    = { "TimeSensor", &MakeNode<TimeSensorNode>, kFields, kEvents };

TimeSensorNode::TimeSensorNode()
{
    m_enabledEventOut = kEnabledChanged;
}

TimeSensorNode::~TimeSensorNode()
{
    DeleteFieldValues(*this, kFields);
}

double TimeSensorNode::CycleInterval() const
{
    return m_cycleInterval ? m_cycleInterval->GetValue() : 1.0;
}

double TimeSensorNode::StartTime() const
{
    return m_startTime ? m_startTime->GetValue() : 0.0;
}

double TimeSensorNode::StopTime() const
{
    return m_stopTime ? m_stopTime->GetValue() : 0.0;
}

bool TimeSensorNode::Loops() const
{
    return m_loop && m_loop->GetValue();
}

bool TimeSensorNode::Enabled() const
{
    return !m_enabled || m_enabled->GetValue();
}

double TimeSensorNode::Now() const
{
    return m_clock ? m_clock->GetNow() : 0.0;
}

void TimeSensorNode::DoAttach(Node* parent, bool)
{
    AddParent(parent);
    if (Enabled())
        RegisterTime();
}

double TimeSensorNode::FractionAt(double t) const
{
    const double cycle = CycleInterval();
    if (cycle <= 0)
        return 1.0;
    const double elapsed = t - StartTime();
    const double f = Loops() ? std::fmod(elapsed, cycle) : std::clamp(elapsed, 0.0, cycle);
    // The end of a cycle reports 1, not 0.
    if (f == 0 && t > StartTime())
        return 1.0;
    return f / cycle;
}

double TimeSensorNode::CyclesPassed(double t, double end) const
{
    const double start = StartTime();
    const double cycle = CycleInterval();
    return std::min(std::floor((t - start + kBoundarySlack) / cycle),
        std::floor((end - start - kBoundarySlack) / cycle));
}

double TimeSensorNode::EndTime() const
{
    double end = kNever;
    if (StartTime() < StopTime() && StopTime() < kNever)
        end = StopTime();
    if (!Loops() && HasCycle() && StartTime() + CycleInterval() < end)
        end = StartTime() + CycleInterval();
    return end;
}

void TimeSensorNode::SetActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    SetEventOut(kIsActive, SFBool(active), EventCascade::Current);
}

void TimeSensorNode::SendTimeAndFraction(double t)
{
    SetEventOut(kTime, SFTime(t), EventCascade::Current);
    SetEventOut(
        kFractionChanged, SFFloat(static_cast<float>(FractionAt(t))), EventCascade::Current);
}

void TimeSensorNode::StartIfDue(double now, double start, double end)
{
    // A sensor whose end is now has ended: a frame that lands on the end ticks it again after
    // the events its end caused, and must not start it anew.
    if (start <= now && now < end && !m_active) {
        m_cycles = HasCycle() ? CyclesPassed(now, end) : 0;
        SetActive(true);
        SetEventOut(kCycleTime, SFTime(now), EventCascade::Current);
    }
}

void TimeSensorNode::StopIfDue(double now, double end)
{
    if (now < end || !m_active)
        return;
    SetActive(false);
    SendTimeAndFraction(end);
    // A cycle of a loop that began after the last tick and before the end has run; one that
    // would begin at the end has not.
    if (HasCycle() && CyclesPassed(end, end) > m_cycles)
        SetEventOut(kCycleTime, SFTime(end), EventCascade::Current);
}

bool TimeSensorNode::CheckPulse(double now, double start, double stop)
{
    const double previous = m_clock ? m_clock->GetPrevious() : -1.0;
    if (previous == -1.0 || m_pulseSent || stop != start || stop > now || stop < previous)
        return false;
    SetEventOut(kTime, SFTime(stop), EventCascade::Current);
    SetEventOut(kFractionChanged, SFFloat(0.0f), EventCascade::Current);
    SetEventOut(kCycleTime, SFTime(stop), EventCascade::Current);
    m_pulseSent = true;
    return true;
}

void TimeSensorNode::Tick()
{
    if (!m_clock || !Enabled())
        return;
    const double now = m_clock->GetNow();
    if (!CheckPulse(now, StartTime(), StopTime())) {
        if (m_active)
            StopIfDue(now, EndTime());
        else
            StartIfDue(now, StartTime(), EndTime());
    }
    if (!m_active)
        return;
    SendTimeAndFraction(now);
    if (!HasCycle())
        return;
    // Boundaries are counted, not read from the fraction: a cycle that divides the time between
    // ticks leaves the fraction the same at every tick. A count too large to hold passes a
    // boundary at every tick.
    const double cycles = CyclesPassed(now, EndTime());
    const bool passed = cycles > m_cycles || cycles == std::numeric_limits<double>::infinity();
    m_cycles = cycles;
    if (passed)
        SetEventOut(kCycleTime, SFTime(now), EventCascade::Current);
}

void TimeSensorNode::ApplyEnabled(bool enabled)
{
    if (enabled == Enabled())
        return;
    Store(m_enabled, SFBool(enabled));
    if (enabled) {
        RegisterTime();
        return;
    }
    if (m_active) {
        const double now = Now();
        StopIfDue(now, now);
    }
    UnregisterTime();
}

void TimeSensorNode::SetEnabled(const SFBool& value)
{
    ApplyEnabled(value.GetValue());
    SetEventOut(kEnabledChanged, SFBool(Enabled()), EventCascade::Current);
}

void TimeSensorNode::SetCycleInterval(const SFTime& value)
{
    if (m_active)
        return;
    Store(m_cycleInterval, value);
    SetEventOut(kCycleIntervalChanged, value, EventCascade::Current);
}

void TimeSensorNode::SetLoop(const SFBool& value)
{
    Store(m_loop, value);
    SetEventOut(kLoopChanged, value, EventCascade::Current);
    if (!m_clock)
        return;
    if (HasStopTime())
        StopIfDue(Now(), StopTime());
    m_pulseSent = false;
}

void TimeSensorNode::SetStartTime(const SFTime& value)
{
    if (m_active)
        return;
    Store(m_startTime, value);
    SetEventOut(kStartTimeChanged, value, EventCascade::Current);
    if (!m_clock)
        return;
    StartIfDue(Now(), StartTime(), EndTime());
    m_pulseSent = false;
}

void TimeSensorNode::SetStopTime(const SFTime& value)
{
    if (m_active && value.GetValue() <= StartTime())
        return;
    Store(m_stopTime, value);
    SetEventOut(kStopTimeChanged, value, EventCascade::Current);
    if (!m_clock)
        return;
    if (HasStopTime())
        StopIfDue(Now(), StopTime());
    m_pulseSent = false;
}

} // namespace orbisk

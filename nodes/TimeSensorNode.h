#pragma once

#include "core/NodeClass.h"
#include "nodes/TimeDependentNode.h"

#include <cstdint>

namespace orbisk {

class SFBool;
class SFTime;

// The TimeSensor: while active it sends the frame time and the fraction of its cycle at every
// tick, sends cycleTime when it starts and at every tick past one or more cycle boundaries, and
// starts and ends at its start, stop and cycle times; a start time equal to its stop time that
// falls within the last frame interval sends one pulse (time, fraction 0, cycleTime) without
// becoming active. Registered with the world's clock
// while attached and enabled. Every time it uses is the clock's frame time. Built on a compile
// job thread; used on the browser thread.
class TimeSensorNode : public TimeDependentNode {
    ORBISK_TYPE(TimeSensorNode, TimeDependentNode)
public:
    TimeSensorNode();
    ~TimeSensorNode() override;
    bool ChangesPicture() const override { return false; }

    void Tick() override;
    // Registers on TRUE; on FALSE ends an activity at the current time, then unregisters.
    void SetEnabled(const SFBool& value) override;

    void SetCycleInterval(const SFTime& value);
    void SetLoop(const SFBool& value);
    void SetStartTime(const SFTime& value);
    void SetStopTime(const SFTime& value);

    // The fraction of the cycle at time t: 1 at a cycle's end, 1 always without a cycle.
    double FractionAt(double t) const;
    // When the activity ends: the stop time when it is after the start time, else the end of a
    // non-looping cycle, else never (the largest double).
    double EndTime() const;

    static const NodeClassDescriptor kClass;

protected:
    void DoAttach(Node* parent, bool hidden) override;

private:
    static const NodeFieldBinding kFields[];
    static const NodeEventBinding kEvents[];

    void SetActive(bool active);
    void ApplyEnabled(bool enabled);
    void StartIfDue(double now, double start, double end);
    void StopIfDue(double now, double end);
    bool CheckPulse(double now, double start, double stop);
    // The cycle boundaries after the start that a tick at t has passed, counting none at or after
    // the end of the activity, where no cycle begins.
    double CyclesPassed(double t, double end) const;
    void SendTimeAndFraction(double t);
    bool HasStopTime() const { return StartTime() < StopTime(); }
    bool HasCycle() const { return CycleInterval() > 0; }
    double CycleInterval() const;
    double StartTime() const;
    double StopTime() const;
    bool Loops() const;
    bool Enabled() const;
    double Now() const;

    SFTime* m_cycleInterval = nullptr;
    SFBool* m_loop = nullptr;
    SFTime* m_startTime = nullptr;
    SFTime* m_stopTime = nullptr;
    bool m_pulseSent = false;
    // CyclesPassed at the last tick while active: a tick that has passed more sends cycleTime.
    double m_cycles = 0;
};

} // namespace orbisk

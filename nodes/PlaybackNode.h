#pragma once

#include "nodes/TimeDependentNode.h"

namespace orbisk {

class SFBool;
class SFTime;

// The base of the nodes that play something between their start and stop times: AudioClip,
// MovieTexture and the stream nodes. A node becomes active at its start time (or at once when
// that lies before the previous tick, dated at the start time) and inactive at its stop time or
// when what it plays has ended; once it ended by itself it waits for a new start time. A start
// time of 0 starts nothing unless the node loops. Built on a compile job thread; used on the
// browser thread.
class PlaybackNode : public TimeDependentNode {
    ORBISK_TYPE(PlaybackNode, TimeDependentNode)
public:
    ~PlaybackNode() override;

    // Ignored while active or without a clock.
    void SetStartTime(const SFTime& value);
    // Ignored while active when it does not lie after the start time.
    void SetStopTime(const SFTime& value);

protected:
    PlaybackNode() = default;

    // The concrete class binds the fields it declares; loop stays null in a type without it.
    SFBool* m_loop = nullptr;
    SFTime* m_startTime = nullptr;
    SFTime* m_stopTime = nullptr;
    bool m_finished = false;

    bool Loops() const;
    double StartTime() const;
    double StopTime() const;
    // The stop time when it lies after the start time, else never (the largest double).
    double EffectiveStopTime() const;

    // Stores the value and sends it from the loop eventOut.
    void StoreLoop(const SFBool& value);
    // A tick's check: the start while inactive, the stop while active.
    void CheckActivity(double now);
    void CheckStart(double now);
    // Ends an activity at its stop time or when what the node plays has ended.
    virtual void CheckStop(double now);
    // Whether what the node plays goes on by itself before the stop time.
    virtual bool IsStillPlaying() = 0;
    // Sends isActive; time is when an activity began, which may lie before now.
    virtual void SetActive(bool active, double time) = 0;
};

} // namespace orbisk

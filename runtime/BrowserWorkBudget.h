#pragma once

#include "platform/sys/Clock.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>

namespace orbisk {

// What one browser's scripts may run together in one pass of the browser thread, as their memory
// is bounded by the browser's account: each call's own budget bounds a call, this bounds a crowd
// of calls, so that a world of many Scripts holds the browser thread, and every other browser it
// serves, for a small part of a second beyond one call, not for as long as its Scripts want. It
// weighs the work by the browser thread's processor time, whatever engine or built-in the calls
// ran and however loaded the machine is, and by the time the thread waits for the compiles of the
// texts the calls ask for (createVrmlFromString), which run on the compile component's threads,
// but for their waits for EXTERNPROTO libraries from servers, which the browser component bounds
// for each pass of the thread apart.
// Once it is spent no call is cut: the calls not yet begun
// wait for the next pass (the Script nodes keep them in order, and the world's time moves on only
// when they have run). Where the thread serves other browsers too, a call under way gives way to
// them each pass's time it runs (BrowserComponent::GiveWay): it stands still while the thread
// serves them, and goes on. The browser component starts a pass for each browser at the start of
// each of its passes, and a host's step of the world's clock one for each frame. Made with the
// browser's registration beside its account (its slots), reached from its context. Browser
// thread; counted, so that a call in progress holds it.
class BrowserWorkBudget {
public:
    // The rate at which steps stand for the browser thread's time where a call's own budget is
    // counted in steps and the work in time (a call of the built-in engine into the browser): a
    // call's budget of 200,000,000 steps is about a second. The built-in engine's own
    // instructions run faster.
    static constexpr int64_t kStepsPerMicrosecond = 200;
    // The processor time a browser's scripts may take in one pass before the calls not yet begun
    // wait for the next: a tenth of a second keeps the other browsers' pictures coming while a
    // world's Scripts take as many passes as their work needs.
    static constexpr double kSecondsPerPass = 0.1;
    // How many times longer than these the times of the bounds are taken: 1, but where the
    // setting ORBISK_TEST_TIME_SCALE (read once) asks for a test run that stands for a machine
    // whose steps are that many times faster (above 1) or slower (below 1) than these rates say.
    static double GetTimeScale();
    // The rate at which steps stand for time, and a pass's processor time, at that scale.
    static double GetStepsPerSecond() { return 1e6 * kStepsPerMicrosecond / GetTimeScale(); }
    static double GetSecondsPerPass() { return kSecondsPerPass * GetTimeScale(); }

    BrowserWorkBudget() = default;
    BrowserWorkBudget(const BrowserWorkBudget&) = delete;
    BrowserWorkBudget& operator=(const BrowserWorkBudget&) = delete;

    void AddRef() { m_refCount.fetch_add(1, std::memory_order_relaxed); }
    void Release()
    {
        if (m_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }

    // A pass that moves the world on however much the last took: a host stepping its world's
    // clock has its work done in full, frame by frame, until the system clock (SystemSeconds)
    // reads stopAt, the host's time for the step. From then on the pass is spent.
    void StartPass(double stopAt = kNoStop)
    {
        m_spent = 0;
        m_shared = false;
        m_resting = false;
        m_stepped = true;
        m_stopAt = stopAt;
    }
    // A pass of a browser thread that serves other browsers too (now: SystemSeconds). One call
    // may take its own budget, a second, in a pass; what a pass took past kSecondsPerPass is
    // given back in rest: for as long again the calls not yet begun wait, so that the other
    // browsers, a world's load hop after hop, have the thread at least as long as this one held
    // it. A browser alone has nobody to give way to and rests for none.
    void StartPass(double now, bool shared)
    {
        if (!shared)
            m_restUntil = 0;
        else if (m_spent > GetSecondsPerPass())
            m_restUntil = std::max(m_restUntil, now + (m_spent - GetSecondsPerPass()));
        m_spent = 0;
        m_shared = shared;
        m_resting = now < m_restUntil;
        m_stepped = false;
        m_stopAt = kNoStop;
    }
    // Whether the work that waits starts no call in this pass, not even its first: while the
    // browser rests, or once the pass is spent (by the calls of the messages before the cascade)
    // where other browsers share the thread, or while another browser's call gives way to it
    // (HoldCalls). Alone, the first always runs, so that each pass moves the work on.
    bool IsGivingWay() const { return m_resting || m_held || (m_shared && IsSpent()); }
    // Whether a call under way gives way to the other browsers the thread serves, whenever they
    // came: wherever it began (a pass, a load's result, a host's request, a browser's first
    // moments before its first pass), but in a host's step of the world's clock, which has its
    // work done in full.
    bool MayGiveWay() const { return !m_stepped; }
    // The host's step has ended: the calls begun after it give way again.
    void EndStep() { m_stepped = false; }
    // While another browser's call gives way, no call of this browser's begins: they wait for
    // its own pass.
    void HoldCalls(bool held) { m_held = held; }
    bool AreCallsHeld() const { return m_held; }
    // The thread's processor time that the browser's calls under way gave to the others: not
    // theirs.
    void NoteGivenWay(double seconds) { m_givenWay += seconds; }
    double GetGivenWaySeconds() const { return m_givenWay; }
    // The outermost call of the browser's scripts is weighed (Spend), not the calls it makes into
    // other Scripts of its world: whether this one is the outermost.
    bool BeginWeighing() { return m_weighing++ == 0; }
    void EndWeighing() { --m_weighing; }
    // What a call took of the browser thread's processor time, or a compile of its time.
    void Spend(double seconds)
    {
        if (seconds > 0)
            m_spent += seconds;
    }
    // Whether a call not yet begun waits for the next pass.
    bool IsSpent() const
    {
        return m_resting || m_held || m_spent >= GetSecondsPerPass()
            || (m_stopAt != kNoStop && SystemSeconds() >= m_stopAt);
    }

private:
    static constexpr double kNoStop = std::numeric_limits<double>::infinity();

    ~BrowserWorkBudget() = default;

    std::atomic<int32_t> m_refCount { 0 };
    double m_spent = 0;
    double m_restUntil = 0;
    double m_stopAt = kNoStop;
    double m_givenWay = 0;
    int32_t m_weighing = 0;
    bool m_shared = false;
    bool m_stepped = false;
    bool m_resting = false;
    bool m_held = false;
};

} // namespace orbisk

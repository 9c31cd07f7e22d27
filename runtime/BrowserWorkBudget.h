#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>

namespace orbisk {

// What one browser's scripts may run together in one pass of the browser thread, as their memory
// is bounded by the browser's account: each call's own budget bounds a call, this bounds a crowd
// of calls, so that a world of many Scripts that each spend their own budget holds the browser
// thread, and every other browser it serves, for about a second, not for as many seconds as it
// has Scripts. Counted in the built-in script engine's steps; the JScript engine's calls count
// their time at kStepsPerMicrosecond. The browser component starts a pass for each browser at the
// start of each of its passes, and a host's step of the world's clock starts one for each frame.
// Made with the browser's registration beside its account (its slots), reached from its context.
// Browser thread; counted, so that a call in progress holds it.
class BrowserWorkBudget {
public:
    // The rate at which steps stand for the browser thread's time where work is measured in time
    // (the JScript engine's calls, a call of the built-in engine into the browser): a call's
    // budget of 200,000,000 steps is about a second. The built-in engine's own instructions run
    // faster.
    static constexpr int64_t kStepsPerMicrosecond = 200;
    // One pass's steps: a call's budget and a quarter more, so that one call that runs away ends
    // with its own budget's error and the calls beside it still run.
    static constexpr int64_t kStepsPerPass = 250'000'000;
    // Once the pass's steps are spent, each call still has this many (a script's usual event takes
    // a few thousand), so that the Scripts that do a little run on while each of those that want
    // much stops at its first such call: a crowd of them costs a pass a small part of a
    // millisecond each, once.
    static constexpr int64_t kStepsPerCallPastPass = 100'000;

    BrowserWorkBudget() = default;
    BrowserWorkBudget(const BrowserWorkBudget&) = delete;
    BrowserWorkBudget& operator=(const BrowserWorkBudget&) = delete;

    void AddRef() { m_refCount.fetch_add(1, std::memory_order_relaxed); }
    void Release()
    {
        if (m_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }

    void StartPass() { m_spent = 0; }
    // The steps a call whose own budget is own may run now; less than own when the pass cuts it.
    int64_t Allow(int64_t own) const
    {
        return std::min(own, std::max(kStepsPerPass - m_spent, kStepsPerCallPastPass));
    }
    // What a call ran, beyond its allowance too.
    void Spend(int64_t steps)
    {
        if (steps > 0)
            m_spent += steps;
    }

private:
    ~BrowserWorkBudget() = default;

    std::atomic<int32_t> m_refCount { 0 };
    int64_t m_spent = 0;
};

} // namespace orbisk

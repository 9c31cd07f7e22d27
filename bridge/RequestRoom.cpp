#include "bridge/RequestRoom.h"

#include "bridge/BridgeCaller.h"
#include "core/SceneContext.h"
#include "platform/sys/SyncHandle.h"
#include "runtime/BrowserMessages.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <vector>

namespace orbisk {
namespace {

using Clock = std::chrono::steady_clock;

// How often a waiting request looks again without being woken: its caller may be cut off without
// a word to it.
constexpr std::chrono::milliseconds kLookAgain { 20 };

} // namespace

// The places of a browser's waiting requests, their count and their bytes. Held by the room and
// by every ticket. Any thread.
class RequestRoom::Places final : public MwObject {
public:
    HeldBytes Take(int64_t bytes, const BridgeCaller& caller, bool readsWait);
    void GiveBack(int64_t bytes);
    int32_t GetWaitingCount() const;
    int64_t GetWaitingBytes() const;
    std::chrono::milliseconds GetWaitBudget() const
    {
        return std::chrono::milliseconds(m_waitBudget.load());
    }
    void SetWaitBudget(std::chrono::milliseconds budget) { m_waitBudget.store(budget.count()); }

private:
    // Under m_lock. A place for a request that fits the room, made that many times its bounds;
    // null (nothing taken) for one that does not.
    Ticket* TryAdmit(int64_t bytes, HeldByteCount* caller, int32_t rooms = 1);
    Ticket* TryTake(int64_t bytes, HeldByteCount* caller, int32_t rooms = 1);

    std::atomic<int64_t> m_waitBudget { kWaitBudget.count() };
    // A leaf lock: only the count, the bytes and the waiters' list change under it, and waiters
    // are woken.
    mutable std::mutex m_lock;
    int32_t m_waiting = 0;
    int64_t m_bytes = 0;
    // How many requests were handed back so far, and whether a wait saw none for its whole budget.
    int64_t m_givenBack = 0;
    bool m_stalled = false;
    // The events of the threads that wait for room, each set when room is given back.
    std::vector<WaitableEvent*> m_waiters;
};

// Holds one request's place, its count and its bytes, while a share of it lives: the request's,
// then its event's. Its bytes count among the caller's waiting requests, when given.
class RequestRoom::Ticket final : public HeldByteCount {
public:
    Ticket(Places& places, int64_t bytes, HeldByteCount* caller)
        : HeldByteCount(caller)
        , m_places(&places)
        , m_bytes(bytes)
    {
    }
    ~Ticket() override { m_places->GiveBack(m_bytes); }

private:
    const RefPtr<Places> m_places;
    const int64_t m_bytes;
};

RequestRoom::RequestRoom()
    : m_places(new Places)
{
}

RequestRoom::~RequestRoom() = default;

HeldBytes RequestRoom::Take(int64_t bytes, const BridgeCaller& caller, bool readsWait)
{
    return m_places->Take(bytes, caller, readsWait);
}

int32_t RequestRoom::GetWaitingCount() const
{
    return m_places->GetWaitingCount();
}

int64_t RequestRoom::GetWaitingBytes() const
{
    return m_places->GetWaitingBytes();
}

std::chrono::milliseconds RequestRoom::GetWaitBudget() const
{
    return m_places->GetWaitBudget();
}

void RequestRoom::SetWaitBudget(std::chrono::milliseconds budget)
{
    m_places->SetWaitBudget(budget);
}

int32_t RequestRoom::Places::GetWaitingCount() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_waiting;
}

int64_t RequestRoom::Places::GetWaitingBytes() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_bytes;
}

RequestRoom::Ticket* RequestRoom::Places::TryAdmit(
    int64_t bytes, HeldByteCount* caller, int32_t rooms)
{
    if (m_waiting >= rooms * kMaxWaiting)
        return nullptr;
    if (m_waiting > 0 && m_bytes + bytes > rooms * kMaxWaitingBytes)
        return nullptr;
    ++m_waiting;
    m_bytes += bytes;
    return new Ticket(*this, bytes, caller);
}

RequestRoom::Ticket* RequestRoom::Places::TryTake(
    int64_t bytes, HeldByteCount* caller, int32_t rooms)
{
    std::lock_guard<std::mutex> lock(m_lock);
    return TryAdmit(bytes, caller, rooms);
}

HeldBytes RequestRoom::Places::Take(int64_t bytes, const BridgeCaller& caller, bool readsWait)
{
    if (caller.IsCutOff())
        return {};
    bytes += kPostedRequestBytes;
    HeldByteCount* const counted = readsWait ? &caller.GetWaiting() : nullptr;
    // The share is made outside the lock: a ticket given back takes it.
    if (Ticket* ticket = TryTake(bytes, counted))
        return HeldBytes(*ticket, bytes);
    if (SceneContext::Current())
        return {};
    // The browser thread waits for this one (an observer's callback), and what waits of this
    // browser's is given back only once it has run on: the thread has a second room of its own.
    if (AwaitedByBrowser::IsCurrentThread()) {
        if (Ticket* ticket = TryTake(bytes, counted, 2))
            return HeldBytes(*ticket, bytes);
        return {};
    }

    const Clock::time_point deadline
        = Clock::now() + std::chrono::milliseconds(m_waitBudget.load());
    WaitableEvent given;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_waiters.push_back(&given);
    }
    struct Leave {
        Places& room;
        WaitableEvent& given;
        ~Leave()
        {
            std::lock_guard<std::mutex> lock(room.m_lock);
            room.m_waiters.erase(std::find(room.m_waiters.begin(), room.m_waiters.end(), &given));
        }
    } leave { *this, given };
    std::optional<int64_t> givenBackBefore;
    for (;;) {
        Ticket* ticket = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            ticket = TryAdmit(bytes, counted);
            if (!ticket && m_stalled)
                return {};
            givenBackBefore = givenBackBefore.value_or(m_givenBack);
            // Under the lock: room given back from now on sets it again.
            given.Reset();
        }
        if (ticket)
            return HeldBytes(*ticket, bytes);
        if (caller.IsCutOff())
            return {};
        const Clock::time_point now = Clock::now();
        if (now >= deadline) {
            std::lock_guard<std::mutex> lock(m_lock);
            m_stalled = m_givenBack == *givenBackBefore;
            return {};
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
        // Pumped: a thread that serves a queue of the engine (the UI side's) goes on serving it.
        (void)given.WaitTimeout(static_cast<uint32_t>(std::min(left, kLookAgain).count()), true);
    }
}

void RequestRoom::Places::GiveBack(int64_t bytes)
{
    std::lock_guard<std::mutex> lock(m_lock);
    --m_waiting;
    m_bytes -= bytes;
    ++m_givenBack;
    m_stalled = false;
    // Waiters are woken once the room is half empty, not for every request handled: each then
    // posts a run of requests rather than one per thread switch.
    if (m_waiting > kMaxWaiting / 2 || m_bytes > kMaxWaitingBytes / 2)
        return;
    for (WaitableEvent* waiter : m_waiters)
        waiter->Set();
}

} // namespace orbisk

#include "bridge/RequestRoom.h"

#include "bridge/BridgeCaller.h"
#include "platform/sys/SyncHandle.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

namespace orbisk {
namespace {

using namespace std::chrono_literals;

// A room filled to one of its bounds: every request but the last of eachBytes, the last of
// lastBytes, so that one more of lastBytes + 1 does not fit.
struct Fill {
    const char* bound;
    int32_t count;
    int64_t eachBytes;
    int64_t lastBytes;
};
constexpr int64_t kFirst = 1000 + kPostedRequestBytes;
constexpr Fill kFills[] = {
    { "number", RequestRoom::kMaxWaiting, 0, 0 },
    { "bytes", 2, 1000, RequestRoom::kMaxWaitingBytes - kFirst - kPostedRequestBytes },
};

std::vector<HeldBytes> FillRoom(RequestRoom& room, const Fill& fill)
{
    std::vector<HeldBytes> taken;
    for (int32_t i = 0; i + 1 < fill.count; ++i)
        taken.push_back(room.Take(fill.eachBytes, BridgeCaller::Current()));
    taken.push_back(room.Take(fill.lastBytes, BridgeCaller::Current()));
    return taken;
}

// The room takes requests up to its number and its bytes and not one more; the one refused holds
// nothing, and a place handed back takes the next.
TEST(RequestRoomTest, TakesRequestsUpToEachBoundAndNotOneMore)
{
    const RefPtr<RequestRoom> room(new RequestRoom);
    room->SetWaitBudget(0ms);
    for (const Fill& fill : kFills) {
        SCOPED_TRACE(fill.bound);
        std::vector<HeldBytes> taken = FillRoom(*room, fill);
        for (const HeldBytes& place : taken)
            ASSERT_GT(place.GetBytes(), 0);
        const int64_t full = room->GetWaitingBytes();
        EXPECT_EQ(room->Take(fill.lastBytes + 1, BridgeCaller::Current()).GetBytes(), 0);
        EXPECT_EQ(room->GetWaitingCount(), fill.count);
        EXPECT_EQ(room->GetWaitingBytes(), full);

        taken.pop_back();
        EXPECT_GT(room->Take(fill.lastBytes, BridgeCaller::Current()).GetBytes(), 0);
        taken.clear();
        EXPECT_EQ(room->GetWaitingCount(), 0);
        EXPECT_EQ(room->GetWaitingBytes(), 0);
    }
}

// Runs a poster thread's own work from inside its pumped waits, as the UI thread's queue runs.
class RunsWhileWaiting final : public PumpHook {
public:
    explicit RunsWhileWaiting(std::function<void()> work)
        : m_work(std::move(work))
    {
    }
    void Dispatch() override { m_work(); }

private:
    std::function<void()> m_work;
};

// A request that does not fit waits until the engine hands back a place, then goes: whether the
// place comes from another thread, or from work that the waiting thread itself runs meanwhile.
// The handing back comes only once the poster waits, so a poster that did not wait is refused.
TEST(RequestRoomTest, APosterThatDoesNotFitWaitsForRoomAndThenGoes)
{
    const RefPtr<RequestRoom> room(new RequestRoom);
    // Far longer than the room takes to come: a poster that waits without running its own work
    // is refused, not left waiting for good.
    room->SetWaitBudget(10s);
    for (const Fill& fill : kFills) {
        for (const bool ownWork : { false, true }) {
            SCOPED_TRACE(fill.bound);
            SCOPED_TRACE(ownWork ? "the waiting thread's own work" : "another thread");
            std::vector<HeldBytes> taken = FillRoom(*room, fill);
            ASSERT_EQ(room->GetWaitingCount(), fill.count);
            WaitableEvent waiting;
            bool got = false;
            std::thread poster([&] {
                RunsWhileWaiting hook([&] {
                    if (ownWork)
                        taken.clear();
                    waiting.Set();
                });
                SetThreadPumpHook(&hook);
                got = room->Take(fill.lastBytes + 1, BridgeCaller::Current()).GetBytes() > 0;
                SetThreadPumpHook(nullptr);
                waiting.Set();
            });
            EXPECT_TRUE(waiting.WaitTimeout(60000));
            if (!ownWork)
                taken.clear();
            poster.join();
            EXPECT_TRUE(got);
            EXPECT_EQ(room->GetWaitingCount(), 0);
            EXPECT_EQ(room->GetWaitingBytes(), 0);
        }
    }
}

} // namespace
} // namespace orbisk

#include "bridge/RequestRoom.h"

#include "bridge/BridgeCaller.h"
#include "runtime/BrowserAccount.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace orbisk {
namespace {

using namespace std::chrono_literals;

// What a room holds is held against its browser's account too, and a request also waits for the
// room that the account leaves.
TEST(RequestRoomTest, HoldsAgainstTheAccountAndWaitsForItsRoom)
{
    const RefPtr<BrowserAccount> account(new BrowserAccount);
    // Others leave the account 1 MB.
    const int64_t kept = BrowserAccount::kMaxBytes - (1 << 20);
    ASSERT_TRUE(account->TryCharge(kept));
    const RefPtr<RequestRoom> room(new RequestRoom(nullptr, *account));
    room->SetWaitBudget(100ms);
    RefPtr<MwObject> small = room->Take(1000, BridgeCaller::Current());
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(account->GetHeldCount().GetBytes(), 1000 + kPostedRequestBytes);
    EXPECT_EQ(room->Take(1 << 20, BridgeCaller::Current()), nullptr);
    EXPECT_EQ(account->GetBytes(), kept + 1000 + kPostedRequestBytes);
    small = nullptr;
    EXPECT_EQ(account->GetHeldCount().GetBytes(), 0);

    room->SetWaitBudget(std::chrono::hours(1));
    std::thread poster([&] {
        RefPtr<MwObject> large = room->Take(1 << 20, BridgeCaller::Current());
        EXPECT_NE(large, nullptr);
        EXPECT_EQ(account->GetHeldCount().GetBytes(), (1 << 20) + kPostedRequestBytes);
    });
    account->Refund(3 << 20);
    poster.join();
    EXPECT_EQ(account->GetHeldCount().GetBytes(), 0);
    account->Refund(kept - (3 << 20));
    EXPECT_EQ(account->GetBytes(), 0);
}

// The room takes requests up to its number and its bytes and not one more; the one refused holds
// nothing, and a place handed back takes the next.
TEST(RequestRoomTest, TakesRequestsUpToEachBoundAndNotOneMore)
{
    const RefPtr<BrowserAccount> account(new BrowserAccount);
    const RefPtr<RequestRoom> room(new RequestRoom(nullptr, *account));
    room->SetWaitBudget(0ms);
    struct Case {
        const char* bound;
        int32_t count;
        // The bytes of every request but the last, and of the last.
        int64_t eachBytes;
        int64_t lastBytes;
    };
    constexpr int64_t kFirst = 1000 + kPostedRequestBytes;
    for (const Case& c : { Case { "number", RequestRoom::kMaxWaiting, 0, 0 },
             { "bytes", 2, 1000, RequestRoom::kMaxWaitingBytes - kFirst - kPostedRequestBytes } }) {
        SCOPED_TRACE(c.bound);
        std::vector<RefPtr<MwObject>> taken;
        for (int32_t i = 0; i + 1 < c.count; ++i)
            taken.push_back(room->Take(c.eachBytes, BridgeCaller::Current()));
        taken.push_back(room->Take(c.lastBytes, BridgeCaller::Current()));
        for (const RefPtr<MwObject>& ticket : taken)
            ASSERT_NE(ticket, nullptr);
        const int64_t full = room->GetWaitingBytes();
        EXPECT_EQ(account->GetBytes(), full);
        EXPECT_EQ(room->Take(c.lastBytes + 1, BridgeCaller::Current()), nullptr);
        EXPECT_EQ(room->GetWaitingCount(), c.count);
        EXPECT_EQ(room->GetWaitingBytes(), full);
        EXPECT_EQ(account->GetBytes(), full);

        taken.pop_back();
        EXPECT_NE(room->Take(c.lastBytes, BridgeCaller::Current()), nullptr);
        taken.clear();
        EXPECT_EQ(room->GetWaitingCount(), 0);
        EXPECT_EQ(account->GetBytes(), 0);
    }
}

} // namespace
} // namespace orbisk

#include "bridge/RequestRoom.h"

#include "bridge/BridgeCaller.h"
#include "runtime/BrowserAccount.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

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

} // namespace
} // namespace orbisk

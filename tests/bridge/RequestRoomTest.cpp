#include "bridge/RequestRoom.h"

#include "bridge/BridgeCaller.h"
#include "core/HeldBytes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace orbisk {
namespace {

// What a room holds counts in its parent's count too, and a request also waits for the room that
// the bound outside this one (the browser's whole account) leaves.
TEST(RequestRoomTest, CountsInItsParentAndWaitsForTheRoomOutside)
{
    using namespace std::chrono_literals;
    const RefPtr<HeldByteCount> account(new HeldByteCount);
    std::atomic<int64_t> accountBound { 1 << 20 };
    const RefPtr<RequestRoom> room(
        new RequestRoom(account.Get(), [&] { return accountBound.load() - account->GetBytes(); }));
    room->SetWaitBudget(100ms);
    RefPtr<MwObject> small = room->Take(1000, BridgeCaller::Current());
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(account->GetBytes(), 1000 + kPostedRequestBytes);
    EXPECT_EQ(room->Take(1 << 20, BridgeCaller::Current()), nullptr);
    small = nullptr;
    EXPECT_EQ(account->GetBytes(), 0);

    room->SetWaitBudget(std::chrono::hours(1));
    std::thread poster([&] {
        RefPtr<MwObject> large = room->Take(1 << 20, BridgeCaller::Current());
        EXPECT_NE(large, nullptr);
        EXPECT_EQ(account->GetBytes(), (1 << 20) + kPostedRequestBytes);
    });
    accountBound = 4 << 20;
    poster.join();
    EXPECT_EQ(account->GetBytes(), 0);
}

} // namespace
} // namespace orbisk

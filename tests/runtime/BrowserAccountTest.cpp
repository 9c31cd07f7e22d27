#include "runtime/BrowserAccount.h"

#include "engine/EngineBrowserPort.h"
#include "runtime/MwSystem.h"

#include <gtest/gtest.h>

#include <array>
#include <thread>
#include <utility>
#include <vector>

namespace orbisk {
namespace {

constexpr int64_t kMegabyte = int64_t { 1 } << 20;

// Holds and charges take all they ask or nothing, whether they go to the account's own count, a
// maker's count beneath it or the values it keeps; the room left never falls below 0.
TEST(BrowserAccountTest, TakesAllOrNothingAndCountsWhatMakersHoldBeneathIt)
{
    const RefPtr<BrowserAccount> account(new BrowserAccount);
    const RefPtr<HeldByteCount> maker(new HeldByteCount(&account->GetHeldCount()));
    HeldBytes own;
    ASSERT_TRUE(account->TryHold(*maker, 100 * kMegabyte, own));
    EXPECT_EQ(maker->GetBytes(), 100 * kMegabyte);
    ASSERT_TRUE(account->TryCharge(100 * kMegabyte));
    EXPECT_EQ(account->GetBytes(), 200 * kMegabyte);
    EXPECT_EQ(account->GetRoom(), BrowserAccount::kMaxBytes - 200 * kMegabyte);

    HeldBytes refused;
    for (int64_t bytes : { BrowserAccount::kMaxBytes, 57 * kMegabyte, int64_t { -1 } }) {
        SCOPED_TRACE(bytes);
        EXPECT_FALSE(account->TryHold(account->GetHeldCount(), bytes, refused));
        EXPECT_FALSE(account->TryHold(*maker, bytes, refused));
        EXPECT_FALSE(account->TryCharge(bytes));
        EXPECT_EQ(refused.GetBytes(), 0);
        EXPECT_EQ(account->GetBytes(), 200 * kMegabyte);
        EXPECT_EQ(maker->GetBytes(), 100 * kMegabyte);
    }
    HeldBytes last;
    ASSERT_TRUE(account->TryHold(account->GetHeldCount(), 56 * kMegabyte, last));
    EXPECT_EQ(account->GetRoom(), 0);
    EXPECT_FALSE(account->TryCharge(1));

    own = HeldBytes();
    last = HeldBytes();
    account->Refund(100 * kMegabyte);
    EXPECT_EQ(account->GetBytes(), 0);
    EXPECT_EQ(maker->GetBytes(), 0);
}

// Threads that hold and charge at once never take together more than the account holds, and
// each is given all it asked or nothing: the account ends full to within one request each.
TEST(BrowserAccountTest, ThreadsChargingAtOnceStayWithinTheBound)
{
    const RefPtr<BrowserAccount> account(new BrowserAccount);
    constexpr int kThreads = 8;
    std::array<std::vector<HeldBytes>, kThreads> held;
    std::array<int64_t, kThreads> charged {};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const RefPtr<HeldByteCount> own(new HeldByteCount(&account->GetHeldCount()));
            for (int i = 0; i < 200; ++i) {
                HeldBytes bytes;
                if (account->TryHold(*own, kMegabyte, bytes))
                    held[t].push_back(std::move(bytes));
                if (account->TryCharge(kMegabyte / 2))
                    charged[t] += kMegabyte / 2;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    int64_t taken = 0;
    for (int t = 0; t < kThreads; ++t) {
        for (const HeldBytes& bytes : held[t])
            taken += bytes.GetBytes();
        taken += charged[t];
    }
    EXPECT_EQ(account->GetBytes(), taken);
    EXPECT_LE(taken, BrowserAccount::kMaxBytes);
    EXPECT_GT(taken, BrowserAccount::kMaxBytes - kThreads * kMegabyte);
    for (int t = 0; t < kThreads; ++t) {
        held[t].clear();
        account->Refund(charged[t]);
    }
    EXPECT_EQ(account->GetBytes(), 0);
}

// A registered browser's port hands out its account until the browser is let go of; what is
// still held against the account keeps it, and gives its bytes back, after that. A port of no
// registered browser has none.
TEST(BrowserAccountTest, TheBrowsersPortHandsOutItsAccountWhileItIsRegistered)
{
    StartSystem();
    int browser = 0;
    EXPECT_FALSE(MakeEnginePort(&browser)->GetAccount());
    const RefPtr<BrowserPort> port = RegisterBrowser(&browser);
    ASSERT_TRUE(port);
    RefPtr<BrowserAccount> account = port->GetAccount();
    ASSERT_TRUE(account);
    EXPECT_EQ(port->GetAccount().Get(), account.Get());
    HeldBytes held;
    ASSERT_TRUE(account->TryHold(account->GetHeldCount(), kMegabyte, held));
    UnregisterBrowser(*port);
    EXPECT_FALSE(port->GetAccount());
    account = nullptr;
    held = HeldBytes();
    StopSystem();
}

} // namespace
} // namespace orbisk

#include "runtime/BrowserAccount.h"

#include <algorithm>
#include <utility>

namespace orbisk {

int64_t BrowserAccount::GetRoom() const
{
    return std::max<int64_t>(kMaxBytes - GetBytes(), 0);
}

// Taken first and given back when they passed the bound: two threads that charge at once never
// both fit where only one of them does. The counts are sequentially consistent for that: each
// thread's look at the sum comes after its own charge in one order that every thread sees.
bool BrowserAccount::TryHold(HeldByteCount& count, int64_t bytes, HeldBytes& held)
{
    if (bytes < 0 || bytes > kMaxBytes)
        return false;
    HeldBytes taken(count, bytes);
    if (GetBytes() > kMaxBytes)
        return false;
    held = std::move(taken);
    return true;
}

bool BrowserAccount::TryCharge(int64_t bytes)
{
    if (bytes < 0 || bytes > kMaxBytes)
        return false;
    m_kept.fetch_add(bytes);
    if (GetBytes() > kMaxBytes) {
        Refund(bytes);
        return false;
    }
    return true;
}

namespace {

bool TryChargeUpTo(std::atomic<int64_t>& count, int64_t amount, int64_t bound)
{
    if (amount < 0 || amount > bound)
        return false;
    if (count.fetch_add(amount) + amount > bound) {
        count.fetch_sub(amount);
        return false;
    }
    return true;
}

} // namespace

bool BrowserAccount::TryChargeMeshes(int64_t elements, int64_t bound)
{
    return TryChargeUpTo(m_meshes, elements, bound);
}

bool BrowserAccount::TryChargeMeshFiles(int64_t bytes, int64_t bound)
{
    return TryChargeUpTo(m_meshFiles, bytes, bound);
}

} // namespace orbisk

#include "runtime/BrowserAccount.h"

#include <algorithm>
#include <utility>

namespace orbisk {

int64_t BrowserAccount::GetRoom() const
{
    return std::max<int64_t>(kMaxBytes - GetBytes(), 0);
}

// Taken first and given back when they passed the bound: two threads that charge at once never
// both fit where only one of them does.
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
    m_kept.fetch_add(bytes, std::memory_order_relaxed);
    if (GetBytes() > kMaxBytes) {
        Refund(bytes);
        return false;
    }
    return true;
}

} // namespace orbisk

#pragma once

#include "platform/sys/RefPtr.h"
#include "runtime/MwObject.h"

#include <atomic>
#include <cstdint>

namespace orbisk {

// One thread that reaches browsers through the bridge: a host program's thread, a COM script's
// worker. A request it posts waits from its post until the engine lets go of it (handled, or
// dropped with a closing browser or a stopping engine). Its requests are refused once it has
// kMaxWaiting waiting, and all of them, posted or called, once it is cut off. Any thread.
class BridgeCaller final : public MwObject {
    ORBISK_TYPE(BridgeCaller, MwObject)

    // Far more than a host posts between two passes of a busy browser, far less than fills
    // memory: a caller that posts faster than the browser thread handles gets errors, not a queue
    // that grows while it calls.
    static constexpr int32_t kMaxWaiting = 1024;

    // The calling thread's caller: the one set for it, else one of its own, made at its first use.
    static BridgeCaller& Current();
    // The calling thread acts as that caller from now on (null: as one of its own).
    static void SetCurrent(BridgeCaller* caller);

    // For a caller that may no longer reach the engine (a COM script whose call was given up on).
    void CutOff() { m_cutOff.store(true, std::memory_order_release); }
    bool IsCutOff() const { return m_cutOff.load(std::memory_order_acquire); }

    // A ticket for one more posted request, which the request holds until it goes; null (nothing
    // counted) when the caller is cut off or has kMaxWaiting requests waiting.
    RefPtr<MwObject> TakeTicket();
    int32_t GetWaitingCount() const { return m_waiting.load(std::memory_order_acquire); }

private:
    class Ticket;

    std::atomic<int32_t> m_waiting { 0 };
    std::atomic<bool> m_cutOff { false };
};

} // namespace orbisk

#pragma once

#include "core/HeldBytes.h"
#include "platform/sys/RefPtr.h"
#include "runtime/MwObject.h"

#include <atomic>

namespace orbisk {

// One thread that reaches browsers through the bridge: a host program's thread, a COM script's
// worker. Once it is cut off, everything it asks, posted or called, is refused; a request of its
// that waits for room in a browser (bridge/RequestRoom.h) gives up. Any thread.
class BridgeCaller final : public MwObject {
    ORBISK_TYPE(BridgeCaller, MwObject)

    // The calling thread's caller: the one set for it, else one of its own, made at its first use.
    static BridgeCaller& Current();
    // The calling thread acts as that caller from now on (null: as one of its own).
    static void SetCurrent(BridgeCaller* caller);

    // For a caller that may no longer reach the engine (a COM script whose call was given up on).
    void CutOff() { m_cutOff.store(true, std::memory_order_release); }
    bool IsCutOff() const { return m_cutOff.load(std::memory_order_acquire); }

    // The bytes of the caller's requests posted to the browser thread, of every browser, that
    // have not been handled yet (bridge/RequestRoom.h): none once each of its writes has been
    // handled, a write to an eventIn with its step. Its reads wait for that; other threads' reads
    // need not.
    HeldByteCount& GetWaiting() const { return *m_waiting; }

private:
    std::atomic<bool> m_cutOff { false };
    const RefPtr<HeldByteCount> m_waiting { new HeldByteCount };
};

} // namespace orbisk

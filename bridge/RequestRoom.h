#pragma once

#include "core/HeldBytes.h"
#include "platform/sys/RefPtr.h"
#include "runtime/BrowserSlots.h"
#include "runtime/MwObject.h"

#include <chrono>
#include <cstdint>

namespace orbisk {

class BridgeCaller;
class WaitableEvent;

// What a posted request costs besides the memory its arguments hold: its message, its place in
// the receiving queue and its ticket.
inline constexpr int64_t kPostedRequestBytes = 256;

// The requests the bridge posted to one browser (to its browser thread or its UI side) that wait
// to be handled, from every thread that reaches the browser: their number and their bytes are
// bounded for the browser as a whole. A request holds its place until it has been handled: a
// write to an eventIn hands its place on to its event, which holds it until its step has run, so
// that writes waiting in a busy world's queues count as well (a Script waiting for its code takes
// the events it keeps into its own charge instead). The room is a bound of its own beside
// the browser's account: what the world's scripts keep never takes a host's room, so a world cannot
// refuse its host. A request that does not fit waits for room while the engine handles what waits;
// a thread that pumps runs its own queue meanwhile, so that what the browser needs from that thread
// still comes. A request is refused only when no room comes within the wait budget (the browser is
// stuck, or closing), when its caller is cut off, or when the calling thread holds a browser
// selected: that is the browser thread, or a thread that holds the instance lock the browser
// thread needs to make room. A thread that the browser thread waits for (AwaitedByBrowser: an
// observer's callback) never waits: its requests may fill a second room's worth beyond the bound,
// and are refused at once past that. Once a wait found the browser handling nothing for the whole
// budget, requests that do not fit are refused at once until it hands back one of those waiting, so
// that a stuck browser costs a caller one budget, not one per call. The bridge's slot of a browser.
// Any thread.
class RequestRoom final : public BrowserSlot {
public:
    // Far more than a host posts between two passes of a busy browser; the bytes bound what a few
    // large values or texts may hold at once. A single request larger than that still goes, alone:
    // its value was copied from the caller's before it asks, and nothing else is taken until the
    // engine lets go of it, so what waits stays within the larger of the bound and that one copy.
    static constexpr int32_t kMaxWaiting = 1024;
    static constexpr int64_t kMaxWaitingBytes = int64_t { 16 } << 20;
    // How long a request waits for room before it is refused: a browser that handles nothing for
    // that long is stuck or going.
    static constexpr std::chrono::milliseconds kWaitBudget { 5000 };

    RequestRoom();
    ~RequestRoom() override;

    // A share holding a place for a request of that many bytes (with kPostedRequestBytes), which
    // the request holds until it has been handled (MwMessage::HoldBytes); waits for room when
    // there is none. The share counts among the caller's waiting requests too
    // (BridgeCaller::GetWaiting) when it is one its reads wait for. Empty (no bytes) when refused
    // (see the class comment).
    HeldBytes Take(int64_t bytes, const BridgeCaller& caller, bool readsWait = true);

    int32_t GetWaitingCount() const;
    int64_t GetWaitingBytes() const;

    // The budget of a request's wait for room, and of a host's call's wait for its answer
    // (bridge/BridgeRequests.h).
    std::chrono::milliseconds GetWaitBudget() const;
    void SetWaitBudget(std::chrono::milliseconds budget);

private:
    class Places;
    class Ticket;

    // What the tickets hold: the slot goes with its browser while requests still wait.
    const RefPtr<Places> m_places;
};

} // namespace orbisk

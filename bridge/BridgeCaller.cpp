#include "bridge/BridgeCaller.h"

namespace orbisk {
namespace {

thread_local RefPtr<BridgeCaller> t_caller;

} // namespace

// Counts one waiting request of its caller while it lives.
class BridgeCaller::Ticket final : public MwObject {
public:
    explicit Ticket(BridgeCaller& caller)
        : m_caller(&caller)
    {
    }
    ~Ticket() override { m_caller->m_waiting.fetch_sub(1, std::memory_order_acq_rel); }

private:
    const RefPtr<BridgeCaller> m_caller;
};

BridgeCaller& BridgeCaller::Current()
{
    if (!t_caller)
        t_caller = RefPtr<BridgeCaller>(new BridgeCaller);
    return *t_caller.Get();
}

void BridgeCaller::SetCurrent(BridgeCaller* caller)
{
    t_caller = caller;
}

RefPtr<MwObject> BridgeCaller::TakeTicket()
{
    if (IsCutOff())
        return nullptr;
    int32_t waiting = m_waiting.load(std::memory_order_relaxed);
    do {
        if (waiting >= kMaxWaiting)
            return nullptr;
    } while (!m_waiting.compare_exchange_weak(waiting, waiting + 1, std::memory_order_acq_rel));
    return RefPtr<MwObject>(new Ticket(*this));
}

} // namespace orbisk

/*
 * The thread's slot holds a counted reference; after SetCurrent(null) the next Current() makes a
 * new caller.
 */
#include "bridge/BridgeCaller.h"

namespace orbisk {
namespace {

thread_local RefPtr<BridgeCaller> t_caller;

} // namespace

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

} // namespace orbisk

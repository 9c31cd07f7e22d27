/*
 * Holds the process-wide bridge lock and a per-thread mark, so registering one thread leaves every
 * other thread as it was.
 */
#include "bridge/BridgeObject.h"

#include <mutex>

namespace orbisk {
namespace {

thread_local bool t_registeredThread = false;

} // namespace

std::mutex& BridgeLock()
{
    static std::mutex s_lock;
    return s_lock;
}

void RegisterCurrentThread()
{
    t_registeredThread = true;
}

void UnregisterCurrentThread()
{
    t_registeredThread = false;
}

bool IsCurrentThreadRegistered()
{
    return t_registeredThread;
}

} // namespace orbisk

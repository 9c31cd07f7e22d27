/*
 * Answers each Java request as unavailable: queries and registrations return false, starting
 * returns null after one error message, and console lines pass to the control host if one is
 * running.
 */
#include "control/JavaVm.h"

#include "control/HostServices.h"
#include "control/OrbiskModule.h"
#include "runtime/ConsoleReports.h"

#include <atomic>

namespace orbisk::control {

namespace {

constexpr int32_t kMsgJavaVmNotInstalled = 10013;

std::atomic<bool> g_reported { false };

} // namespace

bool IsJavaVmInstalled()
{
    return false;
}

IUnknown* StartJavaSupport()
{
    // exchange sets the flag and returns its old value in one step, so threads arriving together
    // post one message.
    if (!g_reported.exchange(true))
        PostErrorMessage(nullptr, {}, kSeverityError, kMsgJavaVmNotInstalled);
    return nullptr;
}

void LogJavaConsoleLine(std::string_view text)
{
    if (ControlHost* host = GetControlHost())
        host->AddJavaLogLine(text);
}

bool AddJavaClassPath()
{
    return false;
}

bool RemoveJavaClassPath()
{
    return false;
}

bool RegisterJavaClasses()
{
    return false;
}

bool UnregisterJavaClasses()
{
    return false;
}

} // namespace orbisk::control

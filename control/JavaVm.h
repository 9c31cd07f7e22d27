#pragma once

#include <string>
#include <string_view>

namespace orbisk {
struct IUnknown;
}

namespace orbisk::control {

// Java scripts are not supported here: there is no Java virtual machine to start, so none of
// these ever has one, and the class path and class registrations have nothing to change.
bool IsJavaVmInstalled();
// Null, after reporting once per process that no Java VM is installed. Any thread.
IUnknown* StartJavaSupport();
// A Java console line goes to the console as information. UI thread.
void LogJavaConsoleLine(std::string_view text);
// The class path and class registrations: nothing to do; each answers false.
bool AddJavaClassPath();
bool RemoveJavaClassPath();
bool RegisterJavaClasses();
bool UnregisterJavaClasses();

} // namespace orbisk::control

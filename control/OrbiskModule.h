#pragma once

#include "platform/com/ComTypes.h"
#include "platform/registry/Registry.h"
#include "platform/sys/Api.h"

#include <functional>
#include <string>
#include <string_view>

namespace orbisk {
class UIComponent;
}

namespace orbisk::control {

class ControlHost;

inline constexpr HRESULT SELFREG_E_TYPELIB = MakeHResult(0x80040200);
inline constexpr HRESULT SELFREG_E_CLASS = MakeHResult(0x80040201);

inline constexpr std::string_view kControlProgId = "ORBISK.OrbiskCtrl.1";
inline constexpr std::string_view kControlVersionIndependentProgId = "ORBISK.OrbiskCtrl";
inline constexpr std::string_view kControlTypeName = "Orbisk Control";
inline constexpr std::string_view kPropPageTypeName = "Orbisk Property Page";

// The product's version information, while the engine runs.
class ModuleInfo {
public:
    // Null while no control runs.
    static ModuleInfo* Instance();
    // 0 the product name, 1 its version, 2 the legal notice; empty for any other index.
    std::string GetInfoString(int index) const;
};

// The engine for the controls: the first control starts it on the calling thread (which becomes
// the UI thread: the engine's UI-side queue runs inside its Qt event loop), the last one stops
// it. UI thread.
void StartEngine();
void StopEngine();
bool IsEngineRunning();
// Runs the engine's UI-side queue; every run of the queue on the UI thread goes through here, so
// that a wait can tell it was called from inside one.
void RunUIQueue();
bool IsInsideUIQueueRun();
// Runs work once the run of the queue under way has ended, outside every run (at once outside
// one): what a handler may not do itself, such as wait for the browser thread while that thread
// waits for the handler. The waits of the work run the queue.
void AfterUIQueueRun(std::function<void()> work);
// Runs work once the UI thread has left every pumped wait and run of the queue (at once outside
// them), which use the engine's pump: the work may stop the engine.
void WhenUIThreadIdle(std::function<void()> work);
// Any thread: the program was asked to end. The UI thread's runs of the queue, the one in
// progress too, become short, so that its own close comes before whatever the queue holds.
void HurryUIQueue();
// The engine's UI-side component while the engine runs; null otherwise.
UIComponent* GetEngineUI();
ControlHost* GetControlHost();

// The module's two registration entry points: the control's class, its ProgIDs, its pages, the
// type information and the MIME table, in the settings store. Each step runs even when an
// earlier independent one failed; the result names the first required step that failed.
[[nodiscard]] ORBISK_API HRESULT DllRegisterServer();
[[nodiscard]] ORBISK_API HRESULT DllUnregisterServer();
// The class factories of the control and its pages, for the in-process class registry.
[[nodiscard]] ORBISK_API HRESULT DllGetClassObject(const CLSID& clsid, const IID& iid, void** out);
[[nodiscard]] ORBISK_API HRESULT DllCanUnloadNow();
// Makes the control's classes creatable in this process (CoCreateInstance by class id).
void RegisterClassObjects();
void RevokeClassObjects();

// The path of the module file that serves the classes.
std::string ModulePath();
// Deletes the key with everything below it; false when there was no such key.
bool DeleteRegistryKeyTree(RegistryRoot root, std::string_view key);

} // namespace orbisk::control

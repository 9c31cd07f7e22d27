#include "control/OrbiskModule.h"

#include "control/COrbiskCtrl.h"
#include "control/ControlWindowCalls.h"
#include "control/DotsCredits.h"
#include "control/HostServices.h"
#include "control/OrbiskTypeLibrary.h"
#include "control/PropertyPages.h"
#include "eai/VrmlRegistration.h"
#include "engine/Engine.h"
#include "platform/com/ComModule.h"
#include "platform/sys/DeferredUIWork.h"
#include "platform/sys/ProductInfo.h"
#include "platform/sys/RefPtr.h"
#include "platform/sys/SyncHandle.h"
#include "runtime/ContentTypes.h"
#include "runtime/MwSystem.h"
#include "runtime/UIComponent.h"

#include <QCoreApplication>
#include <QTimer>
#include <dlfcn.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace orbisk::control {

namespace {

// How often the UI thread's event loop runs the engine's UI-side queue when no post woke it: the
// run also follows the keyboard focus, which nothing posts.
constexpr int kQueueIntervalMs = 10;

// The pumped waits and runs of the queue the UI thread is in, and the work kept for the end of
// the outermost run and for the end of them all.
DeferredUIWork g_uiWork;

// The running engine's UI side as other threads reach it to hurry it: set, cleared and hurried
// under the lock, so that it never goes while a thread hurries it. An engine started once the
// program was asked to end is hurried from its start.
std::mutex g_hurryLock;
UIComponent* g_hurryTarget = nullptr;
bool g_hurried = false;

// The UI thread's pump: the pumped waits run the UI-side queue through it, and a post to the queue
// has the event loop run it at once.
class QueuePump final : public PumpHook {
public:
    void Dispatch() override { RunUIQueue(); }

    // UI thread: the event loop's object that runs the queue when woken; null ends the wakes.
    void SetLoopReceiver(QObject* receiver)
    {
        std::lock_guard lock(m_receiverLock);
        m_receiver = receiver;
        m_wakePosted = false;
    }

protected:
    void OnWaitBegin() override { g_uiWork.Enter(); }
    void OnWaitEnd() override { g_uiWork.Leave(); }

    void OnNotify() override
    {
        std::lock_guard lock(m_receiverLock);
        // One wake on its way at a time: the run it starts takes everything posted before it.
        if (!m_receiver || m_wakePosted.exchange(true))
            return;
        QMetaObject::invokeMethod(
            m_receiver,
            [this] {
                m_wakePosted = false;
                RunUIQueue();
            },
            Qt::QueuedConnection);
    }

private:
    std::mutex m_receiverLock;
    QObject* m_receiver = nullptr;
    std::atomic<bool> m_wakePosted { false };
};

struct EngineState {
    ModuleInfo info;
    ControlHost host;
    QueuePump pump;
    PumpHook* previousPump = nullptr;
    std::unique_ptr<QObject> queueWaker;
    std::unique_ptr<QTimer> queueTimer;
    // The running system's UI side, from the start of the engine to its stop.
    UIComponent* ui = nullptr;
};

std::unique_ptr<EngineState>& Engine()
{
    static std::unique_ptr<EngineState> state;
    return state;
}

std::string InterfaceKey(const IID& iid)
{
    return "Interface\\" + FormatGuid(iid);
}

std::string ControlLibraryKey()
{
    return "TypeLib\\" + FormatGuid(LIBID_OrbiskControl);
}

struct ControlInterface {
    const IID* iid;
    std::string_view name;
};

constexpr ControlInterface kControlInterfaces[] = {
    { &IID_DOrbisk, "_DOrbisk" },
    { &IID_DOrbiskEvents, "_DOrbiskEvents" },
    { &IID_IOrbisk, "IOrbisk" },
    { &IID_IOrbiskDeveloper, "IOrbiskDeveloper" },
};

bool RegisterControlTypeLibrary()
{
    RegistryEdit edit;
    const std::string library = ControlLibraryKey() + "\\1.0";
    edit.SetString(RegistryRoot::ClassesRoot, library, "Name", "ORBISKLib");
    edit.SetString(RegistryRoot::ClassesRoot, library, "Module", ModulePath());
    for (const ControlInterface& entry : kControlInterfaces) {
        const std::string key = InterfaceKey(*entry.iid);
        edit.SetString(RegistryRoot::ClassesRoot, key, "Name", entry.name);
        edit.SetString(RegistryRoot::ClassesRoot, key + "\\TypeLib", "Library",
            FormatGuid(LIBID_OrbiskControl));
        edit.SetString(RegistryRoot::ClassesRoot, key + "\\TypeLib", "Version", "1.0");
    }
    return edit.Commit();
}

bool UnregisterControlTypeLibrary()
{
    RegistryEdit edit;
    bool found = edit.DeleteKey(RegistryRoot::ClassesRoot, ControlLibraryKey());
    for (const ControlInterface& entry : kControlInterfaces)
        found = edit.DeleteKey(RegistryRoot::ClassesRoot, InterfaceKey(*entry.iid)) && found;
    return edit.Commit() && found;
}

bool RegisterControlClasses()
{
    const std::string module = ModulePath();
    bool written = ComClassRegistry::RegisterServer(CLSID_OrbiskCtrl, kControlTypeName, module)
        && ComClassRegistry::RegisterServer(CLSID_OrbiskPropPage, kPropPageTypeName, module)
        && ComClassRegistry::RegisterServer(CLSID_DisplayPage, kPropPageTypeName, module);
    if (!written)
        return false;
    const std::string classKey = ComClassRegistry::ClassKey(CLSID_OrbiskCtrl);
    const std::string classId = FormatGuid(CLSID_OrbiskCtrl);
    RegistryEdit edit;
    edit.SetString(RegistryRoot::ClassesRoot, classKey, "ProgID", kControlProgId);
    edit.SetString(RegistryRoot::ClassesRoot, classKey, "VersionIndependentProgID",
        kControlVersionIndependentProgId);
    edit.SetString(
        RegistryRoot::ClassesRoot, classKey, "MiscStatus", std::to_string(kOrbiskMiscStatus));
    edit.SetString(
        RegistryRoot::ClassesRoot, classKey + "\\InprocServer32", "ThreadingModel", "Apartment");
    edit.SetString(RegistryRoot::ClassesRoot, classKey + "\\TypeLib", "Library",
        FormatGuid(LIBID_OrbiskControl));
    edit.SetString(RegistryRoot::ClassesRoot, classKey + "\\TypeLib", "Version", "1.0");
    edit.SetString(
        RegistryRoot::ClassesRoot, std::string(kControlProgId), "Name", kControlTypeName);
    edit.SetString(
        RegistryRoot::ClassesRoot, std::string(kControlProgId) + "\\CLSID", "Id", classId);
    edit.SetString(RegistryRoot::ClassesRoot, std::string(kControlVersionIndependentProgId), "Name",
        kControlTypeName);
    edit.SetString(RegistryRoot::ClassesRoot,
        std::string(kControlVersionIndependentProgId) + "\\CLSID", "Id", classId);
    edit.SetString(RegistryRoot::ClassesRoot,
        std::string(kControlVersionIndependentProgId) + "\\CurVer", "Name", kControlProgId);
    return edit.Commit();
}

bool UnregisterControlClasses()
{
    bool found = ComClassRegistry::UnregisterServer(CLSID_OrbiskCtrl);
    found = ComClassRegistry::UnregisterServer(CLSID_OrbiskPropPage) && found;
    found = ComClassRegistry::UnregisterServer(CLSID_DisplayPage) && found;
    found = DeleteRegistryKeyTree(RegistryRoot::ClassesRoot, kControlProgId) && found;
    DeleteRegistryKeyTree(RegistryRoot::ClassesRoot, kControlVersionIndependentProgId);
    return found;
}

// The classes the module makes, each through a class factory of its own.
template <typename Class> IClassFactory* MakeFactory()
{
    return new ControlClassFactory<Class>();
}

struct ModuleClass {
    const CLSID* clsid;
    IClassFactory* (*makeFactory)();
};

constexpr ModuleClass kModuleClasses[] = {
    { &CLSID_OrbiskCtrl, &MakeFactory<COrbiskCtrl> },
    { &CLSID_OrbiskPropPage, &MakeFactory<PropertyPageObject<COrbiskPropPage>> },
    { &CLSID_DisplayPage, &MakeFactory<PropertyPageObject<CDisplayPage>> },
};

// Only what still holds our own values goes: a type another program registered since stays.
void UnregisterMimeTypes()
{
    RegistryEdit edit;
    for (const MimeRegistration& row : MimeRegistrationTable()) {
        if ((row.flags & 1)
            && edit.GetString(RegistryRoot::ClassesRoot, row.extension, "Content Type")
                == std::optional<std::string>(std::string(row.type)))
            edit.DeleteKey(RegistryRoot::ClassesRoot, row.extension);
        const std::string database = "MIME\\Database\\Content Type\\" + std::string(row.type);
        if ((row.flags & 2)
            && edit.GetString(RegistryRoot::ClassesRoot, database, "Extension")
                == std::optional<std::string>(std::string(row.extension)))
            edit.DeleteKey(RegistryRoot::ClassesRoot, database);
    }
    (void)edit.Commit();
}

} // namespace

ModuleInfo* ModuleInfo::Instance()
{
    return Engine() ? &Engine()->info : nullptr;
}

std::string ModuleInfo::GetInfoString(int index) const
{
    switch (index) {
    case 0:
        return std::string(kProductName);
    case 1:
        return std::string(kProductVersion);
    case 2:
        return std::string(kProductLegalNotice);
    default:
        return {};
    }
}

void StartEngine()
{
    if (Engine())
        return;
    Engine() = std::make_unique<EngineState>();
    AssembleEngine();
    StartSystem();
    UIComponent* ui = MwSystem::Instance()->GetUIComponent();
    Engine()->ui = ui;
    Engine()->host.SetConsoleSink(&window::Console());
    RegisterDotsCredits(true);
    ui->SetHost(&Engine()->host);
    if (QCoreApplication::instance()) {
        Engine()->queueWaker = std::make_unique<QObject>();
        Engine()->pump.SetLoopReceiver(Engine()->queueWaker.get());
    }
    Engine()->previousPump = SetThreadPumpHook(&Engine()->pump);
    ui->AttachUIThread(&Engine()->pump);
    {
        std::lock_guard lock(g_hurryLock);
        g_hurryTarget = ui;
        if (g_hurried)
            ui->Hurry();
    }
    if (QCoreApplication::instance()) {
        // The queue's posts wake the pumped waits and the event loop.
        auto timer = std::make_unique<QTimer>();
        timer->setInterval(kQueueIntervalMs);
        QObject::connect(timer.get(), &QTimer::timeout, [] { RunUIQueue(); });
        timer->start();
        Engine()->queueTimer = std::move(timer);
    }
}

void StopEngine()
{
    if (!Engine())
        return;
    Engine()->queueTimer.reset();
    if (UIComponent* ui = Engine()->ui) {
        // The reports still queued reach the console before it goes.
        RunUIQueue();
        ui->DetachUIThread();
        ui->SetHost(nullptr);
        SetThreadPumpHook(Engine()->previousPump);
    }
    // Posts no longer wake the pump: a wake still queued goes with its receiver.
    Engine()->pump.SetLoopReceiver(nullptr);
    Engine()->queueWaker.reset();
    Engine()->ui = nullptr;
    {
        std::lock_guard lock(g_hurryLock);
        g_hurryTarget = nullptr;
    }
    StopSystem();
    RegisterDotsCredits(false);
    Engine().reset();
}

void RunUIQueue()
{
    UIComponent* ui = Engine() ? Engine()->ui : nullptr;
    if (!ui)
        return;
    g_uiWork.BeginRun();
    ui->Run();
    g_uiWork.EndRun();
}

void AfterUIQueueRun(std::function<void()> work)
{
    g_uiWork.AfterRun(std::move(work));
}

void WhenUIThreadIdle(std::function<void()> work)
{
    g_uiWork.WhenIdle(std::move(work));
}

void HurryUIQueue()
{
    std::lock_guard lock(g_hurryLock);
    g_hurried = true;
    if (g_hurryTarget)
        g_hurryTarget->Hurry();
}

bool IsInsideUIQueueRun()
{
    return g_uiWork.IsInsideRun();
}

bool IsEngineRunning()
{
    return Engine() != nullptr;
}

UIComponent* GetEngineUI()
{
    return Engine() ? Engine()->ui : nullptr;
}

ControlHost* GetControlHost()
{
    return Engine() ? &Engine()->host : nullptr;
}

std::string ModulePath()
{
    Dl_info info {};
    if (dladdr(reinterpret_cast<const void*>(&ModulePath), &info) && info.dli_fname)
        return info.dli_fname;
    return {};
}

bool DeleteRegistryKeyTree(RegistryRoot root, std::string_view key)
{
    return Registry::DeleteKey(root, key);
}

HRESULT DllRegisterServer()
{
    // Each step runs whatever an earlier one did; the result names the first required failure.
    const bool library = RegisterControlTypeLibrary();
    const bool classes = RegisterControlClasses();
    RegisterTypeLibrary();
    (void)RegisterMimeTypes();
    if (!library)
        return SELFREG_E_TYPELIB;
    return classes ? S_OK : SELFREG_E_CLASS;
}

HRESULT DllUnregisterServer()
{
    const bool library = UnregisterControlTypeLibrary();
    const bool classes = UnregisterControlClasses();
    UnregisterInterfaces();
    UnregisterTypeLibrary();
    UnregisterMimeTypes();
    if (!library)
        return SELFREG_E_TYPELIB;
    return classes ? S_OK : SELFREG_E_CLASS;
}

HRESULT DllGetClassObject(const CLSID& clsid, const IID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    for (const ModuleClass& entry : kModuleClasses) {
        if (*entry.clsid != clsid)
            continue;
        IClassFactory* factory = entry.makeFactory();
        factory->AddRef();
        const HRESULT result = factory->QueryInterface(iid, out);
        factory->Release();
        return result;
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT DllCanUnloadNow()
{
    return ComModule::CanUnloadNow();
}

void RegisterClassObjects()
{
    for (const ModuleClass& entry : kModuleClasses) {
        RefPtr<IClassFactory> factory(entry.makeFactory());
        (void)ComClassRegistry::RegisterClassObject(*entry.clsid, factory.Get());
    }
}

void RevokeClassObjects()
{
    for (const ModuleClass& entry : kModuleClasses)
        (void)ComClassRegistry::RevokeClassObject(*entry.clsid);
}

} // namespace orbisk::control

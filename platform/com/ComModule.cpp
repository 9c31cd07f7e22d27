/*
 * Keeps the process-wide state behind in-process object creation: two atomic counters that decide
 * whether the module may be unloaded, and a mutex-guarded map from class id to factory.
 * CoCreateInstance needs both halves of a registration, the key in the settings store and a
 * factory in the map, and separate calls write them. It checks the key first, then takes a
 * reference to the factory under the lock and calls it with the lock released.
 */
#include "platform/com/ComModule.h"

#include "platform/registry/Registry.h"

#include <atomic>
#include <map>
#include <mutex>

namespace orbisk {

namespace {

std::atomic<int32_t> g_liveObjects { 0 };
std::atomic<int32_t> g_serverLocks { 0 };

// GUID defines equality only, so the map needs this order. Fields are compared from data1 down and
// the array last, byte by byte; equal ids compare as neither less, as std::map requires.
struct GuidLess {
    bool operator()(const GUID& a, const GUID& b) const
    {
        if (a.data1 != b.data1)
            return a.data1 < b.data1;
        if (a.data2 != b.data2)
            return a.data2 < b.data2;
        if (a.data3 != b.data3)
            return a.data3 < b.data3;
        return a.data4 < b.data4;
    }
};

struct ClassObjects {
    std::mutex lock;
    std::map<CLSID, IClassFactory*, GuidLess> factories;
};

ClassObjects& GetClassObjects()
{
    static ClassObjects s_objects;
    return s_objects;
}

} // namespace

void ComModule::ObjectMade()
{
    g_liveObjects.fetch_add(1, std::memory_order_relaxed);
}

void ComModule::ObjectGone()
{
    g_liveObjects.fetch_sub(1, std::memory_order_acq_rel);
}

int32_t ComModule::LiveObjects()
{
    return g_liveObjects.load(std::memory_order_acquire);
}

void ComModule::LockServer(bool lock)
{
    if (lock) {
        g_serverLocks.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    // An unlock without its lock is ignored: a count below zero would keep the module loaded
    // until some other lock came.
    int32_t locks = g_serverLocks.load(std::memory_order_relaxed);
    // A failed exchange reloads locks, so the zero test runs again on the fresh value: with a
    // count of 1 and two threads unlocking, one swaps 1 for 0 and the other reads 0 and stops.
    while (locks > 0
        && !g_serverLocks.compare_exchange_weak(locks, locks - 1, std::memory_order_acq_rel)) { }
}

HRESULT ComModule::CanUnloadNow()
{
    return LiveObjects() == 0 && g_serverLocks.load(std::memory_order_acquire) == 0 ? S_OK
                                                                                    : S_FALSE;
}

std::string ComClassRegistry::ClassKey(const CLSID& clsid)
{
    return "CLSID\\" + FormatGuid(clsid);
}

bool ComClassRegistry::RegisterServer(
    const CLSID& clsid, std::string_view name, std::string_view module)
{
    const std::string key = ClassKey(clsid);
    return Registry::SetString(RegistryRoot::ClassesRoot, key, "Name", name)
        && Registry::SetString(
            RegistryRoot::ClassesRoot, key + "\\InprocServer32", "Module", module);
}

bool ComClassRegistry::UnregisterServer(const CLSID& clsid)
{
    return Registry::DeleteKey(RegistryRoot::ClassesRoot, ClassKey(clsid));
}

bool ComClassRegistry::IsRegistered(const CLSID& clsid)
{
    return Registry::KeyExists(RegistryRoot::ClassesRoot, ClassKey(clsid));
}

HRESULT ComClassRegistry::RegisterClassObject(const CLSID& clsid, IClassFactory* factory)
{
    if (!factory)
        return E_POINTER;
    ClassObjects& objects = GetClassObjects();
    std::lock_guard guard(objects.lock);
    // An existing entry is left alone: a second factory for the same class is refused and gets no
    // reference, until the first is revoked.
    auto [place, added] = objects.factories.try_emplace(clsid, factory);
    if (!added)
        return E_FAIL;
    factory->AddRef();
    return S_OK;
}

HRESULT ComClassRegistry::RevokeClassObject(const CLSID& clsid)
{
    IClassFactory* factory = nullptr;
    {
        ClassObjects& objects = GetClassObjects();
        std::lock_guard guard(objects.lock);
        auto place = objects.factories.find(clsid);
        if (place == objects.factories.end())
            return E_INVALIDARG;
        factory = place->second;
        objects.factories.erase(place);
    }
    // Released outside the lock: the factory's last release may revoke or register others.
    factory->Release();
    return S_OK;
}

HRESULT CoCreateInstance(const CLSID& clsid, IUnknown* outer, const IID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // An aggregated object hands out its own unknown only to its outer object.
    if (outer && iid != IID_IUnknown)
        return E_INVALIDARG;
    if (!ComClassRegistry::IsRegistered(clsid))
        return REGDB_E_CLASSNOTREG;
    IClassFactory* factory = nullptr;
    {
        ClassObjects& objects = GetClassObjects();
        std::lock_guard guard(objects.lock);
        auto place = objects.factories.find(clsid);
        if (place != objects.factories.end()) {
            factory = place->second;
            // Taken while the lock is held; otherwise a revoke on another thread could drop the
            // last reference between the lookup and the call.
            factory->AddRef();
        }
    }
    if (!factory)
        return CLASS_E_CLASSNOTAVAILABLE;
    // Runs without the lock, since the mutex is not recursive and a factory may itself create or
    // register classes.
    const HRESULT result = factory->CreateInstance(outer, iid, out);
    factory->Release();
    return result;
}

} // namespace orbisk

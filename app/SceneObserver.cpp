#include "app/SceneObserver.h"

namespace orbisk::app {

namespace {

std::atomic<int> g_liveObservers { 0 };

} // namespace

SceneObserver::SceneObserver(SceneWindow target)
    : m_target(target)
{
    ++g_liveObservers;
}

SceneObserver::~SceneObserver()
{
    --g_liveObservers;
}

int SceneObserver::LiveCount()
{
    return g_liveObservers.load();
}

HRESULT SceneObserver::QueryInterface(const IID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IVrmlEventOutObserver::kIid) {
        *out = static_cast<IVrmlEventOutObserver*>(this);
        AddRef();
        return S_OK;
    }
    return E_NOINTERFACE;
}

uint32_t SceneObserver::AddRef()
{
    return m_refCount.fetch_add(1) + 1;
}

uint32_t SceneObserver::Release()
{
    const uint32_t count = m_refCount.fetch_sub(1) - 1;
    if (count == 0)
        delete this;
    return count;
}

HRESULT SceneObserver::GetTypeInfoCount(uint32_t* count)
{
    if (!count)
        return E_INVALIDARG;
    *count = 0;
    return S_OK;
}

HRESULT SceneObserver::GetTypeInfo(uint32_t, LCID, ITypeInfo** out)
{
    if (out)
        *out = nullptr;
    return DISP_E_BADINDEX;
}

HRESULT SceneObserver::GetIDsOfNames(
    const IID& iid, char16_t** names, uint32_t count, LCID, DISPID* ids)
{
    return DispatchGetIDsOfNames(IVrmlEventOutObserver::Table(), iid, names, count, ids);
}

HRESULT SceneObserver::Invoke(DISPID id, const IID& iid, LCID, uint16_t flags, DISPPARAMS* params,
    VARIANT* result, EXCEPINFO* exception, uint32_t* argumentError)
{
    return DispatchInvoke(IVrmlEventOutObserver::Table(), this, id, iid, flags, params, result,
        exception, argumentError);
}

HRESULT SceneObserver::Callback(IVrmlConstField*, double, VARIANT*)
{
    ShowSceneWindow(m_target);
    return S_OK;
}

} // namespace orbisk::app

/*
 * Runs the identity and lifetime of the authoring interface's COM objects. Public calls go to the
 * controlling unknown, which is the object's own inner one or the aggregating object's. The inner
 * one finds interfaces, counts references and deletes the object at zero.
 */
#include "eai/VrmlObjectBase.h"

#include "eai/VrmlClassTable.h"
#include "eai/VrmlRegistration.h"
#include "platform/com/ComModule.h"

namespace orbisk {

VrmlObjectBase::VrmlObjectBase(IUnknown* outer, const VrmlClassEntry& entry)
    : m_controlling(outer ? outer : &m_inner)
    , m_entry(entry)
{
    ComModule::ObjectMade();
}

VrmlObjectBase::~VrmlObjectBase()
{
    ComModule::ObjectGone();
}

void VrmlObjectBase::GetCLSID(CLSID* out) const
{
    if (out)
        *out = m_entry.clsid;
}

HRESULT VrmlObjectBase::GetClassInfo(ITypeInfo** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    ITypeLib* loaded = nullptr;
    if (const HRESULT result = LoadRegisteredTypeLibrary(m_entry.majorVersion, &loaded);
        Failed(result))
        return result;
    // Adopt takes over the reference the load returned, so the library is released on return.
    const RefPtr<ITypeLib> library = RefPtr<ITypeLib>::Adopt(loaded);
    return library->GetTypeInfoOfGuid(m_entry.clsid, out);
}

HRESULT VrmlObjectBase::InterfaceSupportsErrorInfo(const IID& iid) const
{
    return iid == m_entry.primaryIid ? S_OK : S_FALSE;
}

HRESULT VrmlObjectBase::NonDelegatingUnknown::QueryInterface(const IID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // Answered with the inner unknown and counted on this object, since an aggregating object must
    // reach it without being sent back to itself.
    if (iid == IID_IUnknown) {
        AddRef();
        *out = static_cast<IUnknown*>(this);
        return S_OK;
    }
    void* found = m_owner.FindInterface(iid);
    if (!found && iid == IID_IDispatch)
        found = m_owner.GetPrimaryInterface();
    if (!found && iid == IID_IProvideClassInfo)
        found = static_cast<IProvideClassInfo*>(&m_owner);
    if (!found && iid == IID_ISupportErrorInfo)
        found = m_owner.GetErrorInfoSupport();
    if (!found)
        return E_NOINTERFACE;
    // The pointer found forwards its Release to the controlling unknown, so its reference must be
    // counted there too.
    m_owner.m_controlling->AddRef();
    *out = found;
    return S_OK;
}

uint32_t VrmlObjectBase::NonDelegatingUnknown::AddRef()
{
    return m_owner.m_refCount.Add();
}

uint32_t VrmlObjectBase::NonDelegatingUnknown::Release()
{
    const uint32_t count = m_owner.m_refCount.Drop();
    if (count == 0)
        delete &m_owner;
    return count;
}

} // namespace orbisk

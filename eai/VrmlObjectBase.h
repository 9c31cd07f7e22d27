#pragma once

#include "eai/VrmlTypeLibrary.h"
#include "platform/com/ComObject.h"
#include "platform/com/ComTypes.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/TypeInfo.h"

#include <cstdint>

namespace orbisk {

struct VrmlClassEntry;

// The base of every COM object of the authoring interface. It gives each class an unknown that
// can be aggregated (the object's own, nondelegating one, and the controlling one every interface
// forwards to), the reference count, the module's live-object count, the class's row of the
// class table and its class information, which the object's start answers. Late binding, type
// information and error information come from VrmlObject below, through the type table of the
// class's primary interface. Objects are free-threaded: they run on the caller's thread and count
// atomically.
class VrmlObjectBase : public IProvideClassInfo {
public:
    VrmlObjectBase(const VrmlObjectBase&) = delete;
    VrmlObjectBase& operator=(const VrmlObjectBase&) = delete;

    HRESULT QueryInterface(const IID& iid, void** out) override
    {
        return m_controlling->QueryInterface(iid, out);
    }
    uint32_t AddRef() override { return m_controlling->AddRef(); }
    uint32_t Release() override { return m_controlling->Release(); }
    // The class's type information from the registered type library, loaded for each call; the
    // failure of the load while the library is not registered.
    HRESULT GetClassInfo(ITypeInfo** out) override;

    IUnknown* GetControllingUnknown() const { return m_controlling; }
    IUnknown* GetNonDelegatingUnknown() { return &m_inner; }
    const VrmlClassEntry& GetClassEntry() const { return m_entry; }
    void GetCLSID(CLSID* out) const;
    // S_OK for the class's primary interface, S_FALSE for any other.
    [[nodiscard]] HRESULT InterfaceSupportsErrorInfo(const IID& iid) const;

protected:
    // outer is the aggregating object's unknown, or null for an object of its own.
    VrmlObjectBase(IUnknown* outer, const VrmlClassEntry& entry);
    virtual ~VrmlObjectBase();

    // The class's own interfaces, most derived class first; null for an IID it does not have.
    // IUnknown and IDispatch are answered here.
    virtual void* FindInterface(const IID& iid) = 0;
    virtual IDispatch* GetPrimaryInterface() = 0;
    virtual ISupportErrorInfo* GetErrorInfoSupport() = 0;

private:
    class NonDelegatingUnknown final : public IUnknown {
    public:
        explicit NonDelegatingUnknown(VrmlObjectBase& owner)
            : m_owner(owner)
        {
        }
        HRESULT QueryInterface(const IID& iid, void** out) override;
        uint32_t AddRef() override;
        uint32_t Release() override;

    private:
        VrmlObjectBase& m_owner;
    };

    NonDelegatingUnknown m_inner { *this };
    IUnknown* m_controlling;
    const VrmlClassEntry& m_entry;
    ComRefCount m_refCount;
};

// The IUnknown and IDispatch slots of every interface a class implements, written once: the
// unknown's slots forward to the controlling unknown, the dispatch slots run the type table of
// the primary interface with the primary interface as the instance. A failed call of the primary
// interface leaves its text in the thread's error information.
template <typename Primary, typename... Others>
class VrmlObject : public VrmlObjectBase,
                   public Primary,
                   public Others...,
                   public ISupportErrorInfo {
public:
    HRESULT QueryInterface(const IID& iid, void** out) override
    {
        return GetControllingUnknown()->QueryInterface(iid, out);
    }
    uint32_t AddRef() override { return GetControllingUnknown()->AddRef(); }
    uint32_t Release() override { return GetControllingUnknown()->Release(); }

    HRESULT GetTypeInfoCount(uint32_t* count) override
    {
        if (!count)
            return E_INVALIDARG;
        *count = 1;
        return S_OK;
    }
    HRESULT GetTypeInfo(uint32_t index, LCID locale, ITypeInfo** out) override
    {
        return DispatchGetTypeInfo(Primary::Table(), index, out);
    }
    HRESULT GetIDsOfNames(
        const IID& iid, char16_t** names, uint32_t count, LCID locale, DISPID* ids) override
    {
        return DispatchGetIDsOfNames(Primary::Table(), iid, names, count, ids);
    }
    HRESULT Invoke(DISPID id, const IID& iid, LCID locale, uint16_t flags, DISPPARAMS* params,
        VARIANT* result, EXCEPINFO* exception, uint32_t* argumentError) override
    {
        return DispatchInvoke(Primary::Table(), GetPrimaryInterface(), id, iid, flags, params,
            result, exception, argumentError);
    }

    HRESULT InterfaceSupportsErrorInfo(const IID& iid) override
    {
        return VrmlObjectBase::InterfaceSupportsErrorInfo(iid);
    }

protected:
    using VrmlObjectBase::VrmlObjectBase;

    IDispatch* GetPrimaryInterface() override { return static_cast<Primary*>(this); }
    ISupportErrorInfo* GetErrorInfoSupport() override { return this; }
};

} // namespace orbisk

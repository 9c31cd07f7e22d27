#pragma once

#include "platform/com/ComTypes.h"

#include <atomic>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace orbisk {

// The reference count of every COM-style object: atomic, starting at 0, so that the first holder
// takes the first reference. Counted from any thread.
class ComRefCount {
public:
    uint32_t Add() { return m_count.fetch_add(1, std::memory_order_relaxed) + 1; }
    // The count left; the owner deletes the object when it is 0.
    uint32_t Drop() { return m_count.fetch_sub(1, std::memory_order_acq_rel) - 1; }
    uint32_t Get() const { return m_count.load(std::memory_order_relaxed); }

private:
    std::atomic<uint32_t> m_count { 0 };
};

// A dispatch interface whose object describes no type information: a count of 0. Objects whose
// members come from a table answer their own.
template <typename Interface> class WithoutTypeInfo : public Interface {
public:
    [[nodiscard]] HRESULT GetTypeInfoCount(uint32_t* count) override
    {
        if (!count)
            return E_INVALIDARG;
        *count = 0;
        return S_OK;
    }
    [[nodiscard]] HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo** out) override
    {
        if (out)
            *out = nullptr;
        return DISP_E_BADINDEX;
    }

protected:
    using Interface::Interface;
    ~WithoutTypeInfo() = default;
};

namespace detail {

// Whether iid names Interface or one of the interfaces it derives from (IUnknown aside). An
// interface without an IID of its own is private to the object's partners and never asked for.
template <typename Interface> constexpr bool NamesInterface(const IID& iid)
{
    if constexpr (!requires { Interface::kIid; }) {
        return false;
    } else {
        if (iid == Interface::kIid)
            return true;
        if constexpr (requires { typename Interface::Base; })
            return NamesInterface<typename Interface::Base>(iid);
        else
            return std::is_base_of_v<IDispatch, Interface> && iid == IID_IDispatch;
    }
}

// A dispatch interface (it has no virtual destructor) gets no type information; a class that
// implements one, the framework's control, answers its own.
template <typename Primary>
using PrimaryBase = std::conditional_t<
    std::is_base_of_v<IDispatch, Primary> && !std::has_virtual_destructor_v<Primary>,
    WithoutTypeInfo<Primary>, Primary>;

} // namespace detail

// A counted COM-style object with one identity for Primary and Others: IUnknown, Primary, Others
// and the interfaces they derive from are answered by the matching part of the object, IUnknown
// and IDispatch by Primary. A new object starts at 0; its first holder takes the first reference
// and the last Release deletes it. Counted from any thread. Primary may be a class that
// implements an interface (the framework's control).
template <typename Primary, typename... Others>
class ComObject : public detail::PrimaryBase<Primary>, public Others... {
public:
    [[nodiscard]] HRESULT QueryInterface(const IID& iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = FindInterface(iid);
        if (!*out)
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    uint32_t AddRef() override { return m_refCount.Add(); }
    uint32_t Release() override
    {
        const uint32_t count = m_refCount.Drop();
        if (count == 0)
            delete this;
        return count;
    }

protected:
    ComObject() = default;
    virtual ~ComObject() = default;

    // The part of the object that answers iid; null for an interface it does not have. A class
    // that answers more, or fewer, overrides it and calls this one for the rest.
    virtual void* FindInterface(const IID& iid)
    {
        if (iid == IID_IUnknown || detail::NamesInterface<Primary>(iid))
            return static_cast<Primary*>(this);
        void* found = nullptr;
        ((found = found                                ? found
                 : detail::NamesInterface<Others>(iid) ? static_cast<Others*>(this)
                                                       : nullptr),
            ...);
        return found;
    }

    uint32_t GetRefCount() const { return m_refCount.Get(); }

private:
    ComRefCount m_refCount;
};

// The late-bound half of a dispatch interface whose callers bind early: it knows no names and
// has no members to call.
template <typename Base> class WithoutLateBinding : public Base {
public:
    [[nodiscard]] HRESULT GetIDsOfNames(
        const IID&, char16_t**, uint32_t count, LCID, DISPID* ids) override
    {
        for (uint32_t i = 0; ids && i < count; ++i)
            ids[i] = DISPID_UNKNOWN;
        return DISP_E_UNKNOWNNAME;
    }
    [[nodiscard]] HRESULT Invoke(
        DISPID, const IID&, LCID, uint16_t, DISPPARAMS*, VARIANT*, EXCEPINFO*, uint32_t*) override
    {
        return DISP_E_MEMBERNOTFOUND;
    }

protected:
    using Base::Base;
    ~WithoutLateBinding() = default;
};

} // namespace orbisk

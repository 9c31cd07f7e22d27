#pragma once

#include "platform/com/ComObject.h"
#include "platform/com/ComTypes.h"

namespace orbisk::test {

// Base plus the four IDispatch operations of an object whose late-bound side the test does not
// use: each answers E_NOTIMPL.
template <typename Base> class NoLateBinding : public Base {
public:
    HRESULT GetTypeInfoCount(uint32_t*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(const IID&, char16_t**, uint32_t, LCID, DISPID*) override
    {
        return E_NOTIMPL;
    }
    HRESULT Invoke(
        DISPID, const IID&, LCID, uint16_t, DISPPARAMS*, VARIANT*, EXCEPINFO*, uint32_t*) override
    {
        return E_NOTIMPL;
    }
};

// A counted test object answering IUnknown and Interface, with no late binding.
template <typename Interface> using TestComObject = NoLateBinding<ComObject<Interface>>;

} // namespace orbisk::test

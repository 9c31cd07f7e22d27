#pragma once

#include "platform/com/ComTypes.h"

#include <atomic>
#include <cstdint>

namespace orbisk {

// A counted COM-style object that answers IUnknown and Interface, both with itself. A new object
// starts at 0; its first holder takes the first reference and the last Release deletes it. Counted
// from any thread. Interface's own operations, IDispatch's among them, are the derived class's.
template <typename Interface> class ComObject : public Interface {
public:
    [[nodiscard]] HRESULT QueryInterface(const IID& iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        if (iid == IID_IUnknown || iid == Interface::kIid) {
            AddRef();
            *out = static_cast<Interface*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    uint32_t AddRef() override { return ++m_refCount; }
    uint32_t Release() override
    {
        const uint32_t count = --m_refCount;
        if (count == 0)
            delete this;
        return count;
    }

protected:
    ComObject() = default;
    virtual ~ComObject() = default;
    uint32_t GetRefCount() const { return m_refCount; }

private:
    std::atomic<uint32_t> m_refCount { 0 };
};

} // namespace orbisk

#pragma once

#include "eai/FieldObjectFactory.h"
#include "eai/VrmlBrowser.h"
#include "eai/VrmlTypeLibrary.h"
#include "platform/com/ComQuery.h"
#include "platform/com/Variant.h"
#include "platform/sys/RefPtr.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

namespace orbisk::test {

// What a host implements: counted objects that answer their own interface, IDispatch and
// IUnknown, whose late-bound side is not used.
template <typename Interface> class HostObject : public Interface {
public:
    HRESULT QueryInterface(const IID& iid, void** out) override
    {
        if (iid == IID_IUnknown || iid == IID_IDispatch || iid == Interface::kIid) {
            AddRef();
            *out = static_cast<Interface*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    uint32_t AddRef() override { return ++m_count; }
    uint32_t Release() override
    {
        const uint32_t count = --m_count;
        if (count == 0)
            delete this;
        return count;
    }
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
    uint32_t Count() const { return m_count; }

protected:
    virtual ~HostObject() = default;

private:
    std::atomic<uint32_t> m_count { 0 };
};

// Counts its callbacks and remembers where they ran and with what.
class CountingObserver final : public HostObject<IVrmlEventOutObserver> {
public:
    HRESULT Callback(IVrmlConstField* value, double timeStamp, VARIANT* userData) override
    {
        {
            std::lock_guard lock(m_lock);
            ++m_calls;
            m_thread = std::this_thread::get_id();
            m_userData = userData && userData->vt == VT_I4 ? userData->lVal : -1;
            m_timeStamp = timeStamp;
        }
        if (onCall)
            onCall(value);
        return S_OK;
    }
    int Calls() const
    {
        std::lock_guard lock(m_lock);
        return m_calls;
    }
    std::thread::id Thread() const
    {
        std::lock_guard lock(m_lock);
        return m_thread;
    }
    int32_t UserData() const
    {
        std::lock_guard lock(m_lock);
        return m_userData;
    }

    std::function<void(IVrmlConstField*)> onCall;

private:
    mutable std::mutex m_lock;
    int m_calls = 0;
    std::thread::id m_thread;
    int32_t m_userData = 0;
    double m_timeStamp = 0;
};

// A BSTR for the length of a call.
class Text {
public:
    explicit Text(std::string_view text)
        : m_text(StringToBstr(text))
    {
    }
    ~Text() { SysFreeString(m_text); }
    Text(const Text&) = delete;
    operator BSTR() const { return m_text; }

private:
    BSTR m_text;
};

inline std::string TextOf(BSTR text)
{
    std::string result = BstrToString(text);
    SysFreeString(text);
    return result;
}

} // namespace orbisk::test

#pragma once

#include "eai/FieldObjectFactory.h"
#include "eai/VrmlBrowserHost.h"
#include "eai/VrmlTypeLibrary.h"
#include "platform/com/ComQuery.h"
#include "platform/com/Variant.h"
#include "platform/sys/RefPtr.h"
#include "tests/support/ComTestObjects.h"

#include <functional>
#include <mutex>
#include <thread>

namespace orbisk::test {

// What a host implements: counted objects that answer their own interface, IDispatch and
// IUnknown, whose late-bound side is not used.
template <typename Interface> class HostObject : public TestComObject<Interface> {
public:
    HRESULT QueryInterface(const IID& iid, void** out) override
    {
        return TestComObject<Interface>::QueryInterface(
            iid == IID_IDispatch ? Interface::kIid : iid, out);
    }
    uint32_t Count() const { return this->GetRefCount(); }
};

// A host's input filter that moves what it is offered one pixel to the right, keeps the input
// object it was given and answers answer.
class MovingFilter final : public HostObject<IVrmlInputFilter> {
public:
    HRESULT Notify(IVrmlInput* input, int32_t* prevent) override
    {
        int32_t x = 0;
        (void)input->GetX(&x);
        (void)input->SetX(x + 1);
        *prevent = answer;
        kept = input;
        return S_OK;
    }
    int32_t answer = 0;
    IVrmlInput* kept = nullptr;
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

#include "bridge/UiProxy.h"
#include "eai/VrmlBrowser.h"
#include "eai/VrmlFilterObjects.h"
#include "platform/com/Variant.h"
#include "runtime/BrowserSlots.h"
#include "runtime/RuntimeHooks.h"
#include "runtime/UIFilters.h"

#include <atomic>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace orbisk {

namespace {

// How an adaptor hands its object a record of what the view window offers and reads it back.
struct InputTraits {
    using Base = InputFilter;
    using Record = UIInputRecord;
    using HostFilter = IVrmlInputFilter;
    using Object = IVrmlInput;
    static RefPtr<Object> Make() { return CreateVrmlInputObject(); }
    static void Bind(Object& object, const Record& r)
    {
        BindNewInputRecord(object, r.code, r.flags, r.x, r.y);
    }
    static void Read(Object& object, Record& r)
    {
        (void)object.GetCode(&r.code);
        (void)object.GetFlags(&r.flags);
        (void)object.GetX(&r.x);
        (void)object.GetY(&r.y);
    }
};

struct CursorTraits {
    using Base = CursorFilter;
    using Record = UICursorRecord;
    using HostFilter = IVrmlCursorFilter;
    using Object = IVrmlCursor;
    static RefPtr<Object> Make() { return CreateVrmlCursorObject(); }
    static void Bind(Object& object, const Record& r)
    {
        BindNewCursorRecord(object, r.flags, r.data);
    }
    static void Read(Object& object, Record& r)
    {
        (void)object.GetFlags(&r.flags);
        VARIANT data;
        VariantInit(&data);
        if (object.GetData(&data) == S_OK)
            r.data = data.lVal;
    }
};

// Carries a host's filter to the view window, which calls it on the UI thread. Counted: the
// browser object that registered it holds it, and the instance's registry keeps it (withdrawn or
// not) until the instance's host goes, since the UI side may still call it after a newer
// registration was posted. A withdrawn adaptor has let go of the host's filter and answers 0.
template <typename Traits> class FilterAdaptor final : public Traits::Base {
public:
    using HostFilter = typename Traits::HostFilter;
    explicit FilterAdaptor(HostFilter* filter)
        : m_filter(filter)
    {
    }
    void AddRef() { m_count.fetch_add(1, std::memory_order_relaxed); }
    void Release()
    {
        if (m_count.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }
    bool Holds(HostFilter* filter) const
    {
        std::lock_guard lock(m_lock);
        return m_filter.Get() == filter;
    }
    void Withdraw()
    {
        RefPtr<HostFilter> filter;
        RefPtr<typename Traits::Object> object;
        std::lock_guard lock(m_lock);
        filter = std::exchange(m_filter, nullptr);
        object = std::exchange(m_object, nullptr);
    }

    // UI thread: offers the record to the host's filter through the adaptor's one object, whose
    // new record outlives the call (a filter may keep the object); the filter's changes are
    // written back. 1 when the view window must not handle it itself.
    int32_t Filter(typename Traits::Record& record) override
    {
        RefPtr<HostFilter> filter;
        RefPtr<typename Traits::Object> object;
        {
            std::lock_guard lock(m_lock);
            if (!m_filter)
                return 0;
            if (!m_object)
                m_object = Traits::Make();
            filter = m_filter;
            object = m_object;
        }
        if (!object)
            return 0;
        Traits::Bind(*object, record);
        int32_t prevent = 0;
        (void)filter->Notify(object.Get(), &prevent);
        Traits::Read(*object, record);
        return prevent;
    }

private:
    ~FilterAdaptor() = default;

    std::atomic<int32_t> m_count { 0 };
    mutable std::mutex m_lock;
    RefPtr<HostFilter> m_filter;
    RefPtr<typename Traits::Object> m_object;
};

using InputFilterAdaptor = FilterAdaptor<InputTraits>;
using CursorFilterAdaptor = FilterAdaptor<CursorTraits>;

// Every adaptor handed to an instance's UI side; the current ones are those the UI side was last
// told of.
struct InstanceFilters {
    std::vector<RefPtr<InputFilterAdaptor>> inputs;
    std::vector<RefPtr<CursorFilterAdaptor>> cursors;
    InputFilterAdaptor* currentInput = nullptr;
    CursorFilterAdaptor* currentCursor = nullptr;

    auto& Kept(InputFilterAdaptor*) { return inputs; }
    auto& Kept(CursorFilterAdaptor*) { return cursors; }
    auto& Current(InputFilterAdaptor*) { return currentInput; }
    auto& Current(CursorFilterAdaptor*) { return currentCursor; }
};

// A browser instance's adaptors, kept while the instance is registered.
class VrmlFilterSlot final : public BrowserSlot {
public:
    explicit VrmlFilterSlot(BrowserPort*) { }

    std::mutex lock;
    // Under the lock.
    InstanceFilters filters;
};

// The same filter again changes nothing; another one withdraws the browser object's adaptor and
// hands a new one to the UI side.
template <typename Adaptor, typename Base>
void Register(BrowserProxy& proxy, std::mutex& objectLock, RefPtr<Adaptor>& held,
    typename Adaptor::HostFilter* filter, BridgeStatus (UiProxy::*post)(Base*))
{
    RefPtr<Adaptor> withdrawn;
    RefPtr<Adaptor> made;
    {
        std::lock_guard lock(objectLock);
        if (held && held->Holds(filter))
            return;
        made = RefPtr<Adaptor>(new Adaptor(filter));
        withdrawn = std::exchange(held, made);
    }
    // Without a registered browser nothing but the browser object keeps the adaptor.
    if (const RefPtr<VrmlFilterSlot> slot = proxy.GetPort().FindSlot<VrmlFilterSlot>()) {
        std::lock_guard lock(slot->lock);
        slot->filters.Kept(made.Get()).push_back(made);
        slot->filters.Current(made.Get()) = made.Get();
    }
    (void)(proxy.GetUiProxy().*post)(made.Get());
    if (withdrawn)
        withdrawn->Withdraw();
}

template <typename Adaptor, typename Base>
void Withdraw(BrowserProxy* proxy, RefPtr<Adaptor>& held, BridgeStatus (UiProxy::*post)(Base*))
{
    if (!held)
        return;
    bool current = false;
    if (const RefPtr<VrmlFilterSlot> slot
        = proxy ? proxy->GetPort().FindSlot<VrmlFilterSlot>() : nullptr) {
        std::lock_guard lock(slot->lock);
        auto& told = slot->filters.Current(held.Get());
        current = told == held.Get();
        if (current)
            told = nullptr;
    }
    if (current)
        (void)(proxy->GetUiProxy().*post)(nullptr);
    held->Withdraw();
}

} // namespace

struct VrmlBrowserFilters {
    RefPtr<InputFilterAdaptor> input;
    RefPtr<CursorFilterAdaptor> cursor;
};

void VrmlBrowserFiltersDeleter::operator()(VrmlBrowserFilters* filters) const
{
    delete filters;
}

void DeclareFilterSlot(RuntimeHooks& hooks)
{
    hooks.DeclareBrowserSlot<VrmlFilterSlot>();
}

void ForgetInstanceFilters(BrowserPort& port)
{
    const RefPtr<VrmlFilterSlot> slot = port.FindSlot<VrmlFilterSlot>();
    if (!slot)
        return;
    InstanceFilters gone;
    {
        std::lock_guard lock(slot->lock);
        gone = std::exchange(slot->filters, InstanceFilters());
    }
    // The hosts' filters are released outside the lock: a release may call back in.
    for (auto& adaptor : gone.inputs)
        adaptor->Withdraw();
    for (auto& adaptor : gone.cursors)
        adaptor->Withdraw();
}

HRESULT VrmlBrowser::RegisterInputFilter(IVrmlInputFilter* filter)
{
    RefPtr<BrowserProxy> proxy;
    if (const HRESULT ready = Ready(proxy); ready != S_OK)
        return ready;
    {
        std::lock_guard lock(m_lock);
        if (!m_filters)
            m_filters.reset(new VrmlBrowserFilters());
    }
    Register(*proxy, m_lock, m_filters->input, filter, &UiProxy::RegisterInputFilter);
    return S_OK;
}

HRESULT VrmlBrowser::RegisterCursorFilter(IVrmlCursorFilter* filter)
{
    RefPtr<BrowserProxy> proxy;
    if (const HRESULT ready = Ready(proxy); ready != S_OK)
        return ready;
    {
        std::lock_guard lock(m_lock);
        if (!m_filters)
            m_filters.reset(new VrmlBrowserFilters());
    }
    Register(*proxy, m_lock, m_filters->cursor, filter, &UiProxy::RegisterCursorFilter);
    return S_OK;
}

void VrmlBrowser::WithdrawFilters()
{
    if (!m_filters)
        return;
    Withdraw(m_proxy.Get(), m_filters->input, &UiProxy::RegisterInputFilter);
    Withdraw(m_proxy.Get(), m_filters->cursor, &UiProxy::RegisterCursorFilter);
}

} // namespace orbisk

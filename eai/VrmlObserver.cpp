#include "eai/VrmlObserver.h"

#include "bridge/FieldProxy.h"
#include "eai/FieldObjectFactory.h"
#include "eai/FieldProxyLink.h"
#include "platform/com/Variant.h"
#include "runtime/FieldTargets.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace orbisk {

namespace {

// A copy of a host's user data; shared by the adaptor and the deliveries that took it.
struct UserDataCopy {
    VARIANT value;

    explicit UserDataCopy(const VARIANT* from)
    {
        VariantInit(&value);
        // A copy that fails stays empty.
        if (from && Failed(VariantCopy(&value, from)))
            VariantInit(&value);
    }
    ~UserDataCopy() { (void)VariantClear(&value); }
    UserDataCopy(const UserDataCopy&) = delete;
    UserDataCopy& operator=(const UserDataCopy&) = delete;
};

class EventOutObserverAdaptor final : public EventOutObserver {
public:
    EventOutObserverAdaptor(
        IVrmlField* field, IVrmlEventOutObserver* observer, BrowserKey browserKey)
        : m_field(field)
        , m_observer(observer)
        , m_browserKey(browserKey)
    {
    }

    BrowserKey GetBrowserKey() const override { return m_browserKey; }

    void SetUserData(const VARIANT* userData)
    {
        auto copy = std::make_shared<const UserDataCopy>(userData);
        std::lock_guard guard(m_lock);
        m_userData.swap(copy);
        // The previous copy goes with the last delivery that holds it.
    }

    // No delivery calls the observer after this returns, except one already inside its callback.
    void Withdraw() { m_withdrawn.store(true, std::memory_order_release); }

    // Lets go of the objects once the adaptor is out of the registry; the engine may still hold
    // the adaptor itself for a while.
    void Drop()
    {
        // Released after the lock, the value object first.
        RefPtr<IVrmlField> field;
        RefPtr<IVrmlEventOutObserver> observer;
        std::shared_ptr<const UserDataCopy> userData;
        RefPtr<IVrmlField> value;
        std::lock_guard guard(m_lock);
        field = std::move(m_field);
        observer = std::move(m_observer);
        userData = std::move(m_userData);
        value = std::move(m_value);
    }

    void Deliver(EventOutTarget&, double timeStamp, void*) override
    {
        if (m_withdrawn.load(std::memory_order_acquire))
            return;
        RefPtr<IVrmlEventOutObserver> observer;
        RefPtr<IVrmlField> value;
        std::shared_ptr<const UserDataCopy> userData;
        {
            std::lock_guard guard(m_lock);
            if (!m_observer || !m_field)
                return;
            if (!m_value) {
                const FieldObjectFactory* factory = GetFieldObjectFactory();
                const RefPtr<FieldProxy> proxy = FieldProxyOf(m_field.Get());
                if (factory && proxy)
                    m_value = factory->CreateConstField(proxy.Get());
            }
            observer = m_observer;
            value = m_value;
            userData = m_userData;
        }
        void* face = nullptr;
        if (!value || Failed(value->QueryInterface(IVrmlConstField::kIid, &face)))
            return;
        const RefPtr<IVrmlConstField> constField
            = RefPtr<IVrmlConstField>::Adopt(static_cast<IVrmlConstField*>(face));
        VARIANT copy;
        VariantInit(&copy);
        if (userData)
            (void)VariantCopy(&copy, &userData->value);
        // The call may unadvise this adaptor: from here on only the references taken above are
        // used.
        (void)observer->Callback(constField.Get(), timeStamp, &copy);
        (void)VariantClear(&copy);
    }

private:
    std::mutex m_lock;
    RefPtr<IVrmlField> m_field;
    RefPtr<IVrmlEventOutObserver> m_observer;
    // The read-only object over the same proxy, made at the first delivery.
    RefPtr<IVrmlField> m_value;
    std::shared_ptr<const UserDataCopy> m_userData;
    std::atomic<bool> m_withdrawn { false };
    const BrowserKey m_browserKey;
};

using Key = std::pair<const IVrmlField*, const IVrmlEventOutObserver*>;

struct ObserverRegistry {
    std::mutex lock;
    std::map<Key, RefPtr<EventOutObserverAdaptor>> adaptors;
};

ObserverRegistry& GetRegistry()
{
    static ObserverRegistry* registry = new ObserverRegistry;
    return *registry;
}

} // namespace

HRESULT AdviseFieldObserver(
    IVrmlField* field, FieldProxy& proxy, IVrmlEventOutObserver* observer, const VARIANT* userData)
{
    if (!field || !observer)
        return E_POINTER;
    RefPtr<EventOutObserverAdaptor> adaptor;
    {
        ObserverRegistry& registry = GetRegistry();
        std::lock_guard guard(registry.lock);
        RefPtr<EventOutObserverAdaptor>& entry = registry.adaptors[Key(field, observer)];
        if (!entry)
            entry = RefPtr<EventOutObserverAdaptor>(new EventOutObserverAdaptor(
                field, observer, proxy.GetOwner() ? proxy.GetOwner()->GetBrowserKey() : nullptr));
        adaptor = entry;
        adaptor->SetUserData(userData);
    }
    // The engine keeps one listener per adaptor and field; a repeated request changes nothing.
    const BridgeStatus status = proxy.AddObserver(adaptor.Get(), nullptr);
    if (status != BridgeStatus::kNoEngine && status != BridgeStatus::kNoAnswer)
        return S_OK;
    // No browser took it (the field's node, its browser or the engine went): nothing will call
    // the observer, so the registration goes again and the caller learns so.
    {
        ObserverRegistry& registry = GetRegistry();
        std::lock_guard guard(registry.lock);
        const auto found = registry.adaptors.find(Key(field, observer));
        if (found != registry.adaptors.end() && found->second == adaptor)
            registry.adaptors.erase(found);
    }
    adaptor->Withdraw();
    adaptor->Drop();
    return StatusToHResult(static_cast<int32_t>(status));
}

HRESULT UnadviseFieldObserver(IVrmlField* field, FieldProxy& proxy, IVrmlEventOutObserver* observer)
{
    RefPtr<EventOutObserverAdaptor> adaptor;
    {
        ObserverRegistry& registry = GetRegistry();
        std::lock_guard guard(registry.lock);
        const auto found = registry.adaptors.find(Key(field, observer));
        if (found == registry.adaptors.end())
            return S_FALSE;
        adaptor = std::move(found->second);
        registry.adaptors.erase(found);
    }
    adaptor->Withdraw();
    const BridgeStatus status = proxy.RemoveObserver(adaptor.Get());
    adaptor->Drop();
    const bool unanswered = status == BridgeStatus::kNoEngine || status == BridgeStatus::kNoAnswer;
    return unanswered ? StatusToHResult(static_cast<int32_t>(status)) : S_OK;
}

void CreateObserverRegistry()
{
    (void)GetRegistry();
}

void DestroyObserverRegistry()
{
    std::map<Key, RefPtr<EventOutObserverAdaptor>> adaptors;
    {
        ObserverRegistry& registry = GetRegistry();
        std::lock_guard guard(registry.lock);
        adaptors.swap(registry.adaptors);
    }
    for (auto& [key, adaptor] : adaptors) {
        adaptor->Withdraw();
        adaptor->Drop();
    }
}

size_t CountObserverAdaptors()
{
    ObserverRegistry& registry = GetRegistry();
    std::lock_guard guard(registry.lock);
    return registry.adaptors.size();
}

} // namespace orbisk

#include "eai/VrmlObserver.h"

#include "bridge/BrowserProxy.h"
#include "bridge/FieldProxy.h"
#include "bridge/NodeProxy.h"
#include "core/SFTime.h"
#include "eai/FieldObjectFactory.h"
#include "eai/VrmlField.h"
#include "platform/com/Bstr.h"
#include "platform/com/ComModule.h"
#include "platform/com/Variant.h"
#include "runtime/FieldTargets.h"
#include "tests/bridge/FakeBrowserPort.h"
#include "tests/core/SceneTestSupport.h"
#include "tests/support/ComTestObjects.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace orbisk {
namespace {

using test::AnswerIf;
using test::FakeBrowserPort;

int g_browser;

// A host's observer: counts its calls and remembers what the last one brought.
class TestObserver final : public test::NoLateBinding<IVrmlEventOutObserver> {
public:
    HRESULT QueryInterface(const IID& iid, void** out) override
    {
        *out = iid == IID_IUnknown || iid == IID_IDispatch || iid == IVrmlEventOutObserver::kIid
            ? this
            : nullptr;
        if (!*out)
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    uint32_t AddRef() override { return ++m_count; }
    uint32_t Release() override { return --m_count; }
    HRESULT Callback(IVrmlConstField* value, double timeStamp, VARIANT* userData) override
    {
        ++calls;
        lastValue = value;
        lastTime = timeStamp;
        lastUserData = userData ? (userData->vt == VT_BSTR ? BstrToString(userData->bstrVal)
                               : userData->vt == VT_EMPTY  ? "empty"
                                                           : "other")
                                : "null";
        if (inCallback)
            inCallback();
        return S_OK;
    }

    std::atomic<uint32_t> m_count { 1 };
    std::atomic<int> calls { 0 };
    IVrmlConstField* lastValue = nullptr;
    double lastTime = 0;
    std::string lastUserData;
    std::function<void()> inCallback;
};

VARIANT Text(const char* text)
{
    VARIANT v;
    v.vt = VT_BSTR;
    v.bstrVal = StringToBstr(text);
    return v;
}

class VrmlObserverTest : public testing::Test {
protected:
    VrmlObserverTest()
    {
        CreateFieldObjectFactory();
        m_liveBefore = ComModule::LiveObjects();
        host.answer = [](MwSyncRequest& request) {
            AnswerIf<SceneApi::GetFieldSlotValue>(
                request, std::unique_ptr<FieldValue>(std::make_unique<SFTime>(42.0)));
            AnswerIf<SceneApi::UnadviseEventOut>(request, 1);
        };
    }
    ~VrmlObserverTest() override
    {
        fields.clear();
        DestroyFieldObjectFactory();
        EXPECT_EQ(ComModule::LiveObjects(), m_liveBefore);
    }

    // A read-only field object over a TouchSensor's member (an eventOut by default).
    RefPtr<IVrmlField> FieldOf(
        const char* name, FieldAccessKind access = FieldAccessKind::kEventOut)
    {
        if (!m_sensor) {
            RefPtr<Node> node = test::MakeNode("TouchSensor");
            m_sensor = GetBrowserProxy(host)->GetNodeProxy(node.Get(), KeepNode::kYes);
        }
        RefPtr<FieldProxy> proxy = m_sensor->GetField(name, access);
        RefPtr<IVrmlField> field = access == FieldAccessKind::kEventOut
            ? GetFieldObjectFactory()->CreateConstField(proxy.Get())
            : GetFieldObjectFactory()->CreateField(proxy.Get());
        fields.push_back(field);
        return field;
    }

    // The observers the engine was asked to add, as it holds them.
    std::vector<RefPtr<EventOutObserver>> Advised()
    {
        std::vector<RefPtr<EventOutObserver>> found;
        for (auto* call : host.Posted<SceneApi::AdviseEventOut>())
            found.emplace_back(std::get<1>(call->GetArguments()).Get());
        return found;
    }
    // What the engine does when the eventOut fires.
    void Fire(const std::vector<RefPtr<EventOutObserver>>& observers, double time)
    {
        for (const RefPtr<EventOutObserver>& observer : observers)
            observer->Deliver(*m_target, time, nullptr);
    }

    const test::FakeBrowser m_port { &g_browser };
    FakeBrowserPort& host = *m_port;
    RefPtr<EventOutTarget> m_target { new EventOutTarget(test::MakeNode("TouchSensor").Get(), 0) };
    std::vector<RefPtr<IVrmlField>> fields;
    RefPtr<NodeProxy> m_sensor;
    int32_t m_liveBefore = 0;
};

TEST_F(VrmlObserverTest, AnObserverIsCalledOncePerEventWithItsLatestUserData)
{
    const RefPtr<IVrmlField> touchTime = FieldOf("touchTime");
    TestObserver observer;
    EXPECT_EQ(touchTime->Advise(nullptr, nullptr), E_POINTER);
    EXPECT_EQ(touchTime->Unadvise(nullptr), E_POINTER);

    // No user data: the callback still gets a VARIANT, an empty one.
    ASSERT_EQ(touchTime->Advise(&observer, nullptr), S_OK);
    auto advised = Advised();
    ASSERT_EQ(advised.size(), 1u);
    Fire(advised, 3.5);
    EXPECT_EQ(observer.calls, 1);
    EXPECT_EQ(observer.lastUserData, "empty");
    EXPECT_EQ(observer.lastTime, 3.5);

    // The value object is read-only of the field's type, reads the eventOut now, and is the
    // same object at every delivery.
    IVrmlConstField* value = observer.lastValue;
    void* typed = nullptr;
    ASSERT_EQ(value->QueryInterface(IVrmlConstSFTime::kIid, &typed), S_OK);
    double time = 0;
    ASSERT_EQ(static_cast<IVrmlConstSFTime*>(typed)->GetValue(&time), S_OK);
    EXPECT_EQ(time, 42.0);
    static_cast<IVrmlConstSFTime*>(typed)->Release();

    // Advised again with other user data: one subscription, the new data.
    VARIANT data = Text("second");
    ASSERT_EQ(touchTime->Advise(&observer, &data), S_OK);
    (void)VariantClear(&data);
    advised = Advised();
    ASSERT_EQ(advised.size(), 2u);
    EXPECT_EQ(advised[0].Get(), advised[1].Get());
    EXPECT_EQ(CountObserverAdaptors(), 1u);
    Fire({ advised[0] }, 4.0);
    EXPECT_EQ(observer.calls, 2);
    EXPECT_EQ(observer.lastUserData, "second");
    EXPECT_EQ(observer.lastValue, value);

    // One Unadvise ends it (a request the engine answers before it returns); a second finds
    // nothing.
    host.Forget();
    ASSERT_EQ(touchTime->Unadvise(&observer), S_OK);
    EXPECT_EQ(host.Posted<SceneApi::AdviseEventOut>().size(), 0u);
    EXPECT_EQ(host.CountCalls(), 1);
    EXPECT_EQ(touchTime->Unadvise(&observer), S_FALSE);
    // A notification the engine had already queued calls nobody.
    Fire(advised, 5.0);
    EXPECT_EQ(observer.calls, 2);
    EXPECT_EQ(CountObserverAdaptors(), 0u);
}

TEST_F(VrmlObserverTest, ObserversMayChangeTheirSubscriptionInsideTheirCallback)
{
    const RefPtr<IVrmlField> touchTime = FieldOf("touchTime");
    TestObserver observer;
    VARIANT first = Text("first data, long enough to live on the heap");
    ASSERT_EQ(touchTime->Advise(&observer, &first), S_OK);
    (void)VariantClear(&first);
    const auto advised = Advised();

    // Replacing the user data while it is being delivered frees nothing the delivery reads.
    observer.inCallback = [&] {
        VARIANT next = Text("next");
        ASSERT_EQ(touchTime->Advise(&observer, &next), S_OK);
        (void)VariantClear(&next);
    };
    Fire(advised, 1.0);
    EXPECT_EQ(observer.lastUserData, "first data, long enough to live on the heap");
    observer.inCallback = nullptr;
    Fire(advised, 2.0);
    EXPECT_EQ(observer.lastUserData, "next");

    // An observer that unadvises itself in its callback is never called again, even though the
    // engine still holds it.
    observer.inCallback = [&] { EXPECT_EQ(touchTime->Unadvise(&observer), S_OK); };
    Fire(advised, 3.0);
    EXPECT_EQ(observer.calls, 3);
    Fire(advised, 4.0);
    EXPECT_EQ(observer.calls, 3);
    EXPECT_EQ(observer.m_count, 1u);
}

TEST_F(VrmlObserverTest, EachObjectHasItsOwnSubscriptions)
{
    const RefPtr<IVrmlField> touchTime = FieldOf("touchTime");
    IVrmlField* clone = nullptr;
    ASSERT_EQ(touchTime->Clone(&clone), S_OK);
    const RefPtr<IVrmlField> other = RefPtr<IVrmlField>::Adopt(clone);
    TestObserver observer;
    ASSERT_EQ(touchTime->Advise(&observer, nullptr), S_OK);
    ASSERT_EQ(other->Advise(&observer, nullptr), S_OK);
    const auto advised = Advised();
    ASSERT_EQ(advised.size(), 2u);
    EXPECT_NE(advised[0].Get(), advised[1].Get());
    Fire(advised, 1.0);
    EXPECT_EQ(observer.calls, 2);
    ASSERT_EQ(other->Unadvise(&observer), S_OK);
    Fire(advised, 2.0);
    EXPECT_EQ(observer.calls, 3);

    // An eventIn cannot be observed: recorded, never posted, and Unadvise finds it.
    const RefPtr<IVrmlField> eventIn = FieldOf("set_enabled", FieldAccessKind::kEventIn);
    host.Forget();
    ASSERT_EQ(eventIn->Advise(&observer, nullptr), S_OK);
    EXPECT_EQ(host.CountRequests(), 0);
    EXPECT_EQ(eventIn->Unadvise(&observer), S_OK);

    // A host that never unadvises keeps its objects until the last control goes.
    ASSERT_EQ(eventIn->Advise(&observer, nullptr), S_OK);
    DestroyFieldObjectFactory();
    EXPECT_EQ(CountObserverAdaptors(), 0u);
    Fire(advised, 3.0);
    EXPECT_EQ(observer.calls, 3);
    CreateFieldObjectFactory();
}

// Host threads advise and unadvise while the engine delivers: nothing is read after it is freed
// and no observer is called after its Unadvise returned.
TEST_F(VrmlObserverTest, SubscriptionsChangeSafelyWhileEventsAreDelivered)
{
    const RefPtr<IVrmlField> touchTime = FieldOf("touchTime");
    constexpr int kThreads = 4;
    TestObserver observers[kThreads];
    std::atomic<bool> done { false };
    std::thread engine([&] {
        while (!done.load())
            Fire(Advised(), 1.0);
    });
    std::vector<std::thread> hosts;
    for (int t = 0; t < kThreads; ++t) {
        hosts.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                VARIANT data = Text(i % 2 ? "odd" : "even");
                EXPECT_EQ(touchTime->Advise(&observers[t], &data), S_OK);
                (void)VariantClear(&data);
                EXPECT_EQ(touchTime->Unadvise(&observers[t]), S_OK);
                const int calls = observers[t].calls;
                std::this_thread::yield();
                EXPECT_LE(observers[t].calls - calls, 1);
            }
        });
    }
    for (std::thread& thread : hosts)
        thread.join();
    done = true;
    engine.join();
    EXPECT_EQ(CountObserverAdaptors(), 0u);
}

} // namespace
} // namespace orbisk

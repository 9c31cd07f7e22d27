#include "core/Node.h"

#include "core/DefEntry.h"
#include "core/Event.h"
#include "core/EventManager.h"
#include "core/FieldSlot.h"
#include "core/GroupingNode.h"
#include "core/MFInt32.h"
#include "core/MFNode.h"
#include "core/ProtoInstance.h"
#include "core/Route.h"
#include "core/SFFloat.h"
#include "core/SFInt32.h"
#include "core/SFNode.h"
#include "core/SFVec3f.h"
#include "tests/core/FieldValueTestSupport.h"
#include "tests/core/SceneTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace orbisk {
namespace {

using test::MakeProbe;
using test::ProbeLog;
using test::TestWorld;

constexpr int32_t kValueChanged = 0;
constexpr int32_t kOut = 1;
constexpr int32_t kListChanged = 2;
constexpr int32_t kSetValue = 0;
constexpr int32_t kIn = 1;
constexpr int32_t kSink = 3;

int32_t IntOf(const FieldValue* value)
{
    return static_cast<const SFInt32*>(value)->GetValue();
}

class NodeEventTest : public ::testing::Test {
protected:
    NodeEventTest()
        : m_type(test::MakeProbeType())
    {
        ProbeLog().clear();
    }
    ~NodeEventTest() override { ProbeLog().clear(); }

    RefPtr<Node> Probe() { return MakeProbe(*m_type); }

    TestWorld m_world;
    RefPtr<NodeType> m_type;
};

TEST_F(NodeEventTest, RouteLoopStopsAfterEachEventOutFiredOncePerCascade)
{
    for (bool queued : { false, true }) {
        SCOPED_TRACE(queued ? "queued" : "immediate");
        ProbeLog().clear();
        RefPtr<Node> a = Probe();
        RefPtr<Node> b = Probe();
        a->AddRoute(kOut, b.Get(), kIn, queued);
        b->AddRoute(kOut, a.Get(), kIn, queued);

        m_world.BeginCascade();
        a->SetEventOut(kOut, SFInt32(7), EventCascade::Current);
        m_world.Events().ProcessPendingNodes();

        // b receives, sends on to a, a's second send of "out" at the same time stamp is dropped.
        ASSERT_EQ(ProbeLog().size(), 2u);
        EXPECT_EQ(ProbeLog()[0].node, b.Get());
        EXPECT_EQ(ProbeLog()[1].node, a.Get());

        // The next cascade may send again.
        ProbeLog().clear();
        m_world.BeginCascade();
        a->SetEventOut(kOut, SFInt32(8), EventCascade::Current);
        m_world.Events().ProcessPendingNodes();
        EXPECT_EQ(ProbeLog().size(), 2u);
        a->DeleteRoute(kOut, b.Get(), kIn, queued);
        b->DeleteRoute(kOut, a.Get(), kIn, queued);
    }
}

// Events from outside the cascade (a host's writes) each send in a step of their own, after the
// frame and at no earlier time stamp: several queued for one eventIn before a frame all go out in
// order after the frame's own send, and so do the events they cause. A route loop that they start
// ends, each eventOut firing once for each.
TEST_F(NodeEventTest, EventsFromOutsideTheCascadeEachSendAndTheirLoopsEnd)
{
    for (bool queued : { false, true }) {
        SCOPED_TRACE(queued ? "queued" : "immediate");
        ProbeLog().clear();
        RefPtr<Node> a = Probe();
        RefPtr<Node> b = Probe();
        a->AddRoute(kValueChanged, b.Get(), kIn, queued);
        b->AddRoute(kOut, a.Get(), kSetValue, queued);
        for (int32_t i = 1; i <= 3; ++i)
            a->QueueEvent(kSetValue, std::make_unique<SFInt32>(i), false);
        EXPECT_EQ(a->GetQueuedEventCount(), 3);

        m_world.BeginCascade();
        a->SetEventOut(kValueChanged, SFInt32(0), EventCascade::Current);
        m_world.Events().ProcessPendingNodes();
        EXPECT_TRUE(m_world.Events().ProcessOutsideEvents(1e9));
        EXPECT_FALSE(m_world.Events().HasOutsideEvents());
        EXPECT_EQ(a->GetQueuedEventCount(), 0);

        std::vector<int32_t> received;
        for (const test::ProbeEvent& event : ProbeLog()) {
            EXPECT_EQ(event.node, b.Get());
            received.push_back(IntOf(event.value.get()));
        }
        EXPECT_EQ(received, (std::vector<int32_t> { 0, 1, 2, 3 }));
        EXPECT_EQ(IntOf(a->GetField(0)), 3);
        EXPECT_EQ(IntOf(b->GetFieldSlot(kOut)->GetValue()), 3);
        EXPECT_GE(a->GetFieldSlot(kValueChanged)->GetLastSendTime(), m_world.Events().GetNow());
    }
}

// What a node sends, stamp by stamp.
struct SendLog {
    std::vector<EventStamp> stamps;
    static void Record(FieldSlot& slot, void* data)
    {
        static_cast<SendLog*>(data)->stamps.push_back(slot.GetLastSendStamp());
    }
};

// One outside action is one step with everything it causes, through immediate and queued routes
// alike: a node that a fan-out reaches by two roads sends once per action, also when the action
// sends from several eventOuts (a pointer's release sends touchTime and isActive).
TEST_F(NodeEventTest, AnOutsideActionIsOneStepWithEverythingItCauses)
{
    for (bool queued : { false, true }) {
        SCOPED_TRACE(queued ? "queued" : "immediate");
        RefPtr<Node> sensor = Probe();
        RefPtr<Node> p = Probe();
        RefPtr<Node> q = Probe();
        RefPtr<Node> r = Probe();
        sensor->AddRoute(kOut, p.Get(), kIn, queued);
        sensor->AddRoute(kOut, q.Get(), kIn, queued);
        sensor->AddRoute(kValueChanged, q.Get(), kIn, queued);
        p->AddRoute(kOut, r.Get(), kIn, queued);
        q->AddRoute(kOut, r.Get(), kIn, queued);
        SendLog sent;
        r->AddEventOutListener(kOut, &SendLog::Record, &sent);

        // Two sends of their own, then one action that sends from two eventOuts.
        sensor->SetEventOut(kOut, SFInt32(1), EventCascade::New);
        sensor->SetEventOut(kOut, SFInt32(0), EventCascade::New);
        EventManager& events = m_world.Events();
        events.RunOwnStep(events.ReadClock(), [&] {
            sensor->SetEventOut(kValueChanged, SFInt32(5), EventCascade::New);
            sensor->SetEventOut(kOut, SFInt32(6), EventCascade::New);
        });
        EXPECT_FALSE(events.HasOutsideEvents());
        ASSERT_EQ(sent.stamps.size(), 3u);
        EXPECT_LT(sent.stamps[0].step, sent.stamps[1].step);
        EXPECT_LT(sent.stamps[1].step, sent.stamps[2].step);
        EXPECT_LE(sent.stamps[0].time, sent.stamps[1].time);
        EXPECT_LE(sent.stamps[1].time, sent.stamps[2].time);
        r->RemoveEventOutListener(kOut, &SendLog::Record, &sent);
    }
}

// A node that hears a frame's event and, in the same cascade, a host's writes that were made
// before the frame began never sees a time stamp earlier than one it saw before; and each write is
// handled with all it causes before the next, so that a wide fan of queued routes holds one
// write's events at a time.
TEST_F(NodeEventTest, TimeStampsThatReachANodeNeverGoBackwards)
{
    for (bool queued : { false, true }) {
        SCOPED_TRACE(queued ? "queued" : "immediate");
        RefPtr<Node> clock = Probe();
        RefPtr<Node> h = Probe();
        RefPtr<Node> k = Probe();
        clock->AddRoute(kOut, k.Get(), kIn, queued);
        h->AddRoute(kValueChanged, k.Get(), kIn, queued);
        struct Fan {
            std::vector<RefPtr<Node>>* nodes;
            int32_t mostWaiting = 0;
            static void Count(FieldSlot&, void* data)
            {
                Fan& fan = *static_cast<Fan*>(data);
                int32_t waiting = 0;
                for (const RefPtr<Node>& node : *fan.nodes)
                    waiting += node->GetQueuedEventCount();
                fan.mostWaiting = std::max(fan.mostWaiting, waiting);
            }
        };
        std::vector<RefPtr<Node>> fan;
        Fan fanCount { &fan };
        // Called before the fan's routes deliver: what waits then is left from earlier writes.
        h->AddEventOutListener(kValueChanged, &Fan::Count, &fanCount);
        for (int32_t i = 0; i < 50; ++i) {
            fan.push_back(Probe());
            h->AddRoute(kValueChanged, fan.back().Get(), kSink, true);
        }
        SendLog sent;
        k->AddEventOutListener(kOut, &SendLog::Record, &sent);

        for (int32_t i = 1; i <= 20; ++i)
            h->QueueEvent(kSetValue, std::make_unique<SFInt32>(i), false);
        EventManager& events = m_world.Events();
        events.UpdateTime(events.ReadClock() + 0.5);
        clock->SetEventOut(kOut, SFInt32(-1), EventCascade::Current);
        events.ProcessPendingNodes();
        events.ProcessOutsideEvents(1e9);
        // A write made while the next frame runs comes after it too.
        events.UpdateTime(events.GetNow() + 0.5);
        h->QueueEvent(kSetValue, std::make_unique<SFInt32>(21), false);
        clock->SetEventOut(kOut, SFInt32(-2), EventCascade::Current);
        events.ProcessPendingNodes();
        events.ProcessOutsideEvents(1e9);

        ASSERT_EQ(sent.stamps.size(), 23u);
        for (std::size_t i = 1; i < sent.stamps.size(); ++i) {
            EXPECT_LE(sent.stamps[i - 1].time, sent.stamps[i].time) << i;
            EXPECT_LT(sent.stamps[i - 1].step, sent.stamps[i].step) << i;
        }
        EXPECT_EQ(IntOf(k->GetFieldSlot(kOut)->GetValue()), 21);
        // The fan's events of one write are handled before the next write's are queued.
        EXPECT_EQ(fanCount.mostWaiting, 0);
        for (const RefPtr<Node>& node : fan)
            EXPECT_EQ(node->GetQueuedEventCount(), 0);
        h->RemoveEventOutListener(kValueChanged, &Fan::Count, &fanCount);
        k->RemoveEventOutListener(kOut, &SendLog::Record, &sent);
    }
}

TEST_F(NodeEventTest, DroppedSendLeavesValueAndListenersAlone)
{
    RefPtr<Node> a = Probe();
    RefPtr<Node> b = Probe();
    a->AddRoute(kOut, b.Get(), kSink, false);
    m_world.BeginCascade();
    a->SetEventOut(kOut, SFInt32(1), EventCascade::Current);
    a->SetEventOut(kOut, SFInt32(2), EventCascade::Current);
    EXPECT_EQ(IntOf(a->GetFieldSlot(kOut)->GetValue()), 1);
    EXPECT_EQ(ProbeLog().size(), 1u);
}

TEST_F(NodeEventTest, SendsOutsideACascadeAreNeverDropped)
{
    RefPtr<Node> a = Probe();
    RefPtr<Node> b = Probe();
    a->AddRoute(kOut, b.Get(), kSink, false);
    a->SetEventOut(kOut, SFInt32(1), EventCascade::New);
    a->SetEventOut(kOut, SFInt32(1), EventCascade::New);
    EXPECT_EQ(ProbeLog().size(), 2u);
    EXPECT_FALSE(a->GetFieldSlot(kOut)->WasSentInCascade());
}

TEST_F(NodeEventTest, MultipleValueEventOutAppliesEditsAndRoutesTheWholeValue)
{
    RefPtr<Node> a = Probe();
    RefPtr<Node> b = Probe();
    const int32_t start[] = { 1, 2, 3 };
    a->GetFieldSlot(kListChanged)->SetValue(MFInt32(start, 3));
    a->AddRoute(kListChanged, b.Get(), 2, false);

    m_world.BeginCascade();
    a->SetEventOut(kListChanged, MFInt32(MultiFieldValue::kAppend, -1, 4), EventCascade::Current);

    auto* slotValue = static_cast<const MFInt32*>(a->GetFieldSlot(kListChanged)->GetValue());
    EXPECT_EQ(test::TextOf(*slotValue), "\n[\n1 2 3 4\n]");
    auto* received = static_cast<const MFInt32*>(b->GetField(1));
    ASSERT_NE(received, nullptr);
    EXPECT_EQ(test::TextOf(*received), "\n[\n1 2 3 4\n]");
    EXPECT_EQ(received->GetEditOp(), MultiFieldValue::kAssignAll);
}

// Slots are made when first asked for: an exposedField's slot made after its field was set holds
// the field's value, and an edit sent from it applies to that value.
TEST_F(NodeEventTest, ALateExposedFieldSlotHoldsTheFieldAndEditsIt)
{
    constexpr int32_t kList = 1;
    RefPtr<Node> a = Probe();
    auto slotText = [&a] { return test::TextOf(*a->GetFieldSlot(kListChanged)->GetValue()); };
    const int32_t start[] = { 1, 2, 3 };
    a->SetFieldCopy(kList, MFInt32(start, 3));
    EXPECT_EQ(slotText(), "\n[\n1 2 3\n]");
    const int32_t next[] = { 5, 6 };
    a->SetFieldCopy(kList, MFInt32(next, 2));
    EXPECT_EQ(slotText(), "\n[\n5 6\n]");

    a->SetEventOut(kListChanged, MFInt32(MultiFieldValue::kAppend, -1, 7), EventCascade::New);
    EXPECT_EQ(slotText(), "\n[\n5 6 7\n]");
    EXPECT_EQ(test::TextOf(*a->GetField(kList)), "\n[\n5 6\n]");
    a->SetFieldCopy(kList, MFInt32(start, 1));
    EXPECT_EQ(slotText(), "\n[\n1\n]");
}

TEST_F(NodeEventTest, RoutesDeliverInCreationOrderImmediatelyOrThroughTheQueue)
{
    RefPtr<Node> source = Probe();
    RefPtr<Node> queuedTarget = Probe();
    RefPtr<Node> immediateTarget = Probe();
    source->AddRoute(kOut, queuedTarget.Get(), kSink, true);
    source->AddRoute(kOut, immediateTarget.Get(), kSink, false);

    m_world.BeginCascade();
    source->SetEventOut(kOut, SFInt32(5), EventCascade::Current);
    ASSERT_EQ(ProbeLog().size(), 1u);
    EXPECT_EQ(ProbeLog()[0].node, immediateTarget.Get());
    EXPECT_EQ(queuedTarget->GetQueuedEventCount(), 1);

    EXPECT_TRUE(m_world.Events().ProcessPendingNodes());
    ASSERT_EQ(ProbeLog().size(), 2u);
    EXPECT_EQ(ProbeLog()[1].node, queuedTarget.Get());
    EXPECT_EQ(IntOf(ProbeLog()[1].value.get()), 5);
}

TEST_F(NodeEventTest, ALongChainOfImmediateRoutesDeliversToItsEnd)
{
    // A world can chain any number of nodes with routes; each hop must not cost the thread stack.
    constexpr int kLength = 60000;
    std::vector<RefPtr<Node>> chain;
    chain.reserve(kLength);
    for (int i = 0; i < kLength; ++i) {
        chain.push_back(Probe());
        if (i > 0)
            chain[i - 1]->AddRoute(kValueChanged, chain[i].Get(), kSetValue, false);
    }
    m_world.BeginCascade();
    chain.front()->SendEvent(kSetValue, std::make_unique<SFInt32>(7), true);
    while (m_world.Events().ProcessPendingNodes()) { }
    EXPECT_EQ(IntOf(chain.back()->GetField(0)), 7);
}

TEST_F(NodeEventTest, DuplicateRoutesAreIgnoredButTheQueuedFlagMakesAnotherRoute)
{
    RefPtr<Node> a = Probe();
    RefPtr<Node> b = Probe();
    a->AddRoute(kOut, b.Get(), kSink, false);
    a->AddRoute(kOut, b.Get(), kSink, false);
    EXPECT_EQ(a->GetOutRoutes().size(), 1u);
    a->AddRoute(kOut, b.Get(), kSink, true);
    EXPECT_EQ(a->GetOutRoutes().size(), 2u);
    EXPECT_EQ(b->GetInRoutes().size(), 2u);
    a->AddRoute(99, b.Get(), kSink, false);
    EXPECT_EQ(a->GetOutRoutes().size(), 2u);
}

TEST_F(NodeEventTest, RoutesByNameResolveExposedFieldsAndRefusePlainFields)
{
    RefPtr<Node> a = test::MakeNode("Transform");
    RefPtr<Node> b = test::MakeNode("Transform");
    EXPECT_TRUE(a->AddRouteByName("translation", b.Get(), "translation", true));
    ASSERT_EQ(a->GetOutRoutes().size(), 1u);
    const Route* route = a->GetOutRoutes().front();
    EXPECT_STREQ(
        a->GetNodeType()->GetEventOutDecl(route->GetEventOut())->Name(), "translation_changed");
    EXPECT_STREQ(b->GetNodeType()->GetEventInDecl(route->GetEventIn())->Name(), "set_translation");

    EXPECT_FALSE(a->AddRouteByName("bboxSize", b.Get(), "set_translation", true));
    EXPECT_FALSE(a->AddRouteByName("set_translation", b.Get(), "translation", true));
    EXPECT_FALSE(a->AddRouteByName("translation_changed", b.Get(), "nothing", true));
    EXPECT_TRUE(a->DeleteRouteByName("translation_changed", b.Get(), "set_translation", true));
    EXPECT_TRUE(a->GetOutRoutes().empty());
    EXPECT_TRUE(b->GetInRoutes().empty());
}

TEST_F(NodeEventTest, DestroyingARouteTargetRemovesItsRoutesFromTheSources)
{
    RefPtr<Node> source = Probe();
    {
        RefPtr<Node> target = Probe();
        source->AddRoute(kOut, target.Get(), kSink, false);
        source->AddRoute(kOut, target.Get(), kSink, true);
    }
    EXPECT_TRUE(source->GetOutRoutes().empty());
    EXPECT_EQ(source->GetFieldSlot(kOut)->GetListenerCount(), 0);
    source->SetEventOut(kOut, SFInt32(1), EventCascade::New);
    EXPECT_TRUE(ProbeLog().empty());
}

TEST_F(NodeEventTest, SettingAnExposedFieldUpdatesItsChangedSlotWithoutSending)
{
    RefPtr<Node> a = Probe();
    RefPtr<Node> b = Probe();
    a->AddRoute(kValueChanged, b.Get(), kSink, false);
    a->SetField(0, std::make_unique<SFInt32>(42));
    EXPECT_EQ(IntOf(a->GetField(0)), 42);
    EXPECT_EQ(IntOf(a->GetFieldSlot(kValueChanged)->GetValue()), 42);
    EXPECT_TRUE(ProbeLog().empty());
}

TEST_F(NodeEventTest, ExposedFieldEventsStoreAndSendChanged)
{
    RefPtr<Node> a = Probe();
    RefPtr<Node> b = Probe();
    a->AddRoute(kValueChanged, b.Get(), kSink, false);
    m_world.BeginCascade();
    a->SendEvent(kSetValue, std::make_unique<SFInt32>(9), true);
    EXPECT_EQ(IntOf(a->GetField(0)), 9);
    ASSERT_EQ(ProbeLog().size(), 1u);
    EXPECT_EQ(IntOf(ProbeLog()[0].value.get()), 9);
}

TEST_F(NodeEventTest, ValuesOfAnotherTypeAreRefused)
{
    RefPtr<Node> a = Probe();
    a->SetField(0, std::make_unique<SFInt32>(3));
    a->SetField(0, std::make_unique<SFFloat>(5.0f));
    EXPECT_EQ(IntOf(a->GetField(0)), 3);

    a->SendEvent(kSink, std::make_unique<SFFloat>(1.0f), false);
    EXPECT_TRUE(ProbeLog().empty());

    // A route between mismatched types, made past the builder's checks, delivers nothing.
    RefPtr<Node> b = Probe();
    a->AddRoute(kListChanged, b.Get(), kSink, false);
    a->SetEventOut(kListChanged, MFInt32(), EventCascade::New);
    EXPECT_TRUE(ProbeLog().empty());
}

TEST_F(NodeEventTest, FieldNamesOfEventsReadAsNull)
{
    RefPtr<Node> a = Probe();
    EXPECT_NE(a->GetFieldByName("value"), nullptr);
    EXPECT_NE(a->GetFieldByName("plain"), nullptr);
    EXPECT_EQ(a->GetFieldByName("value_changed"), nullptr);
    EXPECT_EQ(a->GetFieldByName("missing"), nullptr);
    EXPECT_EQ(a->FindEventOutSlot("value"), a->GetFieldSlot(kValueChanged));
    EXPECT_EQ(a->FindEventOutSlot("out"), a->GetFieldSlot(kOut));
    EXPECT_EQ(a->FindEventOutSlot("in"), nullptr);
    EXPECT_EQ(a->FindEventOutSlot("plain"), nullptr);
}

// Listeners that remove themselves, or the one after them, while their slot sends.
struct RemovalProbe {
    Node* node;
    int calls = 0;
    RemovalProbe* removeOnCall = nullptr;

    static void Callback(FieldSlot& slot, void* data)
    {
        auto* probe = static_cast<RemovalProbe*>(data);
        ++probe->calls;
        if (probe->removeOnCall)
            probe->node->RemoveEventOutListener(kOut, &Callback, probe->removeOnCall);
    }
};

TEST_F(NodeEventTest, ListenersRemovedWhileTheirSlotSendsAreNotCalledAgain)
{
    RefPtr<Node> a = Probe();
    RemovalProbe first { a.Get() };
    RemovalProbe second { a.Get() };
    RemovalProbe third { a.Get() };
    first.removeOnCall = &first;
    second.removeOnCall = &third;
    for (RemovalProbe* probe : { &first, &second, &third })
        a->AddEventOutListener(kOut, &RemovalProbe::Callback, probe);

    a->SetEventOut(kOut, SFInt32(1), EventCascade::New);
    EXPECT_EQ(first.calls, 1);
    EXPECT_EQ(second.calls, 1);
    EXPECT_EQ(third.calls, 0);
    EXPECT_EQ(a->GetFieldSlot(kOut)->GetListenerCount(), 1);

    a->SetEventOut(kOut, SFInt32(2), EventCascade::New);
    EXPECT_EQ(first.calls, 1);
    EXPECT_EQ(second.calls, 2);
}

TEST_F(NodeEventTest, RouteDeletedByItsOwnDeliveryIsNotUsedAgain)
{
    RefPtr<Node> a = Probe();
    static Node* s_source = nullptr;
    s_source = a.Get();
    RefPtr<NodeType> type = test::MakeProbeType();
    // A target whose "sink" handler deletes the route that delivered to it.
    static const EventInHandler handlers[]
        = { nullptr, nullptr, nullptr, [](Node& node, int32_t, const FieldValue& value) {
               ProbeLog().push_back({ &node, kSink, value.Clone() });
               s_source->DeleteRoute(kOut, &node, kSink, false);
           } };
    type->SetEventInHandlers(handlers, 4);
    RefPtr<Node> b = MakeProbe(*type);
    RefPtr<Node> c = Probe();
    a->AddRoute(kOut, b.Get(), kSink, false);
    a->AddRoute(kOut, c.Get(), kSink, false);

    a->SetEventOut(kOut, SFInt32(1), EventCascade::New);
    a->SetEventOut(kOut, SFInt32(2), EventCascade::New);
    ASSERT_EQ(ProbeLog().size(), 3u);
    EXPECT_EQ(ProbeLog()[0].node, b.Get());
    EXPECT_EQ(ProbeLog()[1].node, c.Get());
    EXPECT_EQ(ProbeLog()[2].node, c.Get());
    EXPECT_EQ(a->GetOutRoutes().size(), 1u);
}

TEST_F(NodeEventTest, NodeFreedByItsOwnQueuedEventHandlerFinishesSafely)
{
    static RefPtr<Node>* s_holder = nullptr;
    RefPtr<NodeType> type = test::MakeProbeType();
    static const EventInHandler handlers[]
        = { nullptr, nullptr, nullptr, [](Node& node, int32_t, const FieldValue& value) {
               ProbeLog().push_back({ &node, kSink, value.Clone() });
               *s_holder = nullptr;
           } };
    type->SetEventInHandlers(handlers, 4);
    RefPtr<Node> node = MakeProbe(*type);
    s_holder = &node;
    node->QueueEvent(kSink, std::make_unique<SFInt32>(1), true);
    node->QueueEvent(kSink, std::make_unique<SFInt32>(2), true);
    EXPECT_TRUE(m_world.Events().ProcessPendingNodes());
    EXPECT_EQ(node, nullptr);
    // Both events were taken by the same loop before the node went away.
    EXPECT_EQ(ProbeLog().size(), 2u);
}

TEST_F(NodeEventTest, NodeDestroyedWithEventsQueuedInAnotherWorldLeavesThatWorldSafe)
{
    RefPtr<Node> node = Probe();
    auto other = std::make_unique<TestWorld>();
    node->QueueEvent(kSink, std::make_unique<SFInt32>(1), true);
    EXPECT_EQ(other->Events().GetPendingCount(), 1);
    {
        // The node goes while the first world is current.
        SceneContext::Selection first(&m_world.Context());
        node = nullptr;
    }
    EXPECT_FALSE(other->Events().ProcessPendingNodes());
    other.reset();
    EXPECT_TRUE(ProbeLog().empty());
}

TEST_F(NodeEventTest, EmptiedQueueLeavesNoStaleEntryBehind)
{
    // A node whose handler queues another event on itself while its last event is processed is
    // queued a second time; destroying it before the manager comes back must not leave a
    // dangling entry.
    static int s_requeues;
    s_requeues = 0;
    RefPtr<NodeType> type = test::MakeProbeType();
    static const EventInHandler handlers[]
        = { nullptr, nullptr, nullptr, [](Node& node, int32_t, const FieldValue&) {
               if (s_requeues++ == 0)
                   node.QueueEvent(kSink, std::make_unique<SFInt32>(2), true);
           } };
    type->SetEventInHandlers(handlers, 4);
    RefPtr<Node> node = MakeProbe(*type);
    node->QueueEvent(kSink, std::make_unique<SFInt32>(1), true);
    node->ProcessQueuedEvents();
    EXPECT_EQ(s_requeues, 2);
    node = nullptr;
    EXPECT_FALSE(m_world.Events().ProcessPendingNodes());
}

class NodeParentTest : public ::testing::Test {
protected:
    test::ReportCollector m_reports;
    test::RecordingFrames m_frames;
    TestWorld m_world;
};

TEST_F(NodeParentTest, ParentCheckReportsIllegalParentsOnce)
{
    RefPtr<Node> shape = test::MakeNode("Shape");
    RefPtr<Node> group = test::MakeNode("Group");
    group->AttachTo(shape.Get(), false);
    ASSERT_EQ(test::ReportCollector::Ids(), std::vector<int32_t> { 10510 });
    EXPECT_EQ(test::ReportCollector::Arguments()[0][0],
        "either an Anchor, Billboard, Collision, Group or Transform node");
    EXPECT_TRUE(group->GetParents().empty());
    EXPECT_EQ(group->GetRenderObject(), nullptr);
}

TEST_F(NodeParentTest, NodesAfterTheFirstOfAProtoBodyTakeAnyPlace)
{
    // PROTO Blink [] { Shape { } Material { } } used in a Group: the Material only runs events.
    RefPtr<Node> group = test::MakeNode("Group");
    RefPtr<Node> instance(new ProtoInstance());
    RefPtr<Node> shape = test::MakeNode("Shape");
    RefPtr<Node> material = test::MakeNode("Material");
    Node* body[] = { shape.Get(), material.Get() };
    static_cast<ProtoInstance*>(instance.Get())->SetBodyNodes(body, 2);
    instance->AttachTo(group.Get(), false);
    EXPECT_TRUE(test::ReportCollector::Ids().empty());

    // As the first node the Material is where a Material cannot be.
    RefPtr<Node> misplaced(new ProtoInstance());
    Node* first[] = { material.Get() };
    static_cast<ProtoInstance*>(misplaced.Get())->SetBodyNodes(first, 1);
    misplaced->AttachTo(group.Get(), false);
    EXPECT_EQ(test::ReportCollector::Ids(), std::vector<int32_t> { 10510 });
}

TEST_F(NodeParentTest, AttachingUnderNoParentDoesNothing)
{
    RefPtr<Node> group = test::MakeNode("Group");
    group->AttachTo(nullptr, false);
    EXPECT_TRUE(group->GetParents().empty());
    EXPECT_EQ(static_cast<GroupingNode*>(group.Get())->GetFrameCount(), 0);
    EXPECT_TRUE(test::ReportCollector::Ids().empty());
}

TEST_F(NodeParentTest, NodeInsideItselfIsReportedAndNotAttachedAgain)
{
    RefPtr<Node> root = test::MakeNode("Group");
    RefPtr<Node> group = test::MakeNode("Group");
    auto* grouping = static_cast<GroupingNode*>(group.Get());
    grouping->AddChild(group.Get());
    group->AttachTo(root.Get(), false);
    EXPECT_EQ(test::ReportCollector::Ids(), std::vector<int32_t> { 10515 });
    EXPECT_EQ(grouping->GetFrameCount(), 1);
    grouping->RemoveChildren(MFNode(*grouping->GetChildren()));
}

TEST_F(NodeParentTest, InitializeReachesEveryNodeOnceThroughNodeFields)
{
    RefPtr<Node> group = test::MakeNode("Group");
    RefPtr<Node> shape = test::MakeNode("Shape");
    RefPtr<Node> box = test::MakeNode("Box");
    static_cast<GroupingNode*>(group.Get())->AddChild(shape.Get());
    static_cast<GroupingNode*>(group.Get())->AddChild(group.Get());
    shape->SetField(1, std::make_unique<SFNode>(box.Get()));
    group->Initialize();
    EXPECT_TRUE(group->IsInitialized());
    EXPECT_TRUE(shape->IsInitialized());
    EXPECT_TRUE(box->IsInitialized());
    static_cast<GroupingNode*>(group.Get())->EnsureChildren().Clear();
}

TEST_F(NodeParentTest, ParentListsKeepTheirOrderHoweverLongAndInWhateverOrderParentsGo)
{
    // Against the plain rule: the newest parent first, and a removal takes a parent's newest
    // entry. Long lists (a Material shared by many Appearances) are kept another way inside.
    std::vector<RefPtr<Node>> parents;
    for (int i = 0; i < 300; ++i)
        parents.push_back(test::MakeNode("Appearance"));
    struct Case {
        const char* name;
        int count;
        bool oldestFirst;
    };
    for (const Case& c :
        { Case { "short, newest first", 20, false }, { "short, oldest first", 20, true },
            { "long, newest first", 300, false }, { "long, oldest first", 300, true } }) {
        SCOPED_TRACE(c.name);
        RefPtr<Node> child = test::MakeNode("Material");
        std::vector<Node*> expected;
        auto add = [&](Node* parent) {
            child->AddParent(parent);
            expected.insert(expected.begin(), parent);
        };
        auto remove = [&](Node* parent) {
            auto it = std::find(expected.begin(), expected.end(), parent);
            const bool listed = it != expected.end();
            if (listed)
                expected.erase(it);
            EXPECT_EQ(child->RemoveParent(parent), listed);
            ASSERT_EQ(child->GetParents(), expected);
        };
        for (int i = 0; i < c.count; ++i)
            add(parents[size_t(i)].Get());
        // Parents listed more than once, around other entries; the older entry of the first
        // is nearer the end than its newer one is to the front.
        add(parents[1].Get());
        add(parents[3].Get());
        add(parents[size_t(c.count - 2)].Get());
        add(parents[3].Get());
        ASSERT_EQ(child->GetParents(), expected);
        remove(parents[1].Get());
        remove(parents[3].Get());
        remove(parents[size_t(c.count - 2)].Get());
        for (int i = 0; i < c.count; ++i) {
            const int k = c.oldestFirst ? i : c.count - 1 - i;
            remove(parents[size_t(k)].Get());
            // Every so often one that is not (or no longer) listed, and one added back.
            if (i % 37 == 5) {
                remove(parents[size_t(k)].Get());
                add(parents[size_t(k)].Get());
                remove(parents[size_t(k)].Get());
            }
        }
        remove(parents[3].Get());
        EXPECT_TRUE(child->GetParents().empty());
    }
}

TEST_F(NodeParentTest, ANodeOutlivingItsParentNoLongerListsIt)
{
    // top Group > Group > Shape > PROTO instance > Box, attached, then released without being
    // detached (as a replaced world is) while one node below the released one is still held.
    enum Level { kGroup, kShape, kInstance, kBox };
    for (Level released : { kGroup, kShape, kInstance }) {
        SCOPED_TRACE(released);
        std::vector<RefPtr<Node>> chain = { test::MakeNode("Group"), test::MakeNode("Shape"),
            RefPtr<Node>(new ProtoInstance()), test::MakeNode("Box") };
        Node* box = chain[kBox].Get();
        static_cast<ProtoInstance*>(chain[kInstance].Get())->SetBodyNodes(&box, 1);
        Node& shape = *chain[kShape];
        shape.SetField(shape.GetNodeType()->FindField("geometry")->GetIndex(),
            std::make_unique<SFNode>(chain[kInstance].Get()));
        static_cast<GroupingNode*>(chain[kGroup].Get())->AddChild(&shape);
        RefPtr<Node> top = test::MakeNode("Group");
        chain[kGroup]->AttachTo(top.Get(), false);
        RefPtr<Node> survivor = chain[released + 1];
        ASSERT_EQ(survivor->GetParents(), std::vector<Node*> { chain[released].Get() });
        chain.clear();
        top = nullptr;
        EXPECT_TRUE(survivor->GetParents().empty());
    }
}

} // namespace
} // namespace orbisk

/*
 * Tests how a proto instance carries fields and events between its interface and the nodes of its
 * body. A SceneBuilder makes the type, Instantiate creates an instance with its slots and body,
 * and a test then adds the links it needs before CreateDefaultValues moves the defaults into the
 * linked inner fields. Probe nodes inside the body record what reaches them, and listeners on the
 * interface eventOuts count or collect what comes out. The logs are static, so the fixture empties
 * them around each test.
 */
#include "core/ProtoInstance.h"

#include "core/Event.h"
#include "core/FieldSlot.h"
#include "core/GroupingNode.h"
#include "core/MFNode.h"
#include "core/SFInt32.h"
#include "core/SFVec3f.h"
#include "tests/core/FieldValueTestSupport.h"
#include "tests/core/SceneTestSupport.h"

#include <gtest/gtest.h>

namespace orbisk {
namespace {

using test::TestWorld;

// Probe nodes that note the time stamp of every event and the hidden flag of every attach.
struct Received {
    // A plain pointer for comparing identities; the log does not keep the node alive.
    Node* node;
    int32_t eventIn;
    double timeStamp;
};

// One log for the process, created on first use, so entries from all probes stand in the order of
// arrival.
std::vector<Received>& ReceivedLog()
{
    static std::vector<Received> log;
    return log;
}

// Each override records its arguments and then hands over to GenericNode, so a probe still handles
// events and attaches as an ordinary node does.
class StampNode : public GenericNode {
public:
    StampNode()
        : GenericNode(kKindWorldInfo)
    {
    }
    void ProcessEvent(Event& event) override
    {
        // Recorded before the base class handles the event, so an event that handling sets off is
        // logged after the one that caused it.
        ReceivedLog().push_back({ this, event.eventIn, event.timeStamp });
        GenericNode::ProcessEvent(event);
    }
    void DoAttach(Node* parent, bool hidden) override
    {
        hiddenAttaches.push_back(hidden);
        GenericNode::DoAttach(parent, hidden);
    }
    std::vector<bool> hiddenAttaches;
};

// Probe-type interface indices.
constexpr int32_t kProbeValue = 0;
// Fields, eventIns and eventOuts are numbered separately, each from 0, which is why the same
// numbers return under different names.
constexpr int32_t kProbeSetValue = 0;
constexpr int32_t kProbeValueChanged = 0;
constexpr int32_t kProbeIn = 1;
constexpr int32_t kProbeOut = 1;

class ProtoInstanceTest : public ::testing::Test {
protected:
    ProtoInstanceTest()
        : m_probeType(test::MakeProbeType())
    {
        ReceivedLog().clear();
        test::ProbeLog().clear();
        // Makes the type produce StampNode objects; the unchecked cast in S depends on this.
        m_probeType->SetFactory([]() -> Node* { return new StampNode(); });
    }
    ~ProtoInstanceTest() override
    {
        // The entries hold plain node pointers, so they are dropped before the next test could
        // look at nodes that are gone.
        ReceivedLog().clear();
        test::ProbeLog().clear();
    }

    RefPtr<Node> Probe() { return test::MakeProbe(*m_probeType); }
    static StampNode& S(const RefPtr<Node>& node) { return *static_cast<StampNode*>(node.Get()); }

    // PROTO Sized [ field SFVec3f size 1 1 1  exposedField SFInt32 value 3
    //               eventIn SFInt32 poke  eventOut SFInt32 fired
    //               eventIn SFInt32 set_level  eventOut SFInt32 level_changed  eventIn SFInt32
    //               set_free ]
    RefPtr<ProtoType> MakeSized()
    {
        SceneBuilder builder(nullptr, nullptr, &test::Universe());
        builder.CreateScope("Sized");
        builder.DeclareField("size", kSFVec3f, std::make_unique<SFVec3f>(1.0f, 1.0f, 1.0f));
        // The flag stays in force until it is changed, so it is switched off again right after
        // "value". Being exposed, that field also gives the interface "set_value" and
        // "value_changed", which the tests look up by name.
        builder.SetExposedFlag(true);
        builder.DeclareField("value", kSFInt32, std::make_unique<SFInt32>(3));
        builder.SetExposedFlag(false);
        builder.DeclareEvent("poke", kEventIn, kSFInt32);
        builder.DeclareEvent("fired", kEventOut, kSFInt32);
        // "set_level" and "level_changed" form a pair by name only, while "set_free" further down
        // is left without a partner; the test of unlinked eventIns uses both cases.
        builder.DeclareEvent("set_level", kEventIn, kSFInt32);
        builder.DeclareEvent("level_changed", kEventOut, kSFInt32);
        builder.DeclareEvent("set_free", kEventIn, kSFInt32);
        return builder.TakeNewScope();
    }

    // What the machine does for one instance: type, slots, body, links, defaults.
    static RefPtr<ProtoInstance> Instantiate(NodeType& type, const std::vector<RefPtr<Node>>& body)
    {
        RefPtr<Node> node(type.CreateInstance());
        RefPtr<ProtoInstance> instance(As<ProtoInstance>(node.Get()));
        // The type comes first because the slots are laid out from its declarations.
        instance->SetNodeType(&type);
        instance->CreateFieldSlots();
        std::vector<Node*> nodes;
        for (const RefPtr<Node>& bodyNode : body)
            nodes.push_back(bodyNode.Get());
        instance->SetBodyNodes(nodes.data(), static_cast<int32_t>(nodes.size()));
        // Links and CreateDefaultValues are left to the caller: links differ from test to test,
        // and they have to exist before defaults are handed out.
        return instance;
    }

    static int32_t Index(NodeType& type, const char* name)
    {
        // The index counts within the declaration's own kind and is not its position in the
        // interface. The name must exist in the type, since the result is used unchecked.
        return type.FindDeclaration(name)->GetIndex();
    }

    // Declared ahead of the probe type, so the world is constructed first and destroyed last.
    TestWorld m_world;
    RefPtr<NodeType> m_probeType;
};

TEST_F(ProtoInstanceTest, InterfaceFieldSetsEveryLinkedInnerFieldWithItsOwnCopy)
{
    RefPtr<ProtoType> proto = MakeSized();
    RefPtr<Node> boxA = test::MakeNode("Box");
    RefPtr<Node> boxB = test::MakeNode("Box");
    RefPtr<ProtoInstance> instance = Instantiate(*proto, { boxA, boxB });
    int32_t size = Index(*proto, "size");
    // One interface field feeds two inner fields; index 0 is the Box's size.
    instance->AddFieldIsLink(size, boxA.Get(), 0);
    instance->AddFieldIsLink(size, boxB.Get(), 0);
    instance->CreateDefaultValues();

    EXPECT_EQ(test::TextOf(*boxA->GetField(0)), "1 1 1");
    EXPECT_EQ(test::TextOf(*boxB->GetField(0)), "1 1 1");
    instance->SetField(size, std::make_unique<SFVec3f>(4.0f, 5.0f, 6.0f));
    EXPECT_EQ(test::TextOf(*boxA->GetField(0)), "4 5 6");
    EXPECT_EQ(test::TextOf(*boxB->GetField(0)), "4 5 6");
    // Equal values but separate objects, so a later change in one box cannot show up in the other.
    EXPECT_NE(boxA->GetField(0), boxB->GetField(0));
    // Reading the interface field returns the very object held by the first linked node, not a
    // copy kept by the instance.
    EXPECT_EQ(instance->GetField(size), boxA->GetField(0));
    EXPECT_EQ(instance->GetFieldByName("size"), boxA->GetField(0));
    // The field count is one past the last valid index, and asking for it gives null.
    EXPECT_EQ(instance->GetField(proto->GetFieldCount()), nullptr);
}

TEST_F(ProtoInstanceTest, ExposedInterfaceFieldUpdatesChangedSlotsWithoutSending)
{
    RefPtr<ProtoType> proto = MakeSized();
    RefPtr<Node> probe = Probe();
    RefPtr<ProtoInstance> instance = Instantiate(*proto, { probe });
    instance->AddFieldIsLink(Index(*proto, "value"), probe.Get(), kProbeValue);
    instance->AddEventInIsLink(Index(*proto, "set_value"), probe.Get(), kProbeSetValue);
    instance->AddEventOutIsLink(Index(*proto, "value_changed"), probe.Get(), kProbeValueChanged);
    instance->CreateDefaultValues();
    int sends = 0;
    // Counts what leaves through the interface eventOut, so that a stored value can be told apart
    // from a sent one.
    instance->AddEventOutListener(
        Index(*proto, "value_changed"), [](FieldSlot&, void* data) { ++*static_cast<int*>(data); },
        &sends);

    instance->SetField(Index(*proto, "value"), std::make_unique<SFInt32>(7));
    auto valueOf
        = [](const FieldValue* value) { return static_cast<const SFInt32*>(value)->GetValue(); };
    EXPECT_EQ(valueOf(probe->GetField(kProbeValue)), 7);
    // Setting the field also refreshes the value in both "value_changed" slots, the instance's and
    // the probe's, while the send counter below stays at zero.
    EXPECT_EQ(valueOf(instance->GetFieldSlot(Index(*proto, "value_changed"))->GetValue()), 7);
    EXPECT_EQ(valueOf(probe->GetFieldSlot(kProbeValueChanged)->GetValue()), 7);
    EXPECT_EQ(sends, 0);

    // Through the interface eventIn the inner exposedField stores and sends, and the send comes
    // out of the instance.
    m_world.BeginCascade();
    instance->SendEvent(Index(*proto, "set_value"), std::make_unique<SFInt32>(8), true);
    EXPECT_EQ(valueOf(probe->GetField(kProbeValue)), 8);
    // Exactly one send: the probe's own eventOut is forwarded, and the instance adds no second
    // send for the same change.
    EXPECT_EQ(sends, 1);
}

TEST_F(ProtoInstanceTest, InterfaceEventInReachesEveryLinkWithTheEventsTimeStamp)
{
    RefPtr<ProtoType> proto = MakeSized();
    RefPtr<Node> a = Probe();
    RefPtr<Node> b = Probe();
    RefPtr<Node> c = Probe();
    RefPtr<ProtoInstance> instance = Instantiate(*proto, { a, b, c });
    int32_t poke = Index(*proto, "poke");
    // The links are added in the order c, a, b, while the body order is a, b, c, so the final
    // check can tell link order from body order.
    for (const RefPtr<Node>& node : { c, a, b })
        instance->AddEventInIsLink(poke, node.Get(), kProbeIn);
    instance->CreateDefaultValues();

    // The event goes straight to ProcessEvent with a stamp chosen by the test, which shows that
    // inner events take over the given stamp instead of getting a fresh one.
    Event event { poke, std::make_unique<SFInt32>(1), 1234.5 };
    instance->ProcessEvent(event);
    ASSERT_EQ(ReceivedLog().size(), 3u);
    std::vector<Node*> order;
    for (const Received& received : ReceivedLog()) {
        order.push_back(received.node);
        EXPECT_DOUBLE_EQ(received.timeStamp, 1234.5);
        EXPECT_EQ(received.eventIn, kProbeIn);
    }
    EXPECT_EQ(order, (std::vector<Node*> { c.Get(), a.Get(), b.Get() }));
}

TEST_F(ProtoInstanceTest, UnlinkedSetEventInComesOutOfItsChangedEventOut)
{
    RefPtr<ProtoType> proto = MakeSized();
    // The probe in the body gets no links, so nothing inside can take the event.
    RefPtr<ProtoInstance> instance = Instantiate(*proto, { Probe() });
    instance->CreateDefaultValues();
    int sends = 0;
    instance->AddEventOutListener(
        Index(*proto, "level_changed"), [](FieldSlot&, void* data) { ++*static_cast<int*>(data); },
        &sends);

    m_world.BeginCascade();
    // With no link to follow, the instance pairs the names: "set_level" leads to "level_changed",
    // and the value 5 comes out there.
    instance->SendEvent(Index(*proto, "set_level"), std::make_unique<SFInt32>(5), true);
    EXPECT_EQ(sends, 1);
    auto* sent = static_cast<const SFInt32*>(
        instance->GetFieldSlot(Index(*proto, "level_changed"))->GetValue());
    EXPECT_EQ(sent->GetValue(), 5);

    // "set_free" has no "free_changed": nothing happens.
    instance->SendEvent(Index(*proto, "set_free"), std::make_unique<SFInt32>(5), true);
    EXPECT_EQ(sends, 1);
}

TEST_F(ProtoInstanceTest, ForwardedEventOutsKeepTheirTimeStamps)
{
    RefPtr<ProtoType> proto = MakeSized();
    RefPtr<Node> a = Probe();
    RefPtr<Node> b = Probe();
    RefPtr<ProtoInstance> instance = Instantiate(*proto, { a, b });
    int32_t fired = Index(*proto, "fired");
    // Two inner eventOuts feed the same interface eventOut, which matters for the second half of
    // the test.
    instance->AddEventOutIsLink(fired, a.Get(), kProbeOut);
    instance->AddEventOutIsLink(fired, b.Get(), kProbeOut);
    instance->CreateDefaultValues();
    std::vector<int32_t> values;
    instance->AddEventOutListener(
        fired,
        [](FieldSlot& slot, void* data) {
            static_cast<std::vector<int32_t>*>(data)->push_back(
                static_cast<const SFInt32*>(slot.GetValue())->GetValue());
        },
        &values);

    // A press and a release outside the cascade, as pointer sensors send them: both arrive.
    m_world.BeginCascade();
    // The two sends do not share a time stamp, so the rule of one send per stamp does not hold
    // back the second, and the listener sees 1 and then 0.
    a->SetEventOut(kProbeOut, SFInt32(1), EventCascade::New);
    a->SetEventOut(kProbeOut, SFInt32(0), EventCascade::New);
    EXPECT_EQ(values, (std::vector<int32_t> { 1, 0 }));

    // Inside one cascade the interface eventOut still fires once per time stamp.
    values.clear();
    m_world.BeginCascade();
    // Both sends carry the stamp of the current cascade: the 2 from the first probe passes, and
    // the 3 from the second is dropped.
    a->SetEventOut(kProbeOut, SFInt32(2), EventCascade::Current);
    b->SetEventOut(kProbeOut, SFInt32(3), EventCascade::Current);
    EXPECT_EQ(values, (std::vector<int32_t> { 2 }));
    // The interface slot records the stamp of the cascade as its last send time, the same value
    // the inner send carried.
    EXPECT_DOUBLE_EQ(instance->GetFieldSlot(fired)->GetLastSendTime(), m_world.Events().GetNow());
}

TEST_F(ProtoInstanceTest, OnlyTheFirstBodyNodeIsAttachedVisible)
{
    RefPtr<ProtoType> proto = MakeSized();
    RefPtr<Node> a = Probe();
    RefPtr<Node> b = Probe();
    RefPtr<Node> c = Probe();
    RefPtr<ProtoInstance> instance = Instantiate(*proto, { a, b, c });
    instance->CreateDefaultValues();
    RefPtr<Node> group = test::MakeNode("Transform");
    static_cast<GroupingNode*>(group.Get())->AddChildren(MFNode(0, -1, instance.Get()));
    // The flag says the instance itself is attached visible. It is passed on unchanged to the
    // first body node, while the others are attached hidden regardless.
    instance->AttachTo(group.Get(), false);
    // Each list has exactly one entry, so this also checks that no body node is attached twice.
    EXPECT_EQ(S(a).hiddenAttaches, std::vector<bool> { false });
    EXPECT_EQ(S(b).hiddenAttaches, std::vector<bool> { true });
    EXPECT_EQ(S(c).hiddenAttaches, std::vector<bool> { true });
    EXPECT_EQ(instance->GetPrimaryNode(), a.Get());
    // The primary node's parent is the group that holds the instance.
    EXPECT_EQ(a->GetParent(), group.Get());
    EXPECT_EQ(instance->GetEnclosingGroup(), group.Get());
    // Detaching the instance must undo the parent link of its primary node too, not just its own.
    instance->DetachFrom(group.Get());
    EXPECT_TRUE(a->GetParents().empty());
    EXPECT_TRUE(instance->GetParents().empty());
}

TEST_F(ProtoInstanceTest, ExternProtoWithAReorderedInterfaceReadsTheSameNamedInnerFields)
{
    SceneBuilder builder(nullptr, nullptr, &test::Universe());
    builder.CreateScope("Impl");
    builder.DeclareField("a", kSFInt32, std::make_unique<SFInt32>(1));
    builder.DeclareField("b", kSFInt32, std::make_unique<SFInt32>(2));
    builder.DeclareEvent("go", kEventIn, kSFInt32);
    builder.DeclareEvent("went", kEventOut, kSFInt32);
    RefPtr<ProtoType> implementation = builder.TakeNewScope();
    builder.CreateScope("Ext");
    // Declares the same four names in another order: here "b" is field 0 and "a" is field 1, the
    // reverse of "Impl". The fields have no defaults, so their values must come from the
    // implementation.
    builder.DeclareEvent("went", kEventOut, kSFInt32);
    builder.DeclareField("b", kSFInt32, nullptr);
    builder.DeclareEvent("go", kEventIn, kSFInt32);
    builder.DeclareField("a", kSFInt32, nullptr);
    RefPtr<ProtoType> external = builder.TakeNewScope();
    // Set before the instance is made, since the instance reports this type as its implementation.
    external->SetImplementation(implementation.Get());

    RefPtr<Node> first = Probe();
    RefPtr<Node> second = Probe();
    RefPtr<ProtoInstance> instance = Instantiate(*external, { first, second });
    EXPECT_EQ(instance->GetImplementationType(), implementation.Get());
    // The body's links come in the implementation's numbering.
    instance->AddFieldIsLink(0, first.Get(), kProbeValue);
    instance->AddFieldIsLink(1, second.Get(), kProbeValue);
    instance->AddEventInIsLink(0, second.Get(), kProbeIn);
    instance->AddEventOutIsLink(0, first.Get(), kProbeOut);
    // Index 1 means "b" in the implementation's numbering. Read in the external numbering it would
    // be "a", and the two checks below would fail: "a" has to keep its default 1 and "b" has to
    // become 20 instead of 2.
    instance->AddPendingValue(1, std::make_unique<SFInt32>(20));
    instance->CreateDefaultValues();

    auto valueOf
        = [](const FieldValue* value) { return static_cast<const SFInt32*>(value)->GetValue(); };
    EXPECT_EQ(valueOf(instance->GetField(Index(*external, "a"))), 1);
    EXPECT_EQ(valueOf(instance->GetField(Index(*external, "b"))), 20);
    // Reading by the external index still ends at the inner node's own value object.
    EXPECT_EQ(instance->GetField(Index(*external, "a")), first->GetField(kProbeValue));
    instance->SetField(Index(*external, "a"), std::make_unique<SFInt32>(11));
    EXPECT_EQ(valueOf(first->GetField(kProbeValue)), 11);

    // The event finds its target by name as well: "go" is linked to the second probe, so only that
    // one logs it.
    instance->SendEvent(Index(*external, "go"), std::make_unique<SFInt32>(4), false);
    ASSERT_EQ(ReceivedLog().size(), 1u);
    EXPECT_EQ(ReceivedLog()[0].node, second.Get());
    int sends = 0;
    instance->AddEventOutListener(
        Index(*external, "went"), [](FieldSlot&, void* data) { ++*static_cast<int*>(data); },
        &sends);
    // The way out works likewise: the first probe's eventOut leaves the instance as "went", and
    // the listener was registered under the external index.
    first->SetEventOut(kProbeOut, SFInt32(1), EventCascade::New);
    EXPECT_EQ(sends, 1);
}

TEST_F(ProtoInstanceTest, InnerNodesRemovedFromTheBodyStaySafeToUnlink)
{
    RefPtr<ProtoType> proto = MakeSized();
    RefPtr<Node> group = test::MakeNode("Group");
    RefPtr<ProtoInstance> instance = Instantiate(*proto, { group });
    {
        // This reference ends with the block, so the test itself no longer holds the inner node
        // when the group lets go of it.
        RefPtr<Node> inner = Probe();
        static_cast<GroupingNode*>(group.Get())->AddChild(inner.Get());
        instance->AddEventOutIsLink(Index(*proto, "fired"), inner.Get(), kProbeOut);
        instance->AddFieldIsLink(Index(*proto, "value"), inner.Get(), kProbeValue);
    }
    instance->CreateDefaultValues();
    // Takes the linked node out of the body while the instance still has links to it.
    static_cast<GroupingNode*>(group.Get())->EnsureChildren().Clear();
    // The field must still be readable through the link after the node has left the group.
    EXPECT_NE(instance->GetField(Index(*proto, "value")), nullptr);
    // Destroying the instance now removes links to a node that is no longer in its body; the test
    // passes if that runs through without a crash.
    instance = nullptr;
}

TEST_F(ProtoInstanceTest, InnerNodesOutlivingTheInstanceNoLongerForwardToIt)
{
    RefPtr<ProtoType> proto = MakeSized();
    RefPtr<Node> inner = Probe();
    {
        RefPtr<ProtoInstance> instance = Instantiate(*proto, { inner });
        instance->AddEventOutIsLink(Index(*proto, "fired"), inner.Get(), kProbeOut);
        instance->CreateDefaultValues();
        // The link from "fired" puts one listener on the inner node's slot, which is how the
        // instance hears of inner sends.
        EXPECT_EQ(inner->GetFieldSlot(kProbeOut)->GetListenerCount(), 1);
    }
    // The instance took its listener off when it was destroyed, while the inner node lives on
    // through the test's reference.
    EXPECT_EQ(inner->GetFieldSlot(kProbeOut)->GetListenerCount(), 0);
    // Without that removal this send would call into an instance that is gone.
    inner->SetEventOut(kProbeOut, SFInt32(1), EventCascade::New);
}

TEST_F(ProtoInstanceTest, DefTableBindsNodesToTheirEntries)
{
    RefPtr<ProtoType> proto = MakeSized();
    RefPtr<DefEntry> entry(new DefEntry("Thing", m_probeType.Get()));
    // The entry is defined in the proto before the instance is created, and the instance then
    // reports a table of one entry.
    proto->DefineNode(entry.Get());
    RefPtr<ProtoInstance> instance = Instantiate(*proto, {});
    EXPECT_EQ(instance->GetDefCount(), 1);
    RefPtr<Node> node = Probe();
    // Binding works both ways: the table finds the node at the entry's index, and the node gets
    // the entry as its instance declaration.
    instance->BindDefNode(entry.Get(), node.Get());
    EXPECT_EQ(instance->GetDefNode(0), node.Get());
    EXPECT_EQ(node->GetInstanceDecl(), entry.Get());
    // Indices outside the table, above or below, give null.
    EXPECT_EQ(instance->GetDefNode(1), nullptr);
    EXPECT_EQ(instance->GetDefNode(-1), nullptr);
    // Drops the last reference. The instance is still alive at this point, so the check below also
    // shows that its table does not keep the node alive.
    node = nullptr;
    EXPECT_TRUE(entry->IsNodeDeleted());
}

} // namespace
} // namespace orbisk

/*
 * Drives the media user list and the node base classes with small test doubles and checks the
 * calls and states that come out. Sounds and bindables write into a string log owned by the test,
 * so one comparison covers both which calls were made and their order; the other doubles keep a
 * tick count or the last change mask. Attaching a node registers it with the clock or delivers
 * waiting changes, and detaching can end a registration or a binding. The node tests create a
 * TestWorld, whose event manager supplies the ticks and runs the updates.
 */
#include "core/BuiltinNodeTypes.h"
#include "core/EventManager.h"
#include "core/SFBool.h"
#include "core/SFTime.h"
#include "nodes/BindableNode.h"
#include "nodes/MediaUserList.h"
#include "nodes/TimeDependentNode.h"
#include "tests/core/SceneTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace orbisk {
namespace {

// A Sound as the user list sees it: it logs what it is told.
class LoggingSound final : public MediaSound {
public:
    // One log shared by several sounds puts their calls in a single sequence; only a reference is
    // kept, so the log must outlive them.
    LoggingSound(std::string name, std::vector<std::string>& log)
        : m_name(std::move(name))
        , m_log(log)
    {
    }
    void AddFileSource(const SoundFile& file, bool, float, Node*, double, int32_t type) override
    {
        Log("file " + file.path + " " + std::to_string(type));
    }
    void AddPcmSource(double, bool, float pitch, Node*, double) override
    {
        // The cast drops any fraction: pitch 3.0f is logged as "pcm 3".
        Log("pcm " + std::to_string(static_cast<int>(pitch)));
    }
    void DropSources() override { Log("drop"); }
    void StartSources(double) override { Log("start"); }
    void StopSources() override { Log("stop"); }
    void SetSourcesLoop(bool) override { Log("loop"); }
    void SetSourcesPitch(float) override { Log("pitch"); }
    void UpdateSources(double) override { Log("time"); }
    void AddAudioData(const WaveFormat*, const void*, uint32_t) override { Log("data"); }
    bool IsStillPlaying() override { return playing; }
    bool AllSourcesAcceptData() override { return ready; }
    double GetDuration() override { return duration; }

    bool playing = true;
    bool ready = true;
    double duration = 2.5;

private:
    void Log(const std::string& what) { m_log.push_back(m_name + ":" + what); }

    std::string m_name;
    std::vector<std::string>& m_log;
};

TEST(MediaUserListTest, BroadcastsReachEverySoundInAttachOrderAndRemoveDropsOnlyThatUser)
{
    std::vector<std::string> log;
    LoggingSound first("a", log), second("b", log);
    RefPtr<Node> userA = test::MakeNode("Sound"), userB = test::MakeNode("Sound");
    MediaUserList users;
    // An empty list passes both checks, and its duration is -1 rather than 0.
    EXPECT_TRUE(users.CheckAllUsers());
    EXPECT_TRUE(users.AllReady());
    EXPECT_EQ(users.GetDuration(), -1.0);

    users.Add(userA.Get(), &first, nullptr);
    // The PCM source reaches the new user at once, which is why "b:pcm 3" leads the log, ahead of
    // the broadcasts.
    users.AddPcmUser(userB.Get(), &second, nullptr, 3.0f);
    users.BroadcastFileSource({ "clip.wav", nullptr }, false, 1.0f, 0.0, 11);
    users.BroadcastStart(1.0);
    // This node was never added: removing it must log nothing and leave both users in place.
    users.Remove(test::MakeNode("Sound").Get());
    users.Remove(userA.Get());
    users.BroadcastStop();
    EXPECT_EQ(log,
        (std::vector<std::string> { "b:pcm 3", "a:file clip.wav 11", "b:file clip.wav 11",
            "a:start", "b:start", "a:drop", "b:stop" }));
    EXPECT_EQ(users.GetCount(), 1);
    EXPECT_FALSE(users.Contains(userA.Get()));

    users.Add(userA.Get(), &first, nullptr);
    first.duration = 9;
    EXPECT_EQ(users.GetDuration(), 2.5);
    // One stopped sound and one that is not ready are each enough to turn the whole list's answer
    // to false.
    first.playing = false;
    second.ready = false;
    EXPECT_FALSE(users.CheckAllUsers());
    EXPECT_FALSE(users.AllReady());
}

class CountingTimeNode final : public TimeDependentNode {
public:
    void Tick() override { ++ticks; }
    // RegisterTime runs on every attach, so a node with two parents registers twice and must still
    // tick once per round.
    void DoAttach(Node* parent, bool) override
    {
        AddParent(parent);
        RegisterTime();
    }
    int ticks = 0;
};

TEST(TimeDependentNodeTest, ATwiceAttachedNodeTicksOnceAndLeavesWithItsLastParent)
{
    test::TestWorld world;
    RefPtr<Node> groupA = test::MakeNode("Group"), groupB = test::MakeNode("Group");
    RefPtr<CountingTimeNode> node(new CountingTimeNode);
    node->AttachTo(groupA.Get(), false);
    node->AttachTo(groupB.Get(), false);
    world.Events().TickTimeDependents();
    EXPECT_EQ(node->ticks, 1);

    node->DetachFrom(groupA.Get());
    world.Events().TickTimeDependents();
    EXPECT_EQ(node->ticks, 2);
    // With no parent left the node is off the clock: the count stays at 2 and GetClock gives null.
    node->DetachFrom(groupB.Get());
    world.Events().TickTimeDependents();
    EXPECT_EQ(node->ticks, 2);
    EXPECT_EQ(node->GetClock(), nullptr);
}

TEST(TimeDependentNodeTest, ANodeDestroyedWhileRegisteredLeavesTheClockAndAClockThatGoesFirst)
{
    test::TestWorld world;
    RefPtr<Node> group = test::MakeNode("Group");
    {
        RefPtr<CountingTimeNode> node(new CountingTimeNode);
        node->AttachTo(group.Get(), false);
        EXPECT_TRUE(world.Events().IsTimeDependent(node.Get()));
    }
    // The node is gone: the tick must not reach it.
    world.Events().TickTimeDependents();

    RefPtr<CountingTimeNode> survivor(new CountingTimeNode);
    {
        // The attach below registers with this clock, as its context is the selected one. At the
        // end of the scope the clock goes last, with survivor still registered, and must clear the
        // node's pointer to it.
        auto clock = std::make_unique<EventManager>();
        SceneContext context(nullptr, clock.get(), nullptr);
        SceneContext::Selection selection(&context);
        survivor->AttachTo(group.Get(), false);
        EXPECT_EQ(survivor->GetClock(), clock.get());
    }
    EXPECT_EQ(survivor->GetClock(), nullptr);
}

// A node whose Update counts; its changes go through MarkChanged.
class MarkedNode final : public Node {
public:
    int32_t GetKind() const override { return kKindWorldInfo; }
    void Update() override
    {
        updatedMask = GetModified();
        // Clearing the mask keeps one update's bits out of the next; without it the last mask in
        // the test below would be 13 (9 | 4) instead of 4.
        SetModified(0);
    }
    void DoAttach(Node* parent, bool) override { AddParent(parent); }
    int32_t updatedMask = 0;
};

TEST(NodeChangesTest, AChangeMadeBeforeAnyWorldWaitsForTheNextAttachOrTheNextChange)
{
    RefPtr<Node> group = test::MakeNode("Group");
    RefPtr<MarkedNode> early(new MarkedNode), later(new MarkedNode);
    // MarkChanged takes a bit index, not a mask: index 1 gives 2 and index 0 gives 1.
    early->MarkChanged(1);
    later->MarkChanged(0);
    EXPECT_EQ(early->GetModified(), 2);

    test::TestWorld world;
    early->AttachTo(group.Get(), false);
    // The attach itself delivers the waiting change; ProcessUpdates has not run yet.
    EXPECT_EQ(early->updatedMask, 2);
    EXPECT_EQ(early->GetModified(), 0);

    // A change made once the world exists queues the node with the waiting one.
    later->MarkChanged(3);
    world.Events().ProcessUpdates();
    // Index 0 from before the world and index 3 from after it arrive in one update: 1 | 8 = 9.
    EXPECT_EQ(later->updatedMask, 9);
    later->MarkChanged(2);
    later->MarkChanged(2);
    world.Events().ProcessUpdates();
    // Marking the same index twice sets the same bit: 1 << 2 = 4.
    EXPECT_EQ(later->updatedMask, 4);
}

// A bindable on the Viewpoint type: isBound and bindTime eventOuts.
class TestBindable final : public BindableNode {
public:
    TestBindable(
        NodeType* type, std::shared_ptr<BindStack> stack, std::vector<std::string>& log, char name)
        : m_log(log)
        , m_name(name)
    {
        // The type comes first because the field slots are made from it, and the listener below
        // needs the isBound slot to exist.
        SetNodeType(type);
        CreateFieldSlots();
        SetBindStack(std::move(stack));
        m_isBound = BuiltinEventOutIndex(BuiltinType::Viewpoint, "isBound");
        m_bindTime = BuiltinEventOutIndex(BuiltinType::Viewpoint, "bindTime");
        AddEventOutListener(m_isBound, &LogBound, this);
    }
    int32_t GetKind() const override { return kKindViewpoint; }
    void SetBind(const SFBool& value) override
    {
        result = BindableNode::SetBind(value.GetValue(), m_isBound, m_bindTime);
    }
    void DoAttach(Node* parent, bool) override { AddParent(parent); }
    int32_t result = -1;

private:
    // A plain function, so the node comes in through data, the pointer given at registration. TRUE
    // from node a logs "a+", FALSE "a-".
    static void LogBound(FieldSlot& slot, void* data)
    {
        auto* self = static_cast<TestBindable*>(data);
        auto* value = static_cast<const SFBool*>(slot.GetValue());
        self->m_log.push_back(std::string(1, self->m_name) + (value->GetValue() ? "+" : "-"));
    }

    std::vector<std::string>& m_log;
    char m_name;
    int32_t m_isBound;
    int32_t m_bindTime;
};

TEST(BindableNodeTest, BindStackSequences)
{
    test::TestWorld world;
    world.BeginCascade();
    NodeType* type = test::MakeNode("Viewpoint")->GetNodeType();
    auto stack = std::make_shared<BindableNode::BindStack>();
    std::vector<std::string> log;
    // Both nodes share one stack, so binding one can unbind the other. They are declared after log
    // and so are destroyed before it.
    RefPtr<TestBindable> a(new TestBindable(type, stack, log, 'a'));
    RefPtr<TestBindable> b(new TestBindable(type, stack, log, 'b'));

    // The stack is listed top first, and events holds the isBound changes in the order they are
    // sent.
    struct Step {
        TestBindable* node;
        bool value;
        int32_t result;
        std::vector<std::string> events;
        std::vector<Node*> stack;
    };
    for (const Step& step : {
             Step { a.Get(), true, 1, { "a+" }, { a.Get() } },
             // TRUE on the bound top sends nothing.
             Step { a.Get(), true, 0, {}, { a.Get() } },
             // TRUE on another node unbinds the old top first.
             Step { b.Get(), true, 1, { "a-", "b+" }, { b.Get(), a.Get() } },
             // FALSE on the top binds the next through its own handler.
             Step { b.Get(), false, 1, { "b-", "a+" }, { a.Get() } },
             Step { b.Get(), false, 1, {}, { a.Get() } },
             Step { a.Get(), false, 0, { "a-" }, {} },
         }) {
        SCOPED_TRACE(testing::Message() << "step on " << (step.node == a.Get() ? 'a' : 'b'));
        // Emptying the log limits the comparison to this step's events, while the stack carries
        // over from one step to the next.
        log.clear();
        world.BeginCascade();
        step.node->SetBind(SFBool(step.value));
        EXPECT_EQ(step.node->result, step.result);
        EXPECT_EQ(log, step.events);
        EXPECT_EQ(std::vector<Node*>(stack->begin(), stack->end()), step.stack);
    }
    // bindTime carries the frame time of the bind.
    world.BeginCascade();
    b->SetBind(SFBool(true));
    auto* time = static_cast<const SFTime*>(b->FindEventOutSlot("bindTime")->GetValue());
    ASSERT_NE(time, nullptr);
    EXPECT_EQ(time->GetValue(), world.Events().GetNow());

    // Removing a bound node from one of two parents unbinds it.
    RefPtr<Node> first = test::MakeNode("Group"), second = test::MakeNode("Group");
    b->AttachTo(first.Get(), false);
    b->AttachTo(second.Get(), false);
    log.clear();
    world.BeginCascade();
    // One detach is enough although second still holds b; a time dependent node stays registered
    // until its last parent goes.
    b->DetachFrom(first.Get());
    EXPECT_FALSE(b->IsBound());
    EXPECT_EQ(log, (std::vector<std::string> { "b-" }));
}

} // namespace
} // namespace orbisk

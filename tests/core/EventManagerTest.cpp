#include "core/EventManager.h"

#include "core/SFInt32.h"
#include "tests/core/SceneTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace orbisk {
namespace {

using test::ProbeLog;
using test::TestWorld;

constexpr int32_t kSink = 3;

TEST(EventManagerTest, FrameRateBeforeAndAfterTheFirstCascadeIsUnsmoothed)
{
    EventManager events;
    double start = events.GetNow();
    EXPECT_GT(start, 1.0e9);
    EXPECT_DOUBLE_EQ(events.GetPrevious(), -1.0);
    EXPECT_NEAR(events.GetFrameRate(), 1.0 / (start + 1.0), 1e-12);

    EventManager fresh;
    fresh.UpdateTime(fresh.GetNow() + 0.5);
    EXPECT_DOUBLE_EQ(fresh.GetFrameRate(), 2.0);
}

TEST(EventManagerTest, FrameRateIsSmoothedOncePerFrameWhoeverAsks)
{
    EventManager events;
    double now = 1000.0;
    events.UpdateTime(now);
    events.UpdateTime(now += 0.05);
    ASSERT_NEAR(events.GetFrameRate(), 20.0, 1e-6);

    events.UpdateTime(now += 0.1);
    EXPECT_NEAR(events.GetFrameRate(), 19.0, 1e-5);
    // The sound update and the script browser ask again in the same frame.
    EXPECT_NEAR(events.GetFrameRate(), 19.0, 1e-5);
    EXPECT_NEAR(events.GetFrameRate(), 19.0, 1e-5);

    events.UpdateTime(now += 0.1);
    EXPECT_NEAR(events.GetFrameRate(), 18.1, 1e-5);
}

TEST(EventManagerTest, ANodeDestroyedWhileQueuedIsSkipped)
{
    TestWorld world;
    RefPtr<NodeType> type = test::MakeProbeType();
    RefPtr<Node> node = test::MakeProbe(*type);
    node->QueueEvent(kSink, std::make_unique<SFInt32>(1), true);
    EXPECT_EQ(world.Events().GetPendingCount(), 1);
    node = nullptr;
    EXPECT_FALSE(world.Events().ProcessPendingNodes());
}

TEST(EventManagerTest, NodesQueuedByHandlersAreProcessedInTheSameCallAfterEarlierOnes)
{
    TestWorld world;
    ProbeLog().clear();
    RefPtr<NodeType> type = test::MakeProbeType();
    RefPtr<Node> first = test::MakeProbe(*type);
    RefPtr<Node> second = test::MakeProbe(*type);
    RefPtr<Node> third = test::MakeProbe(*type);
    // first's "in" sends "out", which a queued route takes to third.
    first->AddRoute(1, third.Get(), kSink, true);
    first->QueueEvent(1, std::make_unique<SFInt32>(1), true);
    second->QueueEvent(kSink, std::make_unique<SFInt32>(2), true);

    world.BeginCascade();
    EXPECT_TRUE(world.Events().ProcessPendingNodes());
    ASSERT_EQ(ProbeLog().size(), 3u);
    EXPECT_EQ(ProbeLog()[0].node, first.Get());
    EXPECT_EQ(ProbeLog()[1].node, second.Get());
    EXPECT_EQ(ProbeLog()[2].node, third.Get());
    EXPECT_FALSE(world.Events().ProcessPendingNodes());
    ProbeLog().clear();
}

TEST(EventManagerTest, ThreeHundredQueuedNodesGrowThePendingRingAndKeepTheirOrder)
{
    TestWorld world;
    ProbeLog().clear();
    RefPtr<NodeType> type = test::MakeProbeType();
    std::vector<RefPtr<Node>> nodes;
    EXPECT_EQ(world.Events().GetPendingCapacity(), 129);
    for (int i = 0; i < 300; ++i) {
        nodes.push_back(test::MakeProbe(*type));
        nodes.back()->QueueEvent(kSink, std::make_unique<SFInt32>(i), true);
        if (i == 127) {
            EXPECT_EQ(world.Events().GetPendingCapacity(), 129);
        }
        if (i == 128) {
            EXPECT_EQ(world.Events().GetPendingCapacity(), 257);
        }
    }
    EXPECT_EQ(world.Events().GetPendingCapacity(), 385);
    EXPECT_TRUE(world.Events().ProcessPendingNodes());
    ASSERT_EQ(ProbeLog().size(), 300u);
    for (int i = 0; i < 300; ++i)
        EXPECT_EQ(ProbeLog()[i].node, nodes[i].Get());
    ProbeLog().clear();
}

// Time-dependent nodes that unregister themselves or another node in their tick.
class TickingNode : public GenericNode {
public:
    TickingNode(EventManager& events, std::vector<TickingNode*>& log)
        : GenericNode(kKindSensor)
        , m_events(events)
        , m_log(log)
    {
    }
    void Tick() override
    {
        m_log.push_back(this);
        if (removeOnTick)
            m_events.RemoveTimeDependent(removeOnTick);
    }

    Node* removeOnTick = nullptr;

private:
    EventManager& m_events;
    std::vector<TickingNode*>& m_log;
};

TEST(EventManagerTest, TickingNodesMayUnregisterThemselvesOrOthers)
{
    EventManager events;
    std::vector<TickingNode*> log;
    TickingNode oldest(events, log);
    TickingNode middle(events, log);
    TickingNode newest(events, log);
    for (TickingNode* node : { &oldest, &middle, &newest })
        events.AddTimeDependent(node);
    newest.removeOnTick = &newest;
    middle.removeOnTick = &oldest;

    events.TickTimeDependents();
    EXPECT_EQ(log, (std::vector<TickingNode*> { &newest, &middle }));
    log.clear();
    middle.removeOnTick = nullptr;
    events.TickTimeDependents();
    EXPECT_EQ(log, (std::vector<TickingNode*> { &middle }));
    // These plain nodes do not leave the list themselves, and they go before the manager.
    events.RemoveTimeDependent(&middle);
}

// Logs its number each time its update is committed.
class CommitLogNode : public GenericNode {
public:
    CommitLogNode(std::vector<int>& log, int number)
        : GenericNode(kKindWorldInfo)
        , m_log(log)
        , m_number(number)
    {
    }
    void Update() override
    {
        m_log.push_back(m_number);
        GenericNode::Update();
    }

private:
    std::vector<int>& m_log;
    int m_number;
};

TEST(EventManagerTest, UpdatesAreCommittedOnceEachAndForgottenWithTheirNode)
{
    EventManager events;
    std::vector<int> log;
    RefPtr<Node> first(new CommitLogNode(log, 1));
    RefPtr<Node> gone(new CommitLogNode(log, 2));
    RefPtr<Node> third(new CommitLogNode(log, 3));
    first->SetModified(1);
    events.QueueUpdate(first.Get());
    events.QueueUpdate(gone.Get());
    events.QueueUpdate(third.Get());
    gone = nullptr;
    events.ProcessUpdates();
    EXPECT_EQ(log, (std::vector<int> { 1, 3 }));
    EXPECT_EQ(first->GetModified(), 0);
    events.ProcessUpdates();
    EXPECT_EQ(log, (std::vector<int> { 1, 3 }));
    events.QueueUpdate(third.Get());
    events.ProcessUpdates();
    EXPECT_EQ(log, (std::vector<int> { 1, 3, 3 }));
}

// An action from outside the cascade that must be handled at once: while idle it is a step of its
// own at a stamp no earlier than the frame's, while the frame runs it joins the frame's step, and
// while a step is handled it joins that one. After the frame's end the manager is idle again.
TEST(EventManagerTest, AnOutsideActionIsItsOwnStepOrJoinsTheStepOrFrameBeingHandled)
{
    TestWorld world;
    EventManager& events = world.Events();
    const auto stampOfAction = [&events] {
        EventStamp stamp;
        events.RunOutsideAction(events.ReadClock(), [&] { stamp = events.GetCascadeStamp(); });
        return stamp;
    };
    EXPECT_TRUE(events.IsIdle());
    const EventStamp idle = stampOfAction();

    world.BeginCascade();
    EXPECT_FALSE(events.IsIdle());
    const EventStamp frame = events.GetCascadeStamp();
    EXPECT_EQ(stampOfAction().step, frame.step);
    EventStamp nested;
    events.RunOwnStep(events.ReadClock(), [&] { nested = stampOfAction(); });
    EXPECT_GT(nested.step, frame.step);
    EXPECT_GE(nested.time, frame.time);
    EXPECT_EQ(events.GetCauseStep(), 0u);

    events.EndFrame();
    EXPECT_TRUE(events.IsIdle());
    const EventStamp after = stampOfAction();
    EXPECT_GT(frame.step, idle.step);
    EXPECT_GT(after.step, nested.step);
    EXPECT_GE(after.time, frame.time);
}

// An event handled apart (one that waited for a Script's code) is a step of its own wherever it
// comes. Within the frame, the frame goes on in a later step, so that an eventOut that answered
// the event still sends for the frame afterwards; while idle, the frame's stamp stays.
TEST(EventManagerTest, AStepApartWithinTheFrameLeavesTheFrameALaterStep)
{
    TestWorld world;
    EventManager& events = world.Events();
    const auto stampApart = [&events] {
        EventStamp stamp;
        events.RunStepApart(events.ReadClock(), [&] { stamp = events.GetCascadeStamp(); });
        return stamp;
    };
    world.BeginCascade();
    const EventStamp frame = events.GetCascadeStamp();
    const EventStamp apart = stampApart();
    EXPECT_GT(apart.step, frame.step);
    EXPECT_GE(apart.time, frame.time);
    EXPECT_EQ(events.GetCauseStep(), 0u);
    const EventStamp frameAfter = events.GetCascadeStamp();
    EXPECT_GT(frameAfter.step, apart.step);
    EXPECT_EQ(frameAfter.time, frame.time);

    events.EndFrame();
    const EventStamp idleApart = stampApart();
    EXPECT_GT(idleApart.step, frameAfter.step);
    EXPECT_EQ(events.GetCascadeStamp().step, frameAfter.step);
    EXPECT_TRUE(events.IsIdle());
}

} // namespace
} // namespace orbisk

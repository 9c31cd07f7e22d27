#include "core/EventManager.h"
#include "core/FieldSlot.h"
#include "core/GenericNode.h"
#include "core/SFInt32.h"
#include "runtime/WorldState.h"
#include "tests/core/SceneTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace orbisk {
namespace {

constexpr int32_t kSetValue = 0;
constexpr int32_t kValueChanged = 0;

// Stands for a frame's Scripts that take more than a pass: each tick leaves work for the next.
class SpillingNode : public GenericNode {
public:
    explicit SpillingNode(WorldState& world)
        : GenericNode(kKindWorldInfo)
        , m_world(world)
    {
    }

    void Tick() override
    {
        ++ticks;
        m_world.AddWaitingWork(*this, &Resume);
    }
    static void Resume(Node& node) { ++static_cast<SpillingNode&>(node).resumed; }

    int ticks = 0;
    int resumed = 0;

private:
    WorldState& m_world;
};

// A world selected on the test's thread, without a browser.
class WorldPassTest : public testing::Test {
protected:
    WorldPassTest()
        : m_previous(SceneContext::Select(&m_context))
    {
    }
    ~WorldPassTest() override { SceneContext::Select(m_previous); }

    WorldState m_world { nullptr };
    test::TestSceneContext m_context { nullptr, &m_world.GetEventManager(), nullptr };
    SceneContext* m_previous;
};

// A world whose every frame leaves work waiting still handles what comes from outside: a frame
// ends once its work is done, the outside steps come right after it, and the next frame begins
// in a later pass. No write waits more than one pass, the frames go on, and no frame begins
// before the last one's work has run.
TEST_F(WorldPassTest, AFrameThatAlwaysLeavesWorkStillLetsTheOutsideStepsIn)
{
    EventManager& events = m_world.GetEventManager();
    RefPtr<SpillingNode> busy(new SpillingNode(m_world));
    events.AddTimeDependent(busy.Get());
    RefPtr<NodeType> type = test::MakeProbeType();
    RefPtr<Node> probe = test::MakeProbe(*type);
    const double start = events.GetNow();
    constexpr int kPasses = 8;
    for (int pass = 1; pass <= kPasses; ++pass) {
        SCOPED_TRACE(pass);
        // A host's write before each pass.
        probe->QueueEvent(kSetValue, std::make_unique<SFInt32>(pass), false);
        m_world.RunEventCascade(start + pass);
        EXPECT_GE(static_cast<const SFInt32*>(probe->GetField(0))->GetValue(), pass - 1);
        EXPECT_LE(busy->ticks - busy->resumed, 1);
        EXPECT_EQ(m_world.HasWaitingWork(), events.IsInFrame());
        if (!events.IsInFrame())
            EXPECT_GE(probe->GetFieldSlot(kValueChanged)->GetLastSendTime(), events.GetNow());
    }
    EXPECT_GE(busy->ticks, kPasses / 2);
    events.RemoveTimeDependent(busy.Get());
}

} // namespace
} // namespace orbisk

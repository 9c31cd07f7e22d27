#include "core/WeighedNodes.h"

#include "core/GroupingNode.h"
#include "core/MFNode.h"
#include "core/SFInt32.h"
#include "core/SFNode.h"
#include "tests/core/SceneTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace orbisk {
namespace {

constexpr int64_t kNodeBytes = 1000;
// What an entry of a node list holds: its pointer.
constexpr int64_t kEntryBytes = sizeof(Node*);

GroupingNode& G(const RefPtr<Node>& node)
{
    return *static_cast<GroupingNode*>(node.Get());
}

// A Group that holds itself, a Transform twice (its Shape also named by the value) and an Inline:
// four nodes, the Inline weighing 16, and the five entries of the two child lists.
TEST(WeighedNodesTest, EachNodeIsCountedOnceThroughSharesAndCycles)
{
    RefPtr<Node> group = test::MakeNode("Group");
    RefPtr<Node> transform = test::MakeNode("Transform");
    RefPtr<Node> shape = test::MakeNode("Shape");
    RefPtr<Node> inline_ = test::MakeNode("Inline");
    G(transform).AddChild(shape.Get());
    G(group).AddChild(transform.Get());
    G(group).AddChild(transform.Get());
    G(group).AddChild(inline_.Get());
    G(group).AddChild(group.Get());
    Node* const named[] = { group.Get(), shape.Get() };
    const MFNode value(named, 2);
    const int64_t weight = (3 + 16) * kNodeBytes + 5 * kEntryBytes;

    WeighedNodes nodes;
    EXPECT_EQ(nodes.Weigh(SFInt32(7), kNodeBytes, -1), 0);
    EXPECT_EQ(nodes.Weigh(value, kNodeBytes, weight - 1), std::nullopt);
    // Nothing is held until it is kept: the same value weighs as much again.
    EXPECT_EQ(nodes.Weigh(value, kNodeBytes, weight), weight);
    EXPECT_EQ(nodes.Weigh(value, kNodeBytes, weight), weight);
    nodes.Keep({});

    // What is held is not counted again: a new Group that holds the Transform weighs itself and
    // its list.
    EXPECT_EQ(nodes.Weigh(value, kNodeBytes, 0), 0);
    EXPECT_EQ(nodes.Weigh(SFNode(shape.Get()), kNodeBytes, 0), 0);
    RefPtr<Node> other = test::MakeNode("Group");
    G(other).AddChild(transform.Get());
    EXPECT_EQ(
        nodes.Weigh(SFNode(other.Get()), kNodeBytes, kNodeBytes * 2), kNodeBytes + kEntryBytes);

    G(group).EnsureChildren().Clear();
}

// Held nodes stay alive with their charge until Clear lets both go.
TEST(WeighedNodesTest, ClearLetsTheNodesAndTheirChargeGo)
{
    RefPtr<Node> group = test::MakeNode("Group");
    RefPtr<Node> shape = test::MakeNode("Shape");
    G(group).AddChild(shape.Get());
    const int32_t references = shape->GetRefCount();
    RefPtr<HeldByteCount> count(new HeldByteCount);

    WeighedNodes nodes;
    ASSERT_EQ(nodes.Weigh(SFNode(group.Get()), kNodeBytes, 1 << 20), 2 * kNodeBytes + kEntryBytes);
    nodes.Keep(HeldBytes(*count, 2 * kNodeBytes));
    EXPECT_EQ(shape->GetRefCount(), references + 1);
    EXPECT_EQ(count->GetBytes(), 2 * kNodeBytes);
    EXPECT_FALSE(nodes.IsEmpty());

    nodes.Clear();
    EXPECT_EQ(shape->GetRefCount(), references);
    EXPECT_EQ(count->GetBytes(), 0);
    EXPECT_TRUE(nodes.IsEmpty());
    EXPECT_EQ(nodes.Weigh(SFNode(shape.Get()), kNodeBytes, 1 << 20), kNodeBytes);
}

// A tree found too heavy is refused again without a look while none of the nodes it may hold has
// gone and the room has not grown past it: a Group that let its Shapes go (which live on) is
// still refused when the room grows a little.
TEST(WeighedNodesTest, ATreeTooHeavyIsRefusedAgainUntilTheRoomGrowsOrANodeGoes)
{
    RefPtr<Node> group = test::MakeNode("Group");
    std::vector<RefPtr<Node>> shapes;
    const auto fill = [&] {
        for (const RefPtr<Node>& shape : shapes)
            G(group).AddChild(shape.Get());
    };
    for (int i = 0; i < 4; ++i)
        shapes.push_back(test::MakeNode("Shape"));
    const SFNode value(group.Get());
    const int64_t room = 2 * kNodeBytes;
    const int64_t heavy = 5 * kNodeBytes + 4 * kEntryBytes;
    WeighedNodes nodes;

    fill();
    EXPECT_EQ(nodes.Weigh(value, kNodeBytes, room), std::nullopt);
    G(group).EnsureChildren().Clear();
    EXPECT_EQ(nodes.Weigh(value, kNodeBytes, room), std::nullopt);
    EXPECT_EQ(nodes.Weigh(value, kNodeBytes, room + kNodeBytes), std::nullopt);
    EXPECT_EQ(nodes.Weigh(value, kNodeBytes, heavy), kNodeBytes);
    // Once it was weighed, it is weighed again.
    EXPECT_EQ(nodes.Weigh(value, kNodeBytes, room), kNodeBytes);

    fill();
    EXPECT_EQ(nodes.Weigh(value, kNodeBytes, room), std::nullopt);
    G(group).EnsureChildren().Clear();
    EXPECT_EQ(nodes.Weigh(value, kNodeBytes, room), std::nullopt);
    shapes.pop_back();
    EXPECT_EQ(nodes.Weigh(value, kNodeBytes, room), kNodeBytes);
}

} // namespace
} // namespace orbisk

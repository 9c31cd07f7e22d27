/*
 * Exercises how a grouping node keeps its stored child list, its render frames and its
 * children_changed eventOut in step. The fixture supplies an attached scene root, frames that
 * record what reaches them, and a listener that counts sends in m_sends. A test typically makes a
 * group, attaches it through AttachUnderNewRoot, edits its children and then compares the list
 * length, the frame counts and the sends. A group has to be attached before an edit gives its
 * children frames or sends an event, and BeginCascade has to come between two edits whose sends
 * are both to be counted.
 */
#include "core/GroupingNode.h"

#include "core/FieldSlot.h"
#include "core/MFNode.h"
#include "core/SFNode.h"
#include "tests/core/FieldValueTestSupport.h"
#include "tests/core/SceneTestSupport.h"

#include <gtest/gtest.h>

namespace orbisk {
namespace {

using test::RecordingFrame;

// A Group (or Transform) with a listener on its children_changed eventOut.
class GroupingNodeTest : public ::testing::Test {
protected:
    // The listener writes into m_sends, so groups made here share one counter. Nodes made directly
    // with test::MakeNode have no listener, which keeps the edits of parents and roots out of the
    // count.
    RefPtr<Node> MakeGroup(const char* type = "Group")
    {
        RefPtr<Node> node = test::MakeNode(type);
        node->AddEventOutListener(ChildrenChangedIndex(*node), &CountSend, &m_sends);
        return node;
    }
    // The cast is unchecked, so the node must be of a grouping type; a Shape or a light must not
    // be passed here.
    static GroupingNode& G(const RefPtr<Node>& node)
    {
        return *static_cast<GroupingNode*>(node.Get());
    }
    // Looks the eventOut up by name in the node's type, which must declare it. The index serves
    // both for listening and for reading the slot.
    static int32_t ChildrenChangedIndex(Node& node)
    {
        return node.GetNodeType()->FindEventOut("children_changed")->GetIndex();
    }
    static void CountSend(FieldSlot&, void* data) { ++*static_cast<int*>(data); }
    // A group without a child list counts as empty.
    static int Count(const RefPtr<Node>& group)
    {
        MFNode* children = G(group).GetChildren();
        return children ? children->GetCount() : 0;
    }
    // Attaches a group under a fresh, attached parent group.
    RefPtr<Node> AttachUnderNewRoot(const RefPtr<Node>& group)
    {
        // The root is attached before the group is added, because adding to an unattached parent
        // merely stores the child and would leave the group without a frame.
        RefPtr<Node> root = test::MakeNode("Group");
        // Keeps the root alive after this method returns, since the tests drop the returned
        // pointer.
        m_roots.push_back(root);
        root->AttachTo(m_scene.Get(), false);
        G(root).AddChildren(MFNode(0, -1, group.Get()));
        return root;
    }

    // Members are destroyed in reverse order, so m_roots and m_scene release their nodes while the
    // world, the reports and the frame recorder still exist. Keep these three above the nodes.
    test::TestWorld m_world;
    test::ReportCollector m_reports;
    test::RecordingFrames m_frames;
    // The top of every test scene: a root group attached under nothing else.
    RefPtr<Node> m_scene = test::MakeNode("Group");
    std::vector<RefPtr<Node>> m_roots;
    int m_sends = 0;
};

TEST_F(GroupingNodeTest, AddChildrenOfAChildAlreadyThereAttachesItOnceAndStillSends)
{
    // The second addition finds the child present: the list stays at one and no second frame
    // appears, yet children_changed is sent again.
    RefPtr<Node> group = MakeGroup();
    RefPtr<Node> child = test::MakeNode("Transform");
    AttachUnderNewRoot(group);
    m_world.BeginCascade();
    G(group).AddChildren(MFNode(0, -1, child.Get()));
    EXPECT_EQ(m_sends, 1);
    EXPECT_EQ(G(child).GetFrameCount(), 1);

    // Starts a new frame time. Without it the second send would be suppressed and m_sends would
    // stay at 1.
    m_world.BeginCascade();
    G(group).AddChildren(MFNode(0, -1, child.Get()));
    EXPECT_EQ(Count(group), 1);
    EXPECT_EQ(G(child).GetFrameCount(), 1);
    EXPECT_EQ(m_sends, 2);
}

TEST_F(GroupingNodeTest, AddChildrenOnAnUnattachedGroupOnlyAddsThem)
{
    // The group is left unattached here, so the list changes and still drops the duplicate, but
    // there is neither a send nor a frame for the child.
    RefPtr<Node> group = MakeGroup();
    RefPtr<Node> child = test::MakeNode("Group");
    G(group).AddChildren(MFNode(0, -1, child.Get()));
    G(group).AddChildren(MFNode(0, -1, child.Get()));
    EXPECT_EQ(Count(group), 1);
    EXPECT_EQ(m_sends, 0);
    EXPECT_EQ(G(child).GetFrameCount(), 0);
    // Edits other than assign-all and append are not for addChildren.
    G(group).AddChildren(MFNode(MultiFieldValue::kClear, -1, nullptr));
    EXPECT_EQ(Count(group), 1);
}

TEST_F(GroupingNodeTest, RemoveChildrenIgnoresStrangersAndEmptiesOnItsOwnValue)
{
    RefPtr<Node> group = MakeGroup();
    RefPtr<Node> a = test::MakeNode("Group");
    RefPtr<Node> b = test::MakeNode("Group");
    RefPtr<Node> stranger = test::MakeNode("Group");
    AttachUnderNewRoot(group);
    Node* both[] = { a.Get(), b.Get() };
    G(group).AddChildren(MFNode(both, 2));
    // Adding a and b has already sent, so the counter restarts to let the removals below read as 1
    // and 2.
    m_sends = 0;

    m_world.BeginCascade();
    // Removing a node that is not in the list leaves the children and their frames alone but still
    // sends, just as a repeated addition does.
    G(group).RemoveChildren(MFNode(0, -1, stranger.Get()));
    EXPECT_EQ(Count(group), 2);
    EXPECT_EQ(m_sends, 1);
    EXPECT_EQ(G(a).GetFrameCount(), 1);

    m_world.BeginCascade();
    // The argument is the group's own list, which shrinks as the nodes go. A plain walk by index
    // would remove a, step over b and leave one child behind.
    G(group).RemoveChildren(*G(group).GetChildren());
    EXPECT_EQ(Count(group), 0);
    EXPECT_EQ(G(a).GetFrameCount(), 0);
    EXPECT_EQ(G(b).GetFrameCount(), 0);
    EXPECT_EQ(m_sends, 2);
}

TEST_F(GroupingNodeTest, SetChildrenEditsAttachDetachAndSend)
{
    RefPtr<Node> group = MakeGroup();
    RefPtr<Node> a = test::MakeNode("Group");
    RefPtr<Node> b = test::MakeNode("Group");
    RefPtr<Node> c = test::MakeNode("Group");
    AttachUnderNewRoot(group);

    // The steps run in order on one group. The count is the length after the step and sends is a
    // running total, so a refused edit repeats both numbers of the step before it.
    struct Step {
        const char* what;
        MFNode value;
        int count;
        int sends;
    };
    Node* ab[] = { a.Get(), b.Get() };
    std::vector<Step> steps;
    steps.push_back({ "assign", MFNode(ab, 2), 2, 1 });
    // Index 2 equals the count of a and b, and an insertion must lie below the count, so it is
    // refused; going to the end takes an append. The next step inserts at 0 and gives c, a, b.
    steps.push_back({ "insert at the end", MFNode(MultiFieldValue::kInsert, 2, c.Get()), 2, 1 });
    steps.push_back({ "insert at 0", MFNode(MultiFieldValue::kInsert, 0, c.Get()), 3, 2 });
    // Three children have indexes 0 to 2, so setting index 3 is refused and does not grow the
    // list.
    steps.push_back({ "set out of range", MFNode(MultiFieldValue::kSetOne, 3, a.Get()), 3, 2 });
    steps.push_back({ "delete 0", MFNode(MultiFieldValue::kDeleteOne, 0, nullptr), 2, 3 });
    steps.push_back({ "append", MFNode(MultiFieldValue::kAppend, -1, c.Get()), 3, 4 });
    steps.push_back({ "clear", MFNode(MultiFieldValue::kClear, -1, nullptr), 0, 5 });
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // children_changed fires at most once per frame time.
        m_world.BeginCascade();
        G(group).SetChildren(step.value);
        EXPECT_EQ(Count(group), step.count);
        EXPECT_EQ(m_sends, step.sends);
    }
    // By now c has been attached, detached by the deletion, attached again by the append and
    // cleared, so a leftover frame from either round would show.
    EXPECT_EQ(G(a).GetFrameCount(), 0);
    EXPECT_EQ(G(c).GetFrameCount(), 0);
}

TEST_F(GroupingNodeTest, ChildrenChangedCarriesTheStoredChildren)
{
    RefPtr<Node> group = MakeGroup();
    RefPtr<Node> a = test::MakeNode("Group");
    AttachUnderNewRoot(group);
    m_world.BeginCascade();
    // The edit goes in as an event. What comes out must be the resulting list, here the single
    // node a.
    group->SendEvent(0, std::make_unique<MFNode>(MultiFieldValue::kAppend, -1, a.Get()), true);
    const FieldSlot* slot = group->GetFieldSlot(ChildrenChangedIndex(*group));
    auto* sent = static_cast<const MFNode*>(slot->GetValue());
    ASSERT_EQ(sent->GetCount(), 1);
    EXPECT_EQ(sent->Get1Value(0), a.Get());
}

TEST_F(GroupingNodeTest, AGroupUsedUnderTwoTransformsHasAFramePerPlace)
{
    RefPtr<Node> shared = MakeGroup();
    RefPtr<Node> child = test::MakeNode("Group");
    // The child is added while the shared group has no place in the scene yet, so its frames can
    // come only from the later attachments.
    G(shared).AddChildren(MFNode(0, -1, child.Get()));
    RefPtr<Node> left = test::MakeNode("Transform");
    RefPtr<Node> right = test::MakeNode("Transform");
    AttachUnderNewRoot(left);
    AttachUnderNewRoot(right);
    G(left).AddChildren(MFNode(0, -1, shared.Get()));
    EXPECT_EQ(G(shared).GetFrameCount(), 1);
    EXPECT_NE(shared->GetRenderObject(), nullptr);
    // With two places no single frame can stand for the group, so GetRenderObject answers null
    // until one of them is gone. The child below follows with a frame for each frame of its
    // parent.
    G(right).AddChildren(MFNode(0, -1, shared.Get()));
    EXPECT_EQ(G(shared).GetFrameCount(), 2);
    EXPECT_EQ(shared->GetRenderObject(), nullptr);
    EXPECT_EQ(G(child).GetFrameCount(), 2);

    // Finds the live frame of a group whose parent frame belongs to the given parent, or null. It
    // needs a parent with exactly one frame, as left and right have, because it compares with the
    // parent's GetRenderObject.
    auto frameUnder = [](Node& group, Node& parent) -> const RenderObject* {
        for (RecordingFrame* frame : RecordingFrame::Live()) {
            if (frame->GetNode() == &group
                && frame->GetParent() == static_cast<GroupingNode&>(parent).GetRenderObject())
                return frame;
        }
        return nullptr;
    };
    ASSERT_NE(frameUnder(*shared, *left), nullptr);
    ASSERT_NE(frameUnder(*shared, *right), nullptr);

    // Just the frame under left may disappear. The survivor under right becomes the one that
    // GetRenderObject answers.
    G(left).RemoveChildren(MFNode(0, -1, shared.Get()));
    EXPECT_EQ(G(shared).GetFrameCount(), 1);
    EXPECT_EQ(frameUnder(*shared, *left), nullptr);
    EXPECT_NE(frameUnder(*shared, *right), nullptr);
    EXPECT_EQ(shared->GetRenderObject(), frameUnder(*shared, *right));
    EXPECT_EQ(G(child).GetFrameCount(), 1);
}

TEST_F(GroupingNodeTest, AttachAndChangesReachTheFrames)
{
    RefPtr<Node> group = MakeGroup();
    RefPtr<Node> child = test::MakeNode("Group");
    AttachUnderNewRoot(group);
    // The cast holds because the fixture's RecordingFrames make the frames RecordingFrame objects.
    auto* frame = static_cast<RecordingFrame*>(group->GetRenderObject());
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->invalidations, 1);
    G(group).AddChildren(MFNode(0, -1, child.Get()));
    EXPECT_EQ(frame->staleFlags, 1);

    // Update passes the change to the frame and clears the flag, so the second Update finds
    // nothing to do and the reset count stays at 1.
    group->SetModified(1);
    group->Update();
    EXPECT_EQ(frame->transformResets, 1);
    EXPECT_EQ(group->GetModified(), 0);
    group->Update();
    EXPECT_EQ(frame->transformResets, 1);

    G(group).RemoveChildren(MFNode(0, -1, child.Get()));
    EXPECT_EQ(frame->removedChildren, 1);
}

TEST_F(GroupingNodeTest, AGroupInsideAShapeIsRefused)
{
    RefPtr<Node> shape = test::MakeNode("Shape");
    RefPtr<Node> inner = MakeGroup();
    // The shape is still unattached, so the group is merely stored in its field. The refusal comes
    // when the shape gets its place under the transform: the shape is attached, while the group
    // inside it is reported and gets neither parent nor frame.
    shape->SetField(1, std::make_unique<SFNode>(inner.Get()));
    RefPtr<Node> transform = test::MakeNode("Transform");
    AttachUnderNewRoot(transform);
    G(transform).AddChildren(MFNode(0, -1, shape.Get()));
    EXPECT_EQ(shape->GetParent(), transform.Get());
    ASSERT_EQ(test::ReportCollector::Ids(), std::vector<int32_t> { 10510 });
    EXPECT_EQ(test::ReportCollector::Arguments().back()[0],
        "either an Anchor, Billboard, Collision, Group or Transform node");
    EXPECT_EQ(G(inner).GetFrameCount(), 0);
    EXPECT_TRUE(inner->GetParents().empty());
}

TEST_F(GroupingNodeTest, InlineAndTheRootGroupCountAsGroupingParents)
{
    RefPtr<Node> inlineNode = test::MakeNode("Inline");
    EXPECT_EQ(inlineNode->GetKind(), kKindInline);
    SceneBuilder builder(nullptr, nullptr, &test::Universe());
    // The group made by a builder has a kind of its own, so a parent check that lists the grouping
    // kinds has to include it along with the Inline kind.
    RefPtr<Node> root = builder.CreateGroupNode();
    EXPECT_EQ(root->GetKind(), kKindRootGroup);
    for (Node* parent : { inlineNode.Get(), root.Get() }) {
        RefPtr<Node> light = test::MakeNode("PointLight");
        light->AttachTo(parent, false);
        EXPECT_EQ(light->GetParent(), parent);
    }
    // A refused parent would have been reported, so an empty log confirms that both were accepted.
    EXPECT_TRUE(test::ReportCollector::Ids().empty());
}

} // namespace
} // namespace orbisk

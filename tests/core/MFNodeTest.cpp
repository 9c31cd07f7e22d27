/*
 * Checks the value that holds a list of nodes, with as much attention to reference counts as to
 * contents. The fixture owns four nodes and names them by index, with -1 for null, so that edits
 * and expected results can be written as short index lists. List builds a real value, which takes
 * references, while Nodes builds plain pointers, which take none. The tests cover the edit
 * operations, direct list calls, release of nodes during a change, the size limit and the text
 * form.
 */
#include "core/MFNode.h"

#include "core/NodeType.h"
#include "platform/sys/RefPtr.h"
#include "tests/core/FieldValueTestSupport.h"
#include "tests/core/ValueTestNode.h"

#include <gtest/gtest.h>

namespace orbisk {
namespace {

using test::ReportCollector;
using test::TextOf;
using test::ValueTestNode;

// Each node has one reference from m_nodes, so a count of 1 means that no list holds it any more.
class MFNodeTest : public testing::Test {
protected:
    MFNodeTest()
    {
        for (auto& node : m_nodes)
            node = new ValueTestNode;
    }

    Node* N(int i) const { return m_nodes[i].Get(); }
    int Refs(int i) const { return m_nodes[i]->GetRefCount(); }

    // Add keeps nulls and duplicates, so the list matches the indexes one for one.
    MFNode List(std::initializer_list<int> indexes) const
    {
        MFNode list;
        for (int i : indexes)
            list.Add(i < 0 ? nullptr : N(i));
        return list;
    }

    // The pointers take no references, so building an expected result does not disturb the counts
    // that a test compares.
    std::vector<Node*> Nodes(std::initializer_list<int> indexes) const
    {
        std::vector<Node*> nodes;
        for (int i : indexes)
            nodes.push_back(i < 0 ? nullptr : N(i));
        return nodes;
    }

    RefPtr<ValueTestNode> m_nodes[4];
};

TEST_F(MFNodeTest, EditOperations)
{
    using Op = MultiFieldValue::EditOp;
    // Each edit is applied to a fresh list of nodes 0, 1 and 2. A refused edit therefore expects
    // those three back.
    struct Case {
        const char* what;
        MFNode edit;
        std::vector<Node*> result;
    };
    const Case cases[] = {
        { "assign all", List({ 3, 2 }), Nodes({ 3, 2 }) },
        { "set one", MFNode(Op::kSetOne, 1, N(3)), Nodes({ 0, 3, 2 }) },
        // Out of range an MFNode is not grown either.
        { "set one at the count", MFNode(Op::kSetOne, 3, N(3)), Nodes({ 0, 1, 2 }) },
        { "append", MFNode(Op::kAppend, -1, N(3)), Nodes({ 0, 1, 2, 3 }) },
        { "append no node", MFNode(Op::kAppend, -1, nullptr), Nodes({ 0, 1, 2, -1 }) },
        { "insert", MFNode(Op::kInsert, 0, N(3)), Nodes({ 3, 0, 1, 2 }) },
        { "insert at the count", MFNode(Op::kInsert, 3, N(3)), Nodes({ 0, 1, 2 }) },
        { "clear", MFNode(Op::kClear, -1, nullptr), {} },
        { "delete the last", MFNode(Op::kDeleteOne, 2, nullptr), Nodes({ 0, 1 }) },
        { "delete below 0", MFNode(Op::kDeleteOne, -1, nullptr), Nodes({ 0, 1, 2 }) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The edits in the table hold references of their own, node 3 in several of them, so the
        // counts are compared with this snapshot and not with 1. The inner block destroys the list
        // before the comparison.
        const std::vector<int> before = { Refs(0), Refs(1), Refs(2), Refs(3) };
        {
            MFNode list = List({ 0, 1, 2 });
            list.Assign(c.edit);
            EXPECT_EQ(list.ToArray(), c.result);
        }
        // Every reference taken was given back.
        EXPECT_EQ(std::vector<int>({ Refs(0), Refs(1), Refs(2), Refs(3) }), before);
    }
}

TEST_F(MFNodeTest, AssignAllTakesOverTheEdit)
{
    // Copying an assign-all value takes over its edit index along with its contents, so the list
    // reports 4 although it holds a single element.
    MFNode edit(MultiFieldValue::kAssignAll, 4, N(1));
    MFNode list = List({ 0 });
    list.CopyFrom(edit);
    EXPECT_EQ(list.GetEditIndex(), 4);
    EXPECT_EQ(list.ToArray(), Nodes({ 1 }));
    // Copying a list onto itself must not empty the source before reading it.
    list.CopyFrom(list);
    EXPECT_EQ(list.ToArray(), Nodes({ 1 }));
    // The three holders are the fixture, the edit and the list.
    EXPECT_EQ(Refs(1), 3);
}

TEST_F(MFNodeTest, ClearingDeletesNodesHeldNowhereElse)
{
    // The counter is shared by all tests that delete such nodes, so the checks are relative to its
    // value here.
    const int deleted = ValueTestNode::Deleted();
    MFNode list;
    list.Add(new ValueTestNode);
    list.Add(new ValueTestNode);
    list.Delete1Value(1);
    EXPECT_EQ(ValueTestNode::Deleted(), deleted + 1);
    list.Assign(MFNode(MultiFieldValue::kClear, -1, nullptr));
    EXPECT_EQ(ValueTestNode::Deleted(), deleted + 2);
    EXPECT_EQ(list.GetCount(), 0);
}

// A node released by the list may own the value that holds the list.
TEST_F(MFNodeTest, ReleasingTheOwnersLastHolderIsSafe)
{
    // The two nodes hold each other and nothing else holds them. Clearing the owner's list
    // releases held, whose destruction releases owner, and that destroys the very list being
    // cleared. The list must therefore not touch its own members after letting go of a node. Both
    // pointers dangle afterwards.
    const int deleted = ValueTestNode::Deleted();
    auto* owner = new ValueTestNode;
    auto* held = new ValueTestNode;
    owner->children.Add(held);
    held->children.Add(owner);
    owner->children.Clear();
    EXPECT_EQ(ValueTestNode::Deleted(), deleted + 2);

    auto* second = new ValueTestNode;
    auto* keeper = new ValueTestNode;
    second->children.Add(keeper);
    keeper->children.Add(second);
    // The same chain of destruction, started by deleting a single element.
    second->children.Delete1Value(0);
    EXPECT_EQ(ValueTestNode::Deleted(), deleted + 4);
}

TEST_F(MFNodeTest, ListOperations)
{
    MFNode list;
    EXPECT_TRUE(list.AddUnique(N(0)));
    EXPECT_FALSE(list.AddUnique(N(0)));
    list.AddAll(List({ 1, 0 }));
    EXPECT_EQ(list.ToArray(), Nodes({ 0, 1, 0 }));
    // The nodes appended are answered; one named twice, or already there, goes in once.
    EXPECT_EQ(list.AddAllUnique(List({ 2, 1, 3, 2, -1, -1 })), Nodes({ 2, 3, -1 }));
    EXPECT_EQ(list.ToArray(), Nodes({ 0, 1, 0, 2, 3, -1 }));
    EXPECT_TRUE(list.AddAllUnique(list).empty());
    list.Delete1Value(5);
    // Removes the first occurrence alone: 0, 1, 0, 2, 3 becomes 1, 0, 2, 3.
    list.Remove(N(0));
    EXPECT_EQ(list.ToArray(), Nodes({ 1, 0, 2, 3 }));
    list.RemoveAll(List({ 3, 1 }));
    EXPECT_EQ(list.ToArray(), Nodes({ 0, 2 }));
    // Appending a list to itself must settle the number of elements beforehand, since the source
    // grows with each addition.
    list.AddAll(list);
    EXPECT_EQ(list.ToArray(), Nodes({ 0, 2, 0, 2 }));
    list.RemoveAll(list);
    EXPECT_EQ(list.GetCount(), 0);

    // Index 0 equals the count of an empty list, so the insertion is refused. Set1Value does grow
    // the list and fills the gap with nulls, unlike a kSetOne edit.
    list.Insert1Value(0, N(1));
    EXPECT_EQ(list.GetCount(), 0);
    list.Set1Value(2, N(1));
    EXPECT_EQ(list.ToArray(), Nodes({ -1, -1, 1 }));
    list.Insert1Value(1, N(2));
    EXPECT_EQ(list.ToArray(), Nodes({ -1, 2, -1, 1 }));
    list.Resize(5);
    // Resize does not shrink, so the count stays at 5.
    list.Resize(1);
    EXPECT_EQ(list.GetCount(), 5);
    EXPECT_EQ(list.Get1Value(4), nullptr);
    EXPECT_EQ(list.Get1Value(-1), nullptr);

    const std::vector<Node*> nodes = Nodes({ 3, 3 });
    list.SetValues(nodes.data(), 2);
    EXPECT_EQ(list.ToArray(), nodes);
    // One reference from the fixture and one for each of the two places in the list. Node 1,
    // replaced by SetValues, is back to the fixture's alone.
    EXPECT_EQ(Refs(3), 3);
    EXPECT_EQ(Refs(1), 1);
}

TEST_F(MFNodeTest, GrowthBeyondTheLimitIsRefused)
{
    ReportCollector reports;
    MFNode list;
    // A count of INT32_MAX + 1 does not fit an int32_t, so the index has to be checked before one
    // is added to it. The refused node keeps its single reference.
    list.Set1Value(INT32_MAX, N(0));
    list.Resize(kMaxFieldElements + 1);
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(Refs(0), 1);
    EXPECT_EQ(ReportCollector::Ids(), std::vector<int32_t>({ 20003, 20003 }));
    EXPECT_EQ(ReportCollector::Arguments()[0][0], "MFNode count");
}

TEST_F(MFNodeTest, TextWritesEachNodeOnItsOwnLine)
{
    // The type is given no fields, so the bodies print empty.
    RefPtr<NodeType> type(new NodeType("Box"));
    for (auto& node : m_nodes)
        node->SetNodeType(type.Get());
    // Nodes 0 and 1 share a type but are separate nodes, so both are written in full. TextOf uses
    // a new context per call, which is why node 0 can be written again below.
    EXPECT_EQ(TextOf(List({ 0, -1, 1 })), "\n[\n  Box {\n  },\n  NULL,\n  Box {\n  }\n]");
    // A node met twice in one run is written once.
    EXPECT_EQ(
        TextOf(List({ 0, 0 }), 2), "\n  [\n    Box {\n    },\n    NULL /* already visited */\n  ]");
    EXPECT_EQ(TextOf(MFNode()), "\n[\n\n]");
}

} // namespace
} // namespace orbisk

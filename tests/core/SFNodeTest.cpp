/*
 * Checks a field value that owns one reference to a node, mostly by watching the node's reference
 * count and a running count of deleted test nodes. The deletion count is shared by the tests, so
 * it is read at the start and compared as a difference. The order of taking and releasing
 * references inside SetNode matters most here, as two of the tests would touch a deleted node if
 * it were wrong.
 */
#include "core/SFNode.h"

#include "core/NodeType.h"
#include "platform/sys/RefPtr.h"
#include "tests/core/FieldValueTestSupport.h"
#include "tests/core/ValueTestNode.h"

#include <gtest/gtest.h>

namespace orbisk {
namespace {

using test::BytesOf;
using test::TextOf;
using test::ValueTestNode;

TEST(SFNodeTest, HoldsOneReference)
{
    RefPtr<ValueTestNode> node(new ValueTestNode);
    {
        // The RefPtr holds one reference and the value adds the second; the copy below brings it
        // to three.
        SFNode value(node.Get());
        EXPECT_EQ(node->GetRefCount(), 2);
        SFNode copy(value);
        EXPECT_EQ(node->GetRefCount(), 3);
        // Setting the node already held must balance out: one reference taken, one released, still
        // three.
        copy.SetNode(node.Get());
        EXPECT_EQ(node->GetRefCount(), 3);
        copy.SetNode(nullptr);
        EXPECT_EQ(node->GetRefCount(), 2);
        copy.Assign(value);
        EXPECT_EQ(copy.GetNode(), node.Get());
    }
    EXPECT_EQ(node->GetRefCount(), 1);
}

TEST(SFNodeTest, SettingTheHeldNodeKeepsItAlive)
{
    const int deleted = ValueTestNode::Deleted();
    SFNode value(new ValueTestNode);
    // The value is the sole owner here. Releasing the old node before taking the new one would
    // drop the count to 0 and delete the node that is about to be stored.
    value.SetNode(value.GetNode());
    EXPECT_EQ(value.GetNode()->GetRefCount(), 1);
    EXPECT_EQ(ValueTestNode::Deleted(), deleted);
    value.SetNode(nullptr);
    EXPECT_EQ(ValueTestNode::Deleted(), deleted + 1);
}

TEST(SFNodeTest, EqualsComparesIdentity)
{
    RefPtr<ValueTestNode> a(new ValueTestNode);
    RefPtr<ValueTestNode> b(new ValueTestNode);
    const SFNode holdsA(a.Get());
    EXPECT_TRUE(holdsA.Equals(&holdsA));
    EXPECT_TRUE(holdsA.Equals(std::make_unique<SFNode>(a.Get()).get()));
    EXPECT_FALSE(holdsA.Equals(nullptr));
    EXPECT_FALSE(holdsA.Equals(std::make_unique<SFNode>(b.Get()).get()));
    // Two values without a node are equal, whereas a null argument is unequal to a value that
    // holds a node.
    EXPECT_TRUE(SFNode().Equals(std::make_unique<SFNode>().get()));
}

// The node held may be the only owner of the node that holds the value.
TEST(SFNodeTest, ReleasingTheOwnersLastHolderIsSafe)
{
    const int deleted = ValueTestNode::Deleted();
    auto* owner = new ValueTestNode;
    auto* held = new ValueTestNode;
    owner->child.SetNode(held);
    // The two nodes now own each other and nothing else owns them.
    held->child.SetNode(owner);
    // Releasing held deletes it, which releases owner in turn, so the field being set is destroyed
    // while its own SetNode is running. SetNode must not touch the field after the release.
    owner->child.SetNode(nullptr);
    EXPECT_EQ(ValueTestNode::Deleted(), deleted + 2);
}

TEST(SFNodeTest, TextAndBinaryForms)
{
    RefPtr<NodeType> type(new NodeType("Box"));
    RefPtr<ValueTestNode> node(new ValueTestNode);
    node->SetNodeType(type.Get());
    EXPECT_EQ(TextOf(SFNode()), "NULL");
    // The indent of 4 applies to the closing brace; the opening text starts where the caller
    // already stands.
    EXPECT_EQ(TextOf(SFNode(node.Get()), 4), "Box {\n    }");
    EXPECT_EQ(
        BytesOf([](BinaryWriter& w) { SFNode().WriteBinary(w); }), std::vector<uint8_t>({ 16 }));
}

} // namespace
} // namespace orbisk

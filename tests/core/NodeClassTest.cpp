/*
 * Checks how a node class written in C++ is tied to a built-in node type through a descriptor of
 * factory, field bindings and event bindings. The first test assembles an engine whose
 * ScalarInterpolator is replaced, then creates a node and follows fields and events into its
 * members and handler. The replacement has to be in place before the builder creates nodes. The
 * death test passes mismatched descriptors to ResolveNodeClass and expects each to end the process
 * with its own message.
 */
#include "core/NodeClass.h"

#include "core/BuiltinNodeTypes.h"
#include "core/Event.h"
#include "core/MFFloat.h"
#include "core/NodeKind.h"
#include "core/ProtoType.h"
#include "core/SFFloat.h"
#include "core/SFTime.h"
#include "core/SceneBuilder.h"
#include "core/SceneHooks.h"
#include "tests/core/FieldValueTestSupport.h"
#include "tests/core/SceneTestSupport.h"
#include "tests/support/TestEngine.h"

#include <gtest/gtest.h>

#include <cstring>

namespace orbisk {
namespace {

// A node class as the node classes register theirs: a ScalarInterpolator that keeps its two
// fields in members and answers set_fraction with the key value at the fraction's key.
class StepInterpolatorNode : public Node {
public:
    // The node owns the values its members point to, and deleting a null member is harmless.
    ~StepInterpolatorNode() override
    {
        delete m_key;
        delete m_keyValue;
    }

    int32_t GetKind() const override { return kKindScalarInterpolator; }

    // Expects ascending keys, because the last key not above the fraction wins. With keys { 0, 0.5
    // } and values { 10, 20 }, a fraction of 0.3 gives 10 and 0.7 gives 20. A fraction below the
    // first key, or a missing member, sends 0.
    void OnSetFraction(const SFFloat& fraction)
    {
        float value = 0;
        for (int32_t i = 0; m_key && m_keyValue && i < m_key->GetCount(); ++i) {
            if (m_key->Get1Value(i) <= fraction.GetValue())
                value = m_keyValue->Get1Value(i);
        }
        // Looks the event up by name in the node's own type, so the class doesn't depend on the
        // position of value_changed there.
        SetEventOut(GetNodeType()->FindEventOut("value_changed")->GetIndex(), SFFloat(value),
            EventCascade::Current);
    }

    static const NodeClassDescriptor kClass;

protected:
    void DoAttach(Node* parent, bool hidden) override { AddParent(parent); }

private:
    static const NodeFieldBinding kFields[];
    static const NodeEventBinding kEvents[];

    // Starts as null and is filled through the binding, which gives access to the pointer itself,
    // so a new value can take the place of the old.
    MFFloat* m_key = nullptr;
    MFFloat* m_keyValue = nullptr;
};

// Both members are MFFloat, so a swap caused by matching bindings by position would pass any type
// check. The names have to decide.
const NodeFieldBinding StepInterpolatorNode::kFields[] = {
    BindField<&StepInterpolatorNode::m_keyValue>("keyValue"),
    BindField<&StepInterpolatorNode::m_key>("key"),
};
const NodeEventBinding StepInterpolatorNode::kEvents[] = {
    BindEventIn<&StepInterpolatorNode::OnSetFraction>("set_fraction"),
};
const NodeClassDescriptor StepInterpolatorNode::kClass
    = { "ScalarInterpolator", &MakeNode<StepInterpolatorNode>, kFields, kEvents };

// Returns null when no built-in type has the name.
const NodeTypeRecord* RecordOf(const char* name)
{
    for (const NodeTypeRecord* record : GetBuiltinNodeTypeRecords()) {
        if (std::strcmp(record->name, name) == 0)
            return record;
    }
    return nullptr;
}

// Assembles the shared test engine again after the test, because the test body assembles one with
// a replaced node class. Being in the destructor, this also runs when an ASSERT leaves the body
// early.
class NodeClassTest : public testing::Test {
protected:
    ~NodeClassTest() override { test::g_engine->Assemble(); }
};

TEST_F(NodeClassTest, ARegisteredClassMakesTheNodesOfItsTypeWithItsMembersAndHandlers)
{
    AssembleEngine({ &test::KeepReports, [](EngineAssembly& engine) {
                        engine.Hooks<SceneHooks>().ReplaceNodeClass(StepInterpolatorNode::kClass);
                    } });
    SceneBuilder builder(nullptr, nullptr, nullptr);
    RefPtr<ProtoType> universe = builder.CreateUniverse();
    test::TestWorld world;

    RefPtr<Node> node = builder.CreateNode("ScalarInterpolator");
    // The cast succeeds only if the registered factory made the node; a generic node would give
    // null.
    auto* interpolator = dynamic_cast<StepInterpolatorNode*>(node.Get());
    ASSERT_NE(interpolator, nullptr);
    // The members hold the defaults, in the type's field order whatever the bindings' order.
    NodeType& type = *node->GetNodeType();
    // The arrays share no number, so reading 20 back through keyValue also shows that the two
    // members weren't swapped.
    const float keys[] = { 0.0f, 0.5f };
    const float values[] = { 10.0f, 20.0f };
    node->SetField(type.FindField("key")->GetIndex(), std::make_unique<MFFloat>(keys, 2));
    node->SetField(type.FindField("keyValue")->GetIndex(), std::make_unique<MFFloat>(values, 2));
    EXPECT_EQ(static_cast<MFFloat*>(node->GetFieldByName("keyValue"))->Get1Value(1), 20.0f);

    // set_fraction reaches the method; the exposedFields' events are stored as generic nodes
    // store them.
    world.BeginCascade();
    // Both keys, 0 and 0.5, are below 0.7, so the handler ends on the second value, 20.
    node->SendEvent(
        type.FindEventIn("set_fraction")->GetIndex(), std::make_unique<SFFloat>(0.7f), true);
    const FieldValue* sent = node->FindEventOutSlot("value_changed")->GetValue();
    ASSERT_NE(sent, nullptr);
    EXPECT_EQ(static_cast<const SFFloat*>(sent)->GetValue(), 20.0f);
    // The class binds no handler for set_key, yet the event must still replace the field: the key
    // array shrinks from two elements to one.
    node->SendEvent(
        type.FindEventIn("set_key")->GetIndex(), std::make_unique<MFFloat>(keys, 1), true);
    EXPECT_EQ(static_cast<MFFloat*>(node->GetFieldByName("key"))->GetCount(), 1);

    // Other types keep their generic classes.
    EXPECT_EQ(dynamic_cast<StepInterpolatorNode*>(builder.CreateNode("PositionInterpolator").Get()),
        nullptr);
}

// Fills the accessor slot of the bindings below, where just names and types are under test. The
// complete descriptor is accepted although this gives no member.
FieldValue** NoMember(Node&)
{
    return nullptr;
}

void NoHandler(Node&, int32_t, const FieldValue&)
{
}

TEST(NodeClassDeathTest, AClassThatDoesNotMatchItsTypeIsRefusedAtRegistration)
{
    // The later tables copy entries from this one, so it has to be initialised first.
    static const NodeFieldBinding kBoth[]
        = { { "key", kMFFloat, &NoMember }, { "keyValue", kMFFloat, &NoMember } };
    static const NodeFieldBinding kKeyOnly[] = { kBoth[0] };
    static const NodeFieldBinding kMore[]
        = { kBoth[0], kBoth[1], { "fraction", kSFFloat, &NoMember } };
    static const NodeFieldBinding kWrongType[] = { kBoth[0], { "keyValue", kSFTime, &NoMember } };
    static const NodeEventBinding kFraction[] = { { "set_fraction", kSFFloat, &NoHandler } };
    // The type has value_changed as an eventOut, so binding it as an eventIn must be refused.
    static const NodeEventBinding kMoreEvents[]
        = { kFraction[0], { "value_changed", kSFFloat, &NoHandler } };
    const NodeTypeRecord* record = RecordOf("ScalarInterpolator");
    ASSERT_NE(record, nullptr);
    // The cast gives the lambda the return type Node*; a bare nullptr would make it
    // std::nullptr_t.
    const NodeFactory make = [] { return static_cast<Node*>(nullptr); };
    struct Case {
        const char* what;
        NodeClassDescriptor descriptor;
        const NodeTypeRecord* record;
        const char* message;
    };
    // Each descriptor breaks one rule and keeps the rest valid, so the expected message can come
    // from that rule alone. The Script case passes no record, and there the mere presence of field
    // bindings is the error.
    for (const Case& c : {
             Case { "a field left out", { "ScalarInterpolator", make, kKeyOnly, kFraction }, record,
                 "keeps no member" },
             { "a field the type lacks", { "ScalarInterpolator", make, kMore, kFraction }, record,
                 "declares no such field" },
             { "another type", { "ScalarInterpolator", make, kWrongType, kFraction }, record,
                 "another field type" },
             { "an eventIn left out", { "ScalarInterpolator", make, kBoth, {} }, record,
                 "handles no event" },
             { "an eventIn the type lacks", { "ScalarInterpolator", make, kBoth, kMoreEvents },
                 record, "declares no such eventIn" },
             { "no factory", { "ScalarInterpolator", nullptr, kBoth, kFraction }, record,
                 "makes its nodes" },
             { "a Script class with bindings", { "Script", make, kBoth, {} }, nullptr,
                 "binds nothing" },
         }) {
        SCOPED_TRACE(c.what);
        // EXPECT_DEATH runs the call in a child process and matches the message against its error
        // output, so the loop goes on to the next case.
        EXPECT_DEATH(ResolveNodeClass(c.descriptor, c.record), c.message);
    }
    // The same bindings complete are accepted.
    EXPECT_EQ(ResolveNodeClass({ "ScalarInterpolator", make, kBoth, kFraction }, record)
                  .fieldMembers.size(),
        2u);
}

} // namespace
} // namespace orbisk

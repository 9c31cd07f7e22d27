/*
 * Checks how a node type numbers, finds and pairs its declarations, and how it reaches the
 * storage, handlers and instances of its nodes. Most tests start from one small type that MakeType
 * declares through a SceneBuilder, with names chosen to collide; the others build a clashing
 * interface, a bare type, a proto type or a Script type. Expected indices follow from the order of
 * declaration, so reordering or adding a declaration in MakeType changes the numbers that the
 * tests compare against.
 */
#include "core/NodeType.h"

#include "core/ProtoInstance.h"
#include "core/ProtoType.h"
#include "core/ScriptNodeType.h"
#include "tests/core/FieldValueTestSupport.h"
#include "tests/core/SceneTestSupport.h"

#include <gtest/gtest.h>

namespace orbisk {
namespace {

// Shapeless [ exposedField SFInt32 size, field SFBool solid, eventIn SFBool solid, eventIn SFBool
// set_solid, eventIn SFBool set_ ] built through the builder's declarations.
RefPtr<NodeType> MakeType()
{
    SceneBuilder builder(nullptr, nullptr, nullptr);
    NodeType* type = builder.BeginNodeType("Shapeless");
    // Holds a reference of its own, so that the type can be returned after the local builder is
    // gone.
    RefPtr<NodeType> hold(type);
    // The flag is state of the builder that applies to the DeclareField calls after it, so it has
    // to be cleared again before "solid" or that would become an exposedField too.
    builder.SetExposedFlag(true);
    builder.DeclareField("size", kSFInt32, nullptr);
    builder.SetExposedFlag(false);
    builder.DeclareField("solid", kSFBool, nullptr);
    builder.DeclareEvent("solid", kEventIn, kSFBool);
    builder.DeclareEvent("set_solid", kEventIn, kSFBool);
    builder.DeclareEvent("set_", kEventIn, kSFBool);
    return hold;
}

// Each list counts from 0 on its own, and an exposedField adds an entry to all three. "size" gives
// field 0, eventIn 0 (set_size) and eventOut 0 (size_changed); "solid" is then field 1 and, as an
// event, eventIn 1. With set_solid and set_ that makes 2 fields, 4 eventIns and 1 eventOut.
TEST(NodeTypeTest, DeclarationsAreNumberedPerListAndFoundFieldsFirst)
{
    RefPtr<NodeType> type = MakeType();
    EXPECT_EQ(type->GetFieldCount(), 2);
    EXPECT_EQ(type->GetEventInCount(), 4);
    EXPECT_EQ(type->GetEventOutCount(), 1);
    // Both a field and an eventIn have this name; the kind checked below shows that the field
    // wins.
    FieldDecl* solid = type->FindDeclaration("solid");
    ASSERT_NE(solid, nullptr);
    EXPECT_EQ(solid->Kind(), NamedKind::FieldDecl);
    EXPECT_EQ(solid->GetIndex(), 1);
    EXPECT_EQ(type->FindEventIn("solid")->GetIndex(), 1);
    EXPECT_EQ(type->FindEventOut("size_changed")->GetIndex(), 0);
    EXPECT_EQ(solid->GetOwner(), type.Get());

    // With two fields the valid indices are 0 and 1, so 2 is the first one past the end.
    EXPECT_EQ(type->GetFieldDecl(2), nullptr);
    EXPECT_EQ(type->GetFieldDecl(-1), nullptr);
    EXPECT_EQ(type->GetEventOutDecl(1), nullptr);
    EXPECT_EQ(type->FindDeclaration("Solid"), nullptr);
    EXPECT_EQ(type->FindDeclaration(""), nullptr);
}

TEST(NodeTypeTest, ExposedFieldsHaveTheirEventSidesAndPlainFieldsNone)
{
    RefPtr<NodeType> type = MakeType();
    FieldDecl* size = type->FindField("size");
    EXPECT_STREQ(size->GetEvent(kEventIn)->Name(), "set_size");
    EXPECT_STREQ(size->GetEvent(kEventOut)->Name(), "size_changed");
    // 3 is neither direction, which yields null and an empty name rather than a fallback to one of
    // the sides.
    EXPECT_EQ(size->GetEvent(3), nullptr);
    EXPECT_EQ(size->MakeEventName(3), "");
    FieldDecl* solid = type->FindField("solid");
    // "set_solid" exists, but as a declaration of its own: a plain field has no event sides.
    EXPECT_NE(solid->GetEvent(kEventIn), nullptr);
    EXPECT_EQ(solid->GetEvent(kEventOut), nullptr);

    EXPECT_TRUE(type->FindEventIn("set_size")->IsExposedFieldAlias());
    EXPECT_TRUE(type->FindEventOut("size_changed")->IsExposedFieldAlias());
    EXPECT_FALSE(type->FindEventIn("set_solid")->IsExposedFieldAlias());
    // Nothing follows the prefix here, so there is no field name to pair the event with.
    EXPECT_FALSE(type->FindEventIn("set_")->IsExposedFieldAlias());
    EXPECT_EQ(type->FindEventIn("set_size")->GetPairedField(), size);
}

TEST(NodeTypeTest, AnEventSideHasTheDirectionAskedForWhenNamesClash)
{
    // PROTO Clash [ exposedField SFFloat x  eventOut SFFloat set_x  eventIn SFFloat x_changed ]
    SceneBuilder builder(nullptr, nullptr, nullptr);
    RefPtr<NodeType> type(builder.BeginNodeType("Clash"));
    builder.SetExposedFlag(true);
    FieldDecl* x = builder.DeclareField("x", kSFFloat, nullptr);
    builder.SetExposedFlag(false);
    builder.DeclareEvent("set_x", kEventOut, kSFFloat);
    builder.DeclareEvent("x_changed", kEventIn, kSFFloat);
    // Each of the two names now exists once as an eventIn and once as an eventOut, so a lookup by
    // name alone could return the wrong one. The direction and the paired field together prove
    // that the exposedField's own side was found.
    for (int32_t direction : { kEventIn, kEventOut }) {
        SCOPED_TRACE(direction);
        EventDecl* side = x->GetEvent(direction);
        ASSERT_NE(side, nullptr);
        EXPECT_EQ(side->GetDirection(), direction);
        EXPECT_EQ(side->GetPairedField(), x);
    }
}

TEST(NodeTypeTest, StorageAndHandlersAreCheckedAgainstTheirTables)
{
    RefPtr<NodeType> type = MakeType();
    RefPtr<Node> node(new GenericNode(kKindBox));
    // No accessor is set yet, so even a valid index has no storage.
    EXPECT_EQ(type->GetFieldStorage(*node, 0), nullptr);
    // The 2 is the number of fields the accessor serves: index 1 is the last that gives storage,
    // while 2 and -1 give null.
    type->SetFieldAccessor(&GenericNode::AccessField, 2);
    EXPECT_NE(type->GetFieldStorage(*node, 1), nullptr);
    EXPECT_EQ(type->GetFieldStorage(*node, 2), nullptr);
    EXPECT_EQ(type->GetFieldStorage(*node, -1), nullptr);
    // eventIn 0 is declared, but this type was given no handler table.
    EXPECT_EQ(type->GetEventInHandler(0), nullptr);

    // Another class's node is not reached through a generic type's storage.
    RefPtr<Node> group = test::MakeNode("Group");
    EXPECT_EQ(type->GetFieldStorage(*group, 0), nullptr);
}

TEST(NodeTypeTest, InstancesComeFromTheFactoryOrTheKindOfType)
{
    RefPtr<NodeType> plain(new NodeType("Plain"));
    // A bare NodeType has no factory and makes nothing, whereas the proto and Script types below
    // make their own kind of node without one being set.
    EXPECT_EQ(plain->CreateInstance(), nullptr);
    RefPtr<ProtoType> proto(new ProtoType("Proto"));
    RefPtr<Node> instance(proto->CreateInstance());
    EXPECT_TRUE(IsA<ProtoInstance>(instance.Get()));
    EXPECT_EQ(instance->GetKind(), kKindProtoInstance);
    RefPtr<ScriptNodeType> script(new ScriptNodeType(12));
    RefPtr<Node> scriptNode(script->CreateInstance());
    ASSERT_NE(scriptNode, nullptr);
    EXPECT_EQ(scriptNode->GetKind(), kKindScript);
}

TEST(NodeTypeTest, ScriptTypesCarryTheFiveBuiltInDeclarationsAndTheirLine)
{
    // The five are url, its eventIn and eventOut, mustEvaluate and directOutput. The argument 12
    // is the source line, not a count.
    RefPtr<ScriptNodeType> type(new ScriptNodeType(12));
    EXPECT_EQ(type->GetSourceLine(), 12);
    EXPECT_STREQ(type->Name(), "Script");
    EXPECT_EQ(type->Kind(), NamedKind::ScriptType);
    FieldDecl* url = type->FindField("url");
    ASSERT_NE(url, nullptr);
    EXPECT_TRUE(url->IsExposed());
    EXPECT_EQ(url->GetFieldType(), kMFString);
    EXPECT_NE(url->GetEvent(kEventIn), nullptr);
    EXPECT_NE(url->GetEvent(kEventOut), nullptr);
    EXPECT_FALSE(type->FindField("mustEvaluate")->IsExposed());
    EXPECT_FALSE(type->FindField("directOutput")->IsExposed());

    // A Script node keeps whatever its interface declares.
    type->AddDeclaration(new FieldDecl("extra", kSFInt32, false, nullptr));
    RefPtr<Node> node(type->CreateInstance());
    // The type comes first, since the slots and default values are made from its declarations.
    // "extra" was added before this, so it gets a value as well.
    node->SetNodeType(type.Get());
    node->CreateFieldSlots();
    node->CreateDefaultValues();
    EXPECT_NE(node->GetFieldByName("extra"), nullptr);
    EXPECT_EQ(test::TextOf(*node->GetFieldByName("mustEvaluate")), "FALSE");
}

} // namespace
} // namespace orbisk

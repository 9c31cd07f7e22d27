/*
 * Checks the text that nodes are written as, by building small node graphs in code and comparing
 * the complete output string, so indentation, commas and field order count as well. A node gets
 * its name through a DefEntry set as its instance declaration, and the graph then goes to
 * test::Write. Proto and script instances are built by hand in a fixed order: node type, field
 * slots, then default values, and only after that are they written.
 */
#include "core/DefEntry.h"
#include "core/FieldDecl.h"
#include "core/GroupingNode.h"
#include "core/MFNode.h"
#include "core/MFString.h"
#include "core/Node.h"
#include "core/ProtoInstance.h"
#include "core/SFInt32.h"
#include "core/SFNode.h"
#include "core/SFVec3f.h"
#include "core/ScriptNodeType.h"
#include "tests/core/SceneTestSupport.h"

#include <gtest/gtest.h>

namespace orbisk {
namespace {

// The cast is unchecked, so the node must be non-null and of a class derived from GroupingNode, as
// the Transform and Group nodes here are.
GroupingNode& G(const RefPtr<Node>& node)
{
    return *static_cast<GroupingNode*>(node.Get());
}

TEST(NodeWriteTest, ASharedDefNodeIsWrittenOnceAndThenUsed)
{
    RefPtr<Node> transform = test::MakeNode("Transform");
    RefPtr<Node> shape = test::MakeNode("Shape");
    RefPtr<DefEntry> name(new DefEntry("S", shape->GetNodeType()));
    // The name is tied to the node itself and not to its place in the parent, so both child
    // entries below refer to the same DEF name.
    shape->SetInstanceDecl(name.Get());
    G(transform).AddChild(shape.Get());
    G(transform).AddChild(shape.Get());

    // The first entry carries the name and the full body, the second only "USE S". A comma stands
    // between the two children and none follows the last.
    EXPECT_EQ(test::Write(*transform),
        "Transform {\n"
        "  center 0 0 0\n"
        "  children \n"
        "  [\n"
        "    DEF S Shape {\n"
        "      appearance NULL\n"
        "      geometry NULL\n"
        "    },\n"
        "    USE S\n"
        "  ]\n"
        "  rotation 0 0 1 0\n"
        "  scale 1 1 1\n"
        "  scaleOrientation 0 0 1 0\n"
        "  translation 0 0 0\n"
        "  bboxCenter 0 0 0\n"
        "  bboxSize -1 -1 -1\n"
        "}");
}

TEST(NodeWriteTest, ANodeInsideItselfIsWrittenOnce)
{
    RefPtr<Node> group = test::MakeNode("Group");
    // The group now holds itself, and it has no DEF name, so the writer cannot fall back on USE.
    G(group).AddChild(group.Get());
    // The inner visit has to end the recursion. It writes NULL plus a comment, which keeps the
    // children list readable as a list of one entry.
    EXPECT_EQ(test::Write(*group),
        "Group {\n"
        "  children \n"
        "  [\n"
        "    NULL /* already visited */\n"
        "  ]\n"
        "  bboxCenter 0 0 0\n"
        "  bboxSize -1 -1 -1\n"
        "}");
    // Empties the list to break the cycle; otherwise the group would keep a reference to itself
    // after the test's own reference is gone.
    G(group).EnsureChildren().Clear();
}

TEST(NodeWriteTest, EmptyTypesEmptyGroupsAndSeparateRuns)
{
    RefPtr<NodeType> type(new NodeType("Empty"));
    // The type declares no fields at all, so the node has nothing to put between its braces.
    type->SetFactory([]() -> Node* { return new GenericNode(kKindWorldInfo); });
    RefPtr<Node> empty(type->CreateInstance());
    empty->SetNodeType(type.Get());
    EXPECT_EQ(test::Write(*empty), "Empty {\n}");

    RefPtr<Node> group = test::MakeNode("Group");
    const char* groupText = "Group {\n"
                            "  children \n"
                            "  [\n"
                            "\n"
                            "  ]\n"
                            "  bboxCenter 0 0 0\n"
                            "  bboxSize -1 -1 -1\n"
                            "}";
    // With no children the brackets are still written, with an empty line between them.
    EXPECT_EQ(test::Write(*group), groupText);
    // The second run must give the same text. If the marks for visited nodes outlived a run, the
    // group would count as already visited here.
    EXPECT_EQ(test::Write(*group), groupText);
}

TEST(NodeWriteTest, NodeFieldsStartOnTheFieldLine)
{
    RefPtr<Node> shape = test::MakeNode("Shape");
    RefPtr<Node> box = test::MakeNode("Box");
    // Field 1 of Shape is geometry, as the expected text shows; appearance is left unset and comes
    // out as NULL.
    shape->SetField(1, std::make_unique<SFNode>(box.Get()));
    box->SetField(0, std::make_unique<SFVec3f>(1.0f, 0.5f, 2.0f));
    // The type name "Box" follows the field name on the same line, and the inner fields are
    // indented one level deeper than that line.
    EXPECT_EQ(test::Write(*shape),
        "Shape {\n"
        "  appearance NULL\n"
        "  geometry Box {\n"
        "    size 1 0.5 2\n"
        "  }\n"
        "}");
}

TEST(NodeWriteTest, AProtoInstanceWritesItsLinkedInterfaceFields)
{
    SceneBuilder builder(nullptr, nullptr, &test::Universe());
    builder.CreateScope("Brick");
    builder.DeclareField("size", kSFVec3f, std::make_unique<SFVec3f>(1.0f, 2.0f, 3.0f));
    // This field has neither a default value nor a link into the body, and it does not appear in
    // the expected text.
    builder.DeclareField("unused", kSFVec3f, nullptr);
    RefPtr<ProtoType> proto = builder.TakeNewScope();

    RefPtr<Node> box = test::MakeNode("Box");
    RefPtr<Node> node(proto->CreateInstance());
    auto* instance = static_cast<ProtoInstance*>(node.Get());
    instance->SetNodeType(proto.Get());
    instance->CreateFieldSlots();
    Node* body[] = { box.Get() };
    instance->SetBodyNodes(body, 1);
    // Links interface field 0, "size", to field 0 of the Box. This comes before
    // CreateDefaultValues, so that the default 1 2 3 has an inner field to go to.
    instance->AddFieldIsLink(0, box.Get(), 0);
    instance->CreateDefaultValues();
    RefPtr<DefEntry> name(new DefEntry("B", proto.Get()));
    instance->SetInstanceDecl(name.Get());
    // The body's Box stays out of the text: the instance is written under its proto's name, with
    // interface fields only.
    EXPECT_EQ(test::Write(*instance), "DEF B Brick {\n  size 1 2 3\n}");
}

// A Script's own interface goes with it, so that the text reads back as the same node.
TEST(NodeWriteTest, AScriptWritesItsInterfaceDeclarations)
{
    RefPtr<ScriptNodeType> type(new ScriptNodeType(1));
    type->AddDeclaration(new EventDecl("set_x", kEventIn, kSFBool));
    type->AddDeclaration(new FieldDecl("n", kSFInt32, false, std::make_unique<SFInt32>(3)));
    type->AddDeclaration(new EventDecl("t_changed", kEventOut, kSFTime));
    type->AddDeclaration(new FieldDecl("target", kSFNode, false, std::make_unique<SFNode>()));
    RefPtr<Node> script(type->CreateInstance());
    script->SetNodeType(type.Get());
    script->CreateFieldSlots();
    script->CreateDefaultValues();
    const char* urls[] = { "javascript: function set_x(v) { }" };
    // Indices are looked up by name because the declared fields share one numbering with the
    // fields a Script has anyway, such as url.
    script->SetField(type->FindField("url")->GetIndex(), std::make_unique<MFString>(urls, 1));
    // Replaces the default 3, so the 7 in the expected text shows that the current value is
    // written and not the declared default.
    script->SetField(type->FindField("n")->GetIndex(), std::make_unique<SFInt32>(7));
    RefPtr<DefEntry> name(new DefEntry("Logic", type.Get()));
    script->SetInstanceDecl(name.Get());

    RefPtr<Node> group = test::MakeNode("Group");
    G(group).AddChild(script.Get());
    G(group).AddChild(script.Get());
    // Both events come ahead of the fields, although "n" was declared between them. Declared
    // fields carry the word "field" and their type, while url, mustEvaluate and directOutput stand
    // without them. The USE entry does not repeat the interface.
    EXPECT_EQ(test::Write(*group),
        "Group {\n"
        "  children \n"
        "  [\n"
        "    DEF Logic Script {\n"
        "      eventIn SFBool set_x\n"
        "      eventOut SFTime t_changed\n"
        "      url \n"
        "      [\n"
        "        \"javascript: function set_x(v) { }\"\n"
        "      ]\n"
        "      mustEvaluate FALSE\n"
        "      directOutput FALSE\n"
        "      field SFInt32 n 7\n"
        "      field SFNode target NULL\n"
        "    },\n"
        "    USE Logic\n"
        "  ]\n"
        "  bboxCenter 0 0 0\n"
        "  bboxSize -1 -1 -1\n"
        "}");
}

} // namespace
} // namespace orbisk

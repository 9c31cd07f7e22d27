/*
 * Drives a scene builder by hand with the calls a parser would make: open the world, declare
 * prototypes, begin and end nodes, set values, add routes and IS links, then end the world. Order
 * carries the meaning, since a call acts on the scope and node open at that moment and a DEF name
 * is set before its node begins. Some tests run the finished world and look at its nodes; others
 * stop earlier and inspect scopes, frames, links and the amount of code written. Errors arrive as
 * exceptions with an id, arguments and a line, and leave the builder failed.
 */
#include "core/SceneBuilder.h"

#include "core/DefEntry.h"
#include "core/GroupingNode.h"
#include "core/LibraryNameList.h"
#include "core/MFNode.h"
#include "core/MeshDataNode.h"
#include "core/MwException.h"
#include "core/ProtoInstance.h"
#include "core/SFFloat.h"
#include "core/SFVec3f.h"
#include "core/SceneCode.h"
#include "core/Url.h"
#include "tests/core/FieldValueTestSupport.h"
#include "tests/core/SceneTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace orbisk {
namespace {

// A builder that reports a line of the test's choosing and keeps the libraries it is asked for.
class LineBuilder : public SceneBuilder {
public:
    explicit LineBuilder(const char* base = nullptr, LibraryNameList* names = nullptr)
        : SceneBuilder(nullptr, base, &test::Universe(), names)
    {
    }
    // Errors take their line from this override, so a test picks the line an exception should
    // carry by setting the field first.
    int32_t GetLineNumber() const override { return line; }

    int32_t line = 0;
    std::vector<ExternProtoBinding::Candidate> requested;

protected:
    // Stores the list in place of loading anything, so a binding stays at its first candidate
    // until the test moves it. A later call would overwrite the list, which lets a test tell
    // whether a second request was made.
    void RequestExternProtoLibraries(
        const std::vector<ExternProtoBinding::Candidate>& list) override
    {
        requested = list;
    }
};

// DEF name Type { } in the current scope.
void DefNode(SceneBuilder& builder, const char* name, const char* type)
{
    // The name waits in the builder until the next node begins, so it has to be set before
    // BeginNode.
    builder.SetPendingDefName(name);
    builder.BeginNode(type);
    builder.EndNode();
}

// Looks in the shared built-in types and not in the builder's scopes, so a PROTO that hides a
// built-in name has no effect here. The type must exist, as the lookup result is used unchecked.
FieldDecl* DeclOf(const char* type, const char* name)
{
    return test::Universe().FindNodeType(type)->FindDeclaration(name);
}

// One expected failure. setUp must succeed, and fail must throw an MwException with the given id.
// Arguments not listed are expected to be empty.
struct ErrorCase {
    const char* what;
    std::function<void(LineBuilder&)> setUp;
    std::function<void(LineBuilder&)> fail;
    int32_t id;
    std::vector<std::string> arguments;
};

// Opens PROTO P [ field SFVec3f s3  exposedField SFVec3f e  field SFFloat f ] { Box {
void OpenProtoBodyWithBox(LineBuilder& builder)
{
    // The interface is declared on the new scope before that scope is entered. The exposed flag
    // stays on until it is cleared, so it is set around e alone; otherwise f would become an
    // exposedField as well.
    builder.CreateScope("P");
    builder.DeclareField("s3", kSFVec3f, nullptr);
    builder.SetExposedFlag(true);
    builder.DeclareField("e", kSFVec3f, nullptr);
    builder.SetExposedFlag(false);
    builder.DeclareField("f", kSFFloat, nullptr);
    builder.EnterScope(builder.TakeNewScope().Get());
    // Box is left open on purpose: the IS cases need a current node, and its name appears in one
    // of the expected errors.
    builder.BeginNode("Box");
}

TEST(SceneBuilderTest, ErrorsCarryTheirIdArgumentsAndLine)
{
    // Names two Transforms and two Boxes, which gives the route cases exposed fields of equal
    // type, fields of different types and the plain field size on either end.
    auto routes = [](LineBuilder& builder) {
        DefNode(builder, "T", "Transform");
        DefNode(builder, "U", "Transform");
        DefNode(builder, "B", "Box");
        DefNode(builder, "C", "Box");
    };
    auto none = [](LineBuilder&) {};
    const std::vector<ErrorCase> cases = {
        { "unknown node type", none, [](LineBuilder& b) { b.BeginNode("Nothing"); }, 21011,
            { "Nothing" } },
        { "USE before DEF", none, [](LineBuilder& b) { b.UseNode("Later"); }, 21011, { "Later" } },
        { "ROUTE from an unknown DEF", routes,
            [](LineBuilder& b) { b.AddRoute("X", "translation", "T", "translation"); }, 21011,
            { "X" } },
        { "ROUTE to an unknown DEF", routes,
            [](LineBuilder& b) { b.AddRoute("T", "translation", "Y", "translation"); }, 21011,
            { "Y" } },
        { "ROUTE from an unknown field", routes,
            [](LineBuilder& b) { b.AddRoute("T", "nothing", "U", "translation"); }, 21015,
            { "nothing", "T" } },
        { "ROUTE to an unknown field", routes,
            [](LineBuilder& b) { b.AddRoute("T", "translation", "U", "nothing"); }, 21015,
            { "nothing", "U" } },
        { "ROUTE between types", routes,
            [](LineBuilder& b) { b.AddRoute("T", "translation", "U", "rotation"); }, 21016,
            { "SFVec3f", "SFRotation" } },
        { "ROUTE from an eventIn", routes,
            [](LineBuilder& b) { b.AddRoute("T", "set_translation", "U", "translation"); }, 21003,
            {} },
        { "ROUTE to an eventOut", routes,
            [](LineBuilder& b) { b.AddRoute("T", "translation", "U", "translation_changed"); },
            21004, {} },
        { "ROUTE from a plain field", routes,
            [](LineBuilder& b) { b.AddRoute("B", "size", "C", "size"); }, 21017, { "size" } },
        { "ROUTE to a plain field", routes,
            [](LineBuilder& b) { b.AddRoute("T", "translation", "C", "size"); }, 21018,
            { "size" } },
        { "value for an event", [](LineBuilder& b) { b.BeginNode("Transform"); },
            [](LineBuilder& b) {
                // The declaration is an eventIn, which can hold no value, so the call is refused
                // although the value has the event's own type.
                b.SetFieldValue(DeclOf("Transform", "set_translation"),
                    std::make_unique<SFVec3f>(1.0f, 2.0f, 3.0f));
            },
            21001, {} },
        { "node value for an event", [](LineBuilder& b) { b.BeginNode("Transform"); },
            [](LineBuilder& b) { b.SetFieldMFNode(DeclOf("Transform", "addChildren")); }, 21001,
            {} },
        { "IS of an undeclared inner name", OpenProtoBodyWithBox,
            [](LineBuilder& b) { b.AddIs(nullptr, "s3", "nosuch"); }, 21012, { "nosuch", "Box" } },
        { "IS of an undeclared interface name", OpenProtoBodyWithBox,
            [](LineBuilder& b) { b.AddIs(DeclOf("Box", "size"), "missing"); }, 21013,
            { "missing", "P" } },
        { "IS of an interface exposedField's generated eventIn", OpenProtoBodyWithBox,
            [](LineBuilder& b) { b.AddIs(DeclOf("Transform", "set_translation"), "set_e"); }, 21000,
            {} },
        { "interface exposedField linked to an inner plain field", OpenProtoBodyWithBox,
            [](LineBuilder& b) { b.AddIs(DeclOf("Box", "size"), "e"); }, 21000, {} },
        { "IS between types", OpenProtoBodyWithBox,
            [](LineBuilder& b) { b.AddIs(DeclOf("Box", "size"), "f"); }, 21002, {} },
        // The node belongs to the nested PROTO's code, which cannot reach the outer interface.
        { "IS inside a nested PROTO's interface default",
            [](LineBuilder& b) {
                // The first Box is ended and Q is created but not yet taken, so the second Box
                // begins while Q's interface is still being declared.
                OpenProtoBodyWithBox(b);
                b.EndNode();
                b.CreateScope("Q");
                b.DeclareField("d", kSFNode, nullptr);
                b.BeginNode("Box");
            },
            [](LineBuilder& b) { b.AddIs(DeclOf("Box", "size"), "s3"); }, 21000, {} },
        { "syntax", none, [](LineBuilder& b) { b.SyntaxError(); }, 22027, {} },
    };
    // Each case gets a new builder, because an error marks the builder as failed for good as far
    // as EndWorld is concerned.
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.what);
        LineBuilder builder;
        builder.BeginWorld();
        c.setUp(builder);
        // Set after setUp, so that 42 in the exception can have come from the failing call alone.
        builder.line = 42;
        try {
            c.fail(builder);
            ADD_FAILURE() << "no error";
        } catch (const MwException& error) {
            EXPECT_EQ(error.GetMessageId(), c.id);
            EXPECT_EQ(error.GetLine(), 42);
            // Four argument positions are compared. For a route from an unknown field they are
            // "nothing", "T" and two empty strings, which also catches an argument too many.
            for (int i = 0; i < 4; ++i) {
                std::string expected
                    = i < static_cast<int>(c.arguments.size()) ? c.arguments[i] : "";
                EXPECT_EQ(error.GetArgument(i).View(), expected) << "argument " << i;
            }
        }
        // The world must be refused from wherever the error struck, including the cases that
        // stopped inside the body of P with a node still open.
        EXPECT_TRUE(builder.IsFailed());
        builder.LeaveScope();
        EXPECT_EQ(builder.EndWorld(), nullptr);
    }
}

TEST(SceneBuilderTest, ReportWithUrlPostsTheLineForm)
{
    test::ReportCollector reports;
    MwException error(7, 21011, "Thing");
    error.ReportWithUrl(nullptr, "world.wrl");
    // An id of 0 stands for an error with nothing to tell. Neither way of reporting may post it,
    // so the collector ends up with the first error's id alone.
    MwException silent(7, 0);
    silent.ReportWithUrl(nullptr, "world.wrl");
    silent.Report(nullptr);
    ASSERT_EQ(test::ReportCollector::Ids(), std::vector<int32_t> { 21011 });
    EXPECT_EQ(test::ReportCollector::Arguments()[0][0], "Thing");
}

// A bare exposedField name means its eventOut as a source and its eventIn as a destination, so
// translation to translation is accepted just like translation_changed to set_translation. The
// code count shows that something was written, not what.
TEST(SceneBuilderTest, RoutesBetweenExposedFieldsUseTheirEventSides)
{
    LineBuilder builder;
    builder.BeginWorld();
    DefNode(builder, "T", "Transform");
    DefNode(builder, "U", "Transform");
    int32_t before = builder.GetWorldScope()->GetCode()->GetCount();
    builder.AddRoute("T", "translation", "U", "translation");
    builder.AddRoute("T", "translation_changed", "U", "set_translation");
    EXPECT_GT(builder.GetWorldScope()->GetCode()->GetCount(), before);
    builder.LeaveScope();
}

// Linking an inner exposedField takes as many of its three parts as the interface side offers. A
// plain field gets the field, an eventIn gets the set_ event, and an exposedField gets the field
// and both events.
TEST(SceneBuilderTest, IsLinksTakeThePartsThatTheInterfaceHas)
{
    LineBuilder builder;
    builder.BeginWorld();
    builder.CreateScope("P");
    builder.DeclareField("plain", kSFVec3f, nullptr);
    builder.DeclareEvent("move", kEventIn, kSFVec3f);
    builder.SetExposedFlag(true);
    builder.DeclareField("where", kSFVec3f, nullptr);
    builder.SetExposedFlag(false);
    // Holding the PROTO in a RefPtr lets the test read its links after the body has been left.
    RefPtr<ProtoType> proto = builder.TakeNewScope();
    builder.EnterScope(proto.Get());
    // The frame is kept because a link names the node it belongs to by frame as well as the inner
    // declaration.
    NodeBuildFrame* frame = builder.BeginNode("Transform");
    builder.AddIs(DeclOf("Transform", "translation"), "plain");
    // The same inner name as in the line above resolves differently, since move is an eventIn: the
    // link goes to set_translation.
    builder.AddIs(DeclOf("Transform", "translation"), "move");
    builder.AddIs(DeclOf("Transform", "center"), "where");
    builder.EndNode();
    builder.LeaveScope();

    // One link each for plain and move shows that no further parts of translation were linked
    // along with the right one.
    const auto& plain = proto->FindField("plain")->GetIsLinks();
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0].inner, DeclOf("Transform", "translation"));
    EXPECT_EQ(plain[0].frame, frame);
    const auto& move = proto->FindEventIn("move")->GetIsLinks();
    ASSERT_EQ(move.size(), 1u);
    EXPECT_EQ(move[0].inner, DeclOf("Transform", "set_translation"));
    EXPECT_EQ(proto->FindField("where")->GetIsLinks()[0].inner, DeclOf("Transform", "center"));
    // The generated events of where carry links of their own, set_where to set_center and
    // where_changed to center_changed, although AddIs was called once.
    EXPECT_EQ(
        proto->FindEventIn("set_where")->GetIsLinks()[0].inner, DeclOf("Transform", "set_center"));
    EXPECT_EQ(proto->FindEventOut("where_changed")->GetIsLinks()[0].inner,
        DeclOf("Transform", "center_changed"));
    EXPECT_EQ(proto->GetTopLevelFrames(), std::vector<NodeBuildFrame*> { frame });
    builder.LeaveScope();
}

// Type names and DEF names follow opposite rules. A type is looked up through the enclosing scopes
// and the outermost declaration wins, while a DEF name is visible in its own scope alone.
TEST(SceneBuilderTest, OuterScopesWinAndDefNamesStayInTheirScope)
{
    LineBuilder builder;
    builder.BeginWorld();
    // PROTO Box [] { Sphere {} } in the world hides the built-in Box.
    builder.CreateScope("Box");
    // From here on the calls write the body of the PROTO named Box, and that name already means
    // the PROTO and no longer the built-in type.
    builder.EnterScope(builder.TakeNewScope().Get());
    DefNode(builder, "Inner", "Sphere");
    // Inside the body a PROTO of a name the world will also declare.
    builder.CreateScope("Shared");
    RefPtr<ProtoType> innerShared = builder.TakeNewScope();
    EXPECT_EQ(builder.FindNodeType("Box")->Kind(), NamedKind::ProtoType);
    // The world of this builder declares no Shared, so the search ends at the one declared in the
    // body.
    EXPECT_EQ(builder.FindNodeType("Shared"), innerShared.Get());
    EXPECT_THROW(builder.UseNode("Outer"), MwException);
    builder.LeaveScope();

    // A second builder declares Shared in the world first and again in a nested body, to show
    // which of the two is found.
    LineBuilder second;
    second.BeginWorld();
    second.CreateScope("Shared");
    RefPtr<ProtoType> worldShared = second.TakeNewScope();
    DefNode(second, "Outer", "Group");
    second.CreateScope("Body");
    second.EnterScope(second.TakeNewScope().Get());
    second.CreateScope("Shared");
    // The returned pointer is not needed: the inner Shared has to exist merely as a rival to the
    // world's.
    second.TakeNewScope();
    EXPECT_EQ(second.FindNodeType("Shared"), worldShared.Get());
    // The lookup answers null for a name of the enclosing world, and UseNode turns the same miss
    // into an exception that names it.
    EXPECT_EQ(second.FindDefEntry("Outer"), nullptr);
    try {
        second.UseNode("Outer");
        ADD_FAILURE() << "USE of an outer DEF name";
    } catch (const MwException& error) {
        EXPECT_EQ(error.GetMessageId(), 21011);
        EXPECT_EQ(error.GetArgument(0).View(), "Outer");
    }
    second.LeaveScope();
    // The entry was out of reach, not lost: it is found again once the body has been left.
    EXPECT_NE(second.FindDefEntry("Outer"), nullptr);
    second.LeaveScope();
}

TEST(SceneBuilderTest, ADefNameGivenTwiceNamesTheNewerNode)
{
    LineBuilder builder;
    builder.BeginWorld();
    DefNode(builder, "Twice", "Group");
    DefEntry* first = builder.FindDefEntry("Twice");
    // Reusing a name makes a second entry with an index of its own and leaves the first one in
    // place. Nodes already written by index 0 therefore keep their meaning, and the scope counts
    // two definitions.
    DefNode(builder, "Twice", "Transform");
    DefEntry* second = builder.FindDefEntry("Twice");
    EXPECT_NE(first, second);
    EXPECT_EQ(first->GetDefIndex(), 0);
    EXPECT_EQ(second->GetDefIndex(), 1);
    EXPECT_STREQ(second->GetNodeType()->Name(), "Transform");
    EXPECT_EQ(builder.GetWorldScope()->GetDefCount(), 2);
    builder.LeaveScope();
}

// Follows three kinds of candidate from the declaration to the request: a relative address with a
// type name, one without, and a registered library name.
TEST(SceneBuilderTest, ExternProtoCandidatesResolveAgainstTheBaseExceptLibraryNames)
{
    LibraryNameList names;
    names.Add("urn:test:Thing", "Thing");
    LineBuilder builder("http://host/dir/world.wrl", &names);
    builder.BeginWorld();
    builder.CreateScope("Ext");
    RefPtr<ProtoType> type = builder.TakeNewScope();
    builder.BindExternProto(type.Get(), { "lib.wrl#Box", "../other.wrl", "urn:test:Thing" });

    ASSERT_EQ(builder.requested.size(), 3u);
    EXPECT_EQ(builder.requested[0].url, Url("http://host/dir/lib.wrl").GetText());
    EXPECT_EQ(builder.requested[0].typeName, "Box");
    EXPECT_EQ(builder.requested[1].url, Url("http://host/other.wrl").GetText());
    EXPECT_EQ(builder.requested[1].typeName, "#First");
    EXPECT_EQ(builder.requested[2].url, "urn:test:Thing");
    // A reference and not a copy, so the binding added further down shows up in the same variable.
    const auto& bindings = builder.GetWorldScope()->GetExternProtoBindings();
    ASSERT_EQ(bindings.size(), 1u);
    EXPECT_EQ(bindings[0]->GetScope(), type.Get());
    EXPECT_EQ(bindings[0]->GetCurrentCandidate()->typeName, "Box");
    // Two steps lead from the first of the three candidates to the last; the third step has
    // nowhere to go and answers false.
    EXPECT_TRUE(bindings[0]->NextCandidate());
    EXPECT_TRUE(bindings[0]->NextCandidate());
    EXPECT_FALSE(bindings[0]->NextCandidate());
    // The body is written later, when a library provides it.
    EXPECT_EQ(type->GetCode()->GetCount(), 0);

    // An empty list asks for nothing; the declaration is bound like one whose libraries cannot
    // be had.
    builder.BindExternProto(type.Get(), {});
    // Still three entries: a request with the empty list would have overwritten them with none.
    EXPECT_EQ(builder.requested.size(), 3u);
    ASSERT_EQ(bindings.size(), 2u);
    EXPECT_EQ(bindings[1]->GetCurrentCandidate(), nullptr);
    // Having no candidates does not turn the type into an ordinary PROTO; it stays external with
    // nothing to load.
    EXPECT_TRUE(type->IsExternal());
    builder.LeaveScope();
}

// Finished child nodes wait as slots in the frame of the node around them until a field value
// collects them.
TEST(SceneBuilderTest, NodeValuesTakeThePendingSlots)
{
    LineBuilder builder;
    builder.BeginWorld();
    NodeBuildFrame* group = builder.BeginNode("Group");
    // Taken after BeginNode, so the growth checked below comes from the empty list and not from
    // creating the Group.
    int32_t before = builder.GetWorldScope()->GetCode()->GetCount();
    // An empty list is a value of its own: it replaces a PROTO's default.
    builder.SetFieldMFNode(DeclOf("Group", "children"));
    EXPECT_GT(builder.GetWorldScope()->GetCode()->GetCount(), before);

    builder.BeginNode("Shape");
    builder.EndNode();
    builder.NullNode();
    builder.BeginNode("Transform");
    builder.EndNode();
    // NULL takes a slot like a real node does, which keeps its place in the list: Shape, NULL,
    // Transform make three.
    EXPECT_EQ(group->PendingChildSlots().size(), 3u);
    builder.SetFieldMFNode(DeclOf("Group", "children"));
    // The slots must be cleared once used, or the next field of this node would receive the same
    // children again.
    EXPECT_TRUE(group->PendingChildSlots().empty());
    // The finished list gets a slot of its own, the newest in the scope, so its number is one
    // below the next free one.
    EXPECT_EQ(builder.GetLastValueSlot(), builder.GetWorldScope()->GetNextNodeSlot() - 1);
    // Two frames against three slots, because NULL has no frame. The frames also outlast the
    // clearing of the slots.
    EXPECT_EQ(group->GetChildFrames().size(), 2u);
    builder.EndNode();
    // Shape and Transform began inside the Group, so they are not counted as roots of the world.
    EXPECT_EQ(builder.GetWorldScope()->GetTopLevelFrames().size(), 1u);
    builder.LeaveScope();
}

// Nodes of an interface default are written to the code of the PROTO being declared, although its
// scope has not been entered and the world is still the current one.
TEST(SceneBuilderTest, NodesInAProtoInterfaceDefaultBelongToTheNewProto)
{
    LineBuilder builder;
    builder.BeginWorld();
    ProtoType* world = builder.GetWorldScope();
    // Read before CreateScope, so the later comparison covers the declaration as well as the
    // nodes.
    int32_t worldCode = world->GetCode()->GetCount();
    ProtoType* proto = builder.CreateScope("P");
    builder.SetExposedFlag(true);
    FieldDecl* child = builder.DeclareField("child", kSFNode, nullptr);
    builder.SetExposedFlag(false);
    // Read after the field is declared, so that growth beyond this point is due to the default
    // node.
    int32_t protoCode = proto->GetCode()->GetCount();
    builder.BeginNode("Box");
    builder.SetFieldValue(DeclOf("Box", "size"), std::make_unique<SFVec3f>(1.0f, 1.0f, 1.0f));
    builder.EndNode();
    // Takes the Box that has just ended as the default of child, much as SetFieldValue would for a
    // field of an open node.
    builder.SetDefaultSFNode(child);
    EXPECT_EQ(world->GetCode()->GetCount(), worldCode);
    EXPECT_GT(proto->GetCode()->GetCount(), protoCode);
    // A default value is no part of the PROTO's body, and it is no root of the world either, so
    // neither list may contain it.
    EXPECT_TRUE(proto->GetTopLevelFrames().empty());
    EXPECT_TRUE(world->GetTopLevelFrames().empty());
    builder.TakeNewScope();
    builder.LeaveScope();
}

TEST(SceneBuilderTest, EndWorldRunsTheWorldAndPutsItsRootsUnderOneRootGroup)
{
    LineBuilder builder;
    builder.BeginWorld();
    builder.BeginNode("Group");
    builder.EndNode();
    builder.BeginNode("Shape");
    builder.EndNode();
    // EndWorld closes the scope itself when the world is still open, runs the code and hands over
    // the instance; afterwards the builder has no world.
    RefPtr<ProtoInstance> scene = builder.EndWorld();
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(builder.GetWorldScope(), nullptr);
    ASSERT_EQ(scene->GetBodyNodeCount(), 1);
    Node* root = scene->GetBodyNode(0);
    // The root group reports the type name Group like the node written by the world, so the kind
    // is what tells them apart. The written Group and Shape are its children 0 and 1.
    EXPECT_EQ(root->GetKind(), kKindRootGroup);
    EXPECT_STREQ(root->GetNodeType()->Name(), "Group");
    MFNode* children = static_cast<GroupingNode*>(root)->GetChildren();
    ASSERT_EQ(children->GetCount(), 2);
    EXPECT_STREQ(children->Get1Value(1)->GetNodeType()->Name(), "Shape");

    // A failed build runs nothing.
    LineBuilder failing;
    failing.BeginWorld();
    // The exception is swallowed here, as a caller might do, and EndWorld must still remember the
    // failure and answer null.
    EXPECT_THROW(failing.BeginNode("Nothing"), MwException);
    EXPECT_EQ(failing.EndWorld(), nullptr);
}

TEST(SceneBuilderTest, ASingleNodeWorldHoldsItsMeshData)
{
    LineBuilder builder;
    auto data = std::make_unique<uint8_t[]>(3);
    // Remembers the address before ownership moves away. Finding the same address in the node
    // proves that the block was handed over and not copied.
    const uint8_t* block = data.get();
    RefPtr<ProtoInstance> scene = builder.BuildSingleNodeWorld(std::move(data), 3);
    ASSERT_NE(scene, nullptr);
    MFNode* children = static_cast<GroupingNode*>(scene->GetBodyNode(0))->GetChildren();
    ASSERT_EQ(children->GetCount(), 1);
    // As answers null for a node of another class, so this checks the type before the data is
    // read.
    auto* mesh = As<MeshDataNode>(children->Get1Value(0));
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->GetKind(), kKindMeshData);
    EXPECT_EQ(mesh->GetData(), block);
    EXPECT_EQ(mesh->GetSize(), 3u);
}

// Entries consist of a field name, a mark and a value. A mark of 1 stores the value, and a name
// the type does not have is skipped without an error.
TEST(SceneBuilderTest, CreateNodeByIndexStoresTheMarkedValues)
{
    LineBuilder builder;
    SFVec3f size(3.0f, 4.0f, 5.0f);
    // Index 6 selects Box. The first entry stores 3 4 5, the second names no field of Box, and the
    // third has mark 0, so its null value is not read and size keeps what it has.
    RefPtr<Node> box = builder.CreateNodeByIndex(
        6, { { "size", 1, &size }, { "nothing", 1, &size }, { "size", 0, nullptr } });
    ASSERT_NE(box, nullptr);
    EXPECT_STREQ(box->GetNodeType()->Name(), "Box");
    EXPECT_EQ(test::TextOf(*box->GetField(0)), "3 4 5");
    // Indexes without a type and unknown names answer null here, unlike BeginNode, which throws
    // for an unknown type.
    EXPECT_EQ(builder.CreateNodeByIndex(60, {}), nullptr);
    EXPECT_EQ(builder.CreateNodeByIndex(0, {}), nullptr);
    EXPECT_EQ(builder.CreateNode("NoSuchType"), nullptr);
}

} // namespace
} // namespace orbisk

/*
 * Runs worlds on the scene machine from end to end and compares the nodes they make with what was
 * asked for. One test builds a world through SceneBuilder and writes it back as text; another
 * reads large generated texts to make the stack and the DEF table grow. The last two push a run
 * over a limit, one for stack words and one for nodes, and expect no scene and exactly one report
 * naming the file. In the builder tests the nodes come into being in EndWorld, so its result is
 * what the checks start from.
 */
#include "core/SceneMachine.h"

#include "core/BytecodeMachine.h"
#include "core/ErrorReporter.h"
#include "core/FieldDecl.h"
#include "core/MFNode.h"
#include "core/MwException.h"
#include "core/Node.h"
#include "core/ProtoInstance.h"
#include "core/ProtoType.h"
#include "core/SFString.h"
#include "core/SFTime.h"
#include "core/SFVec3f.h"
#include "core/SceneBuilder.h"
#include "core/SceneCode.h"
#include "core/String.h"
#include "core/Url.h"
#include "core/VisitedNodeSet.h"
#include "tests/loading/WorldTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orbisk {
namespace {

using test::Universe;
using test::Write;

// Must match the writer's output to the last space, including the one after "children" and the
// blank line inside an empty list. Fields left unset appear with their defaults, the second use of
// S is written as USE, and the PROTO instances show interface values rather than their bodies. The
// outer Group is not begun by the test: the world's top-level nodes are gathered in it.
const char* const kExpectedWorld = R"(Group {
  children 
  [
    DEF T Transform {
      center 0 0 0
      children 
      [
        DEF S Shape {
          appearance NULL
          geometry Box {
            size 4 5 6
          }
        },
        USE S
      ]
      rotation 0 0 1 0
      scale 1 1 1
      scaleOrientation 0 0 1 0
      translation 1 2 3
      bboxCenter 0 0 0
      bboxSize -1 -1 -1
    },
    Label {
      text "hi"
    },
    DEF M Mark {
      where 7 8 9
    },
    DEF Clock TimeSensor {
      cycleInterval 2.5
      enabled TRUE
      loop FALSE
      startTime 0
      stopTime 0
    },
    DEF Mover PositionInterpolator {
      key 
      [

      ]
      keyValue 
      [

      ]
    }
  ]
})";

class SceneMachineTest : public testing::Test { };

TEST_F(SceneMachineTest, ABuiltWorldIsWrittenBack)
{
    SceneBuilder builder(nullptr, nullptr, &Universe());
    builder.BeginWorld();
    try {

        // PROTO Label [ field SFString text "none" ] { WorldInfo { title IS text } }
        builder.CreateScope("Label");
        builder.SetExposedFlag(false);
        // The default "none" must not show up in the result, since the instance sets "hi".
        builder.DeclareField("text", kSFString, std::make_unique<SFString>("none"));
        RefPtr<ProtoType> label = builder.TakeNewScope();
        builder.EnterScope(label.Get());
        builder.BeginNode("WorldInfo");
        // The IS link takes the place of a value for title; each Label instance then fills it from
        // its own text.
        builder.AddIs(builder.FindFieldOfCurrentNode("title"), "text");
        builder.EndNode();
        builder.LeaveScope();

        // PROTO Mark [ exposedField SFVec3f where 0 0 0 ] { Transform { translation IS where } }
        builder.CreateScope("Mark");
        builder.SetExposedFlag(true);
        builder.DeclareField("where", kSFVec3f, std::make_unique<SFVec3f>());
        RefPtr<ProtoType> mark = builder.TakeNewScope();
        builder.EnterScope(mark.Get());
        builder.BeginNode("Transform");
        builder.AddIs(builder.FindFieldOfCurrentNode("translation"), "where");
        builder.EndNode();
        builder.LeaveScope();

        // A pending DEF name goes to the next node begun and is then used up: S names the Shape,
        // while the Box begun inside it stays unnamed.
        builder.SetPendingDefName("T");
        builder.BeginNode("Transform");
        builder.SetFieldValue(
            builder.FindFieldOfCurrentNode("translation"), std::make_unique<SFVec3f>(1, 2, 3));
        builder.SetPendingDefName("S");
        builder.BeginNode("Shape");
        builder.BeginNode("Box");
        builder.SetFieldValue(
            builder.FindFieldOfCurrentNode("size"), std::make_unique<SFVec3f>(4, 5, 6));
        builder.EndNode();
        // Takes the Box just ended as the value of geometry. The child has to be ended first, so
        // that the Shape is the current node again and its field is the one found.
        builder.SetFieldSFNode(builder.FindFieldOfCurrentNode("geometry"));
        builder.EndNode();
        builder.UseNode("S");
        // Collects the children made since the Transform began, here the Shape and the USE of it,
        // into one list. That is why no count is passed and why it comes after both.
        builder.SetFieldMFNode(builder.FindFieldOfCurrentNode("children"));
        builder.EndNode();

        builder.BeginNode("Label");
        builder.SetFieldValue(
            builder.FindFieldOfCurrentNode("text"), std::make_unique<SFString>("hi"));
        builder.EndNode();

        builder.SetPendingDefName("M");
        builder.BeginNode("Mark");
        builder.SetFieldValue(
            builder.FindFieldOfCurrentNode("where"), std::make_unique<SFVec3f>(7, 8, 9));
        builder.EndNode();

        builder.SetPendingDefName("Clock");
        builder.BeginNode("TimeSensor");
        builder.SetFieldValue(
            builder.FindFieldOfCurrentNode("cycleInterval"), std::make_unique<SFTime>(2.5));
        builder.EndNode();
        builder.SetPendingDefName("Mover");
        builder.BeginNode("PositionInterpolator");
        builder.EndNode();
        builder.AddRoute("Clock", "fraction_changed", "Mover", "set_fraction");
        // The target is given once by the field's plain name and once, below, with the set_
        // prefix; both must be accepted as the incoming event of an exposedField.
        builder.AddRoute("Mover", "value_changed", "T", "translation");
        builder.AddRoute("Mover", "value_changed", "M", "set_where");
    } catch (const MwException& e) {
        FAIL() << e.GetMessageId() << " " << e.GetArgument(0).View() << " "
               << e.GetArgument(1).View();
    }

    RefPtr<ProtoInstance> scene = builder.EndWorld();
    ASSERT_NE(scene, nullptr);
    // The single body node is the Group that holds all top-level nodes.
    ASSERT_EQ(scene->GetBodyNodeCount(), 1);
    EXPECT_EQ(Write(*scene->GetBodyNode(0)), kExpectedWorld);

    // The DEF table (T, S, M, Clock, Mover), the routes and the IS links were made by the run.
    Node* transform = scene->GetDefNode(0);
    Node* clock = scene->GetDefNode(3);
    Node* mover = scene->GetDefNode(4);
    ASSERT_NE(transform, nullptr);
    EXPECT_STREQ(transform->GetInstanceDecl()->Name(), "T");
    ASSERT_NE(clock, nullptr);
    ASSERT_NE(mover, nullptr);
    // One route leaves Clock and two leave Mover, so the routes were attached to their source
    // nodes during the run.
    EXPECT_EQ(clock->GetOutRoutes().size(), 1u);
    EXPECT_EQ(mover->GetOutRoutes().size(), 2u);
    auto* markInstance = As<ProtoInstance>(scene->GetDefNode(2));
    ASSERT_NE(markInstance, nullptr);
    // Looks inside the instance: the body's Transform must hold the value given to the interface
    // field "where".
    EXPECT_EQ(
        Write(*markInstance->GetBodyNode(0)).find("translation 7 8 9") != std::string::npos, true);
}

// The stack and the call frames grow with the world: large groups and many DEF names are read.
TEST_F(SceneMachineTest, LargeWorldsGrowTheStack)
{
    test::Reports reports;
    std::string children = "Group { children [\n";
    for (int i = 0; i < 100000; ++i)
        children += "WorldInfo { }\n";
    children += "] }\n";
    RefPtr<ProtoInstance> group = test::ReadText(children);
    ASSERT_EQ(test::RootNodes(group.Get()).size(), 1u);
    // The cast relies on children being an MFNode field and on the root being the Group written
    // above.
    auto* list = static_cast<MFNode*>(test::RootNodes(group.Get())[0]->GetFieldByName("children"));
    EXPECT_EQ(list->GetCount(), 100000);

    std::string pairs;
    for (int i = 0; i < 50000; ++i) {
        const std::string n = std::to_string(i);
        // Each line defines two names, so 50000 lines make 100000 DEF entries but only 50000
        // roots; the Group after them is root 50001.
        pairs += "DEF T" + n + " Transform { children DEF S" + n + " Shape { } }\n";
    }
    pairs += "Group { children [ USE T0 USE S49999 ] }\n";
    RefPtr<ProtoInstance> named = test::ReadText(pairs);
    const std::vector<Node*> roots = test::RootNodes(named.Get());
    ASSERT_EQ(roots.size(), 50001u);
    EXPECT_EQ(named->GetDefCount(), 100000);
    auto* last = static_cast<MFNode*>(roots.back()->GetFieldByName("children"));
    ASSERT_EQ(last->GetCount(), 2);
    // USE has to yield the very node that was defined, not a copy, hence the comparison of
    // pointers. T0 and S49999 are the first and last names of the table, so both ends are reached.
    EXPECT_EQ(last->Get1Value(0), roots[0]);
    EXPECT_STREQ(last->Get1Value(1)->GetInstanceDecl()->Name(), "S49999");
    EXPECT_TRUE(reports.List().empty());
}

// Code that needs more stack than any world within the node limit is ended; the report names
// the limit and the file.
TEST_F(SceneMachineTest, ALimitReachedIsReportedWithTheFile)
{
    test::Reports reports;
    RefPtr<Url> url(new Url("file:///huge.wrl"));
    SceneCode code(url.Get());
    // One word above the limit is enough. The code is written by hand so that the stack limit is
    // met without any node being made.
    code.EmitAlloc(BytecodeMachine::kMaxStackWords + 1);
    code.EmitReturn();
    EXPECT_EQ(RunSceneCode(code, nullptr), nullptr);
    ASSERT_EQ(reports.List().size(), 1u);
    EXPECT_EQ(reports.List()[0].id, 10001);
    // The address in the report is the one that the SceneCode was constructed with.
    EXPECT_EQ(reports.List()[0].url, "file:///huge.wrl");
    EXPECT_EQ(reports.List()[0].arguments,
        std::vector<std::string> { "the scene needs more than 8388608 words of stack" });
}

// PROTOs that each instantiate the one before twice: a few lines of world that would make 2^24
// nodes. The run stops at the node limit, reports it once and frees what it made.
TEST_F(SceneMachineTest, AWorldThatMakesTooManyNodesYieldsNoScene)
{
    // Twice0 holds two WorldInfo nodes, Twice1 holds two Twice0 and so four, and Twice23 comes to
    // 2^24 = 16777216. Building stays cheap, with two instances in each of 24 bodies; the number
    // grows only when the code is run.
    constexpr int kDepth = 24;
    SceneBuilder builder(nullptr, "file:///bomb.wrl", &Universe());
    builder.BeginWorld();
    std::string previous = "WorldInfo";
    for (int level = 0; level < kDepth; ++level) {
        const std::string name = "Twice" + std::to_string(level);
        builder.CreateScope(name.c_str());
        RefPtr<ProtoType> proto = builder.TakeNewScope();
        builder.EnterScope(proto.Get());
        for (int copy = 0; copy < 2; ++copy) {
            builder.BeginNode(previous);
            builder.EndNode();
        }
        // Back to the world's scope, so the next PROTO is declared beside this one and can find it
        // by name.
        builder.LeaveScope();
        previous = name;
    }
    builder.BeginNode(previous);
    builder.EndNode();

    test::Reports reports;
    RefPtr<ProtoInstance> scene = builder.EndWorld();
    EXPECT_EQ(scene, nullptr);
    // Comparing the whole list also proves that the limit is reported once, although many nested
    // calls are open when it is reached.
    ASSERT_EQ(reports.Ids(), std::vector<int32_t> { 10001 });
    EXPECT_EQ(reports.List()[0].url, "file:///bomb.wrl");
    EXPECT_EQ(reports.List()[0].arguments,
        std::vector<std::string> { "the scene makes more than 1000000 nodes" });
}

} // namespace
} // namespace orbisk

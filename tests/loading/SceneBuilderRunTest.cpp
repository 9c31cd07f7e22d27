/*
 * Builds PROTO types call by call through SceneBuilder, lets EndWorld run the resulting code, and
 * then sends events to the live instances. Each test follows values both ways through the IS
 * links: from an instance's interface to the nodes of its body, and from those nodes back out to
 * listeners and routes. The fixture selects its own SceneContext, tied to its EventManager, before
 * a world is made, and puts the previous one back at the end. Calls to the builder must nest as
 * the world's text would: interface first, then the body between EnterScope and LeaveScope, then
 * the nodes that use the type.
 */
#include "core/EventManager.h"
#include "core/FieldSlot.h"
#include "core/MwException.h"
#include "core/ProtoInstance.h"
#include "core/ProtoType.h"
#include "core/SFInt32.h"
#include "core/SFVec3f.h"
#include "core/SceneBuilder.h"
#include "core/SceneCode.h"
#include "core/SceneContext.h"
#include "core/SceneMachine.h"
#include "core/String.h"
#include "core/VisitedNodeSet.h"
#include "tests/loading/WorldTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace orbisk {
namespace {

using test::Universe;
using test::Write;

// Formats a value as world text, so that expectations can be plain strings. A null value gives
// "(none)", which lets a missing field or slot value fail the comparison instead of crashing the
// test.
std::string Text(const FieldValue* value)
{
    VisitedNodeSet context;
    String out;
    return value ? std::string(value->FormatText(out, context).View()) : "(none)";
}

// Looks the event or field up by name in the node's own type, because SendEvent and
// AddEventOutListener take an index. The name must be declared: the result of FindDeclaration is
// used without a null check.
int32_t Index(Node& node, const char* name)
{
    return node.GetNodeType()->FindDeclaration(name)->GetIndex();
}

// PROTOs and an EXTERNPROTO built through the builder and run on the machine: their IS links carry
// fields and events in and out of the instances.
class SceneBuilderRunTest : public testing::Test {
protected:
    // Select returns the context that was current until now; the destructor needs it to restore
    // the state that tests share.
    SceneBuilderRunTest()
        : m_context(nullptr, &m_events, nullptr)
        , m_previousContext(SceneContext::Select(&m_context))
    {
    }
    ~SceneBuilderRunTest() override { SceneContext::Select(m_previousContext); }

    // PROTO Impl [ field SFInt32 a 1  exposedField SFVec3f b 1 2 3 ]
    //     { Transform { translation IS b }  Switch { whichChoice IS a } }
    // compiled as a library of its own.
    static RefPtr<ProtoType> CompileLibrary()
    {
        SceneBuilder library(nullptr, "file:///lib.wrl", &Universe());
        library.BeginWorld();
        library.CreateScope("Impl");
        // Declared before the exposed flag is raised, so it is a plain field. The flag holds for
        // the declarations that follow until it is changed, hence the reset after "b".
        library.DeclareField("a", kSFInt32, std::make_unique<SFInt32>(1));
        library.SetExposedFlag(true);
        library.DeclareField("b", kSFVec3f, std::make_unique<SFVec3f>(1.0f, 2.0f, 3.0f));
        library.SetExposedFlag(false);
        RefPtr<ProtoType> implementation = library.TakeNewScope();
        // The interface is finished before the body is entered, since AddIs refers to interface
        // fields by name.
        library.EnterScope(implementation.Get());
        library.BeginNode("Transform");
        library.AddIs(library.FindFieldOfCurrentNode("translation"), "b");
        library.EndNode();
        library.BeginNode("Switch");
        library.AddIs(library.FindFieldOfCurrentNode("whichChoice"), "a");
        library.EndNode();
        // The first call closes the body of Impl and the second closes the world begun above.
        // EndWorld is not called, so the library yields its type without being run.
        library.LeaveScope();
        library.LeaveScope();
        return implementation;
    }

    EventManager m_events;
    SceneContext m_context;
    SceneContext* m_previousContext;
};

TEST_F(SceneBuilderRunTest, ProtoInstancesForwardTheirFieldsAndEvents)
{
    SceneBuilder builder(nullptr, nullptr, &Universe());
    builder.BeginWorld();
    try {
        // PROTO Slider [ exposedField SFVec3f where 0 0 0  eventIn SFVec3f nudge
        //                eventOut SFVec3f moved ]
        //     { DEF Inner Transform { translation IS where  scale IS nudge  center IS moved } }
        builder.CreateScope("Slider");
        builder.SetExposedFlag(true);
        builder.DeclareField("where", kSFVec3f, std::make_unique<SFVec3f>());
        builder.SetExposedFlag(false);
        // Events carry their direction in the call and have no default value, unlike the exposed
        // field above.
        builder.DeclareEvent("nudge", kEventIn, kSFVec3f);
        builder.DeclareEvent("moved", kEventOut, kSFVec3f);
        RefPtr<ProtoType> slider = builder.TakeNewScope();
        builder.EnterScope(slider.Get());
        builder.SetPendingDefName("Inner");
        builder.BeginNode("Transform");
        builder.AddIs(builder.FindFieldOfCurrentNode("translation"), "where");
        // An IS link may join an exposedField of the body to a bare eventIn or eventOut of the
        // interface. Here scale only takes events in from "nudge", and center only sends them out
        // through "moved".
        builder.AddIs(builder.FindFieldOfCurrentNode("scale"), "nudge");
        builder.AddIs(builder.FindFieldOfCurrentNode("center"), "moved");
        builder.EndNode();
        builder.LeaveScope();

        // DEF S Slider { where 4 5 6 }  DEF P Transform { }
        // ROUTE S.where_changed TO P.set_translation
        builder.SetPendingDefName("S");
        // The builder finds the PROTO by its name, as it does a built-in node, so the type must be
        // declared before this call.
        builder.BeginNode("Slider");
        builder.SetFieldValue(
            builder.FindFieldOfCurrentNode("where"), std::make_unique<SFVec3f>(4, 5, 6));
        builder.EndNode();
        builder.SetPendingDefName("P");
        builder.BeginNode("Transform");
        builder.EndNode();
        // Both ends are given by DEF name, so S and P have to be defined before the route is
        // added.
        builder.AddRoute("S", "where_changed", "P", "set_translation");
    } catch (const MwException& e) {
        // FAIL also leaves the test, so nothing below runs on a half-built world.
        FAIL() << e.GetMessageId() << " " << e.GetArgument(0).View();
    }
    RefPtr<ProtoInstance> scene = builder.EndWorld();
    ASSERT_NE(scene, nullptr);
    // DEF nodes are numbered in the order of their definition: S is 0 and P is 1. Inner is not
    // among them, because a PROTO body has its own table, where it is 0 again.
    auto* slider = As<ProtoInstance>(scene->GetDefNode(0));
    Node* probe = scene->GetDefNode(1);
    ASSERT_NE(slider, nullptr);
    ASSERT_NE(probe, nullptr);
    Node* inner = slider->GetDefNode(0);
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner, slider->GetPrimaryNode());

    // An instance is written by its interface, not its body, and the two events have no value to
    // write.
    EXPECT_EQ(Write(*slider), "DEF S Slider {\n  where 4 5 6\n}");
    EXPECT_EQ(Text(inner->GetFieldByName("translation")), "4 5 6");
    // The eventOut of the exposed field already holds the written value before any event is sent.
    EXPECT_EQ(Text(slider->FindEventOutSlot("where_changed")->GetValue()), "4 5 6");

    // An event into the interface reaches the inner field, whose change comes out of the
    // instance and travels the world's route.
    m_events.UpdateTime(m_events.GetNow() + 0.05);
    slider->SendEvent(Index(*slider, "set_where"), std::make_unique<SFVec3f>(7, 8, 9), true);
    EXPECT_EQ(Text(inner->GetFieldByName("translation")), "7 8 9");
    // The inner field has changed by the time SendEvent returns; the probe at the end of the route
    // is checked once the pending nodes have been processed.
    EXPECT_TRUE(m_events.ProcessPendingNodes());
    EXPECT_EQ(Text(probe->GetFieldByName("translation")), "7 8 9");

    slider->SendEvent(Index(*slider, "nudge"), std::make_unique<SFVec3f>(2, 2, 2), true);
    EXPECT_EQ(Text(inner->GetFieldByName("scale")), "2 2 2");

    int moves = 0;
    // The lambda captures nothing and reaches its counter through the data pointer, so the counter
    // must live as long as events can arrive.
    slider->AddEventOutListener(
        Index(*slider, "moved"), [](FieldSlot&, void* data) { ++*static_cast<int*>(data); },
        &moves);
    // Goes the other way round: the event enters at the inner node, and the change of center
    // leaves through "moved", once.
    inner->SendEvent(Index(*inner, "set_center"), std::make_unique<SFVec3f>(3, 3, 3), true);
    EXPECT_EQ(moves, 1);
    EXPECT_EQ(Text(slider->FindEventOutSlot("moved")->GetValue()), "3 3 3");
}

TEST_F(SceneBuilderRunTest, ExternProtoWithAReorderedInterfaceRunsItsImplementation)
{
    RefPtr<ProtoType> implementation = CompileLibrary();
    SceneBuilder builder(nullptr, "file:///world.wrl", &Universe());
    builder.BeginWorld();
    // EXTERNPROTO Ext [ exposedField SFVec3f b  field SFInt32 a ] "lib.wrl#Impl"
    builder.CreateScope("Ext");
    builder.SetExposedFlag(true);
    // The external declaration gives no default. The value 1 2 3 expected below comes from the
    // library's PROTO.
    builder.DeclareField("b", kSFVec3f, nullptr);
    builder.SetExposedFlag(false);
    builder.DeclareField("a", kSFInt32, nullptr);
    RefPtr<ProtoType> external = builder.TakeNewScope();
    builder.BindExternProto(external.Get(), { "lib.wrl#Impl" });
    // What the compile component does once the library is in.
    external->SetImplementation(implementation.Get());
    // Gives the external type a code unit that calls the implementation, so making an Ext runs the
    // body of Impl.
    external->GetCode()->BeginUnit();
    external->GetCode()->EmitProtoCall(implementation.Get(), 0);
    external->GetCode()->EndUnit(*external);

    // DEF E Ext { a 5 }
    builder.SetPendingDefName("E");
    builder.BeginNode("Ext");
    builder.SetFieldValue(builder.FindFieldOfCurrentNode("a"), std::make_unique<SFInt32>(5));
    builder.EndNode();
    RefPtr<ProtoInstance> scene = builder.EndWorld();
    ASSERT_NE(scene, nullptr);
    auto* instance = As<ProtoInstance>(scene->GetDefNode(0));
    ASSERT_NE(instance, nullptr);
    // The body nodes are those of Impl in their order there: 0 is the Transform, 1 is the Switch.
    ASSERT_EQ(instance->GetBodyNodeCount(), 2);
    EXPECT_EQ(instance->GetImplementationType(), implementation.Get());

    // Fields come in the order of Ext, b before a, though Impl declares a first. Matching by
    // position would mix up an SFVec3f and an SFInt32, so values have to be paired by name.
    EXPECT_EQ(Write(*instance), "DEF E Ext {\n  b 1 2 3\n  a 5\n}");
    // The 5 given to the instance wins over the library's default of 1 and arrives at the Switch
    // through IS.
    EXPECT_EQ(Text(instance->GetBodyNode(1)->GetFieldByName("whichChoice")), "5");

    m_events.UpdateTime(m_events.GetNow() + 0.05);
    int changes = 0;
    instance->AddEventOutListener(
        Index(*instance, "b_changed"), [](FieldSlot&, void* data) { ++*static_cast<int*>(data); },
        &changes);
    // One event has to do both: set the inner translation and come out as a single b_changed.
    instance->SendEvent(Index(*instance, "set_b"), std::make_unique<SFVec3f>(0, 1, 0), true);
    EXPECT_EQ(Text(instance->GetBodyNode(0)->GetFieldByName("translation")), "0 1 0");
    EXPECT_EQ(changes, 1);
}

} // namespace
} // namespace orbisk

/*
 * Runs small hand-written programs to check the procedures that build scenes and the way another
 * layer can add its own. A machine passes a procedure number to its ops object, which looks it up
 * in a table; a derived ops object tries its own table first and hands the rest down. Programs
 * work on a stack and on frame slots, and Run answers with a result word. As 0 is also the result
 * of a run cut short, the tests ask LastRunFailed as well.
 */
#include "core/SceneOps.h"

#include "core/BytecodeMachine.h"
#include "core/NodeType.h"
#include "core/ProtoInstance.h"
#include "core/ProtoType.h"
#include "core/SceneCode.h"
#include "core/SceneMachine.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>

namespace orbisk {
namespace {

TEST(SceneOpsTest, ProceduresHaveTheirNames)
{
    EXPECT_STREQ(SceneOpName(kProcNewNode), "newNode");
    EXPECT_STREQ(SceneOpName(kProcNewMFNode), "newMFNodeProc");
    // Two procedures share this name, so a name is good for messages but does not identify a
    // procedure.
    EXPECT_STREQ(SceneOpName(kProcSetPendingField), "setField");
    EXPECT_STREQ(SceneOpName(kProcSetField), "setField");
    EXPECT_STREQ(SceneOpName(kProcSetTakenField), "setTakenField");
    EXPECT_STREQ(SceneOpName(kProcAddNodeInstances), "addNodeInstances");
    // Probes just outside the scene's numbers: below zero, both ends of the script range and one
    // past the last procedure.
    for (CodeWord unknown : { CodeWord(-1), kScriptProcedureRange.first, kScriptProcedureRange.last,
             CodeWord(kProcAddNodeInstances + 1) })
        EXPECT_STREQ(SceneOpName(unknown), "UNKNOWN MACHINE OP TYPE") << unknown;
}

// A layer above extends the machine as the script language will: a table of its own over its
// range, tried before the scene's.
class IncrementingOps : public SceneOps {
public:
    using SceneOps::SceneOps;
    void Execute(CodeWord procedure) override;
    const char* GetProcedureName(CodeWord procedure) const override;
};

// The entry has no captures and gets its ops object as an argument, so the table can be a
// compile-time constant shared by the machines that use it.
constexpr ProcedureTable<IncrementingOps, 1> kIncrementing { { {
    { kScriptProcedureRange.first, "increment",
        [](IncrementingOps& ops) { ops.GetMachine().SetTop(ops.GetMachine().Top() + 1); } },
} } };
static_assert(kIncrementing.IsWellFormed(std::array { kScriptProcedureRange }));
// The number is fine in itself but belongs to the script range, so the check must reject it when
// given the scene's ranges.
static_assert(!kIncrementing.IsWellFormed(kSceneProcedureRanges), "outside the scene's ranges");

void IncrementingOps::Execute(CodeWord procedure)
{
    // Run reports whether the number was in this table. Without the fallback, the scene's
    // procedures would no longer work on the extended machine.
    if (!kIncrementing.Run(*this, procedure))
        SceneOps::Execute(procedure);
}

const char* IncrementingOps::GetProcedureName(CodeWord procedure) const
{
    // Follows the same order as Execute, so the name given is that of the procedure that would
    // run.
    const auto* entry = kIncrementing.Find(procedure);
    return entry ? entry->name : SceneOps::GetProcedureName(procedure);
}

class IncrementingMachine : public BytecodeMachine {
public:
    // Replaces the ops object made by the base class. The new one keeps working on this machine,
    // so it is given a reference to it.
    IncrementingMachine() { SetOps(std::make_unique<IncrementingOps>(*this)); }
};

TEST(SceneOpsTest, ALayerAboveAddsItsOwnRangeAndKeepsTheScenesProcedures)
{
    SceneCode code(nullptr);
    // 5 is raised twice to 7. The null type then becomes a null node, and setNodeDefaults takes
    // that off the stack, which leaves 7 as the result.
    code.EmitPush(5);
    code.EmitOpCall(kScriptProcedureRange.first);
    code.EmitOpCall(kScriptProcedureRange.first);
    // A scene procedure still reaches the scene's table: no node comes of a null type.
    code.EmitPush(0);
    code.EmitOpCall(kProcNewNode);
    code.EmitOpCall(kProcSetNodeDefaults);
    code.EmitReturn();

    IncrementingMachine extended;
    EXPECT_EQ(extended.Run(code), 7);
    EXPECT_FALSE(extended.LastRunFailed());
    EXPECT_STREQ(extended.GetOps().GetProcedureName(kScriptProcedureRange.first), "increment");
    EXPECT_STREQ(extended.GetOps().GetProcedureName(kProcNewNode), "newNode");

    // The scene machine alone leaves the range alone.
    BytecodeMachine plain;
    // A number without a procedure is skipped without ending the run or touching the stack, so the
    // 5 comes through unchanged.
    EXPECT_EQ(plain.Run(code), 5);
    EXPECT_FALSE(plain.LastRunFailed());
}

TEST(SceneOpsTest, TheBootstrapOfAnEmptyWorldYieldsItsInstance)
{
    RefPtr<ProtoType> world(new ProtoType("#World"));
    // The code buffer has to be made first, as the next line dereferences it.
    world->ResetCode(nullptr);
    SceneCode& body = *world->GetCode();
    body.BeginUnit();
    body.EmitSetNodeInstances(*world, 0);
    body.EndUnit(*world);

    SceneCode bootstrap(nullptr);
    // The bootstrap creates the instance and calls the world's own code on it, which is why the
    // body must be complete before the run.
    bootstrap.EmitProtoInstance(world.Get());
    RefPtr<Node> scene = RunSceneCode(bootstrap, nullptr);
    auto* instance = As<ProtoInstance>(scene.Get());
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->GetNodeType(), world.Get());
    EXPECT_EQ(instance->GetBodyNodeCount(), 0);
    // The returned RefPtr holds the one reference, so the machine has kept none of its own.
    EXPECT_EQ(instance->GetRefCount(), 1);
}

TEST(SceneOpsTest, ANodeThatCannotBeMadeIsSkippedLater)
{
    // No factory: newNode yields null and the procedures on it do nothing.
    RefPtr<NodeType> type(new NodeType("Nothing"));
    SceneCode code(nullptr);
    // Local 0 is for the SFNode value and local 1 for the node.
    code.EmitAlloc(2);
    code.EmitNewNode(type.Get(), 1);
    code.EmitSetNodeDefaults(type.Get(), 1);
    code.EmitNewSFNode(1, 0);
    // Spells out a field store on the node in local 1: the null node, field index 0, then the
    // value from local 0. With no node to store into, the procedure must still take its three
    // operands.
    code.EmitPush(FrameOffset(1));
    code.EmitFLoad();
    code.EmitPush(0);
    code.EmitPush(FrameOffset(0));
    code.EmitFLoad();
    code.EmitOpCall(kProcSetField);
    // The SFNode value was not taken: local 0 answers a null node.
    code.EmitPush(FrameOffset(0));
    // Overwrites local 0 with the null node from local 1, so that the expected 0 does not depend
    // on the SFNode value.
    code.EmitPush(FrameOffset(1));
    code.EmitFLoad();
    code.EmitFStore();
    code.EmitReturn();
    BytecodeMachine machine;
    EXPECT_EQ(machine.Run(code), 0);
    // A null result alone would also come from a run the procedures ended.
    EXPECT_FALSE(machine.LastRunFailed()) << machine.GetFailure();
    // A procedure that skipped its work but left operands behind would show up here as a depth
    // above 0.
    EXPECT_EQ(machine.GetDepth(), 0);
}

TEST(SceneOpsTest, BadCountsEndTheRun)
{
    SceneCode code(nullptr);
    code.EmitAlloc(1);
    // Claims 1000 values while the stack holds a single allocated word beneath the count, so
    // taking them would run past its bottom.
    code.EmitPush(1000);
    code.EmitOpCall(kProcNewMFNode);
    code.EmitReturn();
    BytecodeMachine machine;
    EXPECT_EQ(machine.Run(code), 0);
    EXPECT_TRUE(machine.LastRunFailed());

    SceneCode negative(nullptr);
    negative.EmitPush(0);
    // A negative count has to be refused too: a check for too large a number alone would let -1
    // through.
    negative.EmitPush(-1);
    negative.EmitOpCall(kProcSetNodeInstances);
    negative.EmitReturn();
    // The machine that has just failed is used again, and the failed run must leave nothing on its
    // stack.
    EXPECT_EQ(machine.Run(negative), 0);
    EXPECT_TRUE(machine.LastRunFailed());
    EXPECT_EQ(machine.GetDepth(), 0);
}

} // namespace
} // namespace orbisk

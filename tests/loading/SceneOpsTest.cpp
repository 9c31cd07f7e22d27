/*
 * Tests the procedures that scene code calls, without a parser or builder: the instructions are
 * emitted by hand and run. Two tests use whole programs, one for an empty world and one for a node
 * that cannot be made. The others check the procedure names and that bad counts end a run. Since
 * Run gives 0 both for a null node and for a failed run, LastRunFailed is needed to tell them
 * apart.
 */
#include "loading/SceneOps.h"

#include "core/NodeType.h"
#include "core/ProtoInstance.h"
#include "core/ProtoType.h"
#include "core/SceneCode.h"
#include "loading/BytecodeMachine.h"
#include "loading/SceneMachine.h"

#include <gtest/gtest.h>

namespace orbisk {
namespace {

TEST(SceneOpsTest, ProceduresHaveTheirNames)
{
    EXPECT_STREQ(SceneOpName(kProcNewNode), "newNode");
    EXPECT_STREQ(SceneOpName(kProcNewMFNode), "newMFNodeProc");
    // Two procedures share the name "setField", so a name does not identify one procedure.
    EXPECT_STREQ(SceneOpName(kProcSetPendingField), "setField");
    EXPECT_STREQ(SceneOpName(kProcSetField), "setField");
    EXPECT_STREQ(SceneOpName(kProcSetTakenField), "setTakenField");
    // Numbers just outside the range on either side get the fallback text instead of reading past
    // the table.
    EXPECT_STREQ(SceneOpName(kLastSceneProcedure + 1), "UNKNOWN MACHINE OP TYPE");
    EXPECT_STREQ(SceneOpName(-1), "UNKNOWN MACHINE OP TYPE");
}

TEST(SceneOpsTest, TheBootstrapOfAnEmptyWorldYieldsItsInstance)
{
    RefPtr<ProtoType> world(new ProtoType("#World"));
    // Gives the type its code object, which the next line dereferences.
    world->ResetCode(nullptr);
    SceneCode& body = *world->GetCode();
    body.BeginUnit();
    body.EmitSetNodeInstances(*world, 0);
    body.EndUnit(*world);

    SceneCode bootstrap(nullptr);
    bootstrap.EmitProtoInstance(world.Get());
    RefPtr<Node> scene = RunSceneCode(bootstrap, nullptr);
    auto* instance = As<ProtoInstance>(scene.Get());
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->GetNodeType(), world.Get());
    EXPECT_EQ(instance->GetBodyNodeCount(), 0);
    // The scene pointer must be the only owner left; a higher count would mean that the run kept a
    // reference.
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
    // Pushes the node, then 0, then the value, the order in which setField takes its arguments.
    // Both loaded words are null here.
    code.EmitPush(FrameOffset(1));
    code.EmitFLoad();
    code.EmitPush(0);
    code.EmitPush(FrameOffset(0));
    code.EmitFLoad();
    code.EmitOpCall(kProcSetField);
    // The SFNode value was not taken: local 0 answers a null node.
    code.EmitPush(FrameOffset(0));
    // The address of local 0 is already on the stack, so this copies the null node from local 1
    // into the local that becomes the result.
    code.EmitPush(FrameOffset(1));
    code.EmitFLoad();
    code.EmitFStore();
    code.EmitReturn();
    BytecodeMachine machine;
    EXPECT_EQ(machine.Run(code), 0);
    // A null result alone would also come from a run the procedures ended.
    EXPECT_FALSE(machine.LastRunFailed()) << machine.GetFailure();
    EXPECT_EQ(machine.GetDepth(), 0);
}

TEST(SceneOpsTest, BadCountsEndTheRun)
{
    SceneCode code(nullptr);
    code.EmitAlloc(1);
    // A count of 1000 nodes, while the code has put no nodes on the stack.
    code.EmitPush(1000);
    code.EmitOpCall(kProcNewMFNode);
    code.EmitReturn();
    BytecodeMachine machine;
    EXPECT_EQ(machine.Run(code), 0);
    EXPECT_TRUE(machine.LastRunFailed());

    SceneCode negative(nullptr);
    negative.EmitPush(0);
    negative.EmitPush(-1);
    negative.EmitOpCall(kProcSetNodeInstances);
    negative.EmitReturn();
    // The same machine is used again after a failed run, and its stack must be empty once this one
    // has failed too.
    EXPECT_EQ(machine.Run(negative), 0);
    EXPECT_TRUE(machine.LastRunFailed());
    EXPECT_EQ(machine.GetDepth(), 0);
}

} // namespace
} // namespace orbisk

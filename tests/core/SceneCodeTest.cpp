/*
 * Compares the words written by the scene code emitters with complete expected programs. A unit
 * opens with an allocation whose count is unknown until the scope has handed out its slots, so
 * BeginUnit leaves a place for it and EndUnit fills it in. Between the two, emitters push
 * operands, call a numbered procedure and store results in frame slots. Nothing is run here, so
 * the tests pin down layout and operand order alone.
 */
#include "core/SceneCode.h"

#include "core/DefEntry.h"
#include "core/FieldDecl.h"
#include "core/NodeType.h"
#include "core/ProtoType.h"
#include "core/SFBool.h"

#include <gtest/gtest.h>

#include <vector>

namespace orbisk {
namespace {

// Copies the words out of the buffer, so that a mismatch is reported as two whole lists.
std::vector<CodeWord> Words(const CodeBuffer& code, int32_t from = 0)
{
    return std::vector<CodeWord>(code.GetWords() + from, code.GetWords() + code.GetCount());
}

// Emitters put pointers into the code as plain words, so an expected program can name an object by
// its address.
CodeWord Address(const void* pointer)
{
    return reinterpret_cast<CodeWord>(pointer);
}

TEST(SceneCodeTest, AScopeWithoutNodesMakesAnEmptyInstance)
{
    RefPtr<ProtoType> scope(new ProtoType("#World"));
    SceneCode code(nullptr);
    code.BeginUnit();
    // Local 0 is loaded as the instance, followed by a count of 0 because the scope has no nodes.
    // The unit allocates one word, for local 0 alone.
    code.EmitSetNodeInstances(*scope, 0);
    code.EndUnit(*scope);
    EXPECT_EQ(Words(code),
        std::vector<CodeWord>(
            { kOpAlloc, 1, kOpPush, 0, kOpFLoad, kOpPush, 0, kOpOpCall, 7, kOpReturn }));
}

TEST(SceneCodeTest, AnExternProtoBodyCallsItsImplementation)
{
    RefPtr<ProtoType> implementation(new ProtoType("Impl"));
    // The implementation needs its code buffer before the call is emitted, since the buffer's
    // address becomes part of the caller's code.
    implementation->ResetCode(nullptr);
    RefPtr<ProtoType> external(new ProtoType("Ext"));
    SceneCode code(nullptr);
    code.BeginUnit();
    code.EmitProtoCall(implementation.Get(), 0);
    code.EndUnit(*external);
    EXPECT_EQ(Words(code),
        std::vector<CodeWord>({ kOpAlloc, 1, kOpPush, 0, kOpFLoad, kOpPush, 1, kOpPush,
            Address(implementation->GetCode()), kOpJumpSub, kOpReturn }));
}

TEST(SceneCodeTest, TheUnitCountIsPatchedAfterGrowth)
{
    RefPtr<ProtoType> scope(new ProtoType("P"));
    // Five slots for nodes plus local 0 make the count of 6 expected at the end.
    for (int i = 0; i < 5; ++i)
        scope->AllocateNodeSlot();
    SceneCode code(nullptr);
    code.BeginUnit();
    // 600 words outgrow a buffer of 256, so the storage moves between BeginUnit and EndUnit. The
    // place of the count has to be remembered as an index; a pointer into the old storage would be
    // stale.
    for (int i = 0; i < 600; ++i)
        code.EmitNoop();
    code.EndUnit(*scope);
    EXPECT_GT(code.GetCapacity(), 256);
    EXPECT_EQ(code.GetAt(0), kOpAlloc);
    EXPECT_EQ(code.GetAt(code.GetUnitStart()), 6);
}

TEST(SceneCodeTest, NodeEmittersUseEightByteSlots)
{
    RefPtr<NodeType> type(new NodeType("Thing"));
    RefPtr<FieldDecl> decl(new FieldDecl("on", kSFBool, false, nullptr));
    // The 4 is the field's index in its type and appears as an operand of both field procedures
    // below.
    decl->SetOwner(type.Get(), 4);
    RefPtr<DefEntry> from(new DefEntry("A", type.Get()));
    RefPtr<DefEntry> to(new DefEntry("B", type.Get()));
    // Uses and routes refer to a definition by this index, while defNode carries the address of
    // the entry.
    from->SetDefIndex(2);
    to->SetDefIndex(3);
    const SFBool constant(true);
    const int32_t slots[] = { 2, 3 };

    SceneCode code(nullptr);
    // Offsets are slot numbers times eight: slot 2 is at 16, slot 4 at 32 and slot 7 at 56. The
    // target offset is pushed before the operands, so it lies beneath the result when kOpFStore
    // needs both.
    code.EmitNewNode(type.Get(), 2);
    code.EmitSetNodeDefaults(type.Get(), 2);
    code.EmitDefNode(from.Get(), 0, 2);
    code.EmitSetDuplicateField(decl.Get(), &constant, 2);
    // Slots 2 and 3 are loaded in list order, then their number, 2, tells the procedure how many
    // values to take from the stack.
    code.EmitNewMFNode(slots, 2, 4);
    code.EmitSetField(decl.Get(), 4, 1);
    code.EmitUseNode(to.Get(), 0, 5);
    code.EmitNewSFNode(5, 6);
    code.EmitClearLocal(7);
    // Both ends are first looked up by definition index, 2 and then 3, with the call that useNode
    // makes. Each looked-up node is followed by its own event index, 1 and 0, and the last two
    // arguments close the operands.
    code.EmitAddRoute(from.Get(), 1, to.Get(), 0, 0, 1);
    EXPECT_EQ(Words(code),
        std::vector<CodeWord>({ // newNode
            kOpPush, 16, kOpPush, Address(type.Get()), kOpOpCall, 0, kOpFStore,
            // setNodeDefaults
            kOpPush, 16, kOpFLoad, kOpOpCall, 1,
            // defNode
            kOpPush, 0, kOpFLoad, kOpPush, Address(from.Get()), kOpPush, 16, kOpFLoad, kOpOpCall, 2,
            // setDuplicateField
            kOpPush, 16, kOpFLoad, kOpPush, 4, kOpPush, Address(&constant), kOpOpCall, 6,
            // newMFNodeProc
            kOpPush, 32, kOpPush, 16, kOpFLoad, kOpPush, 24, kOpFLoad, kOpPush, 2, kOpOpCall, 8,
            kOpFStore,
            // setField
            kOpPush, 8, kOpFLoad, kOpPush, 4, kOpPush, 32, kOpFLoad, kOpOpCall, 5,
            // useNode
            kOpPush, 40, kOpPush, 0, kOpFLoad, kOpPush, 3, kOpOpCall, 3, kOpFStore,
            // newSFNodeProc
            kOpPush, 48, kOpPush, 40, kOpFLoad, kOpOpCall, 9, kOpFStore,
            // a cleared slot
            kOpPush, 56, kOpPush, 0, kOpFStore,
            // addRouteProc
            kOpPush, 0, kOpFLoad, kOpPush, 2, kOpOpCall, 3, kOpPush, 1, kOpPush, 0, kOpFLoad,
            kOpPush, 3, kOpOpCall, 3, kOpPush, 0, kOpPush, 1, kOpOpCall, 10 }));
}

} // namespace
} // namespace orbisk

/*
 * Turns build steps into words that push operands and call a scene procedure. Operands are pushed
 * in the reverse of the order in which the handlers in SceneOps pop them, so the two sides must
 * change together. A step that keeps a result in a local pushes that local's frame offset first,
 * lets the procedure leave its result above it, and ends with a store. BeginUnit and EndUnit
 * bracket a unit's code, while EmitProtoInstance and EmitProtoRunOn write a short unit by
 * themselves.
 */
#include "core/SceneCode.h"

#include "core/DefEntry.h"
#include "core/FieldDecl.h"
#include "core/NodeBuildFrame.h"
#include "core/NodeType.h"
#include "core/ProtoType.h"

namespace orbisk {

namespace {

constexpr int32_t kInitialCapacity = 256;
constexpr float kGrowthFactor = 2.0f;

} // namespace

SceneCode::SceneCode(Url* baseUrl)
    : CodeBuffer(kInitialCapacity, kGrowthFactor)
    , m_baseUrl(baseUrl)
{
}

// Pushes the content of a local, not its place: the load swaps the offset for the stored word.
// Steps that write a local push FrameOffset alone.
void SceneCode::EmitPushLocal(int32_t slot)
{
    EmitPush(FrameOffset(slot));
    EmitFLoad();
}

void SceneCode::EmitPushAddress(const void* address)
{
    EmitPush(reinterpret_cast<CodeWord>(address));
}

void SceneCode::BeginUnit()
{
    EmitAlloc(0);
    // The alloc's count is the last word written, so with 2 words in the buffer its index is 1. A
    // second BeginUnit before EndUnit would overwrite this index.
    m_unitStart = GetCount() - 1;
}

void SceneCode::EndUnit(const ProtoType& scope)
{
    EmitReturn();
    // The slot total is read only now, after the body has been emitted, which is why the alloc is
    // patched.
    SetAt(m_unitStart, scope.GetNextNodeSlot());
}

void SceneCode::EmitNewNode(NodeType* type, int32_t slot)
{
    EmitPush(FrameOffset(slot));
    EmitPushAddress(type);
    EmitOpCall(kProcNewNode);
    EmitFStore();
}

void SceneCode::EmitClearLocal(int32_t slot)
{
    EmitPush(FrameOffset(slot));
    EmitPush(0);
    EmitFStore();
}

void SceneCode::EmitSetNodeDefaults(NodeType*, int32_t slot)
{
    EmitPushLocal(slot);
    EmitOpCall(kProcSetNodeDefaults);
}

void SceneCode::EmitDefNode(DefEntry* entry, int32_t thisSlot, int32_t slot)
{
    EmitPushLocal(thisSlot);
    EmitPushAddress(entry);
    EmitPushLocal(slot);
    EmitOpCall(kProcDefNode);
}

void SceneCode::EmitUseNode(DefEntry* entry, int32_t thisSlot, int32_t slot)
{
    EmitPush(FrameOffset(slot));
    EmitPushLocal(thisSlot);
    EmitPush(entry->GetDefIndex());
    EmitOpCall(kProcUseNode);
    EmitFStore();
}

// The procedure takes ownership of the value, yet the local keeps its old address, so a value slot
// may feed only one call of this or of EmitSetFieldPlain.
void SceneCode::EmitSetField(const FieldDecl* decl, int32_t valueSlot, int32_t slot)
{
    EmitPushLocal(slot);
    EmitPush(decl->GetIndex());
    EmitPushLocal(valueSlot);
    EmitOpCall(kProcSetField);
}

void SceneCode::EmitSetFieldPlain(const FieldDecl* decl, int32_t valueSlot, int32_t slot)
{
    EmitPushLocal(slot);
    EmitPush(decl->GetIndex());
    EmitPushLocal(valueSlot);
    EmitOpCall(kProcSetPendingField);
}

void SceneCode::EmitSetDuplicateField(const FieldDecl* decl, const FieldValue* value, int32_t slot)
{
    EmitPushLocal(slot);
    EmitPush(decl->GetIndex());
    EmitPushAddress(value);
    EmitOpCall(kProcSetDuplicateField);
}

void SceneCode::EmitSetTakenField(const FieldDecl* decl, int32_t keptIndex, int32_t slot)
{
    EmitPushLocal(0);
    EmitPushLocal(slot);
    EmitPush(decl->GetIndex());
    EmitPush(keptIndex);
    EmitOpCall(kProcSetTakenField);
}

void SceneCode::EmitSetNodeInstances(const ProtoType& scope, int32_t thisSlot)
{
    EmitNodeInstances(scope, thisSlot, kProcSetNodeInstances);
}

void SceneCode::EmitAddNodeInstances(const ProtoType& scope, int32_t thisSlot)
{
    EmitNodeInstances(scope, thisSlot, kProcAddNodeInstances);
}

// Slots 1, 4 and 5 give the instance, three nodes and then 3. The count must come last, since the
// procedure pops it first to learn how many nodes lie below.
void SceneCode::EmitNodeInstances(const ProtoType& scope, int32_t thisSlot, CodeWord procedure)
{
    EmitPushLocal(thisSlot);
    const std::vector<int32_t>& slots = scope.GetTopLevelSlots();
    for (int32_t slot : slots)
        EmitPushLocal(slot);
    EmitPush(static_cast<CodeWord>(slots.size()));
    EmitOpCall(procedure);
}

void SceneCode::EmitSetISField(const ProtoType& scope, int32_t thisSlot)
{
    for (int32_t i = 0; i < scope.GetFieldCount(); ++i) {
        const FieldDecl* field = scope.GetFieldDecl(i);
        for (const FieldDecl::IsLink& link : field->GetIsLinks()) {
            EmitPushLocal(thisSlot);
            EmitPush(field->GetIndex());
            EmitPushLocal(link.frame->GetSlot());
            EmitPush(link.inner->GetIndex());
            EmitOpCall(kProcSetISField);
        }
    }
}

void SceneCode::EmitAddISEvent(const ProtoType& scope, int32_t inOrOut, int32_t thisSlot)
{
    const int32_t count = inOrOut ? scope.GetEventInCount() : scope.GetEventOutCount();
    for (int32_t i = 0; i < count; ++i) {
        const EventDecl* event = inOrOut ? scope.GetEventInDecl(i) : scope.GetEventOutDecl(i);
        const FieldDecl* exposedField = event->GetPairedField();
        for (const FieldDecl::IsLink& link : event->GetIsLinks()) {
            EmitPushLocal(thisSlot);
            EmitPush(event->GetIndex());
            // The handler pops this word and drops it, but it must stay in place to keep the other
            // operands aligned.
            EmitPush(exposedField ? exposedField->GetIndex() : -1);
            EmitPushLocal(link.frame->GetSlot());
            EmitPush(link.inner->GetIndex());
            EmitPush(inOrOut);
            EmitOpCall(kProcAddISEvent);
        }
    }
}

void SceneCode::EmitNewSFNode(int32_t nodeSlot, int32_t valueSlot)
{
    EmitPush(FrameOffset(valueSlot));
    EmitPushLocal(nodeSlot);
    EmitOpCall(kProcNewSFNode);
    EmitFStore();
}

void SceneCode::EmitNewMFNode(const int32_t* slots, int32_t count, int32_t valueSlot)
{
    EmitPush(FrameOffset(valueSlot));
    for (int32_t i = 0; i < count; ++i)
        EmitPushLocal(slots[i]);
    EmitPush(count);
    EmitOpCall(kProcNewMFNode);
    EmitFStore();
}

void SceneCode::EmitAddRoute(DefEntry* from, int32_t outIndex, DefEntry* to, int32_t inIndex,
    int32_t thisSlot, int32_t queued)
{
    // The node found stays on the stack as the route's first operand instead of going through a
    // local. The lookup happens when the code runs, and a null answer for either end means no
    // route is added.
    EmitPushLocal(thisSlot);
    EmitPush(from->GetDefIndex());
    EmitOpCall(kProcUseNode);
    EmitPush(outIndex);
    EmitPushLocal(thisSlot);
    EmitPush(to->GetDefIndex());
    EmitOpCall(kProcUseNode);
    EmitPush(inIndex);
    EmitPush(queued);
    EmitOpCall(kProcAddRoute);
}

void SceneCode::EmitProtoCall(ProtoType* type, int32_t slot)
{
    EmitPushLocal(slot);
    EmitPush(1);
    // The cast picks the CodeBuffer part before the address loses its type. The address is read
    // while emitting, so type must already have its code object.
    EmitPushAddress(static_cast<const CodeBuffer*>(type->GetCode()));
    EmitJumpSub();
}

void SceneCode::EmitProtoInstance(ProtoType* type)
{
    EmitAlloc(1);
    EmitNewNode(type, 0);
    EmitProtoCall(type, 0);
    EmitReturn();
}

void SceneCode::EmitProtoRunOn(ProtoType* type, Node* instance)
{
    EmitAlloc(1);
    EmitPush(FrameOffset(0));
    // The instance's address becomes part of the code, so this code serves that one node and must
    // not run after it is gone.
    EmitPushAddress(instance);
    EmitFStore();
    EmitProtoCall(type, 0);
    EmitReturn();
}

} // namespace orbisk

/*
 * Carries out the procedures that scene code calls, by looking an id up in a compile-time table
 * and running its handler on the machine's stack. A handler pops its operands last-pushed first,
 * and a null instance makes it skip its work rather than fail the run. Nodes travel as bare
 * addresses while m_createdNodes holds the references; node values built here belong to their
 * stack word until a setter takes them. The node limit and a bad node count do fail the run.
 */
#include "core/SceneOps.h"

#include "core/BytecodeMachine.h"
#include "core/DefEntry.h"
#include "core/FieldValue.h"
#include "core/MFNode.h"
#include "core/MessageIds.h"
#include "core/Node.h"
#include "core/NodeType.h"
#include "core/ProtoInstance.h"
#include "core/ProtoType.h"
#include "core/SFNode.h"

#include <climits>
#include <iterator>
#include <utility>
#include <vector>

namespace orbisk {

namespace {

constexpr const char* kTooManyNodesReason = "the scene makes more than 1000000 nodes";
static_assert(SceneOps::kMaxNodesPerRun == 1000000, "the reason names the limit");
constexpr const char* kCallerLimitReason = "the scene makes more nodes than its caller may have";

// No type travels with a word: T must match what was pushed, which only the agreed operand order
// ensures.
template <typename T> T* AsPointer(CodeWord word)
{
    return reinterpret_cast<T*>(word);
}

CodeWord AsWord(const void* pointer)
{
    return reinterpret_cast<CodeWord>(pointer);
}

// A word used as an index; words beyond 32 bits can only be out of range.
int32_t AsIndex(CodeWord word)
{
    // With 64-bit words, 4294967298 would be cut to 2 and hit a real index; the range test turns
    // it into -1 instead.
    return word >= INT32_MIN && word <= INT32_MAX ? static_cast<int32_t>(word) : -1;
}

// A value that a procedure takes over; deleted when nothing takes it.
std::unique_ptr<FieldValue> TakeValue(CodeWord word)
{
    return std::unique_ptr<FieldValue>(AsPointer<FieldValue>(word));
}

} // namespace

SceneOps::SceneOps(BytecodeMachine& machine)
    : m_machine(machine)
{
}

SceneOps::~SceneOps()
{
    ReleaseCreatedNodes();
}

void SceneOps::ReleaseCreatedNodes()
{
    // Newest first: a node made later is usually held inside an earlier one.
    while (!m_createdNodes.empty())
        m_createdNodes.pop_back();
}

void SceneOps::AdoptCreatedNodes(std::vector<RefPtr<Node>> nodes)
{
    if (m_createdNodes.empty())
        m_createdNodes = std::move(nodes);
    else
        m_createdNodes.insert(m_createdNodes.end(), std::make_move_iterator(nodes.begin()),
            std::make_move_iterator(nodes.end()));
}

std::vector<RefPtr<Node>> SceneOps::TakeCreatedNodes()
{
    // Leaves an empty list, so the destructor's release no longer touches nodes that the caller
    // now holds.
    return std::exchange(m_createdNodes, {});
}

// Adopted nodes count too: with a limit of 1000000 and 999999 adopted, one more node is allowed
// and the next attempt fails the run. The flag lets the caller tell this failure from others.
bool SceneOps::MayCreateNode()
{
    if (m_createdNodes.size() < m_nodeLimit)
        return true;
    m_reachedNodeLimit = true;
    m_machine.Fail(m_nodeLimit == kMaxNodesPerRun ? kTooManyNodesReason : kCallerLimitReason);
    return false;
}

void SceneOps::KeepCreatedNode(Node* node)
{
    m_createdNodes.emplace_back(node);
}

namespace {

void NewNode(SceneOps& ops)
{
    BytecodeMachine& machine = ops.GetMachine();
    auto* type = AsPointer<NodeType>(machine.Pop());
    // At the limit nothing is pushed, as the run has failed. A null type pushes null instead, so
    // that the store after the call finds its operand.
    if (type && !ops.MayCreateNode())
        return;
    Node* node = type ? type->CreateInstance() : nullptr;
    if (node) {
        // The list takes hold of the node before it is set up, since the word pushed below owns
        // nothing.
        ops.KeepCreatedNode(node);
        node->SetNodeType(type);
        node->SetSourceUrl(machine.GetBaseUrl());
        node->CreateFieldSlots();
    }
    machine.Push(AsWord(node));
}

void SetNodeDefaults(SceneOps& ops)
{
    if (Node* node = AsPointer<Node>(ops.GetMachine().Pop()))
        node->CreateDefaultValues();
}

void DefNode(SceneOps& ops)
{
    BytecodeMachine& machine = ops.GetMachine();
    Node* node = AsPointer<Node>(machine.Pop());
    auto* entry = AsPointer<DefEntry>(machine.Pop());
    auto* instance = As<ProtoInstance>(AsPointer<Node>(machine.Pop()));
    if (instance && entry)
        instance->BindDefNode(entry, node);
}

void UseNode(SceneOps& ops)
{
    BytecodeMachine& machine = ops.GetMachine();
    const int32_t index = AsIndex(machine.Pop());
    auto* instance = As<ProtoInstance>(AsPointer<Node>(machine.Pop()));
    // One word is pushed even without an instance, because the store or route that follows counts
    // on it.
    machine.Push(AsWord(instance ? instance->GetDefNode(index) : nullptr));
}

void GetField(SceneOps& ops)
{
    BytecodeMachine& machine = ops.GetMachine();
    const int32_t index = AsIndex(machine.Pop());
    Node* node = AsPointer<Node>(machine.Pop());
    machine.Push(AsWord(node ? node->GetField(index) : nullptr));
}

void SetField(SceneOps& ops)
{
    BytecodeMachine& machine = ops.GetMachine();
    // Wrapped at once, so the value is deleted when the node is null.
    std::unique_ptr<FieldValue> value = TakeValue(machine.Pop());
    const int32_t index = AsIndex(machine.Pop());
    Node* node = AsPointer<Node>(machine.Pop());
    if (node && value)
        node->SetField(index, std::move(value));
}

void SetDuplicateField(SceneOps& ops)
{
    BytecodeMachine& machine = ops.GetMachine();
    // Not wrapped in a unique_ptr: the address is part of the code, and deleting the value would
    // break the next run.
    const auto* value = AsPointer<const FieldValue>(machine.Pop());
    const int32_t index = AsIndex(machine.Pop());
    Node* node = AsPointer<Node>(machine.Pop());
    if (node && value)
        node->SetFieldCopy(index, *value);
}

void SetTakenField(SceneOps& ops)
{
    BytecodeMachine& machine = ops.GetMachine();
    const int32_t kept = AsIndex(machine.Pop());
    const int32_t index = AsIndex(machine.Pop());
    Node* node = AsPointer<Node>(machine.Pop());
    auto* instance = As<ProtoInstance>(AsPointer<Node>(machine.Pop()));
    NodeType* type = instance ? instance->GetNodeType() : nullptr;
    // The kind check must precede the cast, as the instance gives its type only as a NodeType.
    auto* scope
        = type && type->Kind() == NamedKind::ProtoType ? static_cast<ProtoType*>(type) : nullptr;
    // The value is taken even when node is null, and is then deleted.
    std::unique_ptr<FieldValue> value = scope ? scope->TakeKeptValue(kept) : nullptr;
    if (node && value)
        node->SetBuiltField(index, std::move(value));
}

// Pops a count and that many nodes, in push order; false (the run failed) for a count the stack
// cannot hold. keep leaves that many words below the nodes.
bool PopNodes(BytecodeMachine& machine, std::vector<Node*>& nodes, CodeWord keep)
{
    const CodeWord count = machine.Pop();
    // With 5 words left and keep 1, a count of 4 passes and 5 fails, since it would use up the
    // instance below the nodes. A negative count is refused before it could size the vector.
    if (count < 0 || count > machine.GetDepth() - keep) {
        machine.Fail();
        return false;
    }
    nodes.resize(static_cast<std::size_t>(count));
    // The last pushed node comes off first: for A, B, C, index 2 gets C and index 0 gets A, which
    // restores push order.
    for (CodeWord i = count - 1; i >= 0; --i)
        nodes[static_cast<std::size_t>(i)] = AsPointer<Node>(machine.Pop());
    return true;
}

enum class BodyNodes { Replace, Add };

// Both modes share the stack work and differ in one call, chosen at compile time so that each has
// its own handler for the table.
template <BodyNodes kMode> void NodeInstances(SceneOps& ops)
{
    BytecodeMachine& machine = ops.GetMachine();
    std::vector<Node*> nodes;
    // The instance lies below the nodes.
    if (!PopNodes(machine, nodes, 1))
        return;
    if (auto* instance = As<ProtoInstance>(AsPointer<Node>(machine.Pop()))) {
        const auto count = static_cast<int32_t>(nodes.size());
        if constexpr (kMode == BodyNodes::Add)
            instance->AddBodyNodes(nodes.data(), count);
        else
            instance->SetBodyNodes(nodes.data(), count);
    }
    // Pushed with or without an instance, so the stack depth after the call does not depend on it.
    machine.Push(0);
}

void NewMFNode(SceneOps& ops)
{
    BytecodeMachine& machine = ops.GetMachine();
    std::vector<Node*> nodes;
    if (!PopNodes(machine, nodes, 0))
        return;
    auto value = std::make_unique<MFNode>(nodes.data(), static_cast<int32_t>(nodes.size()));
    // The cast comes before the address becomes a word because TakeValue reads it back as a
    // FieldValue. After release, the word is the value's only owner until SetField or
    // SetPendingField takes it.
    machine.Push(AsWord(static_cast<FieldValue*>(value.release())));
}

void NewSFNode(SceneOps& ops)
{
    BytecodeMachine& machine = ops.GetMachine();
    auto value = std::make_unique<SFNode>(AsPointer<Node>(machine.Pop()));
    // The same hand-over as in NewMFNode; a null node still yields a value.
    machine.Push(AsWord(static_cast<FieldValue*>(value.release())));
}

void AddRoute(SceneOps& ops)
{
    BytecodeMachine& machine = ops.GetMachine();
    const bool queued = machine.Pop() != 0;
    const int32_t eventIn = AsIndex(machine.Pop());
    Node* target = AsPointer<Node>(machine.Pop());
    const int32_t eventOut = AsIndex(machine.Pop());
    Node* source = AsPointer<Node>(machine.Pop());
    // All five words are popped before this test, so a null end drops the route but leaves the
    // stack balanced.
    if (source && target)
        source->AddRoute(eventOut, target, eventIn, queued);
}

void AddISEvent(SceneOps& ops)
{
    BytecodeMachine& machine = ops.GetMachine();
    const CodeWord inOrOut = machine.Pop();
    const int32_t innerIndex = AsIndex(machine.Pop());
    Node* inner = AsPointer<Node>(machine.Pop());
    machine.Pop(); // the paired exposedField's index: the link finds it itself
    const int32_t index = AsIndex(machine.Pop());
    auto* instance = As<ProtoInstance>(AsPointer<Node>(machine.Pop()));
    if (instance && inner)
        instance->AddEventIsLink(index, inner, innerIndex, inOrOut == 1);
}

void SetISField(SceneOps& ops)
{
    BytecodeMachine& machine = ops.GetMachine();
    const int32_t innerIndex = AsIndex(machine.Pop());
    Node* inner = AsPointer<Node>(machine.Pop());
    const int32_t index = AsIndex(machine.Pop());
    auto* instance = As<ProtoInstance>(AsPointer<Node>(machine.Pop()));
    if (instance && inner)
        instance->AddFieldIsLink(index, inner, innerIndex);
}

void SetPendingField(SceneOps& ops)
{
    BytecodeMachine& machine = ops.GetMachine();
    std::unique_ptr<FieldValue> value = TakeValue(machine.Pop());
    const int32_t index = AsIndex(machine.Pop());
    auto* instance = As<ProtoInstance>(AsPointer<Node>(machine.Pop()));
    // Without an instance the value is not stored anywhere and is deleted on return.
    if (instance && value)
        instance->AddPendingValue(index, std::move(value));
}

// The names are the listing's; "setField" is the name of two procedures, the second one the
// instance's pending value.
constexpr ProcedureTable<SceneOps, 16> kSceneProcedures { { {
    { kProcNewNode, "newNode", &NewNode },
    { kProcSetNodeDefaults, "setNodeDefaults", &SetNodeDefaults },
    { kProcDefNode, "defNode", &DefNode },
    { kProcUseNode, "useNode", &UseNode },
    { kProcGetField, "getField", &GetField },
    { kProcSetField, "setField", &SetField },
    { kProcSetDuplicateField, "setDuplicateField", &SetDuplicateField },
    { kProcSetNodeInstances, "setNodeInstances", &NodeInstances<BodyNodes::Replace> },
    { kProcNewMFNode, "newMFNodeProc", &NewMFNode },
    { kProcNewSFNode, "newSFNodeProc", &NewSFNode },
    { kProcAddRoute, "addRouteProc", &AddRoute },
    { kProcAddISEvent, "addISEventProc", &AddISEvent },
    { kProcSetISField, "setISFieldProc", &SetISField },
    { kProcSetPendingField, "setField", &SetPendingField },
    { kProcSetTakenField, "setTakenField", &SetTakenField },
    { kProcAddNodeInstances, "addNodeInstances", &NodeInstances<BodyNodes::Add> },
} } };
static_assert(kSceneProcedures.IsWellFormed(kSceneProcedureRanges));
// Scene ids lie in two ranges, and neither may meet the script range, or one number would name two
// procedures.
static_assert(!kSceneProcedureRanges[0].Overlaps(kScriptProcedureRange)
    && !kSceneProcedureRanges[1].Overlaps(kScriptProcedureRange));
// Two entries are named "setField", so this pins the pending one to its id in case the handlers
// get swapped.
static_assert(kSceneProcedures.Find(kProcSetPendingField)->handler == &SetPendingField);

constexpr const char* kUnknownProcedure = "UNKNOWN MACHINE OP TYPE";

} // namespace

void SceneOps::Execute(CodeWord procedure)
{
    kSceneProcedures.Run(*this, procedure);
}

const char* SceneOps::GetProcedureName(CodeWord procedure) const
{
    return SceneOpName(procedure);
}

const char* SceneOpName(CodeWord procedure)
{
    const auto* entry = kSceneProcedures.Find(procedure);
    // An unknown id still gets printable text, so callers need no null check.
    return entry ? entry->name : kUnknownProcedure;
}

} // namespace orbisk

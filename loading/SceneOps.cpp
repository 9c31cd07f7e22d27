/*
 * Carries out the procedures by which scene code builds its node graph. Execute pops a procedure's
 * operands from the machine's stack, last pushed first, turns the words back into pointers and
 * indices, calls the node or instance concerned and pushes a result where the procedure has one.
 * Operands are popped before they are tested for null, so a skipped call still leaves the stack
 * balanced. Nodes made on the way also go into m_createdNodes, which serves both as their owner
 * during the run and as the count for the node limit.
 */
#include "loading/SceneOps.h"

#include "core/DefEntry.h"
#include "core/FieldValue.h"
#include "core/MFNode.h"
#include "core/MessageIds.h"
#include "core/Node.h"
#include "core/NodeType.h"
#include "core/ProtoInstance.h"
#include "core/ProtoType.h"
#include "core/SFNode.h"
#include "core/SceneCode.h"
#include "loading/BytecodeMachine.h"

#include <climits>
#include <iterator>
#include <utility>
#include <vector>

namespace orbisk {

namespace {

constexpr const char* kTooManyNodesReason = "the scene makes more than 1000000 nodes";
// The message spells the limit out, so changing kMaxNodesPerRun alone stops the build here.
static_assert(SceneOps::kMaxNodesPerRun == 1000000, "the reason names the limit");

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
    // A bare cast would turn 4294967296 into 0, which looks like a real index; -1 does not.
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

// A node that only this list holds goes away here, so a result wanted afterwards needs its own
// reference first. The list ends up empty, and the destructor's later call then finds nothing to
// do.
void SceneOps::ReleaseCreatedNodes()
{
    // Newest first: a node made later is usually held inside an earlier one.
    while (!m_createdNodes.empty())
        m_createdNodes.pop_back();
}

void SceneOps::AdoptCreatedNodes(std::vector<RefPtr<Node>> nodes)
{
    // Appended nodes count as the newest and are therefore released before those already held.
    if (m_createdNodes.empty())
        m_createdNodes = std::move(nodes);
    else
        m_createdNodes.insert(m_createdNodes.end(), std::make_move_iterator(nodes.begin()),
            std::make_move_iterator(nodes.end()));
}

std::vector<RefPtr<Node>> SceneOps::TakeCreatedNodes()
{
    // The list is left empty, so the destructor no longer releases these nodes; the caller now
    // holds them.
    return std::exchange(m_createdNodes, {});
}

void SceneOps::Execute(CodeWord procedure)
{
    BytecodeMachine& machine = m_machine;
    switch (procedure) {
    case kProcNewNode: {
        auto* type = AsPointer<NodeType>(machine.Pop());
        // The limit is tested before the node is made: with 999999 held one more is allowed, and
        // the request after that fails the run without pushing a result.
        if (type && m_createdNodes.size() >= kMaxNodesPerRun) {
            machine.Fail(kTooManyNodesReason);
            break;
        }
        Node* node = type ? type->CreateInstance() : nullptr;
        if (node) {
            // The list takes its reference before the node is set up, so the node is held from its
            // first use on.
            m_createdNodes.emplace_back(node);
            node->SetNodeType(type);
            node->SetSourceUrl(machine.GetBaseUrl());
            node->CreateFieldSlots();
        }
        machine.Push(AsWord(node));
        break;
    }
    case kProcSetNodeDefaults:
        if (Node* node = AsPointer<Node>(machine.Pop()))
            node->CreateDefaultValues();
        break;
    // Only the instance and the entry are tested; a null node is passed on to BindDefNode.
    case kProcDefNode: {
        Node* node = AsPointer<Node>(machine.Pop());
        auto* entry = AsPointer<DefEntry>(machine.Pop());
        auto* instance = As<ProtoInstance>(AsPointer<Node>(machine.Pop()));
        if (instance && entry)
            instance->BindDefNode(entry, node);
        break;
    }
    case kProcUseNode: {
        const int32_t index = AsIndex(machine.Pop());
        auto* instance = As<ProtoInstance>(AsPointer<Node>(machine.Pop()));
        machine.Push(AsWord(instance ? instance->GetDefNode(index) : nullptr));
        break;
    }
    case kProcGetField: {
        const int32_t index = AsIndex(machine.Pop());
        Node* node = AsPointer<Node>(machine.Pop());
        machine.Push(AsWord(node ? node->GetField(index) : nullptr));
        break;
    }
    // The value changes owner: SetField receives it, or the unique_ptr deletes it when the node is
    // null.
    case kProcSetField: {
        std::unique_ptr<FieldValue> value = TakeValue(machine.Pop());
        const int32_t index = AsIndex(machine.Pop());
        Node* node = AsPointer<Node>(machine.Pop());
        if (node && value)
            node->SetField(index, std::move(value));
        break;
    }
    // Unlike kProcSetField, this only reads the value through a const pointer and neither keeps
    // nor deletes it.
    case kProcSetDuplicateField: {
        const auto* value = AsPointer<const FieldValue>(machine.Pop());
        const int32_t index = AsIndex(machine.Pop());
        Node* node = AsPointer<Node>(machine.Pop());
        if (node && value)
            node->SetFieldCopy(index, *value);
        break;
    }
    case kProcSetTakenField: {
        const int32_t kept = AsIndex(machine.Pop());
        const int32_t index = AsIndex(machine.Pop());
        Node* node = AsPointer<Node>(machine.Pop());
        auto* instance = As<ProtoInstance>(AsPointer<Node>(machine.Pop()));
        NodeType* type = instance ? instance->GetNodeType() : nullptr;
        // The kind is tested first because static_cast checks nothing itself; an instance whose
        // type is of another kind yields no scope and so no value.
        auto* scope = type && type->Kind() == NamedKind::ProtoType ? static_cast<ProtoType*>(type)
                                                                   : nullptr;
        // The value is taken even when the node is null, and is then deleted at the end of the
        // case.
        std::unique_ptr<FieldValue> value = scope ? scope->TakeKeptValue(kept) : nullptr;
        if (node && value)
            node->SetBuiltField(index, std::move(value));
        break;
    }
    case kProcSetNodeInstances:
    case kProcAddNodeInstances: {
        const CodeWord count = machine.Pop();
        // The instance lies below the nodes, so count + 1 words are needed: with a depth of 4, a
        // count of 3 passes and 4 fails. Testing before the vector is made also keeps a wild count
        // from sizing it.
        if (count < 0 || count >= machine.GetDepth()) {
            machine.Fail();
            break;
        }
        std::vector<Node*> nodes(static_cast<std::size_t>(count));
        // Filling from the back restores the order of pushing: after A, B, C, the first pop puts C
        // into nodes[2].
        for (CodeWord i = count - 1; i >= 0; --i)
            nodes[static_cast<std::size_t>(i)] = AsPointer<Node>(machine.Pop());
        if (auto* instance = As<ProtoInstance>(AsPointer<Node>(machine.Pop()))) {
            if (procedure == kProcAddNodeInstances)
                instance->AddBodyNodes(nodes.data(), static_cast<int32_t>(count));
            else
                instance->SetBodyNodes(nodes.data(), static_cast<int32_t>(count));
        }
        // One word is pushed whether or not an instance was found, so the stack depth afterwards
        // is the same.
        machine.Push(0);
        break;
    }
    case kProcNewMFNode: {
        const CodeWord count = machine.Pop();
        // Nothing is needed below the nodes here, so a count equal to the depth is accepted,
        // unlike for the body nodes above. A count of 0 builds the value from an empty array.
        if (count < 0 || count > machine.GetDepth()) {
            machine.Fail();
            break;
        }
        std::vector<Node*> nodes(static_cast<std::size_t>(count));
        for (CodeWord i = count - 1; i >= 0; --i)
            nodes[static_cast<std::size_t>(i)] = AsPointer<Node>(machine.Pop());
        auto value = std::make_unique<MFNode>(nodes.data(), static_cast<int32_t>(count));
        // The word must hold a FieldValue pointer, since TakeValue reads it back as one and a
        // plain word carries no type for adjusting it. After release() the word on the stack is
        // the only handle to the value until a procedure takes it over.
        machine.Push(AsWord(static_cast<FieldValue*>(value.release())));
        break;
    }
    case kProcNewSFNode: {
        auto value = std::make_unique<SFNode>(AsPointer<Node>(machine.Pop()));
        machine.Push(AsWord(static_cast<FieldValue*>(value.release())));
        break;
    }
    // The pushing order is source, eventOut, target, eventIn, queued; the pops run backwards
    // through it.
    case kProcAddRoute: {
        const bool queued = machine.Pop() != 0;
        const int32_t eventIn = AsIndex(machine.Pop());
        Node* target = AsPointer<Node>(machine.Pop());
        const int32_t eventOut = AsIndex(machine.Pop());
        Node* source = AsPointer<Node>(machine.Pop());
        if (source && target)
            source->AddRoute(eventOut, target, eventIn, queued);
        break;
    }
    case kProcAddISEvent: {
        const CodeWord inOrOut = machine.Pop();
        const int32_t innerIndex = AsIndex(machine.Pop());
        Node* inner = AsPointer<Node>(machine.Pop());
        // The pop has to stay although its word is unused, or the index and instance below would
        // be read one place off.
        machine.Pop(); // the paired exposedField's index: the link finds it itself
        const int32_t index = AsIndex(machine.Pop());
        auto* instance = As<ProtoInstance>(AsPointer<Node>(machine.Pop()));
        if (instance && inner)
            instance->AddEventIsLink(index, inner, innerIndex, inOrOut == 1);
        break;
    }
    case kProcSetISField: {
        const int32_t innerIndex = AsIndex(machine.Pop());
        Node* inner = AsPointer<Node>(machine.Pop());
        const int32_t index = AsIndex(machine.Pop());
        auto* instance = As<ProtoInstance>(AsPointer<Node>(machine.Pop()));
        if (instance && inner)
            instance->AddFieldIsLink(index, inner, innerIndex);
        break;
    }
    case kProcSetPendingField: {
        std::unique_ptr<FieldValue> value = TakeValue(machine.Pop());
        const int32_t index = AsIndex(machine.Pop());
        auto* instance = As<ProtoInstance>(AsPointer<Node>(machine.Pop()));
        if (instance && value)
            instance->AddPendingValue(index, std::move(value));
        break;
    }
    // An unknown number pops and pushes nothing.
    default:
        break;
    }
}

// The names are looked up by procedure number, 0 to 15, so their order must follow the procedure
// constants, and raising kLastSceneProcedure needs a new name at the end.
const char* SceneOpName(CodeWord procedure)
{
    static constexpr const char* kNames[] = { "newNode", "setNodeDefaults", "defNode", "useNode",
        "getField", "setField", "setDuplicateField", "setNodeInstances", "newMFNodeProc",
        "newSFNodeProc", "addRouteProc", "addISEventProc", "setISFieldProc", "setField",
        "setTakenField", "addNodeInstances" };
    return procedure >= 0 && procedure <= kLastSceneProcedure ? kNames[procedure]
                                                              : "UNKNOWN MACHINE OP TYPE";
}

} // namespace orbisk

#pragma once

#include "core/CodeBuffer.h"
#include "core/MachineProcedure.h"
#include "platform/sys/RefPtr.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

namespace orbisk {

class BytecodeMachine;
class Node;

// The scene procedures that scene code calls with "opcall". Their names and handlers are in the
// one table beside SceneOps::Execute.
enum SceneProcedure : CodeWord {
    kProcNewNode = 0,
    kProcSetNodeDefaults = 1,
    kProcDefNode = 2,
    kProcUseNode = 3,
    kProcGetField = 4,
    kProcSetField = 5,
    kProcSetDuplicateField = 6,
    kProcSetNodeInstances = 7,
    kProcNewMFNode = 8,
    kProcNewSFNode = 9,
    kProcAddRoute = 10,
    kProcAddISEvent = 11,
    kProcSetISField = 12,
    kProcSetPendingField = 13,
    // The builder's own, after the script language's range.
    kProcSetTakenField = 28,
    kProcAddNodeInstances = 29,
};

// Who owns which procedure numbers. The script language's handler derives from SceneOps and
// runs its own table over its range before it hands every other number down.
inline constexpr std::array<ProcedureRange, 2> kSceneProcedureRanges { { { 0, 13 }, { 28, 29 } } };
inline constexpr ProcedureRange kScriptProcedureRange { 14, 27 };

// The scene procedures of a machine: they make nodes, set fields, bind DEF names, build node
// values, add routes and link IS declarations, taking their operands from the machine's stack.
// Null operands are skipped; nothing is thrown.
//
// Every node made during a run is held by one extra reference until ReleaseCreatedNodes (or the
// handler's end), so that a node dropped half-way stays valid for the rest of the run and a run
// that fails frees what it made.
class SceneOps {
public:
    // Nodes a run may make before it is ended as too large. Real worlds stay far below; PROTOs
    // that each instantiate the next several times would otherwise grow without bound.
    static constexpr std::size_t kMaxNodesPerRun = 1000000;

    explicit SceneOps(BytecodeMachine& machine);
    SceneOps(const SceneOps&) = delete;
    SceneOps& operator=(const SceneOps&) = delete;
    virtual ~SceneOps();

    // One procedure; numbers outside the table do nothing.
    virtual void Execute(CodeWord procedure);
    // The procedure's name for listings; "UNKNOWN MACHINE OP TYPE" for numbers outside the table.
    virtual const char* GetProcedureName(CodeWord procedure) const;

    BytecodeMachine& GetMachine() { return m_machine; }
    // The nodes the run may make, fewer than kMaxNodesPerRun when its caller allows fewer (what a
    // script's budget still holds).
    void SetNodeLimit(std::size_t limit) { m_nodeLimit = std::min(limit, kMaxNodesPerRun); }
    // False, with the run failed, once the run has made as many nodes as it may.
    bool MayCreateNode();
    // The run wanted more nodes than its limit.
    bool HasReachedNodeLimit() const { return m_reachedNodeLimit; }
    // Holds a node made by this run until its end.
    void KeepCreatedNode(Node* node);

    void ReleaseCreatedNodes();
    // Nodes made by earlier runs of one build, held and counted as this run's own (a world whose
    // statements run in parts stays under one node cap); TakeCreatedNodes gives them all back.
    void AdoptCreatedNodes(std::vector<RefPtr<Node>> nodes);
    std::vector<RefPtr<Node>> TakeCreatedNodes();

protected:
    BytecodeMachine& m_machine;

private:
    std::vector<RefPtr<Node>> m_createdNodes;
    std::size_t m_nodeLimit = kMaxNodesPerRun;
    bool m_reachedNodeLimit = false;
};

// The name of a scene procedure for listings.
const char* SceneOpName(CodeWord procedure);

} // namespace orbisk

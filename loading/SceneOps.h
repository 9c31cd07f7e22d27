#pragma once

#include "core/CodeBuffer.h"
#include "platform/sys/RefPtr.h"

#include <cstddef>
#include <vector>

namespace orbisk {

class BytecodeMachine;
class Node;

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

    // One scene procedure; numbers outside the table do nothing.
    virtual void Execute(CodeWord procedure);

    void ReleaseCreatedNodes();
    // Nodes made by earlier runs of one build, held and counted as this run's own (a world whose
    // statements run in parts stays under one node cap); TakeCreatedNodes gives them all back.
    void AdoptCreatedNodes(std::vector<RefPtr<Node>> nodes);
    std::vector<RefPtr<Node>> TakeCreatedNodes();

protected:
    BytecodeMachine& m_machine;

private:
    std::vector<RefPtr<Node>> m_createdNodes;
};

// The name of a scene procedure for listings.
const char* SceneOpName(CodeWord procedure);

} // namespace orbisk

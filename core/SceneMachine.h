#pragma once

#include "core/SceneOps.h"
#include "platform/sys/RefPtr.h"

#include <cstddef>
#include <vector>

namespace orbisk {

class Node;
class SceneCode;
class Url;

// The nodes a run may make, and whether it wanted more.
struct NodeLimit {
    std::size_t nodes = SceneOps::kMaxNodesPerRun;
    bool reached = false;
};

// Runs scene code from its first word on a machine of its own and answers the unit's result (the
// instance it built) with one reference held for the caller; null when the run failed. baseUrl,
// or the code's own base URL when it is null, becomes the source URL of the new nodes. made, when
// given, holds the nodes of earlier runs of the same build: the run counts them against its node
// cap and adds its own before it returns, also when it failed. limit, when given, lowers the cap
// to what the run's caller allows; a run stopped there is not reported, since its caller says
// which of its budgets ran out. Any thread.
RefPtr<Node> RunSceneCode(const SceneCode& code, Url* baseUrl,
    std::vector<RefPtr<Node>>* made = nullptr, NodeLimit* limit = nullptr);

} // namespace orbisk

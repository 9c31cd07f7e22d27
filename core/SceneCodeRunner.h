#pragma once

#include "platform/sys/RefPtr.h"

#include <vector>

namespace orbisk {

class Node;
class SceneCode;
class Url;

// Runs scene code from its first word and answers the node that the run yields, held for the
// caller, or null. The bytecode machine lives with the loaders, above core/: their install function
// gives it to the scene graph (SceneHooks). made, when given, holds the nodes of earlier runs of
// the same build: the run counts them against its node cap and adds its own before it returns.
using SceneCodeRunner
    = RefPtr<Node> (*)(const SceneCode& code, Url* baseUrl, std::vector<RefPtr<Node>>* made);

} // namespace orbisk

#pragma once

#include "core/RefPtr.h"

namespace orbisk {

class Node;
class SceneCode;
class Url;

// Runs scene code from its first word and answers the node that the run yields, held for the
// caller, or null. The bytecode machine lives with the loaders, above core/: their install function
// gives it to the scene graph (SceneHooks).
using SceneCodeRunner = RefPtr<Node> (*)(const SceneCode& code, Url* baseUrl);

} // namespace orbisk

#pragma once

#include "core/RefPtr.h"

namespace orbisk {

class Node;
class SceneCode;
class Url;

// Runs scene code from its first word and answers the node that the run yields, held for the
// caller, or null. The bytecode machine lives with the loaders, above core/: they install it at
// start-up.
using SceneCodeRunner = RefPtr<Node> (*)(const SceneCode& code, Url* baseUrl);

// Installs the runner (null removes it) and answers the previous one. Any thread.
SceneCodeRunner SetSceneCodeRunner(SceneCodeRunner runner);
SceneCodeRunner GetSceneCodeRunner();

} // namespace orbisk

#pragma once

#include "platform/sys/RefPtr.h"

#include <vector>

namespace orbisk {

class Node;
class SceneCode;
class Url;

// Runs scene code from its first word on a machine of its own and answers the unit's result (the
// instance it built) with one reference held for the caller; null when the run failed. baseUrl,
// or the code's own base URL when it is null, becomes the source URL of the new nodes. Any thread.
// made: as for SceneCodeRunner.
RefPtr<Node> RunSceneCode(
    const SceneCode& code, Url* baseUrl, std::vector<RefPtr<Node>>* made = nullptr);

} // namespace orbisk

#pragma once

#include "platform/sys/RefPtr.h"

#include <vector>

namespace orbisk {

class Node;
class SceneCode;
class Url;

// Runs scene code from its first word on a machine of its own and answers the unit's result (the
// instance it built) with one reference held for the caller; null when the run failed. baseUrl,
// or the code's own base URL when it is null, becomes the source URL of the new nodes. made, when
// given, holds the nodes of earlier runs of the same build: the run counts them against its node
// cap and adds its own before it returns. Any thread.
RefPtr<Node> RunSceneCode(
    const SceneCode& code, Url* baseUrl, std::vector<RefPtr<Node>>* made = nullptr);

} // namespace orbisk

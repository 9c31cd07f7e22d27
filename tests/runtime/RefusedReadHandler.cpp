// Must not compile: a read operation whose handler could change the component or the browser's
// context. The test that compiles it expects the read operation's refusal.
#include "runtime/BrowserApi.h"

namespace orbisk {

struct RefusedReads {
    ORBISK_BROWSER_OP(NodeTypeRead, SceneRead, OnGetNodeType);
};

} // namespace orbisk

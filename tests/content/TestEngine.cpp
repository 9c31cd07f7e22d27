#include "tests/support/TestEngine.h"

namespace orbisk::test {

// The engine of this test program: the worlds are drawn, so the renderer is the real one.
EngineEnvironment* const g_engine = static_cast<EngineEnvironment*>(
    testing::AddGlobalTestEnvironment(new EngineEnvironment({ &KeepReports })));

} // namespace orbisk::test

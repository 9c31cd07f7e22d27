#include "tests/support/TestEngine.h"

namespace orbisk::test {

// The engine of this test program.
EngineEnvironment* const g_engine = static_cast<EngineEnvironment*>(
    testing::AddGlobalTestEnvironment(new EngineEnvironment({ &KeepReports })));

} // namespace orbisk::test

/*
 * Keeps one process-wide function pointer, null at first, in an atomic that threads swap and read
 * without a lock.
 */
#include "core/SceneCodeRunner.h"

#include <atomic>

namespace orbisk {

namespace {

std::atomic<SceneCodeRunner> g_runner { nullptr };

} // namespace

SceneCodeRunner SetSceneCodeRunner(SceneCodeRunner runner)
{
    return g_runner.exchange(runner);
}

SceneCodeRunner GetSceneCodeRunner()
{
    return g_runner.load();
}

} // namespace orbisk

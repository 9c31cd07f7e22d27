#pragma once

#include <atomic>
#include <cstdint>

namespace orbisk {

// Counts the changes that can alter what a render pass makes of any frame tree: a frame's
// transform, children, visuals, lights or depth mode, a mesh builder's change, a material's or
// a light's values, a frame or viewport going away. A pass that finds the count where it was
// when it last walked the same scene through the same viewport reuses that walk. One count for
// every tree of the process: a change anywhere only costs the next pass its shortcut.
inline std::atomic<uint64_t> g_rmSceneChanges { 0 };

inline void RmNoteSceneChange()
{
    g_rmSceneChanges.fetch_add(1, std::memory_order_relaxed);
}

inline uint64_t RmSceneChanges()
{
    return g_rmSceneChanges.load(std::memory_order_relaxed);
}

} // namespace orbisk

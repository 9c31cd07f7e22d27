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

// Counts the moves of frames with neither visuals nor children (a camera, a light's frame): such
// a move changes only that frame's own world matrix and its lights, so a pass keeps its walk and
// redoes just those.
inline std::atomic<uint64_t> g_rmLeafMoves { 0 };

inline void RmNoteLeafMove()
{
    g_rmLeafMoves.fetch_add(1, std::memory_order_relaxed);
}

inline uint64_t RmLeafMoves()
{
    return g_rmLeafMoves.load(std::memory_order_relaxed);
}

// Counts the changes of a texture's pixels, palette or transparency.
inline std::atomic<uint64_t> g_rmTextureChanges { 0 };

inline void RmNoteTextureChange()
{
    g_rmTextureChanges.fetch_add(1, std::memory_order_relaxed);
}

// All three counts in one reading: two equal readings mean that no frame, visual, light,
// material, mesh or texture changed in between.
inline uint64_t RmDrawnChanges()
{
    return RmSceneChanges() + RmLeafMoves() + g_rmTextureChanges.load(std::memory_order_relaxed);
}

} // namespace orbisk

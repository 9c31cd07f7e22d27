#pragma once

#include <cstdint>

namespace orbisk {

class Node;

// Where scene nodes are deleted. While a thread owns the scene (the browser thread, from its
// start to its end), a node whose last reference goes on any other thread waits here, and the
// owner deletes it at its next Reap: a node's destructor unlinks routes and leaves its event
// manager, which only the owner's thread may touch. While no thread owns the scene (no engine
// runs, or it has stopped) a node is deleted where its last reference goes. Any thread.
class NodeReaper {
public:
    // Asks the owner to reap soon; called on the releasing thread when a node starts to wait in
    // an empty list, never again until the owner has reaped.
    using WakeHook = void (*)(void* data);

    // On the owner's thread when it starts.
    static void Claim(WakeHook wake, void* data);
    // On the owner's thread when it ends: deletes what waits; from then on nodes are deleted
    // where they are let go.
    static void Disclaim();
    // On the owner's thread: deletes the nodes that wait, and those they let go of meanwhile.
    static void Reap();

    // A node whose last reference has gone: deleted now, or handed to the owner.
    static void Bury(Node* node);
    // Called by every node's destructor: counts one that runs off the owner's thread while a
    // thread owns the scene.
    static void NoteDeletion();
    // How many node destructors ran off the owner's thread while a thread owned the scene, since
    // the process started.
    static int64_t GetStrayDeletionCount();
    // How many node destructors ran on the calling thread. On the owner's thread: while it stays
    // the same, no scene node has gone, and a node's address still names that node.
    static uint64_t GetDeletionsHere();
};

} // namespace orbisk

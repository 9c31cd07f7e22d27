#pragma once

namespace orbisk {

class ProtoInstance;
class ProtoType;

// The engine, assembled once per fuzzing process with console reports dropped, and its universe of
// built-in types.
ProtoType& FuzzUniverse();

// Touches every node of a built scene the way a browser would read it: each node's text.
void ExerciseScene(ProtoInstance& scene);

} // namespace orbisk

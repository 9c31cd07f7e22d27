#pragma once

namespace orbisk {

class ProtoInstance;
class ProtoType;

// The universe of built-in types and the scene machine, made once per fuzzing process; console
// reports are dropped.
ProtoType& FuzzUniverse();

// Touches every node of a built scene the way a browser would read it: each node's text.
void ExerciseScene(ProtoInstance& scene);

} // namespace orbisk

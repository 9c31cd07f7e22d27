#pragma once

#include "platform/sys/RefPtr.h"

namespace orbisk {

class ProtoInstance;
class SceneBuilder;
class WorldInput;

// The road of a VRML 1.0 world after its header line: reads the rest of the world with the VRML
// 1.0 reader and converts it, node by node, into a VRML 2.0 scene made by the builder (whose
// universe must be set; its browser key and base URL go with the reports). The input starts with
// the line break that ends the header line, so that read errors name the file's lines.
//
// The result is the world scene: its root group holds one Transform for the whole file, and the
// DEF names of the file name its nodes. Null when the world cannot be read; every error has
// been reported to the console.
//
// Any thread. One VRML 1.0 world is read at a time in the whole process: a second caller waits
// until the first is done.
RefPtr<ProtoInstance> ConvertVrml1File(WorldInput& input, SceneBuilder& builder);

} // namespace orbisk

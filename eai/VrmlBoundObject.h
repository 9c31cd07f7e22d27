#pragma once

#include "bridge/BridgeObject.h"

namespace orbisk {

// What a COM object of the authoring interface binds through IVrmlProxy: a counted bridge object
// whose kind travels with it (BridgeCast), so that an object is never taken for a kind it is not:
// field objects bind field proxies, node objects node proxies.
using VrmlBoundObject = BridgeObject;

} // namespace orbisk

#pragma once

#include "eai/VrmlTypeLibrary.h"
#include "platform/sys/RefPtr.h"

#include <cstdint>

namespace orbisk {

// The objects a filter adaptor hands to a host's filter, each bound in turn to a new record of the
// input event or cursor change on offer. This header names neither the bridge's records nor the
// view window's, whose names are the same.

RefPtr<IVrmlInput> CreateVrmlInputObject();
RefPtr<IVrmlCursor> CreateVrmlCursorObject();
// Binds a new record holding these values; the object lets go of the one it held.
void BindNewInputRecord(IVrmlInput& object, int32_t code, int32_t flags, int32_t x, int32_t y);
void BindNewCursorRecord(IVrmlCursor& object, int32_t flags, int32_t data);

} // namespace orbisk

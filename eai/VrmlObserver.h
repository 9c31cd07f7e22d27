#pragma once

#include "eai/VrmlTypeLibrary.h"
#include "platform/com/ComTypes.h"

namespace orbisk {

class FieldProxy;

// The eventOut observers of field objects. One adaptor stands for each (field object, observer)
// pair advised and not yet unadvised; the engine holds it as its observer and calls it on the
// host's UI thread. The adaptor holds the field object and the observer, and its own counted copy
// of the user data, replaced by a later Advise: a delivery under way keeps the copy it took, so
// nothing it reads is freed under it. Any thread.

// Subscribes the observer (not null) to the field's eventOut; S_OK also for fields that cannot be
// observed (the observer is then never called). field is the object's IVrmlField face.
HRESULT AdviseFieldObserver(
    IVrmlField* field, FieldProxy& proxy, IVrmlEventOutObserver* observer, const VARIANT* userData);
// S_OK when the pair was advised, S_FALSE otherwise. Once it returns, the observer is not called
// again through this object, also when called from inside the observer's own callback.
HRESULT UnadviseFieldObserver(
    IVrmlField* field, FieldProxy& proxy, IVrmlEventOutObserver* observer);

// The process-wide registry of adaptors. Destroying it withdraws every adaptor without telling the
// engine (the last control goes after every browser has stopped) and lets go of their objects.
void CreateObserverRegistry();
void DestroyObserverRegistry();
// The adaptors registered now.
size_t CountObserverAdaptors();

} // namespace orbisk

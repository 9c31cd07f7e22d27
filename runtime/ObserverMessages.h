#pragma once

#include "runtime/FieldTargets.h"
#include "runtime/MwMessage.h"

namespace orbisk {

// The messages that end the browser thread's nested waits.

// The UI side has called an observer: the innermost wait of the browser thread ends.
class MwEventOutCallbackDoneMessage : public MwMessage {
    ORBISK_TYPE(MwEventOutCallbackDoneMessage, MwMessage)
};

} // namespace orbisk

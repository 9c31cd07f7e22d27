#pragma once

#include "runtime/FieldTargets.h"
#include "runtime/MwMessage.h"

#include <cstdint>

namespace orbisk {

// The messages that end the browser thread's nested waits.

// The UI side has called an observer: the innermost wait of the browser thread ends.
class MwEventOutCallbackDoneMessage : public MwMessage {
    ORBISK_TYPE(MwEventOutCallbackDoneMessage, MwMessage)
};

// A call of a script that runs on a thread of its own has finished.
class MwScriptCallDoneMessage : public MwMessage {
    ORBISK_TYPE(MwScriptCallDoneMessage, MwMessage)

    explicit MwScriptCallDoneMessage(int32_t callId)
        : m_callId(callId)
    {
    }
    int32_t GetCallId() const { return m_callId; }

private:
    int32_t m_callId;
};

} // namespace orbisk

#pragma once

#include "runtime/MwMessage.h"

namespace orbisk {

// Ends a component's thread once every message queued before it has been dispatched
// (MwComponent::PostQuit, MwComponent::OnQuitMessage).
class MwQuitMessage : public MwMessage {
    ORBISK_TYPE(MwQuitMessage, MwMessage)

    using MwMessage::MwMessage;
};

} // namespace orbisk

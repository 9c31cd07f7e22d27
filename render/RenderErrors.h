#pragma once

#include "platform/rm/RmTypes.h"

#include <cstdint>

namespace orbisk {

// The string-table id of the message for a renderer result code; 22430 ("Unrecognized error
// value.") for codes outside the table, success codes other than 0 included.
int32_t DirectXErrorMessageId(RmResult result);
int32_t HresultMessageId(RmResult result);

// Posts "RL Compatibility: <text of what>: <text of why>" to the console as an error; nothing
// when any of the three texts is missing or empty.
void ReportRenderError(int32_t whatMessageId, int32_t resultMessageId);

} // namespace orbisk

#pragma once

#include "platform/rm/RmTypes.h"

#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace orbisk {

// The string-table id of the message for a renderer result code; 22430 ("Unrecognized error
// value.") for codes outside the table, success codes other than 0 included.
int32_t DirectXErrorMessageId(RmResult result);
int32_t HresultMessageId(RmResult result);

// Posts "RL Compatibility: <text of what>: <text of why>" to the console as an error; nothing
// when any of the three texts is missing or empty.
void ReportRenderError(int32_t whatMessageId, int32_t resultMessageId);

class Node;

// Posts a console message about a node's field for the current browser, naming the file the
// node was read from.
void ReportNodeMessage(Node* node, int32_t severityWord, int32_t messageId,
    std::initializer_list<std::string_view> arguments = {});

// The same about a URL, for the current browser.
void ReportUrlMessage(std::string_view url, int32_t severityWord, int32_t messageId,
    std::initializer_list<std::string_view> arguments = {});

} // namespace orbisk

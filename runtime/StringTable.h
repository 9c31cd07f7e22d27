#pragma once

#include "core/MessageIds.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace orbisk {

// The text of a message id; null when the id has none. Any thread.
const char* LoadStringResource(int32_t id);

// Fills a string-table text: each printf-style placeholder ("%s", "%d", "%c", "%ld", ...) takes
// the next argument text unchanged (numbers arrive as decimal texts; missing ones are empty) and
// "%%" gives '%'. Nothing is interpreted beyond that, whatever the arguments hold.
std::string FillMessageText(std::string_view format, std::span<const std::string_view> arguments);

} // namespace orbisk

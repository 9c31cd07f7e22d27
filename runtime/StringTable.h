#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace orbisk {

// Ids of the string-table texts that the console itself uses.
enum StringId : int32_t {
    kStrInfoPrefix = 4000,
    kStrWarningPrefix = 4001,
    kStrErrorPrefix = 4002,
    kStrAtOrNearLine = 4003,
    kStrScriptExecutionError = 4004,
    kStrInScriptNodeAtLine = 4005,
    kStrVrml1ReadError = 10009,
    kStrRlCompatibility = 22250,
};

// The text of a message id; null when the id has none. Any thread.
const char* LoadStringResource(int32_t id);

// Fills a string-table text: each printf-style placeholder ("%s", "%d", "%c", "%ld", ...) takes
// the next argument text unchanged (numbers arrive as decimal texts; missing ones are empty) and
// "%%" gives '%'. Nothing is interpreted beyond that, whatever the arguments hold.
std::string FillMessageText(std::string_view format, std::span<const std::string_view> arguments);

} // namespace orbisk

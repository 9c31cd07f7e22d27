#pragma once

#include "runtime/StringTable.h"

#include <cstdint>
#include <string>

namespace orbisk::test {

// A console message's text up to its first argument: what a test looks for in the console.
inline std::string MessageStart(int32_t id)
{
    const std::string text = LoadStringResource(id);
    return text.substr(0, text.find('%'));
}

} // namespace orbisk::test

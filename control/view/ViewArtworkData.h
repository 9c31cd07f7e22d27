#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace orbisk::control {

// The PNG bytes of a generated picture by its resource name ("WALK_MINI_24", "CURSOR_164",
// "ABOUT"); empty when there is none.
std::span<const uint8_t> FindViewArtwork(std::string_view name);

} // namespace orbisk::control

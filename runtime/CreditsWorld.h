#pragma once

#include <string_view>

namespace orbisk {

// The built-in world a browser shows when its world asks for the credits.
std::string_view CreditsWorldText();

} // namespace orbisk

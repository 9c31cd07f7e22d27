#include <cstdlib>

namespace {

// Text is pictured with the fonts that the install script installs, whatever else the machine
// has: fontconfig reads the tests' own configuration, set before anything starts it.
[[maybe_unused]] const bool g_fontsPinned
    = ::setenv("FONTCONFIG_FILE", ORBISK_TEST_FONTS_CONF, 1) == 0;

} // namespace

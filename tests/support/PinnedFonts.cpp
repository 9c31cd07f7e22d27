#include "tests/support/TestPaths.h"

#include <cstdlib>

namespace {

// Text is pictured with the fonts that the install script installs, whatever else the machine
// has: fontconfig reads the tests' own configuration, set before anything starts it.
[[maybe_unused]] const bool g_fontsPinned
    = ::setenv("FONTCONFIG_FILE", (orbisk::test::DataDir() + "/fonts/fonts.conf").c_str(), 1) == 0;

} // namespace

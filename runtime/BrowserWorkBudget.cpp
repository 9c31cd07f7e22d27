#include "runtime/BrowserWorkBudget.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

namespace orbisk {

namespace {

// A scale past these would make the bounds meaningless rather than test them.
constexpr double kLeastTimeScale = 1.0 / 64;
constexpr double kMostTimeScale = 64;

double ReadTimeScale()
{
    const char* text = std::getenv("ORBISK_TEST_TIME_SCALE");
    if (!text || !*text)
        return 1;
    const char* end = text + std::strlen(text);
    double scale = 1;
    const auto [stop, error] = std::from_chars(text, end, scale);
    if (error != std::errc() || stop != end
        || !(scale >= kLeastTimeScale && scale <= kMostTimeScale))
        return 1;
    return scale;
}

} // namespace

double BrowserWorkBudget::GetTimeScale()
{
    static const double s_scale = ReadTimeScale();
    return s_scale;
}

} // namespace orbisk

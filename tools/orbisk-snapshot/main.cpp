// orbisk-snapshot [--size WxH] [--time SECONDS] [--run-limit SECONDS] WORLD OUT.png: pictures a
// world headless, after running its animation for that long of its time, for at most the run
// limit by the wall clock.

#include "engine/Engine.h"
#include "tools/orbisk-snapshot/WorldSnapshot.h"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr int32_t kMaxSide = 8192;

// Splits at the first x, so "640x480" gives 640 and 480, while "640x480x2" fails because the
// second part has characters left over. Width may already be overwritten when height fails, so
// callers must not use either after false.
bool ParseSize(std::string_view text, int32_t& width, int32_t& height)
{
    size_t x = text.find('x');
    if (x == std::string_view::npos)
        return false;
    auto parse = [](std::string_view part, int32_t& out) {
        auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), out);
        // The whole part must be digits of a number from 1 to kMaxSide: an empty part, "64px", 0
        // and 8193 are all refused.
        return error == std::errc() && end == part.data() + part.size() && out > 0
            && out <= kMaxSide;
    };
    return parse(text.substr(0, x), width) && parse(text.substr(x + 1), height);
}

// Seconds from 0 to kMaxSceneSeconds, for the scene time and for the run limit alike.
bool ParseSeconds(std::string_view text, double& seconds)
{
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    // Written so that a parsed "nan" fails as well, since it compares false with 0; "inf" fails
    // the upper bound.
    return error == std::errc() && end == text.data() + text.size() && seconds >= 0
        && seconds <= orbisk::WorldSnapshot::kMaxSceneSeconds;
}

int Usage()
{
    // The limit's count is an integer, and %g reads a double from the variable arguments, hence
    // the cast.
    std::fprintf(stderr,
        "usage: orbisk-snapshot [--size WxH] [--time SECONDS (0 to %g)] [--run-limit SECONDS "
        "(0 to %g, %g by default)] WORLD OUT.png\n",
        orbisk::WorldSnapshot::kMaxSceneSeconds, orbisk::WorldSnapshot::kMaxSceneSeconds,
        static_cast<double>(orbisk::WorldSnapshot::kRunTimeLimit.count()));
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    int32_t width = 640;
    int32_t height = 480;
    // Negative means no --time was given. It differs from --time 0, which still runs one cascade
    // of events before drawing.
    double seconds = -1;
    double runLimit = static_cast<double>(orbisk::WorldSnapshot::kRunTimeLimit.count());
    int arg = 1;
    // Options come in pairs before WORLD, and a repeated one overrides the earlier. With "--size
    // 320x240 a.wrl b.png" argc is 5 and arg stops at 3, leaving the two names the check below
    // wants.
    for (; arg + 1 < argc && std::strncmp(argv[arg], "--", 2) == 0; arg += 2) {
        if (std::strcmp(argv[arg], "--size") == 0) {
            if (!ParseSize(argv[arg + 1], width, height))
                return Usage();
        } else if (std::strcmp(argv[arg], "--time") == 0) {
            if (!ParseSeconds(argv[arg + 1], seconds))
                return Usage();
        } else if (std::strcmp(argv[arg], "--run-limit") == 0) {
            if (!ParseSeconds(argv[arg + 1], runLimit))
                return Usage();
        } else
            return Usage();
    }
    if (argc - arg != 2)
        return Usage();

    orbisk::AssembleEngine();
    orbisk::WorldSnapshot snapshot(width, height);
    // Has to precede Show, which makes the world: otherwise loading time would count towards the
    // requested seconds.
    if (seconds >= 0)
        snapshot.HoldClockUntilRun();
    if (!snapshot.Show(argv[arg])) {
        std::fprintf(stderr, "orbisk-snapshot: %s could not be loaded\n", argv[arg]);
        return 1;
    }
    // The cast to milliseconds cuts off fractions: a limit of 1.5 becomes 1500 ms, 0.0005 becomes
    // 0.
    std::vector<uint8_t> pixels = seconds < 0
        ? snapshot.Render()
        : snapshot.RenderAfter(seconds,
            std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::duration<double>(runLimit)));
    if (pixels.empty()) {
        std::fprintf(stderr, "orbisk-snapshot: nothing could be drawn\n");
        return 3;
    }
    // A run cut short, like URLs still loading, is only reported: the picture is still written and
    // the exit code stays 0.
    if (seconds >= 0 && snapshot.GetSecondsRun() < seconds)
        std::fprintf(stderr,
            "orbisk-snapshot: pictured at %.3f seconds of scene time, not %g: the run reached "
            "its limit of %g seconds\n",
            snapshot.GetSecondsRun(), seconds, runLimit);
    for (const std::string& url : snapshot.StillLoading())
        std::fprintf(stderr, "orbisk-snapshot: still loading when pictured: %s\n", url.c_str());
    // The rows carry no size of their own, so width and height must be those the snapshot was made
    // with.
    if (!orbisk::WriteRgbaPng(argv[arg + 1], pixels, width, height)) {
        std::fprintf(stderr, "orbisk-snapshot: %s could not be written\n", argv[arg + 1]);
        return 4;
    }
    return 0;
}

#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orbisk {

// One world shown headless and pictured once: the engine started without a window, a browser
// with a window-less view of the given size, the world loaded from a file path or URL through the
// engine's components with its viewpoint, headlight, background and fog as the world binds them,
// and one frame drawn once what the world loads at start has arrived or failed (30 seconds at
// most). Problems go to the console as the engine reports them. One per process at a time; the
// calling thread serves the engine's UI side while it waits.
class WorldSnapshot {
public:
    WorldSnapshot(int32_t width, int32_t height);
    ~WorldSnapshot();
    WorldSnapshot(const WorldSnapshot&) = delete;
    WorldSnapshot& operator=(const WorldSnapshot&) = delete;

    // False when no drawing context could be made.
    bool CanDraw() const;
    // Text as glyph outlines (the default) or as bitmaps, as the view's option says; before Show.
    void SetPolygonalText(bool on);
    // The world's clock stands still from the time the world is made until RenderAfter runs it:
    // however long what it loads at start takes, the run's seconds count from there. Before Show.
    void HoldClockUntilRun();
    // Loads and shows a world; false when it could not be read.
    bool Show(std::string_view pathOrUrl);
    // The frame as RGBA rows from the top; empty when nothing could be drawn.
    std::vector<uint8_t> Render();
    // The same after the scene clock has moved on by that many seconds in frame steps, each step
    // one cascade of the world's events (so that its animation shows as it stands then): the
    // first time from its reading now (held: the time the world was made), later from the time
    // the last one reached, however long the drawing between took. 0 runs one cascade at that time.
    // Between steps it waits for what the world's scripts asked for. The run takes runLimit at most
    // by the wall clock: then the frame is drawn as the world stands, at the scene time reached
    // (GetSecondsRun).
    std::vector<uint8_t> RenderAfter(
        double seconds, std::chrono::milliseconds runLimit = kRunTimeLimit);
    // The scene seconds the last RenderAfter ran the world for: less than it asked for when its
    // run limit came first.
    double GetSecondsRun() const;
    // The URLs the world asked for that have neither arrived nor failed yet (Inline worlds,
    // textures, movies' first pictures), in the order asked for.
    std::vector<std::string> StillLoading() const;

    // The longest time a snapshot runs the world for.
    static constexpr double kMaxSceneSeconds = 600;
    // The longest a world's run takes by the wall clock unless the caller says otherwise: as long
    // as its load may take.
    static constexpr std::chrono::seconds kRunTimeLimit { 30 };

private:
    std::vector<uint8_t> Draw();

    struct State;
    std::unique_ptr<State> m_state;
};

// Writes RGBA rows from the top as a PNG file; false when the file could not be written.
bool WriteRgbaPng(
    const std::string& path, const std::vector<uint8_t>& rgba, int32_t width, int32_t height);

} // namespace orbisk

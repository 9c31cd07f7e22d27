#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orbisk {

// One world shown headless and pictured once: a window-less view of the given size, the world
// read from a file path or URL and attached with its viewpoint, headlight, background and fog as
// the world binds them, its textures read from files, one frame drawn at scene time 0. Problems
// go to the console as the engine reports them. One thread.
class WorldSnapshot {
public:
    WorldSnapshot(int32_t width, int32_t height);
    ~WorldSnapshot();
    WorldSnapshot(const WorldSnapshot&) = delete;
    WorldSnapshot& operator=(const WorldSnapshot&) = delete;

    // False when no drawing context could be made.
    bool CanDraw() const;
    // Reads and shows a world; false when it could not be read.
    bool Show(std::string_view pathOrUrl);
    // The frame as RGBA rows from the top; empty when nothing could be drawn.
    std::vector<uint8_t> Render();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// Writes RGBA rows from the top as a PNG file; false when the file could not be written.
bool WriteRgbaPng(
    const std::string& path, const std::vector<uint8_t>& rgba, int32_t width, int32_t height);

} // namespace orbisk

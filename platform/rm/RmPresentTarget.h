#pragma once

#include <cstdint>

namespace orbisk {

// What a view presents to: a window (the control's view window) receives every finished frame of
// the view's device as RGBA rows, top row first, valid during the call only, on the thread that
// renders; it paints a copy later on its own thread. A view without one renders into memory.
class RmPresentTarget {
public:
    virtual void Present(const uint8_t* rgba, int width, int height, int stride) = 0;

protected:
    ~RmPresentTarget() = default;
};

} // namespace orbisk

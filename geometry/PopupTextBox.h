#pragma once

#include "platform/rm/RmTypes.h"

#include <cstdint>
#include <string_view>

namespace orbisk {

class DibTextSurface;
class FontCache;
class Node;

// The text box of a #PopupText node as last drawn: its size in pixels at the surface's top-left,
// and the colour that marks its see-through pixels.
struct PopupBox {
    int width = 0;
    int height = 0;
    uint32_t keyColor = 0;
    bool transparent = false;
};

// Draws the node's strings, one line each, in its font, colours and border on the surface's
// top-left and answers the box. A box that would be empty or larger than a surface may be is
// not drawn: its width and height are then 0.
PopupBox RenderPopupText(Node* node, FontCache& fonts, DibTextSurface& surface);

// Where a box's reference point goes on the viewport, and at what depth (0 front, 1 back).
struct ScreenPoint {
    int x = 0;
    int y = 0;
    float depth = 0;
};

enum class PopupPositionType { Local, Screen, Viewport };
PopupPositionType ParsePositionType(std::string_view text);

// The reference point of a "SCREEN" (pixels, pulled into the viewport) or "VIEWPORT"
// (fractions from the bottom-left, limited to 0 to 1) position; the position's z is the depth.
ScreenPoint ScreenPosition(
    PopupPositionType type, const float position[3], int viewportWidth, int viewportHeight);

// The reference point of a projected point given in homogeneous screen coordinates. A point
// with w = 0 goes to (0, 0) at depth 0. Points far off the viewport (as near the camera plane)
// are pulled in to margin pixels beyond its edges, where the box stays out of sight.
ScreenPoint ProjectedPosition(
    const RmVector4& screen, int viewportWidth, int viewportHeight, int margin);

// Moves (x, y) from the anchor's point of a width x height box to the box's top-left corner.
void ApplyAnchor(std::string_view anchor, int width, int height, int& x, int& y);

// True when the point lies behind the camera at cameraPosition looking along cameraDirection.
bool IsBehindCamera(RmVector world, RmVector cameraPosition, RmVector cameraDirection);

} // namespace orbisk

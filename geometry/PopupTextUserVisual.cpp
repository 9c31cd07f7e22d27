/*
 * Draws the node's text into m_surface whenever Invalidate runs and keeps the resulting size and
 * colours in m_box. CanSee and Render then each ask Place for the box's current position, so
 * movement of the camera or the node needs no new drawing. An empty box stops both before Place is
 * called.
 */
#include "geometry/PopupTextUserVisual.h"

#include "core/Node.h"
#include "core/SFString.h"
#include "core/SFVec3f.h"
#include "geometry/BrowserFonts.h"
#include "platform/rm/RmFrame.h"
#include "platform/rm/RmViewport.h"
#include "render/NodeFields.h"

namespace orbisk {

PopupTextUserVisual::PopupTextUserVisual(Node* node)
    : m_node(node)
{
    Invalidate();
}

void PopupTextUserVisual::Invalidate()
{
    m_box = RenderPopupText(m_node, CurrentFontCache(), m_surface);
}

bool PopupTextUserVisual::Place(Placement& placement) const
{
    RmRenderContext* call = Call();
    RmViewport* viewport = call ? call->GetViewport() : nullptr;
    if (!viewport || !m_node)
        return false;
    float position[3] = { 0, 0, 0 };
    ReadVec3f(m_node, { BuiltinType::PopupText, "position" }, position);
    const int width = viewport->GetWidth(), height = viewport->GetHeight();
    const PopupPositionType type
        = ParsePositionType(ReadString(m_node, { BuiltinType::PopupText, "positionType" }));
    ScreenPoint point;
    if (type == PopupPositionType::Local) {
        // Node z points out of the screen and renderer z into it, so a position z of 5 becomes -5
        // here.
        const RmVector local { position[0], position[1], -position[2] };
        if (RmFrame* camera = viewport->GetCamera()) {
            RmVector eye, direction, up;
            camera->GetPosition(nullptr, eye);
            camera->GetOrientation(nullptr, direction, up);
            if (IsBehindCamera(call->GetFrame()->Transform(local), eye, direction))
                return false;
        }
        // Device pixels, like the rest of the copy.
        RmVector4 screen = call->TransformToScreen(local);
        // x and y are still multiplied by w, so the viewport's offset must be too: with w = 2 an
        // offset of 100 takes off 200, which is 100 after the division.
        if (screen.w != 0) {
            screen.x -= viewport->GetX() * screen.w;
            screen.y -= viewport->GetY() * screen.w;
        }
        // One pixel more than the longer side, so a 200 x 50 box is held 201 pixels outside and no
        // anchor can bring it back into view.
        point = ProjectedPosition(screen, width, height, std::max(m_box.width, m_box.height) + 1);
    } else {
        point = ScreenPosition(type, position, width, height);
    }
    ApplyAnchor(ReadString(m_node, { BuiltinType::PopupText, "anchor" }), m_box.width, m_box.height,
        point.x, point.y);
    placement.x = point.x + viewport->GetX();
    placement.y = point.y + viewport->GetY();
    placement.depth = point.depth;
    return true;
}

bool PopupTextUserVisual::CanSee()
{
    Placement placement;
    RmViewport* viewport = Call() ? Call()->GetViewport() : nullptr;
    if (m_box.width <= 0 || m_box.height <= 0 || !viewport || !Place(placement))
        return false;
    const int x = placement.x - viewport->GetX(), y = placement.y - viewport->GetY();
    // A box that only touches an edge still counts as seen.
    return x + m_box.width >= 0 && x <= viewport->GetWidth() && y <= viewport->GetHeight()
        && y + m_box.height >= 0;
}

bool PopupTextUserVisual::Render()
{
    Placement placement;
    if (m_box.width <= 0 || m_box.height <= 0 || !Place(placement))
        return true;
    // Place has returned true, so Call() is not null here.
    m_surface.BlitWithDepth(*Call(), 0, 0, placement.x, placement.y, m_box.width, m_box.height,
        m_box.transparent, m_box.keyColor, placement.depth);
    return true;
}

} // namespace orbisk

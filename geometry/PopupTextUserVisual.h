#pragma once

#include "geometry/DibTextSurface.h"
#include "geometry/PopupTextBox.h"
#include "render/UserVisual.h"

namespace orbisk {

class Node;

// Draws a #PopupText node's text box on the screen: the box is drawn on a surface of its own
// whenever the node changes, and every frame copied into the render at its screen place, in
// front of what lies behind its depth. A "LOCAL" box whose point lies behind the camera is
// neither seen nor drawn. Browser thread.
class PopupTextUserVisual final : public UserVisual {
public:
    explicit PopupTextUserVisual(Node* node);

    // Draws the box again from the node's fields.
    void Invalidate() override;

    const PopupBox& GetBox() const { return m_box; }
    const DibTextSurface& GetSurface() const { return m_surface; }

protected:
    bool CanSee() override;
    bool Render() override;

private:
    struct Placement {
        int x = 0;
        int y = 0;
        float depth = 0;
    };
    // The box's top-left on the device and its depth; false behind the camera.
    bool Place(Placement& placement) const;

    Node* m_node;
    DibTextSurface m_surface;
    PopupBox m_box;
};

} // namespace orbisk

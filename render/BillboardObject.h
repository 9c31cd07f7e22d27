#pragma once

#include "render/FrameObject.h"

namespace orbisk {

class RenderSceneContext;

// The frame of a Billboard: every pass it turns about the node's axisOfRotation so that its
// front (the scene's +z) faces the viewer, or with a zero axis takes the camera's orientation.
// Registered with the scene context of the browser it is built for. Browser thread.
class BillboardObject : public FrameObject {
public:
    BillboardObject(Node* node, RenderObject* parent);
    ~BillboardObject() override;

    // eye: the camera position in the scene root's coordinates.
    void FaceViewer(const RmVector& eye);
    float GetLastAngle() const { return m_lastAngle; }

private:
    RenderSceneContext* m_context;
    float m_lastAngle = 0;
};

// The rotation that turns frame b's axes into frame a's coordinates, scale taken out.
void GetRelativeRotationMatrix(RmFrame* a, RmFrame* b, RmMatrix& out);

} // namespace orbisk

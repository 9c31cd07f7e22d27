/*
 * Turns billboard frames toward the viewer. A billboard enters itself in the scene context current
 * at its construction. FaceViewer replaces the frame's transform: with a usable axis by a rotation
 * about it, measured in the parent frame's coordinates, and with a near-zero axis by the camera's
 * orientation relative to the parent, which GetRelativeRotationMatrix supplies.
 */
#include "render/BillboardObject.h"

#include "core/SFVec3f.h"
#include "platform/rm/RmFrame.h"
#include "platform/rm/RmMath.h"
#include "render/CameraObject.h"
#include "render/D3drm.h"
#include "render/NodeFields.h"
#include "render/RenderSceneContext.h"
#include "render/RenderView.h"

#include <cmath>

namespace orbisk {

namespace {

constexpr int32_t kCombineReplace = 0;

} // namespace

// Carries a's origin and unit axis points through world space into b. Subtracting the origin drops
// the translation and leaves the rows of the a-to-b matrix, whose inverse leads from b to a.
void GetRelativeRotationMatrix(RmFrame* a, RmFrame* b, RmMatrix& out)
{
    const RmVector points[4] = { { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 }, { 0, 0, 0 } };
    RmVector inB[4];
    for (int i = 0; i < 4; ++i) {
        RmVector world;
        D3drmFrameTransform(a, &world, &points[i]);
        D3drmFrameInverseTransform(b, &inB[i], &world);
    }
    RmMatrix m;
    for (int i = 0; i < 3; ++i) {
        RmVector axis = inB[i] - inB[3];
        m.m[i][0] = axis.x, m.m[i][1] = axis.y, m.m[i][2] = axis.z, m.m[i][3] = 0;
    }
    m.m[3][0] = m.m[3][1] = m.m[3][2] = 0, m.m[3][3] = 1;
    RmMatrix inverse;
    RmInvert(m, inverse);
    for (int i = 0; i < 3; ++i) {
        double length = std::sqrt(double(inverse.m[0][i]) * inverse.m[0][i]
            + double(inverse.m[1][i]) * inverse.m[1][i]
            + double(inverse.m[2][i]) * inverse.m[2][i]);
        if (length < 1e-12)
            length = 1e-8;
        for (int j = 0; j < 3; ++j)
            inverse.m[i][j] = static_cast<float>(inverse.m[i][j] / length);
    }
    out = inverse;
}

BillboardObject::BillboardObject(Node* node, RenderObject* parent)
    : FrameObject(node, parent)
    , m_context(RenderSceneContext::Current())
{
    // The context is kept so that the destructor unregisters from the same one, whichever is
    // current by then.
    if (m_context)
        m_context->AddBillboard(this);
}

BillboardObject::~BillboardObject()
{
    if (m_context)
        m_context->RemoveBillboard(this);
}

void BillboardObject::FaceViewer(const RmVector& eye)
{
    RmFrame* frame = GetFrame();
    RmFrame* parent = frame ? frame->GetParent() : nullptr;
    if (!parent)
        return;
    const auto* axisField
        = NodeField<SFVec3f>(GetNode(), { BuiltinType::Billboard, "axisOfRotation" });
    // The renderer's z runs opposite to the node's, so the axis changes sign there.
    RmVector a = axisField ? RmVector { axisField->GetX(), axisField->GetY(), -axisField->GetZ() }
                           : RmVector { 0, 1, 0 };
    if (RmDot(a, a) < 1e-6f) {
        RenderView* view = m_context ? m_context->GetView() : nullptr;
        CameraObject* camera = view ? view->GetCamera() : nullptr;
        if (!camera || !camera->GetFrame())
            return;
        RmMatrix m;
        GetRelativeRotationMatrix(parent, camera->GetFrame(), m);
        D3drmFrameAddTransform(frame, kCombineReplace, m);
        return;
    }
    RmNormalize(a);
    RmVector v;
    D3drmFrameInverseTransform(parent, &v, &eye);
    // The eye and the front, each in the plane across the axis.
    RmVector toEye = v - a * RmDot(v, a);
    const RmVector front { 0, 0, -1 };
    RmVector f = front - a * RmDot(front, a);
    // An eye on the axis gives no direction to turn to. The limit grows with distance: 0.001 off
    // the axis at distance 1, 0.01 at distance 10.
    if (RmDot(toEye, toEye) < 1e-6f * std::max(RmDot(v, v), 1e-30f) || !RmNormalize(toEye))
        return;
    if (RmDot(f, f) < 1e-6f || !RmNormalize(f))
        return;
    // Signed angle about the axis from the front to the eye. With axis (0, 1, 0) and the eye
    // toward +x, the cross product is (0, -1, 0) and the angle -pi/2.
    float angle = std::atan2(RmDot(a, RmCross(f, toEye)), RmDot(f, toEye));
    if (angle == m_lastAngle)
        return;
    D3drmFrameAddRotation(frame, kCombineReplace, a.x, a.y, a.z, angle);
    m_lastAngle = angle;
}

} // namespace orbisk

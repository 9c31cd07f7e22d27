/*
 * Places a camera frame in the scene and derives the view volume from it. Pose setters work
 * relative to the parent frame and raise a changed flag that TakeChanged collects.
 * UpdateClipPlanes measures the scene in camera coordinates and sends front, back and field to the
 * viewport; FitScene reuses the centre and radius it stored. UpdateSlopes turns the field into
 * side slopes, on which the visibility tests and the frustum corners depend, so it has to follow a
 * change of field or aspect ratio.
 */
#include "render/CameraObject.h"

#include "core/SFFloat.h"
#include "core/SFRotation.h"
#include "core/SFVec3f.h"
#include "platform/rm/RmFrame.h"
#include "platform/rm/RmLight.h"
#include "platform/rm/RmMath.h"
#include "platform/rm/RmViewport.h"
#include "render/D3drm.h"
#include "render/FrameObject.h"
#include "render/NodeFields.h"
#include "render/RenderSceneContext.h"
#include "render/ViewportObject.h"

#include <cmath>

namespace orbisk {

namespace {

// Radians, a quarter of pi. Half of it is the 0.392699 in the constructors, whose tangent is about
// 0.414.
constexpr float kDefaultFieldOfView = 0.785398f;
// Translates the class's combine numbers (before, after, replace) to the renderer's, where replace
// is 0: combine 2 becomes 0.
constexpr int32_t kCombineOrder[3] = { 1, 2, 0 };
constexpr int32_t kDirectionalLight = 3;

float Distance(const RmVector& a, const RmVector& b)
{
    return RmLength(a - b);
}

} // namespace

CameraObject::CameraObject(RenderObject* parent)
    : RenderObject(nullptr, parent)
    , m_field(std::tan(0.392699f))
    , m_halfCos(std::cos(0.392699))
    , m_halfSin(-std::sin(0.392699))
{
    AttachRmObject(D3drmCreateFrame(FrameOfObject(parent)));
    SetPosition(0, 0, -10);
    SetOrientation(0, 0, 1, 0, 1, 0);
}

CameraObject::CameraObject(Node* viewpoint, RenderObject* parent)
    : RenderObject(viewpoint, parent)
    , m_field(std::tan(0.392699f))
    , m_halfCos(std::cos(0.392699))
    , m_halfSin(-std::sin(0.392699))
{
    AttachRmObject(D3drmCreateFrame(FrameOfObject(parent)));
    SafeApply();
    // The home pose is read back from the frame, so it is in renderer coordinates relative to the
    // parent. A later Apply moves the camera but leaves the home pose alone.
    GetOrientation(m_homeDirection, m_homeUp);
    m_homePosition = GetPosition();
}

CameraObject::~CameraObject()
{
    D3drmObjectRelease(m_headlight);
}

RmFrame* CameraObject::GetFrame() const
{
    return static_cast<RmFrame*>(GetRmObject());
}

RmFrame* CameraObject::ParentFrame() const
{
    RmFrame* frame = GetFrame();
    return frame ? frame->GetParent() : nullptr;
}

void CameraObject::Apply()
{
    Node* node = GetNode();
    const auto* position = NodeField<SFVec3f>(node, { BuiltinType::Viewpoint, "position" });
    const auto* orientation
        = NodeField<SFRotation>(node, { BuiltinType::Viewpoint, "orientation" });
    const auto* fieldOfView = NodeField<SFFloat>(node, { BuiltinType::Viewpoint, "fieldOfView" });
    RmVector p = position ? RmVector { position->GetX(), position->GetY(), position->GetZ() }
                          : RmVector { 0, 0, 10 };
    RmVector axis { 0, 0, 1 };
    float angle = 0;
    if (orientation) {
        // Mirroring z reverses the sense of rotation, so the axis's z changes sign here and the
        // angle does in the two rotations below. The position is mirrored too: the default z of 10
        // becomes -10.
        axis = { orientation->GetX(), orientation->GetY(), -orientation->GetZ() };
        angle = orientation->GetAngle();
    }
    RmVector direction = RmRotateVector({ 0, 0, 1 }, axis, -angle);
    RmVector up = RmRotateVector({ 0, 1, 0 }, axis, -angle);
    SetPosition(p.x, p.y, -p.z);
    SetOrientation(direction.x, direction.y, direction.z, up.x, up.y, up.z);

    float f = fieldOfView ? fieldOfView->GetValue() : kDefaultFieldOfView;
    m_fieldOfView = f;
    m_halfCos = std::cos(f * 0.5);
    m_halfSin = -std::sin(f * 0.5);
    // A zero or negative field of view never yields a zero field.
    float field = std::tan(f * 0.5f);
    // This also catches a NaN, and an angle between pi and 2 pi, whose half has a negative
    // tangent.
    m_field = field < 1e-7f || !std::isfinite(field) ? 1e-7f : field;
}

void CameraObject::SetPosition(float x, float y, float z)
{
    if (RmFrame* frame = GetFrame())
        D3drmFrameSetPosition(frame, ParentFrame(), x, y, z);
    m_changed = true;
}

void CameraObject::SetOrientation(float dx, float dy, float dz, float ux, float uy, float uz)
{
    if (RmFrame* frame = GetFrame())
        D3drmFrameSetOrientation(frame, ParentFrame(), dx, dy, dz, ux, uy, uz);
    m_changed = true;
}

void CameraObject::AddTranslation(int combine, float x, float y, float z)
{
    // The combine value indexes a table of three. Any other value is ignored, and the camera does
    // not count as changed.
    if (combine < 0 || combine > 2)
        return;
    if (RmFrame* frame = GetFrame())
        D3drmFrameAddTranslation(frame, kCombineOrder[combine], x, y, z);
    m_changed = true;
}

void CameraObject::AddRotation(int combine, float x, float y, float z, float angle)
{
    if (combine < 0 || combine > 2)
        return;
    if (RmFrame* frame = GetFrame())
        D3drmFrameAddRotation(frame, kCombineOrder[combine], x, y, z, angle);
    m_changed = true;
}

void CameraObject::ResetTransform()
{
    // For a camera that follows a Viewpoint this is exactly the Viewpoint's own pose, since the
    // pose is relative to the parent frame.
    SetPosition(0, 0, 0);
    SetOrientation(0, 0, 1, 0, 1, 0);
}

RmVector CameraObject::GetPosition() const
{
    RmVector position;
    if (RmFrame* frame = GetFrame())
        D3drmFrameGetPosition(frame, ParentFrame(), &position);
    return position;
}

void CameraObject::GetOrientation(RmVector& direction, RmVector& up) const
{
    direction = { 0, 0, 1 };
    up = { 0, 1, 0 };
    if (RmFrame* frame = GetFrame())
        D3drmFrameGetOrientation(frame, ParentFrame(), &direction, &up);
}

RmVector CameraObject::GetWorldPosition() const
{
    RmVector position;
    if (RmFrame* frame = GetFrame())
        D3drmFrameGetPosition(frame, frame->GetScene(), &position);
    return position;
}

void CameraObject::GetWorldOrientation(RmVector& direction, RmVector& up) const
{
    direction = { 0, 0, 1 };
    up = { 0, 1, 0 };
    if (RmFrame* frame = GetFrame())
        D3drmFrameGetOrientation(frame, frame->GetScene(), &direction, &up);
}

void CameraObject::FollowViewpoint(CameraObject* viewpoint)
{
    // A null viewpoint leaves the camera under its present parent, and the camera itself is
    // refused because it cannot be its own parent.
    if (!viewpoint || viewpoint == this)
        return;
    RmFrame* frame = GetFrame();
    RmFrame* parentFrame = viewpoint->GetFrame();
    if (frame && parentFrame)
        D3drmFrameAddChild(parentFrame, frame);
    // The object tree has to change along with the frame tree, because GetFollowedCamera finds the
    // Viewpoint's camera through the object's parent.
    SetParent(viewpoint);
}

CameraObject* CameraObject::GetFollowedCamera() const
{
    return As<CameraObject>(GetParent());
}

void CameraObject::UpdateClipPlanes()
{
    // The old values decide below what is sent to the viewport. ForgetClipPlanes zeroes them, so a
    // nonzero result then counts as new.
    float oldFront = m_front, oldBack = m_back, oldField = m_field;
    RmViewport* viewport = m_viewport ? m_viewport->GetViewport() : nullptr;
    RmFrame* frame = GetFrame();
    if (!m_context || !viewport || !frame)
        return;

    RmVector centre = m_context->GetBoundsCentre();
    RmVector corner1 = m_context->GetBoundsMin(), corner2 = m_context->GetBoundsMax();
    D3drmFrameInverseTransform(frame, &m_sceneCentre, &centre);
    RmVector local1, local2;
    D3drmFrameInverseTransform(frame, &local1, &corner1);
    D3drmFrameInverseTransform(frame, &local2, &corner2);
    // The scene is taken as a sphere with half the bounds' diagonal as radius. With a centre depth
    // of 20 and a diagonal of 10, the radius is 5, the back plane 25 and the front, if nothing is
    // hit, 0.5.
    m_sceneRadius = std::max(0.5f * Distance(local1, local2), 1e-6f);
    m_centreDepth = m_sceneCentre.z;
    float back = std::max(m_centreDepth + m_sceneRadius, 1e-7f);

    // How far the nearest geometry straight ahead is.
    RmFrame* root = D3drmFrameGetScene(frame);
    RmVector position, direction, up;
    D3drmFrameGetPosition(frame, root, &position);
    D3drmFrameGetOrientation(frame, root, &direction, &up);
    double distance = 1e38;
    bool hit = false;
    if (FrameObject* rootObject = m_context->GetRootObject()) {
        hit = rootObject->EstimateNearDistance(
            position, position + direction, distance, m_halfCos, m_halfSin);
        if (distance < 1e-7)
            distance = 1e-7;
    }
    float front = m_sceneRadius * 0.1f;
    if (hit) {
        // The estimate is in world units but the front plane is in camera units. The world length
        // of one camera unit converts it: a distance of 6 at scale 2 gives a front of 3. A scale
        // near zero keeps the radius-based front.
        RmVector ahead { 0, 0, 1 }, origin { 0, 0, 0 }, worldAhead, worldOrigin;
        D3drmFrameTransform(frame, &worldAhead, &ahead);
        D3drmFrameTransform(frame, &worldOrigin, &origin);
        float scale = Distance(worldAhead, worldOrigin);
        if (scale > 1e-6f)
            front = static_cast<float>(distance / scale);
        if (front < 1e-6f)
            front = 1e-6f;
    }
    // A positive collision radius is a lower limit for the front plane.
    float radius = m_context->GetCollisionRadius();
    if (radius > 0 && radius > front)
        front = radius;
    if (front > back)
        back = front + 1e-7f;

    m_front = front;
    m_back = back;
    if (m_front != oldFront)
        D3drmViewportSetFront(viewport, m_front);
    const CameraObject* followed = GetFollowedCamera();
    float field = followed ? followed->m_field : m_field;
    float aspect = m_viewport->GetAspectRatio();
    field = aspect > 1 ? field * aspect : field / aspect;
    m_field = field;
    // The viewport takes the field as an extent on the front plane, slope times front distance, so
    // it has to be sent again when only the front moves. A field of 0.6 with the front at 0.5
    // gives 0.3.
    if (m_field != oldField || m_front != oldFront)
        D3drmViewportSetField(viewport, m_field * m_front);
    if (m_back != oldBack)
        D3drmViewportSetBack(viewport, m_back);
    // Returns the reference from D3drmFrameGetScene. An early return added above this line, after
    // root is fetched, would leak it.
    D3drmObjectRelease(root);
}

void CameraObject::FitScene()
{
    float aspect = m_viewport ? m_viewport->GetAspectRatio() : 1.0f;
    if (aspect < 1)
        aspect = 1 / aspect;
    RmFrame* frame = GetFrame();
    if (!frame)
        return;
    // The stored centre is in the camera's coordinates at the last clip-plane update, so the
    // camera must not have moved since. It goes through world space into the parent's coordinates,
    // which SetPosition expects.
    RmVector world, p = m_sceneCentre;
    D3drmFrameTransform(frame, &world, &m_sceneCentre);
    if (RmFrame* parent = ParentFrame())
        D3drmFrameInverseTransform(parent, &p, &world);
    else
        p = world;
    // Steps back along z by 2.5 radii times the window's longer-to-shorter ratio: a radius of 4 at
    // ratio 1.5 gives 15. A scene with almost no extent gets a fixed z of -10.
    float z = m_sceneRadius < 0.0001f ? -10.0f : p.z - aspect * m_sceneRadius * 2.5f;
    SetPosition(p.x, p.y, z);
    SetOrientation(0, 0, 1, 0, 1, 0);
    UpdateClipPlanes();
}

void CameraObject::SetHeadlight(bool on)
{
    RmFrame* frame = GetFrame();
    // Without a frame, or when the light is already in the wanted state, nothing changes. A failed
    // creation leaves m_headlight null, so a later call tries again.
    if (!frame || on == (m_headlight != nullptr))
        return;
    if (on) {
        m_headlight = D3drmCreateLightRGB(kDirectionalLight, 1, 1, 1);
        if (m_headlight)
            D3drmFrameAddLight(frame, m_headlight);
    } else {
        D3drmFrameDeleteLight(frame, m_headlight);
        D3drmObjectRelease(m_headlight);
        m_headlight = nullptr;
    }
    m_changed = true;
}

void CameraObject::UpdateSlopes()
{
    float aspect = m_viewport ? m_viewport->GetAspectRatio() : 1.0f;
    // The field belongs to the larger side and the aspect ratio is height over width. At ratio 1.5
    // a field of 0.621 gives slopes of 0.621 for y and 0.414 for x.
    if (aspect >= 1) {
        m_slopeY = m_field;
        m_slopeX = m_field / aspect;
    } else {
        m_slopeX = m_field;
        m_slopeY = aspect * m_field;
    }
}

bool CameraObject::IsPointVisible(const RmVector& world) const
{
    RmFrame* frame = GetFrame();
    if (!frame)
        return false;
    RmVector p;
    D3drmFrameInverseTransform(frame, &p, &world);
    // A point on the front or back plane counts as visible, one on a side plane does not. With a
    // slope of 0.414, at depth 10 x must stay below 4.14 either way.
    return m_front <= p.z && !(p.z > m_back) && p.z * m_slopeX > std::fabs(p.x)
        && p.z * m_slopeY > std::fabs(p.y);
}

bool CameraObject::IsSegmentVisible(const RmVector& worldP, const RmVector& worldQ) const
{
    RmFrame* frame = GetFrame();
    if (!frame)
        return false;
    RmVector p, q;
    D3drmFrameInverseTransform(frame, &p, &worldP);
    D3drmFrameInverseTransform(frame, &q, &worldQ);
    // Normals of the four side planes, which all pass through the camera. Only crossings with
    // these count, so a segment wholly inside the volume gives false and its ends need
    // IsPointVisible.
    const RmVector normals[4]
        = { { 0, 1, -m_slopeY }, { 0, -1, -m_slopeY }, { 1, 0, -m_slopeX }, { -1, 0, -m_slopeX } };
    RmVector d = q - p, w = RmVector {} - p;
    for (int i = 0; i < 4; ++i) {
        float dn = RmDot(d, normals[i]);
        // A segment parallel to the plane has no single crossing, and the division below would
        // blow up.
        if (std::fabs(dn) < 1e-8f)
            continue;
        // With slope x 0.5, a segment from (0, 0, 10) to (10, 0, 10) meets the plane of normal (1,
        // 0, -0.5) at t = 5 / 10, the point (5, 0, 10).
        float t = RmDot(w, normals[i]) / dn;
        if (t < 0 || t > 1)
            continue;
        RmVector x = p + d * t;
        if (!(m_front < x.z && x.z < m_back))
            continue;
        float across = i < 2 ? std::fabs(x.x) : std::fabs(x.y);
        if (x.z * m_field > across)
            return true;
    }
    return false;
}

void CameraObject::GetFrustumCorners(RmVector corners[8]) const
{
    RmFrame* frame = GetFrame();
    // The signs go round the rectangle, so consecutive corners share an edge. Corners 0 to 3 lie
    // on the front plane, and corner i + 4 is on the back plane along the same edge of the volume.
    const float signs[4][2] = { { 1, 1 }, { 1, -1 }, { -1, -1 }, { -1, 1 } };
    for (int plane = 0; plane < 2; ++plane) {
        float z = plane == 0 ? m_front : m_back;
        for (int i = 0; i < 4; ++i) {
            RmVector local { signs[i][0] * m_slopeX * z, signs[i][1] * m_slopeY * z, z };
            RmVector& out = corners[plane * 4 + i];
            // Without a frame the corners stay in camera coordinates.
            out = local;
            if (frame)
                D3drmFrameTransform(frame, &out, &local);
        }
    }
}

bool CameraObject::TakeChanged()
{
    // Reading clears the flag, so a second caller would miss the change. It starts out true, so a
    // new camera reports one.
    bool changed = m_changed;
    m_changed = false;
    return changed;
}

} // namespace orbisk

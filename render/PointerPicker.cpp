/*
 * Maps a pointer position to the geometry under it and turns that into calls on sensors. Pick asks
 * the viewport for the visual at a pixel, looks up the sensors through that visual's frame, and
 * stores point, normal and matrices for later use. The press and move handlers refresh this record
 * first, then call the tracked sensors, then the untracked ones on the hit list; a release picks
 * nothing and reaches tracked sensors only. The Intersect functions combine the current pointer
 * position with the matrix kept by the last pick, so they depend on both being up to date.
 * NodePicker uses the same viewport pick but keeps no hit between calls.
 */
#include "render/PointerPicker.h"

#include "core/Node.h"
#include "platform/rm/RmFrame.h"
#include "platform/rm/RmMath.h"
#include "render/CameraObject.h"
#include "render/D3drm.h"
#include "render/FrameObject.h"
#include "render/NavigationView.h"
#include "render/ViewportObject.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace orbisk {

namespace {

// A cast across to the sensor interface, which Node itself does not offer. It gives null for a
// null node or one that is no sensor, so callers test the result.
PointingSensor* SensorOf(Node* node)
{
    return dynamic_cast<PointingSensor*>(node);
}

RmViewport* ViewportOf(NavigationView* view)
{
    ViewportObject* viewport = view ? view->GetViewport() : nullptr;
    return viewport ? viewport->GetViewport() : nullptr;
}

// Each path that creates a hit ends here, failed picks included. Hits start zeroed, so vertices is
// null when the pick did not fill it, and free ignores null.
void ReleaseHit(ViewportPickHit& hit)
{
    D3drmObjectRelease(hit.visual);
    D3drmObjectRelease(hit.frame);
    std::free(hit.vertices);
}

} // namespace

PointerPicker::PointerPicker(NavigationView* view)
    : m_view(view)
    , m_sensorWorld(RmIdentity())
    , m_sensorInverse(RmIdentity())
{
}

PointerPicker::~PointerPicker() = default;

// The list only tells PickIfWanted whether picking is worthwhile; events reach sensors through the
// tracked and hit lists. Duplicates are kept, and RemoveSensor takes out one entry at a time.
void PointerPicker::AddSensor(Node* sensor)
{
    if (sensor)
        m_sensors.push_back(sensor);
}

void PointerPicker::RemoveSensor(Node* sensor)
{
    auto found = std::find(m_sensors.begin(), m_sensors.end(), sensor);
    if (found != m_sensors.end())
        m_sensors.erase(found);
    // This also works in the middle of a dispatch: DispatchTracked checks m_tracked before each
    // call and passes over a sensor that has left it.
    if (auto* pointing = SensorOf(sensor))
        StopTracking(pointing);
    // The hit group's sensor list may go with the sensor's group: the next pick looks it up again.
    m_hitSensors = nullptr;
    m_hitOwner = nullptr;
    // Needed because the next pick may hit the same visual, and would then keep the null list set
    // above.
    m_hitStale = true;
}

void PointerPicker::StartTracking(PointingSensor* sensor)
{
    // New sensors go to the front, which gives the newest-first order of dispatch. One already
    // tracked keeps its place.
    if (sensor && std::find(m_tracked.begin(), m_tracked.end(), sensor) == m_tracked.end())
        m_tracked.insert(m_tracked.begin(), sensor);
}

void PointerPicker::StopTracking(PointingSensor* sensor)
{
    auto found = std::find(m_tracked.begin(), m_tracked.end(), sensor);
    if (found != m_tracked.end())
        m_tracked.erase(found);
}

void PointerPicker::Reset()
{
    m_hitSensors = nullptr;
    m_hitOwner = nullptr;
    m_tracked.clear();
    ClearHit();
    m_dragged = m_buttonDown = m_pickFrozen = false;
}

void PointerPicker::ClearHit()
{
    // With no visual remembered, the next pick that finds one sees a change and looks up sensors
    // and matrices afresh.
    m_hitVisual = nullptr;
    m_hitFrame = nullptr;
    m_hitSensors = nullptr;
    m_hitOwner = nullptr;
    m_hasSensorFrame = false;
    m_sensorWorld = m_sensorInverse = RmIdentity();
}

RmVector PointerPicker::ToSensorFrame(const RmVector& world) const
{
    return m_hasSensorFrame ? RmTransformPoint(world, m_sensorInverse) : world;
}

// The result may not have unit length when the frame is scaled; Pick normalises the normal
// afterwards.
RmVector PointerPicker::DirectionToSensorFrame(const RmVector& world) const
{
    return m_hasSensorFrame ? RmTransformDirection(world, m_sensorInverse) : world;
}

bool PointerPicker::Pick(int32_t x, int32_t y)
{
    // While frozen, the whole hit record stays as it was and the call still reports success,
    // whatever is under the pointer now.
    if (m_pickFrozen)
        return true;
    RmViewport* viewport = ViewportOf(m_view);
    ViewportPickHit hit {};
    if (!viewport || D3drmViewportPick(viewport, &hit, x, y) != kRmOk) {
        ReleaseHit(hit);
        ClearHit();
        return false;
    }
    // A visual that belongs to no scene render object counts as a miss and clears the record.
    auto* object = As<SceneRenderObject>(RenderObject::FromRmObject(hit.visual));
    if (!object) {
        ReleaseHit(hit);
        ClearHit();
        return false;
    }
    m_hitFrame = hit.frame;
    m_hitScreen = { hit.x, hit.y, hit.z, 1.0f };
    // As long as the pointer stays on one visual, the sensor list and both matrices are reused.
    // The comparison needs the previous visual, so m_hitVisual is only updated further down.
    if (hit.visual != m_hitVisual || m_hitStale) {
        m_hitStale = false;
        FrameObject* owner = nullptr;
        // A visual answers with its frame's sensors.
        auto* frameObject = As<FrameObject>(object);
        if (!frameObject)
            frameObject = As<FrameObject>(object->GetParent());
        m_hitSensors = frameObject ? frameObject->FindEnabledSensors(owner) : nullptr;
        m_hitOwner = owner;
        // The drag projections keep the owner's world transform as it was at the hit.
        RmFrame* frame = owner ? owner->GetFrame() : nullptr;
        // With no enabled sensor found, coordinates are taken relative to the parent of the hit
        // frame, or to the hit frame itself when it has no parent.
        if (!frame && hit.frame)
            frame = hit.frame->GetParent() ? hit.frame->GetParent() : hit.frame;
        m_hasSensorFrame = frame != nullptr;
        m_sensorWorld = frame ? frame->GetWorldMatrix() : RmIdentity();
        // A matrix without an inverse, such as one scaled to zero along an axis, leaves points and
        // directions in world coordinates.
        if (!RmInvert(m_sensorWorld, m_sensorInverse))
            m_hasSensorFrame = false;
    }
    RmVector world;
    D3drmViewportInverseTransform(viewport, &world, &m_hitScreen);
    m_hitPoint = ToSensorFrame(world);
    // The layer gives the surface's own normal and texture coordinate at the hit.
    m_hitNormal = DirectionToSensorFrame(hit.normal);
    // A normal that cannot be normalised is replaced by the z axis, so readers get a unit vector
    // either way.
    if (!RmNormalize(m_hitNormal))
        m_hitNormal = { 0, 0, 1 };
    m_hitU = hit.u;
    m_hitV = hit.v;
    m_hitVisual = hit.visual;
    // The last use of hit: its references are given up here, while m_hitVisual and m_hitFrame keep
    // the bare pointers.
    ReleaseHit(hit);
    return true;
}

bool PointerPicker::PickIfWanted(int32_t x, int32_t y)
{
    // When the pick is skipped, the earlier hit record is left alone rather than cleared. Go-to
    // mode needs a hit even in a world without sensors.
    if (m_sensors.empty() && !(m_view && m_view->GetNavigationMode() == NavigationView::kGoTo))
        return false;
    return Pick(x, y);
}

int32_t PointerPicker::DispatchTracked(Dispatch kind, int32_t x, int32_t y)
{
    // A sensor may stop tracking, or make another stop, from inside its call: walk a copy and
    // skip those no longer tracked. One that starts tracking now is not called again.
    m_dispatching.assign(m_tracked.begin(), m_tracked.end());
    int32_t result = 0;
    for (size_t i = 0; i < m_dispatching.size(); ++i) {
        PointingSensor* sensor = m_dispatching[i];
        // The pointer is only compared, not followed, until it is found in m_tracked, so a sensor
        // dropped by an earlier call is not touched.
        if (std::find(m_tracked.begin(), m_tracked.end(), sensor) == m_tracked.end())
            continue;
        switch (kind) {
        case Dispatch::Press:
            // A sensor tracked for hovering takes the press only when it is over its group.
            if (sensor->IsPressed() || IsHitSensor(sensor))
                result |= sensor->OnPointerDown(x, y);
            break;
        case Dispatch::Drag:
            result |= sensor->OnPointerMove(x, y);
            break;
        case Dispatch::Release:
            sensor->OnPointerUp(x, y);
            break;
        }
    }
    // The sensors' answers are combined bit by bit; a release contributes nothing and gives 0.
    return result;
}

bool PointerPicker::IsHitSensor(const PointingSensor* sensor) const
{
    if (!m_hitSensors)
        return false;
    // Each node is cast before comparing, since a node and its sensor interface are different base
    // parts of one object and may have different addresses.
    return std::any_of(m_hitSensors->begin(), m_hitSensors->end(),
        [sensor](Node* node) { return SensorOf(node) == sensor; });
}

int32_t PointerPicker::OnPointerDown(int32_t x, int32_t y, bool ctrlHeld)
{
    // A press with Ctrl held starts nothing: no press position, no button state, no sensor call.
    // The drag hover flag returns with the next move over a drag sensor.
    if (ctrlHeld) {
        if (m_view) {
            m_view->SetHoverFlags(m_view->GetHoverFlags() & ~kOverDragSensor);
            m_view->UpdateCursor();
        }
        return 0;
    }
    // The view applies moves once per pass, so a press may come before the move that brought the
    // pointer to it (a tap, a remote desktop, a move and a click sent together): that move is
    // handled first, in order, so the sensors the pointer left hear it leave before the press.
    if (x != m_currentX || y != m_currentY)
        OnPointerMove(x, y, false);
    m_pressX = m_currentX = x;
    m_pressY = m_currentY = y;
    m_dragged = false;
    m_buttonDown = true;
    m_moved = false;
    // Picks again even if the pointer has not moved, so the press is judged against the scene as
    // it is now.
    PickIfWanted(x, y);
    // Copied before any sensor is called, because a sensor may read the press point from its
    // OnPointerDown, and IntersectPlaneY takes its height from it.
    m_pressHitPoint = m_hitPoint;
    int32_t result = DispatchTracked(Dispatch::Press, x, y);
    // Read only after the dispatch, since a sensor removed during it sets the list to null. Below,
    // IsTracked keeps a sensor that belongs to the tracked pass from hearing the same press twice.
    if (m_hitSensors) {
        // A copy: a press may change the group's sensors.
        std::vector<Node*> sensors = *m_hitSensors;
        for (Node* node : sensors) {
            PointingSensor* sensor = SensorOf(node);
            if (sensor && !sensor->IsTracked())
                result |= sensor->OnPointerDown(x, y);
        }
    }
    return result;
}

int32_t PointerPicker::OnPointerMove(int32_t x, int32_t y, bool)
{
    m_moved = x != m_currentX || y != m_currentY;
    m_currentX = x;
    m_currentY = y;
    // One pixel is enough, and returning does not undo it: after a press at (100, 50), a move to
    // (101, 50) sets the flag and a move back to (100, 50) leaves it set.
    if (m_buttonDown && !m_dragged && (x != m_pressX || y != m_pressY))
        m_dragged = true;
    PickIfWanted(x, y);
    if (m_hitSensors) {
        // Sensors learn the visual before the move calls below, so their OnPointerMove can already
        // use it.
        for (Node* node : *m_hitSensors) {
            if (PointingSensor* sensor = SensorOf(node))
                sensor->SetHitObject(m_hitVisual);
        }
    }
    int32_t result = DispatchTracked(Dispatch::Drag, x, y);
    bool wasOverDragSensor = m_overDragSensor, wasOverAnchor = m_overAnchor;
    m_overDragSensor = m_overAnchor = false;
    if (m_hitSensors) {
        std::vector<Node*> sensors = *m_hitSensors;
        for (Node* node : sensors) {
            PointingSensor* sensor = SensorOf(node);
            if (!sensor)
                continue;
            if (sensor->IsDragSensor())
                m_overDragSensor = true;
            else
                m_overAnchor = true;
            if (!sensor->IsTracked())
                result |= sensor->OnPointerMove(x, y);
        }
    }
    if (m_view) {
        // Only the two bits owned here change, and a bit is cleared only if the previous move had
        // set it. Going from a drag sensor to an anchor turns 0x200 into 0x100 and leaves other
        // bits alone.
        int32_t flags = m_view->GetHoverFlags();
        if (m_overDragSensor)
            flags |= kOverDragSensor;
        else if (wasOverDragSensor)
            flags &= ~kOverDragSensor;
        if (m_overAnchor)
            flags |= kOverAnchor;
        else if (wasOverAnchor)
            flags &= ~kOverAnchor;
        m_view->SetHoverFlags(flags);
        m_view->UpdateCursor();
    }
    return result;
}

void PointerPicker::OnPointerUp(int32_t x, int32_t y)
{
    m_currentX = x;
    m_currentY = y;
    // A release away from the press point counts as a drag even if no move came between. The flag
    // is settled before the dispatch, so sensors can tell a click from a drag.
    if (m_buttonDown && !m_dragged && (x != m_pressX || y != m_pressY))
        m_dragged = true;
    m_buttonDown = false;
    m_moved = false;
    DispatchTracked(Dispatch::Release, x, y);
}

void PointerPicker::PointerRay(RmVector& farPoint, RmVector& nearPoint, RmVector& direction) const
{
    RmViewport* viewport = ViewportOf(m_view);
    RmVector nearWorld, farWorld;
    if (viewport) {
        // Two depths on the same pixel, 0.1 nearer and 0.9 farther, give two points of the ray.
        // The position is the stored one, which is why the handlers update it before calling
        // sensors.
        RmVector4 nearScreen { float(m_currentX), float(m_currentY), 0.1f, 1.0f };
        RmVector4 farScreen { float(m_currentX), float(m_currentY), 0.9f, 1.0f };
        D3drmViewportInverseTransform(viewport, &nearWorld, &nearScreen);
        D3drmViewportInverseTransform(viewport, &farWorld, &farScreen);
    }
    nearPoint = ToSensorFrame(nearWorld);
    farPoint = ToSensorFrame(farWorld);
    direction = farPoint - nearPoint;
    RmNormalize(direction);
}

float PointerPicker::RayAngleToAxis() const
{
    RmVector farPoint, nearPoint, d;
    PointerRay(farPoint, nearPoint, d);
    // The absolute value makes both directions along the axis equal, so the result runs from 0
    // (along y) to pi/2 (across it); d.y = -0.5 gives about 1.047. Rounding could push the value
    // just above 1, where acos has no result, hence the limit.
    return std::acos(std::min(std::fabs(d.y), 1.0f));
}

int32_t PointerPicker::IntersectPlaneZ0(RmVector& out) const
{
    RmVector farPoint, p, d;
    PointerRay(farPoint, p, d);
    if (d.z == 0) {
        out = m_hitPoint;
        return 0;
    }
    // Solves p.z + t * d.z = 0. With p = (0, 0, 10) and d = (0.6, 0, -0.8), t is 12.5 and the
    // point is (7.5, 0, 0).
    float t = -p.z / d.z;
    out = { p.x + t * d.x, p.y + t * d.y, 0 };
    return 1;
}

int32_t PointerPicker::IntersectPlaneY(RmVector& out) const
{
    RmVector farPoint, p, d;
    PointerRay(farPoint, p, d);
    if (d.y == 0) {
        out = m_hitPoint;
        return 0;
    }
    // The plane goes through the press hit point. With that point at y = 2, p.y = 10 and d.y =
    // -0.8, t is 10.
    float t = (m_pressHitPoint.y - p.y) / d.y;
    out = p + d * t;
    return 1;
}

int32_t PointerPicker::IntersectCylinder(float radius, RmVector& out) const
{
    RmVector farPoint, p, d;
    PointerRay(farPoint, p, d);
    if (d.y == 1 || d.y == -1) {
        out = m_hitPoint;
        return 0;
    }
    // The quadratic in x and z with half the usual b, so the roots are (-b ± sqrt(disc)) / a and
    // the smaller one is the near side. Radius 1, p = (0, 0, 5), d = (0, 0, -1) give a = 1, b =
    // -5, c = 24, t = 4 and the point (0, 0, 1). Testing a > 0 prevents a division by zero for a
    // ray almost along the axis.
    float a = d.x * d.x + d.z * d.z;
    float b = p.x * d.x + p.z * d.z;
    float c = p.x * p.x + p.z * p.z - radius * radius;
    float disc = b * b - a * c;
    if (disc >= 0 && a > 0) {
        out = p + d * ((-b - std::sqrt(disc)) / a);
        return 1;
    }
    // The point of the ray's line nearest the local origin, pushed out to the radius.
    RmVector nearest = p - d * RmDot(d, p);
    float length = RmLength(nearest);
    out = length > 0 ? nearest * (radius / length) : RmVector { radius, 0, 0 };
    return 0;
}

int32_t PointerPicker::IntersectSphere(float radius, RmVector& out) const
{
    RmVector farPoint, p, d;
    PointerRay(farPoint, p, d);
    float b = RmDot(d, p);
    // The direction has unit length, so the quadratic's leading factor is 1 and drops out. Radius
    // 2, p = (0, 0, 10), d = (0, 0, -1) give disc = 4, t = 8 and the point (0, 0, 2).
    float disc = b * b - (RmDot(p, p) - radius * radius);
    if (disc >= 0) {
        out = p + d * (-b - std::sqrt(disc));
        return 1;
    }
    // Beside the sphere: the plane through the centre facing the camera, out to the radius.
    RmVector n { 0, 0, 1 };
    if (CameraObject* camera = m_view ? m_view->GetCamera() : nullptr) {
        RmVector direction, up;
        camera->GetWorldOrientation(direction, up);
        n = DirectionToSensorFrame(direction);
    }
    float nd = RmDot(n, d);
    // The length of n cancels in the quotient, so it need not be normalised. With radius 2, p =
    // (3, 0, 10) and n = d = (0, 0, -1), the ray meets the plane at (3, 0, 0), which is then
    // pulled in to (2, 0, 0).
    RmVector onPlane = nd != 0 ? p + d * (-RmDot(n, p) / nd) : p;
    if (!RmNormalize(onPlane))
        onPlane = { 0, 0, -1 };
    out = onPlane * radius;
    return 1;
}

void NodePicker::AddPickable(Node* node)
{
    // The set refuses a second insertion, so a node added twice is held by one reference.
    if (node && m_pickable.insert(node).second)
        m_held.emplace_back(node);
}

Node* NodePicker::FindPickable(Node* node) const
{
    // Depth first up the parents; a node met again is not searched twice.
    std::vector<Node*> pending { node };
    std::unordered_set<Node*> seen;
    while (!pending.empty()) {
        Node* current = pending.back();
        pending.pop_back();
        if (!current || !seen.insert(current).second)
            continue;
        if (m_pickable.count(current))
            return current;
        const auto& parents = current->GetParents();
        // Pushed in reverse so that the first parent is popped first. Its whole ancestry is
        // searched before the second parent, so a registered node above the first wins over the
        // second parent itself.
        for (auto parent = parents.rbegin(); parent != parents.rend(); ++parent)
            pending.push_back(*parent);
    }
    return nullptr;
}

void NodePicker::Pick(int32_t x, int32_t y, PickResult& result)
{
    RmViewport* viewport = ViewportOf(m_view);
    if (!viewport)
        return;
    // Without a viewport the result is left untouched; from here on a miss shows as a null node,
    // with the other members unchanged.
    result.node = nullptr;
    ViewportPickHit hit {};
    if (D3drmViewportPick(viewport, &hit, x, y) != kRmOk) {
        ReleaseHit(hit);
        return;
    }
    RenderObject* object = RenderObject::FromRmObject(hit.visual);
    Node* node = object ? FindPickable(object->GetNode()) : nullptr;
    if (node) {
        RmVector world;
        RmVector4 screen { hit.x, hit.y, hit.z, 1.0f };
        D3drmViewportInverseTransform(viewport, &world, &screen);
        result.node = node;
        // World coordinates, unlike the points PointerPicker keeps in its sensor frame.
        result.point[0] = world.x, result.point[1] = world.y, result.point[2] = world.z;
        result.normal[0] = hit.normal.x, result.normal[1] = hit.normal.y;
        result.normal[2] = hit.normal.z;
        result.texCoord[0] = hit.u, result.texCoord[1] = hit.v;
    }
    ReleaseHit(hit);
}

} // namespace orbisk

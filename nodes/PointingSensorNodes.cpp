/*
 * Turns the pointer's presses, moves and releases into the events of the touch, plane, sphere and
 * cylinder sensors. A press starts tracking and freezes the pick; moves are then compared with the
 * last position or point, and a release or EndPress undoes both the freeze and the press. The drag
 * sensors share one sequence in DragSensorNode, which calls StartDrag and TakePress at a press,
 * DragTo for moves and StoreOffset at the end. Their drags are incremental: DragTo adds the step
 * from m_previous to the running value and then moves m_previous on.
 */
#include "nodes/PointingSensorNodes.h"

#include "core/BuiltinNodeTypes.h"
#include "core/EventManager.h"
#include "core/SFBool.h"
#include "core/SFFloat.h"
#include "core/SFRotation.h"
#include "core/SFTime.h"
#include "core/SFVec2f.h"
#include "core/SFVec3f.h"
#include "core/SceneContext.h"
#include "nodes/SensorView.h"
#include "platform/rm/RmMath.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orbisk {

namespace {

enum TouchEventOut : int32_t {
    kTouchEnabled = BuiltinEventOutIndex(BuiltinType::TouchSensor, "enabled_changed"),
    kTouchHitNormal = BuiltinEventOutIndex(BuiltinType::TouchSensor, "hitNormal_changed"),
    kTouchHitPoint = BuiltinEventOutIndex(BuiltinType::TouchSensor, "hitPoint_changed"),
    kTouchHitTexCoord = BuiltinEventOutIndex(BuiltinType::TouchSensor, "hitTexCoord_changed"),
    kTouchIsActive = BuiltinEventOutIndex(BuiltinType::TouchSensor, "isActive"),
    kTouchIsOver = BuiltinEventOutIndex(BuiltinType::TouchSensor, "isOver"),
    kTouchTime = BuiltinEventOutIndex(BuiltinType::TouchSensor, "touchTime"),
};
enum PlaneEventOut : int32_t {
    kPlaneAutoOffset = BuiltinEventOutIndex(BuiltinType::PlaneSensor, "autoOffset_changed"),
    kPlaneEnabled = BuiltinEventOutIndex(BuiltinType::PlaneSensor, "enabled_changed"),
    kPlaneMaxPosition = BuiltinEventOutIndex(BuiltinType::PlaneSensor, "maxPosition_changed"),
    kPlaneMinPosition = BuiltinEventOutIndex(BuiltinType::PlaneSensor, "minPosition_changed"),
    kPlaneOffset = BuiltinEventOutIndex(BuiltinType::PlaneSensor, "offset_changed"),
    kPlaneIsActive = BuiltinEventOutIndex(BuiltinType::PlaneSensor, "isActive"),
    kPlaneTrackPoint = BuiltinEventOutIndex(BuiltinType::PlaneSensor, "trackPoint_changed"),
    kPlaneTranslation = BuiltinEventOutIndex(BuiltinType::PlaneSensor, "translation_changed"),
};
enum SphereEventOut : int32_t {
    kSphereAutoOffset = BuiltinEventOutIndex(BuiltinType::SphereSensor, "autoOffset_changed"),
    kSphereEnabled = BuiltinEventOutIndex(BuiltinType::SphereSensor, "enabled_changed"),
    kSphereOffset = BuiltinEventOutIndex(BuiltinType::SphereSensor, "offset_changed"),
    kSphereIsActive = BuiltinEventOutIndex(BuiltinType::SphereSensor, "isActive"),
    kSphereRotation = BuiltinEventOutIndex(BuiltinType::SphereSensor, "rotation_changed"),
    kSphereTrackPoint = BuiltinEventOutIndex(BuiltinType::SphereSensor, "trackPoint_changed"),
};
enum CylinderEventOut : int32_t {
    kCylinderAutoOffset = BuiltinEventOutIndex(BuiltinType::CylinderSensor, "autoOffset_changed"),
    kCylinderDiskAngle = BuiltinEventOutIndex(BuiltinType::CylinderSensor, "diskAngle_changed"),
    kCylinderEnabled = BuiltinEventOutIndex(BuiltinType::CylinderSensor, "enabled_changed"),
    kCylinderMaxAngle = BuiltinEventOutIndex(BuiltinType::CylinderSensor, "maxAngle_changed"),
    kCylinderMinAngle = BuiltinEventOutIndex(BuiltinType::CylinderSensor, "minAngle_changed"),
    kCylinderOffset = BuiltinEventOutIndex(BuiltinType::CylinderSensor, "offset_changed"),
    kCylinderIsActive = BuiltinEventOutIndex(BuiltinType::CylinderSensor, "isActive"),
    kCylinderRotation = BuiltinEventOutIndex(BuiltinType::CylinderSensor, "rotation_changed"),
    kCylinderTrackPoint = BuiltinEventOutIndex(BuiltinType::CylinderSensor, "trackPoint_changed"),
};

// The node owns the stored value: it is allocated on first use, assigned in place afterwards, and
// released through the class's kFields table in its destructor.
template <typename Value> void Store(Value*& stored, const Value& value)
{
    if (stored)
        stored->Assign(value);
    else
        stored = new Value(value);
}

// The comparison is exact, without a tolerance, so the smallest difference counts as a move.
bool SamePoint(const RmVector& a, const RmVector& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

// The fallback stands in for a field that has no value. Callers pass 0 for a minimum and -1 for a
// maximum, an empty range that turns clamping off.
float ValueOf(const SFFloat* value, float otherwise)
{
    return value ? value->GetValue() : otherwise;
}

// Gives the event manager's time, or 0 when there is no scene context or manager.
double FrameTime()
{
    SceneContext* context = SceneContext::Current();
    EventManager* clock = context ? context->GetEventManager() : nullptr;
    return clock ? clock->GetNow() : 0.0;
}

} // namespace

// TouchSensor.

const NodeFieldBinding TouchSensorNode::kFields[] = {
    BindField<&TouchSensorNode::m_enabled>("enabled"),
};
const NodeEventBinding TouchSensorNode::kEvents[] = {
    BindEventIn<&TimeDependentNode::SetEnabled>("enabled"),
};
const NodeClassDescriptor TouchSensorNode::kClass
    = { "TouchSensor", &MakeNode<TouchSensorNode>, kFields, kEvents };

TouchSensorNode::TouchSensorNode()
    : PointingSensorNode(kTouchIsActive)
{
    // An inherited member, so it is set in the body and not in the initializer list.
    m_enabledEventOut = kTouchEnabled;
}

TouchSensorNode::~TouchSensorNode()
{
    DeleteFieldValues(*this, kFields);
}

bool TouchSensorNode::Enabled() const
{
    return !m_enabled || m_enabled->GetValue();
}

void TouchSensorNode::DoAttach(Node* parent, bool hidden)
{
    PointingSensorNode::DoAttach(parent, hidden);
    // Attaching under a further parent while the pointer is over the sensor keeps the over state;
    // without tracking there is no hover to keep.
    if (!IsTracked())
        m_over = false;
}

int32_t TouchSensorNode::OnPointerDown(int32_t, int32_t)
{
    if (!Enabled())
        return 0;
    // A press can come without an earlier move over the geometry. Tracking and isOver TRUE are
    // made up for here, so isOver goes out before isActive.
    if (!IsTracked()) {
        StartTracking();
        m_over = true;
        SetEventOut(kTouchIsOver, SFBool(true), EventCascade::New);
    }
    FreezePick(true);
    m_active = true;
    SendActive(true);
    // No real position is remembered after a press, so the next move reports its hit even if the
    // pointer stayed where it was.
    m_lastX = m_lastY = -1;
    return 0;
}

int32_t TouchSensorNode::OnPointerMove(int32_t x, int32_t y)
{
    PointerPicker* picker = CurrentPointerPicker();
    if (!Enabled() || !picker)
        return 0;
    const bool tracked = IsTracked();
    if (tracked && !picker->HasMoved())
        return m_active;
    if (!tracked) {
        StartTracking();
        // Without a move the tracking just begun is taken back and no isOver goes out, so the
        // sensor is left as it was before the call.
        if (!picker->HasMoved()) {
            StopTracking();
            return 0;
        }
        // The move that enters the geometry sends isOver alone; hit point, normal and texture
        // coordinate follow from the next move at a new position.
        m_over = true;
        SetEventOut(kTouchIsOver, SFBool(true), EventCascade::New);
        return 0;
    }
    if (m_over) {
        // The visual remembered when tracking began is compared with the one now hit; a different
        // one means the pointer has left.
        if (GetHitObject() != picker->GetHitVisual()) {
            m_over = false;
            SetEventOut(kTouchIsOver, SFBool(false), EventCascade::New);
            // While the button is held the sensor stays tracked, since it must still see the
            // pointer come back and the release.
            if (!m_active)
                StopTracking();
            return 0;
        }
        // A repeated position sends no second set of hit events.
        if (x == m_lastX && y == m_lastY)
            return 0;
        m_lastX = x;
        m_lastY = y;
        SendVrmlPoint(kTouchHitPoint, picker->GetHitPoint());
        SendVrmlPoint(kTouchHitNormal, picker->GetHitNormal());
        SetEventOut(
            kTouchHitTexCoord, SFVec2f(picker->GetHitU(), picker->GetHitV()), EventCascade::New);
        return 0;
    }
    // Reached with the pointer off the geometry. During a press, coming back to the same visual
    // turns isOver TRUE again, so a release there still counts as a touch.
    if (m_active && GetHitObject() == picker->GetHitVisual()) {
        m_over = true;
        SetEventOut(kTouchIsOver, SFBool(true), EventCascade::New);
    }
    return 0;
}

void TouchSensorNode::OnPointerUp(int32_t, int32_t)
{
    if (!IsTracked() || !m_active)
        return;
    FreezePick(false);
    // Pressing, leaving and releasing elsewhere gives no touchTime, and tracking ends because
    // nothing is hovered. A release over the geometry sends touchTime before isActive FALSE and
    // goes on tracking the hover.
    if (m_over)
        SetEventOut(kTouchTime, SFTime(FrameTime()), EventCascade::New);
    else
        StopTracking();
    m_active = false;
    SendActive(false);
}

void TouchSensorNode::EndPress()
{
    // Without a release there is no touch: the sensor lets go of the pointer altogether.
    PointingSensorNode::EndPress();
    // Tracking has already stopped in the base, so m_over must be cleared too; isOver FALSE
    // follows the isActive FALSE sent there.
    if (m_over) {
        m_over = false;
        SetEventOut(kTouchIsOver, SFBool(false), EventCascade::New);
    }
}

// The drag sensors' shared part.

DragSensorNode::DragSensorNode(
    int32_t isActiveEventOut, int32_t autoOffsetEventOut, SeenPointer seen)
    : PointingSensorNode(isActiveEventOut)
    , m_autoOffsetEventOut(autoOffsetEventOut)
    , m_seenPointer(seen)
{
}

DragSensorNode::~DragSensorNode() = default;

bool DragSensorNode::Enabled() const
{
    return !m_enabled || m_enabled->GetValue();
}

bool DragSensorNode::AutoOffset() const
{
    return !m_autoOffset || m_autoOffset->GetValue();
}

void DragSensorNode::SetAutoOffset(const SFBool& value)
{
    Store(m_autoOffset, value);
    // A field change passes on the cascade of the event that brought it, while the pointer
    // reactions open a new one.
    SetEventOut(m_autoOffsetEventOut, value, EventCascade::Current);
}

int32_t DragSensorNode::OnPointerDown(int32_t, int32_t)
{
    PointerPicker* picker = CurrentPointerPicker();
    if (!Enabled() || !picker)
        return 0;
    // A second press while still tracked skips StartDrag: the running value is kept, and TakePress
    // just sets a new reference point for the next step.
    if (!IsTracked()) {
        StartTracking();
        FreezePick(true);
        m_active = true;
        SendActive(true);
        StartDrag();
    }
    TakePress(*picker);
    m_lastX = m_lastY = -1;
    return 0;
}

int32_t DragSensorNode::OnPointerMove(int32_t x, int32_t y)
{
    if (x == m_lastX && y == m_lastY)
        return m_active;
    // Given remembers the position as soon as it arrives, even when the sensor is disabled or not
    // pressed. Dragged remembers it after DragTo has succeeded, so a position that changed nothing
    // is tried again when it comes once more.
    if (m_seenPointer == SeenPointer::Given) {
        m_lastX = x;
        m_lastY = y;
    }
    PointerPicker* picker = CurrentPointerPicker();
    if (!Enabled() || !m_active || !picker)
        return 0;
    if (DragTo(*picker) && m_seenPointer == SeenPointer::Dragged) {
        m_lastX = x;
        m_lastY = y;
    }
    return m_active;
}

void DragSensorNode::OnPointerUp(int32_t, int32_t)
{
    // Disabling an active sensor has already ended its press through SetEnabled, so a disabled one
    // has nothing to finish here.
    if (Enabled())
        EndPress();
}

void DragSensorNode::EndPress()
{
    // Guards against a second isActive FALSE when the press was ended before.
    if (IsTracked() || m_active) {
        FreezePick(false);
        StopTracking();
        m_active = false;
        SendActive(false);
    }
    // With autoOffset the dragged value becomes the start of the next drag; without it the next
    // StartDrag reads the offset field as it was.
    if (AutoOffset())
        StoreOffset();
}

// PlaneSensor.

const NodeFieldBinding PlaneSensorNode::kFields[] = {
    BindField<&PlaneSensorNode::m_autoOffset>("autoOffset"),
    BindField<&PlaneSensorNode::m_enabled>("enabled"),
    BindField<&PlaneSensorNode::m_maxPosition>("maxPosition"),
    BindField<&PlaneSensorNode::m_minPosition>("minPosition"),
    BindField<&PlaneSensorNode::m_offset>("offset"),
};
const NodeEventBinding PlaneSensorNode::kEvents[] = {
    BindEventIn<&DragSensorNode::SetAutoOffset>("autoOffset"),
    BindEventIn<&TimeDependentNode::SetEnabled>("enabled"),
    BindEventIn<&PlaneSensorNode::SetMaxPosition>("maxPosition"),
    BindEventIn<&PlaneSensorNode::SetMinPosition>("minPosition"),
    BindEventIn<&PlaneSensorNode::SetOffset>("offset"),
};
const NodeClassDescriptor PlaneSensorNode::kClass
    = { "PlaneSensor", &MakeNode<PlaneSensorNode>, kFields, kEvents };

PlaneSensorNode::PlaneSensorNode()
    : DragSensorNode(kPlaneIsActive, kPlaneAutoOffset)
{
    m_enabledEventOut = kPlaneEnabled;
}

PlaneSensorNode::~PlaneSensorNode()
{
    DeleteFieldValues(*this, kFields);
}

void PlaneSensorNode::SetMaxPosition(const SFVec2f& value)
{
    Store(m_maxPosition, value);
    SetEventOut(kPlaneMaxPosition, value, EventCascade::Current);
}

void PlaneSensorNode::SetMinPosition(const SFVec2f& value)
{
    Store(m_minPosition, value);
    SetEventOut(kPlaneMinPosition, value, EventCascade::Current);
}

void PlaneSensorNode::SetOffset(const SFVec3f& value)
{
    // The new offset is picked up by the next StartDrag; a drag under way goes on from
    // m_translation.
    Store(m_offset, value);
    SetEventOut(kPlaneOffset, value, EventCascade::Current);
}

// Limits what is sent and leaves m_translation alone, so a pointer that ran past a limit must come
// back the same way. With a maximum of 1 and a translation of 3 the result is 1, and after moving
// back by 1 it is still 1.
RmVector PlaneSensorNode::Clamped() const
{
    RmVector out = m_translation;
    if (m_clampX && m_minPosition && m_maxPosition)
        out.x = std::clamp(out.x, m_minPosition->GetX(), m_maxPosition->GetX());
    if (m_clampY && m_minPosition && m_maxPosition)
        out.y = std::clamp(out.y, m_minPosition->GetY(), m_maxPosition->GetY());
    return out;
}

void PlaneSensorNode::StartDrag()
{
    const float minX = m_minPosition ? m_minPosition->GetX() : 0;
    const float minY = m_minPosition ? m_minPosition->GetY() : 0;
    const float maxX = m_maxPosition ? m_maxPosition->GetX() : -1;
    const float maxY = m_maxPosition ? m_maxPosition->GetY() : -1;
    // Each axis is decided by itself: minimum (0, 0) with maximum (5, -1) limits x to 0 through 5
    // and leaves y free. Equal limits do clamp here and pin the axis, which makes a slider of the
    // other one. Missing fields compare 0 with -1 and do not clamp.
    m_clampX = minX <= maxX;
    m_clampY = minY <= maxY;
    m_translation = m_offset ? RmVector { m_offset->GetX(), m_offset->GetY(), m_offset->GetZ() }
                             : RmVector {};
}

void PlaneSensorNode::TakePress(PointerPicker& picker)
{
    // Sets the point from which the first move is measured.
    picker.IntersectPlaneZ0(m_previous);
}

bool PlaneSensorNode::DragTo(PointerPicker& picker)
{
    RmVector current;
    if (!picker.IntersectPlaneZ0(current) || SamePoint(current, m_previous))
        return false;
    // Only the step since the last point is added. With an offset of 2, a press at x = 1 and a
    // move to x = 1.5, the translation becomes 2.5, so the object does not jump to the pointer.
    m_translation.x += current.x - m_previous.x;
    m_translation.y += current.y - m_previous.y;
    // The frame's z runs against VRML's.
    m_translation.z -= current.z - m_previous.z;
    m_previous = current;
    const RmVector out = Clamped();
    // The track point is sent without clamping and has its z turned on the way; the translation
    // already holds VRML's z and goes out as it is.
    SendVrmlPoint(kPlaneTrackPoint, current);
    SetEventOut(kPlaneTranslation, SFVec3f(out.x, out.y, out.z), EventCascade::New);
    return true;
}

void PlaneSensorNode::StoreOffset()
{
    // What lay beyond a limit is dropped here: a translation of 3 with a maximum of 1 stores 1,
    // and the next drag starts from there.
    const RmVector out = Clamped();
    SFVec3f offset(out.x, out.y, out.z);
    Store(m_offset, offset);
    SetEventOut(kPlaneOffset, offset, EventCascade::New);
}

// SphereSensor.

const NodeFieldBinding SphereSensorNode::kFields[] = {
    BindField<&SphereSensorNode::m_autoOffset>("autoOffset"),
    BindField<&SphereSensorNode::m_enabled>("enabled"),
    BindField<&SphereSensorNode::m_offset>("offset"),
};
const NodeEventBinding SphereSensorNode::kEvents[] = {
    BindEventIn<&DragSensorNode::SetAutoOffset>("autoOffset"),
    BindEventIn<&TimeDependentNode::SetEnabled>("enabled"),
    BindEventIn<&SphereSensorNode::SetOffset>("offset"),
};
const NodeClassDescriptor SphereSensorNode::kClass
    = { "SphereSensor", &MakeNode<SphereSensorNode>, kFields, kEvents };

SphereSensorNode::SphereSensorNode()
    : DragSensorNode(kSphereIsActive, kSphereAutoOffset, SeenPointer::Dragged)
{
    m_enabledEventOut = kSphereEnabled;
}

SphereSensorNode::~SphereSensorNode()
{
    DeleteFieldValues(*this, kFields);
}

void SphereSensorNode::SetOffset(const SFRotation& value)
{
    Store(m_offset, value);
    // Unlike the plane sensor, a drag under way continues from the new offset at once.
    std::copy_n(value.GetValue(), 4, m_rotation);
    SetEventOut(kSphereOffset, value, EventCascade::Current);
}

void SphereSensorNode::StartDrag()
{
    if (m_offset)
        std::copy_n(m_offset->GetValue(), 4, m_rotation);
}

void SphereSensorNode::TakePress(PointerPicker& picker)
{
    // The sphere goes through the point pressed, around the origin of the sensor frame: a hit at
    // (3, 0, 4) gives radius 5. It stays the same for the whole drag.
    m_radius = RmLength(picker.GetHitPoint());
    picker.IntersectSphere(m_radius, m_previous);
}

bool SphereSensorNode::DragTo(PointerPicker& picker)
{
    RmVector current;
    picker.IntersectSphere(m_radius, current);
    // An unchanged point sends nothing, and the false keeps OnPointerMove from remembering the
    // pointer position.
    if (SamePoint(current, m_previous))
        return false;
    float rotation[4];
    ComputeRotation(m_previous, current, m_rotation, rotation);
    // The next step turns from this point and not from the press, since m_rotation already holds
    // the turn up to here.
    m_previous = current;
    std::copy_n(rotation, 4, m_rotation);
    SendVrmlPoint(kSphereTrackPoint, current);
    SetEventOut(kSphereRotation, SFRotation(rotation[0], rotation[1], rotation[2], rotation[3]),
        EventCascade::New);
    return true;
}

void SphereSensorNode::StoreOffset()
{
    SFRotation offset(m_rotation[0], m_rotation[1], m_rotation[2], m_rotation[3]);
    Store(m_offset, offset);
    SetEventOut(kSphereOffset, offset, EventCascade::New);
}

// Finds the turn that carries a to b and combines it with the rotation accumulated so far;
// rotations are axis and angle in radians. Both points first get VRML's z. In those coordinates a
// step from (0, 0, 1) to (1, 0, 0) has the cross product (0, 1, 0) and the dot product 0, a
// quarter turn about y.
void SphereSensorNode::ComputeRotation(
    const RmVector& a, const RmVector& b, const float accumulated[4], float out[4])
{
    RmVector axis { accumulated[0], accumulated[1], accumulated[2] };
    RmNormalize(axis);
    const RmQuaternion soFar = RmQuaternionFromRotation(axis, accumulated[3]);
    RmVector from { a.x, a.y, -a.z }, to { b.x, b.y, -b.z };
    RmNormalize(from);
    RmNormalize(to);
    RmVector turnAxis = RmCross(from, to);
    float turn = 0;
    // For unit vectors this is the squared sine of the angle, so the limit lies near 0.001
    // radians. Below it the cross product is too short to give a direction; the turn stays 0 and
    // the axis is arbitrary.
    if (RmDot(turnAxis, turnAxis) < 1e-6f)
        turnAxis = { 1, 0, 0 };
    else {
        RmNormalize(turnAxis);
        const float d = RmDot(from, to);
        // Rounding can push the dot product of unit vectors just past 1 or -1, where acos returns
        // NaN.
        turn = d >= 1 ? 0.0f : d <= -1 ? std::numbers::pi_v<float> : std::acos(d);
    }
    const RmQuaternion q = RmQuaternionMultiply(RmQuaternionFromRotation(turnAxis, turn), soFar);
    RmVector resultAxis = q.v;
    // With no rotation at all the vector part is zero and has no direction to normalize; it is
    // left as it is, and the angle comes out as 0.
    if (RmLength(resultAxis) > 1e-38f)
        RmNormalize(resultAxis);
    out[0] = resultAxis.x;
    out[1] = resultAxis.y;
    out[2] = resultAxis.z;
    // The scalar part is the cosine of half the angle, hence the doubling: 0.7071 gives 2 *
    // 0.7854, about 1.5708. The clamp again keeps rounding away from acos.
    out[3] = 2 * std::acos(std::clamp(q.s, -1.0f, 1.0f));
}

// CylinderSensor.

const NodeFieldBinding CylinderSensorNode::kFields[] = {
    BindField<&CylinderSensorNode::m_autoOffset>("autoOffset"),
    BindField<&CylinderSensorNode::m_diskAngle>("diskAngle"),
    BindField<&CylinderSensorNode::m_enabled>("enabled"),
    BindField<&CylinderSensorNode::m_maxAngle>("maxAngle"),
    BindField<&CylinderSensorNode::m_minAngle>("minAngle"),
    BindField<&CylinderSensorNode::m_offset>("offset"),
};
const NodeEventBinding CylinderSensorNode::kEvents[] = {
    BindEventIn<&DragSensorNode::SetAutoOffset>("autoOffset"),
    BindEventIn<&CylinderSensorNode::SetDiskAngle>("diskAngle"),
    BindEventIn<&TimeDependentNode::SetEnabled>("enabled"),
    BindEventIn<&CylinderSensorNode::SetMaxAngle>("maxAngle"),
    BindEventIn<&CylinderSensorNode::SetMinAngle>("minAngle"),
    BindEventIn<&CylinderSensorNode::SetOffset>("offset"),
};
const NodeClassDescriptor CylinderSensorNode::kClass
    = { "CylinderSensor", &MakeNode<CylinderSensorNode>, kFields, kEvents };

CylinderSensorNode::CylinderSensorNode()
    : DragSensorNode(kCylinderIsActive, kCylinderAutoOffset)
{
    m_enabledEventOut = kCylinderEnabled;
}

CylinderSensorNode::~CylinderSensorNode()
{
    DeleteFieldValues(*this, kFields);
}

void CylinderSensorNode::SetDiskAngle(const SFFloat& value)
{
    // TakePress reads this angle, so a change during a drag counts from the next press.
    Store(m_diskAngle, value);
    SetEventOut(kCylinderDiskAngle, value, EventCascade::Current);
}

void CylinderSensorNode::SetMaxAngle(const SFFloat& value)
{
    Store(m_maxAngle, value);
    SetEventOut(kCylinderMaxAngle, value, EventCascade::Current);
}

void CylinderSensorNode::SetMinAngle(const SFFloat& value)
{
    Store(m_minAngle, value);
    SetEventOut(kCylinderMinAngle, value, EventCascade::Current);
}

void CylinderSensorNode::SetOffset(const SFFloat& value)
{
    Store(m_offset, value);
    // A drag under way goes on from the new offset.
    m_angle = value.GetValue();
    SetEventOut(kCylinderOffset, value, EventCascade::Current);
}

float CylinderSensorNode::Clamped() const
{
    // As in the plane sensor, m_angle itself runs on past the limits, and just the result is held
    // between them.
    return m_clamp ? std::clamp(m_angle, ValueOf(m_minAngle, 0), ValueOf(m_maxAngle, -1)) : m_angle;
}

void CylinderSensorNode::StartDrag()
{
    m_angle = ValueOf(m_offset, 0);
}

void CylinderSensorNode::TakePress(PointerPicker& picker)
{
    const RmVector& hit = picker.GetHitPoint();
    // The distance from the y axis, whatever the height: a hit at (3, 7, 4) gives radius 5.
    m_radius = std::sqrt(hit.x * hit.x + hit.z * hit.z);
    // A ray nearly along the axis turns the sensor like a disk seen from above, any other like a
    // cylinder from the side. With the fallback of 0.262, about 15 degrees, an angle of 0.1
    // chooses the disk and 0.5 the cylinder. The choice holds until the next press.
    m_diskMode = picker.RayAngleToAxis() < ValueOf(m_diskAngle, 0.262f);
    // Equal limits do not clamp.
    m_clamp = ValueOf(m_maxAngle, -1) > ValueOf(m_minAngle, 0);
    if (m_diskMode)
        picker.IntersectPlaneY(m_previous);
    else
        picker.IntersectCylinder(m_radius, m_previous);
    // Only the direction around the axis matters to ComputeAngle, so the height is removed from
    // the reference point.
    m_previous.y = 0;
    m_missed = false;
}

bool CylinderSensorNode::DragTo(PointerPicker& picker)
{
    RmVector current;
    if (m_diskMode) {
        if (!picker.IntersectPlaneY(current))
            return false;
    } else if (picker.IntersectCylinder(m_radius, current)) {
        m_missed = false;
    } else {
        // The first miss goes on with the nearest point; repeated misses change nothing.
        if (m_missed)
            return false;
        m_missed = true;
    }
    // Height is left out of the comparison: a move along the axis turns nothing and sends no
    // event.
    if (current.x == m_previous.x && current.z == m_previous.z)
        return false;
    // Sent before y is cleared, so the track point keeps its height.
    SendVrmlPoint(kCylinderTrackPoint, current);
    current.y = 0;
    // Adding small signed steps lets the angle grow past a full turn; a single measurement from
    // the press could not tell one turn from two.
    m_angle += ComputeAngle(m_previous, current);
    m_previous = current;
    SetEventOut(kCylinderRotation, SFRotation(0, 1, 0, Clamped()), EventCascade::New);
    return true;
}

void CylinderSensorNode::StoreOffset()
{
    // The running angle is cut back together with the offset, so both agree after the release.
    m_angle = Clamped();
    SFFloat offset(m_angle);
    Store(m_offset, offset);
    SetEventOut(kCylinderOffset, offset, EventCascade::New);
}

// Gives the signed angle from a to b about the y axis, in radians. Both points must have y = 0, as
// a height would enter the lengths and falsify the dot product. From (0, 0, -1) to (1, 0, 0) s is
// 1 and d is 0, which gives plus a quarter turn.
float CylinderSensorNode::ComputeAngle(RmVector a, RmVector b)
{
    RmNormalize(a);
    RmNormalize(b);
    // In VRML coordinates this is the y of a x b.
    const float s = b.z * a.x - b.x * a.z;
    const float d = b.x * a.x + b.z * a.z;
    if (d >= 1)
        return 0;
    // At exactly opposite points the sign of s tells nothing, so the half turn is counted as
    // negative.
    if (d <= -1)
        return -std::numbers::pi_v<float>;
    return (s > 0 ? 1.0f : -1.0f) * std::acos(d);
}

} // namespace orbisk

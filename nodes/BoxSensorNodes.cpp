/*
 * Tests a box at each clock tick and turns the answer into sensor events. Tick collects the frames
 * of the groups that hold the sensor, asks the current view about the box in each and stops at the
 * first hit, so a sensor used in several places acts as one. m_active carries the last answer from
 * tick to tick; events go out when it changes or, for the proximity sensor, when the viewer's pose
 * changes. The setters store a field and echo it, and the next tick reads the new box.
 */
#include "nodes/BoxSensorNodes.h"

#include "core/BuiltinNodeTypes.h"
#include "core/EventManager.h"
#include "core/GroupingNode.h"
#include "core/SFBool.h"
#include "core/SFRotation.h"
#include "core/SFTime.h"
#include "core/SFVec3f.h"
#include "nodes/SensorView.h"
#include "render/FrameObject.h"
#include "render/NavigationView.h"

#include <algorithm>

namespace orbisk {

namespace {

enum ProximityEventOut : int32_t {
    kProximityCenter = BuiltinEventOutIndex(BuiltinType::ProximitySensor, "center_changed"),
    kProximitySize = BuiltinEventOutIndex(BuiltinType::ProximitySensor, "size_changed"),
    kProximityEnabled = BuiltinEventOutIndex(BuiltinType::ProximitySensor, "enabled_changed"),
    kProximityIsActive = BuiltinEventOutIndex(BuiltinType::ProximitySensor, "isActive"),
    kProximityPosition = BuiltinEventOutIndex(BuiltinType::ProximitySensor, "position_changed"),
    kProximityOrientation
    = BuiltinEventOutIndex(BuiltinType::ProximitySensor, "orientation_changed"),
    kProximityEnterTime = BuiltinEventOutIndex(BuiltinType::ProximitySensor, "enterTime"),
    kProximityExitTime = BuiltinEventOutIndex(BuiltinType::ProximitySensor, "exitTime"),
};
enum VisibilityEventOut : int32_t {
    kVisibilityCenter = BuiltinEventOutIndex(BuiltinType::VisibilitySensor, "center_changed"),
    kVisibilityEnabled = BuiltinEventOutIndex(BuiltinType::VisibilitySensor, "enabled_changed"),
    kVisibilitySize = BuiltinEventOutIndex(BuiltinType::VisibilitySensor, "size_changed"),
    kVisibilityEnterTime = BuiltinEventOutIndex(BuiltinType::VisibilitySensor, "enterTime"),
    kVisibilityExitTime = BuiltinEventOutIndex(BuiltinType::VisibilitySensor, "exitTime"),
    kVisibilityIsActive = BuiltinEventOutIndex(BuiltinType::VisibilitySensor, "isActive"),
};

// Far from any position a viewer can have: the first position inside is always news.
constexpr float kNowhere = 1e38f;

// The member stays null until a value is given, and the readers below take null as the field's
// default. Later writes assign into the same object, which the node's destructor frees.
template <typename Value> void Store(Value*& stored, const Value& value)
{
    if (stored)
        stored->Assign(value);
    else
        stored = new Value(value);
}

} // namespace

BoxSensorNode::BoxSensorNode(int32_t centerEventOut, int32_t sizeEventOut, int32_t enabledEventOut)
    : m_centerEventOut(centerEventOut)
    , m_sizeEventOut(sizeEventOut)
{
    // Set in the body because the member is inherited, and an initialiser list can name only this
    // class's own members and its bases.
    m_enabledEventOut = enabledEventOut;
}

BoxSensorNode::~BoxSensorNode() = default;

void BoxSensorNode::DoAttach(Node* parent, bool)
{
    AddParent(parent);
    RegisterTime();
}

void BoxSensorNode::SetCenter(const SFVec3f& value)
{
    Store(m_center, value);
    SetEventOut(m_centerEventOut, value, EventCascade::Current);
}

void BoxSensorNode::SetSize(const SFVec3f& value)
{
    Store(m_size, value);
    SetEventOut(m_sizeEventOut, value, EventCascade::Current);
}

bool BoxSensorNode::Enabled() const
{
    // A sensor whose enabled field was never given counts as enabled.
    return !m_enabled || m_enabled->GetValue();
}

RmVector BoxSensorNode::Centre() const
{
    return m_center ? RmVector { m_center->GetX(), m_center->GetY(), m_center->GetZ() }
                    : RmVector {};
}

RmVector BoxSensorNode::HalfSize() const
{
    if (!m_size)
        return {};
    // A size of (4, -2, 0) gives (2, 0, 0): a negative component is raised to 0 before halving, so
    // the box never turns inside out.
    return { std::max(m_size->GetX(), 0.0f) * 0.5f, std::max(m_size->GetY(), 0.0f) * 0.5f,
        std::max(m_size->GetZ(), 0.0f) * 0.5f };
}

std::vector<FrameObject*> BoxSensorNode::CurrentFrames() const
{
    std::vector<FrameObject*> frames;
    for (Node* parent : GetParents()) {
        auto* group = As<GroupingNode>(parent ? parent->GetEnclosingGroup() : nullptr);
        // A parent outside any grouping node adds no frame. With no frames at all, both sensors
        // read as outside or not visible.
        if (!group)
            continue;
        // A group USEd in several places has a frame in each; the world's root group draws into
        // the frame it is bound to.
        if (group->GetFrames().empty()) {
            if (auto* frame = As<FrameObject>(group->GetRenderObject()))
                frames.push_back(frame);
        }
        for (const auto& frame : group->GetFrames()) {
            if (auto* object = As<FrameObject>(frame.get()))
                frames.push_back(object);
        }
    }
    return frames;
}

double BoxSensorNode::Now() const
{
    // Without a clock, enterTime and exitTime are sent as 0.
    return m_clock ? m_clock->GetNow() : 0.0;
}

// ProximitySensor.

const NodeFieldBinding ProximitySensorNode::kFields[] = {
    BindField<&ProximitySensorNode::m_center>("center"),
    BindField<&ProximitySensorNode::m_size>("size"),
    BindField<&ProximitySensorNode::m_enabled>("enabled"),
};
const NodeEventBinding ProximitySensorNode::kEvents[] = {
    BindEventIn<&BoxSensorNode::SetCenter>("center"),
    BindEventIn<&BoxSensorNode::SetSize>("size"),
    BindEventIn<&TimeDependentNode::SetEnabled>("enabled"),
};
const NodeClassDescriptor ProximitySensorNode::kClass
    = { "ProximitySensor", &MakeNode<ProximitySensorNode>, kFields, kEvents };

ProximitySensorNode::ProximitySensorNode()
    : BoxSensorNode(kProximityCenter, kProximitySize, kProximityEnabled)
{
}

ProximitySensorNode::~ProximitySensorNode()
{
    // The table also lists center and size, which BoxSensorNode declares, so the base destructor
    // must not free them again.
    DeleteFieldValues(*this, kFields);
}

void ProximitySensorNode::DoAttach(Node* parent, bool hidden)
{
    // A null parent is ignored: it neither enters the parent list nor registers the sensor with
    // the clock.
    if (parent)
        BoxSensorNode::DoAttach(parent, hidden);
}

void ProximitySensorNode::Tick()
{
    // A disabled sensor leaves before m_active is touched, so this method sends no exit events for
    // being switched off.
    if (!Enabled())
        return;
    bool inside = false;
    RmVector position, axis;
    float angle = 0;
    if (NavigationView* view = CurrentNavigationView()) {
        const RmVector centre = Centre(), half = HalfSize();
        for (FrameObject* frame : CurrentFrames()) {
            if (view->GetViewerInBox(frame, centre, half, position, axis, angle)) {
                inside = true;
                // The pose from the first frame that holds the viewer is the one reported below;
                // stopping here keeps later frames from overwriting it.
                break;
            }
        }
    }
    if (!m_active) {
        // Reset at every tick spent outside, so a viewer who comes back to the very spot he left
        // still causes both pose events.
        m_lastPosition = { kNowhere, kNowhere, kNowhere };
        std::fill_n(m_lastOrientation, 4, kNowhere);
        if (!inside)
            return;
        // Entry falls through to the comparisons below, so isActive, enterTime, position_changed
        // and orientation_changed go out in one tick, in that order. Leaving returns early and
        // sends no pose.
        m_active = true;
        SetEventOut(kProximityIsActive, SFBool(true), EventCascade::Current);
        SetEventOut(kProximityEnterTime, SFTime(Now()), EventCascade::Current);
    } else if (!inside) {
        m_active = false;
        SetEventOut(kProximityIsActive, SFBool(false), EventCascade::Current);
        SetEventOut(kProximityExitTime, SFTime(Now()), EventCascade::Current);
        return;
    }
    // The comparison is exact: a viewer standing still sends nothing, and the smallest move is
    // sent. Position and orientation are judged apart, so turning on the spot sends only the
    // orientation.
    if (position.x != m_lastPosition.x || position.y != m_lastPosition.y
        || position.z != m_lastPosition.z) {
        m_lastPosition = position;
        SetEventOut(
            kProximityPosition, SFVec3f(position.x, position.y, position.z), EventCascade::Current);
    }
    const float orientation[4] = { axis.x, axis.y, axis.z, angle };
    if (!std::equal(orientation, orientation + 4, m_lastOrientation)) {
        std::copy_n(orientation, 4, m_lastOrientation);
        SetEventOut(kProximityOrientation, SFRotation(axis.x, axis.y, axis.z, angle),
            EventCascade::Current);
    }
}

// VisibilitySensor.

const NodeFieldBinding VisibilitySensorNode::kFields[] = {
    BindField<&VisibilitySensorNode::m_center>("center"),
    BindField<&VisibilitySensorNode::m_enabled>("enabled"),
    BindField<&VisibilitySensorNode::m_size>("size"),
};
const NodeEventBinding VisibilitySensorNode::kEvents[] = {
    BindEventIn<&BoxSensorNode::SetCenter>("center"),
    BindEventIn<&TimeDependentNode::SetEnabled>("enabled"),
    BindEventIn<&BoxSensorNode::SetSize>("size"),
};
const NodeClassDescriptor VisibilitySensorNode::kClass
    = { "VisibilitySensor", &MakeNode<VisibilitySensorNode>, kFields, kEvents };

VisibilitySensorNode::VisibilitySensorNode()
    : BoxSensorNode(kVisibilityCenter, kVisibilitySize, kVisibilityEnabled)
{
}

VisibilitySensorNode::~VisibilitySensorNode()
{
    DeleteFieldValues(*this, kFields);
}

void VisibilitySensorNode::Tick()
{
    if (!Enabled())
        return;
    // Stays false when there is no current view, so a sensor that was active then sends its exit
    // events.
    bool visible = false;
    if (NavigationView* view = CurrentNavigationView()) {
        // The view takes this box in the frame's own coordinates, whose z is VRML's negated.
        RmVector centre = Centre();
        centre.z = -centre.z;
        // A centre of (1, 2, 3) is passed as (1, 2, -3), but the half size needs no change, as it
        // reaches equally far both ways along z.
        const RmVector half = HalfSize();
        for (FrameObject* frame : CurrentFrames()) {
            if (view->IsBoxVisible(frame, centre, half)) {
                visible = true;
                break;
            }
        }
    }
    // Only a change of state is news; a box that stays in view sends nothing after its first tick
    // there.
    if (visible == m_active)
        return;
    m_active = visible;
    SetEventOut(kVisibilityIsActive, SFBool(visible), EventCascade::Current);
    SetEventOut(
        visible ? kVisibilityEnterTime : kVisibilityExitTime, SFTime(Now()), EventCascade::Current);
}

} // namespace orbisk

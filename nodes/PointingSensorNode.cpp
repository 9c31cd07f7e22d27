#include "nodes/PointingSensorNode.h"

#include "core/GroupingNode.h"
#include "core/SFBool.h"
#include "core/SFVec3f.h"
#include "nodes/SensorView.h"

#include <algorithm>

namespace orbisk {

namespace {

// The grouping node whose sensor list a parent puts the sensor on: the parent itself, or for a
// PROTO instance whose body holds the sensor, the instance's own parent.
GroupingNode* SensorGroupOf(Node* parent)
{
    Node* group = parent && parent->GetPrimaryNode() != parent ? parent->GetParent() : parent;
    return As<GroupingNode>(group);
}

} // namespace

PointingSensorNode::~PointingSensorNode()
{
    // A sensor that goes with its world leaves the view it was registered with.
    if (PointerPicker* picker
        = m_pickerEntries > 0 || m_active ? CurrentPointerPicker() : nullptr) {
        if (m_active)
            picker->SetPickFrozen(false);
        for (; m_pickerEntries > 0; --m_pickerEntries)
            picker->RemoveSensor(this);
        picker->StopTracking(this);
    }
}

void PointingSensorNode::DoAttach(Node* parent, bool hidden)
{
    AddParent(parent);
    if (!CheckParentKind(kKindGrouping, "sensor")) {
        RemoveParent(parent);
        return;
    }
    // The nodes after the first of a PROTO body only take part in its events.
    if (hidden)
        return;
    if (PointerPicker* picker = CurrentPointerPicker()) {
        picker->AddSensor(this);
        ++m_pickerEntries;
    }
    if (GroupingNode* group = SensorGroupOf(parent))
        group->AddSensor(this);
}

void PointingSensorNode::DetachFrom(Node* parent)
{
    GroupingNode* group = SensorGroupOf(parent);
    if (!parent || !RemoveParent(parent))
        return;
    if (group)
        group->RemoveSensor(this);
    if (m_active)
        EndPress();
    PointerPicker* picker = CurrentPointerPicker();
    if (picker && m_pickerEntries > 0) {
        picker->RemoveSensor(this);
        --m_pickerEntries;
    }
    StopTracking();
}

void PointingSensorNode::SetEnabled(const SFBool& value)
{
    if (!value.GetValue() && m_active)
        EndPress();
    TimeDependentNode::SetEnabled(value);
}

bool PointingSensorNode::IsTracked() const
{
    PointerPicker* picker = CurrentPointerPicker();
    if (!picker)
        return false;
    const auto& tracked = picker->GetTrackedSensors();
    return std::find(tracked.begin(), tracked.end(), static_cast<const PointingSensor*>(this))
        != tracked.end();
}

void PointingSensorNode::StartTracking()
{
    if (PointerPicker* picker = CurrentPointerPicker()) {
        picker->StartTracking(this);
        m_hitObject = picker->GetHitVisual();
    }
}

void PointingSensorNode::StopTracking()
{
    if (PointerPicker* picker = CurrentPointerPicker())
        picker->StopTracking(this);
}

void PointingSensorNode::EndPress()
{
    FreezePick(false);
    StopTracking();
    m_active = false;
    SendActive(false);
}

void PointingSensorNode::FreezePick(bool frozen)
{
    if (PointerPicker* picker = CurrentPointerPicker())
        picker->SetPickFrozen(frozen);
}

void PointingSensorNode::SendActive(bool active)
{
    SetEventOut(m_isActiveEventOut, SFBool(active), EventCascade::New);
}

void PointingSensorNode::SendVrmlPoint(int32_t eventOut, const RmVector& point)
{
    SetEventOut(eventOut, SFVec3f(point.x, point.y, -point.z), EventCascade::New);
}

} // namespace orbisk

#pragma once

#include "core/NodeClass.h"
#include "nodes/TimeDependentNode.h"
#include "platform/rm/RmTypes.h"

#include <cstdint>
#include <vector>

namespace orbisk {

class FrameObject;
class NavigationView;
class SFVec3f;

// The base of the ProximitySensor and the VisibilitySensor: a box given by center and size in
// the coordinates of each grouping node that holds the sensor, asked about at every clock tick.
// The frames are those of the current parents' groups, found at the tick, and the view is the
// browser's current one: neither is kept between ticks. Built on a compile job thread; used on
// the browser thread.
class BoxSensorNode : public TimeDependentNode {
    ORBISK_TYPE(BoxSensorNode, TimeDependentNode)
public:
    ~BoxSensorNode() override;
    bool ChangesPicture() const override { return false; }

    void SetCenter(const SFVec3f& value);
    void SetSize(const SFVec3f& value);

protected:
    BoxSensorNode(int32_t centerEventOut, int32_t sizeEventOut, int32_t enabledEventOut);
    // Registers with the clock at every attach; any parent will do.
    void DoAttach(Node* parent, bool hidden) override;

    bool Enabled() const;
    RmVector Centre() const;
    // Half the size, each component at least 0: a zero component makes an empty box.
    RmVector HalfSize() const;
    // The frames of the groups that hold the sensor now, the newest parent first.
    std::vector<FrameObject*> CurrentFrames() const;
    double Now() const;

    SFVec3f* m_center = nullptr;
    SFVec3f* m_size = nullptr;

private:
    int32_t m_centerEventOut;
    int32_t m_sizeEventOut;
};

// The ProximitySensor: isActive and enterTime when the viewer comes strictly inside the box,
// position_changed and orientation_changed while it moves there, isActive and exitTime when it
// leaves.
class ProximitySensorNode : public BoxSensorNode {
    ORBISK_TYPE(ProximitySensorNode, BoxSensorNode)
public:
    ProximitySensorNode();
    ~ProximitySensorNode() override;
    void Tick() override;

    static const NodeClassDescriptor kClass;

protected:
    void DoAttach(Node* parent, bool hidden) override;

private:
    static const NodeFieldBinding kFields[];
    static const NodeEventBinding kEvents[];

    RmVector m_lastPosition;
    float m_lastOrientation[4] = {};
};

// The VisibilitySensor: isActive and enterTime when the box comes into the camera's view volume,
// isActive and exitTime when it leaves it.
class VisibilitySensorNode : public BoxSensorNode {
    ORBISK_TYPE(VisibilitySensorNode, BoxSensorNode)
public:
    VisibilitySensorNode();
    ~VisibilitySensorNode() override;
    void Tick() override;

    static const NodeClassDescriptor kClass;

private:
    static const NodeFieldBinding kFields[];
    static const NodeEventBinding kEvents[];
};

} // namespace orbisk

#pragma once

#include "nodes/TimeDependentNode.h"
#include "render/PointerPicker.h"

#include <cstdint>

namespace orbisk {

class GroupingNode;
class PointerPicker;
class RmObject;
class SFBool;

// The base of the pointing-device sensors (TouchSensor, the drag sensors and the Anchor's
// sensor): attached under a grouping node it joins that group's sensor list and the current
// view's picker, which calls it while the pointer is over the group's geometry and, once the
// sensor tracks, for every pointer event. Tracking takes the place of the clock's registration:
// these sensors are never ticked. A press that the sensor can no longer finish (disabled, or
// detached while active) ends at once: the pick freeze clears, tracking stops and isActive FALSE
// goes out. The picker is the current view's, asked each time. Built on a compile job thread;
// used on the browser thread.
class PointingSensorNode : public TimeDependentNode, public PointingSensor {
    ORBISK_TYPE(PointingSensorNode, TimeDependentNode)
public:
    ~PointingSensorNode() override;
    bool ChangesPicture() const override { return false; }

    void DetachFrom(Node* parent) override;
    void RegisterTime() override { StartTracking(); }
    void UnregisterTime() override { StopTracking(); }
    void SetEnabled(const SFBool& value) override;

    // PointingSensor.
    bool IsDragSensor() const override { return true; }
    bool IsTracked() const override;
    bool IsPressed() const override { return IsActive(); }
    void SetHitObject(RmObject* visual) override { m_hitObject = visual; }

    void StartTracking();
    void StopTracking();
    RmObject* GetHitObject() const { return m_hitObject; }

protected:
    // isActiveEventOut: where the class sends isActive.
    explicit PointingSensorNode(int32_t isActiveEventOut)
        : m_isActiveEventOut(isActiveEventOut)
    {
    }

    void DoAttach(Node* parent, bool hidden) override;
    // Ends an active press without a release; the classes add what their release does.
    virtual void EndPress();
    // Sets or clears the picker's pick freeze, when there is a picker.
    static void FreezePick(bool frozen);
    // Sends isActive, live-stamped, as every pointer reaction is.
    void SendActive(bool active);
    // Sends a point or vector of the sensor frame with its z turned into VRML's.
    void SendVrmlPoint(int32_t eventOut, const RmVector& point);

private:
    int32_t m_isActiveEventOut;
    RmObject* m_hitObject = nullptr;
    // Registrations with the picker, one per attachment that made one.
    int32_t m_pickerEntries = 0;
};

} // namespace orbisk

#pragma once

#include "core/NodeClass.h"
#include "nodes/PointingSensorNode.h"

#include <cstdint>

namespace orbisk {

class SFBool;
class SFFloat;
class SFRotation;
class SFVec2f;
class SFVec3f;

// The TouchSensor: isOver while the pointer is over its group's geometry, isActive from press to
// release, touchTime on a release over the geometry, and the hit point, normal and texture
// coordinate while the pointer moves over it (those of the press while a press freezes the pick).
// Built on a compile job thread; used on the browser thread.
class TouchSensorNode : public PointingSensorNode {
    ORBISK_TYPE(TouchSensorNode, PointingSensorNode)
public:
    TouchSensorNode();
    ~TouchSensorNode() override;
    int32_t OnPointerDown(int32_t x, int32_t y) override;
    int32_t OnPointerMove(int32_t x, int32_t y) override;
    void OnPointerUp(int32_t x, int32_t y) override;

    static const NodeClassDescriptor kClass;

protected:
    void DoAttach(Node* parent, bool hidden) override;
    void EndPress() override;

private:
    static const NodeFieldBinding kFields[];
    static const NodeEventBinding kEvents[];

    bool Enabled() const;

    bool m_over = false;
    int32_t m_lastX = -1, m_lastY = -1;
};

// The drag sensors: a press over the group's geometry starts a drag (tracking, the pick frozen,
// isActive TRUE) and takes the press point on the sensor's surface, each new pointer position
// while active drags the output along that surface, and a release ends the drag. They keep
// autoOffset: a release moves the sensor's output into offset, so the next drag goes on from
// where this one ended.
class DragSensorNode : public PointingSensorNode {
    ORBISK_TYPE(DragSensorNode, PointingSensorNode)
public:
    ~DragSensorNode() override;
    int32_t OnPointerDown(int32_t x, int32_t y) override;
    int32_t OnPointerMove(int32_t x, int32_t y) override;
    void OnPointerUp(int32_t x, int32_t y) override;
    void SetAutoOffset(const SFBool& value);

protected:
    // Which pointer positions a move skips as seen: every one it was given, or only those that
    // dragged the output (one that changed nothing is tried again).
    enum class SeenPointer { Given, Dragged };

    DragSensorNode(int32_t isActiveEventOut, int32_t autoOffsetEventOut,
        SeenPointer seen = SeenPointer::Given);
    bool Enabled() const;
    bool AutoOffset() const;
    // The release: unfreezes, stops tracking, sends isActive FALSE and moves the output into
    // offset under autoOffset.
    void EndPress() override;
    virtual void StoreOffset() = 0;
    // A drag begins: the output starts from offset.
    virtual void StartDrag() = 0;
    // Takes the press point on the sensor's surface; at every press, also one while tracked.
    virtual void TakePress(PointerPicker& picker) = 0;
    // Moves the output to the pointer's point on the surface and sends it; false when the point
    // did not move.
    virtual bool DragTo(PointerPicker& picker) = 0;

    SFBool* m_autoOffset = nullptr;
    int32_t m_autoOffsetEventOut;
    SeenPointer m_seenPointer;
    int32_t m_lastX = -1, m_lastY = -1;
};

// The PlaneSensor: drags move a point in the group's z = 0 plane, sent as translation_changed
// (clamped by minPosition and maxPosition where min <= max on an axis) and trackPoint_changed.
class PlaneSensorNode : public DragSensorNode {
    ORBISK_TYPE(PlaneSensorNode, DragSensorNode)
public:
    PlaneSensorNode();
    ~PlaneSensorNode() override;

    void SetMaxPosition(const SFVec2f& value);
    void SetMinPosition(const SFVec2f& value);
    void SetOffset(const SFVec3f& value);

    static const NodeClassDescriptor kClass;

protected:
    void StoreOffset() override;
    void StartDrag() override;
    void TakePress(PointerPicker& picker) override;
    bool DragTo(PointerPicker& picker) override;

private:
    static const NodeFieldBinding kFields[];
    static const NodeEventBinding kEvents[];

    RmVector Clamped() const;

    SFVec2f* m_maxPosition = nullptr;
    SFVec2f* m_minPosition = nullptr;
    SFVec3f* m_offset = nullptr;
    RmVector m_previous;
    RmVector m_translation;
    bool m_clampX = false, m_clampY = false;
};

// The SphereSensor: drags turn a rotation about the group's origin, following the path the
// pointer takes on the sphere through the press point.
class SphereSensorNode : public DragSensorNode {
    ORBISK_TYPE(SphereSensorNode, DragSensorNode)
public:
    SphereSensorNode();
    ~SphereSensorNode() override;

    void SetOffset(const SFRotation& value);

    // The accumulated rotation (axis, angle) followed by the turn from a to b, both points of the
    // sensor frame.
    static void ComputeRotation(
        const RmVector& a, const RmVector& b, const float accumulated[4], float out[4]);

    static const NodeClassDescriptor kClass;

protected:
    void StoreOffset() override;
    void StartDrag() override;
    void TakePress(PointerPicker& picker) override;
    bool DragTo(PointerPicker& picker) override;

private:
    static const NodeFieldBinding kFields[];
    static const NodeEventBinding kEvents[];

    SFRotation* m_offset = nullptr;
    RmVector m_previous;
    float m_radius = 0;
    float m_rotation[4] = { 0, 1, 0, 0 };
};

// The CylinderSensor: drags turn an angle about the group's y axis, on the cylinder through the
// press point or, when the press looks along the axis (closer than diskAngle), on the horizontal
// disk through it; sent as rotation_changed clamped to [minAngle, maxAngle] when min < max.
class CylinderSensorNode : public DragSensorNode {
    ORBISK_TYPE(CylinderSensorNode, DragSensorNode)
public:
    CylinderSensorNode();
    ~CylinderSensorNode() override;
    int32_t GetKind() const override { return kKindCylinderSensor; }

    void SetDiskAngle(const SFFloat& value);
    void SetMaxAngle(const SFFloat& value);
    void SetMinAngle(const SFFloat& value);
    void SetOffset(const SFFloat& value);

    // The signed angle about y from a to b, points of the sensor frame with y = 0.
    static float ComputeAngle(RmVector a, RmVector b);
    bool IsDiskMode() const { return m_diskMode; }

    static const NodeClassDescriptor kClass;

protected:
    void StoreOffset() override;
    void StartDrag() override;
    void TakePress(PointerPicker& picker) override;
    bool DragTo(PointerPicker& picker) override;

private:
    static const NodeFieldBinding kFields[];
    static const NodeEventBinding kEvents[];

    float Clamped() const;

    SFFloat* m_diskAngle = nullptr;
    SFFloat* m_maxAngle = nullptr;
    SFFloat* m_minAngle = nullptr;
    SFFloat* m_offset = nullptr;
    RmVector m_previous;
    float m_radius = 0;
    bool m_diskMode = false;
    bool m_clamp = false;
    bool m_missed = false;
    float m_angle = 0;
};

} // namespace orbisk

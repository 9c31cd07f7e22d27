#pragma once

#include "core/Node.h"
#include "platform/rm/RmTypes.h"
#include "platform/sys/RefPtr.h"
#include "runtime/BrowserView.h"

#include <cstdint>
#include <unordered_set>
#include <vector>

namespace orbisk {

class FrameObject;
class Node;
class NavigationView;
class RmFrame;
class RmObject;

// What the picker asks of a pointing-device sensor node (TouchSensor, the drag sensors and the
// Anchor's sensor). The sensor tells the picker when it starts and stops tracking a press.
class PointingSensor {
public:
    virtual int32_t OnPointerDown(int32_t x, int32_t y) = 0;
    virtual int32_t OnPointerMove(int32_t x, int32_t y) = 0;
    virtual void OnPointerUp(int32_t x, int32_t y) = 0;
    // True for the sensors that drag, false for those that are clicked (the Anchor's).
    virtual bool IsDragSensor() const = 0;
    virtual bool IsTracked() const = 0;
    // True from a press the sensor took until that press ends: a drag holds the sensor.
    virtual bool IsPressed() const = 0;
    // The visual under the pointer, for the sensor's hit outputs.
    virtual void SetHitObject(RmObject* visual) = 0;

protected:
    ~PointingSensor() = default;
};

// Turns the pointer of a view into pointing-sensor calls: picks the geometry under it, finds the
// sensors of the nearest group with an enabled sensor, dispatches press, drag and release
// (tracked sensors first, newest first, then the hit group's untracked ones; a press reaches
// only the sensors under it and those a press already holds), keeps the hit record the sensors
// read and offers the ray projections of the drag sensors. Hit points and rays are in the
// coordinates of the sensor frame: the hit group's world transform as it was at the hit.
// Browser thread.
class PointerPicker {
public:
    static constexpr int32_t kOverAnchor = 0x100;
    static constexpr int32_t kOverDragSensor = 0x200;

    explicit PointerPicker(NavigationView* view);
    ~PointerPicker();
    PointerPicker(const PointerPicker&) = delete;
    PointerPicker& operator=(const PointerPicker&) = delete;

    // The sensors attached in the view's world.
    void AddSensor(Node* sensor);
    void RemoveSensor(Node* sensor);
    // Called by the sensors; the newest tracked sensor is called first.
    void StartTracking(PointingSensor* sensor);
    void StopTracking(PointingSensor* sensor);
    const std::vector<PointingSensor*>& GetTrackedSensors() const { return m_tracked; }

    int32_t OnPointerDown(int32_t x, int32_t y, bool ctrlHeld);
    int32_t OnPointerMove(int32_t x, int32_t y, bool ctrlHeld);
    void OnPointerUp(int32_t x, int32_t y);
    // A new world: nothing is hit, tracked or dragged.
    void Reset();

    // Picks when a sensor may want it or the next click goes to an object.
    bool PickIfWanted(int32_t x, int32_t y);
    bool Pick(int32_t x, int32_t y);

    // The hit record.
    RmObject* GetHitVisual() const { return m_hitVisual; }
    RmFrame* GetHitFrame() const { return m_hitFrame; }
    const RmVector& GetHitPoint() const { return m_hitPoint; }
    const RmVector& GetPressHitPoint() const { return m_pressHitPoint; }
    const RmVector& GetHitNormal() const { return m_hitNormal; }
    float GetHitU() const { return m_hitU; }
    float GetHitV() const { return m_hitV; }
    bool IsDragged() const { return m_dragged; }
    void SetDragged(bool dragged) { m_dragged = dragged; }
    bool HasMoved() const { return m_moved; }
    bool IsPickFrozen() const { return m_pickFrozen; }
    void SetPickFrozen(bool frozen) { m_pickFrozen = frozen; }
    const RmMatrix& GetSensorWorld() const { return m_sensorWorld; }

    // The ray under the pointer in sensor-frame coordinates.
    void PointerRay(RmVector& farPoint, RmVector& nearPoint, RmVector& direction) const;
    // The angle between the ray and the sensor frame's y axis.
    float RayAngleToAxis() const;
    // 0 (out: the last hit point) when the ray runs parallel to the plane.
    int32_t IntersectPlaneZ0(RmVector& out) const;
    // The plane y = the press hit point's y.
    int32_t IntersectPlaneY(RmVector& out) const;
    // The cylinder x² + z² = r²; a miss gives the point of radius r nearest the ray and 0.
    int32_t IntersectCylinder(float radius, RmVector& out) const;
    // Never misses: a ray beside the sphere lands on its outline facing the camera.
    int32_t IntersectSphere(float radius, RmVector& out) const;

private:
    enum class Dispatch { Press, Drag, Release };
    int32_t DispatchTracked(Dispatch kind, int32_t x, int32_t y);
    // Whether the sensor is on the hit group's list.
    bool IsHitSensor(const PointingSensor* sensor) const;
    void ClearHit();
    RmVector ToSensorFrame(const RmVector& world) const;
    RmVector DirectionToSensorFrame(const RmVector& world) const;

    NavigationView* m_view;
    int32_t m_pressX = 0, m_pressY = 0;
    int32_t m_currentX = 0, m_currentY = 0;
    float m_hitU = 0, m_hitV = 0;
    RmVector m_pressHitPoint;
    RmVector m_hitPoint;
    RmVector m_hitNormal;
    bool m_dragged = false;
    bool m_moved = false;
    bool m_buttonDown = false;
    bool m_pickFrozen = false;
    bool m_overDragSensor = false;
    bool m_overAnchor = false;
    // Identities only: the objects are the world's.
    RmObject* m_hitVisual = nullptr;
    RmFrame* m_hitFrame = nullptr;
    bool m_hasSensorFrame = false;
    RmMatrix m_sensorWorld;
    RmMatrix m_sensorInverse;
    RmVector4 m_hitScreen;
    std::vector<Node*> m_sensors;
    const std::vector<Node*>* m_hitSensors = nullptr;
    FrameObject* m_hitOwner = nullptr;
    // Set when a sensor left: the hit list is looked up again at the next pick.
    bool m_hitStale = false;
    std::vector<PointingSensor*> m_tracked;
    // Dispatch walks a copy, so that sensors may stop or start tracking from inside a call.
    std::vector<PointingSensor*> m_dispatching;
};

// The pickable nodes of a host's pick requests: a pick reports the first registered node at or
// above the geometry under the point. Holds a reference on each node. Browser thread.
class NodePicker {
public:
    explicit NodePicker(NavigationView* view)
        : m_view(view)
    {
    }
    void AddPickable(Node* node);
    Node* FindPickable(Node* node) const;
    void Pick(int32_t x, int32_t y, PickResult& result);

private:
    NavigationView* m_view;
    std::vector<RefPtr<Node>> m_held;
    std::unordered_set<Node*> m_pickable;
};

} // namespace orbisk

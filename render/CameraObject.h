#pragma once

#include "core/RenderObject.h"
#include "platform/rm/RmTypes.h"

namespace orbisk {

class RenderSceneContext;
class RmFrame;
class RmLight;
class ViewportObject;

// A camera: a retained-mode frame that a viewport looks through, and what the view and the
// navigation need to know of the view volume. A view makes two (the one its viewport looks
// through and a default one used when no Viewpoint is bound); each Viewpoint makes one placed by
// its fields. Binding a Viewpoint puts the view's camera frame under the Viewpoint's, so the user
// moves relative to it. Front and back planes follow the scene; the field of view spans the
// window's smaller side. Browser thread.
class CameraObject : public RenderObject {
    ORBISK_TYPE(CameraObject, RenderObject)
public:
    // A view's camera, at (0, 0, -10) looking along +z.
    explicit CameraObject(RenderObject* parent);
    // A Viewpoint's camera, placed by the node.
    CameraObject(Node* viewpoint, RenderObject* parent);
    ~CameraObject() override;

    RmFrame* GetFrame() const;
    // Re-reads the Viewpoint's position, orientation and fieldOfView.
    void Apply() override;

    // Poses relative to the parent frame; each sets changed.
    void SetPosition(float x, float y, float z);
    void SetOrientation(float dx, float dy, float dz, float ux, float uy, float uz);
    // Combine 0 before, 1 after, 2 replace; renderer coordinates, no handedness change.
    void AddTranslation(int combine, float x, float y, float z);
    void AddRotation(int combine, float x, float y, float z, float angle);
    void ResetTransform() override;
    RmVector GetPosition() const;
    void GetOrientation(RmVector& direction, RmVector& up) const;
    // Relative to the scene's root frame.
    RmVector GetWorldPosition() const;
    void GetWorldOrientation(RmVector& direction, RmVector& up) const;

    // The view's camera follows a Viewpoint's: its frame becomes a child of the Viewpoint
    // camera's frame, keeping its pose relative to the new parent.
    void FollowViewpoint(CameraObject* viewpoint);
    CameraObject* GetFollowedCamera() const;

    // Places the camera to see the whole scene of the last clip-plane update.
    void FitScene();
    void UpdateClipPlanes();
    void SetHeadlight(bool on);
    bool HasHeadlight() const { return m_headlight != nullptr; }

    // The view volume, camera coordinates: x right, y up, z forward.
    void UpdateSlopes();
    bool IsPointVisible(const RmVector& world) const;
    bool IsSegmentVisible(const RmVector& p, const RmVector& q) const;
    void GetFrustumCorners(RmVector corners[8]) const;

    void SetContext(RenderSceneContext* context) { m_context = context; }
    RenderSceneContext* GetContext() const { return m_context; }
    void SetViewport(ViewportObject* viewport) { m_viewport = viewport; }
    ViewportObject* GetViewport() const { return m_viewport; }

    float GetFront() const { return m_front; }
    float GetBack() const { return m_back; }
    float GetField() const { return m_field; }
    // A viewpoint transition moves the field from one Viewpoint's to the next one's.
    void SetField(float field)
    {
        m_field = field;
        m_changed = true;
    }
    float GetFieldOfView() const { return m_fieldOfView; }
    float GetSceneRadius() const { return m_sceneRadius; }
    const RmVector& GetSceneCentre() const { return m_sceneCentre; }
    // Front, back and field are recomputed at the next clip-plane update.
    void ForgetClipPlanes() { m_front = m_back = m_field = 0; }

    const RmVector& GetHomePosition() const { return m_homePosition; }
    const RmVector& GetHomeDirection() const { return m_homeDirection; }
    const RmVector& GetHomeUp() const { return m_homeUp; }

    // Whether the camera moved since the last call; the flag is cleared.
    bool TakeChanged();
    void MarkChanged() { m_changed = true; }

private:
    RmFrame* ParentFrame() const;

    float m_sceneRadius = 1e-6f;
    RmVector m_sceneCentre;
    float m_centreDepth = 0;
    RmLight* m_headlight = nullptr;
    float m_front = 1.0f;
    float m_back = 100.0f;
    float m_fieldOfView = 0.785398f;
    float m_field;
    float m_slopeX = 1;
    float m_slopeY = 1;
    double m_halfCos;
    double m_halfSin;
    RmVector m_homePosition;
    RmVector m_homeDirection { 0, 0, 1 };
    RmVector m_homeUp { 0, 1, 0 };
    RenderSceneContext* m_context = nullptr;
    ViewportObject* m_viewport = nullptr;
    bool m_changed = true;
};

} // namespace orbisk

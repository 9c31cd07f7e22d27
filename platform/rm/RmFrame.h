#pragma once

#include "platform/rm/RmObject.h"

#include <vector>

namespace orbisk {

class RmLight;
class RmTexture;

// A node of the frame hierarchy: a transform relative to its parent frame (row vectors, the
// translation in the last row), child frames, visuals (mesh builders, meshes, user visuals)
// and lights, and for the root of a scene its background and fog. A parent holds one reference
// to each child, visual and light; the child's link back to its parent is not counted.
// Coordinates are left-handed: x right, y up, z into the screen.
class RmFrame final : public RmObject {
public:
    struct Fog {
        bool enabled = false;
        RmFogMode mode = RmFogMode::Linear;
        float start = 0;
        float end = 1;
        float density = 1;
        RmColor color = 0xFF000000;
    };

    // Hierarchy. A child already under another parent moves here keeping its own transform;
    // a frame can be neither its own ancestor nor its own child.
    RmResult AddChild(RmFrame* child);
    RmResult DeleteChild(RmFrame* child);
    RmFrame* GetParent() const { return m_parent; }
    // The root of the hierarchy this frame is in (itself when it has no parent).
    RmFrame* GetScene();
    const std::vector<RefPtr<RmFrame>>& GetChildren() const
    {
        if (m_childHoles)
            CloseChildHoles();
        return m_children;
    }
    bool IsAncestorOf(const RmFrame* frame) const;

    RmResult AddVisual(RmObject* visual);
    RmResult DeleteVisual(RmObject* visual);
    const std::vector<RefPtr<RmObject>>& GetVisuals() const { return m_visuals; }
    // Whether a visual of the frame draws itself through a callback.
    bool HasUserVisuals() const { return m_userVisualCount > 0; }
    // Asks the processor to fetch what a render reads of the frame.
    void Prefetch() const
    {
        __builtin_prefetch(&m_transform);
        __builtin_prefetch(reinterpret_cast<const char*>(&m_transform) + 64);
        __builtin_prefetch(reinterpret_cast<const char*>(&m_transform) + 128);
    }

    RmResult AddLight(RmLight* light);
    RmResult DeleteLight(RmLight* light);
    const std::vector<RefPtr<RmLight>>& GetLights() const { return m_lights; }

    // Transform relative to the parent frame.
    const RmMatrix& GetTransform() const { return m_transform; }
    RmResult AddTransform(RmCombine combine, const RmMatrix& matrix);
    RmResult AddTranslation(RmCombine combine, float x, float y, float z);
    RmResult AddScale(RmCombine combine, float x, float y, float z);
    RmResult AddRotation(RmCombine combine, float x, float y, float z, float angle);

    // Frame-local to world coordinates (world: above every root frame) and back.
    RmMatrix GetWorldMatrix() const;
    RmVector Transform(RmVector local) const;
    RmVector InverseTransform(RmVector world) const;

    // Poses relative to a reference frame; a null reference means world coordinates.
    RmResult SetPosition(const RmFrame* reference, float x, float y, float z);
    RmResult GetPosition(const RmFrame* reference, RmVector& position) const;
    // The frame's z axis along direction and y axis towards up; fails when direction is
    // zero or up is parallel to it, leaving the frame as it was.
    RmResult SetOrientation(const RmFrame* reference, RmVector direction, RmVector up);
    RmResult GetOrientation(const RmFrame* reference, RmVector& direction, RmVector& up) const;

    // Scene settings, read from the root frame of what is rendered.
    RmResult SetSceneBackgroundRGB(float red, float green, float blue);
    RmResult SetSceneBackground(RmColor color);
    RmColor GetSceneBackground() const { return m_background; }
    RmResult SetSceneBackgroundImage(RmTexture* texture);
    RmTexture* GetSceneBackgroundImage() const { return m_backgroundImage.Get(); }
    RmResult SetSceneFogEnable(bool enabled);
    RmResult SetSceneFogMode(RmFogMode mode);
    RmResult SetSceneFogParams(float start, float end, float density);
    RmResult SetSceneFogColor(RmColor color);
    const Fog& GetSceneFog() const { return m_fog; }

    RmResult SetZbufferMode(RmZBufferMode mode);
    RmZBufferMode GetZbufferMode() const { return m_zbufferMode; }

    // Boxes around the mesh builders of the frame's subtree, kept between picks so that a pick
    // can skip the subtrees its ray misses. A change of a transform, of the hierarchy, of the
    // visuals or of a mesh builder's vertices marks the frame and its ancestors stale; a stale
    // frame's ancestors are always stale too, so the next refresh walks only what changed.
    void InvalidateBounds();
    // Brings the boxes of the subtree up to date.
    void RefreshBounds();
    // After RefreshBounds: the subtree's box in the frame's own coordinates, and each child
    // subtree's box in the frame's coordinates, in the order of GetChildren(). A box with min
    // above max holds nothing.
    const RmBox& GetBounds() const { return m_bounds; }
    const std::vector<RmBox>& GetChildBounds() const { return m_childBounds; }

    // A copy that keeps this frame's world pose as its own transform, without a parent and
    // without children, sharing the visuals and lights: a fixed coordinate system to measure
    // against while the original moves.
    RmObject* Clone() const override;

private:
    friend class RmContext;
    RmFrame();
    RmFrame(const RmFrame& other, int);
    ~RmFrame() override;
    void Unparent();
    void CloseChildHoles() const;
    void SetLocalFromWorld(const RmMatrix& world);
    void TransformChanged();
    void HoldVisual(RmObject* visual, bool hold);

    // What every render reads of every frame, together.
    RmMatrix m_transform;
    // A child that leaves empties its slot, and the slots are closed up when the list is next
    // read: a scene taken down child by child would otherwise move the rest of a long list at
    // each removal.
    mutable std::vector<RefPtr<RmFrame>> m_children;
    mutable uint32_t m_childHoles = 0;
    // This frame's slot in its parent's list.
    mutable uint32_t m_childSlot = 0;
    std::vector<RefPtr<RmObject>> m_visuals;
    std::vector<RefPtr<RmLight>> m_lights;
    uint32_t m_userVisualCount = 0;
    RmZBufferMode m_zbufferMode = RmZBufferMode::FromParent;
    RmFrame* m_parent = nullptr;
    RmColor m_background = 0xFF000000;
    RefPtr<RmTexture> m_backgroundImage;
    Fog m_fog;
    std::vector<RmBox> m_childBounds;
    RmBox m_bounds;
    bool m_boundsValid = false;
};

} // namespace orbisk

#pragma once

#include "core/RenderObject.h"
#include "platform/rm/RmTypes.h"

#include <cstdint>

namespace orbisk {

class FrameObject;
class RmFrame;

// The base of everything that sits in the frame hierarchy: frame objects and geometry visuals.
// It keeps the object's box (a frame's world box over its subtree; a visual's local box in its
// parent frame's coordinates) with its bounds state, and whether collision is tested below it.
// A scene object leaves its parent frame's child list when it goes, and a frame that goes
// forgets its children's link to it. Browser thread.
class SceneRenderObject : public RenderObject {
    ORBISK_TYPE(SceneRenderObject, RenderObject)
public:
    enum BoundsState : int32_t {
        kBoundsValid = 0,
        // Something below changed; the box is recomputed from the children's.
        kBoundsStale = 1,
        // Invalid together with everything below.
        kBoundsInvalid = 2,
    };

    SceneRenderObject(Node* node, RenderObject* parent);
    ~SceneRenderObject() override;

    // Makes the box valid if needed and writes the object's world box to out. caller is the
    // frame object asking (a visual goes to world coordinates through it).
    virtual void GetBoundingBox(FrameObject* caller, RmBox& out) = 0;
    // The object's own geometry or transform changed.
    virtual void BoundsChanged();
    // One rule for all: a valid box becomes stale, and the parent learns it.
    void FlagBoundsStale() final;
    // The box of this object and of everything below is invalid; the parents become stale.
    void InvalidateBounds() override;

    // Whether a viewer moving from previous to position (world coordinates) with this radius
    // touches the geometry below.
    virtual bool Collide(const RmVector& position, const RmVector& previous, float radius)
    {
        return false;
    }
    // Lowers distance to the nearest safe distance to geometry ahead of origin, looking towards
    // target; true when this subtree gave the estimate.
    virtual bool EstimateNearDistance(const RmVector& origin, const RmVector& target,
        double& distance, double floor, double cutoff)
    {
        return false;
    }

    bool HasBox() const { return m_hasBox; }
    int32_t GetBoundsState() const { return m_boundsState; }
    const RmBox& GetBox() const { return m_box; }
    bool GetCollide() const { return m_collide; }
    void SetCollide(bool collide) { m_collide = collide; }

    // Where this object sits in its parent frame's child list; the frame keeps it.
    int32_t GetChildSlot() const { return m_childSlot; }
    void SetChildSlot(int32_t slot) { m_childSlot = slot; }

    // The first merge copies the box and sets the non-empty flag; later ones widen it.
    void UnionBox(const RmBox& box);
    static void ExpandBoxByPoint(RmBox& box, const RmVector& point);
    // The world box of a box given in a frame's coordinates.
    static RmBox WorldBoundsOfVisual(RmFrame* frame, const RmBox& local);

    // Invalidates this object and everything below it without telling the parents.
    virtual void InvalidateSubtree();

protected:
    void FlagParentStale();

    RmBox m_box;
    int32_t m_boundsState = kBoundsInvalid;
    bool m_hasBox = false;
    bool m_collide = true;

private:
    int32_t m_childSlot = -1;
};

} // namespace orbisk

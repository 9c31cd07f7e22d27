#pragma once

#include "render/SceneRenderObject.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace orbisk {

class RmFrame;
class RmMeshBuilder;

// The frame of a grouping node under one of its parents: a retained-mode frame made under the
// parent's frame, the scene objects below it, its transform in the scene's right-handed terms
// (z and rotation angles negated on the way in) and the box placeholder that stands for an
// Inline not yet loaded. A frame with no parent, or whose parent has no frame, is a root frame.
// Browser thread.
class FrameObject : public SceneRenderObject {
    ORBISK_TYPE(FrameObject, SceneRenderObject)
public:
    FrameObject(Node* node, RenderObject* parent);
    ~FrameObject() override;

    RmFrame* GetFrame() const;

    // Passes the quality to every child.
    void ApplyOptions(int32_t quality) override;
    void GetBoundingBox(FrameObject* caller, RmBox& out) override;
    // A transform change: the subtree's world boxes are invalid, the parents stale.
    void BoundsChanged() override;
    // The children are asked only when the box, grown by the radius, holds the position or meets
    // the step; nothing below a frame whose collide flag is off collides.
    bool Collide(const RmVector& position, const RmVector& previous, float radius) override;
    // The children are searched only when the box may be nearer than the distance so far.
    bool EstimateNearDistance(const RmVector& origin, const RmVector& target, double& distance,
        double floor, double cutoff) override;

    // The sensor list of the nearest enclosing grouping node with at least one enabled
    // pointing-device sensor, and that node's frame in frame; null (frame untouched) when none.
    virtual const std::vector<Node*>* FindEnabledSensors(FrameObject*& frame);
    // Puts the frame into its parent's frame and has the node commit its state into it.
    virtual void AttachToParent();
    virtual void DetachFromParent();
    // The child list; the order carries no meaning.
    virtual void AddChild(SceneRenderObject* child);
    virtual void RemoveChild(SceneRenderObject* child);
    // Swaps a child's wrapped object: out of the frame, released, the new one attached and in.
    virtual void ReplaceRmObject(SceneRenderObject* child, RmObject* object);
    virtual int32_t GetChildCount() const { return static_cast<int32_t>(m_children.size()); }
    const std::vector<SceneRenderObject*>& GetChildren() const { return m_children; }

    // A visual child: its wrapped object becomes a visual of the frame.
    void AddVisualObject(SceneRenderObject* child);
    // Takes a child out of the frame (a frame child out of the frame hierarchy, a visual out of
    // the visuals) and out of the child list.
    void RemoveChildObject(RenderObject* child) override;

    // Transforms in scene coordinates, each applied after the frame's current transform.
    void ResetTransform() override;
    void AddTranslation(float x, float y, float z);
    void AddRotation(float x, float y, float z, float angle);
    void AddScale(float sx, float sy, float sz);
    // World coordinates of a frame point, both in the renderer's coordinates.
    Vec3f TransformPoint(const Vec3f& point) const override;
    // The mean length of the transform's three axes; 1 without a frame.
    float AverageScale() const;

    // The placeholder box of an Inline: its centre and size (kept only when all three sides are
    // greater than 0), shown as white edges until the content arrives.
    void SetBoxCenter(double x, double y, double z);
    void SetBoxSize(double x, double y, double z);
    void ShowBoundingBox();
    void HideBoundingBox();
    SceneRenderObject* GetPlaceholder() const { return m_placeholder.get(); }

    void InvalidateSubtree() override;

protected:
    // The collision and near-distance tests of this frame's own box, before its children.
    bool MayCollide(const RmVector& position, const RmVector& previous, float radius);
    bool MayBeNear(const RmVector& origin, const RmVector& target, double distance, double floor,
        double cutoff);

private:
    RmMeshBuilder* BuildPlaceholderMesh() const;

    std::vector<SceneRenderObject*> m_children;
    float m_placeholderSize[3] = { 1, 1, 1 };
    float m_placeholderCentre[3] = { 0, 0, 0 };
    std::unique_ptr<SceneRenderObject> m_placeholder;

    // The last estimate asked of a root frame (the camera asks each frame), kept while no scene
    // change was noted, the root's box was not made anew, its child list did not change and the
    // question is the same.
    // What a kept estimate or child list depends on besides the question.
    struct NearStamp {
        uint64_t changes = 0;
        uint64_t boxesMade = 0;
        uint64_t childrenChanged = 0;
        bool operator==(const NearStamp&) const = default;
    };
    NearStamp CurrentNearStamp(uint64_t changes) const
    {
        return { changes, m_boxesMade, m_childrenChanged };
    }
    struct NearEstimate {
        NearStamp stamp;
        RmVector origin;
        RmVector target;
        double distanceIn = 0;
        double floor = 0;
        double cutoff = 0;
        double distance = 0;
        bool used = false;
        // The children with their boxes, made while the same counts stood: a frame child whose
        // box rules it out is passed over without reading it, as its own first test would.
        struct Child {
            SceneRenderObject* object = nullptr;
            RmBox box;
            bool frame = false;
            bool mayBeNear = false;
        };
        std::vector<Child> children;
        std::optional<NearStamp> listStamp;
    };
    bool EstimateThroughChildList(const RmVector& origin, const RmVector& target, double& distance,
        double floor, double cutoff, uint64_t changes);
    std::unique_ptr<NearEstimate> m_nearEstimate;
    // Counts the changes of the child list.
    uint64_t m_childrenChanged = 0;
    // How often this frame made its box anew: a change of any box below makes the root's anew.
    uint64_t m_boxesMade = 0;
};

// The retained-mode frame a render object wraps; null when it wraps none.
RmFrame* FrameOfObject(const RenderObject* object);
// Puts a wrapped object into a frame (a frame as a child, anything else as a visual), or takes it
// out.
void AddToFrame(RmFrame* frame, RmObject* object);
void RemoveFromFrame(RmFrame* frame, RmObject* object);

// The frame objects the renderer makes for grouping nodes; installed as the scene graph's frame
// factory.
std::unique_ptr<RenderObject> CreateRendererFrameObject(Node& node, RenderObject* parent);

} // namespace orbisk

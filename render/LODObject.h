#pragma once

#include "render/FrameObject.h"

#include <vector>

namespace orbisk {

class RenderSceneContext;

// The frame of an LOD: one slot per level, of which only the current level's child is in the
// frame. Every pass the camera's distance from the centre chooses the level. Ranges are squared
// distances; without given ranges they are computed once from the scene's size (2, 4, 6 ... times
// it). Each slot holds its own reference to its child's retained-mode object. Registered with the
// scene context of the browser it is built for. Browser thread.
class LODObject : public FrameObject {
public:
    LODObject(Node* node, RenderObject* parent);
    ~LODObject() override;

    void SetAutomaticRanges(float sceneSize);
    // position: the camera in the LOD frame's coordinates.
    void SelectLevel(const RmVector& position);
    int32_t LevelForDistance(float squaredDistance) const;

    // The node attaches its levels in order, moving on after each.
    void AdvanceBuildSlot();
    int32_t GetCurrentLevel() const { return m_currentLevel; }
    const std::vector<float>& GetRanges() const { return m_ranges; }
    SceneRenderObject* GetSlot(int32_t level) const;

    void ApplyOptions(int32_t quality) override;
    void AddChild(SceneRenderObject* child) override;
    void RemoveChild(SceneRenderObject* child) override;
    void ReplaceRmObject(SceneRenderObject* child, RmObject* object) override;
    int32_t GetChildCount() const override { return m_levelCount; }
    void GetBoundingBox(FrameObject* caller, RmBox& out) override;
    // Only the level shown collides and gives a near distance.
    bool Collide(const RmVector& position, const RmVector& previous, float radius) override;
    bool EstimateNearDistance(const RmVector& origin, const RmVector& target, double& distance,
        double floor, double cutoff) override;
    void InvalidateSubtree() override;

private:
    struct Slot {
        SceneRenderObject* child = nullptr;
        RmObject* held = nullptr;
    };
    void DetachSlot(const Slot& slot);
    void AttachSlot(const Slot& slot);
    void Hold(Slot& slot, RmObject* object);

    RenderSceneContext* m_context;
    int32_t m_currentLevel = 0;
    int32_t m_levelCount = 0;
    std::vector<float> m_ranges;
    float m_centre[3] = { 0, 0, 0 };
    std::vector<Slot> m_slots;
};

} // namespace orbisk

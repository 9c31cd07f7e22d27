#pragma once

#include "render/FrameObject.h"

#include <cstdint>
#include <vector>

namespace orbisk {

// The frame of a Switch: one slot per choice holding the render objects that choice made under
// it, and only the chosen choice's objects in the retained-mode frame. The Switch names the slot
// before it attaches each choice; a child that arrives later (a choice's Shape rebuilding its
// geometry) goes to the slot of the choice its node belongs to. The slots hold no references:
// the children belong to their nodes. Browser thread.
class SwitchFrameObject final : public FrameObject {
public:
    SwitchFrameObject(Node* node, RenderObject* parent);
    ~SwitchFrameObject() override;

    void ApplyOptions(int32_t quality) override;
    // The box of the chosen choice alone.
    void GetBoundingBox(FrameObject* caller, RmBox& out) override;
    // Only the chosen choice collides and counts for the near distance.
    bool Collide(const RmVector& position, const RmVector& previous, float radius) override;
    bool EstimateNearDistance(const RmVector& origin, const RmVector& target, double& distance,
        double floor, double cutoff) override;
    void AddChild(SceneRenderObject* child) override;
    void RemoveChild(SceneRenderObject* child) override;
    void ReplaceRmObject(SceneRenderObject* child, RmObject* object) override;
    // Slots in use: the highest slot named so far plus 1.
    int32_t GetChildCount() const override { return m_count; }

    int32_t SetBuildSlot(int32_t index);
    // Takes the chosen choice's objects off the frame and puts those of index on; an index
    // outside the slots (-1 included) shows nothing and is kept.
    void SelectChoice(int32_t index);

    int32_t GetSelected() const { return m_selected; }
    // The objects of one slot; empty outside the slots.
    std::vector<SceneRenderObject*> GetSlot(int32_t index) const;

private:
    struct Entry {
        SceneRenderObject* child;
        int32_t slot;
    };
    int32_t SlotOf(SceneRenderObject* child) const;
    int32_t SlotByNode(SceneRenderObject* child) const;
    void Show(SceneRenderObject* child);
    void Hide(SceneRenderObject* child);

    int32_t m_selected;
    int32_t m_count = 0;
    int32_t m_buildSlot = 0;
    // A choice may make several objects under the Switch (a Shape used twice, a light).
    std::vector<Entry> m_entries;
};

} // namespace orbisk

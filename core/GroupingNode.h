#pragma once

#include "core/RenderableNode.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace orbisk {

class MFNode;
struct NodeFieldBinding;

// The common base of Group, Transform, Anchor, Billboard, Collision, LOD, Switch, Inline and the
// world's root group: it keeps the children, makes one frame per place where the group is
// attached, attaches and detaches the children under those frames and implements the children,
// addChildren and removeChildren events. Browser thread once the scene is handed over.
class GroupingNode : public RenderableNode {
    ORBISK_TYPE(GroupingNode, RenderableNode)
public:
    static constexpr const char* kGroupParentText
        = "either an Anchor, Billboard, Collision, Group or Transform node";

    ~GroupingNode() override;

    // The frame when the group is attached exactly once, else null.
    RenderObject* GetRenderObject() override;
    int32_t GetKind() const override { return kKindGrouping; }
    void DetachFrom(Node* parent) override;
    Node* GetEnclosingGroup() override { return this; }
    void Update() override;
    void ShowFrom(Node* ancestor) override;
    void HideFrom(Node* ancestor) override;

    // Pointing-device sensors register with the group that encloses them; newest first.
    void AddSensor(Node* sensor);
    // Takes out one entry of the sensor, the newest.
    void RemoveSensor(Node* sensor);
    const std::vector<Node*>& GetSensors() const { return m_sensors; }

    // Appends without attaching anything or sending an event.
    void AddChild(Node* node);
    // Attaches or detaches a child under every frame of the group.
    void AttachChild(Node* child);
    void DetachChild(Node* child);

    // The world's root group draws into a frame it does not own (the view's scene root): its
    // children attach under it like under a frame of its own. Null unbinds it.
    void BindFrame(RenderObject* frame);

    MFNode* GetChildren() const;
    // The children value, made empty when there is none.
    MFNode& EnsureChildren();
    int32_t GetFrameCount() const { return static_cast<int32_t>(m_frames.size()); }
    // One per attachment, newest first.
    const std::vector<std::unique_ptr<RenderObject>>& GetFrames() const { return m_frames; }

    // The children events; each sends children_changed unless nothing changed.
    void SetChildren(const MFNode& value);
    void AddChildren(const MFNode& value);
    void RemoveChildren(const MFNode& value);

    // Where node classes keep the children (or choice, or level) and bounding box fields.
    static FieldValue** AccessChildren(Node& node);
    static FieldValue** AccessBboxCenter(Node& node);
    static FieldValue** AccessBboxSize(Node& node);

    // EventIn handlers of the types' handler tables.
    static void ReceiveSetChildren(Node& node, int32_t eventIn, const FieldValue& value);
    static void ReceiveAddChildren(Node& node, int32_t eventIn, const FieldValue& value);
    static void ReceiveRemoveChildren(Node& node, int32_t eventIn, const FieldValue& value);

protected:
    // parentText: what the parent check names when the parent is not a grouping node.
    explicit GroupingNode(const char* parentText = kGroupParentText);

    void DoAttach(Node* parent, bool hidden) override;
    // The first steps of an attachment: the parent check and a new current frame under the
    // parent's group. Null (the parent removed again) when the parent is not a grouping node.
    RenderObject* BeginAttach(Node* parent);
    // The frame of a new attachment under the parent group's current frame (null for a root);
    // classes with frames of their own kind make theirs.
    virtual std::unique_ptr<RenderObject> MakeFrame(RenderObject* parentFrame);

    // Takes every frame out of the group; the current frame becomes none.
    std::vector<std::unique_ptr<RenderObject>> TakeFrames();
    // Puts a frame at the front and makes it the current one.
    void PushFrame(std::unique_ptr<RenderObject> frame);
    // The render object names the first frame again, or nothing.
    void Refresh();

    void SetChildrenChangedIndex(int32_t index) { m_childrenChangedIndex = index; }

    // What a grouping class's destructor does last: the frames go, then the values of its field
    // table (DeleteFieldValues), as the renderer expects its child objects gone before the
    // children.
    void DeleteGroupFieldValues(std::span<const NodeFieldBinding> fields);

    // Where the derived class's type finds the three values.
    FieldValue** ChildrenStorage() { return &m_children; }
    FieldValue** BboxCenterStorage() { return &m_bboxCenter; }
    FieldValue** BboxSizeStorage() { return &m_bboxSize; }

private:
    std::vector<RenderObject*> FramesAsTheyAre() const;
    void SendChildrenChanged(const MFNode& value);

    FieldValue* m_bboxCenter = nullptr;
    FieldValue* m_bboxSize = nullptr;
    FieldValue* m_children = nullptr;
    std::vector<Node*> m_sensors;
    // Newest first.
    std::vector<std::unique_ptr<RenderObject>> m_frames;
    RenderObject* m_boundFrame = nullptr;
    int32_t m_childrenChangedIndex = 0;
    const char* m_parentText;
};

} // namespace orbisk

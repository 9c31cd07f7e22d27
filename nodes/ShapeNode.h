#pragma once

#include "core/Node.h"
#include "core/NodeClass.h"

#include <memory>
#include <vector>

namespace orbisk {

class AppearanceNode;
class GeometryVisual;
class SFNode;

// The Shape node: one geometry visual per attachment, each under the frame of the group that
// holds the Shape there, with the material, texture and texture transform of the Appearance
// pushed into it. Change codes from the geometry and the Appearance collect in the modified word
// and are applied to every visual after the cascade. The geometry node keeps the Shape as a
// parent once, however often the Shape is attached. Built on a compile job thread; used on the
// browser thread.
class ShapeNode : public Node {
    ORBISK_TYPE(ShapeNode, Node)
public:
    ~ShapeNode() override;

    int32_t GetKind() const override { return kKindShape; }
    // The visual when the Shape is shown once, else null.
    RenderObject* GetRenderObject() override;
    void DetachFrom(Node* parent) override;
    Node* GetEnclosingGroup() override { return m_enclosingGroup; }
    void Update() override;
    void ChildChanged(int32_t code) override { MarkChanged(code); }

    void SetAppearance(const SFNode& value);
    void SetGeometry(const SFNode& value);

    // The frame the geometry's visual is being built under.
    RenderObject* GetBuildFrame() const { return m_buildFrame; }
    int32_t GetVisualCount() const;
    GeometryVisual* GetVisual(int32_t entry) const;

    static const NodeClassDescriptor kClass;

protected:
    void DoAttach(Node* parent, bool hidden) override;

private:
    static const NodeFieldBinding kFields[];
    static const NodeEventBinding kEvents[];

    struct Entry {
        std::unique_ptr<GeometryVisual> visual;
        RenderObject* frame;
    };

    AppearanceNode* GetAppearance() const;
    // Attaches the geometry under frame and takes the visual it built.
    std::unique_ptr<GeometryVisual> BuildVisual(RenderObject* frame);
    void PushAppearance(GeometryVisual& visual) const;
    static void DropVisual(Entry& entry);
    void ForgetGeometry();

    SFNode* m_appearance = nullptr;
    SFNode* m_geometry = nullptr;
    // Newest first.
    std::vector<Entry> m_entries;
    Node* m_enclosingGroup = nullptr;
    RenderObject* m_buildFrame = nullptr;
    bool m_secondary = false;
};

} // namespace orbisk

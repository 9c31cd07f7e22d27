#pragma once

#include "core/NodeClass.h"
#include "core/RenderableNode.h"
#include "nodes/GeometryNode.h"

#include <array>
#include <memory>
#include <vector>

namespace orbisk {

class GeometryVisual;
class MFFloat;
class MFString;
class SFFloat;
class SFNode;

// The #PopupText node: a text box drawn on the screen at a place in the scene, one visual per
// grouping parent. Every field change redraws all of them at once. Built on a compile job thread;
// used on the browser thread.
class PopupTextNode : public RenderableNode {
    ORBISK_TYPE(PopupTextNode, RenderableNode)
public:
    static constexpr size_t kFieldCount = 14;

    PopupTextNode();
    ~PopupTextNode() override;

    int32_t GetKind() const override { return kKindPopupText; }
    void Update() override;
    void DetachFrom(Node* parent) override;

    // Newest first.
    const std::vector<std::unique_ptr<GeometryVisual>>& GetVisuals() const { return m_visuals; }

    FieldValue*& FieldAt(size_t index) { return m_values[index]; }
    void ReceiveFieldAt(size_t index, const FieldValue& value);

    static const NodeClassDescriptor kClass;

protected:
    void DoAttach(Node* parent, bool hidden) override;

private:
    std::array<FieldValue*, kFieldCount> m_values {};
    std::vector<std::unique_ptr<GeometryVisual>> m_visuals;
};

// The #BillboardText node: text geometry for a Shape that always faces the viewer.
class BillboardTextNode final : public GeometryNode {
    ORBISK_TYPE(BillboardTextNode, GeometryNode)
public:
    ~BillboardTextNode() override;
    int32_t GetKind() const override { return kKindBillboardText; }
    void Update() override { SetModified(0); }

    void SetString(const MFString& value);
    void SetFontStyle(const SFNode& value);
    void SetLength(const MFFloat& value);
    void SetMaxExtent(const SFFloat& value);

    static const NodeClassDescriptor kClass;

protected:
    void DoAttach(Node* parent, bool hidden) override;
    void AttachChildren(bool hidden) override;

private:
    static const NodeFieldBinding kFields[];
    static const NodeEventBinding kEvents[];

    MFString* m_string = nullptr;
    SFNode* m_fontStyle = nullptr;
    MFFloat* m_length = nullptr;
    SFFloat* m_maxExtent = nullptr;
};

// The #Grid node: a grid of lines (or what its type names) for a Shape.
class GridNode final : public GeometryNode {
    ORBISK_TYPE(GridNode, GeometryNode)
public:
    static constexpr size_t kFieldCount = 7;

    ~GridNode() override;
    int32_t GetKind() const override { return kKindGrid; }
    void Update() override { SetModified(0); }

    FieldValue*& FieldAt(size_t index) { return m_values[index]; }
    void ReceiveFieldAt(size_t index, const FieldValue& value);

    static const NodeClassDescriptor kClass;

protected:
    void DoAttach(Node* parent, bool hidden) override;

private:
    std::array<FieldValue*, kFieldCount> m_values {};
};

} // namespace orbisk

#pragma once

#include "nodes/GeometryNode.h"
#include "nodes/PropertyNodes.h"

namespace orbisk {

class MFFloat;
class MFString;
class RenderView;
class SFBool;
class SFFloat;
class SFNode;
class SFString;

// Text: each attachment under a Shape builds a text visual; while attached the node is listed
// once with the current view, which rebuilds its Text nodes when its polygonal-text option
// changes. Every field event rebuilds the text. Built on a compile job thread; used on the browser
// thread.
class TextNode final : public GeometryNode {
    ORBISK_TYPE(TextNode, GeometryNode)
public:
    ~TextNode() override;
    int32_t GetKind() const override { return kKindText; }
    void DetachFrom(Node* parent) override;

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
    // The view that lists this node while it has parents.
    RenderView* m_view = nullptr;
};

// FontStyle: fields only, read by the text visuals of the Text nodes that hold it.
class FontStyleNode final : public PropertyNode {
    ORBISK_TYPE(FontStyleNode, PropertyNode)
public:
    ~FontStyleNode() override;
    int32_t GetKind() const override { return kKindFontStyle; }
    static const NodeClassDescriptor kClass;

private:
    static const NodeFieldBinding kFields[];

    MFString* m_family = nullptr;
    SFBool* m_horizontal = nullptr;
    MFString* m_justify = nullptr;
    SFString* m_language = nullptr;
    SFBool* m_leftToRight = nullptr;
    SFFloat* m_size = nullptr;
    SFFloat* m_spacing = nullptr;
    SFString* m_style = nullptr;
    SFBool* m_topToBottom = nullptr;
};

} // namespace orbisk

#pragma once

#include "core/RenderableNode.h"

namespace orbisk {

class SFBool;
class TextureResource;

// The base of ImageTexture and PixelTexture: the render object slot holds the node's texture
// resource, the Appearance parents learn of texture changes through code 2. Built on a compile
// job thread; used on the browser thread.
class TextureNode : public RenderableNode {
    ORBISK_TYPE(TextureNode, RenderableNode)
public:
    ~TextureNode() override;

    int32_t GetKind() const override { return kKindTexture; }
    // The last parent leaving stops the node using its resource; the resource stays.
    void DetachFrom(Node* parent) override;
    void Update() override;

    virtual TextureResource* GetTexture() = 0;

protected:
    TextureNode() = default;

    // Stored only: nothing reads them.
    SFBool* m_repeatS = nullptr;
    SFBool* m_repeatT = nullptr;
};

} // namespace orbisk

#pragma once

#include "core/NodeClass.h"
#include "nodes/TextureNode.h"

namespace orbisk {

class ImageTextureResource;
class MFString;
class UrlTextureResource;

// The ImageTexture node: its render object is the image resource made at its first parent (also
// for an empty url), which designates the world's shared texture of the first URL that loads.
// A new url makes a new resource, which shows the picture shown before until its own has come.
// Built on a compile job thread; used on the browser thread.
class ImageTextureNode : public TextureNode {
    ORBISK_TYPE(ImageTextureNode, TextureNode)
public:
    ~ImageTextureNode() override;

    TextureResource* GetTexture() override;
    void SetUrl(const MFString& value);

    static const NodeClassDescriptor kClass;

protected:
    void DoAttach(Node* parent, bool hidden) override;

private:
    static const NodeFieldBinding kFields[];
    static const NodeEventBinding kEvents[];

    ImageTextureResource* MakeResource(UrlTextureResource* shownBefore = nullptr);

    MFString* m_url = nullptr;
};

} // namespace orbisk

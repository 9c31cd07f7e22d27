#pragma once

#include "core/NodeClass.h"
#include "nodes/TextureNode.h"

namespace orbisk {

class PixelTextureResource;
class SFImage;

// The PixelTexture node: its render object is the texture of its SFImage, made at its first
// parent and refreshed by image events. An image whose pixel count is not width x height is
// reported and gives no texture. Built on a compile job thread; used on the browser thread.
class PixelTextureNode : public TextureNode {
    ORBISK_TYPE(PixelTextureNode, TextureNode)
public:
    ~PixelTextureNode() override;

    TextureResource* GetTexture() override;
    void SetImage(const SFImage& value);

    static const NodeClassDescriptor kClass;

protected:
    void DoAttach(Node* parent, bool hidden) override;

private:
    static const NodeFieldBinding kFields[];
    static const NodeEventBinding kEvents[];

    struct Pixels {
        int32_t width = 0;
        int32_t height = 0;
        int32_t components = 0;
        const int32_t* pixels = nullptr;
        size_t count = 0;
    };
    // The image's header and pixels; all zero for an image with no pixels or a broken one.
    Pixels ReadImage() const;
    void MakeResource(const Pixels& image);

    SFImage* m_image = nullptr;
};

} // namespace orbisk

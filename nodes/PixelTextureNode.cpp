/*
 * Turns the integer words of an SFImage into a texture resource that serves as the node's render
 * object. Both the first attachment and an incoming image read the words through ReadImage, which
 * checks the header; the resource is then made, or given the new pixels if it exists. The pixel
 * pointer passed along points into m_image, so the value must be in place before it is read.
 */
#include "nodes/PixelTextureNode.h"

#include "core/BuiltinNodeTypes.h"
#include "core/MessageIds.h"
#include "core/SFBool.h"
#include "core/SFImage.h"
#include "core/SceneContext.h"
#include "core/Url.h"
#include "render/RenderSceneContext.h"
#include "render/RenderView.h"
#include "render/TextureResource.h"

#include <string>

namespace orbisk {

const NodeFieldBinding PixelTextureNode::kFields[] = {
    BindField<&PixelTextureNode::m_image>("image"),
    BindField<&PixelTextureNode::m_repeatS>("repeatS"),
    BindField<&PixelTextureNode::m_repeatT>("repeatT"),
};
const NodeEventBinding PixelTextureNode::kEvents[] = {
    BindEventIn<&PixelTextureNode::SetImage>("image"),
};
const NodeClassDescriptor PixelTextureNode::kClass
    = { "PixelTexture", &MakeNode<PixelTextureNode>, kFields, kEvents };

PixelTextureNode::~PixelTextureNode()
{
    DeleteFieldValues(*this, kFields);
}

PixelTextureNode::Pixels PixelTextureNode::ReadImage() const
{
    Pixels image;
    const int32_t* words = m_image ? m_image->GetWords() : nullptr;
    int32_t count = m_image ? m_image->GetWordCount() : 0;
    // Three header words with nothing after them are an image without pixels, such as 0 0 0, so
    // this returns empty without a report.
    if (!words || count <= 3)
        return image;
    // The pixel count must match the header: the texture reads width x height pixels.
    int64_t expected = static_cast<int64_t>(words[0]) * static_cast<int64_t>(words[1]);
    // A 2 x 2 image needs 7 words, since 2 * 2 equals 7 - 3; with 6 words it is reported. The
    // product is taken in 64 bits because two large header words would overflow 32.
    if (words[0] <= 0 || words[1] <= 0 || words[2] < 1 || words[2] > 4 || expected != count - 3) {
        SceneContext* context = SceneContext::Current();
        Url* url = GetSourceUrl();
        const char* file = url ? url->GetFileName() : nullptr;
        std::string header = std::to_string(words[0]) + " " + std::to_string(words[1]) + " "
            + std::to_string(words[2]) + " with " + std::to_string(count - 3) + " pixels";
        ::orbisk::ReportError(context ? context->GetBrowserKey() : nullptr, file ? file : "",
            kSeverityWarning, kMsgBadFieldValue, { "PixelTexture image", header });
        return image;
    }
    image.width = words[0];
    image.height = words[1];
    image.components = words[2];
    image.pixels = words + 3;
    image.count = static_cast<size_t>(count - 3);
    return image;
}

void PixelTextureNode::MakeResource(const Pixels& image)
{
    auto* resource = new PixelTextureResource(
        image.width, image.height, image.components, image.pixels, image.count, true);
    RenderSceneContext* context = RenderSceneContext::Current();
    RenderView* view = context ? context->GetView() : nullptr;
    if (!view || view->GetSettings().textureLoading != 0)
        resource->CreateTexture();
    resource->AddUser(this);
    SetRenderObject(resource);
}

TextureResource* PixelTextureNode::GetTexture()
{
    // The cast relies on MakeResource, which sets a PixelTextureResource as this class's render
    // object.
    return static_cast<PixelTextureResource*>(GetCurrentRenderObject());
}

void PixelTextureNode::DoAttach(Node* parent, bool hidden)
{
    AddParent(parent);
    if (!CheckParentKind(kKindAppearance, "PixelTexture")) {
        RemoveParent(parent);
        return;
    }
    // Further parents share the first one's resource. One may also exist before the first parent,
    // when an image event came earlier.
    if (GetParents().size() == 1 && !GetCurrentRenderObject()) {
        Pixels image = ReadImage();
        if (image.pixels)
            MakeResource(image);
    }
    SetModified(0);
}

void PixelTextureNode::SetImage(const SFImage& value)
{
    delete m_image;
    m_image = new SFImage(value);
    Pixels image = ReadImage();
    // Stays true for a newly made resource; an existing one that returns 0 from SetImage leaves
    // the parents unnotified.
    bool changed = true;
    if (auto* resource = static_cast<PixelTextureResource*>(GetCurrentRenderObject()))
        changed = resource->SetImage(
                      image.width, image.height, image.components, image.pixels, image.count)
            != 0;
    else
        MakeResource(image);
    SetEventOut(BuiltinEventOutIndex(BuiltinType::PixelTexture, "image_changed"), value,
        EventCascade::Current);
    if (changed)
        NotifyParents(2);
}

} // namespace orbisk

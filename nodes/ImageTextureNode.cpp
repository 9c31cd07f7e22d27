/*
 * Turns the url list of a texture node into an image resource and keeps that resource in the
 * node's render object slot. The first attach or a new list fills the slot, and GetTexture reads
 * through it to whatever picture the resource shows at the moment. An empty slot means no texture.
 */
#include "nodes/ImageTextureNode.h"

#include "core/BuiltinNodeTypes.h"
#include "core/MFString.h"
#include "core/SFBool.h"
#include "render/TextureResource.h"

namespace orbisk {

const NodeFieldBinding ImageTextureNode::kFields[] = {
    BindField<&ImageTextureNode::m_url>("url"),
    BindField<&ImageTextureNode::m_repeatS>("repeatS"),
    BindField<&ImageTextureNode::m_repeatT>("repeatT"),
};
const NodeEventBinding ImageTextureNode::kEvents[] = {
    BindEventIn<&ImageTextureNode::SetUrl>("url"),
};
const NodeClassDescriptor ImageTextureNode::kClass
    = { "ImageTexture", &MakeNode<ImageTextureNode>, kFields, kEvents };

ImageTextureNode::~ImageTextureNode()
{
    DeleteFieldValues(*this, kFields);
}

ImageTextureResource* ImageTextureNode::MakeResource(UrlTextureResource* shownBefore)
{
    std::vector<std::string> urls;
    for (int32_t i = 0; m_url && i < m_url->GetCount(); ++i) {
        // A null entry becomes an empty string, so each URL keeps its position in the list.
        const char* text = m_url->Get1Value(i);
        urls.emplace_back(text ? text : "");
    }
    return new ImageTextureResource(this, std::move(urls), ImageUse::ImageTexture, shownBefore);
}

TextureResource* ImageTextureNode::GetTexture()
{
    auto* resource = static_cast<ImageTextureResource*>(GetCurrentRenderObject());
    return resource ? resource->GetShown() : nullptr;
}

void ImageTextureNode::DoAttach(Node* parent, bool hidden)
{
    AddParent(parent);
    if (!CheckParentKind(kKindAppearance, "ImageTexture")) {
        RemoveParent(parent);
        return;
    }
    // The parent has been added by now, so a count of one means the first. The slot can already be
    // full, because SetUrl makes a resource without waiting for a parent.
    if (GetParents().size() == 1 && !GetCurrentRenderObject())
        SetRenderObject(MakeResource());
    SetModified(0);
}

void ImageTextureNode::SetUrl(const MFString& value)
{
    if (!m_url)
        m_url = new MFString();
    m_url->Assign(value);
    // The new resource takes the picture shown from the old before the old lets go of it.
    auto* previous = static_cast<ImageTextureResource*>(GetCurrentRenderObject());
    // An empty list gives no resource at all, so GetTexture then returns null.
    ImageTextureResource* fresh
        = m_url->GetCount() > 0 ? MakeResource(previous ? previous->GetShown() : nullptr) : nullptr;
    delete previous;
    SetRenderObject(fresh);
    SetEventOut(BuiltinEventOutIndex(BuiltinType::ImageTexture, "url_changed"), value,
        EventCascade::Current);
    NotifyParents(2);
}

} // namespace orbisk

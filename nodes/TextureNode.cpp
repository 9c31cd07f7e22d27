/*
 * Once the last parent is removed, ends this node's use of its texture; an update notifies parents
 * before clearing the modified flag.
 */
#include "nodes/TextureNode.h"

#include "core/SFBool.h"
#include "render/TextureResource.h"

namespace orbisk {

TextureNode::~TextureNode() = default;

void TextureNode::DetachFrom(Node* parent)
{
    if (!parent || !RemoveParent(parent) || !GetParents().empty())
        return;
    if (TextureResource* texture = GetTexture())
        texture->RemoveUser(this);
}

void TextureNode::Update()
{
    NotifyParents(2);
    SetModified(0);
}

} // namespace orbisk

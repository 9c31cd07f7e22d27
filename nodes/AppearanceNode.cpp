/*
 * Keeps the material, texture and texture transform of a Shape's look, along with two plain
 * pointers taken from them: the material object and the texture resource. The first parent
 * attaches the child nodes and fills these caches; when the last parent leaves, the children are
 * detached and the caches cleared. A setter swaps the stored value through Replace, refreshes the
 * cache its field feeds, sends the changed event and then notifies the parents with a code.
 */
#include "nodes/AppearanceNode.h"

#include "core/BuiltinNodeTypes.h"
#include "core/SFNode.h"
#include "nodes/MovieTextureNode.h"
#include "nodes/NodeFieldSupport.h"
#include "nodes/TextureNode.h"
#include "render/MaterialObject.h"
#include "render/TextureResource.h"

namespace orbisk {

namespace {

enum EventOut : int32_t {
    kMaterialChanged = BuiltinEventOutIndex(BuiltinType::Appearance, "material_changed"),
    kTextureChanged = BuiltinEventOutIndex(BuiltinType::Appearance, "texture_changed"),
    kTextureTransformChanged
    = BuiltinEventOutIndex(BuiltinType::Appearance, "textureTransform_changed"),
};

} // namespace

const NodeFieldBinding AppearanceNode::kFields[] = {
    BindField<&AppearanceNode::m_material>("material"),
    BindField<&AppearanceNode::m_textureField>("texture"),
    BindField<&AppearanceNode::m_textureTransform>("textureTransform"),
};
const NodeEventBinding AppearanceNode::kEvents[] = {
    BindEventIn<&AppearanceNode::SetMaterial>("material"),
    BindEventIn<&AppearanceNode::SetTexture>("texture"),
    BindEventIn<&AppearanceNode::SetTextureTransform>("textureTransform"),
};
const NodeClassDescriptor AppearanceNode::kClass
    = { "Appearance", &MakeNode<AppearanceNode>, kFields, kEvents };

AppearanceNode::~AppearanceNode()
{
    // The binding table decides which values are deleted, so an owned field must be listed in
    // kFields.
    DeleteFieldValues(*this, kFields);
}

Node* AppearanceNode::GetTextureTransformNode() const
{
    return ImplementationOf(m_textureTransform);
}

void AppearanceNode::CacheMaterial()
{
    // Only a Material node's render object is a material object.
    Node* material = ImplementationOf(m_material);
    // The kind check is what makes the static_cast valid; a missing node or one of another kind
    // leaves the cache null.
    m_materialObject = material && material->GetKind() == kKindMaterial
        ? static_cast<MaterialObject*>(material->GetRenderObject())
        : nullptr;
}

void AppearanceNode::CacheTexture()
{
    Node* node = ImplementationOf(m_textureField);
    if (auto* texture = As<TextureNode>(node))
        m_textureResource = texture->GetTexture();
    else if (auto* movie = As<MovieTextureNode>(node))
        m_textureResource = movie->GetTextureResource();
    else
        m_textureResource = nullptr;
}

void AppearanceNode::DoAttach(Node* parent, bool hidden)
{
    // CheckParentKind is not given the parent, so the parent is added first and taken out again
    // when it is refused.
    AddParent(parent);
    if (!CheckParentKind(kKindShape, "Appearance")) {
        RemoveParent(parent);
        return;
    }
    // With a second Shape the children are already attached and the caches filled, so only the
    // first parent goes further.
    if (GetParents().size() != 1)
        return;
    if (m_material)
        m_material->AttachTo(this, hidden);
    CacheMaterial();
    if (m_textureField)
        m_textureField->AttachTo(this, hidden);
    CacheTexture();
    if (m_textureTransform)
        m_textureTransform->AttachTo(this, hidden);
    SetModified(0);
}

void AppearanceNode::DetachFrom(Node* parent)
{
    // A null or unknown parent changes nothing, and the children stay attached while another Shape
    // still uses this node.
    if (!parent || !RemoveParent(parent) || !GetParents().empty())
        return;
    for (SFNode* value : { m_material, m_textureField, m_textureTransform }) {
        if (value)
            value->DetachFrom(this);
    }
    m_materialObject = nullptr;
    m_textureResource = nullptr;
}

void AppearanceNode::ChildChanged(int32_t code)
{
    // A texture node may have replaced its resource: the one held may go before the update.
    if (code == 2)
        CacheTexture();
    MarkChanged(code);
    NotifyParents(code);
}

void AppearanceNode::Update()
{
    CacheTexture();
    SetModified(0);
}

bool AppearanceNode::Replace(SFNode*& stored, const SFNode& value)
{
    // An equal value makes the setters return without event or notification. A field never set is
    // null and counts as changed, even when the new value holds no node.
    if (stored && stored->Equals(&value))
        return false;
    if (stored)
        stored->DetachFrom(this);
    delete stored;
    stored = new SFNode(value);
    stored->AttachTo(this, false);
    return true;
}

void AppearanceNode::SetMaterial(const SFNode& value)
{
    if (!Replace(m_material, value))
        return;
    CacheMaterial();
    SetEventOut(kMaterialChanged, SFNode(value), EventCascade::Current);
    NotifyParents(1);
}

void AppearanceNode::SetTexture(const SFNode& value)
{
    if (!Replace(m_textureField, value))
        return;
    CacheTexture();
    SetEventOut(kTextureChanged, SFNode(value), EventCascade::Current);
    // An emptied texture field sends code 1 and then 2; one that holds a node sends only 2.
    if (!ImplementationOf(m_textureField))
        NotifyParents(1);
    NotifyParents(2);
}

void AppearanceNode::SetTextureTransform(const SFNode& value)
{
    if (!Replace(m_textureTransform, value))
        return;
    // No cache to refresh here: GetTextureTransformNode looks the node up in the field at each
    // call.
    SetEventOut(kTextureTransformChanged, SFNode(value), EventCascade::Current);
    NotifyParents(3);
}

} // namespace orbisk

#pragma once

#include "core/Node.h"
#include "core/NodeClass.h"

namespace orbisk {

class MaterialObject;
class SFNode;
class TextureResource;

// The Appearance node: it gathers a Material, a texture and a TextureTransform for its Shapes,
// caching the material object and the texture resource, and passes its children's change codes
// on to the Shapes (queued before them, so it is updated first). Built on a compile job thread;
// used on the browser thread.
class AppearanceNode : public Node {
    ORBISK_TYPE(AppearanceNode, Node)
public:
    ~AppearanceNode() override;

    int32_t GetKind() const override { return kKindAppearance; }
    void DetachFrom(Node* parent) override;
    void Update() override;
    void ChildChanged(int32_t code) override;

    void SetMaterial(const SFNode& value);
    void SetTexture(const SFNode& value);
    void SetTextureTransform(const SFNode& value);

    MaterialObject* GetMaterialObject() const { return m_materialObject; }
    TextureResource* GetTextureResource() const { return m_textureResource; }
    // The TextureTransform node; null without one.
    Node* GetTextureTransformNode() const;

    static const NodeClassDescriptor kClass;

protected:
    void DoAttach(Node* parent, bool hidden) override;

private:
    static const NodeFieldBinding kFields[];
    static const NodeEventBinding kEvents[];

    void CacheMaterial();
    void CacheTexture();
    // Detaches and deletes the old value, stores a copy of the new one and attaches its node;
    // false when the value holds the node already stored.
    bool Replace(SFNode*& stored, const SFNode& value);

    SFNode* m_material = nullptr;
    SFNode* m_textureField = nullptr;
    SFNode* m_textureTransform = nullptr;
    MaterialObject* m_materialObject = nullptr;
    TextureResource* m_textureResource = nullptr;
};

} // namespace orbisk

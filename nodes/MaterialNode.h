#pragma once

#include "core/NodeClass.h"
#include "core/RenderableNode.h"

namespace orbisk {

class MaterialObject;
class SFColor;
class SFFloat;

// The Material node: its render object is the material object made at its first parent; each
// changed field updates it and tells the Appearance parents (code 1). Built on a compile job
// thread; used on the browser thread.
class MaterialNode : public RenderableNode {
    ORBISK_TYPE(MaterialNode, RenderableNode)
public:
    ~MaterialNode() override;

    int32_t GetKind() const override { return kKindMaterial; }
    void Update() override { SetModified(0); }

    void SetAmbientIntensity(const SFFloat& value);
    void SetDiffuseColor(const SFColor& value);
    void SetEmissiveColor(const SFColor& value);
    void SetShininess(const SFFloat& value);
    void SetSpecularColor(const SFColor& value);
    void SetTransparency(const SFFloat& value);

    MaterialObject* GetMaterialObject() const;

    static const NodeClassDescriptor kClass;

protected:
    void DoAttach(Node* parent, bool hidden) override;

private:
    static const NodeFieldBinding kFields[];
    static const NodeEventBinding kEvents[];

    // Stores a changed value and sends it; false for an equal value.
    bool Change(SFFloat*& stored, const SFFloat& value, int32_t eventOut);
    bool Change(SFColor*& stored, const SFColor& value, int32_t eventOut);

    SFFloat* m_ambientIntensity = nullptr;
    SFColor* m_diffuseColor = nullptr;
    SFColor* m_emissiveColor = nullptr;
    SFFloat* m_shininess = nullptr;
    SFColor* m_specularColor = nullptr;
    SFFloat* m_transparency = nullptr;
};

} // namespace orbisk

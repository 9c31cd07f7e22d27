#pragma once

#include "render/SceneRenderObject.h"

#include <cstdint>
#include <vector>

namespace orbisk {

class FrameObject;
class MaterialObject;
class RmMeshBuilder;
class TextureResource;
struct TextureTransformValues;

// The render object of a Shape's geometry under one frame object: the retained-mode visual it
// adds to the frame (a mesh builder, or the user visual of points and lines) and the appearance
// applied to it. The Shape drives it: Apply builds, ResetTextureCoordinates writes the default
// coordinates and the transform, SetMaterial and SetTexture give the appearance; later changes
// call only what changed. A visual without a retained-mode object ignores every call. Browser
// thread.
class GeometryVisual : public SceneRenderObject {
public:
    GeometryVisual(Node* node, RenderObject* parent);
    ~GeometryVisual() override;

    int32_t GetVisualKind() const override { return 4; }
    // The object's local box taken into world coordinates through the caller's frame; an empty
    // geometry leaves out untouched.
    void GetBoundingBox(FrameObject* caller, RmBox& out) override;
    // Against the mesh's faces; a visual without a mesh never collides.
    bool Collide(const RmVector& position, const RmVector& previous, float radius) override;
    bool EstimateNearDistance(const RmVector& origin, const RmVector& target, double& distance,
        double floor, double cutoff) override;
    // The parent frame object's answer; null without a parent.
    const std::vector<Node*>* FindEnabledSensors(FrameObject*& frame);

    virtual void AttachToFrame();
    virtual void DetachFromFrame();

    virtual void ResetTextureCoordinates(const TextureTransformValues* transform) { }
    virtual void ApplyTextureTransform(const TextureTransformValues* transform);
    virtual void CoordinatesChanged() { Apply(); }
    virtual void NormalsChanged() { Apply(); }
    virtual void ColorsChanged() { Apply(); }
    // A colour image replaces the material colour, an intensity image is modulated by it; null
    // removes the texture and leaves the colour as it is until the next SetMaterial.
    virtual void SetTexture(TextureResource* texture);
    // The diffuse colour and opacity, or white and unlit without a material; geometry coloured
    // by a Color node takes the opacity into its colours instead.
    virtual void SetMaterial(MaterialObject* material);

    // The mesh builder; null for user visuals and empty geometry.
    RmMeshBuilder* GetBuilder() const;
    FrameObject* GetParentFrame() const;

    bool UsesColorNode() const { return m_usesColorNode; }
    bool IsFaceted() const { return m_faceted; }
    bool IsLit() const { return m_lit; }
    float GetColorAlpha() const { return m_colorAlpha; }
    bool HasVaryingColors() const { return m_hasVaryingColors; }
    uint32_t GetQualityCode() const { return m_qualityCode; }
    bool IsTextured() const { return m_textured; }

protected:
    // Lit geometry is shaded; unlit geometry, and geometry whose colours vary from vertex to
    // vertex while the view shows full colour, is drawn with its own colours.
    void ApplyQuality();
    // Puts a new builder in place of the current one, in the frame as well when the visual is
    // already attached; takes a reference of its own.
    void ReplaceBuilder(RmObject* builder, bool attached);

    bool m_usesColorNode = false;
    bool m_faceted = false;
    bool m_lit = true;
    float m_colorAlpha = 1;
    bool m_hasVaryingColors = false;
    uint32_t m_qualityCode = 0;
    bool m_textured = false;
};

} // namespace orbisk

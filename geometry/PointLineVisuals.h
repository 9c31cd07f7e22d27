#pragma once

#include "geometry/GeometryVisual.h"

#include <memory>

namespace orbisk {

class GridUserVisual;
class LineSetUserVisual;
class PointSetUserVisual;
class UserVisual;

// Points, lines and #Grid lines drawn by immediate-mode user visuals: the visual turns the
// node's fields into records for its user visual, whose retained-mode visual it adds to the
// parent frame. Points and lines without a colour of their own take the material's emissive
// colour (white without a material); diffuse colour, transparency, lighting and textures play no
// part. They never collide.
class UserGeometryVisual : public GeometryVisual {
public:
    ~UserGeometryVisual() override;

    void GetBoundingBox(FrameObject* caller, RmBox& out) override;
    bool Collide(const RmVector& position, const RmVector& previous, float radius) override
    {
        return false;
    }
    void SetTexture(TextureResource* texture) override { }
    void SetMaterial(MaterialObject* material) override;

    const float* GetDefaultColor() const { return m_defaultColor; }

protected:
    UserGeometryVisual(Node* node, RenderObject* parent, std::unique_ptr<UserVisual> visual);
    void Start();
    virtual void SetDefaultColor() { }

    std::unique_ptr<UserVisual> m_userVisual;
    float m_defaultColor[3] = { 0, 0, 0 };
};

class PointSetVisual final : public UserGeometryVisual {
public:
    PointSetVisual(Node* node, RenderObject* parent);
    void Apply() override;
    int32_t GetVisualKind() const override { return 3; }
    PointSetUserVisual& GetUserVisual() const;

private:
    void SetDefaultColor() override;
};

class IndexedLineSetVisual final : public UserGeometryVisual {
public:
    IndexedLineSetVisual(Node* node, RenderObject* parent);
    void Apply() override;
    int32_t GetVisualKind() const override { return 2; }
    LineSetUserVisual& GetUserVisual() const;

private:
    void SetDefaultColor() override;
};

// Built at construction; takes no material.
class GridVisual final : public UserGeometryVisual {
public:
    GridVisual(Node* node, RenderObject* parent);
    void Apply() override;
    int32_t GetVisualKind() const override { return 5; }
    void SetMaterial(MaterialObject* material) override { }
    GridUserVisual& GetUserVisual() const;
};

} // namespace orbisk

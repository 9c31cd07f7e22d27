#pragma once

#include "geometry/GeometryVisual.h"

namespace orbisk {

// The visual of a Sphere, Box, Cone or Cylinder: its mesh, scaled to the node's size, in the
// parent frame from construction on. A size that must be greater than 0 and is not leaves the
// visual empty (a Box is still built).
class PrimitiveVisual : public GeometryVisual {
public:
    // Writes the default texture coordinates, then the transform when there is one. The parts
    // of a cone or cylinder are read from the node again; the geometry keeps the ones it was
    // built with.
    void ResetTextureCoordinates(const TextureTransformValues* transform) override;

protected:
    PrimitiveVisual(Node* node, RenderObject* parent);
};

class SphereVisual final : public PrimitiveVisual {
public:
    SphereVisual(Node* node, RenderObject* parent)
        : PrimitiveVisual(node, parent)
    {
    }
};

class BoxVisual final : public PrimitiveVisual {
public:
    BoxVisual(Node* node, RenderObject* parent)
        : PrimitiveVisual(node, parent)
    {
    }
};

class ConeVisual final : public PrimitiveVisual {
public:
    ConeVisual(Node* node, RenderObject* parent)
        : PrimitiveVisual(node, parent)
    {
    }
};

class CylinderVisual final : public PrimitiveVisual {
public:
    CylinderVisual(Node* node, RenderObject* parent)
        : PrimitiveVisual(node, parent)
    {
    }
};

} // namespace orbisk

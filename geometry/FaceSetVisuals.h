#pragma once

#include "geometry/GeometryVisual.h"

#include <memory>

namespace orbisk {

class ElevationGridMesh;
class ExtrusionMesh;
class FaceSetMesh;
class RenderSceneContext;

// The visual of a face set (IndexedFaceSet, Extrusion, ElevationGrid): its mesh is built by Apply
// and rebuilt by every later Apply; a rebuilt mesh takes the old one's place in the frame. New
// coordinates, colours and normals are written into the existing mesh. A face set whose colours
// vary from vertex to vertex is registered with the render-scene context, which chooses its
// shading by the view's colour mode.
class FaceSetVisual : public GeometryVisual {
public:
    ~FaceSetVisual() override;

    void Apply() override;
    int32_t GetVisualKind() const override { return 1; }
    void ResetTextureCoordinates(const TextureTransformValues* transform) override;
    void CoordinatesChanged() override;
    void NormalsChanged() override;
    void ColorsChanged() override;

    FaceSetMesh& GetMesh() const { return *m_mesh; }

protected:
    FaceSetVisual(Node* node, RenderObject* parent, std::unique_ptr<FaceSetMesh> mesh);
    // Builds the first mesh and puts the visual into its parent frame.
    void Start();

private:
    // Takes the mesh's builder and colour state into the visual.
    void TakeMeshState();

    std::unique_ptr<FaceSetMesh> m_mesh;
    bool m_attached = false;
    // Where the visual is listed as a colour-per-vertex shape; null while it is not.
    RenderSceneContext* m_colourContext = nullptr;
};

class IndexedFaceSetVisual final : public FaceSetVisual {
public:
    IndexedFaceSetVisual(Node* node, RenderObject* parent);
};

// Every eventIn of the node leads to a new sweep and a rebuild (Apply).
class ExtrusionVisual final : public FaceSetVisual {
public:
    ExtrusionVisual(Node* node, RenderObject* parent);
    ExtrusionMesh& GetExtrusion() const;
};

// New heights move the vertices of the existing mesh (CoordinatesChanged).
class ElevationGridVisual final : public FaceSetVisual {
public:
    ElevationGridVisual(Node* node, RenderObject* parent);
    void CoordinatesChanged() override;
    ElevationGridMesh& GetGrid() const;
};

} // namespace orbisk

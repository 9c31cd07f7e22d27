#pragma once

#include "core/MeshDataNode.h"

namespace orbisk {

class LoadedMeshObject;
class WorldState;

// The mesh-data node of a world given as a .x mesh file, as the renderer shows it: its first
// grouping parent gets a loaded mesh object built from the file, and the file's data is freed
// then. A file with an animation steps it once per browser pass while the node is attached.
// Built on the compile thread; used on the browser thread.
class LoadedMeshNode final : public MeshDataNode {
    ORBISK_TYPE(LoadedMeshNode, MeshDataNode)
public:
    LoadedMeshNode();
    ~LoadedMeshNode() override;

    RenderObject* GetRenderObject() override;
    void DetachFrom(Node* parent) override;
    void StepAnimation() override;

    LoadedMeshObject* GetMeshObject() const { return m_mesh.get(); }

protected:
    void DoAttach(Node* parent, bool hidden) override;

private:
    void UnregisterFromWorld();

    std::unique_ptr<LoadedMeshObject> m_mesh;
    WorldState* m_world = nullptr;
};

} // namespace orbisk

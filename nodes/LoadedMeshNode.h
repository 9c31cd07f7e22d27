#pragma once

#include "core/MeshDataNode.h"
#include "platform/rm/RmTypes.h"
#include "runtime/WorldState.h"

namespace orbisk {

class LoadedMeshObject;

// The mesh-data node of a world given as a .x mesh file, as the renderer shows it: its first
// grouping parent gets a loaded mesh object, which imports the file on a thread of its own and
// takes the file's data over. The world waits for the import as for a load, and the browser
// passes ask for its end; a file with an animation then steps it once per pass while the node
// is attached. Built on the compile thread; used on the browser thread.
class LoadedMeshNode final : public MeshDataNode {
    ORBISK_TYPE(LoadedMeshNode, MeshDataNode)
public:
    LoadedMeshNode();
    ~LoadedMeshNode() override;

    RenderObject* GetRenderObject() override;
    void DetachFrom(Node* parent) override;
    bool StepAnimation() override;

    LoadedMeshObject* GetMeshObject() const { return m_mesh.get(); }

protected:
    void DoAttach(Node* parent, bool hidden) override;

private:
    void RegisterWithWorld();
    void UnregisterFromWorld();
    // Warns of a file refused as too large, and keeps stepping a mesh with an animation only.
    void Loaded(RmResult result);

    std::unique_ptr<LoadedMeshObject> m_mesh;
    WorldState* m_world = nullptr;
    PendingLoad m_import;
};

} // namespace orbisk

#pragma once

#include "core/Node.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

namespace orbisk {

// The node of a world given as a mesh file: it owns the file's raw data, which the renderer turns
// into its meshes. Under a grouping parent only.
class MeshDataNode : public Node {
    ORBISK_TYPE(MeshDataNode, Node)
public:
    MeshDataNode() = default;

    int32_t GetKind() const override { return kKindMeshData; }

    // Takes the block over.
    void SetData(std::unique_ptr<uint8_t[]> data, size_t size)
    {
        m_data = std::move(data);
        m_size = m_data ? size : 0;
    }
    const uint8_t* GetData() const { return m_data.get(); }
    std::unique_ptr<uint8_t[]> TakeData()
    {
        m_size = 0;
        return std::move(m_data);
    }
    size_t GetSize() const { return m_size; }

    // One step of the loaded mesh's animation, every pass while the mesh is registered with the
    // world; nothing for a mesh without one. True when the mesh looks different for it.
    virtual bool StepAnimation() { return false; }

protected:
    void DoAttach(Node* parent, bool hidden) override;

private:
    std::unique_ptr<uint8_t[]> m_data;
    size_t m_size = 0;
};

} // namespace orbisk

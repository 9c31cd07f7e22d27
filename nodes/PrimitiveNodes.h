/*
 * Declares the primitive geometry nodes as leaf classes whose state is only a set of pointers to
 * field values. The static descriptor is the public way in: it carries the factory and the private
 * field table, while GetKind identifies a node's type at run time. Attaching under a parent goes
 * through the protected DoAttach override.
 */
#pragma once

#include "core/NodeClass.h"
#include "nodes/GeometryNode.h"

namespace orbisk {

// Only pointers to these types are held here, so declarations are enough; the .cpp includes the
// full types.
class SFBool;
class SFFloat;
class SFVec3f;

// Box, Cone, Cylinder and Sphere: fields only; each attachment under a Shape builds the
// primitive's visual. Built on a compile job thread; used on the browser thread.
class BoxNode final : public GeometryNode {
    ORBISK_TYPE(BoxNode, GeometryNode)
public:
    ~BoxNode() override;
    int32_t GetKind() const override { return kKindBox; }
    static const NodeClassDescriptor kClass;

protected:
    void DoAttach(Node* parent, bool hidden) override;

private:
    static const NodeFieldBinding kFields[];
    // Null until a value is stored; the node owns the value and its destructor deletes it.
    SFVec3f* m_size = nullptr;
};

class ConeNode final : public GeometryNode {
    ORBISK_TYPE(ConeNode, GeometryNode)
public:
    ~ConeNode() override;
    int32_t GetKind() const override { return kKindCone; }
    static const NodeClassDescriptor kClass;

protected:
    void DoAttach(Node* parent, bool hidden) override;

private:
    // Being a static member, the table may name the private pointers below in its initializer.
    static const NodeFieldBinding kFields[];
    SFFloat* m_bottomRadius = nullptr;
    SFFloat* m_height = nullptr;
    SFBool* m_side = nullptr;
    SFBool* m_bottom = nullptr;
};

class CylinderNode final : public GeometryNode {
    ORBISK_TYPE(CylinderNode, GeometryNode)
public:
    ~CylinderNode() override;
    int32_t GetKind() const override { return kKindCylinder; }
    static const NodeClassDescriptor kClass;

protected:
    void DoAttach(Node* parent, bool hidden) override;

private:
    static const NodeFieldBinding kFields[];
    SFBool* m_bottom = nullptr;
    SFFloat* m_height = nullptr;
    SFFloat* m_radius = nullptr;
    SFBool* m_side = nullptr;
    SFBool* m_top = nullptr;
};

class SphereNode final : public GeometryNode {
    ORBISK_TYPE(SphereNode, GeometryNode)
public:
    ~SphereNode() override;
    int32_t GetKind() const override { return kKindSphere; }
    static const NodeClassDescriptor kClass;

protected:
    void DoAttach(Node* parent, bool hidden) override;

private:
    static const NodeFieldBinding kFields[];
    SFFloat* m_radius = nullptr;
};

} // namespace orbisk

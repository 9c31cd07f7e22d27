/*
 * Declares the geometry nodes that are drawn from lists of points, indices or heights. Each class
 * pairs private field pointers with two tables: kFields binds the names in a scene to the members,
 * and kEvents binds event names to the public setters. The kClass descriptor joins both tables
 * with the node's name and the function that makes it. Setters store the new value and pass a
 * change code to the parents, whose visuals then rebuild or move their vertices.
 */
#pragma once

#include "core/NodeClass.h"
#include "nodes/GeometryNode.h"

namespace orbisk {

// The classes below hold only pointers and take references, so declarations are enough here; the
// full types are included where the values are stored and deleted.
class MFFloat;
class MFInt32;
class MFRotation;
class MFVec2f;
class MFVec3f;
class SFBool;
class SFFloat;
class SFInt32;
class SFNode;

// IndexedFaceSet: its coord, texCoord, color and normal nodes are attached below it; a new coord
// node moves the vertices in place (code 9), every other change rebuilds the meshes (code 0).
// Built on a compile job thread; used on the browser thread.
class IndexedFaceSetNode final : public GeometryNode {
    ORBISK_TYPE(IndexedFaceSetNode, GeometryNode)
public:
    ~IndexedFaceSetNode() override;
    int32_t GetKind() const override { return kKindIndexedFaceSet; }

    // The index setters replace how corners are joined, and the node setters replace what the
    // corners refer to. Only SetCoord can keep the existing meshes.
    void SetColorIndex(const MFInt32& value);
    void SetCoordIndex(const MFInt32& value);
    void SetNormalIndex(const MFInt32& value);
    void SetTexCoordIndex(const MFInt32& value);
    void SetColor(const SFNode& value);
    void SetCoord(const SFNode& value);
    void SetNormal(const SFNode& value);
    void SetTexCoord(const SFNode& value);

    static const NodeClassDescriptor kClass;

protected:
    // Makes the visual for one parent; AttachChildren then covers the nodes held in the fields.
    void DoAttach(Node* parent, bool hidden) override;
    void AttachChildren(bool hidden) override;

private:
    // Declared without a size, so a field or event can be added in the source file alone, next to
    // its member or setter.
    static const NodeFieldBinding kFields[];
    static const NodeEventBinding kEvents[];

    // The node owns these values through raw pointers that start out null, and the destructor
    // deletes them by way of kFields. Code that reads one has to allow for null.
    SFNode* m_color = nullptr;
    SFNode* m_coord = nullptr;
    SFNode* m_normal = nullptr;
    SFNode* m_texCoord = nullptr;
    SFBool* m_ccw = nullptr;
    MFInt32* m_colorIndex = nullptr;
    SFBool* m_colorPerVertex = nullptr;
    SFBool* m_convex = nullptr;
    MFInt32* m_coordIndex = nullptr;
    SFFloat* m_creaseAngle = nullptr;
    MFInt32* m_normalIndex = nullptr;
    SFBool* m_normalPerVertex = nullptr;
    SFBool* m_solid = nullptr;
    MFInt32* m_texCoordIndex = nullptr;
};

// ElevationGrid: new heights move the grid's vertices (code 9); new color, normal and texCoord
// nodes rebuild it.
class ElevationGridNode final : public GeometryNode {
    ORBISK_TYPE(ElevationGridNode, GeometryNode)
public:
    ~ElevationGridNode() override;
    int32_t GetKind() const override { return kKindElevationGrid; }

    // The only setter here that leaves the grid standing; the other three replace a node and cause
    // a rebuild.
    void SetHeight(const MFFloat& value);
    void SetColor(const SFNode& value);
    void SetNormal(const SFNode& value);
    void SetTexCoord(const SFNode& value);

    static const NodeClassDescriptor kClass;

protected:
    void DoAttach(Node* parent, bool hidden) override;
    void AttachChildren(bool hidden) override;

private:
    static const NodeFieldBinding kFields[];
    static const NodeEventBinding kEvents[];

    // Owned, null at first and freed through kFields, like the fields of IndexedFaceSetNode. The
    // three nodes come first, then the plain values.
    SFNode* m_color = nullptr;
    SFNode* m_normal = nullptr;
    SFNode* m_texCoord = nullptr;
    MFFloat* m_height = nullptr;
    SFBool* m_ccw = nullptr;
    SFBool* m_colorPerVertex = nullptr;
    SFFloat* m_creaseAngle = nullptr;
    SFBool* m_normalPerVertex = nullptr;
    SFBool* m_solid = nullptr;
    // Dimensions and spacings have no setter: changing them would change the number or place of
    // all vertices, which the code sent by SetHeight does not cover.
    SFInt32* m_xDimension = nullptr;
    SFFloat* m_xSpacing = nullptr;
    SFInt32* m_zDimension = nullptr;
    SFFloat* m_zSpacing = nullptr;
};

// Extrusion: each of its four eventIns rebuilds the sweep.
class ExtrusionNode final : public GeometryNode {
    ORBISK_TYPE(ExtrusionNode, GeometryNode)
public:
    ~ExtrusionNode() override;
    int32_t GetKind() const override { return kKindExtrusion; }

    // All four take plain lists, so no node is ever replaced and no AttachChildren is declared.
    void SetCrossSection(const MFVec2f& value);
    void SetOrientation(const MFRotation& value);
    void SetScale(const MFVec2f& value);
    void SetSpine(const MFVec3f& value);

    static const NodeClassDescriptor kClass;

protected:
    void DoAttach(Node* parent, bool hidden) override;

private:
    static const NodeFieldBinding kFields[];
    static const NodeEventBinding kEvents[];

    // Owned and possibly null. Of these, only crossSection, orientation, scale and spine can
    // change after the node is read.
    SFBool* m_beginCap = nullptr;
    SFBool* m_ccw = nullptr;
    SFBool* m_convex = nullptr;
    SFFloat* m_creaseAngle = nullptr;
    MFVec2f* m_crossSection = nullptr;
    SFBool* m_endCap = nullptr;
    MFRotation* m_orientation = nullptr;
    MFVec2f* m_scale = nullptr;
    SFBool* m_solid = nullptr;
    MFVec3f* m_spine = nullptr;
};

// IndexedLineSet: coord and color nodes below it; every change rebuilds the lines.
class IndexedLineSetNode final : public GeometryNode {
    ORBISK_TYPE(IndexedLineSetNode, GeometryNode)
public:
    ~IndexedLineSetNode() override;
    int32_t GetKind() const override { return kKindIndexedLineSet; }

    // Every setter sends the rebuild code, SetCoord included, unlike the one in
    // IndexedFaceSetNode.
    void SetColorIndex(const MFInt32& value);
    void SetCoordIndex(const MFInt32& value);
    void SetColor(const SFNode& value);
    void SetCoord(const SFNode& value);

    static const NodeClassDescriptor kClass;

protected:
    void DoAttach(Node* parent, bool hidden) override;
    void AttachChildren(bool hidden) override;

private:
    static const NodeFieldBinding kFields[];
    static const NodeEventBinding kEvents[];

    // Owned and possibly null; the two nodes are also attached below this one by AttachChildren.
    SFNode* m_color = nullptr;
    SFNode* m_coord = nullptr;
    MFInt32* m_colorIndex = nullptr;
    SFBool* m_colorPerVertex = nullptr;
    MFInt32* m_coordIndex = nullptr;
};

// PointSet: a coord that is not a Coordinate, or a color that is not a Color, is ignored.
class PointSetNode final : public GeometryNode {
    ORBISK_TYPE(PointSetNode, GeometryNode)
public:
    ~PointSetNode() override;
    int32_t GetKind() const override { return kKindPointSet; }
    void Update() override { }

    // Both setters check the kind of the node behind the value before they store it; one that
    // carries no node is let through.
    void SetColor(const SFNode& value);
    void SetCoord(const SFNode& value);

    static const NodeClassDescriptor kClass;

protected:
    void DoAttach(Node* parent, bool hidden) override;
    void AttachChildren(bool hidden) override;

private:
    static const NodeFieldBinding kFields[];
    static const NodeEventBinding kEvents[];

    // May hold a node of the wrong kind if it was read that way, so AttachChildren checks the kind
    // again before attaching it.
    SFNode* m_color = nullptr;
    SFNode* m_coord = nullptr;
};

} // namespace orbisk

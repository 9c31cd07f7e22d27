/*
 * Binds the fields and events of five geometry nodes and turns each incoming event into a stored
 * value plus a change code for the parents. Plain values go through ApplyField, which is handed
 * the code; node values go through ReplaceNodeField, and NotifyParents follows only if that
 * answers true. The code decides how much work follows: a rebuild, or just moved vertices.
 * DoAttach makes the visual that draws the node under a parent, and AttachChildren hangs the held
 * coordinate, color, normal and texture coordinate nodes below it.
 */
#include "nodes/FaceSetNodes.h"

#include "core/BuiltinNodeTypes.h"
#include "core/MFFloat.h"
#include "core/MFInt32.h"
#include "core/MFRotation.h"
#include "core/MFVec2f.h"
#include "core/MFVec3f.h"
#include "core/SFBool.h"
#include "core/SFFloat.h"
#include "core/SFInt32.h"
#include "core/SFNode.h"
#include "geometry/FaceSetVisuals.h"
#include "geometry/PointLineVisuals.h"
#include "nodes/NodeFieldSupport.h"

namespace orbisk {

namespace {

// Change codes for the parents: 0 has the geometry made anew, 9 keeps it and moves its vertices.
// Use 9 only where the change leaves the way vertices are joined as it was.
constexpr int32_t kRebuild = 0;
constexpr int32_t kCoordinates = 9;

// A field that was never given a value is a null pointer and has nothing to attach.
void AttachHeld(SFNode* field, Node& parent, bool hidden)
{
    if (field)
        field->AttachTo(&parent, hidden);
}

} // namespace

// IndexedFaceSet.

const NodeFieldBinding IndexedFaceSetNode::kFields[] = {
    BindField<&IndexedFaceSetNode::m_color>("color"),
    BindField<&IndexedFaceSetNode::m_coord>("coord"),
    BindField<&IndexedFaceSetNode::m_normal>("normal"),
    BindField<&IndexedFaceSetNode::m_texCoord>("texCoord"),
    BindField<&IndexedFaceSetNode::m_ccw>("ccw"),
    BindField<&IndexedFaceSetNode::m_colorIndex>("colorIndex"),
    BindField<&IndexedFaceSetNode::m_colorPerVertex>("colorPerVertex"),
    BindField<&IndexedFaceSetNode::m_convex>("convex"),
    BindField<&IndexedFaceSetNode::m_coordIndex>("coordIndex"),
    BindField<&IndexedFaceSetNode::m_creaseAngle>("creaseAngle"),
    BindField<&IndexedFaceSetNode::m_normalIndex>("normalIndex"),
    BindField<&IndexedFaceSetNode::m_normalPerVertex>("normalPerVertex"),
    BindField<&IndexedFaceSetNode::m_solid>("solid"),
    BindField<&IndexedFaceSetNode::m_texCoordIndex>("texCoordIndex"),
};
// The set_ events only take a value in, and their setters name no eventOut. The four node fields
// take events under the field's own name and report through the matching _changed eventOut. Fields
// missing here, such as ccw, convex and creaseAngle, cannot be changed by an event.
const NodeEventBinding IndexedFaceSetNode::kEvents[] = {
    BindEventIn<&IndexedFaceSetNode::SetColorIndex>("set_colorIndex"),
    BindEventIn<&IndexedFaceSetNode::SetCoordIndex>("set_coordIndex"),
    BindEventIn<&IndexedFaceSetNode::SetNormalIndex>("set_normalIndex"),
    BindEventIn<&IndexedFaceSetNode::SetTexCoordIndex>("set_texCoordIndex"),
    BindEventIn<&IndexedFaceSetNode::SetColor>("color"),
    BindEventIn<&IndexedFaceSetNode::SetCoord>("coord"),
    BindEventIn<&IndexedFaceSetNode::SetNormal>("normal"),
    BindEventIn<&IndexedFaceSetNode::SetTexCoord>("texCoord"),
};
// The header declares both tables without a size, which is known only from the definitions above;
// code that needs their length has to stay below them.
const NodeClassDescriptor IndexedFaceSetNode::kClass
    = { "IndexedFaceSet", &MakeNode<IndexedFaceSetNode>, kFields, kEvents };

IndexedFaceSetNode::~IndexedFaceSetNode()
{
    // Frees the values of the fields listed in kFields; a member added to the class but not to the
    // table would leak.
    DeleteFieldValues(*this, kFields);
}

void IndexedFaceSetNode::DoAttach(Node* parent, bool hidden)
{
    AttachVisual<IndexedFaceSetVisual>(parent, "IndexedFaceSet", hidden);
}

void IndexedFaceSetNode::AttachChildren(bool hidden)
{
    // Each held node gets this node as its parent. A new node-valued field needs a line here as
    // well as in the tables, or its node is never attached along with the others.
    AttachHeld(m_coord, *this, hidden);
    AttachHeld(m_texCoord, *this, hidden);
    AttachHeld(m_color, *this, hidden);
    AttachHeld(m_normal, *this, hidden);
}

void IndexedFaceSetNode::SetColorIndex(const MFInt32& value)
{
    ApplyField(m_colorIndex, value, kRebuild);
}

void IndexedFaceSetNode::SetCoordIndex(const MFInt32& value)
{
    // New indices join the vertices differently, so moving the old vertices is not enough and the
    // meshes are rebuilt.
    ApplyField(m_coordIndex, value, kRebuild);
}

void IndexedFaceSetNode::SetNormalIndex(const MFInt32& value)
{
    ApplyField(m_normalIndex, value, kRebuild);
}

void IndexedFaceSetNode::SetTexCoordIndex(const MFInt32& value)
{
    ApplyField(m_texCoordIndex, value, kRebuild);
}

void IndexedFaceSetNode::SetColor(const SFNode& value)
{
    // The index is looked up by name, so the string must be spelled as the built-in type declares
    // its eventOut. ReplaceNodeField takes it along with the new node; the parents hear of the
    // change only afterwards, when the field already holds that node.
    if (ReplaceNodeField(
            m_color, value, BuiltinEventOutIndex(BuiltinType::IndexedFaceSet, "color_changed")))
        NotifyParents(kRebuild);
}

void IndexedFaceSetNode::SetCoord(const SFNode& value)
{
    // The indices stay as they are when the coord node is replaced, so the faces keep their
    // corners and the cheaper code 9 will do. It is the only setter of this node that sends it.
    if (ReplaceNodeField(
            m_coord, value, BuiltinEventOutIndex(BuiltinType::IndexedFaceSet, "coord_changed")))
        NotifyParents(kCoordinates);
}

void IndexedFaceSetNode::SetNormal(const SFNode& value)
{
    if (ReplaceNodeField(
            m_normal, value, BuiltinEventOutIndex(BuiltinType::IndexedFaceSet, "normal_changed")))
        NotifyParents(kRebuild);
}

void IndexedFaceSetNode::SetTexCoord(const SFNode& value)
{
    if (ReplaceNodeField(m_texCoord, value,
            BuiltinEventOutIndex(BuiltinType::IndexedFaceSet, "texCoord_changed")))
        NotifyParents(kRebuild);
}

// ElevationGrid.

const NodeFieldBinding ElevationGridNode::kFields[] = {
    BindField<&ElevationGridNode::m_color>("color"),
    BindField<&ElevationGridNode::m_normal>("normal"),
    BindField<&ElevationGridNode::m_texCoord>("texCoord"),
    BindField<&ElevationGridNode::m_height>("height"),
    BindField<&ElevationGridNode::m_ccw>("ccw"),
    BindField<&ElevationGridNode::m_colorPerVertex>("colorPerVertex"),
    BindField<&ElevationGridNode::m_creaseAngle>("creaseAngle"),
    BindField<&ElevationGridNode::m_normalPerVertex>("normalPerVertex"),
    BindField<&ElevationGridNode::m_solid>("solid"),
    BindField<&ElevationGridNode::m_xDimension>("xDimension"),
    BindField<&ElevationGridNode::m_xSpacing>("xSpacing"),
    BindField<&ElevationGridNode::m_zDimension>("zDimension"),
    BindField<&ElevationGridNode::m_zSpacing>("zSpacing"),
};
// The dimensions and spacings take no events, so the layout of the grid is fixed once the fields
// are read; only heights and the three node fields can change.
const NodeEventBinding ElevationGridNode::kEvents[] = {
    BindEventIn<&ElevationGridNode::SetHeight>("set_height"),
    BindEventIn<&ElevationGridNode::SetColor>("color"),
    BindEventIn<&ElevationGridNode::SetNormal>("normal"),
    BindEventIn<&ElevationGridNode::SetTexCoord>("texCoord"),
};
const NodeClassDescriptor ElevationGridNode::kClass
    = { "ElevationGrid", &MakeNode<ElevationGridNode>, kFields, kEvents };

ElevationGridNode::~ElevationGridNode()
{
    DeleteFieldValues(*this, kFields);
}

void ElevationGridNode::DoAttach(Node* parent, bool hidden)
{
    // Without a parent there is nothing to draw under, and no visual is made.
    if (parent)
        AttachVisual<ElevationGridVisual>(parent, "ElevationGrid", hidden);
}

void ElevationGridNode::AttachChildren(bool hidden)
{
    // The heights are a plain value of the node itself, so unlike IndexedFaceSet there is no coord
    // node to attach.
    AttachHeld(m_color, *this, hidden);
    AttachHeld(m_normal, *this, hidden);
    AttachHeld(m_texCoord, *this, hidden);
}

void ElevationGridNode::SetHeight(const MFFloat& value)
{
    // Safe to send as code 9 because the events leave the rows and columns alone: new heights only
    // raise or lower the vertices already there.
    ApplyField(m_height, value, kCoordinates);
}

void ElevationGridNode::SetColor(const SFNode& value)
{
    // A new color node does not move vertices, so code 9 would not show it; the same goes for the
    // normals and texture coordinates below.
    if (ReplaceNodeField(
            m_color, value, BuiltinEventOutIndex(BuiltinType::ElevationGrid, "color_changed")))
        NotifyParents(kRebuild);
}

void ElevationGridNode::SetNormal(const SFNode& value)
{
    if (ReplaceNodeField(
            m_normal, value, BuiltinEventOutIndex(BuiltinType::ElevationGrid, "normal_changed")))
        NotifyParents(kRebuild);
}

void ElevationGridNode::SetTexCoord(const SFNode& value)
{
    if (ReplaceNodeField(m_texCoord, value,
            BuiltinEventOutIndex(BuiltinType::ElevationGrid, "texCoord_changed")))
        NotifyParents(kRebuild);
}

// Extrusion.

const NodeFieldBinding ExtrusionNode::kFields[] = {
    BindField<&ExtrusionNode::m_beginCap>("beginCap"),
    BindField<&ExtrusionNode::m_ccw>("ccw"),
    BindField<&ExtrusionNode::m_convex>("convex"),
    BindField<&ExtrusionNode::m_creaseAngle>("creaseAngle"),
    BindField<&ExtrusionNode::m_crossSection>("crossSection"),
    BindField<&ExtrusionNode::m_endCap>("endCap"),
    BindField<&ExtrusionNode::m_orientation>("orientation"),
    BindField<&ExtrusionNode::m_scale>("scale"),
    BindField<&ExtrusionNode::m_solid>("solid"),
    BindField<&ExtrusionNode::m_spine>("spine"),
};
// Only the four lists that shape the sweep take events; the caps, ccw, convex, creaseAngle and
// solid keep the values they were read with. None of the four has an eventOut in its setter.
const NodeEventBinding ExtrusionNode::kEvents[] = {
    BindEventIn<&ExtrusionNode::SetCrossSection>("set_crossSection"),
    BindEventIn<&ExtrusionNode::SetOrientation>("set_orientation"),
    BindEventIn<&ExtrusionNode::SetScale>("set_scale"),
    BindEventIn<&ExtrusionNode::SetSpine>("set_spine"),
};
const NodeClassDescriptor ExtrusionNode::kClass
    = { "Extrusion", &MakeNode<ExtrusionNode>, kFields, kEvents };

ExtrusionNode::~ExtrusionNode()
{
    DeleteFieldValues(*this, kFields);
}

// This node holds no other nodes, so there is no AttachChildren to go with it: its fields are all
// plain values, read by the visual.
void ExtrusionNode::DoAttach(Node* parent, bool hidden)
{
    if (parent)
        AttachVisual<ExtrusionVisual>(parent, "Extrusion", hidden);
}

void ExtrusionNode::SetCrossSection(const MFVec2f& value)
{
    // Each of the four lists affects the whole swept surface, so their setters all ask for a
    // rebuild, even when an event changes a single entry.
    ApplyField(m_crossSection, value, kRebuild);
}

void ExtrusionNode::SetOrientation(const MFRotation& value)
{
    ApplyField(m_orientation, value, kRebuild);
}

void ExtrusionNode::SetScale(const MFVec2f& value)
{
    ApplyField(m_scale, value, kRebuild);
}

void ExtrusionNode::SetSpine(const MFVec3f& value)
{
    ApplyField(m_spine, value, kRebuild);
}

// IndexedLineSet.

const NodeFieldBinding IndexedLineSetNode::kFields[] = {
    BindField<&IndexedLineSetNode::m_color>("color"),
    BindField<&IndexedLineSetNode::m_coord>("coord"),
    BindField<&IndexedLineSetNode::m_colorIndex>("colorIndex"),
    BindField<&IndexedLineSetNode::m_colorPerVertex>("colorPerVertex"),
    BindField<&IndexedLineSetNode::m_coordIndex>("coordIndex"),
};
// As in IndexedFaceSet, the index lists come in through set_ events and the two node fields under
// their own names. colorPerVertex has no event and stays as read.
const NodeEventBinding IndexedLineSetNode::kEvents[] = {
    BindEventIn<&IndexedLineSetNode::SetColorIndex>("set_colorIndex"),
    BindEventIn<&IndexedLineSetNode::SetCoordIndex>("set_coordIndex"),
    BindEventIn<&IndexedLineSetNode::SetColor>("color"),
    BindEventIn<&IndexedLineSetNode::SetCoord>("coord"),
};
const NodeClassDescriptor IndexedLineSetNode::kClass
    = { "IndexedLineSet", &MakeNode<IndexedLineSetNode>, kFields, kEvents };

IndexedLineSetNode::~IndexedLineSetNode()
{
    DeleteFieldValues(*this, kFields);
}

void IndexedLineSetNode::DoAttach(Node* parent, bool hidden)
{
    AttachVisual<IndexedLineSetVisual>(parent, "IndexedLineSet", hidden);
}

void IndexedLineSetNode::AttachChildren(bool hidden)
{
    // Both fields may be empty; AttachHeld then skips them.
    AttachHeld(m_coord, *this, hidden);
    AttachHeld(m_color, *this, hidden);
}

void IndexedLineSetNode::SetColorIndex(const MFInt32& value)
{
    ApplyField(m_colorIndex, value, kRebuild);
}

void IndexedLineSetNode::SetCoordIndex(const MFInt32& value)
{
    ApplyField(m_coordIndex, value, kRebuild);
}

void IndexedLineSetNode::SetColor(const SFNode& value)
{
    if (ReplaceNodeField(
            m_color, value, BuiltinEventOutIndex(BuiltinType::IndexedLineSet, "color_changed")))
        NotifyParents(kRebuild);
}

void IndexedLineSetNode::SetCoord(const SFNode& value)
{
    // Sends a rebuild where IndexedFaceSet sends code 9 for the same event: here a new coord node
    // has the lines made anew.
    if (ReplaceNodeField(
            m_coord, value, BuiltinEventOutIndex(BuiltinType::IndexedLineSet, "coord_changed")))
        NotifyParents(kRebuild);
}

// PointSet.

const NodeFieldBinding PointSetNode::kFields[] = {
    BindField<&PointSetNode::m_color>("color"),
    BindField<&PointSetNode::m_coord>("coord"),
};
// Both fields are nodes, so there are no set_ events; each event is named like its field and leads
// to a setter that checks the kind of node first.
const NodeEventBinding PointSetNode::kEvents[] = {
    BindEventIn<&PointSetNode::SetColor>("color"),
    BindEventIn<&PointSetNode::SetCoord>("coord"),
};
const NodeClassDescriptor PointSetNode::kClass
    = { "PointSet", &MakeNode<PointSetNode>, kFields, kEvents };

PointSetNode::~PointSetNode()
{
    DeleteFieldValues(*this, kFields);
}

void PointSetNode::DoAttach(Node* parent, bool hidden)
{
    AttachVisual<PointSetVisual>(parent, "PointSet", hidden);
}

void PointSetNode::AttachChildren(bool hidden)
{
    // The kind is checked here too, because a value read into the field through kFields has not
    // passed through SetCoord. A node of another kind stays in the field but is not attached. The
    // check looks at the node that ImplementationOf answers, and that is also the one attached.
    Node* coord = ImplementationOf(m_coord);
    if (coord && coord->GetKind() == kKindCoordinate)
        coord->AttachTo(this, hidden);
    Node* color = ImplementationOf(m_color);
    if (color && color->GetKind() == kKindColor)
        color->AttachTo(this, hidden);
}

void PointSetNode::SetColor(const SFNode& value)
{
    // A node of another kind is dropped before anything is stored, so the old color stays and no
    // eventOut or rebuild follows. An event that carries no node passes the check and goes on to
    // ReplaceNodeField like a valid one.
    Node* color = ImplementationOf(&value);
    if (color && color->GetKind() != kKindColor)
        return;
    if (ReplaceNodeField(
            m_color, value, BuiltinEventOutIndex(BuiltinType::PointSet, "color_changed")))
        NotifyParents(kRebuild);
}

void PointSetNode::SetCoord(const SFNode& value)
{
    // The same filter as in SetColor, with the Coordinate kind: a Color node sent here leaves the
    // points as they were.
    Node* coord = ImplementationOf(&value);
    if (coord && coord->GetKind() != kKindCoordinate)
        return;
    if (ReplaceNodeField(
            m_coord, value, BuiltinEventOutIndex(BuiltinType::PointSet, "coord_changed")))
        NotifyParents(kRebuild);
}

} // namespace orbisk

/*
 * Ties the four primitive geometry nodes to their field names and visuals. A binding table maps
 * each field name to the member that holds its value, and a descriptor pairs the node's type name
 * with its MakeNode factory and that table. The destructors go through the same tables to delete
 * the values, and DoAttach asks for the matching visual under the parent it is given.
 */
#include "nodes/PrimitiveNodes.h"

#include "core/SFBool.h"
#include "core/SFFloat.h"
#include "core/SFVec3f.h"
#include "geometry/PrimitiveVisuals.h"

namespace orbisk {

const NodeFieldBinding BoxNode::kFields[] = { BindField<&BoxNode::m_size>("size") };
// The empty last list is where a node with eventIns passes its event table; the primitives bind
// none.
const NodeClassDescriptor BoxNode::kClass = { "Box", &MakeNode<BoxNode>, kFields, {} };

BoxNode::~BoxNode()
{
    DeleteFieldValues(*this, kFields);
}

void BoxNode::DoAttach(Node* parent, bool hidden)
{
    AttachVisual<BoxVisual>(parent, "Box", hidden);
}

const NodeFieldBinding ConeNode::kFields[] = {
    BindField<&ConeNode::m_bottomRadius>("bottomRadius"),
    BindField<&ConeNode::m_height>("height"),
    BindField<&ConeNode::m_side>("side"),
    BindField<&ConeNode::m_bottom>("bottom"),
};
const NodeClassDescriptor ConeNode::kClass = { "Cone", &MakeNode<ConeNode>, kFields, {} };

ConeNode::~ConeNode()
{
    // Cleanup follows the table, so a value pointer missing from kFields would not be deleted
    // here.
    DeleteFieldValues(*this, kFields);
}

void ConeNode::DoAttach(Node* parent, bool hidden)
{
    AttachVisual<ConeVisual>(parent, "Cone", hidden);
}

const NodeFieldBinding CylinderNode::kFields[] = {
    BindField<&CylinderNode::m_bottom>("bottom"),
    BindField<&CylinderNode::m_height>("height"),
    BindField<&CylinderNode::m_radius>("radius"),
    BindField<&CylinderNode::m_side>("side"),
    BindField<&CylinderNode::m_top>("top"),
};
const NodeClassDescriptor CylinderNode::kClass
    = { "Cylinder", &MakeNode<CylinderNode>, kFields, {} };

CylinderNode::~CylinderNode()
{
    DeleteFieldValues(*this, kFields);
}

void CylinderNode::DoAttach(Node* parent, bool hidden)
{
    AttachVisual<CylinderVisual>(parent, "Cylinder", hidden);
}

const NodeFieldBinding SphereNode::kFields[] = { BindField<&SphereNode::m_radius>("radius") };
const NodeClassDescriptor SphereNode::kClass = { "Sphere", &MakeNode<SphereNode>, kFields, {} };

SphereNode::~SphereNode()
{
    DeleteFieldValues(*this, kFields);
}

void SphereNode::DoAttach(Node* parent, bool hidden)
{
    AttachVisual<SphereVisual>(parent, "Sphere", hidden);
}

} // namespace orbisk

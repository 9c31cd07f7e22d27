/*
 * Implements the property nodes that geometry refers to for points, colors, normals and texture
 * coordinates. An incoming event reaches the node's setter through its event table, and the setter
 * hands the value to the shared Change with a code for the kind of change. Change stores the
 * value, sends it on and then notifies the parents recorded by DoAttach.
 */
#include "nodes/PropertyNodes.h"

#include "core/BuiltinNodeTypes.h"
#include "core/MFColor.h"
#include "core/MFVec2f.h"
#include "core/MFVec3f.h"

#include <algorithm>

namespace orbisk {

namespace {

// The most points whose change rebuilds the meshes; more move the vertices in place.
constexpr int32_t kRebuildPointLimit = 100;

} // namespace

// Attaching again under a parent already in the list changes nothing, so the list holds no
// duplicates from here. The hidden flag plays no part.
void PropertyNode::DoAttach(Node* parent, bool hidden)
{
    const std::vector<Node*>& parents = GetParents();
    if (std::find(parents.begin(), parents.end(), parent) == parents.end())
        AddParent(parent);
}

// Each property type's one exposedField is its eventOut 0.
static_assert(BuiltinEventOutIndex(BuiltinType::Coordinate, "point_changed") == 0
    && BuiltinEventOutIndex(BuiltinType::Color, "color_changed") == 0
    && BuiltinEventOutIndex(BuiltinType::Normal, "vector_changed") == 0
    && BuiltinEventOutIndex(BuiltinType::TextureCoordinate, "point_changed") == 0);

// The first value allocates the field's object and later ones assign into it, so the pointer stays
// the same once set. The field is updated before the event and the notification go out, so whoever
// reads it in response finds the new value.
template <typename Value>
void PropertyNode::Change(Value*& stored, const Value& value, int32_t code)
{
    if (stored)
        stored->Assign(value);
    else
        stored = new Value(value);
    SetEventOut(0, value, EventCascade::Current);
    NotifyParents(code);
}

const NodeFieldBinding CoordinateNode::kFields[] = { BindField<&CoordinateNode::m_point>("point") };
const NodeEventBinding CoordinateNode::kEvents[]
    = { BindEventIn<&CoordinateNode::SetPoint>("point") };
const NodeClassDescriptor CoordinateNode::kClass
    = { "Coordinate", &MakeNode<CoordinateNode>, kFields, kEvents };

CoordinateNode::~CoordinateNode()
{
    DeleteFieldValues(*this, kFields);
}

void CoordinateNode::SetPoint(const MFVec3f& value)
{
    // The count is that of the new value: 100 points report code 0, 101 points report 9.
    Change(m_point, value, value.GetCount() > kRebuildPointLimit ? 9 : 0);
}

const NodeFieldBinding ColorNode::kFields[] = { BindField<&ColorNode::m_color>("color") };
const NodeEventBinding ColorNode::kEvents[] = { BindEventIn<&ColorNode::SetColor>("color") };
const NodeClassDescriptor ColorNode::kClass = { "Color", &MakeNode<ColorNode>, kFields, kEvents };

ColorNode::~ColorNode()
{
    DeleteFieldValues(*this, kFields);
}

void ColorNode::SetColor(const MFColor& value)
{
    // Unlike points, the code here does not depend on the count; normals and texture coordinates
    // likewise have one fixed code each.
    Change(m_color, value, 10);
}

const NodeFieldBinding NormalNode::kFields[] = { BindField<&NormalNode::m_vector>("vector") };
const NodeEventBinding NormalNode::kEvents[] = { BindEventIn<&NormalNode::SetVector>("vector") };
const NodeClassDescriptor NormalNode::kClass
    = { "Normal", &MakeNode<NormalNode>, kFields, kEvents };

NormalNode::~NormalNode()
{
    DeleteFieldValues(*this, kFields);
}

void NormalNode::SetVector(const MFVec3f& value)
{
    Change(m_vector, value, 11);
}

const NodeFieldBinding TextureCoordinateNode::kFields[]
    = { BindField<&TextureCoordinateNode::m_point>("point") };
const NodeEventBinding TextureCoordinateNode::kEvents[]
    = { BindEventIn<&TextureCoordinateNode::SetPoint>("point") };
const NodeClassDescriptor TextureCoordinateNode::kClass
    = { "TextureCoordinate", &MakeNode<TextureCoordinateNode>, kFields, kEvents };

TextureCoordinateNode::~TextureCoordinateNode()
{
    DeleteFieldValues(*this, kFields);
}

void TextureCoordinateNode::SetPoint(const MFVec2f& value)
{
    Change(m_point, value, 12);
}

} // namespace orbisk

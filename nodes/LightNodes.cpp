/*
 * Defines the three concrete lights by their field tables, event tables and event numbers. A set
 * event reaches a setter through kEvents, and the setter hands the stored pointer, the new value
 * and an event number to LightNode::Change, which does the comparing, storing and sending. The
 * numbers are positions in the list above each class, and the same field can have a different
 * number in another class. The constructors therefore pass the numbers of the four shared fields
 * to LightNode, while the remaining setters name theirs directly.
 */
#include "nodes/LightNodes.h"

#include "core/SFBool.h"
#include "core/SFColor.h"
#include "core/SFFloat.h"
#include "core/SFVec3f.h"
#include "geometry/LightObjects.h"

namespace orbisk {

// DirectionalLight: ambientIntensity 0, color 1, direction 2, intensity 3, on 4.

const NodeFieldBinding DirectionalLightNode::kFields[] = {
    BindField<&DirectionalLightNode::m_ambientIntensity>("ambientIntensity"),
    BindField<&DirectionalLightNode::m_color>("color"),
    BindField<&DirectionalLightNode::m_direction>("direction"),
    BindField<&DirectionalLightNode::m_intensity>("intensity"),
    BindField<&DirectionalLightNode::m_on>("on"),
};
// The handlers for the four shared fields are inherited from LightNode; SetDirection is the one
// this class adds.
const NodeEventBinding DirectionalLightNode::kEvents[] = {
    BindEventIn<&DirectionalLightNode::SetAmbientIntensity>("ambientIntensity"),
    BindEventIn<&DirectionalLightNode::SetColor>("color"),
    BindEventIn<&DirectionalLightNode::SetDirection>("direction"),
    BindEventIn<&DirectionalLightNode::SetIntensity>("intensity"),
    BindEventIn<&DirectionalLightNode::SetOn>("on"),
};
const NodeClassDescriptor DirectionalLightNode::kClass
    = { "DirectionalLight", &MakeNode<DirectionalLightNode>, kFields, kEvents };

// The arguments are the numbers of on, intensity, ambientIntensity and color, in that order and
// not in table order. A swapped pair would still compile but send a value under another field's
// event.
DirectionalLightNode::DirectionalLightNode()
    : LightNode(4, 3, 0, 1)
{
}

DirectionalLightNode::~DirectionalLightNode()
{
    // The table covers the four pointers inherited from LightNode as well as m_direction.
    // LightNode's destructor does not delete them, so each concrete class has to do this itself.
    DeleteFieldValues(*this, kFields);
}

std::unique_ptr<LightObject> DirectionalLightNode::CreateLightObject(FrameObject* parentFrame)
{
    // The light object is given the node as well as the frame, which ties it to both the source of
    // its values and its place in the render tree.
    return std::make_unique<DirectionalLightObject>(this, parentFrame);
}

void DirectionalLightNode::SetDirection(const SFVec3f& value)
{
    // The 2 is direction's position in the list above; setting an equal direction again sends
    // nothing.
    Change(m_direction, value, 2);
}

// PointLight: ambientIntensity 0, attenuation 1, color 2, intensity 3, location 4, on 5,
// radius 6.

const NodeFieldBinding PointLightNode::kFields[] = {
    BindField<&PointLightNode::m_ambientIntensity>("ambientIntensity"),
    BindField<&PointLightNode::m_attenuation>("attenuation"),
    BindField<&PointLightNode::m_color>("color"),
    BindField<&PointLightNode::m_intensity>("intensity"),
    BindField<&PointLightNode::m_location>("location"),
    BindField<&PointLightNode::m_on>("on"),
    BindField<&PointLightNode::m_radius>("radius"),
};
// Attenuation, location and radius have handlers of their own here; the other four come from
// LightNode.
const NodeEventBinding PointLightNode::kEvents[] = {
    BindEventIn<&PointLightNode::SetAmbientIntensity>("ambientIntensity"),
    BindEventIn<&PointLightNode::SetAttenuation>("attenuation"),
    BindEventIn<&PointLightNode::SetColor>("color"),
    BindEventIn<&PointLightNode::SetIntensity>("intensity"),
    BindEventIn<&PointLightNode::SetLocation>("location"),
    BindEventIn<&PointLightNode::SetOn>("on"),
    BindEventIn<&PointLightNode::SetRadius>("radius"),
};
const NodeClassDescriptor PointLightNode::kClass
    = { "PointLight", &MakeNode<PointLightNode>, kFields, kEvents };

// Attenuation and location push color and on one place further than in DirectionalLight, to 2 and
// 5, while intensity stays at 3.
PointLightNode::PointLightNode()
    : LightNode(5, 3, 0, 2)
{
}

PointLightNode::~PointLightNode()
{
    // Frees the shared values together with attenuation, location and radius, before the base
    // destructor clears the light objects.
    DeleteFieldValues(*this, kFields);
}

std::unique_ptr<LightObject> PointLightNode::CreateLightObject(FrameObject* parentFrame)
{
    return std::make_unique<PointLightObject>(this, parentFrame);
}

void PointLightNode::SetAttenuation(const SFVec3f& value)
{
    // Change compares the three coefficients as a whole, so a difference in one of them is enough
    // to store and send the vector.
    Change(m_attenuation, value, 1);
}

void PointLightNode::SetLocation(const SFVec3f& value)
{
    Change(m_location, value, 4);
}

void PointLightNode::SetRadius(const SFFloat& value)
{
    // Radius is last of the seven fields, hence 6.
    Change(m_radius, value, 6);
}

// SpotLight: ambientIntensity 0, attenuation 1, beamWidth 2, color 3, cutOffAngle 4,
// direction 5, intensity 6, location 7, on 8, radius 9.

const NodeFieldBinding SpotLightNode::kFields[] = {
    BindField<&SpotLightNode::m_ambientIntensity>("ambientIntensity"),
    BindField<&SpotLightNode::m_attenuation>("attenuation"),
    BindField<&SpotLightNode::m_beamWidth>("beamWidth"),
    BindField<&SpotLightNode::m_color>("color"),
    BindField<&SpotLightNode::m_cutOffAngle>("cutOffAngle"),
    BindField<&SpotLightNode::m_direction>("direction"),
    BindField<&SpotLightNode::m_intensity>("intensity"),
    BindField<&SpotLightNode::m_location>("location"),
    BindField<&SpotLightNode::m_on>("on"),
    BindField<&SpotLightNode::m_radius>("radius"),
};
// Six of the ten handlers belong to this class, and the shared four are again inherited.
const NodeEventBinding SpotLightNode::kEvents[] = {
    BindEventIn<&SpotLightNode::SetAmbientIntensity>("ambientIntensity"),
    BindEventIn<&SpotLightNode::SetAttenuation>("attenuation"),
    BindEventIn<&SpotLightNode::SetBeamWidth>("beamWidth"),
    BindEventIn<&SpotLightNode::SetColor>("color"),
    BindEventIn<&SpotLightNode::SetCutOffAngle>("cutOffAngle"),
    BindEventIn<&SpotLightNode::SetDirection>("direction"),
    BindEventIn<&SpotLightNode::SetIntensity>("intensity"),
    BindEventIn<&SpotLightNode::SetLocation>("location"),
    BindEventIn<&SpotLightNode::SetOn>("on"),
    BindEventIn<&SpotLightNode::SetRadius>("radius"),
};
const NodeClassDescriptor SpotLightNode::kClass
    = { "SpotLight", &MakeNode<SpotLightNode>, kFields, kEvents };

// With ten fields the shared ones move again: on is 8, intensity 6 and color 3. A field inserted
// into the list would mean renumbering these arguments and the setters below together.
SpotLightNode::SpotLightNode()
    : LightNode(8, 6, 0, 3)
{
}

SpotLightNode::~SpotLightNode()
{
    // Runs while the pointers in this class are still alive, which a deletion from the base
    // destructor would not.
    DeleteFieldValues(*this, kFields);
}

std::unique_ptr<LightObject> SpotLightNode::CreateLightObject(FrameObject* parentFrame)
{
    return std::make_unique<SpotLightObject>(this, parentFrame);
}

void SpotLightNode::SetAttenuation(const SFVec3f& value)
{
    Change(m_attenuation, value, 1);
}

void SpotLightNode::SetBeamWidth(const SFFloat& value)
{
    // Stored as given: beamWidth is not compared with cutOffAngle here, so the two can be set in
    // either order.
    Change(m_beamWidth, value, 2);
}

void SpotLightNode::SetCutOffAngle(const SFFloat& value)
{
    Change(m_cutOffAngle, value, 4);
}

void SpotLightNode::SetDirection(const SFVec3f& value)
{
    // Direction is event 5 here but 2 in DirectionalLight, so this setter cannot be shared as it
    // stands.
    Change(m_direction, value, 5);
}

void SpotLightNode::SetLocation(const SFVec3f& value)
{
    Change(m_location, value, 7);
}

void SpotLightNode::SetRadius(const SFFloat& value)
{
    // The highest number of the ten fields, 9.
    Change(m_radius, value, 9);
}

} // namespace orbisk

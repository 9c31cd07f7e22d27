/*
 * Keeps a retained-mode light in step with a VRML light node. The base class owns a frame and the
 * light in it, and its Apply runs the common sequence: check the on field, place the frame, create
 * or recolour the light, then let the derived class set what is particular to its type. Placement
 * needs only the frame, while ShapeLight needs the light, so that order matters. Derived
 * constructors finish with Start, which applies the node and registers the object with the current
 * scene context; the destructor undoes both.
 */
#include "geometry/LightObjects.h"

#include "platform/rm/RmFrame.h"
#include "platform/rm/RmLight.h"
#include "render/D3drm.h"
#include "render/FrameObject.h"
#include "render/MaterialObject.h"
#include "render/NodeFields.h"
#include "render/RenderSceneContext.h"

namespace orbisk {

namespace {

constexpr BuiltinType kLights[]
    = { BuiltinType::DirectionalLight, BuiltinType::PointLight, BuiltinType::SpotLight };
constexpr BuiltinType kDirectedLights[] = { BuiltinType::DirectionalLight, BuiltinType::SpotLight };
constexpr BuiltinType kPlacedLights[] = { BuiltinType::PointLight, BuiltinType::SpotLight };

// Neither is a unit vector; the second is tried when the direction lies along the first.
constexpr float kFirstUp[3] = { 0.98756433f, 0.12345679f, 0.56789124f };
constexpr float kSecondUp[3] = { 0.56789124f, 0.98756433f, 0.12345679f };

void SetAttenuation(RmLight* light, float constant, float linear, float quadratic)
{
    D3drmLightSetConstantAttenuation(light, constant);
    D3drmLightSetLinearAttenuation(light, linear);
    D3drmLightSetQuadraticAttenuation(light, quadratic);
}

} // namespace

LightObject::LightObject(Node* node, FrameObject* parent, int32_t lightType)
    : RenderObject(node, parent)
    , m_lightType(lightType)
{
    // When no frame can be made nothing is attached, GetFrame returns null and Apply does nothing.
    if (RmFrame* frame = D3drmCreateFrame(parent ? parent->GetFrame() : nullptr))
        AttachRmObject(frame);
}

// Must run from the derived constructor's body: applying reaches PlaceLight and ShapeLight, and
// while the base constructor runs those calls would still go to the empty base versions.
void LightObject::Start()
{
    SafeApply();
    m_context = RenderSceneContext::Current();
    if (m_context)
        m_context->AddLight(this);
}

LightObject::~LightObject()
{
    // The context it registered with: another browser's may be selected when it goes.
    if (m_context)
        m_context->RemoveLight(this);
    // The frame leaves the hierarchy with its object: a light left in a parent frame would go on
    // lighting the scene after its node is gone.
    if (RmFrame* frame = GetFrame()) {
        // The parent comes back with a reference of its own, which has to be released after the
        // child is removed.
        if (RmFrame* parent = D3drmFrameGetParent(frame)) {
            D3drmFrameDeleteChild(parent, frame);
            D3drmObjectRelease(parent);
        }
    }
    if (m_light)
        D3drmObjectRelease(m_light);
}

RmFrame* LightObject::GetFrame() const
{
    RmObject* object = GetRmObject();
    return object && D3drmIsFrame(object) ? static_cast<RmFrame*>(object) : nullptr;
}

FrameObject* LightObject::GetParentFrame() const
{
    return As<FrameObject>(GetParent());
}

void LightObject::Apply()
{
    RmFrame* frame = GetFrame();
    if (!frame)
        return;
    Node* node = GetNode();
    // Switching off removes the light from the frame and gives up this object's reference.
    // Clearing the pointer makes the next apply with the node on create a new light instead of
    // recolouring a released one.
    if (!ReadBool(node, { kLights, "on" }, true)) {
        if (m_light) {
            D3drmFrameDeleteLight(frame, m_light);
            D3drmObjectRelease(m_light);
            m_light = nullptr;
        }
        return;
    }
    PlaceLight();
    // Intensity is folded into the colour: 0.5 with colour (1, 0.8, 0) gives (0.5, 0.4, 0), and an
    // intensity of 3 counts as 1.
    const float k = ClampUnit(ReadFloat(node, { kLights, "intensity" }, 1));
    float color[3] = { 1, 1, 1 };
    ReadColor(node, { kLights, "color" }, color);
    const float r = color[0] * k, g = color[1] * k, b = color[2] * k;
    if (!m_light) {
        m_light = D3drmCreateLightRGB(m_lightType, r, g, b);
        if (m_light)
            D3drmFrameAddLight(frame, m_light);
    } else {
        D3drmLightSetColorRGB(m_light, r, g, b);
    }
    // Creation may have failed, and the ShapeLight overrides use the light without checking it.
    if (m_light)
        ShapeLight();
    if (RenderSceneContext* context = RenderSceneContext::Current())
        context->UpdateAmbient();
}

void LightObject::Orient(const float direction[3])
{
    RmFrame* frame = GetFrame();
    RmFrame* parent = D3drmFrameGetParent(frame);
    // VRML is right-handed and retained mode left-handed, so z changes sign: the default direction
    // (0, 0, -1) becomes (0, 0, 1), the frame's own forward axis. SetPosition mirrors z in the
    // same way. A non-zero result from the first call means failure and leads to the second up
    // vector.
    const float x = direction[0], y = direction[1], z = -direction[2];
    if (D3drmFrameSetOrientation(frame, parent, x, y, z, kFirstUp[0], kFirstUp[1], kFirstUp[2]))
        D3drmFrameSetOrientation(frame, parent, x, y, z, kSecondUp[0], kSecondUp[1], kSecondUp[2]);
    D3drmObjectRelease(parent);
}

void LightObject::SetPosition(const float location[3])
{
    RmFrame* frame = GetFrame();
    RmFrame* parent = D3drmFrameGetParent(frame);
    D3drmFrameSetPosition(frame, parent, location[0], location[1], -location[2]);
    D3drmObjectRelease(parent);
}

DirectionalLightObject::DirectionalLightObject(Node* node, FrameObject* parent)
    : LightObject(node, parent, int32_t(RmLightType::Directional))
{
    Start();
}

void DirectionalLightObject::SetDirection(const float direction[3])
{
    // A light exists only if Apply found a frame, so this check also covers the frame that Orient
    // uses unchecked.
    if (GetLight())
        Orient(direction);
}

void DirectionalLightObject::ShapeLight()
{
    float direction[3] = { 0, 0, -1 };
    ReadVec3f(GetNode(), { kDirectedLights, "direction" }, direction);
    SetDirection(direction);
    FrameObject* parent = GetParentFrame();
    // Enabling the light for the parent's frame, not its own, is what makes it reach the siblings
    // in the group.
    D3drmLightSetEnableFrame(GetLight(), parent ? parent->GetFrame() : nullptr);
}

PointLightObject::PointLightObject(Node* node, FrameObject* parent)
    : LightObject(node, parent, int32_t(RmLightType::Point))
{
    Start();
}

void PointLightObject::PlaceLight()
{
    float location[3] = { 0, 0, 0 };
    ReadVec3f(GetNode(), { kPlacedLights, "location" }, location);
    SetPosition(location);
}

void PointLightObject::ShapeLight()
{
    Node* node = GetNode();
    FrameObject* parent = GetParentFrame();
    const float range = ReadFloat(node, { kPlacedLights, "radius" }, 100)
        * (parent ? parent->AverageScale() : 1.0f);
    D3drmLightSetRange(GetLight(), range);
    float a[3] = { 1, 0, 0 };
    ReadVec3f(node, { kPlacedLights, "attenuation" }, a);
    // A constant term of 0 is replaced by 1, so attenuation (0, 0, 0) is treated like the default
    // (1, 0, 0).
    const float constant = a[0] == 0 ? 1.0f : a[0];
    float quadratic = a[2];
    // Radius 100 under a mean scale of 2 gives range 200 and a quadratic term of 1 / 40000, which
    // halves the light at its range. An attenuation with other terms is passed on as given, and
    // the range test avoids a division by zero.
    if (constant == 1 && a[1] == 0 && quadratic == 0 && range != 0)
        quadratic = 1 / (range * range);
    SetAttenuation(GetLight(), constant, a[1], quadratic);
}

SpotLightObject::SpotLightObject(Node* node, FrameObject* parent)
    : LightObject(node, parent, int32_t(RmLightType::Spot))
{
    Start();
}

// The cone follows the frame's axis, so both position and orientation are set here, before the
// light itself is needed.
void SpotLightObject::PlaceLight()
{
    Node* node = GetNode();
    float location[3] = { 0, 0, 0 };
    ReadVec3f(node, { kPlacedLights, "location" }, location);
    SetPosition(location);
    float direction[3] = { 0, 0, -1 };
    ReadVec3f(node, { kDirectedLights, "direction" }, direction);
    Orient(direction);
}

void SpotLightObject::ShapeLight()
{
    Node* node = GetNode();
    RmLight* light = GetLight();
    const float cutOff = ReadFloat(node, { BuiltinType::SpotLight, "cutOffAngle" }, 0.785398f);
    D3drmLightSetPenumbra(light, cutOff < 0.01f ? 0.02f : cutOff);
    D3drmLightSetUmbra(light, ReadFloat(node, { BuiltinType::SpotLight, "beamWidth" }, 1.570796f));
    D3drmLightSetRange(light, ReadFloat(node, { kPlacedLights, "radius" }, 100));
    float a[3] = { 1, 0, 0 };
    ReadVec3f(node, { kPlacedLights, "attenuation" }, a);
    // Unlike the point light, the default (1, 0, 0) stays as it is, with no fading towards the
    // range.
    SetAttenuation(light, a[0] == 0 ? 1.0f : a[0], a[1], a[2]);
}

} // namespace orbisk

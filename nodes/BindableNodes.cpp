/*
 * Implements binding and field changes for the Background, Fog, NavigationInfo and Viewpoint
 * nodes. Attaching to a first grouping parent gives a node its type's stack from the browser's
 * world, lets it prepare and may bind it. Each SetBind goes through the shared stack rule, then
 * switches the background, fog, navigation settings or camera, or leaves that to the node that
 * became top. Field setters store the value, send the changed event and, where the view depends on
 * the field, refresh it. Without a render context, fields are still stored and their events sent.
 */
#include "nodes/BindableNodes.h"

#include "core/BuiltinNodeTypes.h"
#include "core/MFColor.h"
#include "core/MFFloat.h"
#include "core/MFString.h"
#include "core/RenderableNode.h"
#include "core/SFBool.h"
#include "core/SFColor.h"
#include "core/SFFloat.h"
#include "core/SFRotation.h"
#include "core/SFString.h"
#include "core/SFVec3f.h"
#include "render/BackgroundRenderer.h"
#include "render/CameraObject.h"
#include "render/FrameObject.h"
#include "render/NavigationView.h"
#include "render/RenderSceneContext.h"
#include "render/RenderView.h"
#include "runtime/BrowserContext.h"
#include "runtime/UIApi.h"
#include "runtime/UIComponent.h"
#include "runtime/WorldState.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace orbisk {

namespace {

RenderView* CurrentView()
{
    RenderSceneContext* context = RenderSceneContext::Current();
    return context ? context->GetView() : nullptr;
}

// Assigns into an existing value so that its address stays the same, and allocates only for a
// field that was never set. The node owns the result and frees it through its field table.
template <typename Value> void Store(Value*& stored, const Value& value)
{
    if (stored)
        stored->Assign(value);
    else
        stored = new Value(value);
}

// Compares exactly, without a tolerance. A field that was never set differs from every value, so
// its first event gets through. The caller's count must fit the type's array, as nothing here
// checks it: 3 for a colour or position, 4 for a rotation.
template <typename Value> bool SameValue(const Value* stored, const Value& value, int components)
{
    return stored
        && std::equal(value.GetValue(), value.GetValue() + components, stored->GetValue());
}

// The result points at one list inside the bindings but shares ownership of the whole bindings
// object, so the list stays valid while a node holds it, even after the world has let go. Kinds
// other than the three named get the viewpoint stack.
std::shared_ptr<BindableNode::BindStack> BindStackOf(WorldState& world, int32_t kind)
{
    const std::shared_ptr<WorldBindings>& bindings = world.ShareBindings();
    switch (kind) {
    case kKindBackground:
        return { bindings, &bindings->backgroundStack };
    case kKindFog:
        return { bindings, &bindings->fogStack };
    case kKindNavigationInfo:
        return { bindings, &bindings->navigationInfoStack };
    default:
        return { bindings, &bindings->viewpointStack };
    }
}

// The frame of the grouping node that holds the node through its first parent (through a PROTO
// instance, the group that holds the instance); null when none is there.
RmFrame* ParentFrameOf(Node& node)
{
    Node* group = node.GetParent() ? node.GetParent()->GetEnclosingGroup() : nullptr;
    auto* renderable = As<RenderableNode>(group);
    return renderable ? FrameOfObject(renderable->GetCurrentRenderObject()) : nullptr;
}

// The world state of the selected browser when the bindings are its shown world's.
WorldState* WorldOf(const std::shared_ptr<WorldBindings>& bindings)
{
    BrowserContext* browser = BrowserContext::Current();
    WorldState* world = browser ? &browser->GetWorldState() : nullptr;
    return bindings && world && world->ShareBindings() == bindings ? world : nullptr;
}

} // namespace

// A parent that fails the grouping check is removed again, and without a current browser the node
// stays attached but gets no stack here. Further parents neither prepare nor bind the node again.
void BindableNodeClass::DoAttach(Node* parent, bool hidden)
{
    AddParent(parent);
    if (!CheckParentKind(kKindGrouping, m_parentText)) {
        RemoveParent(parent);
        return;
    }
    BrowserContext* browser = BrowserContext::Current();
    if (!browser)
        return;
    WorldState& world = browser->GetWorldState();
    bool first = GetParents().size() == 1;
    // A Background takes the stack of the current world at every attach, the other types only when
    // this parent is their sole one.
    if (first || GetKind() == kKindBackground)
        SetBindStack(BindStackOf(world, GetKind()));
    if (!first)
        return;
    // Preparing comes before binding: a Background without a renderer ignores the bind, and a
    // Viewpoint finds its world through the bindings it takes here.
    Prepare(world);
    // The first of its type in the main world binds at load; Inline content does not bind.
    if (GetBindStack()->empty() && !world.IsInlineAttaching())
        SetBind(SFBool(true));
}

// The destructor frees the values through this table, so a pointer field missing here would not be
// freed.
const NodeFieldBinding BackgroundNode::kFields[] = {
    BindField<&BackgroundNode::m_groundAngle>("groundAngle"),
    BindField<&BackgroundNode::m_groundColor>("groundColor"),
    BindField<&BackgroundNode::m_backUrl>("backUrl"),
    BindField<&BackgroundNode::m_bottomUrl>("bottomUrl"),
    BindField<&BackgroundNode::m_frontUrl>("frontUrl"),
    BindField<&BackgroundNode::m_leftUrl>("leftUrl"),
    BindField<&BackgroundNode::m_rightUrl>("rightUrl"),
    BindField<&BackgroundNode::m_topUrl>("topUrl"),
    BindField<&BackgroundNode::m_skyAngle>("skyAngle"),
    BindField<&BackgroundNode::m_skyColor>("skyColor"),
};
const NodeEventBinding BackgroundNode::kEvents[] = {
    { "set_bind", kSFBool, &BindableNode::ReceiveSetBind },
    BindEventIn<&BackgroundNode::SetGroundAngle>("groundAngle"),
    BindEventIn<&BackgroundNode::SetGroundColor>("groundColor"),
    BindEventIn<&BackgroundNode::SetBackUrl>("backUrl"),
    BindEventIn<&BackgroundNode::SetBottomUrl>("bottomUrl"),
    BindEventIn<&BackgroundNode::SetFrontUrl>("frontUrl"),
    BindEventIn<&BackgroundNode::SetLeftUrl>("leftUrl"),
    BindEventIn<&BackgroundNode::SetRightUrl>("rightUrl"),
    BindEventIn<&BackgroundNode::SetTopUrl>("topUrl"),
    BindEventIn<&BackgroundNode::SetSkyAngle>("skyAngle"),
    BindEventIn<&BackgroundNode::SetSkyColor>("skyColor"),
};
const NodeClassDescriptor BackgroundNode::kClass
    = { "Background", &MakeNode<BackgroundNode>, kFields, kEvents };

// The -1 says that the type has no bindTime eventOut, so binding sends isBound alone.
BackgroundNode::BackgroundNode()
    : BindableNodeClass("BackGround", BuiltinEventOutIndex(BuiltinType::Background, "isBound"), -1)
{
}

BackgroundNode::~BackgroundNode()
{
    DeleteFieldValues(*this, kFields);
}

BackgroundRenderer* BackgroundNode::GetRenderer() const
{
    return static_cast<BackgroundRenderer*>(GetCurrentRenderObject());
}

void BackgroundNode::Prepare(WorldState& world)
{
    if (!GetRenderer() && RenderSceneContext::Current())
        SetRenderObject(new BackgroundRenderer(this));
    if (BackgroundRenderer* renderer = GetRenderer())
        renderer->SetReferenceFrame(ParentFrameOf(*this));
}

void BackgroundNode::SetBind(const SFBool& value)
{
    // Without a renderer the event is dropped before the stack is touched, so the node's place and
    // flag stay as they are.
    BackgroundRenderer* renderer = GetRenderer();
    if (!renderer)
        return;
    // Bind(false) gives 0 when no background is left to take over, and only then is the renderer
    // switched off here. If another one came to the top, it has already bound its own renderer
    // inside Bind.
    if (value.GetValue()) {
        Bind(true);
        renderer->Bind();
    } else if (Bind(false) == 0)
        renderer->Unbind();
}

void BackgroundNode::DetachFrom(Node* parent)
{
    // The base goes first because it may unbind the node, and SetBind needs the renderer to take
    // it off the stack. Only then may the renderer be deleted.
    BindableNode::DetachFrom(parent);
    if (GetParents().empty() && GetRenderer()) {
        delete GetRenderer();
        SetRenderObject(nullptr);
    } else if (BackgroundRenderer* renderer = GetRenderer()) {
        // The background turns with the parent that is its first now.
        renderer->SetReferenceFrame(ParentFrameOf(*this));
    }
}

void BackgroundNode::Update()
{
    if (BackgroundRenderer* renderer = GetRenderer())
        renderer->SafeApply();
    SetModified(0);
}

// The field is stored before the rebuild because BuildGround is passed no value and has only the
// node to work from. Angles and colours of the ground share this step; those of the sky have their
// own.
void BackgroundNode::SetGroundAngle(const MFFloat& value)
{
    Store(m_groundAngle, value);
    if (BackgroundRenderer* renderer = GetRenderer()) {
        renderer->BuildGround();
        renderer->SafeApply();
    }
    SetEventOut(BuiltinEventOutIndex(BuiltinType::Background, "groundAngle_changed"), value,
        EventCascade::Current);
}

void BackgroundNode::SetGroundColor(const MFColor& value)
{
    Store(m_groundColor, value);
    if (BackgroundRenderer* renderer = GetRenderer()) {
        renderer->BuildGround();
        renderer->SafeApply();
    }
    SetEventOut(BuiltinEventOutIndex(BuiltinType::Background, "groundColor_changed"), value,
        EventCascade::Current);
}

void BackgroundNode::SetSkyAngle(const MFFloat& value)
{
    Store(m_skyAngle, value);
    if (BackgroundRenderer* renderer = GetRenderer()) {
        renderer->BuildSky();
        renderer->SafeApply();
    }
    SetEventOut(BuiltinEventOutIndex(BuiltinType::Background, "skyAngle_changed"), value,
        EventCascade::Current);
}

void BackgroundNode::SetSkyColor(const MFColor& value)
{
    Store(m_skyColor, value);
    if (BackgroundRenderer* renderer = GetRenderer()) {
        renderer->BuildSky();
        renderer->SafeApply();
    }
    SetEventOut(BuiltinEventOutIndex(BuiltinType::Background, "skyColor_changed"), value,
        EventCascade::Current);
}

// Common path of the six URL setters. The member pointer comes by reference so that a first value
// can be allocated into it. The renderer is told only which face changed, and the event goes out
// even when there is no renderer.
void BackgroundNode::SetFace(
    MFString*& stored, const MFString& value, int32_t face, int32_t eventOut)
{
    Store(stored, value);
    if (BackgroundRenderer* renderer = GetRenderer()) {
        renderer->SetPanoramaFace(face, this);
        renderer->SafeApply();
    }
    SetEventOut(eventOut, value, EventCascade::Current);
}

void BackgroundNode::SetBackUrl(const MFString& value)
{
    SetFace(m_backUrl, value, BackgroundRenderer::kBack,
        BuiltinEventOutIndex(BuiltinType::Background, "backUrl_changed"));
}

void BackgroundNode::SetBottomUrl(const MFString& value)
{
    SetFace(m_bottomUrl, value, BackgroundRenderer::kBottom,
        BuiltinEventOutIndex(BuiltinType::Background, "bottomUrl_changed"));
}

void BackgroundNode::SetFrontUrl(const MFString& value)
{
    SetFace(m_frontUrl, value, BackgroundRenderer::kFront,
        BuiltinEventOutIndex(BuiltinType::Background, "frontUrl_changed"));
}

void BackgroundNode::SetLeftUrl(const MFString& value)
{
    SetFace(m_leftUrl, value, BackgroundRenderer::kLeft,
        BuiltinEventOutIndex(BuiltinType::Background, "leftUrl_changed"));
}

void BackgroundNode::SetRightUrl(const MFString& value)
{
    SetFace(m_rightUrl, value, BackgroundRenderer::kRight,
        BuiltinEventOutIndex(BuiltinType::Background, "rightUrl_changed"));
}

void BackgroundNode::SetTopUrl(const MFString& value)
{
    SetFace(m_topUrl, value, BackgroundRenderer::kTop,
        BuiltinEventOutIndex(BuiltinType::Background, "topUrl_changed"));
}

const NodeFieldBinding FogNode::kFields[] = {
    BindField<&FogNode::m_color>("color"),
    BindField<&FogNode::m_fogType>("fogType"),
    BindField<&FogNode::m_visibilityRange>("visibilityRange"),
};
const NodeEventBinding FogNode::kEvents[] = {
    { "set_bind", kSFBool, &BindableNode::ReceiveSetBind },
    BindEventIn<&FogNode::SetColor>("color"),
    BindEventIn<&FogNode::SetFogType>("fogType"),
    BindEventIn<&FogNode::SetVisibilityRange>("visibilityRange"),
};
const NodeClassDescriptor FogNode::kClass = { "Fog", &MakeNode<FogNode>, kFields, kEvents };

FogNode::FogNode()
    : BindableNodeClass("Fog", BuiltinEventOutIndex(BuiltinType::Fog, "isBound"), -1)
{
}

FogNode::~FogNode()
{
    DeleteFieldValues(*this, kFields);
}

// Bind comes before Update because Update applies the fog only while the node is bound. If another
// fog lies below the one being unbound, it applies itself inside Bind and the result is 1; the
// view's fog is cleared only for 0.
void FogNode::SetBind(const SFBool& value)
{
    if (GetParents().empty())
        return;
    if (value.GetValue()) {
        Bind(true);
        Update();
    } else if (Bind(false) == 0) {
        if (RenderView* view = CurrentView())
            view->ApplyFog(nullptr);
    }
}

// A change to an unbound fog stays in its fields and reaches the view when the node binds.
void FogNode::Update()
{
    if (RenderView* view = IsBound() ? CurrentView() : nullptr)
        view->ApplyFog(this);
    SetModified(0);
}

// An unchanged colour sends no event and leaves the view alone, unlike fogType and
// visibilityRange, which send and apply every value they get.
void FogNode::SetColor(const SFColor& value)
{
    if (SameValue(m_color, value, 3))
        return;
    Store(m_color, value);
    SetEventOut(
        BuiltinEventOutIndex(BuiltinType::Fog, "color_changed"), value, EventCascade::Current);
    Update();
}

void FogNode::SetFogType(const SFString& value)
{
    Store(m_fogType, value);
    SetEventOut(
        BuiltinEventOutIndex(BuiltinType::Fog, "fogType_changed"), value, EventCascade::Current);
    Update();
}

void FogNode::SetVisibilityRange(const SFFloat& value)
{
    Store(m_visibilityRange, value);
    SetEventOut(BuiltinEventOutIndex(BuiltinType::Fog, "visibilityRange_changed"), value,
        EventCascade::Current);
    Update();
}

// Reads the names in order. The first of WALK, FLY or EXAMINE sets the mode, while ANY sets only
// its flag. NONE counts only ahead of all these, and then shuts out whatever follows. So EXAMINE,
// WALK gives both flags and mode 3; ANY, FLY gives both flags and mode 0; NONE, WALK gives none
// alone and mode 7; WALK, NONE gives walk alone and mode 0.
NavigationTypes NavigationTypes::Scan(const MFString* types)
{
    NavigationTypes result;
    auto claim = [&result](bool& flag, int32_t mode) {
        if (result.none)
            return;
        flag = true;
        if (result.mode == -1 && mode != -1)
            result.mode = mode;
    };
    for (int32_t i = 0; types && i < types->GetCount(); ++i) {
        const char* type = types->Get1Value(i);
        // A string_view must not be built from a null pointer, so a null entry is replaced first.
        // Names that match no branch are skipped.
        std::string_view name = type ? type : "";
        if (name == "WALK")
            claim(result.walk, 0);
        else if (name == "FLY")
            claim(result.fly, 0);
        else if (name == "EXAMINE")
            claim(result.examine, 3);
        else if (name == "ANY")
            claim(result.any, -1);
        else if (name == "NONE" && !result.any && !result.walk && !result.fly && !result.examine) {
            result.none = true;
            if (result.mode == -1)
                result.mode = 7;
        }
    }
    return result;
}

const NodeFieldBinding NavigationInfoNode::kFields[] = {
    BindField<&NavigationInfoNode::m_avatarSize>("avatarSize"),
    BindField<&NavigationInfoNode::m_headlight>("headlight"),
    BindField<&NavigationInfoNode::m_speed>("speed"),
    BindField<&NavigationInfoNode::m_type>("type"),
    BindField<&NavigationInfoNode::m_visibilityLimit>("visibilityLimit"),
};
const NodeEventBinding NavigationInfoNode::kEvents[] = {
    { "set_bind", kSFBool, &BindableNode::ReceiveSetBind },
    BindEventIn<&NavigationInfoNode::SetAvatarSize>("avatarSize"),
    BindEventIn<&NavigationInfoNode::SetHeadlight>("headlight"),
    BindEventIn<&NavigationInfoNode::SetSpeed>("speed"),
    BindEventIn<&NavigationInfoNode::SetType>("type"),
    BindEventIn<&NavigationInfoNode::SetVisibilityLimit>("visibilityLimit"),
};
const NodeClassDescriptor NavigationInfoNode::kClass
    = { "NavigationInfo", &MakeNode<NavigationInfoNode>, kFields, kEvents };

NavigationInfoNode::NavigationInfoNode()
    : BindableNodeClass(
        "NavigationInfo", BuiltinEventOutIndex(BuiltinType::NavigationInfo, "isBound"), -1)
{
}

NavigationInfoNode::~NavigationInfoNode()
{
    DeleteFieldValues(*this, kFields);
}

// Bind's result is not needed here: a node that comes to the top runs its own SetBind and so its
// own Update. When none is left, this method leaves the view's settings as they are.
void NavigationInfoNode::SetBind(const SFBool& value)
{
    Bind(value.GetValue());
    if (value.GetValue())
        Update();
}

void NavigationInfoNode::Update()
{
    RenderSceneContext* context = RenderSceneContext::Current();
    RenderView* view = context ? context->GetView() : nullptr;
    if (IsBound() && view) {
        // Only the first avatarSize entry is used here, as the collision radius; an empty or
        // missing list leaves the radius as it was.
        if (m_avatarSize && m_avatarSize->GetCount() > 0)
            context->SetCollisionRadius(m_avatarSize->Get1Value(0));
        const bool headlight = !m_headlight || m_headlight->GetValue();
        view->SetHeadlight(headlight);
        NavigationTypes types = NavigationTypes::Scan(m_type);
        BrowserContext* browser = BrowserContext::Current();
        const BrowserKey browserKey = browser ? browser->GetBrowserKey() : nullptr;
        UIComponent* ui = browser ? browser->GetUserInterface() : nullptr;
        // A mode the control forces stays, and the user may pick any.
        const bool forced = browser && browser->IsNavigationModeForced();
        // This replaces the scanned types, so that mode -1 skips both the view call and the mode
        // notice below, while the interface is still told that any type is allowed.
        if (forced)
            types = { .any = true, .mode = -1 };
        if (types.mode != -1)
            view->SetNavigationMode(types.mode);
        // The browser's user interface offers what the world allows.
        if (ui) {
            ui->Post<UINotice::HeadlightChanged>(browserKey, headlight);
            if (types.mode != -1)
                ui->Post<UINotice::NavigationModeChanged>(browserKey, types.mode);
            ui->Post<UINotice::NavigationTypesChanged>(
                browserKey, types.walk, types.fly, types.examine, types.none, types.any);
            ui->Post<UINotice::HeadlightEnabledChanged>(browserKey, headlight);
        }
    }
    SetModified(0);
}

void NavigationInfoNode::SetAvatarSize(const MFFloat& value)
{
    Store(m_avatarSize, value);
    Update();
    SetEventOut(BuiltinEventOutIndex(BuiltinType::NavigationInfo, "avatarSize_changed"), value,
        EventCascade::Current);
}

void NavigationInfoNode::SetHeadlight(const SFBool& value)
{
    if (m_headlight && m_headlight->GetValue() == value.GetValue())
        return;
    Store(m_headlight, value);
    Update();
    SetEventOut(BuiltinEventOutIndex(BuiltinType::NavigationInfo, "headlight_changed"), value,
        EventCascade::Current);
}

// Update reads neither speed nor visibilityLimit, so these two setters only store the value and
// send the event.
void NavigationInfoNode::SetSpeed(const SFFloat& value)
{
    Store(m_speed, value);
    SetEventOut(BuiltinEventOutIndex(BuiltinType::NavigationInfo, "speed_changed"), value,
        EventCascade::Current);
}

void NavigationInfoNode::SetType(const MFString& value)
{
    Store(m_type, value);
    Update();
    SetEventOut(BuiltinEventOutIndex(BuiltinType::NavigationInfo, "type_changed"), value,
        EventCascade::Current);
}

void NavigationInfoNode::SetVisibilityLimit(const SFFloat& value)
{
    Store(m_visibilityLimit, value);
    SetEventOut(BuiltinEventOutIndex(BuiltinType::NavigationInfo, "visibilityLimit_changed"), value,
        EventCascade::Current);
}

const NodeFieldBinding ViewpointNode::kFields[] = {
    BindField<&ViewpointNode::m_fieldOfView>("fieldOfView"),
    BindField<&ViewpointNode::m_jump>("jump"),
    BindField<&ViewpointNode::m_orientation>("orientation"),
    BindField<&ViewpointNode::m_position>("position"),
    BindField<&ViewpointNode::m_description>("description"),
};
const NodeEventBinding ViewpointNode::kEvents[] = {
    { "set_bind", kSFBool, &BindableNode::ReceiveSetBind },
    BindEventIn<&ViewpointNode::SetFieldOfView>("fieldOfView"),
    BindEventIn<&ViewpointNode::SetJump>("jump"),
    BindEventIn<&ViewpointNode::SetOrientation>("orientation"),
    BindEventIn<&ViewpointNode::SetPosition>("position"),
};
const NodeClassDescriptor ViewpointNode::kClass
    = { "Viewpoint", &MakeNode<ViewpointNode>, kFields, kEvents };

ViewpointNode::ViewpointNode()
    : BindableNodeClass("Viewpoint", BuiltinEventOutIndex(BuiltinType::Viewpoint, "isBound"),
        BuiltinEventOutIndex(BuiltinType::Viewpoint, "bindTime"))
{
}

// The world's viewpoint list must drop its pointer before the node is gone; m_bindings is null if
// the last detach already saw to that. The base destructor then takes the node off the bind stack.
ViewpointNode::~ViewpointNode()
{
    if (m_bindings)
        m_bindings->RemoveViewpoint(this);
    DeleteFieldValues(*this, kFields);
}

// Runs when the node gains its sole parent. The camera is made under the enclosing group's render
// object, or under none, and one that already exists is kept. The viewpoint is added to the world
// each time, since losing the last parent removes it.
void ViewpointNode::Prepare(WorldState& world)
{
    m_bindings = world.ShareBindings();
    if (!GetCurrentRenderObject() && RenderSceneContext::Current()) {
        Node* group = GetParent() ? GetParent()->GetEnclosingGroup() : nullptr;
        auto* renderable = As<RenderableNode>(group);
        SetRenderObject(
            new CameraObject(this, renderable ? renderable->GetCurrentRenderObject() : nullptr));
    }
    world.AddViewpoint(this);
}

void ViewpointNode::SetBind(const SFBool& value)
{
    if (GetParents().empty())
        return;
    if (value.GetValue()) {
        // Only a node newly pushed on top passes its jump. A viewpoint that comes up because the
        // one above was unbound gets 0 here, so the jump passed by the leaving one stays in force.
        if (Bind(true) != 0)
            PassJump();
        // Bound again or anew, the view takes this camera.
        if (WorldState* world = WorldOf(m_bindings))
            world->OnViewpointBound(this);
        return;
    }
    // This has to come before Bind, which may bind the next viewpoint and hand the view its camera
    // at once.
    PassJump();
    // For 0 no viewpoint is left, and the world is told so. For 1 the viewpoint now on top has
    // just reported itself or was on top all along.
    if (Bind(false) == 0) {
        if (WorldState* world = WorldOf(m_bindings))
            world->OnViewpointBound(nullptr);
    }
}

// An unset jump counts as true. The cast gives null without a view or with one of another kind,
// and then nothing is passed on.
void ViewpointNode::PassJump() const
{
    // Whether the camera lands on the next bound viewpoint or keeps its offset from it.
    if (auto* view = dynamic_cast<NavigationView*>(CurrentView()))
        view->SetJump(!m_jump || m_jump->GetValue());
}

void ViewpointNode::DetachFrom(Node* parent)
{
    BindableNode::DetachFrom(parent);
    // The exchange clears the member, so the destructor does not remove the viewpoint again, while
    // the returned pointer keeps the bindings alive for this call.
    if (GetParents().empty() && m_bindings)
        std::exchange(m_bindings, nullptr)->RemoveViewpoint(this);
}

// The camera is applied only when the node is marked as modified, so a setter that changes the
// camera must set the mark before it calls this.
void ViewpointNode::Update()
{
    if (GetModified() != 0) {
        if (RenderObject* camera = GetCurrentRenderObject())
            camera->SafeApply();
    }
    SetModified(0);
}

void ViewpointNode::SetFieldOfView(const SFFloat& value)
{
    if (m_fieldOfView && m_fieldOfView->GetValue() == value.GetValue())
        return;
    Store(m_fieldOfView, value);
    SetEventOut(BuiltinEventOutIndex(BuiltinType::Viewpoint, "fieldOfView_changed"), value,
        EventCascade::Current);
    SetModified(1);
    Update();
}

// The camera needs no update for this field: PassJump reads it at a later bind or unbind.
void ViewpointNode::SetJump(const SFBool& value)
{
    Store(m_jump, value);
    SetEventOut(
        BuiltinEventOutIndex(BuiltinType::Viewpoint, "jump_changed"), value, EventCascade::Current);
}

// The four numbers are compared as written, so the same turn given by another axis and angle
// counts as a change.
void ViewpointNode::SetOrientation(const SFRotation& value)
{
    if (SameValue(m_orientation, value, 4))
        return;
    Store(m_orientation, value);
    SetEventOut(BuiltinEventOutIndex(BuiltinType::Viewpoint, "orientation_changed"), value,
        EventCascade::Current);
    SetModified(1);
    Update();
}

void ViewpointNode::SetPosition(const SFVec3f& value)
{
    if (SameValue(m_position, value, 3))
        return;
    Store(m_position, value);
    SetEventOut(BuiltinEventOutIndex(BuiltinType::Viewpoint, "position_changed"), value,
        EventCascade::Current);
    SetModified(1);
    Update();
}

} // namespace orbisk

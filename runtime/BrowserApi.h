#pragma once

#include "core/ExternalFieldTypes.h"
#include "core/FieldValue.h"
#include "core/Node.h"
#include "core/Vec3f.h"
#include "platform/sys/RefPtr.h"
#include "runtime/AnchorNavigation.h"
#include "runtime/BrowserCall.h"
#include "runtime/BrowserComponent.h"
#include "runtime/BrowserContext.h"
#include "runtime/BrowserTable.h"
#include "runtime/BrowserView.h"
#include "runtime/DibSnapshot.h"
#include "runtime/FieldTargets.h"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace orbisk {

// What the browser component does for the control, the view, scripts and hosts, one declaration
// per operation: its name, how it travels, and the handler whose parameters and result are its
// arguments and answer. Post<Op> and Call<Op> of BrowserComponent send them:
//
//     browser.Post<ViewInput::Resize>(browserKey, 640, 480);
//     std::optional<RefPtr<Node>> node = browser.Call<SceneApi::GetNodeByName>(browserKey, "T");
//
// A call is answered with nothing when the browser is not registered (and, where the operation
// says so, when there is nothing to answer).

// The control's own requests about its browser; set aside during a nested wait.
struct BrowserControl {
    // The browser's context keeps the port it was registered with (engine/EngineBrowserPort.h).
    ORBISK_BROWSER_OP(RegisterBrowser, ControlPost, OnRegisterBrowser);
    // Returns once the browser is gone.
    ORBISK_BROWSER_OP(UnregisterBrowser, ControlCall, OnUnregisterBrowser);
    ORBISK_BROWSER_OP(AttachView, ControlPost, OnAttachView);
    // The current scene drawn at a size on a window-less device; null when it cannot be read.
    // What arrived since the last cascade is applied first, as after one.
    ORBISK_BROWSER_OP(DrawSnapshot, ControlCall, OnDrawSnapshot);
    // For a host that drives the world's clock itself (a picture of the world at a time): the
    // scene clock moves on by that many seconds (0 to kMaxSceneStepSeconds) from its reading now
    // in frame steps of kSceneFrameStep, each step one cascade, and the world's movies catch up.
    // From then on the browser's passes run no cascade of their own for this world, so a picture
    // drawn next shows it at the stepped time. 0 runs one cascade at the present time. Once the
    // system clock (SystemSeconds) reads stopAt, the step ends with the call under way: the frame
    // it was in stays as it stands, its work not yet begun waiting for the next step, and the
    // movies catch up no further. Answers the scene seconds stepped: the time of the world's
    // latest frame, from the step's start.
    ORBISK_BROWSER_OP(StepScene, ControlCall, OnStepScene);
    // For a host that steps the world's clock from its start: the clock of the world shown now,
    // and of every world shown after it, stands still from the time the world is made until the
    // host steps it. Meanwhile the passes handle what comes (the Scripts' code and what their
    // initialize asks, what the world loads, events from outside the cascade) in steps at that
    // time, and begin no frame; the host's first step begins the first.
    ORBISK_BROWSER_OP(HoldSceneClock, ControlPost, OnHoldSceneClock);
    // A built world for the view to show; the browser component posts it itself.
    ORBISK_BROWSER_OP(SetScene, ControlPost, OnSetScene);
    // The UI side has seen the world loaded: from now on the view draws it and takes pointer
    // input.
    ORBISK_BROWSER_OP(SetWorldReady, ControlPost, OnSetWorldReady);
    // The browser with the keyboard focus (null: none of ours); no browser need be registered.
    ORBISK_BROWSER_OP(SetActiveBrowser, ControlPost, OnSetActiveBrowser);
    ORBISK_BROWSER_OP(ReapplyNavigationInfo, ControlPost, OnReapplyNavigationInfo);
    // Nodes let go of on other threads wait for this thread (NodeReaper): the request wakes the
    // loop, and they are deleted outside any nested wait. No browser need be registered.
    ORBISK_BROWSER_OP(ReapNodes, ControlPost, OnReapNodes);
    // A call of a script that runs on a thread of its own has finished: it ends the browser
    // thread's wait for that call (WaitForScriptCall). No browser need be registered.
    ORBISK_BROWSER_OP(ScriptCallDone, ControlPost, OnScriptCallDone);
    // The UI side has called an observer: the innermost wait of the browser thread for the UI
    // side ends (WaitForUIReply). No browser need be registered.
    ORBISK_BROWSER_OP(EventOutCallbackDone, ControlPost, OnEventOutCallbackDone);
    // A download of a world that the control started itself (the URL loader tells): the browser
    // loads it as its new world.
    ORBISK_BROWSER_OP(WorldUrlOpened, ControlPost, OnWorldUrlOpened);
    // The control asks for another world before it lets go of the download of the last: what the
    // load of that one still brings (its failure) is not the browser's new world.
    ORBISK_BROWSER_OP(WorldAsked, ControlPost, OnWorldAsked);
    // The host is about to load a world that a link leads to, from that URL: when it cannot be
    // read, the world shown stays.
    ORBISK_BROWSER_OP(NavigationLoad, ControlPost, OnNavigationLoad);
};

// The view window's input.
struct ViewInput {
    ORBISK_BROWSER_OP(MouseDown, ControlPost, OnMouseDown);
    ORBISK_BROWSER_OP(MouseUp, ControlPost, OnMouseUp);
    // Only the latest pointer reaches the view, once per pass.
    ORBISK_BROWSER_OP(MouseMove, ControlPost, OnMouseMove);
    // Only the latest size is applied, once, by the next pass.
    ORBISK_BROWSER_OP(Resize, ControlPost, OnResize);
    ORBISK_BROWSER_OP(Paint, ControlPost, OnPaint);
    ORBISK_BROWSER_OP(QueryNewPalette, ControlPost, OnQueryNewPalette);
    ORBISK_BROWSER_OP(PaletteChanged, ControlPost, OnPaletteChanged);
    ORBISK_BROWSER_OP(DisplayChanged, ControlPost, OnDisplayChanged);
    ORBISK_BROWSER_OP(NavigationInputStart, ControlPost, OnNavigationInputStart);
    ORBISK_BROWSER_OP(NavigationInputStep, ControlPost, OnNavigationInputStep);
    ORBISK_BROWSER_OP(NavigationInputEnd, ControlPost, OnNavigationInputEnd);
};

// The view's options and commands.
struct ViewOptions {
    ORBISK_BROWSER_OP(SetRenderSettings, ControlPost, OnSetRenderSettings);
    ORBISK_BROWSER_OP(SetGraphicsMode, ControlPost, OnSetGraphicsMode);
    ORBISK_BROWSER_OP(SetGraphicsModeWhenMoving, ControlPost, OnSetGraphicsModeWhenMoving);
    // Also handled while the browser thread waits for the UI side or a script.
    ORBISK_BROWSER_OP(SetNavigationMode, ScenePost, OnSetNavigationMode);
    ORBISK_BROWSER_OP(
        SetHeadlight, ControlPost, OnViewFlag<&BrowserView::SetHeadlight, Redraw::No>);
    ORBISK_BROWSER_OP(
        SetFullColor, ControlPost, OnViewFlag<&BrowserView::SetFullColor, Redraw::Yes>);
    ORBISK_BROWSER_OP(
        SetDithering, ControlPost, OnViewFlag<&BrowserView::SetDithering, Redraw::Yes>);
    ORBISK_BROWSER_OP(
        SetHighQualityText, ControlPost, OnViewFlag<&BrowserView::SetPolygonalText, Redraw::Yes>);
    ORBISK_BROWSER_OP(SetPreventCollisions, ControlPost,
        OnViewFlag<&BrowserView::SetCollisionDetection, Redraw::Yes>);
    ORBISK_BROWSER_OP(
        SetLoadTextures, ControlPost, OnViewFlag<&BrowserView::SetTextureLoading, Redraw::Yes>);
    ORBISK_BROWSER_OP(
        SetAutoRotate, ControlPost, OnViewFlag<&BrowserView::SetAutoRotation, Redraw::Yes>);
    ORBISK_BROWSER_OP(SetUseAcceleration, ControlPost,
        OnViewFlag<&BrowserView::SetHardwareAcceleration, Redraw::Yes>);
    // For every browser: posted with no browser key.
    ORBISK_BROWSER_OP(SetAutoRotateAll, ControlPost, OnViewFlagAll<&BrowserView::SetAutoRotation>);
    ORBISK_BROWSER_OP(
        SetUseAccelerationAll, ControlPost, OnViewFlagAll<&BrowserView::SetHardwareAcceleration>);
    ORBISK_BROWSER_OP(SetJoystickAll, ControlPost, OnSetJoystickAll);
    ORBISK_BROWSER_OP(SetNavigationSpeed, ControlPost, OnSetNavigationSpeed);
    ORBISK_BROWSER_OP(RestoreView, ControlPost, OnRestoreView);
    ORBISK_BROWSER_OP(StraightenUp, ControlPost, OnStraightenUp);
    ORBISK_BROWSER_OP(ViewAll, ControlPost, OnViewAll);
    ORBISK_BROWSER_OP(NextViewpoint, ControlPost, OnNextViewpoint);
    ORBISK_BROWSER_OP(PreviousViewpoint, ControlPost, OnPreviousViewpoint);
    ORBISK_BROWSER_OP(BindViewpointByDescription, ControlPost, OnBindViewpointByDescription);
};

// What scripts, the bridge's proxies and hosts ask of a browser's scene. Posts are not answered;
// calls are answered at once and queries at the end of the pass (at once during a nested wait).
// A node given to a request is held by it until the browser thread has handled it.
struct SceneApi {
    // registeredThread: the poster is a thread of the scripts' registry, whose sends belong to
    // the running cascade; such a thread's second send to one eventIn (or from one eventOut) in a
    // pass is dropped.
    ORBISK_BROWSER_OP(SendEventIn, ScenePost, OnSendEventIn);
    ORBISK_BROWSER_OP(SendEventOut, ScenePost, OnSendEventOut);
    // Stores a copy of the value in the field; no event is sent.
    ORBISK_BROWSER_OP(SetFieldValue, ScenePost, OnSetFieldValue);
    ORBISK_BROWSER_OP(SetDescription, ScenePost, OnSetDescription);
    // A node the view's picker reports from now on.
    ORBISK_BROWSER_OP(RegisterPickNode, ScenePost, OnRegisterPickNode);
    // Rendering is suspended while disables outnumber enables.
    ORBISK_BROWSER_OP(DisableRendering, ScenePost, OnDisableRendering);
    ORBISK_BROWSER_OP(EnableRendering, ScenePost, OnEnableRendering);
    // Replaces the browser's world with the built-in credits world.
    ORBISK_BROWSER_OP(ShowCreditsWorld, ScenePost, OnShowCreditsWorld);
    // Lets go of a node, or of a value holding nodes, on the browser thread, where a node that
    // loses its last reference may be deleted; any browser key.
    ORBISK_BROWSER_OP(DropOnBrowserThread, ScenePost, OnDropOnBrowserThread);

    // loadURL binds a viewpoint of the current world for a place in it ("#name", or the world's
    // own URL with one) and otherwise asks the UI side to go there; an empty base is the world's
    // URL. A world script's navigation holds its place among the browser's navigations waiting
    // until the UI side has handled it; past the browser's bound it waits in the browser, in
    // order, holding the bytes it was posted with, until a place comes free (a later one with the
    // same parameters, which goes to the same frame, takes the place of one waiting). A host's
    // navigation takes no place and never waits for those of the world.
    ORBISK_BROWSER_OP(LoadUrl, ScenePost, OnLoadUrl);
    // The world becomes a group of these nodes.
    ORBISK_BROWSER_OP(ReplaceWorld, ScenePost, OnReplaceWorld);
    // createVrmlFromString and createVrmlFromURL of scripts (the Browser object, SFNode's
    // constructor), of COM script objects and of hosts alike. Relative URLs resolve against the
    // world the caller belongs to: the file the calling Script node was read from (the world, an
    // inline or a PROTO library); the browser's world for a host (no caller). A base the caller
    // names (the authoring interface's private extension) comes first.
    //
    // The top-level nodes of a VRML text, initialized; an empty list when it does not compile.
    // The text may make as many nodes as the node limit says (what a script's budget still
    // allows), without one as many as one run may. A build that fails gives back its nodes at
    // once, on this thread, and says how many it made.
    ORBISK_BROWSER_OP(CreateVrmlFromString, SceneCall, OnCreateVrmlFromString);
    // 1 when the first URL went to be compiled (the nodes arrive later at the node's eventIn, or
    // the set_ side of its exposedField, as one MFNode event); 0 for a null node, a name that is
    // no eventIn or no URL. A script's request (one with a caller) holds its place among the
    // browser's createVrmlFromURL requests waiting until it delivered or gave up; past the bound
    // it waits in the browser, in order, with the bytes it holds, until a place comes free, and
    // goes to be compiled then. A host's takes none.
    ORBISK_BROWSER_OP(CreateVrmlFromUrl, SceneCall, OnCreateVrmlFromUrl);

    // Each time the eventOut sends, the observer is called on the UI thread while the browser
    // thread waits, serving the authoring interface meanwhile. The same browser, observer and
    // eventOut with other user data replace the registration.
    ORBISK_BROWSER_OP(AdviseEventOut, ScenePost, OnAdviseEventOut);
    // 1 removed, 0 not found.
    ORBISK_BROWSER_OP(UnadviseEventOut, SceneCall, OnUnadviseEventOut);

    // The node, field and camera queries: answered after the pass's rendering.
    // Answered after a complete pass.
    ORBISK_BROWSER_OP(SimulationSync, SceneQuery, OnSimulationSync);
    // Calls visit with the browser selected and its world's root.
    ORBISK_BROWSER_OP(VisitWorld, SceneQuery, OnVisitWorld);
    // The node of the world's top-level scope with that DEF name; null when none.
    ORBISK_BROWSER_OP(GetNodeByName, SceneQuery, OnGetNodeByName);
    ORBISK_BROWSER_OP(GetCurrentSpeed, SceneQuery, OnGetCurrentSpeed);
    ORBISK_BROWSER_OP(GetCurrentFrameRate, SceneQuery, OnGetCurrentFrameRate);
    ORBISK_BROWSER_OP(GetWorldUrl, SceneQuery, OnGetWorldUrl);
    // Nothing when the view has no camera.
    ORBISK_BROWSER_OP(GetCameraInfo, SceneQuery, OnGetCameraInfo);
    ORBISK_BROWSER_OP(GetNodeType, SceneQuery, OnGetNodeType);
    ORBISK_BROWSER_OP(NodeToString, SceneQuery, OnNodeToString);
    // A field's or an eventOut's value, element count and text: their handlers only read (an
    // eventOut's slot is looked up, never made, off the browser thread), so a host's read may be
    // answered on its own thread while the browser thread waits idle (BrowserPort::ReadBrowser).
    // SceneRead refuses a handler that is not a const member taking const BrowserContext&.
    ORBISK_BROWSER_OP(GetFieldCount, SceneRead, OnGetFieldCount);
    ORBISK_BROWSER_OP(GetFieldValue, SceneRead, OnGetFieldValue);
    ORBISK_BROWSER_OP(FieldToString, SceneRead, OnFieldToString);
    ORBISK_BROWSER_OP(GetFieldSlotCount, SceneRead, OnGetFieldSlotCount);
    ORBISK_BROWSER_OP(GetFieldSlotValue, SceneRead, OnGetFieldSlotValue);
    ORBISK_BROWSER_OP(FieldSlotToString, SceneRead, OnFieldSlotToString);
    // In the scene's right-handed coordinates: element (r, c) at r * 4 + c, translation in
    // column 3.
    ORBISK_BROWSER_OP(GetMatrix, SceneQuery, OnGetMatrix);
    ORBISK_BROWSER_OP(GetBoundingBox, SceneQuery, OnGetBoundingBox);
    ORBISK_BROWSER_OP(LocalToWorld, SceneQuery, OnLocalToWorld);
    ORBISK_BROWSER_OP(WorldToLocal, SceneQuery, OnWorldToLocal);
    ORBISK_BROWSER_OP(GetNodeDefinition, SceneQuery, OnGetNodeDefinition);
    // One copy per requested name, in request order, null where nothing matched (a name may be
    // absent); the bridge wraps each in a field proxy.
    ORBISK_BROWSER_OP(GetNodeContents, SceneQuery, OnGetNodeContents);

    // Answered at once.
    ORBISK_BROWSER_OP(Pick, SceneCall, OnPick);
    ORBISK_BROWSER_OP(WorldToViewport, SceneCall, OnWorldToViewport);
    ORBISK_BROWSER_OP(ViewportToWorld, SceneCall, OnViewportToWorld);
    // Non-zero when the route was added (or deleted); 0 when a node is null or a name does not
    // resolve.
    ORBISK_BROWSER_OP(AddRoute, SceneCall, OnAddRoute);
    ORBISK_BROWSER_OP(DeleteRoute, SceneCall, OnDeleteRoute);
};

// The frame step of a scene step, and the longest step.
inline constexpr double kSceneFrameStep = 1.0 / 30;
inline constexpr double kMaxSceneStepSeconds = 600;

// Answers of the scene API.

struct CameraInfo {
    Vec3f position;
    Vec3f direction;
    Vec3f up;
    Vec3f axis;
    float angle = 0;
    float horizontalFieldOfView = 0;
    float verticalFieldOfView = 0;
};

// A node's box in the scene's coordinates.
struct NodeBox {
    Vec3f centre;
    Vec3f size;
};

// A pick's result; the node (null when no registered node was hit) is held for the receiver.
struct PickAnswer {
    PickResult result;
    RefPtr<Node> node;
};

// One declaration of a node's type as the authoring interface lists it.
struct FieldDefinition {
    // kEventIn, kEventOut, kExposedField or kField.
    FieldAccessKind access;
    // The authoring interface's type code (FieldTypeToEaiType).
    int32_t type;
    std::string name;
    bool operator==(const FieldDefinition&) const = default;
};

// The authoring interface's code for a field type 1..20; -1 for any other.
int32_t FieldTypeToEaiType(int32_t type);

// Sending.

template <typename Op, typename... A>
void BrowserComponent::Post(BrowserKey browserKey, A&&... arguments)
{
    static_assert(!Op::kIsCall, "a call is sent with Call or PostCall");
    MwComponent::Post(new BrowserCall<Op>(browserKey, &RunCall<Op>, std::forward<A>(arguments)...));
}

template <typename Op, typename... A>
RefPtr<BrowserCall<Op>> BrowserComponent::PostCall(BrowserKey browserKey, A&&... arguments)
{
    static_assert(Op::kIsCall, "a posted request is sent with Post");
    RefPtr<BrowserCall<Op>> call(
        new BrowserCall<Op>(browserKey, &RunCall<Op>, std::forward<A>(arguments)...));
    MwComponent::Post(call.Get());
    return call;
}

template <typename Op, typename... A>
RefPtr<BrowserCall<Op>> BrowserComponent::MakeRequest(BrowserKey browserKey, A&&... arguments)
{
    return RefPtr<BrowserCall<Op>>(
        new BrowserCall<Op>(browserKey, &RunCall<Op>, std::forward<A>(arguments)...));
}

template <typename Op, typename... A>
typename Op::CallResult BrowserComponent::Call(BrowserKey browserKey, A&&... arguments)
{
    static_assert(Op::kIsCall, "a posted request is sent with Post");
    RefPtr<BrowserCall<Op>> call(
        new BrowserCall<Op>(browserKey, &RunCall<Op>, std::forward<A>(arguments)...));
    PostAndWait(call.Get());
    return call->TakeReply();
}

// Handling, on the browser thread.

template <void (BrowserView::*Setter)(bool), Redraw kRedraw>
Redraw BrowserComponent::OnViewFlag(BrowserView& view, bool on)
{
    (view.*Setter)(on);
    return kRedraw;
}

template <void (BrowserView::*Setter)(bool)>
void BrowserComponent::OnViewFlagAll(BrowserKey, bool on)
{
    ForEachView([on](BrowserView& view) { (view.*Setter)(on); });
}

template <typename Op> void BrowserComponent::RunCall(MwComponent& receiver, MwMessage& message)
{
    ORBISK_ASSERT(message.IsKindOf(BrowserCall<Op>::kTypeId) && "handler of another operation");
    static_cast<BrowserComponent&>(receiver).Handle(static_cast<BrowserCall<Op>&>(message));
}

template <typename Op> void BrowserComponent::Handle(BrowserCall<Op>& call)
{
    const BrowserKey browserKey = call.GetBrowserKey();
    auto invoke = [&](auto& first) -> decltype(auto) {
        return std::apply(
            [&](auto&... stored) -> decltype(auto) {
                return (this->*Op::kHandler)(first, detail::MwPassed(stored)...);
            },
            call.GetArguments());
    };
    using Result = typename Op::HandlerTraits::Result;
    using Base = typename Op::Travel::Base;
    constexpr bool kSceneApi = std::is_base_of_v<MwBrowserApiMessage,
                                   Base> || std::is_base_of_v<MwBrowserApiRequest, Base>;
    // The answer is kept until the browser is no longer selected.
    std::optional<typename Op::Reply> reply;
    struct Handled {
        MwMessage*& request;
        MwMessage* const outer;
        ~Handled() { request = outer; }
    } handled { m_handledRequest, std::exchange(m_handledRequest, &call) };
    if (kSceneApi && IsClosing(browserKey)) {
        // Its world goes: what scripts and hosts still have waiting for it is dropped undone, so
        // that however much waits, the close is not held up.
    } else if constexpr (Op::kShape == BrowserOpShape::Key) {
        if constexpr (std::is_void_v<Result>) {
            invoke(browserKey);
            reply.emplace();
        } else {
            reply = invoke(browserKey);
        }
    } else if (HasInstance(browserKey)) {
        BrowserSelection selection(browserKey);
        if constexpr (Op::kShape == BrowserOpShape::View) {
            BrowserView* view = selection ? selection.Get()->GetView() : nullptr;
            if (view && invoke(*view) == Redraw::Yes)
                MarkInstanceDirty(browserKey);
        } else if (selection) {
            if constexpr (std::is_void_v<Result>) {
                invoke(*selection.Get());
                reply.emplace();
            } else {
                reply = invoke(*selection.Get());
            }
        }
    }
    // What the request held goes here, on the browser thread, not where its poster lets it go.
    call.DropArguments();
    if constexpr (Op::kIsCall) {
        if (reply)
            call.SetReply(std::move(*reply));
        Reply(&call, nullptr);
    }
}

} // namespace orbisk

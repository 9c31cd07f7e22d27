#pragma once

#include "core/ErrorReporter.h"
#include "core/RingBuffer.h"
#include "core/Vec3f.h"
#include "platform/sys/RefPtr.h"
#include "runtime/AnchorNavigation.h"
#include "runtime/MwComponent.h"
#include "runtime/UIHost.h"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orbisk {

class BrowserContext;
class BrowserView;
class EventInTarget;
class EventOutObserver;
class EventOutTarget;
class FieldSlot;
class FieldValue;
class MwAdviseEventOutMessage;
class MwAttachViewMessage;
class MwBindViewpointByDescriptionMessage;
class MwBrowserApiKeyMessage;
class MwBrowserQueryMessage;
class MwCreateVrmlFromStringMessage;
class MwCreateVrmlFromUrlMessage;
class MwCreateVrmlTarget;
class MwLoadUrlMessage;
class MwReplaceWorldMessage;
class MwFieldSlotQueryMessage;
class MwGetNodeContentsMessage;
class MwNodeQueryMessage;
class MwRouteMessage;
class MwViewportQueryMessage;
class MwBrowserFlagMessage;
class MwBrowserMessage;
class MwBrowserModeMessage;
class MwCompileResult;
class MwDecodeResult;
class MwFieldValueMessage;
class MwFileReady;
class MwGetNodeByNameMessage;
class MwLoadTag;
class MwNavigationInputMessage;
class MwPointerMessage;
class MwQueryNewPaletteMessage;
class MwRegisterPickNodeMessage;
class MwResizeMessage;
class MwSendEventInMessage;
class MwSetActiveBrowserMessage;
class MwSetDescriptionMessage;
class MwSetNavigationModeMessage;
class MwSetNavigationSpeedMessage;
class MwSetRenderSettingsMessage;
class MwSetSceneMessage;
class MwSimulationSyncMessage;
class MwSoundData;
class MwStreamHeaderMessage;
class MwStreamInfoMessage;
class MwStreamMessage;
class MwStreamTag;
class MwStreamValueMessage;
class MwSyncRequest;
class MwUnadviseEventOutMessage;
class MwUnregisterBrowserMessage;
class MwVisitWorldRequest;
class MwWorldUrlOpenedMessage;
class Node;
class RenderSettings;
class RmPresentTarget;

// The scene side of the engine (system slot 1). Every control instance ("browser") registers with
// it and gets a BrowserContext in the process-wide browser table. Each turn of its loop is one
// pass: a message budget, then for every registered browser in registration order its pending
// resize, its pointer, its event cascade, the render-scene update and, when something changed, a
// rendered frame; then the requests set aside meanwhile. All scene work of every subsystem runs
// here, with one browser selected. Posting: any thread; everything else: browser thread.
class BrowserComponent : public MwComponent {
public:
    // Answers a visit of a browser's world: the world's root (null when none is shown).
    using WorldVisitor = void (*)(Node* root, void* data);

    BrowserComponent();
    ~BrowserComponent() override;

    void OnThreadStart() override;
    void OnThreadEnd() override;
    // The pass.
    void Run() override;
    // Node queries met during the message budget wait for the end of the pass.
    void Dispatch(MwMessage* message) override;
    // Fails the requests set aside, then quits.
    void Quit() override;

    // Requests from the control and the view (no answer).
    void PostRegisterBrowser(BrowserKey browserKey);
    // The view presents its frames to the window; a null window: the view renders into memory.
    void PostAttachView(BrowserKey browserKey, RmPresentTarget* window, int32_t width,
        int32_t height, std::shared_ptr<const RenderSettings> settings);
    void PostSetRenderSettings(
        BrowserKey browserKey, std::shared_ptr<const RenderSettings> settings);
    void PostMouseDown(BrowserKey browserKey, int32_t x, int32_t y, uint32_t flags);
    void PostMouseUp(BrowserKey browserKey, int32_t x, int32_t y);
    void PostMouseMove(BrowserKey browserKey, int32_t x, int32_t y, uint32_t flags);
    void PostPaint(BrowserKey browserKey);
    void PostQueryNewPalette(BrowserKey browserKey);
    void PostPaletteChanged(BrowserKey browserKey);
    void PostResize(BrowserKey browserKey, int32_t width, int32_t height);
    void PostRestoreView(BrowserKey browserKey);
    void PostStraightenUp(BrowserKey browserKey);
    void PostSetGraphicsMode(BrowserKey browserKey, int32_t mode);
    void PostSetGraphicsModeWhenMoving(BrowserKey browserKey, int32_t mode);
    void PostSetScene(BrowserKey browserKey, Node* scene);
    void PostSetNavigationMode(BrowserKey browserKey, int32_t mode);
    void PostViewAll(BrowserKey browserKey);
    void PostSetHeadlight(BrowserKey browserKey, bool on);
    void PostSetFullColor(BrowserKey browserKey, bool on);
    void PostDisplayChanged(BrowserKey browserKey);
    void PostSetDithering(BrowserKey browserKey, bool on);
    void PostSetHighQualityText(BrowserKey browserKey, bool on);
    void PostSetPreventCollisions(BrowserKey browserKey, bool on);
    void PostSetLoadTextures(BrowserKey browserKey, bool on);
    void PostSetAutoRotate(BrowserKey browserKey, bool on);
    void PostSetAutoRotateAll(bool on);
    void PostSetUseAcceleration(BrowserKey browserKey, bool on);
    void PostSetUseAccelerationAll(bool on);
    void PostSetJoystickAll(bool on);
    void PostSetNavigationSpeed(BrowserKey browserKey, float speed);
    void PostNextViewpoint(BrowserKey browserKey);
    void PostPreviousViewpoint(BrowserKey browserKey);
    void PostNavigationInputStart(BrowserKey browserKey, int32_t dx, int32_t dy, int32_t modifier);
    void PostNavigationInputStep(BrowserKey browserKey, int32_t dx, int32_t dy, int32_t modifier);
    void PostNavigationInputEnd(BrowserKey browserKey);
    void PostBindViewpointByDescription(BrowserKey browserKey, std::string_view description);
    void PostSetActiveBrowser(BrowserKey browserKey);
    // Rendering is suspended while disables outnumber enables.
    void PostDisableRendering(BrowserKey browserKey);
    void PostEnableRendering(BrowserKey browserKey);

    // Scene requests from hosts and scripts; none is answered. A value is made for its request.
    // registeredThread: the poster is a thread of the scripts' registry, whose sends belong to the
    // running cascade; such a thread's second send to one eventIn (or from one eventOut) in a pass
    // is dropped.
    void PostSendEventIn(BrowserKey browserKey, EventInTarget* target,
        std::unique_ptr<FieldValue> value, bool registeredThread);
    void PostSendEventOut(BrowserKey browserKey, Node* node, int32_t eventOut,
        std::unique_ptr<FieldValue> value, bool registeredThread);
    // Stores a copy of the value in the field; no event is sent.
    void PostSetFieldValue(
        BrowserKey browserKey, Node* node, int32_t field, std::unique_ptr<FieldValue> value);
    void PostSetDescription(BrowserKey browserKey, std::string_view text);
    void PostRegisterPickNode(BrowserKey browserKey, Node* node);
    void PostSetWorldReady(BrowserKey browserKey, bool ready);
    // Whether this thread waits for the UI thread to call an observer. Browser thread.
    bool IsWaitingForUI() const { return m_uiWaits > 0; }
    void PostReapplyNavigationInfo(BrowserKey browserKey);
    // Replaces the browser's world with the built-in credits world.
    void PostShowCreditsWorld(BrowserKey browserKey);

    // A streaming client's engine threads: what a stream delivers, for the tag's receiver (see
    // MwStreamTag). The notification has no receiver and is dropped on arrival.
    void PostStreamHeader(
        MwStreamTag* tag, uint32_t stream, int32_t type, const std::array<uint8_t, 64>& block);
    void PostStreamInfo(
        MwStreamTag* tag, uint32_t stream, int32_t time, std::vector<uint8_t> bytes);
    void PostStreamValue(MwStreamTag* tag, uint32_t stream, int32_t value);
    void PostStreamNotify(MwStreamTag* tag, uint32_t stream, int32_t value, int32_t second);
    void PostStreamMark(MwStreamTag* tag, uint32_t stream);

    // EventOut observers. Each time the eventOut sends, the observer is called on the UI thread
    // while the browser thread waits, serving the authoring interface meanwhile.
    void PostAdviseEventOut(
        BrowserKey browserKey, EventOutTarget* field, EventOutObserver* observer, void* userData);
    // 1 removed, 0 not found; none when the browser is not registered. Synchronous.
    std::optional<int32_t> UnadviseEventOutSync(
        BrowserKey browserKey, EventOutTarget* field, EventOutObserver* observer);
    // A script thread's call has finished (WaitForScriptCall).
    void PostScriptCallDone(int32_t callId);

    // The unregister request, for a caller that waits on its event itself.
    RefPtr<MwSyncRequest> PostUnregisterBrowser(BrowserKey browserKey);

    // Synchronous requests: the caller waits (pumping) for the answer. Never on the browser thread.
    // Returns once the browser is gone.
    void UnregisterBrowserSync(BrowserKey browserKey);
    // Returns after a complete pass.
    void SimulationSync(BrowserKey browserKey);
    // The node of the world's top-level scope with that DEF name, with a reference; null when
    // none (or the browser is not registered).
    RefPtr<Node> GetNodeByNameSync(BrowserKey browserKey, std::string_view name);
    // Calls visit on the browser thread at the end of a pass, with the browser selected and its
    // world's root; false when the browser is not registered.
    bool VisitWorldSync(BrowserKey browserKey, WorldVisitor visit, void* data);

    // Worlds from hosts and scripts. loadURL binds a viewpoint of the current world for a place
    // in it ("#name", or the world's own URL with one) and otherwise asks the UI side to go
    // there; an empty base is the world's URL.
    void PostLoadUrl(BrowserKey browserKey, std::string_view url, std::string_view baseUrl,
        NavigationParameters parameters);
    // The world becomes a group of these nodes.
    void PostReplaceWorld(BrowserKey browserKey, std::vector<RefPtr<Node>> nodes);
    // The top-level nodes of a VRML text; an empty list when it does not compile, none when the
    // browser is not registered.
    std::optional<std::vector<RefPtr<Node>>> CreateVrmlFromStringSync(
        BrowserKey browserKey, std::string_view text, std::string_view baseUrl);
    // 1 when the first URL went to be compiled (the nodes arrive later at the node's eventIn, or
    // the set_ side of its exposedField, as one MFNode event); 0 for a null node, a name that is
    // no eventIn or no URL; none when the browser is not registered.
    std::optional<int32_t> CreateVrmlFromUrlSync(BrowserKey browserKey,
        std::vector<std::string> urls, std::string_view baseUrl, Node* node,
        std::string_view eventIn);

    // Synchronous queries of hosts and scripts. The node, field and camera queries are answered
    // after the pass's rendering (at once during a nested wait); picks, viewport points and routes
    // at once. Each answers its reply class (runtime/SceneQueryMessages.h), or null when the
    // browser is not registered (for the camera, also when the view has none).
    enum class MatrixScope { Node, World };
    RefPtr<MwMessage> PostGetCurrentSpeed(BrowserKey browserKey);
    RefPtr<MwMessage> PostGetCurrentFrameRate(BrowserKey browserKey);
    RefPtr<MwMessage> PostGetWorldUrl(BrowserKey browserKey);
    RefPtr<MwMessage> PostGetCameraInfo(BrowserKey browserKey);
    RefPtr<MwMessage> PostGetNodeType(BrowserKey browserKey, Node* node);
    RefPtr<MwMessage> PostNodeToString(BrowserKey browserKey, Node* node);
    RefPtr<MwMessage> PostGetFieldCount(BrowserKey browserKey, Node* node, int32_t field);
    RefPtr<MwMessage> PostGetFieldValue(BrowserKey browserKey, Node* node, int32_t field);
    RefPtr<MwMessage> PostFieldToString(BrowserKey browserKey, Node* node, int32_t field);
    RefPtr<MwMessage> PostGetFieldSlotCount(BrowserKey browserKey, EventOutTarget* field);
    RefPtr<MwMessage> PostGetFieldSlotValue(BrowserKey browserKey, EventOutTarget* field);
    RefPtr<MwMessage> PostFieldSlotToString(BrowserKey browserKey, EventOutTarget* field);
    RefPtr<MwMessage> PostGetMatrix(BrowserKey browserKey, Node* node, MatrixScope scope);
    RefPtr<MwMessage> PostGetBoundingBox(BrowserKey browserKey, Node* node);
    RefPtr<MwMessage> PostLocalToWorld(BrowserKey browserKey, Node* node, const Vec3f& point);
    RefPtr<MwMessage> PostWorldToLocal(BrowserKey browserKey, Node* node, const Vec3f& point);
    RefPtr<MwMessage> PostGetNodeDefinition(BrowserKey browserKey, Node* node);
    RefPtr<MwMessage> PostGetNodeContents(
        BrowserKey browserKey, Node* node, std::vector<std::optional<std::string>> names);
    RefPtr<MwMessage> PostPick(BrowserKey browserKey, int32_t x, int32_t y);
    RefPtr<MwMessage> PostWorldToViewport(BrowserKey browserKey, const Vec3f& point);
    RefPtr<MwMessage> PostViewportToWorld(BrowserKey browserKey, const float point[4]);
    RefPtr<MwMessage> PostAddRoute(BrowserKey browserKey, Node* from, std::string_view eventOut,
        Node* to, std::string_view eventIn);
    RefPtr<MwMessage> PostDeleteRoute(BrowserKey browserKey, Node* from, std::string_view eventOut,
        Node* to, std::string_view eventIn);

    // Browser thread.
    // Nested waits: until the UI side acknowledges an observer call, or until a script call of
    // that id has finished. Meanwhile the authoring interface's requests and compile results are
    // handled at once and the rest is set aside for the end of the pass.
    void WaitForUIReply();
    void WaitForScriptCall(int32_t callId);
    // For a host that moved the selected world's clock by hand: waits for the world's media to
    // post what is due on the clock (at most seconds in all), then hands the loaders' results
    // queued by then to their requesters; other messages are set aside for the end of the pass.
    void SettleMedia(double seconds);
    bool IsAllowedDuringWait(const MwMessage* message) const;
    BrowserKey GetActiveBrowserKey() const { return m_activeBrowserKey; }
    bool HasInstance(BrowserKey browserKey) const;
    bool HasInstancePair(BrowserKey browserKey, int32_t serial) const;
    int32_t GetInstanceSerial(BrowserKey browserKey) const;
    void MarkInstanceDirty(BrowserKey browserKey);
    // The browser's next serial: earlier stamps stop matching.
    void StampInstance(BrowserKey browserKey);

    // The loaders' results, matched in the handler table.
    void OnWorldUrlOpened(MwWorldUrlOpenedMessage* message);
    void OnCompileResult(MwCompileResult* result);
    void OnDecodeResult(MwDecodeResult* result);
    void OnMediaFileReady(MwFileReady* message);
    void OnSoundData(MwSoundData* message);
    void OnStreamHeader(MwStreamHeaderMessage* message);
    void OnStreamInfo(MwStreamInfoMessage* message);
    void OnStreamValue(MwStreamValueMessage* message);
    void OnStreamNotify(MwStreamValueMessage* message);
    void OnStreamMark(MwStreamMessage* message);

private:
    struct InstanceEntry {
        BrowserKey browserKey = nullptr;
        int32_t serial = 0;
        RefPtr<MwResizeMessage> pendingResize;
        bool dirty = false;
        int32_t renderingDisabled = 0;
        // Numbers the world loads started, so that only the latest one's world is shown.
        int32_t loadCounter = 0;
    };
    struct Pointer {
        int32_t x = 0;
        int32_t y = 0;
        uint32_t flags = 0;
        BrowserKey browserKey = nullptr;
    };
    enum class Dirty { No, Yes };
    // One observer on one eventOut of one browser's world; the listener on the slot points to it.
    struct AdviseEntry {
        BrowserComponent* owner;
        BrowserKey browserKey;
        RefPtr<EventOutObserver> observer;
        // Holds the node, and so the slot, for as long as the listener is on it.
        RefPtr<EventOutTarget> field;
        FieldSlot* slot;
        void* userData;
    };

    InstanceEntry* FindInstance(BrowserKey browserKey);
    const InstanceEntry* FindInstance(BrowserKey browserKey) const;
    int32_t NextSerial() { return m_serialCounter++; }
    // One browser's part of the pass; true when it rendered.
    bool TickBrowser(BrowserKey browserKey);
    // Runs work with the browser selected and its view attached; nothing otherwise.
    template <typename Work> void WithView(BrowserKey browserKey, Dirty dirty, Work&& work);
    // Runs work with the browser selected when it is registered; nothing otherwise.
    template <typename Work> void WithBrowser(BrowserKey browserKey, Work&& work);
    // Shows a built world (null: none) in place of the current one.
    void ReplaceWorld(BrowserContext& context, InstanceEntry& entry, Node* root);

    // Handlers.
    void OnRegisterBrowser(MwBrowserMessage* message);
    void OnAttachView(MwAttachViewMessage* message);
    void OnSetRenderSettings(MwSetRenderSettingsMessage* message);
    void OnMouseDown(MwPointerMessage* message);
    void OnMouseUp(MwPointerMessage* message);
    void OnMouseMove(MwPointerMessage* message);
    void OnPaint(MwBrowserMessage* message);
    void OnQueryNewPalette(MwBrowserMessage* message);
    void OnPaletteChanged(MwBrowserMessage* message);
    void OnResize(MwResizeMessage* message);
    void OnRestoreView(MwBrowserMessage* message);
    void OnStraightenUp(MwBrowserMessage* message);
    void OnSetGraphicsMode(MwBrowserModeMessage* message);
    void OnSetGraphicsModeWhenMoving(MwBrowserModeMessage* message);
    void OnSetScene(MwSetSceneMessage* message);
    void OnSetNavigationMode(MwSetNavigationModeMessage* message);
    void OnViewAll(MwBrowserMessage* message);
    void OnDisplayChanged(MwBrowserMessage* message);
    template <void (BrowserView::*Setter)(bool), BrowserComponent::Dirty kDirty>
    void OnViewFlag(MwBrowserFlagMessage* message);
    template <void (BrowserView::*Setter)(bool)> void OnViewFlagAll(MwBrowserFlagMessage* message);
    void OnSetJoystickAll(MwBrowserFlagMessage* message);
    void OnSetNavigationSpeed(MwSetNavigationSpeedMessage* message);
    void OnNextViewpoint(MwBrowserMessage* message);
    void OnPreviousViewpoint(MwBrowserMessage* message);
    void OnNavigationInputStart(MwNavigationInputMessage* message);
    void OnNavigationInputStep(MwNavigationInputMessage* message);
    void OnNavigationInputEnd(MwBrowserMessage* message);
    void OnBindViewpointByDescription(MwBindViewpointByDescriptionMessage* message);
    void OnSetActiveBrowser(MwSetActiveBrowserMessage* message);
    void OnDisableRendering(MwBrowserMessage* message);
    void OnEnableRendering(MwBrowserMessage* message);
    void OnSendEventIn(MwSendEventInMessage* message);
    void OnSendEventOut(MwFieldValueMessage* message);
    void OnSetFieldValue(MwFieldValueMessage* message);
    void OnSetDescription(MwSetDescriptionMessage* message);
    void OnRegisterPickNode(MwRegisterPickNodeMessage* message);
    void OnSetWorldReady(MwBrowserFlagMessage* message);
    void OnReapplyNavigationInfo(MwBrowserMessage* message);
    void OnShowCreditsWorld(MwBrowserApiKeyMessage* message);
    // Emptied once per pass, after its dispatch.
    void ClearPassLists();
    void OnUnregisterBrowser(MwUnregisterBrowserMessage* message);
    void OnSimulationSync(MwSimulationSyncMessage* message);
    void OnGetNodeByName(MwGetNodeByNameMessage* message);
    void OnVisitWorld(MwVisitWorldRequest* message);
    // Answers with what work makes of the request's browser selected (null: no reply); no reply
    // when the browser is not registered.
    template <typename Work>
    void AnswerQuery(MwSyncRequest* request, BrowserKey browserKey, Work&& work);
    void OnGetCurrentSpeed(MwBrowserQueryMessage* message);
    void OnGetCurrentFrameRate(MwBrowserQueryMessage* message);
    void OnGetWorldUrl(MwBrowserQueryMessage* message);
    void OnGetCameraInfo(MwBrowserQueryMessage* message);
    void OnGetNodeType(MwNodeQueryMessage* message);
    void OnNodeToString(MwNodeQueryMessage* message);
    void OnGetFieldCount(MwNodeQueryMessage* message);
    void OnGetFieldValue(MwNodeQueryMessage* message);
    void OnFieldToString(MwNodeQueryMessage* message);
    void OnGetFieldSlotCount(MwFieldSlotQueryMessage* message);
    void OnGetFieldSlotValue(MwFieldSlotQueryMessage* message);
    void OnFieldSlotToString(MwFieldSlotQueryMessage* message);
    void OnGetMatrix(MwNodeQueryMessage* message);
    void OnGetBoundingBox(MwNodeQueryMessage* message);
    void OnLocalToWorld(MwNodeQueryMessage* message);
    void OnWorldToLocal(MwNodeQueryMessage* message);
    void OnGetNodeDefinition(MwNodeQueryMessage* message);
    void OnGetNodeContents(MwGetNodeContentsMessage* message);
    void OnPick(MwViewportQueryMessage* message);
    void OnWorldToViewport(MwViewportQueryMessage* message);
    void OnViewportToWorld(MwViewportQueryMessage* message);
    void OnAddRoute(MwRouteMessage* message);
    void OnDeleteRoute(MwRouteMessage* message);
    // The running system's compile component; null when none runs.
    static MwComponent* FindCompileComponent();
    void OnLoadUrl(MwLoadUrlMessage* message);
    void OnReplaceWorld(MwReplaceWorldMessage* message);
    void OnCreateVrmlFromString(MwCreateVrmlFromStringMessage* message);
    void OnCreateVrmlFromUrl(MwCreateVrmlFromUrlMessage* message);
    // False when every URL of the target was tried.
    bool SubmitNextUrl(MwCreateVrmlTarget& target);
    // A compile result of a createVrmlFromURL (null scene: that URL failed).
    void DeliverCreatedNodes(MwCreateVrmlTarget& target, Node* scene);
    void OnAdviseEventOut(MwAdviseEventOutMessage* message);
    void OnUnadviseEventOut(MwUnadviseEventOutMessage* message);

    static void DeliverEventOut(FieldSlot& slot, void* data);
    std::vector<std::unique_ptr<AdviseEntry>>::iterator FindAdvise(
        BrowserKey browserKey, const EventOutObserver* observer, const FieldSlot* slot);
    // Takes the entry's listener off its slot and frees it.
    std::vector<std::unique_ptr<AdviseEntry>>::iterator RemoveAdvise(
        std::vector<std::unique_ptr<AdviseEntry>>::iterator entry);
    // The next message of a nested wait, set aside or handled when it is not the one awaited;
    // null when the queue has closed.
    MwMessage* NextMessageOfWait();

    // The tag of a media answer when its browser and world are still there.
    MwLoadTag* CurrentTag(MwMessage& answer) const;
    // Calls deliver with the stream tag of a current answer, its browser selected.
    template <typename Deliver> void DeliverToStreamTag(MwMessage& message, Deliver&& deliver);

    void DispatchRing(RingBuffer<MwMessage>& ring);
    void DropRing(RingBuffer<MwMessage>& ring);

    // Messages set aside while the thread waited for the UI side or a script.
    RingBuffer<MwMessage> m_waitRing;
    // Node queries deferred to the end of the pass.
    RingBuffer<MwMessage> m_endOfPassRing;
    std::vector<InstanceEntry> m_instances;
    // The contexts of the registered browsers; the browser table holds them by key.
    std::vector<std::unique_ptr<BrowserContext>> m_contexts;
    Pointer m_pointer;
    int32_t m_serialCounter = 0;
    bool m_previousPassIdle = false;
    bool m_inBudget = false;
    BrowserKey m_activeBrowserKey = nullptr;
    // What the registered threads sent in this pass: eventIn targets, and eventOuts as node and
    // index. Only compared, never followed.
    std::vector<const EventInTarget*> m_passEventIns;
    std::vector<std::pair<const Node*, int32_t>> m_passEventOuts;
    // Registration order: an eventOut's observers are called in it.
    std::vector<std::unique_ptr<AdviseEntry>> m_advise;
    // Script calls that finished while another wait ran.
    std::vector<int32_t> m_finishedCalls;
    // Acknowledgements that arrived while a script wait ran inside a UI wait.
    int32_t m_earlyAcknowledgements = 0;
    int32_t m_uiWaits = 0;
};

} // namespace orbisk

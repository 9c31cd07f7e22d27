#pragma once

#include "core/ErrorReporter.h"
#include "core/HeldBytes.h"
#include "core/RingBuffer.h"
#include "core/Vec3f.h"
#include "platform/sys/RefPtr.h"
#include "runtime/AnchorNavigation.h"
#include "runtime/BrowserCall.h"
#include "runtime/CompileService.h"
#include "runtime/MwComponent.h"
#include "runtime/MwCreateVrmlTarget.h"
#include "runtime/MwSystem.h"
#include "runtime/UIHost.h"

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orbisk {

class BrowserContext;
class BrowserPort;
class BrowserView;
class BrowserWorkBudget;
class EventInTarget;
class EventOutObserver;
class EventOutTarget;
class FieldSlot;
class FieldValue;
struct DecodeResult;
struct FileReady;
class MwLoadTag;
struct RawDataResult;
struct SoundData;
class MwStreamTag;
class Node;
class RmPresentTarget;
class RenderSettings;
struct NodeBox;
struct CameraInfo;
struct DibSnapshot;
struct FieldDefinition;
struct PickAnswer;

// The top-level nodes of a text compiled for a caller, and how many nodes building it made in
// all (PROTO instances' bodies and the nodes inside the top-level ones), also when it failed: what
// it cost. A build that wanted more nodes than the caller's limit stopped there and gave none.
// A text that made no nodes because an EXTERNPROTO library it names has not come yet names it.
struct CreatedNodes {
    std::vector<RefPtr<Node>> nodes;
    int64_t madeCount = 0;
    bool overLimit = false;
    std::string lateLibrary;
};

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

    static constexpr MwSystem::Slot kSystemSlot = MwSystem::kBrowserSlot;
    // The links' world loads a browser remembers while their downloads open: older ones could
    // only be superseded by the later ones.
    static constexpr std::size_t kMaxNavigationLoads = 16;

    BrowserComponent();
    ~BrowserComponent() override;

    void OnThreadStart() override;
    void OnThreadEnd() override;
    std::string ThreadName() const override { return "the browser"; }
    // The pass.
    void Run() override;
    // Node queries met during the message budget wait for the end of the pass.
    void Dispatch(MwMessage* message) override;
    // Fails the requests set aside, then quits.
    void Quit() override;

    using MwComponent::Post;
    // The requests of the control, the view and the scene API, each declared once as an
    // operation (runtime/BrowserApi.h): Post sends one that is not answered; Call sends one and
    // waits, pumping, for its answer (never on the browser thread); PostCall sends one for a
    // caller that waits on the request's event itself and then takes its reply.
    template <typename Op, typename... A> void Post(BrowserKey browserKey, A&&... arguments);
    template <typename Op, typename... A>
    typename Op::CallResult Call(BrowserKey browserKey, A&&... arguments);
    template <typename Op, typename... A>
    RefPtr<BrowserCall<Op>> PostCall(BrowserKey browserKey, A&&... arguments);
    // The request of an operation, not yet posted: for a sender that reaches the component
    // through an interface of its own (the script bridge) and posts or waits itself.
    template <typename Op, typename... A>
    static RefPtr<BrowserCall<Op>> MakeRequest(BrowserKey browserKey, A&&... arguments);

    // Reads answered on the calling thread (never the browser thread). The scene is held for
    // them while the browser thread waits idle and every message posted to it so far is handled,
    // with the world's cascades run after them: a read's answer is then the one it would get if
    // it were posted. The hold is empty when the browser thread is busy or has messages in hand;
    // the caller posts its reads then. While it lasts the browser thread waits, so the component
    // stays: a caller may let go of the engine system before it answers (the handler takes the
    // instance lock, which the browser thread takes before the system's).
    [[nodiscard]] std::unique_lock<std::mutex> HoldIdleScene();
    void AnswerHeld(MwSceneReadRequest& request, const std::unique_lock<std::mutex>& hold);

    // Whether this thread waits for the UI thread to call an observer. Browser thread.
    bool IsWaitingForUI() const;
    // Browser thread, from a call of a script of that browser that has run a pass's time,
    // wherever it began but in a host's step of the clock: the call stands still while the
    // thread serves the other browsers as a pass would (their requests and results, their
    // cascades and pictures, the queries whose senders' work has run), then goes on. Their
    // scripts begin no call meanwhile (BrowserWorkBudget::HoldCalls), not even those of a
    // browser registered meanwhile, and a host's step of their clock waits: what they run waits
    // for their own passes. Whatever addresses the browser waits as it would for the end of its
    // pass, and so does what addresses no browser it can tell. Inside nested waits, a browser
    // whose work stands in one has no pass and what addresses it is taken as the wait takes it;
    // the acknowledgements and call ends that come are kept for their waits, and the waits take
    // up what was set aside once the call has gone on. Alone, the browser still has the
    // registrations that came handled.
    void GiveWay(BrowserKey browserKey);

    enum class MatrixScope { Node, World };

    // Browser thread.
    // Nested waits: until the UI side acknowledges an observer call, or until a script call of
    // that id has finished. Meanwhile the authoring interface's requests and compile results are
    // handled at once, but for the queries that MwNodeQueryRequest says wait, and the rest is set
    // aside for the end of the pass.
    void WaitForUIReply();
    void WaitForScriptCall(int32_t callId);
    // The same for a script thread that may never answer: false when the call has not finished
    // within the time.
    [[nodiscard]] bool WaitForScriptCall(int32_t callId, uint32_t milliseconds);
    // Emptied once per pass, after its dispatch, and after each script call that was waited for.
    void ClearPassLists();
    // For a host that moved the selected world's clock by hand: waits for the world's media to
    // post what is due on the clock (at most seconds in all), then hands the loaders' results
    // queued by then to their requesters; other messages are set aside for the end of the pass.
    void SettleMedia(double seconds);
    // Between two frames of a host's step: hands on the world scripts' requests waiting for
    // places given back, and handles what arrived for them meanwhile.
    void SettleRequests(BrowserContext& context);
    bool IsAllowedDuringWait(const MwMessage* message) const;
    BrowserKey GetActiveBrowserKey() const { return m_activeBrowserKey; }
    bool HasInstance(BrowserKey browserKey) const;
    // Whether the browser is being let go of (its port stops its scripts).
    bool IsClosing(BrowserKey browserKey) const;
    bool HasInstancePair(BrowserKey browserKey, int32_t serial) const;
    int32_t GetInstanceSerial(BrowserKey browserKey) const;
    void MarkInstanceDirty(BrowserKey browserKey);
    // The browser's next serial: earlier stamps stop matching.
    void StampInstance(BrowserKey browserKey);

    // The loaders' results, matched in the handler table.
    void OnWorldCompiled(MwAnswer<CompileRequests::CompileUrl>* answer);
    void OnInlineCompiled(MwAnswer<CompileRequests::CompileInline>* answer);
    void OnDecodeResult(DecodeResult* result);
    void OnMediaFileReady(FileReady* message);
    void OnSoundData(SoundData* message);
    void OnRawDataResult(RawDataResult* message);
    // The stream posts (runtime/StreamMessages.h).
    void OnStreamHeader(
        MwStreamTag* tag, uint32_t stream, int32_t type, const std::array<uint8_t, 64>& block);
    void OnStreamInfo(MwStreamTag* tag, uint32_t stream, int32_t time, std::vector<uint8_t> bytes);
    void OnStreamValue(MwStreamTag* tag, uint32_t stream, int32_t value);
    void OnStreamNotify(MwStreamTag* tag, uint32_t stream, int32_t value, int32_t second);
    void OnStreamMark(MwStreamTag* tag, uint32_t stream);

private:
    struct WaitingNavigation {
        std::string url;
        NavigationParameters parameters;
        HeldBytes held;
        // The world that asked.
        int32_t serial;
    };
    struct WaitingRequests {
        std::list<WaitingNavigation> navigations;
        std::list<RefPtr<MwCreateVrmlTarget>> creations;
    };
    struct InstanceEntry {
        BrowserKey browserKey = nullptr;
        int32_t serial = 0;
        // The latest size asked for since the last pass.
        std::optional<std::pair<int32_t, int32_t>> pendingResize;
        bool dirty = false;
        int32_t renderingDisabled = 0;
        // Numbers the world loads started and the worlds the control asked for, so that only the
        // latest one's world is shown.
        int32_t loadCounter = 0;
        // The URLs of the world loads links asked for, in order, until their downloads open (at
        // most kMaxNavigationLoads: only the latest load's world is shown); whether the latest
        // load is one; and where the world shown was loaded from.
        std::vector<std::string> navigationUrls;
        bool loadIsNavigation = false;
        std::string shownUrl;
        // A host steps the world's clock (StepScene): the passes run no cascade of their own.
        bool steppedByHost = false;
        // The scene time the host's last step reached.
        double steppedTo = 0.0;
        // A world script's requests that found the browser's places taken, in order, each
        // holding its bytes against its script's bounds while it waits.
        std::unique_ptr<WaitingRequests> waiting = std::make_unique<WaitingRequests>();
    };
    // A nested wait: for an observer's call on the UI side, answered when its acknowledgement
    // came while another wait or a call's give-way took the queue, or for a script's call on its
    // worker; with the browser whose work stands still in it (the one selected).
    struct NestedWait {
        enum class Kind { kUI, kScript };
        Kind kind;
        BrowserKey browserKey;
        // The script call waited for.
        int32_t callId = 0;
        bool answered = false;
    };
    struct Pointer {
        int32_t x = 0;
        int32_t y = 0;
        uint32_t flags = 0;
        BrowserKey browserKey = nullptr;
    };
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
    bool HasOutsideEventsLeft(BrowserKey browserKey);
    // Runs work with the browser selected and its view attached; nothing otherwise.
    template <typename Work> void WithView(BrowserKey browserKey, Work&& work);
    // Runs work for every browser whose view is attached, in registration order.
    void ForEachView(const std::function<void(BrowserView&)>& work);
    // Shows a built world (null: none) in place of the current one.
    void ReplaceWorld(BrowserContext& context, InstanceEntry& entry, Node* root);

    // The operations' handlers (runtime/BrowserApi.h declares which request each one answers).
    // Browser thread.
    friend struct BrowserControl;
    friend struct ViewInput;
    friend struct ViewOptions;
    friend struct SceneApi;
    // Runs an operation's handler as its declaration asks, then answers a call.
    template <typename Op> static void RunCall(MwComponent& receiver, MwMessage& message);
    template <typename Op> void Handle(BrowserCall<Op>& call);

    // The control's requests.
    void OnRegisterBrowser(BrowserKey browserKey, BrowserPort* port);
    void OnUnregisterBrowser(BrowserKey browserKey);
    void OnAttachView(BrowserContext& context, RmPresentTarget* window, int32_t width,
        int32_t height, std::shared_ptr<const RenderSettings> settings);
    std::unique_ptr<DibSnapshot> OnDrawSnapshot(
        BrowserContext& context, int32_t width, int32_t height);
    double OnStepScene(BrowserContext& context, double seconds, double stopAt);
    void OnHoldSceneClock(BrowserContext& context);
    void OnSetScene(BrowserKey browserKey, Node* scene);
    Redraw OnSetWorldReady(BrowserView& view, bool ready);
    void OnSetActiveBrowser(BrowserKey browserKey);
    void OnReapplyNavigationInfo(BrowserContext& context);
    void OnReapNodes(BrowserKey);
    void OnScriptCallDone(BrowserKey, int32_t callId);
    void OnEventOutCallbackDone(BrowserKey);
    void OnWorldUrlOpened(BrowserKey browserKey, std::string_view url);
    void OnWorldAsked(BrowserKey browserKey);
    void OnNavigationLoad(BrowserKey browserKey, std::string_view url);

    // The view's input.
    void OnMouseDown(BrowserKey browserKey, int32_t x, int32_t y, uint32_t flags);
    Redraw OnMouseUp(BrowserView& view, int32_t x, int32_t y);
    void OnMouseMove(BrowserKey browserKey, int32_t x, int32_t y, uint32_t flags);
    void OnResize(BrowserKey browserKey, int32_t width, int32_t height);
    Redraw OnPaint(BrowserView& view);
    Redraw OnQueryNewPalette(BrowserView& view);
    Redraw OnPaletteChanged(BrowserView& view);
    Redraw OnDisplayChanged(BrowserView& view);
    Redraw OnNavigationInputStart(BrowserView& view, int32_t dx, int32_t dy, int32_t modifier);
    Redraw OnNavigationInputStep(BrowserView& view, int32_t dx, int32_t dy, int32_t modifier);
    Redraw OnNavigationInputEnd(BrowserView& view);

    // The view's options.
    Redraw OnSetRenderSettings(BrowserView& view, std::shared_ptr<const RenderSettings> settings);
    Redraw OnSetGraphicsMode(BrowserView& view, int32_t mode);
    Redraw OnSetGraphicsModeWhenMoving(BrowserView& view, int32_t mode);
    Redraw OnSetNavigationMode(BrowserView& view, int32_t mode);
    template <void (BrowserView::*Setter)(bool), Redraw kRedraw>
    Redraw OnViewFlag(BrowserView& view, bool on);
    // For every browser whose view is attached; the key is none.
    template <void (BrowserView::*Setter)(bool)> void OnViewFlagAll(BrowserKey, bool on);
    void OnSetJoystickAll(BrowserKey, bool on);
    Redraw OnSetNavigationSpeed(BrowserView& view, float speed);
    Redraw OnRestoreView(BrowserView& view);
    Redraw OnStraightenUp(BrowserView& view);
    Redraw OnViewAll(BrowserView& view);
    void OnNextViewpoint(BrowserContext& context);
    void OnPreviousViewpoint(BrowserContext& context);
    void OnBindViewpointByDescription(BrowserContext& context, std::string_view description);

    // The scene API: requests that change the scene.
    void OnSendEventIn(BrowserContext& context, EventInTarget* target,
        std::unique_ptr<FieldValue> value, bool registeredThread);
    void OnSendEventOut(BrowserContext& context, Node* node, int32_t eventOut,
        std::unique_ptr<FieldValue> value, bool registeredThread);
    void OnSetFieldValue(
        BrowserContext& context, Node* node, int32_t field, std::unique_ptr<FieldValue> value);
    void OnSetDescription(BrowserContext& context, std::string_view text);
    Redraw OnRegisterPickNode(BrowserView& view, Node* node);
    void OnDisableRendering(BrowserKey browserKey);
    void OnEnableRendering(BrowserKey browserKey);
    void OnShowCreditsWorld(BrowserKey browserKey);
    // Nothing: the request exists to let go of what it holds here.
    void OnDropOnBrowserThread(
        BrowserKey browserKey, Node* node, std::unique_ptr<FieldValue> value);
    // Hands the listener the focused browser's pose once a pass.
    void UpdateSoundListener();

    // The scene API: worlds.
    void OnLoadUrl(BrowserContext& context, std::string_view url, std::string_view baseUrl,
        NavigationParameters parameters, HeldBytes held, NavigationAsker asker);
    void OnReplaceWorld(BrowserKey browserKey, std::vector<RefPtr<Node>> nodes);
    std::optional<CreatedNodes> OnCreateVrmlFromString(BrowserKey browserKey, std::string_view text,
        std::string_view baseUrl, Node* caller, std::optional<int64_t> nodeLimit);
    int32_t OnCreateVrmlFromUrl(BrowserContext& context, std::vector<std::string> urls,
        std::string_view baseUrl, Node* node, std::string_view eventIn, Node* caller,
        HeldBytes held);
    // Hands on, in order, the world scripts' requests waiting for the browser's places as places
    // come free; drops those of a world replaced meanwhile.
    void SubmitWaitingRequests(BrowserContext& context);
    // The compile component of the component's system; null without one.
    CompileService* FindCompileComponent() const;
    // False when every URL of the target was tried.
    bool SubmitNextUrl(MwCreateVrmlTarget& target);
    // A compile result of a createVrmlFromURL (null scene: that URL failed).
    void DeliverCreatedNodes(MwCreateVrmlTarget& target, Node* scene);

    // The scene API: eventOut observers.
    void OnAdviseEventOut(
        BrowserContext& context, EventOutTarget* field, EventOutObserver* observer, void* userData);
    int32_t OnUnadviseEventOut(
        BrowserContext& context, EventOutTarget* field, EventOutObserver* observer);

    // The scene API: queries.
    // Answers nothing for a browser that is not registered, like the other queries.
    std::optional<std::monostate> OnSimulationSync(BrowserKey browserKey);
    void OnVisitWorld(BrowserContext& context, WorldVisitor visit, void* data);
    RefPtr<Node> OnGetNodeByName(BrowserContext& context, std::string_view name);
    float OnGetCurrentSpeed(BrowserContext& context);
    float OnGetCurrentFrameRate(BrowserContext& context);
    std::string OnGetWorldUrl(BrowserContext& context);
    std::optional<CameraInfo> OnGetCameraInfo(BrowserContext& context);
    std::string OnGetNodeType(BrowserContext& context, Node* node);
    std::string OnNodeToString(BrowserContext& context, Node* node);
    int32_t OnGetFieldCount(const BrowserContext& context, Node* node, int32_t field) const;
    std::unique_ptr<FieldValue> OnGetFieldValue(
        const BrowserContext& context, Node* node, int32_t field) const;
    std::string OnFieldToString(const BrowserContext& context, Node* node, int32_t field) const;
    int32_t OnGetFieldSlotCount(const BrowserContext& context, EventOutTarget* field) const;
    std::unique_ptr<FieldValue> OnGetFieldSlotValue(
        const BrowserContext& context, EventOutTarget* field) const;
    std::string OnFieldSlotToString(const BrowserContext& context, EventOutTarget* field) const;
    std::array<float, 16> OnGetMatrix(BrowserContext& context, Node* node, MatrixScope scope);
    NodeBox OnGetBoundingBox(BrowserContext& context, Node* node);
    Vec3f OnLocalToWorld(BrowserContext& context, Node* node, const Vec3f& point);
    Vec3f OnWorldToLocal(BrowserContext& context, Node* node, const Vec3f& point);
    std::vector<FieldDefinition> OnGetNodeDefinition(BrowserContext& context, Node* node);
    std::vector<std::unique_ptr<FieldValue>> OnGetNodeContents(
        BrowserContext& context, Node* node, std::vector<std::optional<std::string>> names);
    PickAnswer OnPick(BrowserContext& context, int32_t x, int32_t y);
    std::array<float, 4> OnWorldToViewport(BrowserContext& context, const Vec3f& point);
    Vec3f OnViewportToWorld(BrowserContext& context, const std::array<float, 4>& point);
    int32_t OnAddRoute(BrowserContext& context, Node* from, std::string_view eventOut, Node* to,
        std::string_view eventIn);
    int32_t OnDeleteRoute(BrowserContext& context, Node* from, std::string_view eventOut, Node* to,
        std::string_view eventIn);

    static void DeliverEventOut(FieldSlot& slot, void* data);
    std::vector<std::unique_ptr<AdviseEntry>>::iterator FindAdvise(
        BrowserKey browserKey, const EventOutObserver* observer, const FieldSlot* slot);
    // Takes the entry's listener off its slot and frees it.
    std::vector<std::unique_ptr<AdviseEntry>>::iterator RemoveAdvise(
        std::vector<std::unique_ptr<AdviseEntry>>::iterator entry);
    // The next message of a nested wait, set aside or handled when it is not the one awaited;
    // null when the queue goes, when the deadline (if any) has passed, or once the wait is over.
    MwMessage* NextMessageOfWait(
        std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);
    bool WaitForScriptCallUntil(
        int32_t callId, std::optional<std::chrono::steady_clock::time_point> deadline);
    void BeginNestedWait(NestedWait::Kind kind, int32_t callId = 0);
    // Whether what the innermost nested wait waits for has come, taken by another wait or by a
    // call's give-way inside it.
    bool IsInnermostWaitOver() const;
    // Whether the browser's work stands still in a nested wait.
    bool StandsInWait(BrowserKey browserKey) const;
    // An acknowledgement or a script call's end taken by other than the wait for it: kept for
    // that wait.
    void KeepForWaits(MwMessage* message);

    // The tag of a media answer when its browser and world are still there.
    MwLoadTag* CurrentTag(MwMessage& answer) const;
    MwLoadTag* CurrentTag(MwLoadTag* tag) const;
    // Calls deliver with a current stream tag, its browser selected.
    template <typename Deliver> void DeliverToStreamTag(MwStreamTag* tag, Deliver&& deliver);

    // Whether a call of the browser's scripts stands still while the thread gives way.
    bool IsGivingWayFor(BrowserKey browserKey) const;
    // The browser a message addresses: null for one addressed to none, nothing when it does not
    // say (a media answer, the quit).
    static std::optional<BrowserKey> AddresseeOf(MwMessage* message);
    // Whether a message waits for the end of the pass while a call gives way: its browser
    // stands still or cannot be told, it is a host's step of a world's clock, or its browser's
    // work stands in a nested wait that would set it aside.
    bool WaitsWhileGivingWay(MwMessage* message) const;
    // A message met while a call gives way: handled as in a pass, or as the nested wait that the
    // call runs inside would, or left for the end of the pass.
    void HandleWhileGivingWay(MwMessage* message);
    // In a nested wait: handles what a give-way inside it set aside that the wait takes, once
    // its browser no longer stands still.
    void TakeUpSetAside();

    void DispatchRing(RingBuffer<MwMessage>& ring);
    // Answers the queries set aside that came in the queue up to that place.
    void AnswerQueriesUpTo(uint64_t place);
    // Answers the queries set aside whose senders' own work has all been handled.
    void AnswerQueriesOfHandledSenders();
    // A query met that may be answered at once, in the middle of a pass, from the scene as it is:
    // its sender's work has all been handled (a sync waits for its pass whatever).
    static bool IsAnsweredAtOnce(const MwNodeQueryRequest& query);
    // What the request being handled holds against its maker's bound, for a handler that hands
    // it on (a write that becomes an event).
    HeldBytes TakeHandledBytes();
    // Sets a message aside for the end of the pass; false when there is no room for it.
    [[nodiscard]] bool SetAside(MwMessage* message);
    // The message wait of a pass after an idle one.
    void DispatchWhileIdle();
    // The next message, waiting at most that long with the scene lock let go of; null when none
    // came.
    MwMessage* TakeWhileIdle(uint32_t milliseconds);
    void DropRing(RingBuffer<MwMessage>& ring);

    // Held by the browser thread from its start to its end, but while an idle pass waits for a
    // message (TakeWhileIdle); a reader that holds it meanwhile keeps the thread from touching
    // the scene.
    std::mutex m_sceneLock;
    // The browser thread's hold on it.
    std::unique_lock<std::mutex> m_sceneHold { m_sceneLock, std::defer_lock };
    // Set while the browser thread waits to take the scene lock back: readers leave it alone.
    std::atomic<bool> m_wantsSceneLock { false };
    // Under the scene lock: whether the browser thread waits idle, and how many of the messages
    // it took are settled (handled, with the cascades after them run).
    bool m_waitsIdle = false;
    uint64_t m_settled = 0;
    // Messages set aside while the thread waited for the UI side or a script, and where the
    // oldest of them came in the queue.
    RingBuffer<MwMessage> m_waitRing;
    uint64_t m_firstSetAside = 0;
    // Node queries deferred to the end of the pass (or of the next one), in queue order.
    RingBuffer<MwMessage> m_endOfPassRing;
    std::vector<InstanceEntry> m_instances;
    // The contexts of the registered browsers; the browser table holds them by key.
    std::vector<std::unique_ptr<BrowserContext>> m_contexts;
    Pointer m_pointer;
    // The browser whose view a pointer button is held down in.
    BrowserKey m_heldPointer = nullptr;
    int32_t m_serialCounter = 0;
    bool m_previousPassIdle = false;
    // What is left in this pass of the browser thread's wait for the EXTERNPROTO libraries from
    // servers that the created texts name, whichever browser, script or host asks: a pass's time
    // (BrowserWorkBudget::GetSecondsPerPass) in all, so that however many texts ask for libraries
    // that are late, the thread moves on to every browser's world and request in about as long as
    // its scripts may run.
    double m_serverLibraryWaitLeft = 0;
    // The last pass processed events that drew nothing.
    bool m_unseenWork = false;
    bool m_inBudget = false;
    // Set while an idle pass waits and nothing but node queries has arrived.
    bool m_answerQueriesAtOnce = false;
    BrowserKey m_activeBrowserKey = nullptr;
    // What the registered threads sent in this pass: eventIn targets, and eventOuts as node and
    // index. Only compared, never followed.
    std::vector<const EventInTarget*> m_passEventIns;
    std::vector<std::pair<const Node*, int32_t>> m_passEventOuts;
    // The request whose handler runs (the innermost one).
    MwMessage* m_handledRequest = nullptr;
    // What writes whose events join the running cascade hold, until the pass's cascades have run.
    std::vector<HeldBytes> m_passHeld;
    // Registration order: an eventOut's observers are called in it.
    std::vector<std::unique_ptr<AdviseEntry>> m_advise;
    // Script calls that finished while another wait ran.
    std::vector<int32_t> m_finishedCalls;
    // The nested waits under way, the innermost last, and whether a give-way inside them set
    // aside what they may take.
    std::vector<NestedWait> m_nestedWaits;
    bool m_setAsideInWait = false;
    // The browsers whose calls stand still while the thread gives way, the innermost last.
    std::vector<BrowserKey> m_givingWay;
    // The budgets of the browsers registered while a call gives way, whose calls are held until
    // the outermost give-way ends.
    std::vector<RefPtr<BrowserWorkBudget>> m_heldSinceGivingWay;
};

} // namespace orbisk

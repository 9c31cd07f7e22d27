#include "runtime/BrowserComponent.h"

#include "core/EventManager.h"
#include "core/FieldSlot.h"
#include "core/FieldValue.h"
#include "core/MessageIds.h"
#include "core/Node.h"
#include "core/Url.h"
#include "platform/sys/Clock.h"
#include "runtime/BrowserContext.h"
#include "runtime/BrowserMessages.h"
#include "runtime/BrowserTable.h"
#include "runtime/BrowserView.h"
#include "runtime/CreditsWorld.h"
#include "runtime/LoadMessages.h"
#include "runtime/MwSystem.h"
#include "runtime/ObserverMessages.h"
#include "runtime/RuntimeHooks.h"
#include "runtime/SceneRequestMessages.h"
#include "runtime/StreamMessages.h"
#include "runtime/UIComponent.h"
#include "runtime/WorldRequestMessages.h"
#include "runtime/WorldState.h"

#include <algorithm>
#include <string>

namespace orbisk {

namespace {

constexpr uint32_t kIdleWaitMs = 200;
constexpr uint32_t kBusyBudgetMs = 800;
// The palette messages of the view window.
constexpr uint32_t kQueryNewPalette = 783;
constexpr uint32_t kPaletteChanged = 785;

const MwComponent::HandlerEntry kHandlers[] = {
    { &MwCompileResult::kTypeId, MwHandlerOf<&BrowserComponent::OnCompileResult> },
    { &MwWorldUrlOpenedMessage::kTypeId, MwHandlerOf<&BrowserComponent::OnWorldUrlOpened> },
    { &MwDecodeResult::kTypeId, MwHandlerOf<&BrowserComponent::OnDecodeResult> },
    { &MwFileReady::kTypeId, MwHandlerOf<&BrowserComponent::OnMediaFileReady> },
    { &MwSoundData::kTypeId, MwHandlerOf<&BrowserComponent::OnSoundData> },
};

template <typename Post> void PostToUI(Post&& post)
{
    auto lock = MwSystem::LockInstance();
    MwSystem* system = MwSystem::Instance();
    if (UIComponent* ui = system ? system->GetUIComponent() : nullptr)
        post(*ui);
}

} // namespace

MwComponent* BrowserComponent::FindCompileComponent()
{
    MwSystem* system = MwSystem::Instance();
    return system ? system->GetCompileComponent() : nullptr;
}

BrowserComponent::BrowserComponent()
    : m_waitRing(128, RingBuffer<MwMessage>::GrowMode::kFactor, 2.0)
    , m_endOfPassRing(128, RingBuffer<MwMessage>::GrowMode::kFactor, 2.0)
{
    SetHandlerTable(kHandlers);
}

BrowserComponent::~BrowserComponent()
{
    // The entries' nodes may outlive this component: their slots must not keep the listeners.
    while (!m_advise.empty())
        RemoveAdvise(m_advise.end() - 1);
    DropRing(m_waitRing);
    DropRing(m_endOfPassRing);
    for (const InstanceEntry& entry : m_instances)
        BrowserTable::RemoveKey(entry.browserKey);
    m_instances.clear();
    m_contexts.clear();
}

void BrowserComponent::OnThreadStart()
{
    // A renderer that cannot draw has said why; the worlds still run.
    RuntimeHooks::Get().GetRenderer().start();
}

void BrowserComponent::OnThreadEnd()
{
    RuntimeHooks::Get().GetRenderer().end();
}

// The pass.

void BrowserComponent::Run()
{
    m_inBudget = true;
    if (m_previousPassIdle)
        DispatchNextWithin(kIdleWaitMs, true);
    else
        DispatchFor(kBusyBudgetMs);
    m_inBudget = false;
    ClearPassLists();

    bool idle = true;
    // Keys, not entries: a handler run inside a browser's work may register or unregister one.
    std::vector<BrowserKey> keys;
    keys.reserve(m_instances.size());
    for (const InstanceEntry& entry : m_instances)
        keys.push_back(entry.browserKey);
    for (BrowserKey browserKey : keys) {
        if (TickBrowser(browserKey))
            idle = false;
    }
    m_previousPassIdle = idle;

    DispatchRing(m_waitRing);
    DispatchRing(m_endOfPassRing);
}

bool BrowserComponent::TickBrowser(BrowserKey browserKey)
{
    InstanceEntry* entry = FindInstance(browserKey);
    BrowserSelection selection(browserKey);
    if (!entry || !selection)
        return false;
    BrowserContext& context = *selection.Get();
    BrowserView* view = context.GetView();
    if (entry->pendingResize) {
        RefPtr<MwResizeMessage> resize = std::move(entry->pendingResize);
        entry->pendingResize = nullptr;
        if (view)
            view->Resize(resize->GetWidth(), resize->GetHeight());
    }
    if (!view)
        return false;

    // The latest pointer is applied in every pass, so a held navigation drag keeps moving.
    if (m_pointer.browserKey == browserKey)
        view->OnMouseMove(m_pointer.x, m_pointer.y, m_pointer.flags);
    view->StepTransition();
    const bool cascaded = context.GetWorldState().RunEventCascade();
    // The view's flag is read in every pass: reading it clears it.
    const bool moved = view->NeedsRedraw();
    entry = FindInstance(browserKey);
    if (!entry)
        return false;
    const bool render = (cascaded || moved || entry->dirty) && entry->renderingDisabled == 0;
    view->UpdateSceneContext();
    if (!render)
        return false;
    view->UpdateCamera();
    view->Render();
    entry->dirty = false;
    return true;
}

void BrowserComponent::Dispatch(MwMessage* message)
{
    if (m_inBudget && IsA<MwNodeQueryRequest>(message) && m_endOfPassRing.Push(message))
        return;
    MwComponent::Dispatch(message);
}

void BrowserComponent::Quit()
{
    m_inBudget = false;
    DropRing(m_waitRing);
    DropRing(m_endOfPassRing);
    MwComponent::Quit();
}

void BrowserComponent::DispatchRing(RingBuffer<MwMessage>& ring)
{
    // Messages set aside by these dispatches join the same loop.
    while (!ring.IsEmpty())
        MwComponent::Dispatch(ring.Pop());
}

void BrowserComponent::DropRing(RingBuffer<MwMessage>& ring)
{
    while (!ring.IsEmpty()) {
        MwMessage* message = ring.Pop();
        if (MwSyncRequest* request = As<MwSyncRequest>(message))
            request->Fail();
        message->Release();
    }
}

// Instance list.

BrowserComponent::InstanceEntry* BrowserComponent::FindInstance(BrowserKey browserKey)
{
    for (InstanceEntry& entry : m_instances) {
        if (entry.browserKey == browserKey)
            return &entry;
    }
    return nullptr;
}

const BrowserComponent::InstanceEntry* BrowserComponent::FindInstance(BrowserKey browserKey) const
{
    return const_cast<BrowserComponent*>(this)->FindInstance(browserKey);
}

bool BrowserComponent::HasInstance(BrowserKey browserKey) const
{
    return FindInstance(browserKey) != nullptr;
}

bool BrowserComponent::HasInstancePair(BrowserKey browserKey, int32_t serial) const
{
    const InstanceEntry* entry = FindInstance(browserKey);
    return entry && entry->serial == serial;
}

int32_t BrowserComponent::GetInstanceSerial(BrowserKey browserKey) const
{
    const InstanceEntry* entry = FindInstance(browserKey);
    return entry ? entry->serial : -1;
}

void BrowserComponent::MarkInstanceDirty(BrowserKey browserKey)
{
    if (InstanceEntry* entry = FindInstance(browserKey))
        entry->dirty = true;
}

void BrowserComponent::StampInstance(BrowserKey browserKey)
{
    if (InstanceEntry* entry = FindInstance(browserKey))
        entry->serial = NextSerial();
}

template <typename Work> void BrowserComponent::WithBrowser(BrowserKey browserKey, Work&& work)
{
    if (!HasInstance(browserKey))
        return;
    BrowserSelection selection(browserKey);
    if (selection)
        work(*selection.Get());
}

template <typename Work>
void BrowserComponent::WithView(BrowserKey browserKey, Dirty dirty, Work&& work)
{
    if (!HasInstance(browserKey))
        return;
    BrowserSelection selection(browserKey);
    BrowserView* view = selection ? selection.Get()->GetView() : nullptr;
    if (!view)
        return;
    work(*view, *selection.Get());
    if (dirty == Dirty::Yes)
        MarkInstanceDirty(browserKey);
}

// Posting.

void BrowserComponent::PostRegisterBrowser(BrowserKey browserKey)
{
    Post(new MwBrowserMessage(browserKey, MwHandlerOf<&BrowserComponent::OnRegisterBrowser>));
}

void BrowserComponent::PostAttachView(BrowserKey browserKey, RmPresentTarget* window, int32_t width,
    int32_t height, std::shared_ptr<const RenderSettings> settings)
{
    Post(new MwAttachViewMessage(browserKey, window, width, height, std::move(settings),
        MwHandlerOf<&BrowserComponent::OnAttachView>));
}

void BrowserComponent::PostSetRenderSettings(
    BrowserKey browserKey, std::shared_ptr<const RenderSettings> settings)
{
    Post(new MwSetRenderSettingsMessage(
        browserKey, std::move(settings), MwHandlerOf<&BrowserComponent::OnSetRenderSettings>));
}

void BrowserComponent::PostMouseDown(BrowserKey browserKey, int32_t x, int32_t y, uint32_t flags)
{
    Post(
        new MwPointerMessage(browserKey, x, y, flags, MwHandlerOf<&BrowserComponent::OnMouseDown>));
}

void BrowserComponent::PostMouseUp(BrowserKey browserKey, int32_t x, int32_t y)
{
    Post(new MwPointerMessage(browserKey, x, y, 0, MwHandlerOf<&BrowserComponent::OnMouseUp>));
}

void BrowserComponent::PostMouseMove(BrowserKey browserKey, int32_t x, int32_t y, uint32_t flags)
{
    Post(
        new MwPointerMessage(browserKey, x, y, flags, MwHandlerOf<&BrowserComponent::OnMouseMove>));
}

void BrowserComponent::PostPaint(BrowserKey browserKey)
{
    Post(new MwBrowserMessage(browserKey, MwHandlerOf<&BrowserComponent::OnPaint>));
}

void BrowserComponent::PostQueryNewPalette(BrowserKey browserKey)
{
    Post(new MwBrowserMessage(browserKey, MwHandlerOf<&BrowserComponent::OnQueryNewPalette>));
}

void BrowserComponent::PostPaletteChanged(BrowserKey browserKey)
{
    Post(new MwBrowserMessage(browserKey, MwHandlerOf<&BrowserComponent::OnPaletteChanged>));
}

void BrowserComponent::PostResize(BrowserKey browserKey, int32_t width, int32_t height)
{
    Post(new MwResizeMessage(browserKey, width, height, MwHandlerOf<&BrowserComponent::OnResize>));
}

void BrowserComponent::PostRestoreView(BrowserKey browserKey)
{
    Post(new MwBrowserMessage(browserKey, MwHandlerOf<&BrowserComponent::OnRestoreView>));
}

void BrowserComponent::PostStraightenUp(BrowserKey browserKey)
{
    Post(new MwBrowserMessage(browserKey, MwHandlerOf<&BrowserComponent::OnStraightenUp>));
}

void BrowserComponent::PostSetGraphicsMode(BrowserKey browserKey, int32_t mode)
{
    Post(new MwBrowserModeMessage(
        browserKey, mode, MwHandlerOf<&BrowserComponent::OnSetGraphicsMode>));
}

void BrowserComponent::PostSetGraphicsModeWhenMoving(BrowserKey browserKey, int32_t mode)
{
    Post(new MwBrowserModeMessage(
        browserKey, mode, MwHandlerOf<&BrowserComponent::OnSetGraphicsModeWhenMoving>));
}

void BrowserComponent::PostSetScene(BrowserKey browserKey, Node* scene)
{
    Post(new MwSetSceneMessage(browserKey, scene, MwHandlerOf<&BrowserComponent::OnSetScene>));
}

void BrowserComponent::PostSetNavigationMode(BrowserKey browserKey, int32_t mode)
{
    Post(new MwSetNavigationModeMessage(
        browserKey, mode, MwHandlerOf<&BrowserComponent::OnSetNavigationMode>));
}

void BrowserComponent::PostViewAll(BrowserKey browserKey)
{
    Post(new MwBrowserMessage(browserKey, MwHandlerOf<&BrowserComponent::OnViewAll>));
}

void BrowserComponent::PostSetHeadlight(BrowserKey browserKey, bool on)
{
    Post(new MwBrowserFlagMessage(browserKey, on,
        MwHandlerOf<&BrowserComponent::OnViewFlag<&BrowserView::SetHeadlight, Dirty::No>>));
}

void BrowserComponent::PostSetFullColor(BrowserKey browserKey, bool on)
{
    Post(new MwBrowserFlagMessage(browserKey, on,
        MwHandlerOf<&BrowserComponent::OnViewFlag<&BrowserView::SetFullColor, Dirty::Yes>>));
}

void BrowserComponent::PostDisplayChanged(BrowserKey browserKey)
{
    Post(new MwBrowserMessage(browserKey, MwHandlerOf<&BrowserComponent::OnDisplayChanged>));
}

void BrowserComponent::PostSetDithering(BrowserKey browserKey, bool on)
{
    Post(new MwBrowserFlagMessage(browserKey, on,
        MwHandlerOf<&BrowserComponent::OnViewFlag<&BrowserView::SetDithering, Dirty::Yes>>));
}

void BrowserComponent::PostSetHighQualityText(BrowserKey browserKey, bool on)
{
    Post(new MwBrowserFlagMessage(browserKey, on,
        MwHandlerOf<&BrowserComponent::OnViewFlag<&BrowserView::SetPolygonalText, Dirty::Yes>>));
}

void BrowserComponent::PostSetPreventCollisions(BrowserKey browserKey, bool on)
{
    Post(new MwBrowserFlagMessage(browserKey, on,
        MwHandlerOf<
            &BrowserComponent::OnViewFlag<&BrowserView::SetCollisionDetection, Dirty::Yes>>));
}

void BrowserComponent::PostSetLoadTextures(BrowserKey browserKey, bool on)
{
    Post(new MwBrowserFlagMessage(browserKey, on,
        MwHandlerOf<&BrowserComponent::OnViewFlag<&BrowserView::SetTextureLoading, Dirty::Yes>>));
}

void BrowserComponent::PostSetAutoRotate(BrowserKey browserKey, bool on)
{
    Post(new MwBrowserFlagMessage(browserKey, on,
        MwHandlerOf<&BrowserComponent::OnViewFlag<&BrowserView::SetAutoRotation, Dirty::Yes>>));
}

void BrowserComponent::PostSetAutoRotateAll(bool on)
{
    Post(new MwBrowserFlagMessage(
        nullptr, on, MwHandlerOf<&BrowserComponent::OnViewFlagAll<&BrowserView::SetAutoRotation>>));
}

void BrowserComponent::PostSetUseAcceleration(BrowserKey browserKey, bool on)
{
    Post(new MwBrowserFlagMessage(browserKey, on,
        MwHandlerOf<
            &BrowserComponent::OnViewFlag<&BrowserView::SetHardwareAcceleration, Dirty::Yes>>));
}

void BrowserComponent::PostSetUseAccelerationAll(bool on)
{
    Post(new MwBrowserFlagMessage(nullptr, on,
        MwHandlerOf<&BrowserComponent::OnViewFlagAll<&BrowserView::SetHardwareAcceleration>>));
}

void BrowserComponent::PostSetJoystickAll(bool on)
{
    Post(new MwBrowserFlagMessage(nullptr, on, MwHandlerOf<&BrowserComponent::OnSetJoystickAll>));
}

void BrowserComponent::PostSetNavigationSpeed(BrowserKey browserKey, float speed)
{
    Post(new MwSetNavigationSpeedMessage(
        browserKey, speed, MwHandlerOf<&BrowserComponent::OnSetNavigationSpeed>));
}

void BrowserComponent::PostNextViewpoint(BrowserKey browserKey)
{
    Post(new MwBrowserMessage(browserKey, MwHandlerOf<&BrowserComponent::OnNextViewpoint>));
}

void BrowserComponent::PostPreviousViewpoint(BrowserKey browserKey)
{
    Post(new MwBrowserMessage(browserKey, MwHandlerOf<&BrowserComponent::OnPreviousViewpoint>));
}

void BrowserComponent::PostNavigationInputStart(
    BrowserKey browserKey, int32_t dx, int32_t dy, int32_t modifier)
{
    Post(new MwNavigationInputMessage(
        browserKey, dx, dy, modifier, MwHandlerOf<&BrowserComponent::OnNavigationInputStart>));
}

void BrowserComponent::PostNavigationInputStep(
    BrowserKey browserKey, int32_t dx, int32_t dy, int32_t modifier)
{
    Post(new MwNavigationInputMessage(
        browserKey, dx, dy, modifier, MwHandlerOf<&BrowserComponent::OnNavigationInputStep>));
}

void BrowserComponent::PostNavigationInputEnd(BrowserKey browserKey)
{
    Post(new MwBrowserMessage(browserKey, MwHandlerOf<&BrowserComponent::OnNavigationInputEnd>));
}

void BrowserComponent::PostBindViewpointByDescription(
    BrowserKey browserKey, std::string_view description)
{
    Post(new MwBindViewpointByDescriptionMessage(
        browserKey, description, MwHandlerOf<&BrowserComponent::OnBindViewpointByDescription>));
}

void BrowserComponent::PostSetActiveBrowser(BrowserKey browserKey)
{
    Post(new MwSetActiveBrowserMessage(
        browserKey, MwHandlerOf<&BrowserComponent::OnSetActiveBrowser>));
}

void BrowserComponent::PostDisableRendering(BrowserKey browserKey)
{
    Post(new MwBrowserMessage(browserKey, MwHandlerOf<&BrowserComponent::OnDisableRendering>));
}

void BrowserComponent::PostEnableRendering(BrowserKey browserKey)
{
    Post(new MwBrowserMessage(browserKey, MwHandlerOf<&BrowserComponent::OnEnableRendering>));
}

void BrowserComponent::PostSendEventIn(BrowserKey browserKey, EventInTarget* target,
    std::unique_ptr<FieldValue> value, bool registeredThread)
{
    Post(new MwSendEventInMessage(browserKey, target, std::move(value), registeredThread,
        MwHandlerOf<&BrowserComponent::OnSendEventIn>));
}

void BrowserComponent::PostSendEventOut(BrowserKey browserKey, Node* node, int32_t eventOut,
    std::unique_ptr<FieldValue> value, bool registeredThread)
{
    Post(new MwFieldValueMessage(browserKey, node, eventOut, std::move(value), registeredThread,
        MwHandlerOf<&BrowserComponent::OnSendEventOut>));
}

void BrowserComponent::PostSetFieldValue(
    BrowserKey browserKey, Node* node, int32_t field, std::unique_ptr<FieldValue> value)
{
    Post(new MwFieldValueMessage(browserKey, node, field, std::move(value), false,
        MwHandlerOf<&BrowserComponent::OnSetFieldValue>));
}

void BrowserComponent::PostSetDescription(BrowserKey browserKey, std::string_view text)
{
    Post(new MwSetDescriptionMessage(
        browserKey, text, MwHandlerOf<&BrowserComponent::OnSetDescription>));
}

void BrowserComponent::PostRegisterPickNode(BrowserKey browserKey, Node* node)
{
    Post(new MwRegisterPickNodeMessage(
        browserKey, node, MwHandlerOf<&BrowserComponent::OnRegisterPickNode>));
}

void BrowserComponent::PostSetWorldReady(BrowserKey browserKey, bool ready)
{
    Post(new MwBrowserFlagMessage(
        browserKey, ready, MwHandlerOf<&BrowserComponent::OnSetWorldReady>));
}

void BrowserComponent::PostReapplyNavigationInfo(BrowserKey browserKey)
{
    Post(new MwBrowserMessage(browserKey, MwHandlerOf<&BrowserComponent::OnReapplyNavigationInfo>));
}

void BrowserComponent::PostShowCreditsWorld(BrowserKey browserKey)
{
    Post(
        new MwBrowserApiKeyMessage(browserKey, MwHandlerOf<&BrowserComponent::OnShowCreditsWorld>));
}

RefPtr<MwSyncRequest> BrowserComponent::PostUnregisterBrowser(BrowserKey browserKey)
{
    RefPtr<MwSyncRequest> request(new MwUnregisterBrowserMessage(
        browserKey, MwHandlerOf<&BrowserComponent::OnUnregisterBrowser>));
    Post(request.Get());
    return request;
}

void BrowserComponent::UnregisterBrowserSync(BrowserKey browserKey)
{
    PostAndWait(new MwUnregisterBrowserMessage(
        browserKey, MwHandlerOf<&BrowserComponent::OnUnregisterBrowser>));
}

void BrowserComponent::SimulationSync(BrowserKey browserKey)
{
    PostAndWait(
        new MwSimulationSyncMessage(browserKey, MwHandlerOf<&BrowserComponent::OnSimulationSync>));
}

RefPtr<Node> BrowserComponent::GetNodeByNameSync(BrowserKey browserKey, std::string_view name)
{
    RefPtr<MwMessage> reply = PostAndWait(new MwGetNodeByNameMessage(
        browserKey, name, MwHandlerOf<&BrowserComponent::OnGetNodeByName>));
    const MwNodeReply* nodeReply = As<MwNodeReply>(reply.Get());
    return RefPtr<Node>(nodeReply ? nodeReply->GetNode() : nullptr);
}

bool BrowserComponent::VisitWorldSync(BrowserKey browserKey, WorldVisitor visit, void* data)
{
    RefPtr<MwMessage> reply = PostAndWait(new MwVisitWorldRequest(
        browserKey, visit, data, MwHandlerOf<&BrowserComponent::OnVisitWorld>));
    return reply != nullptr;
}

void BrowserComponent::PostAdviseEventOut(
    BrowserKey browserKey, EventOutTarget* field, EventOutObserver* observer, void* userData)
{
    Post(new MwAdviseEventOutMessage(
        browserKey, field, observer, userData, MwHandlerOf<&BrowserComponent::OnAdviseEventOut>));
}

std::optional<int32_t> BrowserComponent::UnadviseEventOutSync(
    BrowserKey browserKey, EventOutTarget* field, EventOutObserver* observer)
{
    RefPtr<MwMessage> reply = PostAndWait(new MwUnadviseEventOutMessage(
        browserKey, field, observer, MwHandlerOf<&BrowserComponent::OnUnadviseEventOut>));
    const auto* answer = As<MwIntReply>(reply.Get());
    return answer ? std::optional<int32_t>(answer->GetValue()) : std::nullopt;
}

void BrowserComponent::PostScriptCallDone(int32_t callId)
{
    Post(new MwScriptCallDoneMessage(callId));
}

// Registration.

void BrowserComponent::OnRegisterBrowser(MwBrowserMessage* message)
{
    const BrowserKey browserKey = message->GetBrowserKey();
    if (!browserKey || HasInstance(browserKey))
        return;
    auto context = std::make_unique<BrowserContext>(browserKey);
    if (!BrowserTable::Add(browserKey, context.get())) {
        const std::string limit = std::to_string(BrowserTable::kMaxBrowsers);
        ReportError(
            browserKey, {}, kSeverityError | kSeverityBringUp, kMsgTooManyBrowsers, { limit });
        return;
    }
    m_contexts.push_back(std::move(context));
    InstanceEntry& entry = m_instances.emplace_back();
    entry.browserKey = browserKey;
    entry.serial = NextSerial();
}

void BrowserComponent::OnUnregisterBrowser(MwUnregisterBrowserMessage* message)
{
    const BrowserKey browserKey = message->GetBrowserKey();
    if (HasInstance(browserKey)) {
        // Only this browser's observers go; the others' keep being called and found.
        for (auto entry = m_advise.begin(); entry != m_advise.end();) {
            if ((*entry)->browserKey == browserKey)
                entry = RemoveAdvise(entry);
            else
                ++entry;
        }
        {
            BrowserSelection selection(browserKey);
            if (BrowserContext* context = selection.Get())
                context->DestroyWorldAndView();
        }
        BrowserTable::RemoveKey(browserKey);
        std::erase_if(m_contexts, [browserKey](const std::unique_ptr<BrowserContext>& context) {
            return context->GetBrowserKey() == browserKey;
        });
        std::erase_if(m_instances,
            [browserKey](const InstanceEntry& entry) { return entry.browserKey == browserKey; });
        if (m_pointer.browserKey == browserKey)
            m_pointer = Pointer();
    }
    Reply(message, nullptr);
}

// Requests from the control and the view.

void BrowserComponent::OnAttachView(MwAttachViewMessage* message)
{
    const BrowserKey browserKey = message->GetBrowserKey();
    if (!HasInstance(browserKey))
        return;
    BrowserSelection selection(browserKey);
    if (!selection || selection.Get()->GetView())
        return;
    const RuntimeHooks::Renderer& renderer = RuntimeHooks::Get().GetRenderer();
    ORBISK_ASSERT(renderer.createView && "the renderer installs the views it makes");
    std::unique_ptr<BrowserView> view = renderer.createView(
        message->GetWindow(), message->GetWidth(), message->GetHeight(), message->GetSettings());
    if (!view)
        return;
    BrowserContext& context = *selection.Get();
    view->SetWorldState(&context.GetWorldState());
    context.AttachView(std::move(view));
}

void BrowserComponent::OnSetRenderSettings(MwSetRenderSettingsMessage* message)
{
    WithView(message->GetBrowserKey(), Dirty::Yes,
        [&](BrowserView& view, BrowserContext&) { view.ReplaceSettings(message->GetSettings()); });
}

void BrowserComponent::OnMouseDown(MwPointerMessage* message)
{
    m_pointer.x = message->GetX();
    m_pointer.y = message->GetY();
    m_pointer.browserKey = message->GetBrowserKey();
    WithView(message->GetBrowserKey(), Dirty::No, [&](BrowserView& view, BrowserContext&) {
        view.OnButtonDown(message->GetX(), message->GetY(), message->GetFlags());
    });
}

void BrowserComponent::OnMouseUp(MwPointerMessage* message)
{
    WithView(message->GetBrowserKey(), Dirty::No, [&](BrowserView& view, BrowserContext&) {
        view.OnButtonUp(message->GetX(), message->GetY());
    });
}

void BrowserComponent::OnMouseMove(MwPointerMessage* message)
{
    m_pointer = { message->GetX(), message->GetY(), message->GetFlags(), message->GetBrowserKey() };
}

void BrowserComponent::OnPaint(MwBrowserMessage* message)
{
    WithView(message->GetBrowserKey(), Dirty::No,
        [](BrowserView& view, BrowserContext&) { view.OnPaint(); });
}

void BrowserComponent::OnQueryNewPalette(MwBrowserMessage* message)
{
    WithView(message->GetBrowserKey(), Dirty::No,
        [](BrowserView& view, BrowserContext&) { view.OnPaletteMessage(kQueryNewPalette); });
}

void BrowserComponent::OnPaletteChanged(MwBrowserMessage* message)
{
    WithView(message->GetBrowserKey(), Dirty::No,
        [](BrowserView& view, BrowserContext&) { view.OnPaletteMessage(kPaletteChanged); });
}

void BrowserComponent::OnResize(MwResizeMessage* message)
{
    InstanceEntry* entry = FindInstance(message->GetBrowserKey());
    if (entry && entry->pendingResize.Get() != message)
        entry->pendingResize = RefPtr<MwResizeMessage>(message);
}

void BrowserComponent::OnRestoreView(MwBrowserMessage* message)
{
    WithView(message->GetBrowserKey(), Dirty::No,
        [](BrowserView& view, BrowserContext&) { view.OnViewpointChanged(); });
}

void BrowserComponent::OnStraightenUp(MwBrowserMessage* message)
{
    WithView(message->GetBrowserKey(), Dirty::No,
        [](BrowserView& view, BrowserContext&) { view.StraightenUp(); });
}

void BrowserComponent::OnSetGraphicsMode(MwBrowserModeMessage* message)
{
    WithView(message->GetBrowserKey(), Dirty::Yes,
        [&](BrowserView& view, BrowserContext&) { view.SetQuality(message->GetMode()); });
}

void BrowserComponent::OnSetGraphicsModeWhenMoving(MwBrowserModeMessage* message)
{
    WithView(message->GetBrowserKey(), Dirty::Yes,
        [&](BrowserView& view, BrowserContext&) { view.SetQualityWhenMoving(message->GetMode()); });
}

void BrowserComponent::OnSetScene(MwSetSceneMessage* message)
{
    const BrowserKey browserKey = message->GetBrowserKey();
    InstanceEntry* entry = FindInstance(browserKey);
    if (!entry)
        return;
    BrowserSelection selection(browserKey);
    if (selection)
        ReplaceWorld(*selection.Get(), *entry, message->GetScene());
}

void BrowserComponent::OnSetNavigationMode(MwSetNavigationModeMessage* message)
{
    WithView(message->GetBrowserKey(), Dirty::No,
        [&](BrowserView& view, BrowserContext&) { view.SetNavigationMode(message->GetMode()); });
}

void BrowserComponent::OnViewAll(MwBrowserMessage* message)
{
    WithView(message->GetBrowserKey(), Dirty::No,
        [](BrowserView& view, BrowserContext&) { view.ReturnToViewpoint(); });
}

void BrowserComponent::OnDisplayChanged(MwBrowserMessage* message)
{
    WithView(message->GetBrowserKey(), Dirty::Yes,
        [](BrowserView& view, BrowserContext&) { view.ResetD3drm(); });
}

template <void (BrowserView::*Setter)(bool), BrowserComponent::Dirty kDirty>
void BrowserComponent::OnViewFlag(MwBrowserFlagMessage* message)
{
    WithView(message->GetBrowserKey(), kDirty,
        [&](BrowserView& view, BrowserContext&) { (view.*Setter)(message->IsOn()); });
}

template <void (BrowserView::*Setter)(bool)>
void BrowserComponent::OnViewFlagAll(MwBrowserFlagMessage* message)
{
    for (const InstanceEntry& entry : std::vector<InstanceEntry>(m_instances)) {
        WithView(entry.browserKey, Dirty::No,
            [&](BrowserView& view, BrowserContext&) { (view.*Setter)(message->IsOn()); });
    }
}

void BrowserComponent::OnSetJoystickAll(MwBrowserFlagMessage* message)
{
    for (const InstanceEntry& entry : std::vector<InstanceEntry>(m_instances)) {
        WithView(entry.browserKey, Dirty::No,
            [&](BrowserView& view, BrowserContext&) { view.SetJoystick(message->IsOn()); });
    }
}

void BrowserComponent::OnSetNavigationSpeed(MwSetNavigationSpeedMessage* message)
{
    WithView(message->GetBrowserKey(), Dirty::No,
        [&](BrowserView& view, BrowserContext&) { view.SetNavigationSpeed(message->GetSpeed()); });
}

void BrowserComponent::OnNextViewpoint(MwBrowserMessage* message)
{
    WithView(message->GetBrowserKey(), Dirty::No,
        [](BrowserView&, BrowserContext& context) { context.GetWorldState().NextViewpoint(); });
}

void BrowserComponent::OnPreviousViewpoint(MwBrowserMessage* message)
{
    WithView(message->GetBrowserKey(), Dirty::No,
        [](BrowserView&, BrowserContext& context) { context.GetWorldState().PreviousViewpoint(); });
}

void BrowserComponent::OnNavigationInputStart(MwNavigationInputMessage* message)
{
    WithView(message->GetBrowserKey(), Dirty::No, [&](BrowserView& view, BrowserContext&) {
        view.BeginDrag(message->GetDx(), message->GetDy(), message->GetModifier());
    });
}

void BrowserComponent::OnNavigationInputStep(MwNavigationInputMessage* message)
{
    WithView(message->GetBrowserKey(), Dirty::No, [&](BrowserView& view, BrowserContext&) {
        view.ContinueDrag(message->GetDx(), message->GetDy(), message->GetModifier());
    });
}

void BrowserComponent::OnNavigationInputEnd(MwBrowserMessage* message)
{
    WithView(message->GetBrowserKey(), Dirty::No,
        [](BrowserView& view, BrowserContext&) { view.EndDrag(); });
}

void BrowserComponent::OnBindViewpointByDescription(MwBindViewpointByDescriptionMessage* message)
{
    WithView(message->GetBrowserKey(), Dirty::No, [&](BrowserView&, BrowserContext& context) {
        context.GetWorldState().BindViewpointByDescription(message->GetDescription().View());
    });
}

void BrowserComponent::OnSetActiveBrowser(MwSetActiveBrowserMessage* message)
{
    m_activeBrowserKey = message->GetBrowserKey();
}

void BrowserComponent::OnDisableRendering(MwBrowserMessage* message)
{
    if (InstanceEntry* entry = FindInstance(message->GetBrowserKey()))
        ++entry->renderingDisabled;
}

void BrowserComponent::OnEnableRendering(MwBrowserMessage* message)
{
    InstanceEntry* entry = FindInstance(message->GetBrowserKey());
    if (!entry)
        return;
    if (entry->renderingDisabled > 0)
        --entry->renderingDisabled;
    entry->dirty = true;
}

// Scene requests.

void BrowserComponent::ClearPassLists()
{
    m_passEventIns.clear();
    m_passEventOuts.clear();
}

void BrowserComponent::OnSendEventIn(MwSendEventInMessage* message)
{
    WithBrowser(message->GetBrowserKey(), [&](BrowserContext&) {
        const bool inCascade = message->IsFromRegisteredThread();
        const EventInTarget* target = message->GetTarget();
        if (inCascade) {
            // Only a registered thread's first value for one target in a pass is queued.
            if (std::find(m_passEventIns.begin(), m_passEventIns.end(), target)
                != m_passEventIns.end())
                return;
            m_passEventIns.push_back(target);
        }
        std::unique_ptr<FieldValue> value = message->TakeValue();
        if (value)
            message->GetNode()->QueueEvent(message->GetField(), std::move(value), inCascade);
    });
}

void BrowserComponent::OnSendEventOut(MwFieldValueMessage* message)
{
    WithBrowser(message->GetBrowserKey(), [&](BrowserContext&) {
        const bool inCascade = message->IsFromRegisteredThread();
        const std::pair<const Node*, int32_t> slot { message->GetNode(), message->GetField() };
        if (inCascade) {
            if (std::find(m_passEventOuts.begin(), m_passEventOuts.end(), slot)
                != m_passEventOuts.end())
                return;
            m_passEventOuts.push_back(slot);
        }
        if (const FieldValue* value = message->GetValue())
            message->GetNode()->SetEventOut(message->GetField(), *value, inCascade);
    });
}

void BrowserComponent::OnSetFieldValue(MwFieldValueMessage* message)
{
    WithBrowser(message->GetBrowserKey(), [&](BrowserContext&) {
        if (const FieldValue* value = message->GetValue())
            message->GetNode()->SetFieldCopy(message->GetField(), *value);
    });
}

void BrowserComponent::OnSetDescription(MwSetDescriptionMessage* message)
{
    WithBrowser(message->GetBrowserKey(), [&](BrowserContext& context) {
        const std::string text(message->GetText().View());
        PostToUI([&](UIComponent& ui) {
            ui.PostDescription(context.GetWorldState().GetBrowserKey(), text);
        });
    });
}

void BrowserComponent::OnRegisterPickNode(MwRegisterPickNodeMessage* message)
{
    WithView(message->GetBrowserKey(), Dirty::No,
        [&](BrowserView& view, BrowserContext&) { view.AddPickable(message->GetNode()); });
}

void BrowserComponent::OnSetWorldReady(MwBrowserFlagMessage* message)
{
    WithView(message->GetBrowserKey(), Dirty::Yes,
        [&](BrowserView& view, BrowserContext&) { view.SetWorldReady(message->IsOn()); });
}

void BrowserComponent::OnReapplyNavigationInfo(MwBrowserMessage* message)
{
    WithBrowser(message->GetBrowserKey(),
        [](BrowserContext& context) { context.GetWorldState().ReapplyNavigationInfo(); });
}

void BrowserComponent::OnShowCreditsWorld(MwBrowserApiKeyMessage* message)
{
    const BrowserKey browserKey = message->GetBrowserKey();
    MwComponent* compiler = FindCompileComponent();
    if (!compiler || !HasInstance(browserKey))
        return;
    std::string baseUrl;
    {
        BrowserSelection selection(browserKey);
        if (!selection)
            return;
        Url* base = selection.Get()->GetWorldState().GetBaseUrl();
        baseUrl = base && base->GetText() ? base->GetText() : "";
    }
    // Waits for the compile component, whose jobs never wait for this thread.
    RefPtr<MwMessage> reply = compiler->PostAndWait(
        new MwCompileStringRequest(browserKey, CreditsWorldText(), baseUrl, nullptr));
    auto* result = As<MwCompileResult>(reply.Get());
    if (!result || !result->GetRoot() || !HasInstance(browserKey))
        return;
    // Loads started for the world before are not shown any more.
    StampInstance(browserKey);
    PostSetScene(browserKey, result->GetRoot());
}

// Synchronous queries.

void BrowserComponent::OnSimulationSync(MwSimulationSyncMessage* message)
{
    Reply(message, nullptr);
}

void BrowserComponent::OnGetNodeByName(MwGetNodeByNameMessage* message)
{
    if (!HasInstance(message->GetBrowserKey())) {
        Reply(message, nullptr);
        return;
    }
    RefPtr<Node> node;
    {
        BrowserSelection selection(message->GetBrowserKey());
        if (selection)
            node = selection.Get()->GetWorldState().FindDefNode(message->GetName().View());
    }
    Reply(message, new MwNodeReply(node.Get()));
}

void BrowserComponent::OnVisitWorld(MwVisitWorldRequest* message)
{
    if (!HasInstance(message->GetBrowserKey())) {
        Reply(message, nullptr);
        return;
    }
    {
        BrowserSelection selection(message->GetBrowserKey());
        if (selection)
            message->Visit(selection.Get()->GetWorldState().GetSceneRoot());
    }
    Reply(message, new MwDoneReply);
}

// EventOut observers and nested waits.

void BrowserComponent::OnAdviseEventOut(MwAdviseEventOutMessage* message)
{
    const BrowserKey browserKey = message->GetBrowserKey();
    if (!HasInstance(browserKey) || !message->GetObserver() || !message->GetField())
        return;
    BrowserSelection selection(browserKey);
    FieldSlot* slot = message->GetField()->GetSlot();
    if (!selection || !slot)
        return;
    auto found = FindAdvise(browserKey, message->GetObserver(), slot);
    if (found != m_advise.end()) {
        if ((*found)->userData == message->GetUserData())
            return;
        RemoveAdvise(found);
    }
    auto entry = std::make_unique<AdviseEntry>(
        AdviseEntry { this, browserKey, RefPtr<EventOutObserver>(message->GetObserver()),
            RefPtr<EventOutTarget>(message->GetField()), slot, message->GetUserData() });
    // After the slot's routes and earlier listeners, which run first.
    slot->AddListener(&BrowserComponent::DeliverEventOut, entry.get());
    m_advise.push_back(std::move(entry));
}

void BrowserComponent::OnUnadviseEventOut(MwUnadviseEventOutMessage* message)
{
    const BrowserKey browserKey = message->GetBrowserKey();
    if (!HasInstance(browserKey)) {
        Reply(message, nullptr);
        return;
    }
    int32_t removed = 0;
    {
        BrowserSelection selection(browserKey);
        FieldSlot* slot = message->GetField() ? message->GetField()->GetSlot() : nullptr;
        auto found = FindAdvise(browserKey, message->GetObserver(), slot);
        if (selection && slot && found != m_advise.end()) {
            RemoveAdvise(found);
            removed = 1;
        }
    }
    Reply(message, new MwIntReply(removed));
}

std::vector<std::unique_ptr<BrowserComponent::AdviseEntry>>::iterator BrowserComponent::FindAdvise(
    BrowserKey browserKey, const EventOutObserver* observer, const FieldSlot* slot)
{
    return std::find_if(m_advise.begin(), m_advise.end(), [&](const auto& entry) {
        return entry->browserKey == browserKey && entry->observer.Get() == observer
            && entry->slot == slot;
    });
}

std::vector<std::unique_ptr<BrowserComponent::AdviseEntry>>::iterator
BrowserComponent::RemoveAdvise(std::vector<std::unique_ptr<AdviseEntry>>::iterator entry)
{
    (*entry)->slot->RemoveListener(&BrowserComponent::DeliverEventOut, entry->get());
    return m_advise.erase(entry);
}

void BrowserComponent::DeliverEventOut(FieldSlot&, void* data)
{
    const AdviseEntry& entry = *static_cast<AdviseEntry*>(data);
    // A request handled during the wait may remove the entry, and with it the last reference to
    // the node that is sending: the notification keeps its own.
    BrowserComponent& self = *entry.owner;
    const BrowserKey browserKey = entry.browserKey;
    const RefPtr<EventOutObserver> observer = entry.observer;
    const RefPtr<EventOutTarget> field = entry.field;
    void* const userData = entry.userData;
    BrowserSelection selection(browserKey);
    if (!selection)
        return;
    const double now = selection.Get()->GetWorldState().GetEventManager().GetNow();
    bool posted = false;
    PostToUI([&](UIComponent& ui) {
        ui.PostEventOutCallback(observer.Get(), field.Get(), now, userData);
        posted = true;
    });
    if (posted)
        self.WaitForUIReply();
}

void BrowserComponent::SettleMedia(double seconds)
{
    BrowserContext* browser = BrowserContext::Current();
    if (!browser)
        return;
    WallClock clock;
    for (WorldMedia* media : browser->GetWorldState().GetMedia())
        (void)media->WaitUntilPosted(std::max(seconds - clock.Now(), 0.0));
    // Only what is queued now: the queue is this thread's to empty, and a result handled here
    // may lead to more.
    for (int32_t left = QueueCount(); left > 0; --left) {
        MwMessage* message = PopNext(false);
        if (!message)
            return;
        const bool loadResult = IsA<MwDecodeResult>(message) || IsA<MwSoundData>(message)
            || IsA<MwFileReady>(message);
        if (loadResult || !m_waitRing.Push(message))
            MwComponent::Dispatch(message);
    }
}

bool BrowserComponent::IsAllowedDuringWait(const MwMessage* message) const
{
    if (IsA<MwBrowserApiMessage>(message) || IsA<MwBrowserApiRequest>(message))
        return true;
    // A world load's result would replace the world whose cascade stands still in the wait: it
    // waits for the end of the pass. Inline and node-creation results are handled.
    if (const auto* result = As<MwCompileResult>(const_cast<MwMessage*>(message))) {
        const auto* load = As<MwCompileUrlMessage>(result->GetCookie());
        return !load || IsA<MwCreateVrmlTarget>(load->GetCookie());
    }
    return false;
}

MwMessage* BrowserComponent::NextMessageOfWait()
{
    for (;;) {
        MwMessage* message = PopNext(false);
        if (!message || IsA<MwEventOutCallbackDoneMessage>(message)
            || IsA<MwScriptCallDoneMessage>(message))
            return message;
        if (IsAllowedDuringWait(message) || !m_waitRing.Push(message))
            MwComponent::Dispatch(message);
    }
}

void BrowserComponent::WaitForUIReply()
{
    // No time limit: the UI thread answers every notification, since its own waits for this
    // thread run its queue, and the system stops only after every browser has unregistered, a
    // request handled outside any wait. Acknowledgements are not matched to notifications: the UI
    // side answers in order, so each ends the innermost wait.
    ++m_uiWaits;
    struct Depth {
        int32_t& waits;
        ~Depth() { --waits; }
    } depth { m_uiWaits };
    for (;;) {
        if (m_earlyAcknowledgements > 0) {
            --m_earlyAcknowledgements;
            return;
        }
        MwMessage* message = NextMessageOfWait();
        if (!message)
            return;
        if (IsA<MwEventOutCallbackDoneMessage>(message)) {
            message->Release();
            return;
        }
        // A script call that ended while this wait ran, for the wait of an outer frame.
        m_finishedCalls.push_back(static_cast<MwScriptCallDoneMessage*>(message)->GetCallId());
        message->Release();
    }
}

void BrowserComponent::WaitForScriptCall(int32_t callId)
{
    // No time limit: the script's thread posts the end of every call it was given, and scripts
    // are shut down before their browser unregisters.
    for (;;) {
        auto finished = std::find(m_finishedCalls.begin(), m_finishedCalls.end(), callId);
        if (finished != m_finishedCalls.end()) {
            m_finishedCalls.erase(finished);
            return;
        }
        MwMessage* message = NextMessageOfWait();
        if (!message)
            return;
        if (auto* done = As<MwScriptCallDoneMessage>(message))
            m_finishedCalls.push_back(done->GetCallId());
        else if (m_uiWaits > m_earlyAcknowledgements)
            ++m_earlyAcknowledgements; // for a UI wait that this script wait runs inside
        message->Release();
    }
}

// Load results.

void BrowserComponent::ReplaceWorld(BrowserContext& context, InstanceEntry& entry, Node* root)
{
    // Every result still under way for the old world now finds another serial.
    entry.serial = NextSerial();
    entry.dirty = true;
    if (BrowserView* view = context.GetView()) {
        view->SetSceneReady(false);
        view->SetWorld(root);
        return;
    }
    // Without a view the world is still shown and runs: the view would put it in place.
    WorldState& world = context.GetWorldState();
    world.Reset();
    world.ShowScene(root);
    world.OnWorldShown();
}

void BrowserComponent::OnWorldUrlOpened(MwWorldUrlOpenedMessage* message)
{
    const BrowserKey browserKey = message->GetBrowserKey();
    InstanceEntry* entry = FindInstance(browserKey);
    MwComponent* compile = FindCompileComponent();
    if (!entry || !compile)
        return;
    // The base URL changes when this world is shown, not now: an earlier world may still come.
    ++entry->loadCounter;
    compile->Post(new MwCompileUrlMessage(
        browserKey, message->GetUrl().View(), entry->loadCounter, this, message));
}

void BrowserComponent::OnCompileResult(MwCompileResult* result)
{
    MwObject* cookie = result->GetCookie();
    if (auto* request = As<MwCompileInlineMessage>(cookie)) {
        const BrowserKey browserKey = request->GetBrowserKey();
        if (HasInstancePair(browserKey, request->GetSerial())) {
            {
                BrowserSelection selection(browserKey);
                if (selection && request->GetTarget()) {
                    Node* root = result->GetRoot();
                    if (root)
                        root->Initialize();
                    request->GetTarget()->OnUrlLoaded(root, request->GetUrl().View());
                }
            }
            MarkInstanceDirty(browserKey);
        }
        request->ReleaseInlineNode();
        return;
    }
    auto* request = As<MwCompileUrlMessage>(cookie);
    if (!request)
        return;
    if (auto* target = As<MwCreateVrmlTarget>(request->GetCookie())) {
        DeliverCreatedNodes(*target, result->GetRoot());
        return;
    }
    const BrowserKey browserKey = request->GetBrowserKey();
    InstanceEntry* entry = FindInstance(browserKey);
    // A later load started meanwhile: its world wins, whichever compile finishes first.
    if (!entry || request->GetLoadStamp() != entry->loadCounter)
        return;
    BrowserSelection selection(browserKey);
    if (!selection)
        return;
    PostToUI([browserKey](UIComponent& ui) { ui.PostSplashReset(browserKey); });
    BrowserContext& context = *selection.Get();
    RefPtr<Url> baseUrl(new Url(request->GetUrl().View()));
    context.GetWorldState().SetBaseUrl(baseUrl.Get());
    context.SetBaseUrl(baseUrl.Get());
    ReplaceWorld(context, *entry, result->GetRoot());
}

MwLoadTag* BrowserComponent::CurrentTag(MwMessage& answer) const
{
    MwLoadTag* tag = FindLoadTag(answer.GetCookie());
    if (!tag || !HasInstancePair(tag->GetBrowserKey(), tag->GetSerial()) || !tag->IsCurrent())
        return nullptr;
    return tag;
}

void BrowserComponent::OnDecodeResult(MwDecodeResult* result)
{
    MwLoadTag* tag = CurrentTag(*result);
    if (!tag)
        return;
    {
        BrowserSelection selection(tag->GetBrowserKey());
        if (selection)
            tag->OnDecodeResult(*result);
    }
    MarkInstanceDirty(tag->GetBrowserKey());
}

void BrowserComponent::OnMediaFileReady(MwFileReady* message)
{
    MwLoadTag* tag = CurrentTag(*message);
    if (!tag)
        return;
    BrowserSelection selection(tag->GetBrowserKey());
    if (selection)
        tag->OnFileReady(*message);
}

void BrowserComponent::OnSoundData(MwSoundData* message)
{
    // The samples go with the message when nobody takes them.
    MwLoadTag* tag = CurrentTag(*message);
    if (!tag)
        return;
    BrowserSelection selection(tag->GetBrowserKey());
    if (selection)
        tag->OnSoundData(*message);
}

void BrowserComponent::PostStreamHeader(
    MwStreamTag* tag, uint32_t stream, int32_t type, const std::array<uint8_t, 64>& block)
{
    Post(new MwStreamHeaderMessage(
        tag, stream, type, block, MwHandlerOf<&BrowserComponent::OnStreamHeader>));
}

void BrowserComponent::PostStreamInfo(
    MwStreamTag* tag, uint32_t stream, int32_t time, std::vector<uint8_t> bytes)
{
    Post(new MwStreamInfoMessage(
        tag, stream, time, std::move(bytes), MwHandlerOf<&BrowserComponent::OnStreamInfo>));
}

void BrowserComponent::PostStreamValue(MwStreamTag* tag, uint32_t stream, int32_t value)
{
    Post(new MwStreamValueMessage(
        tag, stream, value, 0, MwHandlerOf<&BrowserComponent::OnStreamValue>));
}

void BrowserComponent::PostStreamNotify(
    MwStreamTag* tag, uint32_t stream, int32_t value, int32_t second)
{
    Post(new MwStreamValueMessage(
        tag, stream, value, second, MwHandlerOf<&BrowserComponent::OnStreamNotify>));
}

void BrowserComponent::PostStreamMark(MwStreamTag* tag, uint32_t stream)
{
    Post(new MwStreamMessage(tag, stream, MwHandlerOf<&BrowserComponent::OnStreamMark>));
}

template <typename Deliver>
void BrowserComponent::DeliverToStreamTag(MwMessage& message, Deliver&& deliver)
{
    auto* tag = As<MwStreamTag>(CurrentTag(message));
    if (!tag)
        return;
    BrowserSelection selection(tag->GetBrowserKey());
    if (selection)
        deliver(*tag);
}

void BrowserComponent::OnStreamHeader(MwStreamHeaderMessage* message)
{
    DeliverToStreamTag(*message, [message](MwStreamTag& tag) {
        tag.OnStreamHeader(message->GetStream(), message->GetType(), message->GetBlock());
    });
}

void BrowserComponent::OnStreamInfo(MwStreamInfoMessage* message)
{
    DeliverToStreamTag(*message, [message](MwStreamTag& tag) {
        tag.OnStreamData(message->GetStream(), message->GetTime(), message->GetBytes());
    });
}

void BrowserComponent::OnStreamValue(MwStreamValueMessage* message)
{
    DeliverToStreamTag(*message, [message](MwStreamTag& tag) {
        tag.OnStreamValue(message->GetStream(), message->GetValue());
    });
}

void BrowserComponent::OnStreamNotify(MwStreamValueMessage* message)
{
}

void BrowserComponent::OnStreamMark(MwStreamMessage* message)
{
    DeliverToStreamTag(
        *message, [message](MwStreamTag& tag) { tag.OnStreamMark(message->GetStream()); });
}

MwLoadTag* FindLoadTag(MwObject* cookie)
{
    // Requests chain their requesters' cookies: a decode request's cookie is the tag, a loader
    // request's cookie the decode request.
    for (int depth = 0; cookie && depth < 8; ++depth) {
        if (auto* tag = As<MwLoadTag>(cookie))
            return tag;
        auto* message = As<MwMessage>(cookie);
        cookie = message ? message->GetCookie() : nullptr;
    }
    return nullptr;
}

} // namespace orbisk

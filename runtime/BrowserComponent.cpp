#include "runtime/BrowserComponent.h"

#include "core/EventManager.h"
#include "core/FieldSlot.h"
#include "core/FieldValue.h"
#include "core/MessageIds.h"
#include "core/Node.h"
#include "core/NodeReaper.h"
#include "core/SceneContext.h"
#include "core/Url.h"
#include "platform/sys/Clock.h"
#include "runtime/BrowserApi.h"
#include "runtime/BrowserContext.h"
#include "runtime/BrowserPort.h"
#include "runtime/BrowserTable.h"
#include "runtime/BrowserView.h"
#include "runtime/BrowserWorkBudget.h"
#include "runtime/CreditsWorld.h"
#include "runtime/LoadMessages.h"
#include "runtime/MwCreateVrmlTarget.h"
#include "runtime/MwSystem.h"
#include "runtime/RuntimeHooks.h"
#include "runtime/StreamMessages.h"
#include "runtime/UIApi.h"
#include "runtime/UIComponent.h"
#include "runtime/WorldState.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace orbisk {

namespace {

constexpr uint32_t kIdleWaitMs = 200;
// While a button is held the view may move without any new message (a study step is due, a held
// walk goes on): an idle pass then waits only this long for one.
constexpr uint32_t kHeldPointerWaitMs = 10;
// After a pass whose events drew nothing (a running TimeSensor that drives only a script) the
// next pass is due as soon as a frame would have been: the wait is as short.
constexpr uint32_t kUnseenWorkWaitMs = 10;
constexpr uint32_t kBusyBudgetMs = 800;
// The longest a scene step waits for the world's movies to catch up with its clock.
constexpr double kMediaSettleSeconds = 10.0;
// The palette messages of the view window.
constexpr uint32_t kQueryNewPalette = 783;
constexpr uint32_t kPaletteChanged = 785;

const MwComponent::HandlerEntry kHandlers[] = {
    { &MwAnswer<CompileRequests::CompileUrl>::kTypeId,
        MwHandlerOf<&BrowserComponent::OnWorldCompiled> },
    { &MwAnswer<CompileRequests::CompileInline>::kTypeId,
        MwHandlerOf<&BrowserComponent::OnInlineCompiled> },
    { &DecodeResult::kTypeId, MwHandlerOf<&BrowserComponent::OnDecodeResult> },
    { &FileReady::kTypeId, MwHandlerOf<&BrowserComponent::OnMediaFileReady> },
    { &SoundData::kTypeId, MwHandlerOf<&BrowserComponent::OnSoundData> },
    { &RawDataResult::kTypeId, MwHandlerOf<&BrowserComponent::OnRawDataResult> },
};

template <typename Post> void PostToUI(MwSystem* system, Post&& post)
{
    if (UIComponent* ui = system ? system->GetUIComponent() : nullptr)
        post(*ui);
}

// A pointer's press, release or move is one step of the selected world with every sensor event it
// makes and everything those cause.
template <typename Action> void AsOneAction(Action&& action)
{
    SceneContext* context = SceneContext::Current();
    EventManager* manager = context ? context->GetEventManager() : nullptr;
    if (manager)
        manager->RunOutsideAction(manager->ReadClock(), action);
    else
        action();
}

} // namespace

CompileService* BrowserComponent::FindCompileComponent() const
{
    return GetSystem() ? GetSystem()->Get<CompileService>() : nullptr;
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
    // Let go of only while an idle pass waits.
    m_sceneHold.lock();
    // A renderer that cannot draw has said why; the worlds still run.
    RuntimeHooks::Get().GetRenderer().start();
    NodeReaper::Claim(
        [](void* self) {
            static_cast<BrowserComponent*>(self)->Post<BrowserControl::ReapNodes>(nullptr);
        },
        this);
}

void BrowserComponent::OnThreadEnd()
{
    // Before the renderer goes: the nodes free their render objects.
    NodeReaper::Disclaim();
    RuntimeHooks::Get().GetRenderer().end();
    m_sceneHold.unlock();
}

// The pass.

void BrowserComponent::Run()
{
    // Each pass gives every browser's scripts their budget anew, for the messages it handles and
    // for its cascade; a browser whose scripts took more in the last one gives way to the others.
    const double now = SystemSeconds();
    const bool shared = m_instances.size() > 1;
    m_serverLibraryWaitLeft = BrowserWorkBudget::GetSecondsPerPass();
    for (const InstanceEntry& entry : m_instances) {
        const BrowserContext* context = BrowserTable::Find(entry.browserKey);
        if (BrowserWorkBudget* budget = context ? context->GetWorkBudget() : nullptr)
            budget->StartPass(now, shared);
    }
    m_inBudget = true;
    // The message that ended an idle wait is seldom alone: what came with it is handled in this
    // pass too, or a world whose passes draw nothing (a script that sets an Inline's url each
    // frame) would leave all but one of its answers for the passes after, and more each pass.
    if (m_previousPassIdle)
        DispatchWhileIdle();
    DispatchFor(kBusyBudgetMs);
    m_inBudget = false;
    ClearPassLists();
    // Every message taken so far is handled, but for those a nested wait set aside: without such,
    // the cascades below settle them all.
    const uint64_t takenBeforePass = TakenCount();
    const bool nothingSetAside = m_waitRing.IsEmpty();
    // The queries set aside are answered after the cascades when what came before them is
    // settled by then: everything taken before the cascades, up to the first message set aside.
    const uint64_t settledByCascades = nothingSetAside ? takenBeforePass : m_firstSetAside - 1;

    bool idle = true;
    m_unseenWork = false;
    // Keys, not entries: a handler run inside a browser's work may register or unregister one.
    std::vector<BrowserKey> keys;
    keys.reserve(m_instances.size());
    for (const InstanceEntry& entry : m_instances)
        keys.push_back(entry.browserKey);
    bool outsideLeft = false;
    for (BrowserKey browserKey : keys) {
        if (TickBrowser(browserKey))
            idle = false;
        if (HasOutsideEventsLeft(browserKey))
            outsideLeft = true;
    }
    m_passHeld.clear();
    // A world's cascade left outside events for the next pass: the pass comes at once, and a
    // read waits until they are handled, since it must see them.
    if (outsideLeft) {
        idle = false;
        m_unseenWork = true;
    }
    m_previousPassIdle = idle;
    UpdateSoundListener();
    if (nothingSetAside && !outsideLeft)
        m_settled = takenBeforePass;

    DispatchRing(m_waitRing);
    // Outside events left for the next pass: every query waits, since it must see them.
    if (!outsideLeft)
        AnswerQueriesUpTo(settledByCascades + 1);
    // Whatever other threads keep sending, a query whose sender's own writes have all run is
    // answered.
    AnswerQueriesOfHandledSenders();
    // The queries left wait for the next pass's cascades, which come at once.
    if (!m_endOfPassRing.IsEmpty())
        m_previousPassIdle = false;
}

bool BrowserComponent::HasOutsideEventsLeft(BrowserKey browserKey)
{
    const InstanceEntry* entry = FindInstance(browserKey);
    BrowserContext* context = BrowserTable::Find(browserKey);
    // A browser its host steps handles them in its next step.
    return entry && context && !entry->steppedByHost && context->GetView()
        && context->GetWorldState().HasOutsideEvents();
}

bool BrowserComponent::TickBrowser(BrowserKey browserKey)
{
    InstanceEntry* entry = FindInstance(browserKey);
    BrowserSelection selection(browserKey);
    if (!entry || !selection)
        return false;
    BrowserContext& context = *selection.Get();
    // Places given back since the last pass go to the requests waiting for them.
    SubmitWaitingRequests(context);
    BrowserView* view = context.GetView();
    if (entry->pendingResize) {
        const auto [width, height] = *entry->pendingResize;
        entry->pendingResize.reset();
        if (view)
            view->Resize(width, height);
    }
    if (!view)
        return false;

    // The latest pointer is applied in every pass, so a held navigation drag keeps moving.
    if (m_pointer.browserKey == browserKey)
        AsOneAction([&] { view->OnMouseMove(m_pointer.x, m_pointer.y, m_pointer.flags); });
    bool cascaded = false;
    if (!entry->steppedByHost) {
        view->StepTransition();
        const WorldState::CascadeWork work = context.GetWorldState().RunEventCascade();
        // The URLs the cascade left its Inlines and media with are asked for now, not in the next
        // pass.
        context.SubmitLoadRequests();
        // Events that reached only nodes that draw nothing (scripts, sensors, sounds) need no
        // frame of their own: a host's reads and observers do not wait for one.
        cascaded = work == WorldState::CascadeWork::kSeen
            || (work == WorldState::CascadeWork::kUnseen && view->SceneChangedSinceFrame());
        if (work == WorldState::CascadeWork::kUnseen)
            m_unseenWork = true;
    }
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

// Sound follows the keyboard focus: the active browser is heard, from where its view's camera is.
void BrowserComponent::UpdateSoundListener()
{
    const RuntimeHooks::SoundListenerStep step = RuntimeHooks::Get().GetSoundListenerStep();
    if (!step)
        return;
    BrowserSelection selection(m_activeBrowserKey);
    BrowserView* view = selection ? selection.Get()->GetView() : nullptr;
    RuntimeHooks::ListenerPose pose;
    Node* viewpoint = nullptr;
    const bool posed = view && view->GetCameraPose(pose.position, pose.front, pose.up, viewpoint);
    step(m_activeBrowserKey, posed ? &pose : nullptr);
}

// Giving way.

void BrowserComponent::GiveWay(BrowserKey browserKey)
{
    // Alone, it still takes what came: a browser registered meanwhile is served from now on.
    if (IsGivingWayFor(browserKey))
        return;
    std::vector<BrowserKey> keys;
    std::vector<std::pair<RefPtr<BrowserWorkBudget>, bool>> held;
    for (const InstanceEntry& entry : m_instances) {
        if (IsGivingWayFor(entry.browserKey) || entry.browserKey == browserKey)
            continue;
        // One whose work stands in a nested wait that the call runs inside has no pass: its
        // messages are handled as that wait handles them.
        if (!StandsInWait(entry.browserKey))
            keys.push_back(entry.browserKey);
        // Their calls wait for their own passes: one begun here would hold the call that gives
        // way, and whoever waits for that browser, until it had run its course.
        BrowserWorkBudget* budget = BrowserContext::WorkBudgetOf(entry.browserKey);
        if (budget) {
            held.emplace_back(budget, budget->AreCallsHeld());
            budget->HoldCalls(true);
        }
    }
    m_givingWay.push_back(browserKey);
    // The writes handled meanwhile hold their places until the cascades below have run them.
    std::vector<HeldBytes> outerHeld = std::exchange(m_passHeld, {});
    struct Restore {
        BrowserComponent& self;
        std::vector<std::pair<RefPtr<BrowserWorkBudget>, bool>>& held;
        std::vector<HeldBytes>& outerHeld;
        ~Restore()
        {
            for (auto& [budget, wasHeld] : held)
                budget->HoldCalls(wasHeld);
            self.m_givingWay.pop_back();
            if (self.m_givingWay.empty()) {
                for (const RefPtr<BrowserWorkBudget>& budget : self.m_heldSinceGivingWay)
                    budget->HoldCalls(false);
                self.m_heldSinceGivingWay.clear();
            }
            self.m_passHeld = std::move(outerHeld);
        }
    } restore { *this, held, outerHeld };

    // What was set aside for browsers that no longer stand still comes first, in its order; the
    // rest keeps its place.
    const bool setAsideBefore = !m_waitRing.IsEmpty();
    const uint64_t firstSetAside = m_firstSetAside;
    for (int32_t left = m_waitRing.Count(); left > 0; --left) {
        MwMessage* message = m_waitRing.Pop();
        if (!WaitsWhileGivingWay(message) || !m_waitRing.Push(message))
            MwComponent::Dispatch(message);
    }
    if (setAsideBefore && !m_waitRing.IsEmpty())
        m_firstSetAside = firstSetAside;
    // Only what is queued now: a handler that gives way in turn takes from the same queue.
    for (int32_t left = QueueCount(); left > 0; --left) {
        MwMessage* message = PopQueued(false);
        if (!message)
            break;
        HandleWhileGivingWay(message);
    }
    // The others' passes: their queries taken before are answered after them, as at the end of
    // a pass, but for a browser whose cascade left outside events for the next.
    const uint64_t takenBeforePasses = TakenCount();
    std::vector<BrowserKey> settled;
    for (BrowserKey key : keys) {
        TickBrowser(key);
        if (!HasOutsideEventsLeft(key))
            settled.push_back(key);
    }
    m_passHeld.clear();
    for (int32_t left = m_endOfPassRing.Count(); left > 0; --left) {
        auto* query = As<MwNodeQueryRequest>(m_endOfPassRing.Pop());
        const std::optional<BrowserKey> addressee = AddresseeOf(query);
        const bool answered = addressee && *addressee && !IsGivingWayFor(*addressee)
            && (query->IsSendersWorkHandled()
                || (query->GetQueuePlace() <= takenBeforePasses
                    && std::find(settled.begin(), settled.end(), *addressee) != settled.end()));
        if (answered || !m_endOfPassRing.Push(query))
            MwComponent::Dispatch(query);
    }
}

bool BrowserComponent::IsGivingWayFor(BrowserKey browserKey) const
{
    return std::find(m_givingWay.begin(), m_givingWay.end(), browserKey) != m_givingWay.end();
}

std::optional<BrowserKey> BrowserComponent::AddresseeOf(MwMessage* message)
{
    if (const auto* call = dynamic_cast<const BrowserAddressed*>(message))
        return call->GetBrowserKey();
    if (auto* answer = As<MwAnswer<CompileRequests::CompileUrl>>(message)) {
        MwCall<CompileRequests::CompileUrl>* request = answer->GetRequest();
        if (!request)
            return nullptr;
        if (const auto* target = As<MwCreateVrmlTarget>(request->GetCookie()))
            return target->GetBrowserKey();
        return std::get<0>(request->GetArguments());
    }
    if (auto* answer = As<MwAnswer<CompileRequests::CompileInline>>(message)) {
        MwCall<CompileRequests::CompileInline>* request = answer->GetRequest();
        return request ? std::get<0>(request->GetArguments()) : nullptr;
    }
    return std::nullopt;
}

bool BrowserComponent::WaitsWhileGivingWay(MwMessage* message) const
{
    const std::optional<BrowserKey> addressee = AddresseeOf(message);
    // A host's step of its world's clock runs that world's calls: it waits too. What addresses
    // a browser whose work stands in a nested wait is taken as that wait takes it.
    return !addressee || !*addressee || IsGivingWayFor(*addressee)
        || IsA<BrowserCall<BrowserControl::StepScene>>(message)
        || (StandsInWait(*addressee) && !IsAllowedDuringWait(message));
}

void BrowserComponent::HandleWhileGivingWay(MwMessage* message)
{
    if (IsA<MwCall<BrowserControl::EventOutCallbackDone>>(message)
        || IsA<MwCall<BrowserControl::ScriptCallDone>>(message)) {
        KeepForWaits(message);
        return;
    }
    const bool standsStill = WaitsWhileGivingWay(message);
    auto* query = As<MwNodeQueryRequest>(message);
    // As in a nested wait, the thread the wait waits for has its queries answered at once.
    const bool atOnce = !query || IsAnsweredAtOnce(*query)
        || (query->IsFromAwaitedThread() && !m_nestedWaits.empty());
    if (!standsStill && atOnce) {
        MwComponent::Dispatch(message);
        return;
    }
    // What is set aside inside a nested wait is taken up by the wait once the call has gone on:
    // what the thread it waits for asks may be among it.
    m_setAsideInWait = m_setAsideInWait || !m_nestedWaits.empty();
    if (!query) {
        if (!SetAside(message))
            MwComponent::Dispatch(message);
        return;
    }
    query->SetQueuePlace(TakenCount());
    if (!m_endOfPassRing.Push(query))
        MwComponent::Dispatch(query);
}

void BrowserComponent::TakeUpSetAside()
{
    if (!m_setAsideInWait)
        return;
    // Once no call gives way, nothing set aside stands still for one any more.
    m_setAsideInWait = !m_givingWay.empty();
    for (int32_t left = m_waitRing.Count(); left > 0; --left) {
        MwMessage* message = m_waitRing.Pop();
        const std::optional<BrowserKey> addressee = AddresseeOf(message);
        const bool taken = addressee && *addressee && IsAllowedDuringWait(message);
        if (taken || !m_waitRing.Push(message))
            MwComponent::Dispatch(message);
    }
    for (int32_t left = m_endOfPassRing.Count(); left > 0; --left) {
        auto* query = As<MwNodeQueryRequest>(m_endOfPassRing.Pop());
        const std::optional<BrowserKey> addressee = AddresseeOf(query);
        const bool taken = addressee && *addressee && !IsGivingWayFor(*addressee)
            && (query->IsFromAwaitedThread() || IsAnsweredAtOnce(*query));
        if (taken || !m_endOfPassRing.Push(query))
            MwComponent::Dispatch(query);
    }
}

// While every browser is idle the scene stays as the last pass left it until a message changes
// it, so node queries that arrive before any other message are answered at once: the end of the
// pass would answer them from the same scene. The first other message (or a sync, which waits
// for the pass) ends the wait as before.
void BrowserComponent::DispatchWhileIdle()
{
    WallClock clock;
    const uint32_t wait
        = m_heldPointer ? kHeldPointerWaitMs : (m_unseenWork ? kUnseenWorkWaitMs : kIdleWaitMs);
    m_answerQueriesAtOnce = true;
    while (m_answerQueriesAtOnce) {
        const double left = wait - clock.Now() * 1000.0;
        MwMessage* message
            = left > 0 ? TakeWhileIdle(static_cast<uint32_t>(std::ceil(left))) : nullptr;
        if (!message)
            break;
        const uint64_t taken = TakenCount();
        const bool settledBefore = m_settled + 1 == taken;
        Dispatch(message);
        // A query answered at once changed nothing: it is settled as well.
        if (settledBefore && m_answerQueriesAtOnce && TakenCount() == taken)
            m_settled = taken;
    }
    m_answerQueriesAtOnce = false;
}

MwMessage* BrowserComponent::TakeWhileIdle(uint32_t milliseconds)
{
    // A pass driven by a thread other than the component's own (a test's) holds nothing.
    const bool held = m_sceneHold.owns_lock();
    if (held) {
        m_waitsIdle = true;
        m_sceneHold.unlock();
    }
    MwMessage* message = TryPopNext(milliseconds, true);
    if (held) {
        m_wantsSceneLock.store(true, std::memory_order_relaxed);
        m_sceneHold.lock();
        m_wantsSceneLock.store(false, std::memory_order_relaxed);
        m_waitsIdle = false;
    }
    return message;
}

std::unique_lock<std::mutex> BrowserComponent::HoldIdleScene()
{
    ORBISK_ASSERT(!IsComponentThread() && "the browser thread answers its own reads at once");
    // The browser thread takes its lock back before any reader: readers never keep it waiting.
    if (m_wantsSceneLock.load(std::memory_order_relaxed))
        return {};
    std::unique_lock<std::mutex> hold(m_sceneLock, std::try_to_lock);
    if (hold && (!m_waitsIdle || m_settled != PostedCount()))
        hold.unlock();
    return hold;
}

void BrowserComponent::AnswerHeld(
    MwSceneReadRequest& request, const std::unique_lock<std::mutex>& hold)
{
    ORBISK_ASSERT(hold.mutex() == &m_sceneLock && hold.owns_lock() && "a hold of the idle scene");
    request.GetHandler()(*this, request);
}

bool BrowserComponent::IsAnsweredAtOnce(const MwNodeQueryRequest& query)
{
    return query.IsSendersWorkHandled() && !IsA<BrowserCall<SceneApi::SimulationSync>>(&query);
}

void BrowserComponent::Dispatch(MwMessage* message)
{
    if (m_inBudget && IsA<MwNodeQueryRequest>(message)) {
        const bool atOnce = IsAnsweredAtOnce(*As<MwNodeQueryRequest>(message));
        if (atOnce
            || (m_answerQueriesAtOnce && !IsA<BrowserCall<SceneApi::SimulationSync>>(message))) {
            MwComponent::Dispatch(message);
            return;
        }
        m_answerQueriesAtOnce = false;
        As<MwNodeQueryRequest>(message)->SetQueuePlace(TakenCount());
        if (m_endOfPassRing.Push(message))
            return;
    }
    m_answerQueriesAtOnce = false;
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

void BrowserComponent::AnswerQueriesUpTo(uint64_t place)
{
    while (!m_endOfPassRing.IsEmpty()
        && As<MwNodeQueryRequest>(m_endOfPassRing.Oldest())->GetQueuePlace() <= place)
        MwComponent::Dispatch(m_endOfPassRing.Pop());
}

void BrowserComponent::AnswerQueriesOfHandledSenders()
{
    // The others go back in their order.
    for (int32_t left = m_endOfPassRing.Count(); left > 0; --left) {
        MwMessage* query = m_endOfPassRing.Pop();
        if (As<MwNodeQueryRequest>(query)->IsSendersWorkHandled())
            MwComponent::Dispatch(query);
        else if (!m_endOfPassRing.Push(query))
            MwComponent::Dispatch(query);
    }
}

bool BrowserComponent::SetAside(MwMessage* message)
{
    if (m_waitRing.IsEmpty())
        m_firstSetAside = TakenCount();
    return m_waitRing.Push(message);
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

bool BrowserComponent::IsClosing(BrowserKey browserKey) const
{
    for (const std::unique_ptr<BrowserContext>& context : m_contexts) {
        if (context->GetBrowserKey() == browserKey)
            return context->GetPort() && context->GetPort()->AreScriptsStopped();
    }
    return false;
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

template <typename Work> void BrowserComponent::WithView(BrowserKey browserKey, Work&& work)
{
    if (!HasInstance(browserKey))
        return;
    BrowserSelection selection(browserKey);
    if (BrowserView* view = selection ? selection.Get()->GetView() : nullptr)
        work(*view);
}

// The control's requests.

void BrowserComponent::OnRegisterBrowser(BrowserKey browserKey, BrowserPort* port)
{
    if (!browserKey || HasInstance(browserKey))
        return;
    auto context = std::make_unique<BrowserContext>(browserKey, port, this);
    if (!BrowserTable::Add(browserKey, context.get())) {
        const std::string limit = std::to_string(BrowserTable::kMaxBrowsers);
        ReportError(
            browserKey, {}, kSeverityError | kSeverityBringUp, kMsgTooManyBrowsers, { limit });
        return;
    }
    // One that comes while a call gives way begins no call until the give-way has ended, as the
    // browsers before it: its world may be shown meanwhile, and a call begun in the way would
    // hold the one that gives it.
    if (!m_givingWay.empty()) {
        if (BrowserWorkBudget* budget = context->GetWorkBudget()) {
            budget->HoldCalls(true);
            m_heldSinceGivingWay.emplace_back(budget);
        }
    }
    m_contexts.push_back(std::move(context));
    InstanceEntry& entry = m_instances.emplace_back();
    entry.browserKey = browserKey;
    entry.serial = NextSerial();
}

void BrowserComponent::OnUnregisterBrowser(BrowserKey browserKey)
{
    if (!HasInstance(browserKey))
        return;
    // Only this browser's observers go; the others' keep being called and found.
    for (auto entry = m_advise.begin(); entry != m_advise.end();) {
        if ((*entry)->browserKey == browserKey)
            entry = RemoveAdvise(entry);
        else
            ++entry;
    }
    // The instance goes before its world: the Script nodes' shutdowns wait for their scripts, and
    // what those ask meanwhile finds no browser and gets no answer.
    std::erase_if(m_instances,
        [browserKey](const InstanceEntry& entry) { return entry.browserKey == browserKey; });
    {
        BrowserSelection selection(browserKey);
        if (BrowserContext* context = selection.Get())
            context->DestroyAll();
    }
    BrowserTable::RemoveKey(browserKey);
    std::erase_if(m_contexts, [browserKey](const std::unique_ptr<BrowserContext>& context) {
        return context->GetBrowserKey() == browserKey;
    });
    if (m_pointer.browserKey == browserKey)
        m_pointer = Pointer();
    if (m_heldPointer == browserKey)
        m_heldPointer = nullptr;
}

void BrowserComponent::OnAttachView(BrowserContext& context, RmPresentTarget* window, int32_t width,
    int32_t height, std::shared_ptr<const RenderSettings> settings)
{
    if (context.GetView())
        return;
    const RuntimeHooks::Renderer& renderer = RuntimeHooks::Get().GetRenderer();
    ORBISK_ASSERT(renderer.createView && "the renderer installs the views it makes");
    std::unique_ptr<BrowserView> view
        = renderer.createView(window, width, height, std::move(settings));
    if (!view)
        return;
    view->SetWorldState(&context.GetWorldState());
    context.AttachView(std::move(view));
}

std::unique_ptr<DibSnapshot> BrowserComponent::OnDrawSnapshot(
    BrowserContext& context, int32_t width, int32_t height)
{
    // A browser without a view has nothing to draw: an empty answer, not none.
    BrowserView* view = context.GetView();
    if (!view)
        return {};
    view->UpdateSceneContext();
    context.GetWorldState().GetEventManager().ProcessUpdates();
    view->UpdateCamera();
    return view->RenderToDib(width, height);
}

double BrowserComponent::OnStepScene(BrowserContext& context, double seconds, double stopAt)
{
    InstanceEntry* entry = FindInstance(context.GetBrowserKey());
    BrowserView* view = context.GetView();
    if (!entry || !view)
        return 0;
    seconds = seconds >= 0 ? std::min(seconds, kMaxSceneStepSeconds) : 0;
    WorldState& world = context.GetWorldState();
    EventManager& events = world.GetEventManager();
    // The steps follow one another on the scene's time line: the time the host spent between
    // them (drawing the last picture, seconds on a busy machine) is not the scene's. A step of
    // some time after a step goes on from the last one's frame, so that a host may step in
    // pieces.
    const bool followsAStep = entry->steppedByHost;
    const bool goesOn = followsAStep && seconds > 0;
    const double start = followsAStep ? entry->steppedTo : events.ReadClock();
    // A pass between the step and the picture would move the world to the wall clock's time.
    entry->steppedByHost = true;
    const auto steps = static_cast<int64_t>(std::ceil(seconds / kSceneFrameStep));
    bool stopped = false;
    for (int64_t step = goesOn ? 1 : 0; step <= steps && !stopped; ++step) {
        SettleRequests(context);
        // Each frame of the step is a pass for the world's scripts, and as many more as the work
        // they leave waiting takes (a frame that an earlier pass left open ends first): the
        // host's frames are whole whatever the machine's speed, unless the host's time runs out
        // first.
        const double now = start + std::min(static_cast<double>(step) * kSceneFrameStep, seconds);
        do {
            // Once the host's time is up, the calls not yet begun wait: the pass ends with the
            // call under way.
            if (BrowserWorkBudget* budget = context.GetWorkBudget())
                budget->StartPass(stopAt);
            m_serverLibraryWaitLeft = BrowserWorkBudget::GetSecondsPerPass();
            world.RunEventCascade(now);
            stopped = SystemSeconds() >= stopAt;
        } while (!stopped && (world.HasWaitingWork() || events.GetNow() < now));
        view->UpdateSceneContext();
        view->UpdateCamera();
    }
    // A step cut short reached its world's latest frame; the next goes on from there.
    entry->steppedTo
        = stopped ? std::clamp(events.GetNow(), start, start + seconds) : start + seconds;
    context.SubmitLoadRequests();
    // Movies play on threads of their own: their pictures for the new time are taken in, while
    // the host's time lasts.
    SettleMedia(std::clamp(stopAt - SystemSeconds(), 0.0, kMediaSettleSeconds));
    if (BrowserWorkBudget* budget = context.GetWorkBudget())
        budget->EndStep();
    return stopped ? entry->steppedTo - start : seconds;
}

void BrowserComponent::OnHoldSceneClock(BrowserContext& context)
{
    context.GetWorldState().HoldClocks();
}

void BrowserComponent::OnSetScene(BrowserKey browserKey, Node* scene)
{
    InstanceEntry* entry = FindInstance(browserKey);
    if (!entry)
        return;
    BrowserSelection selection(browserKey);
    if (selection)
        ReplaceWorld(*selection.Get(), *entry, scene);
}

Redraw BrowserComponent::OnSetWorldReady(BrowserView& view, bool ready)
{
    view.SetWorldReady(ready);
    return Redraw::Yes;
}

void BrowserComponent::OnSetActiveBrowser(BrowserKey browserKey)
{
    m_activeBrowserKey = browserKey;
}

void BrowserComponent::OnReapplyNavigationInfo(BrowserContext& context)
{
    context.GetWorldState().ReapplyNavigationInfo();
}

// The view's input.

void BrowserComponent::OnMouseDown(BrowserKey browserKey, int32_t x, int32_t y, uint32_t flags)
{
    m_pointer.x = x;
    m_pointer.y = y;
    m_pointer.browserKey = browserKey;
    m_heldPointer = browserKey;
    WithView(browserKey,
        [&](BrowserView& view) { AsOneAction([&] { view.OnButtonDown(x, y, flags); }); });
}

Redraw BrowserComponent::OnMouseUp(BrowserView& view, int32_t x, int32_t y)
{
    // There is one pointer: its release ends the hold whichever view it reaches.
    m_heldPointer = nullptr;
    AsOneAction([&] { view.OnButtonUp(x, y); });
    return Redraw::No;
}

void BrowserComponent::OnMouseMove(BrowserKey browserKey, int32_t x, int32_t y, uint32_t flags)
{
    m_pointer = { x, y, flags, browserKey };
}

void BrowserComponent::OnResize(BrowserKey browserKey, int32_t width, int32_t height)
{
    if (InstanceEntry* entry = FindInstance(browserKey))
        entry->pendingResize = std::pair { width, height };
}

Redraw BrowserComponent::OnPaint(BrowserView& view)
{
    view.OnPaint();
    return Redraw::No;
}

Redraw BrowserComponent::OnQueryNewPalette(BrowserView& view)
{
    view.OnPaletteMessage(kQueryNewPalette);
    return Redraw::No;
}

Redraw BrowserComponent::OnPaletteChanged(BrowserView& view)
{
    view.OnPaletteMessage(kPaletteChanged);
    return Redraw::No;
}

Redraw BrowserComponent::OnDisplayChanged(BrowserView& view)
{
    view.ResetD3drm();
    return Redraw::Yes;
}

Redraw BrowserComponent::OnNavigationInputStart(
    BrowserView& view, int32_t dx, int32_t dy, int32_t modifier)
{
    view.BeginDrag(dx, dy, modifier);
    return Redraw::No;
}

Redraw BrowserComponent::OnNavigationInputStep(
    BrowserView& view, int32_t dx, int32_t dy, int32_t modifier)
{
    view.ContinueDrag(dx, dy, modifier);
    return Redraw::No;
}

Redraw BrowserComponent::OnNavigationInputEnd(BrowserView& view)
{
    view.EndDrag();
    return Redraw::No;
}

// The view's options.

Redraw BrowserComponent::OnSetRenderSettings(
    BrowserView& view, std::shared_ptr<const RenderSettings> settings)
{
    view.ReplaceSettings(std::move(settings));
    return Redraw::Yes;
}

Redraw BrowserComponent::OnSetGraphicsMode(BrowserView& view, int32_t mode)
{
    view.SetQuality(mode);
    return Redraw::Yes;
}

Redraw BrowserComponent::OnSetGraphicsModeWhenMoving(BrowserView& view, int32_t mode)
{
    view.SetQualityWhenMoving(mode);
    return Redraw::Yes;
}

Redraw BrowserComponent::OnSetNavigationMode(BrowserView& view, int32_t mode)
{
    view.SetNavigationMode(mode);
    return Redraw::No;
}

void BrowserComponent::ForEachView(const std::function<void(BrowserView&)>& work)
{
    std::vector<BrowserKey> keys;
    for (const InstanceEntry& entry : m_instances)
        keys.push_back(entry.browserKey);
    for (BrowserKey browserKey : keys)
        WithView(browserKey, work);
}

void BrowserComponent::OnSetJoystickAll(BrowserKey, bool on)
{
    ForEachView([on](BrowserView& view) { view.SetJoystick(on); });
}

Redraw BrowserComponent::OnSetNavigationSpeed(BrowserView& view, float speed)
{
    view.SetNavigationSpeed(speed);
    return Redraw::No;
}

Redraw BrowserComponent::OnRestoreView(BrowserView& view)
{
    view.OnViewpointChanged();
    return Redraw::No;
}

Redraw BrowserComponent::OnStraightenUp(BrowserView& view)
{
    view.StraightenUp();
    return Redraw::No;
}

Redraw BrowserComponent::OnViewAll(BrowserView& view)
{
    view.ReturnToViewpoint();
    return Redraw::No;
}

// The viewpoint commands go to the world state, but only once the view is there, as the view's
// other commands.

void BrowserComponent::OnNextViewpoint(BrowserContext& context)
{
    if (context.GetView())
        context.GetWorldState().NextViewpoint();
}

void BrowserComponent::OnPreviousViewpoint(BrowserContext& context)
{
    if (context.GetView())
        context.GetWorldState().PreviousViewpoint();
}

void BrowserComponent::OnBindViewpointByDescription(
    BrowserContext& context, std::string_view description)
{
    if (context.GetView())
        context.GetWorldState().BindViewpointByDescription(description);
}

// The scene API: requests that change the scene.

void BrowserComponent::OnDisableRendering(BrowserKey browserKey)
{
    if (InstanceEntry* entry = FindInstance(browserKey))
        ++entry->renderingDisabled;
}

void BrowserComponent::OnEnableRendering(BrowserKey browserKey)
{
    InstanceEntry* entry = FindInstance(browserKey);
    if (!entry)
        return;
    if (entry->renderingDisabled > 0)
        --entry->renderingDisabled;
    entry->dirty = true;
}

void BrowserComponent::ClearPassLists()
{
    m_passEventIns.clear();
    m_passEventOuts.clear();
}

void BrowserComponent::OnSendEventIn(BrowserContext&, EventInTarget* target,
    std::unique_ptr<FieldValue> value, bool registeredThread)
{
    if (!target || !target->GetNode())
        return;
    if (registeredThread) {
        // Only a registered thread's first value for one target in a pass is queued.
        if (std::find(m_passEventIns.begin(), m_passEventIns.end(), target) != m_passEventIns.end())
            return;
        m_passEventIns.push_back(target);
    }
    // The event holds what the request held (a host's place among its waiting requests) until
    // it has been handled.
    if (value) {
        target->GetNode()->QueueEvent(
            target->GetEventIn(), std::move(value), registeredThread, TakeHandledBytes());
    }
}

HeldBytes BrowserComponent::TakeHandledBytes()
{
    return m_handledRequest ? m_handledRequest->TakeHeldBytes() : HeldBytes();
}

void BrowserComponent::OnSendEventOut(BrowserContext&, Node* node, int32_t eventOut,
    std::unique_ptr<FieldValue> value, bool registeredThread)
{
    if (!node)
        return;
    if (registeredThread) {
        const std::pair<const Node*, int32_t> slot { node, eventOut };
        if (std::find(m_passEventOuts.begin(), m_passEventOuts.end(), slot)
            != m_passEventOuts.end())
            return;
        m_passEventOuts.push_back(slot);
    }
    if (!value)
        return;
    node->SetEventOut(
        eventOut, *value, registeredThread ? EventCascade::Current : EventCascade::New);
    // Its events may join the running cascade: the request's place is held until it has run.
    m_passHeld.push_back(TakeHandledBytes());
}

void BrowserComponent::OnSetFieldValue(
    BrowserContext&, Node* node, int32_t field, std::unique_ptr<FieldValue> value)
{
    if (node && value)
        node->SetFieldCopy(field, *value);
}

void BrowserComponent::OnSetDescription(BrowserContext& context, std::string_view text)
{
    PostToUI(GetSystem(), [&](UIComponent& ui) {
        ui.Post<UINotice::Description>(context.GetWorldState().GetBrowserKey(), std::string(text));
    });
}

Redraw BrowserComponent::OnRegisterPickNode(BrowserView& view, Node* node)
{
    view.AddPickable(node);
    return Redraw::No;
}

void BrowserComponent::OnShowCreditsWorld(BrowserKey browserKey)
{
    CompileService* compiler = FindCompileComponent();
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
    std::optional<CompiledText> compiled = compiler->Call<CompileRequests::CompileString>(
        browserKey, CreditsWorldText(), baseUrl, std::nullopt, LibraryWait {});
    RefPtr<Node> root = compiled ? std::move(compiled->root) : nullptr;
    if (!root || !HasInstance(browserKey))
        return;
    // Loads started for the world before are not shown any more.
    StampInstance(browserKey);
    Post<BrowserControl::SetScene>(browserKey, root.Get());
}

// The scene API: the queries that need no more than the world state.

std::optional<std::monostate> BrowserComponent::OnSimulationSync(BrowserKey browserKey)
{
    if (!HasInstance(browserKey))
        return std::nullopt;
    return std::monostate {};
}

void BrowserComponent::OnDropOnBrowserThread(BrowserKey, Node*, std::unique_ptr<FieldValue>)
{
}

void BrowserComponent::OnReapNodes(BrowserKey)
{
    NodeReaper::Reap();
}

void BrowserComponent::OnEventOutCallbackDone(BrowserKey)
{
    // Only a wait takes the UI side's acknowledgement (NextMessageOfWait).
}

void BrowserComponent::OnScriptCallDone(BrowserKey, int32_t)
{
    // Only a wait takes the end of a call (NextMessageOfWait); one that comes later is of a call
    // whose wait gave up, and a worker's calls share its id.
}

void BrowserComponent::OnVisitWorld(BrowserContext& context, WorldVisitor visit, void* data)
{
    visit(context.GetWorldState().GetSceneRoot(), data);
}

RefPtr<Node> BrowserComponent::OnGetNodeByName(BrowserContext& context, std::string_view name)
{
    // Another thread may let go of the node's last reference between the lookup and here.
    Node* node = context.GetWorldState().FindDefNode(name);
    return node && node->TryAddRef() ? RefPtr<Node>::Adopt(node) : nullptr;
}

// The scene API: eventOut observers and nested waits.

void BrowserComponent::OnAdviseEventOut(
    BrowserContext& context, EventOutTarget* field, EventOutObserver* observer, void* userData)
{
    const BrowserKey browserKey = context.GetBrowserKey();
    FieldSlot* slot = field && observer ? field->GetSlot() : nullptr;
    if (!slot)
        return;
    auto found = FindAdvise(browserKey, observer, slot);
    if (found != m_advise.end()) {
        if ((*found)->userData == userData)
            return;
        RemoveAdvise(found);
    }
    auto entry = std::make_unique<AdviseEntry>(AdviseEntry { this, browserKey,
        RefPtr<EventOutObserver>(observer), RefPtr<EventOutTarget>(field), slot, userData });
    // After the slot's routes and earlier listeners, which run first.
    slot->AddListener(&BrowserComponent::DeliverEventOut, entry.get());
    m_advise.push_back(std::move(entry));
}

int32_t BrowserComponent::OnUnadviseEventOut(
    BrowserContext& context, EventOutTarget* field, EventOutObserver* observer)
{
    FieldSlot* slot = field ? field->GetSlot() : nullptr;
    auto found = FindAdvise(context.GetBrowserKey(), observer, slot);
    if (!slot || found == m_advise.end())
        return 0;
    RemoveAdvise(found);
    return 1;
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
    PostToUI(self.GetSystem(), [&](UIComponent& ui) {
        // A notice of a host that is going away is never sent: queued, it could be handed out
        // after the closing has ended, when a request answered during this wait let the UI
        // thread's own wait return before it ran its queue.
        if (ui.IsClosingBrowser(observer->GetBrowserKey()))
            return;
        ui.Post<UIRequest::EventOutCallback>(observer.Get(), field.Get(), now, userData);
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
    // may lead to more, or take from it (a call that gives way).
    for (int32_t left = QueueCount(); left > 0; --left) {
        MwMessage* message = PopQueued(false);
        if (!message)
            return;
        const bool loadResult
            = IsA<DecodeResult>(message) || IsA<SoundData>(message) || IsA<FileReady>(message);
        if (loadResult || !SetAside(message))
            MwComponent::Dispatch(message);
    }
}

bool BrowserComponent::IsAllowedDuringWait(const MwMessage* message) const
{
    // A browser whose call gives way stands still until it goes on (a wait of another's Script
    // in that time).
    if (!m_givingWay.empty()) {
        const std::optional<BrowserKey> addressee = AddresseeOf(const_cast<MwMessage*>(message));
        if (addressee && *addressee && IsGivingWayFor(*addressee))
            return false;
    }
    if (IsA<MwBrowserApiMessage>(message) || IsA<MwBrowserApiRequest>(message))
        return true;
    // A world load's result would replace the world whose cascade stands still in the wait: it
    // waits for the end of the pass. Inline and node-creation results are handled.
    if (IsA<MwAnswer<CompileRequests::CompileInline>>(message))
        return true;
    if (const auto* answer
        = As<MwAnswer<CompileRequests::CompileUrl>>(const_cast<MwMessage*>(message))) {
        const auto* load = answer->GetRequest();
        return !load || IsA<MwCreateVrmlTarget>(load->GetCookie());
    }
    return false;
}

MwMessage* BrowserComponent::NextMessageOfWait(
    std::optional<std::chrono::steady_clock::time_point> deadline)
{
    for (;;) {
        TakeUpSetAside();
        if (IsInnermostWaitOver())
            return nullptr;
        MwMessage* message = nullptr;
        if (!deadline) {
            message = PopNext(false);
        } else {
            const auto now = std::chrono::steady_clock::now();
            if (now >= *deadline)
                return nullptr;
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - now).count();
            message = TryPopNext(static_cast<uint32_t>(left), false);
            if (!message)
                continue;
        }
        if (!message)
            return nullptr;
        const uint64_t taken = TakenCount();
        // What changes nothing is settled when everything before it is.
        const bool settledBefore = m_settled + 1 == taken;
        if (IsA<MwCall<BrowserControl::EventOutCallbackDone>>(message)
            || IsA<MwCall<BrowserControl::ScriptCallDone>>(message)) {
            if (settledBefore)
                m_settled = taken;
            return message;
        }
        if (auto* query = As<MwNodeQueryRequest>(message)) {
            // The scene stands still in the middle of a cascade: a query that came after writes
            // whose events have not run yet waits for the end of the pass, unless its thread is
            // the one waited for, or its sender's own writes have all run. A sync always waits
            // for the pass, but for that thread.
            const bool atOnce = query->IsFromAwaitedThread() || IsAnsweredAtOnce(*query)
                || (settledBefore && !IsA<BrowserCall<SceneApi::SimulationSync>>(query));
            if (!atOnce) {
                query->SetQueuePlace(taken);
                if (m_endOfPassRing.Push(query))
                    continue;
            }
            MwComponent::Dispatch(query);
            if (settledBefore)
                m_settled = taken;
            continue;
        }
        if (IsAllowedDuringWait(message) || !SetAside(message))
            MwComponent::Dispatch(message);
    }
}

namespace {

int32_t FinishedCallOf(MwMessage& done)
{
    return std::get<0>(static_cast<MwCall<BrowserControl::ScriptCallDone>&>(done).GetArguments());
}

} // namespace

void BrowserComponent::WaitForUIReply()
{
    // No time limit: the UI thread answers every notification, since its own waits for this
    // thread run its queue, and the system stops only after every browser has unregistered, a
    // request handled outside any wait. Acknowledgements are not matched to notifications: the UI
    // side answers in order, so each ends the innermost wait not yet answered.
    const std::size_t index = m_nestedWaits.size();
    BeginNestedWait(NestedWait::Kind::kUI);
    struct End {
        BrowserComponent& self;
        ~End() { self.m_nestedWaits.pop_back(); }
    } end { *this };
    for (;;) {
        if (m_nestedWaits[index].answered)
            return;
        MwMessage* message = NextMessageOfWait();
        if (!message)
            return;
        if (IsA<MwCall<BrowserControl::EventOutCallbackDone>>(message)) {
            message->Release();
            return;
        }
        // A script call that ended while this wait ran, for the wait of an outer frame.
        KeepForWaits(message);
    }
}

void BrowserComponent::WaitForScriptCall(int32_t callId)
{
    // No time limit: the script's thread posts the end of every call it was given, and scripts
    // are shut down before their browser unregisters.
    (void)WaitForScriptCallUntil(callId, std::nullopt);
}

bool BrowserComponent::WaitForScriptCall(int32_t callId, uint32_t milliseconds)
{
    return WaitForScriptCallUntil(
        callId, std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds));
}

bool BrowserComponent::WaitForScriptCallUntil(
    int32_t callId, std::optional<std::chrono::steady_clock::time_point> deadline)
{
    BeginNestedWait(NestedWait::Kind::kScript, callId);
    struct End {
        BrowserComponent& self;
        ~End() { self.m_nestedWaits.pop_back(); }
    } end { *this };
    for (;;) {
        MwMessage* message = NextMessageOfWait(deadline);
        auto finished = std::find(m_finishedCalls.begin(), m_finishedCalls.end(), callId);
        if (finished != m_finishedCalls.end()) {
            m_finishedCalls.erase(finished);
            if (message)
                KeepForWaits(message);
            return true;
        }
        if (!message)
            return false;
        // The end of another call, or the acknowledgement of a UI wait this one runs inside.
        KeepForWaits(message);
    }
}

bool BrowserComponent::IsWaitingForUI() const
{
    return std::any_of(m_nestedWaits.begin(), m_nestedWaits.end(),
        [](const NestedWait& wait) { return wait.kind == NestedWait::Kind::kUI; });
}

void BrowserComponent::BeginNestedWait(NestedWait::Kind kind, int32_t callId)
{
    const BrowserContext* selected = BrowserContext::Current();
    m_nestedWaits.push_back({ kind, selected ? selected->GetBrowserKey() : nullptr, callId });
}

bool BrowserComponent::IsInnermostWaitOver() const
{
    if (m_nestedWaits.empty())
        return false;
    const NestedWait& wait = m_nestedWaits.back();
    if (wait.kind == NestedWait::Kind::kUI)
        return wait.answered;
    return std::find(m_finishedCalls.begin(), m_finishedCalls.end(), wait.callId)
        != m_finishedCalls.end();
}

bool BrowserComponent::StandsInWait(BrowserKey browserKey) const
{
    return std::any_of(m_nestedWaits.begin(), m_nestedWaits.end(),
        [browserKey](const NestedWait& wait) { return wait.browserKey == browserKey; });
}

void BrowserComponent::KeepForWaits(MwMessage* message)
{
    if (IsA<MwCall<BrowserControl::ScriptCallDone>>(message)) {
        const bool scriptWait = std::any_of(m_nestedWaits.begin(), m_nestedWaits.end(),
            [](const NestedWait& wait) { return wait.kind == NestedWait::Kind::kScript; });
        if (scriptWait)
            m_finishedCalls.push_back(FinishedCallOf(*message));
    } else {
        // The UI side's acknowledgement answers the innermost UI wait not yet answered: one
        // begun after it came (an observer of a browser served while a call gives way) waits for
        // its own.
        const auto unanswered = std::find_if(
            m_nestedWaits.rbegin(), m_nestedWaits.rend(), [](const NestedWait& wait) {
                return wait.kind == NestedWait::Kind::kUI && !wait.answered;
            });
        if (unanswered != m_nestedWaits.rend())
            unanswered->answered = true;
    }
    message->Release();
}

void BrowserComponent::SettleRequests(BrowserContext& context)
{
    SubmitWaitingRequests(context);
    // What arrived for the world's requests meanwhile (the objects its scripts asked for, their
    // descriptions) is handled before the next frame; the rest waits for the end of the pass.
    // Only what is queued now: a handler's call that gives way takes from the queue too.
    for (int32_t left = QueueCount(); left > 0; --left) {
        MwMessage* message = PopQueued(false);
        if (!message)
            return;
        if (IsAllowedDuringWait(message) || !SetAside(message))
            MwComponent::Dispatch(message);
    }
}

// Load results.

void BrowserComponent::ReplaceWorld(BrowserContext& context, InstanceEntry& entry, Node* root)
{
    // Every result still under way for the old world now finds another serial.
    entry.serial = NextSerial();
    entry.dirty = true;
    entry.steppedByHost = false;
    if (BrowserView* view = context.GetView()) {
        // Neither drawn nor pointed at until the UI side has seen the new world loaded.
        view->SetWorldReady(false);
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

void BrowserComponent::OnWorldUrlOpened(BrowserKey browserKey, std::string_view url)
{
    InstanceEntry* entry = FindInstance(browserKey);
    CompileService* compile = FindCompileComponent();
    if (!entry || !compile)
        return;
    // The base URL changes when this world is shown, not now: an earlier world may still come.
    ++entry->loadCounter;
    // A link's load opens after the links asked for before it; those that never opened go.
    std::vector<std::string>& links = entry->navigationUrls;
    const auto link = std::find(links.begin(), links.end(), url);
    entry->loadIsNavigation = link != links.end();
    links.erase(links.begin(), entry->loadIsNavigation ? link + 1 : links.begin());
    compile->PostForAnswer<CompileRequests::CompileUrl>(
        this, nullptr, browserKey, url, entry->loadCounter);
}

void BrowserComponent::OnWorldAsked(BrowserKey browserKey)
{
    // The download let go of fails its compile at once, which may answer before the next world's
    // download has opened: its answer then finds another stamp.
    if (InstanceEntry* entry = FindInstance(browserKey))
        ++entry->loadCounter;
}

void BrowserComponent::OnNavigationLoad(BrowserKey browserKey, std::string_view url)
{
    InstanceEntry* entry = FindInstance(browserKey);
    if (!entry)
        return;
    if (entry->navigationUrls.size() == kMaxNavigationLoads)
        entry->navigationUrls.erase(entry->navigationUrls.begin());
    entry->navigationUrls.emplace_back(url);
}

void BrowserComponent::OnInlineCompiled(MwAnswer<CompileRequests::CompileInline>* answer)
{
    MwCall<CompileRequests::CompileInline>* request = answer->GetRequest();
    if (!request)
        return;
    {
        const auto& [browserKey, url, serial, inlineNode, target] = request->GetArguments();
        // A load that every Inline sharing it let go of reaches nobody; those that want its URL
        // again asked anew.
        const MwLoadTag* tag = As<MwLoadTag>(request->GetCookie());
        const LoadWant* want = tag ? tag->GetOwnWant().Get() : nullptr;
        const bool wanted = !tag || tag->IsWanted();
        std::vector<BrowserContext::InlineWaiter> waiting;
        if (HasInstance(browserKey)) {
            BrowserSelection selection(browserKey);
            if (selection) {
                BrowserContext& context = *selection.Get();
                waiting = context.TakeInlineWaiters(url, serial, want);
                if (target)
                    context.ForgetInlineAsk(*target, want);
                for (const BrowserContext::InlineWaiter& waiter : waiting)
                    context.ForgetInlineAsk(*waiter.target, want);
                if (HasInstancePair(browserKey, serial) && target && wanted) {
                    Node* root = answer->GetReply().Get();
                    if (root)
                        root->Initialize();
                    target->OnUrlLoaded(root, url);
                    // Each Inline has a copy of its own of the world: the others load theirs
                    // now. A failure is theirs too, and was told once.
                    for (BrowserContext::InlineWaiter& waiter : waiting) {
                        if (!HasInstancePair(browserKey, serial))
                            break;
                        if (!waiter.target->WantsUrl(url))
                            continue;
                        if (root) {
                            if (!context.RequestOwnInlineWorld(*waiter.node, *waiter.target, url))
                                waiter.target->OnUrlLoaded(nullptr, url);
                            continue;
                        }
                        context.SetSharingInlineFailure(true);
                        waiter.target->OnUrlLoaded(nullptr, url);
                        context.SetSharingInlineFailure(false);
                    }
                }
            }
        }
        if (HasInstancePair(browserKey, serial))
            MarkInstanceDirty(browserKey);
    }
    // The request's reference to the Inline goes on this thread.
    request->DropArguments();
}

void BrowserComponent::OnWorldCompiled(MwAnswer<CompileRequests::CompileUrl>* answer)
{
    MwCall<CompileRequests::CompileUrl>* request = answer->GetRequest();
    if (!request)
        return;
    if (auto* target = As<MwCreateVrmlTarget>(request->GetCookie())) {
        DeliverCreatedNodes(*target, answer->GetReply().Get());
        return;
    }
    const auto& [browserKey, url, loadStamp] = request->GetArguments();
    InstanceEntry* entry = FindInstance(browserKey);
    // A later load started meanwhile: its world wins, whichever compile finishes first.
    if (!entry || loadStamp != entry->loadCounter)
        return;
    BrowserSelection selection(browserKey);
    if (!selection)
        return;
    BrowserContext& context = *selection.Get();
    Node* root = answer->GetReply().Get();
    // A link whose world cannot be read leaves the world shown as it is; the first world of a
    // browser that cannot be read leaves it without one.
    if (!root && entry->loadIsNavigation && context.GetWorldState().GetSceneRoot()) {
        ReportError(browserKey, {}, kSeverityWarning | kSeverityBringUp, kMsgLinkNoWorld,
            { WithoutDefaultPort(url) });
        PostToUI(GetSystem(),
            [key = browserKey, failed = std::string(url), shown = entry->shownUrl](
                UIComponent& ui) { ui.Post<UINotice::WorldKept>(key, failed, shown); });
        return;
    }
    PostToUI(
        GetSystem(), [key = browserKey](UIComponent& ui) { ui.Post<UINotice::SplashReset>(key); });
    entry->shownUrl = url;
    RefPtr<Url> baseUrl(new Url(url));
    context.GetWorldState().SetBaseUrl(baseUrl.Get());
    context.SetBaseUrl(baseUrl.Get());
    ReplaceWorld(context, *entry, root);
}

MwLoadTag* BrowserComponent::CurrentTag(MwMessage& answer) const
{
    return CurrentTag(FindLoadTag(answer.GetCookie()));
}

MwLoadTag* BrowserComponent::CurrentTag(MwLoadTag* tag) const
{
    if (!tag || !HasInstancePair(tag->GetBrowserKey(), tag->GetSerial()) || !tag->IsCurrent())
        return nullptr;
    return tag;
}

void BrowserComponent::OnDecodeResult(DecodeResult* result)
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

void BrowserComponent::OnMediaFileReady(FileReady* message)
{
    MwLoadTag* tag = CurrentTag(*message);
    if (!tag)
        return;
    BrowserSelection selection(tag->GetBrowserKey());
    if (selection)
        tag->OnFileReady(*message);
}

void BrowserComponent::OnSoundData(SoundData* message)
{
    // The samples go with the message when nobody takes them.
    MwLoadTag* tag = CurrentTag(*message);
    if (!tag)
        return;
    BrowserSelection selection(tag->GetBrowserKey());
    if (selection)
        tag->OnSoundData(*message);
}

void BrowserComponent::OnRawDataResult(RawDataResult* message)
{
    MwLoadTag* tag = CurrentTag(*message);
    if (!tag)
        return;
    BrowserSelection selection(tag->GetBrowserKey());
    if (selection)
        tag->OnRawData(*message);
}

template <typename Deliver>
void BrowserComponent::DeliverToStreamTag(MwStreamTag* tag, Deliver&& deliver)
{
    if (!CurrentTag(tag))
        return;
    BrowserSelection selection(tag->GetBrowserKey());
    if (selection)
        deliver(*tag);
}

void BrowserComponent::OnStreamHeader(
    MwStreamTag* tag, uint32_t stream, int32_t type, const std::array<uint8_t, 64>& block)
{
    DeliverToStreamTag(
        tag, [&](MwStreamTag& receiver) { receiver.OnStreamHeader(stream, type, block); });
}

void BrowserComponent::OnStreamInfo(
    MwStreamTag* tag, uint32_t stream, int32_t time, std::vector<uint8_t> bytes)
{
    DeliverToStreamTag(
        tag, [&](MwStreamTag& receiver) { receiver.OnStreamData(stream, time, bytes); });
}

void BrowserComponent::OnStreamValue(MwStreamTag* tag, uint32_t stream, int32_t value)
{
    DeliverToStreamTag(tag, [&](MwStreamTag& receiver) { receiver.OnStreamValue(stream, value); });
}

void BrowserComponent::OnStreamNotify(MwStreamTag*, uint32_t, int32_t, int32_t)
{
}

void BrowserComponent::OnStreamMark(MwStreamTag* tag, uint32_t stream)
{
    DeliverToStreamTag(tag, [&](MwStreamTag& receiver) { receiver.OnStreamMark(stream); });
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

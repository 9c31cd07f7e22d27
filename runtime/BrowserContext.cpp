/*
 * Holds one browser's world, view and slots, and gathers what its nodes want loaded. Inline and
 * media requests are queued as nodes ask for them; SubmitLoadRequests then drops those no longer
 * wanted and posts the rest to the compile and decode services. Inlines of the same world that
 * name the same URL share one load, tracked by URL in m_inlineLoads and by asking Inline in
 * m_inlineAsks. The world's serial and a LoadWant decide whether a request or an answer still
 * belongs to what is shown. Without a browser key or an owner there is no system, and load
 * requests are refused.
 */
#include "runtime/BrowserContext.h"

#include "core/RenderObject.h"
#include "runtime/BrowserApi.h"
#include "runtime/BrowserComponent.h"
#include "runtime/BrowserPort.h"
#include "runtime/BrowserTable.h"
#include "runtime/BrowserView.h"
#include "runtime/CompileService.h"
#include "runtime/DecodeService.h"
#include "runtime/LoadMessages.h"
#include "runtime/MwSystem.h"
#include "runtime/UIComponent.h"
#include "runtime/WorldState.h"

#include <algorithm>

namespace orbisk {

// GetSystem() is called while the members are still being initialised and reads m_owner, so
// m_owner has to be declared ahead of m_world in the class.
BrowserContext::BrowserContext(BrowserKey browserKey, BrowserPort* port, BrowserComponent* owner)
    : SceneContext(browserKey, nullptr, nullptr)
    , m_port(port)
    , m_owner(owner)
    , m_slots(port ? port->GetSlots() : BrowserSlots())
    , m_world(std::make_unique<WorldState>(browserKey, nullptr, GetSystem()))
{
    // A browser registered without its slots (a test's) gets them here.
    if (m_slots.IsEmpty()) {
        m_slots = BrowserSlots::MakeDeclared(port);
        if (port)
            port->SetSlots(m_slots);
    }
}

BrowserContext::~BrowserContext()
{
    DestroyAll();
}

// The world goes first, while the slots are still filled. The port is written to here, also from
// the destructor, so it must outlive the context.
void BrowserContext::DestroyAll()
{
    DestroyWorldAndView();
    // Other threads find them no more before they go.
    if (m_port)
        m_port->SetSlots({});
    m_slots.Clear();
}

namespace {

// Uses a byte count as a count of places, one byte for each. With a bound of 4, a count of 3
// admits one more and a count of 4 is refused. On refusal the caller's place is left as it was.
bool TryHoldPlace(HeldByteCount& places, int64_t bound, HeldBytes& place)
{
    if (places.GetBytes() >= bound)
        return false;
    place = HeldBytes(places, 1);
    return true;
}

} // namespace

bool BrowserContext::TryHoldNavigation(HeldBytes& place)
{
    return TryHoldPlace(*m_navigations, kMaxWaitingNavigations, place);
}

bool BrowserContext::TryHoldAskedNavigation(HeldBytes& place)
{
    return TryHoldPlace(*m_askedNavigations, 2 * kMaxWaitingNavigations, place);
}

bool BrowserContext::TryHoldCreation(HeldBytes& place)
{
    return TryHoldPlace(*m_creations, kMaxWaitingCreations, place);
}

// Counts a creation by its URLs rather than as one place, and takes all of them or none. The sum
// may reach the bound exactly: with 98 held of a bound of 100, two URLs fit and three are refused.
bool BrowserContext::TryHoldAskedCreation(HeldBytes& place, int64_t urls)
{
    if (urls <= 0 || m_askedCreations->GetBytes() + urls > kMaxAskedCreations)
        return false;
    place = HeldBytes(*m_askedCreations, urls);
    return true;
}

// Compares with the last name alone: A, A gives true then false, but A, B, A gives true each time.
bool BrowserContext::NoteLateLibrary(std::string_view url)
{
    if (url == m_lastLateLibrary)
        return false;
    m_lastLateLibrary = url;
    return true;
}

void BrowserContext::AttachView(std::unique_ptr<BrowserView> view)
{
    m_view = std::move(view);
    // The world keeps a plain pointer to the view, so it has to be told whenever m_view is
    // replaced.
    if (m_world)
        m_world->SetView(m_view.get());
}

void BrowserContext::DestroyWorldAndView()
{
    // The Inlines waiting for shared loads go with the world they belong to.
    m_inlineLoads.clear();
    m_inlineAsks.clear();
    m_waitingInlines.clear();
    m_waitingInlineIndex.clear();
    // Their tags may hold nodes of the world.
    m_waitingMedia.clear();
    // The world points to the view, so it is destroyed before it.
    m_world.reset();
    m_view.reset();
}

EventManager* BrowserContext::GetEventManager() const
{
    return m_world ? &m_world->GetEventManager() : nullptr;
}

std::unique_ptr<RenderObject> BrowserContext::CreateFrameObject(Node& node, RenderObject* parent)
{
    if (m_view)
        return m_view->CreateFrameObject(node, parent);
    return SceneContext::CreateFrameObject(node, parent);
}

bool BrowserContext::BuildsVisuals() const
{
    return m_world && m_world->GetView();
}

MwSystem* BrowserContext::GetSystem() const
{
    return GetBrowserKey() && m_owner ? m_owner->GetSystem() : nullptr;
}

// Queues the request until the next submit. The index holds one place per target, so an Inline
// that asks for a.wrl and then b.wrl before the submit has a single entry, naming b.wrl, at its
// first position. False means nothing was queued.
bool BrowserContext::RequestInlineWorld(
    Node& inlineNode, InlineLoadTarget& target, std::string_view url)
{
    if (!GetSystem())
        return false;
    const auto [found, added] = m_waitingInlineIndex.try_emplace(&target, m_waitingInlines.size());
    if (added)
        m_waitingInlines.push_back({ { RefPtr<Node>(&inlineNode), &target } });
    WaitingInlineRequest& waiting = m_waitingInlines[found->second];
    waiting.url = url;
    waiting.serial = GetWorldSerial();
    return true;
}

void BrowserContext::SubmitLoadRequests()
{
    SubmitInlineRequests();
    SubmitMediaRequests();
}

void BrowserContext::SubmitInlineRequests()
{
    if (m_waitingInlines.empty())
        return;
    // The index holds positions in the list taken away below; left in place, they would point past
    // the end of the new list.
    m_waitingInlineIndex.clear();
    // What an answer handled here asks for waits for the next submit.
    const std::vector<WaitingInlineRequest> waiting = std::exchange(m_waitingInlines, {});
    const int32_t serial = GetWorldSerial();
    for (const WaitingInlineRequest& request : waiting) {
        InlineLoadTarget& target = *request.inlineNode.target;
        // An Inline of a replaced world, or one whose URL changed since: nothing is asked.
        if (request.serial != serial || !target.WantsUrl(request.url))
            continue;
        // A request that could not be posted gets no answer later, so the Inline is told of the
        // failure here.
        if (!AskForInlineWorld(*request.inlineNode.node, target, request.url))
            target.OnUrlLoaded(nullptr, request.url);
    }
}

// Joins the load in flight for the URL or starts one. If A, B and C ask for the same URL in turn,
// A becomes the asker, B and C its waiters, and one request is posted. The Inline's earlier ask is
// let go of first, since m_inlineAsks has room for one per target.
bool BrowserContext::AskForInlineWorld(
    Node& inlineNode, InlineLoadTarget& target, std::string_view url)
{
    LetGoOfInlineLoad(target);
    // A world may name one URL in thousands of Inlines: each waits for the one load in flight
    // rather than queueing a download and a compile of its own.
    const int32_t serial = GetWorldSerial();
    auto found = m_inlineLoads.find(std::string(url));
    if (found != m_inlineLoads.end() && found->second.serial == serial) {
        SharedInlineLoad& load = found->second;
        // An Inline that asks again for the URL it waits for keeps waiting once.
        const bool joined = load.asker == &target
            || std::any_of(load.waiting.begin(), load.waiting.end(),
                [&target](const InlineWaiter& waiter) { return waiter.target == &target; });
        if (!joined)
            load.waiting.push_back({ RefPtr<Node>(&inlineNode), &target });
        // Records the shared load's want, by which LetGoOfInlineLoad later recognises the load
        // this Inline joined.
        m_inlineAsks[&target] = { std::string(url), load.want };
        return true;
    }
    if (!RequestOwnInlineWorld(inlineNode, target, url))
        return false;
    // A load a replaced world asked for is no longer joined; its answer finds nobody waiting.
    SharedInlineLoad& load = m_inlineLoads[std::string(url)];
    // The entry may be one left by a replaced world under the same URL, so each field is set anew
    // and its old waiters are dropped.
    load.serial = serial;
    load.asker = &target;
    load.waiting.clear();
    load.want = m_inlineAsks[&target].want;
    return true;
}

// Ends a target's ask, and the load too once nobody wants it. Say A asked for a URL and B joined:
// when A turns to another URL, B's wish keeps the load going; when B turns away as well, the want
// is let go of and the entry erased, so a later ask starts a new load.
void BrowserContext::LetGoOfInlineLoad(const InlineLoadTarget& target)
{
    auto ask = m_inlineAsks.find(&target);
    if (ask == m_inlineAsks.end())
        return;
    const std::string url = std::move(ask->second.url);
    const RefPtr<LoadWant> want = std::move(ask->second.want);
    m_inlineAsks.erase(ask);
    if (!want)
        return;
    // Only a load of the shown world is shared; its asker is held by its request until the
    // answer, when the load stops being shared.
    auto found = m_inlineLoads.find(url);
    const bool shared = found != m_inlineLoads.end() && found->second.want == want
        && found->second.serial == GetWorldSerial();
    if (!shared) {
        // A load that is no longer shared has just this target to consider. It goes on if the
        // target is merely asking for the same URL again.
        if (!target.WantsUrl(url))
            want->LetGo();
        return;
    }
    const SharedInlineLoad& load = found->second;
    const bool wanted = (load.asker && load.asker->WantsUrl(url))
        || std::any_of(load.waiting.begin(), load.waiting.end(),
            [&url](const InlineWaiter& waiter) { return waiter.target->WantsUrl(url); });
    if (wanted)
        return;
    want->LetGo();
    m_inlineLoads.erase(found);
}

// Gives the waiters that joined a load, without its asker, and ends the sharing. Serial and want
// must both match, so the answer of an abandoned load cannot take the waiters of a newer one for
// the same URL.
std::vector<BrowserContext::InlineWaiter> BrowserContext::TakeInlineWaiters(
    std::string_view url, int32_t serial, const LoadWant* want)
{
    auto found = m_inlineLoads.find(std::string(url));
    if (found == m_inlineLoads.end() || found->second.serial != serial
        || found->second.want.Get() != want)
        return {};
    std::vector<InlineWaiter> waiting = std::move(found->second.waiting);
    m_inlineLoads.erase(found);
    return waiting;
}

// An Inline may have asked again since this load began; its newer ask carries another want and
// stays.
void BrowserContext::ForgetInlineAsk(const InlineLoadTarget& target, const LoadWant* want)
{
    auto ask = m_inlineAsks.find(&target);
    if (ask != m_inlineAsks.end() && ask->second.want.Get() == want)
        m_inlineAsks.erase(ask);
}

bool BrowserContext::RequestOwnInlineWorld(
    Node& inlineNode, InlineLoadTarget& target, std::string_view url)
{
    MwSystem* system = GetSystem();
    const BrowserKey browserKey = GetBrowserKey();
    if (!system)
        return false;
    // The load is wanted while its Inline (or one that shares it) wants the URL, and its world
    // is shown.
    RefPtr<LoadWant> want(new LoadWant);
    RefPtr<MwLoadTag> tag(new MwLoadTag(browserKey, m_owner->GetInstanceSerial(browserKey)));
    tag->SetWants(want, GetWorldLoadWant());
    if (!system->PostForAnswer<CompileRequests::CompileInline>(m_owner, tag.Get(), browserKey, url,
            m_owner->GetInstanceSerial(browserKey), &inlineNode, &target))
        return false;
    // Recorded only once the request is posted, so a refused one leaves no ask behind.
    m_inlineAsks[&target] = { std::string(url), std::move(want) };
    return true;
}

// Queues a media request until the next submit. Unlike Inlines, requests for the same URL are not
// merged.
bool BrowserContext::RequestMedia(DecodeUsage usage, std::string_view url, MwLoadTag* tag)
{
    MwSystem* system = GetSystem();
    if (!tag || !system || !system->Get<DecodeService>())
        return false;
    // Sweeping at each request would walk the whole list every time. The threshold is set to twice
    // what a sweep leaves, but no lower than kFirstMediaSweep: if 500 remain, the next sweep comes
    // at 1000 or at that minimum, whichever is larger.
    if (m_waitingMedia.size() >= m_mediaSweepAt) {
        std::erase_if(m_waitingMedia,
            [](const WaitingMediaRequest& waiting) { return !waiting.tag->IsWanted(); });
        m_mediaSweepAt = std::max(kFirstMediaSweep, 2 * m_waitingMedia.size());
    }
    m_waitingMedia.push_back({ usage, std::string(url), RefPtr<MwLoadTag>(tag) });
    return true;
}

void BrowserContext::SubmitMediaRequests()
{
    if (m_waitingMedia.empty())
        return;
    m_mediaSweepAt = kFirstMediaSweep;
    // What an answer handled here asks for waits for the next submit.
    const std::vector<WaitingMediaRequest> waiting = std::exchange(m_waitingMedia, {});
    MwSystem* system = GetSystem();
    auto* decoder = system ? system->Get<DecodeService>() : nullptr;
    if (!decoder)
        return;
    for (const WaitingMediaRequest& request : waiting) {
        // Interest may have ended while the request was queued, so the tag is asked again before
        // any decoding is posted.
        if (request.tag->IsWanted())
            PostOpForAnswers<DecodeRequests::Decode>(
                *decoder, m_owner, request.tag.Get(), GetBrowserKey(), request.url, request.usage);
    }
}

RefPtr<LoadWant> BrowserContext::GetWorldLoadWant() const
{
    return m_world ? m_world->GetLoadWant() : nullptr;
}

BrowserComponent* BrowserContext::GetMediaReceiver() const
{
    return GetSystem() ? m_owner : nullptr;
}

UIComponent* BrowserContext::GetUserInterface() const
{
    MwSystem* system = GetSystem();
    return system ? system->GetUIComponent() : nullptr;
}

// Counts as not forced when there is no user interface or it gives no answer.
bool BrowserContext::IsNavigationModeForced() const
{
    UIComponent* ui = GetUserInterface();
    return ui && ui->PostGetForcedNavigationMode(GetBrowserKey()).value_or(false);
}

int32_t BrowserContext::GetWorldSerial() const
{
    BrowserComponent* browser = GetMediaReceiver();
    return browser ? browser->GetInstanceSerial(GetBrowserKey()) : 0;
}

// Null when no scene context is current or when the current one is of another kind.
BrowserContext* BrowserContext::Current()
{
    return dynamic_cast<BrowserContext*>(SceneContext::Current());
}

// Tries the selected context before the browser table, so the selected browser is found without a
// lookup. Null for a null key.
BrowserContext* BrowserContext::Of(BrowserKey browserKey)
{
    if (!browserKey)
        return nullptr;
    BrowserContext* context = Current();
    if (!context || context->GetBrowserKey() != browserKey)
        context = BrowserTable::Find(browserKey);
    return context;
}

BrowserAccount* BrowserContext::AccountOf(BrowserKey browserKey)
{
    BrowserContext* context = Of(browserKey);
    return context ? context->GetAccount() : nullptr;
}

BrowserWorkBudget* BrowserContext::WorkBudgetOf(BrowserKey browserKey)
{
    BrowserContext* context = Of(browserKey);
    return context ? context->GetWorkBudget() : nullptr;
}

} // namespace orbisk

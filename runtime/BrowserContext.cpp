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

namespace orbisk {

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

void BrowserContext::DestroyAll()
{
    DestroyWorldAndView();
    // Other threads find them no more before they go.
    if (m_port)
        m_port->SetSlots({});
    m_slots.Clear();
}

namespace {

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

bool BrowserContext::TryHoldAskedCreation(HeldBytes& place, int64_t urls)
{
    if (urls <= 0 || m_askedCreations->GetBytes() + urls > kMaxAskedCreations)
        return false;
    place = HeldBytes(*m_askedCreations, urls);
    return true;
}

void BrowserContext::AttachView(std::unique_ptr<BrowserView> view)
{
    m_view = std::move(view);
    if (m_world)
        m_world->SetView(m_view.get());
}

void BrowserContext::DestroyWorldAndView()
{
    // The Inlines waiting for shared loads go with the world they belong to.
    m_inlineLoads.clear();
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

bool BrowserContext::RequestInlineWorld(
    Node& inlineNode, InlineLoadTarget& target, std::string_view url)
{
    // A world may name one URL in thousands of Inlines: each waits for the one load in flight
    // rather than queueing a download and a compile of its own.
    const int32_t serial = GetWorldSerial();
    auto found = m_inlineLoads.find(std::string(url));
    if (found != m_inlineLoads.end() && found->second.serial == serial) {
        found->second.waiting.push_back({ RefPtr<Node>(&inlineNode), &target });
        return true;
    }
    if (!RequestOwnInlineWorld(inlineNode, target, url))
        return false;
    // A load a replaced world asked for is no longer joined; its answer finds nobody waiting.
    SharedInlineLoad& load = m_inlineLoads[std::string(url)];
    load.serial = serial;
    load.waiting.clear();
    return true;
}

std::vector<BrowserContext::InlineWaiter> BrowserContext::TakeInlineWaiters(
    std::string_view url, int32_t serial)
{
    auto found = m_inlineLoads.find(std::string(url));
    if (found == m_inlineLoads.end() || found->second.serial != serial)
        return {};
    std::vector<InlineWaiter> waiting = std::move(found->second.waiting);
    m_inlineLoads.erase(found);
    return waiting;
}

bool BrowserContext::RequestOwnInlineWorld(
    Node& inlineNode, InlineLoadTarget& target, std::string_view url)
{
    MwSystem* system = GetSystem();
    const BrowserKey browserKey = GetBrowserKey();
    return system
        && system->PostForAnswer<CompileRequests::CompileInline>(m_owner, nullptr, browserKey, url,
            m_owner->GetInstanceSerial(browserKey), &inlineNode, &target);
}

bool BrowserContext::RequestMedia(DecodeUsage usage, std::string_view url, MwLoadTag* tag)
{
    MwSystem* system = GetSystem();
    auto* decoder = system ? system->Get<DecodeService>() : nullptr;
    if (!decoder || !tag)
        return false;
    PostOpForAnswers<DecodeRequests::Decode>(*decoder, m_owner, tag, GetBrowserKey(), url, usage);
    return true;
}

RefPtr<MwMessage> BrowserContext::LoadMediaNow(DecodeUsage usage, std::string_view url)
{
    MwSystem* system = GetSystem();
    auto* decoder = system ? system->Get<DecodeService>() : nullptr;
    if (!decoder)
        return nullptr;
    return CallOpForAnswer<DecodeRequests::DecodeWait>(*decoder, GetBrowserKey(), url, usage);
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

BrowserContext* BrowserContext::Current()
{
    return dynamic_cast<BrowserContext*>(SceneContext::Current());
}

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

#include "runtime/BrowserContext.h"

#include "core/RenderObject.h"
#include "runtime/BrowserApi.h"
#include "runtime/BrowserComponent.h"
#include "runtime/BrowserPort.h"
#include "runtime/BrowserView.h"
#include "runtime/CompileService.h"
#include "runtime/DecodeService.h"
#include "runtime/LoadMessages.h"
#include "runtime/MwSystem.h"
#include "runtime/UIApi.h"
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

void BrowserContext::AttachView(std::unique_ptr<BrowserView> view)
{
    m_view = std::move(view);
    if (m_world)
        m_world->SetView(m_view.get());
}

void BrowserContext::DestroyWorldAndView()
{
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
    MwSystem* system = GetSystem();
    const BrowserKey browserKey = GetBrowserKey();
    return system
        && system->PostForAnswer<CompileRequests::CompileInline>(m_owner, nullptr, browserKey, url,
            m_owner->GetInstanceSerial(browserKey), &inlineNode, &target);
}

void BrowserContext::PostWorldRequest(WorldRequest request)
{
    MwSystem* system = GetSystem();
    if (!system)
        return;
    const BrowserKey browserKey = GetBrowserKey();
    if (request.kind == WorldRequest::Kind::kShowCreditsWorld) {
        m_owner->Post<SceneApi::ShowCreditsWorld>(browserKey);
        return;
    }
    switch (request.kind) {
    case WorldRequest::Kind::kAnchorStatus:
        system->Post<UINotice::AnchorStatus>(browserKey, request.text);
        return;
    case WorldRequest::Kind::kClearAnchorStatus:
        system->Post<UINotice::ClearAnchorStatus>(browserKey);
        return;
    case WorldRequest::Kind::kNavigate:
        // An Anchor follows its link only when the user clicks it; the UI side decides where the
        // link may go, as for every link.
        system->Post<UIRequest::NavigateUrl>(
            browserKey, request.text, std::move(request.parameters), NavigationSource::UserClick);
        return;
    case WorldRequest::Kind::kBrowserSetting:
        // The world's right-button menu switch is the host's switch too.
        if (request.setting == BrowserSetting::kPopupMenu) {
            system->Post<UISwitch::EnablePopupMenu>(browserKey, request.value != 0);
            return;
        }
        system->Post<UINotice::WorldRequest>(browserKey, std::move(request));
        return;
    default:
        system->Post<UINotice::WorldRequest>(browserKey, std::move(request));
    }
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

} // namespace orbisk

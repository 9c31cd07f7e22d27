#include "runtime/BrowserContext.h"

#include "core/RenderObject.h"
#include "runtime/BrowserApi.h"
#include "runtime/BrowserPort.h"
#include "runtime/BrowserView.h"
#include "runtime/CompileService.h"
#include "runtime/LoadMessages.h"
#include "runtime/MwSystem.h"
#include "runtime/UIApi.h"
#include "runtime/UIComponent.h"
#include "runtime/WorldState.h"

namespace orbisk {

BrowserContext::BrowserContext(BrowserKey browserKey, BrowserPort* port)
    : SceneContext(browserKey, nullptr, nullptr)
    , m_port(port)
    , m_slots(port ? port->GetSlots() : BrowserSlots())
    , m_world(std::make_unique<WorldState>(browserKey))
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

bool BrowserContext::RequestInlineWorld(
    Node& inlineNode, InlineLoadTarget& target, std::string_view url)
{
    MwSystem* system = MwSystem::Instance();
    auto* compiler
        = system ? dynamic_cast<CompileService*>(system->GetCompileComponent()) : nullptr;
    BrowserComponent* browser = system ? system->GetBrowserComponent() : nullptr;
    if (!compiler || !browser)
        return false;
    const BrowserKey browserKey = GetBrowserKey();
    compiler->PostForAnswer<CompileRequests::CompileInline>(browser, nullptr, browserKey, url,
        browser->GetInstanceSerial(browserKey), &inlineNode, &target);
    return true;
}

void BrowserContext::PostWorldRequest(WorldRequest request)
{
    MwSystem* system = MwSystem::Instance();
    if (!system)
        return;
    if (request.kind == WorldRequest::Kind::kShowCreditsWorld) {
        if (BrowserComponent* browser = system->GetBrowserComponent())
            browser->Post<SceneApi::ShowCreditsWorld>(GetBrowserKey());
        return;
    }
    UIComponent* ui = system->GetUIComponent();
    if (!ui)
        return;
    switch (request.kind) {
    case WorldRequest::Kind::kAnchorStatus:
        ui->Post<UINotice::AnchorStatus>(GetBrowserKey(), request.text);
        return;
    case WorldRequest::Kind::kClearAnchorStatus:
        ui->Post<UINotice::ClearAnchorStatus>(GetBrowserKey());
        return;
    case WorldRequest::Kind::kNavigate:
        // An Anchor follows its link only when the user clicks it; the UI side decides where the
        // link may go, as for every link.
        ui->Post<UIRequest::NavigateUrl>(GetBrowserKey(), request.text,
            std::move(request.parameters), NavigationSource::UserClick);
        return;
    case WorldRequest::Kind::kBrowserSetting:
        // The world's right-button menu switch is the host's switch too.
        if (request.setting == BrowserSetting::kPopupMenu) {
            ui->Post<UISwitch::EnablePopupMenu>(GetBrowserKey(), request.value != 0);
            return;
        }
        ui->Post<UINotice::WorldRequest>(GetBrowserKey(), std::move(request));
        return;
    default:
        ui->Post<UINotice::WorldRequest>(GetBrowserKey(), std::move(request));
    }
}

bool BrowserContext::RequestMedia(DecodeUsage usage, std::string_view url, MwLoadTag* tag)
{
    MwSystem* system = GetBrowserKey() ? MwSystem::Instance() : nullptr;
    MwComponent* decoder = system ? system->GetDecodeComponent() : nullptr;
    if (!decoder || !tag)
        return false;
    decoder->Post(new MwDecodeRequestMessage(
        GetBrowserKey(), url, usage, system->GetBrowserComponent(), tag));
    return true;
}

RefPtr<MwMessage> BrowserContext::LoadMediaNow(DecodeUsage usage, std::string_view url)
{
    MwSystem* system = GetBrowserKey() ? MwSystem::Instance() : nullptr;
    MwComponent* decoder = system ? system->GetDecodeComponent() : nullptr;
    if (!decoder)
        return nullptr;
    return decoder->PostAndWait(
        new MwDecodeRequest(GetBrowserKey(), url, usage, system->GetBrowserComponent(), nullptr));
}

BrowserComponent* BrowserContext::GetMediaReceiver() const
{
    MwSystem* system = GetBrowserKey() ? MwSystem::Instance() : nullptr;
    return system ? system->GetBrowserComponent() : nullptr;
}

UIComponent* BrowserContext::GetUserInterface() const
{
    MwSystem* system = GetBrowserKey() ? MwSystem::Instance() : nullptr;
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

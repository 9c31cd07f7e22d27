#include "runtime/BrowserContext.h"

#include "core/RenderObject.h"
#include "runtime/BrowserView.h"
#include "runtime/WorldState.h"

namespace orbisk {

BrowserContext::BrowserContext(BrowserKey browserKey)
    : SceneContext(browserKey, nullptr, nullptr)
    , m_world(std::make_unique<WorldState>(browserKey))
{
}

BrowserContext::~BrowserContext()
{
    DestroyWorldAndView();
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

BrowserContext* BrowserContext::Current()
{
    return dynamic_cast<BrowserContext*>(SceneContext::Current());
}

} // namespace orbisk

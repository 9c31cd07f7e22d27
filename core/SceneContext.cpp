/*
 * Keeps one selected context per thread and a counted reference to the base URL, which
 * constructor, setter and destructor all manage through SetBaseUrl.
 */
#include "core/SceneContext.h"

#include "core/RenderObject.h"
#include "core/Url.h"

namespace orbisk {

namespace {

thread_local SceneContext* t_current = nullptr;

} // namespace

SceneContext::SceneContext(BrowserKey browser, EventManager* events, Url* baseUrl)
    : m_browser(browser)
    , m_events(events)
{
    SetBaseUrl(baseUrl);
}

// Clears the selection of the destroying thread only; a context selected on another thread must be
// deselected there first, or that thread keeps a dangling pointer.
SceneContext::~SceneContext()
{
    SetBaseUrl(nullptr);
    if (t_current == this)
        t_current = nullptr;
}

void SceneContext::SetBaseUrl(Url* url)
{
    if (url == m_baseUrl)
        return;
    // Take the new reference first: releasing the old one may free the new one's only holder.
    if (url)
        url->AddRef();
    Url* old = m_baseUrl;
    m_baseUrl = url;
    if (old)
        old->Release();
}

std::unique_ptr<RenderObject> SceneContext::CreateFrameObject(Node& node, RenderObject* parent)
{
    return std::make_unique<RenderObject>(&node, parent);
}

SceneContext* SceneContext::Current()
{
    return t_current;
}

SceneContext* SceneContext::Select(SceneContext* context)
{
    SceneContext* previous = t_current;
    t_current = context;
    return previous;
}

} // namespace orbisk

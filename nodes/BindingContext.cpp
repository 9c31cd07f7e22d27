/*
 * Hands out a world's bind stacks by node kind, tracks its bound viewpoint, and keeps a per-thread
 * current context that Selection objects set and put back.
 */
#include "nodes/BindingContext.h"

#include "core/NodeKind.h"
#include "runtime/BrowserView.h"

namespace orbisk {

namespace {

thread_local BindingContext* t_current = nullptr;

} // namespace

BindableNode::BindStack& BindingContext::GetStack(int32_t kind)
{
    switch (kind) {
    case kKindBackground:
        return m_background;
    case kKindFog:
        return m_fog;
    case kKindNavigationInfo:
        return m_navigationInfo;
    default:
        return m_viewpoint;
    }
}

void BindingContext::RemoveViewpoint(Node* viewpoint)
{
    m_viewpoints.remove(viewpoint);
    if (m_boundViewpoint == viewpoint)
        m_boundViewpoint = nullptr;
}

void BindingContext::OnViewpointBound(Node* viewpoint)
{
    m_boundViewpoint = viewpoint;
    if (m_view)
        m_view->BindViewpoint(viewpoint);
}

BindingContext* BindingContext::Current()
{
    return t_current;
}

BindingContext::Selection::Selection(BindingContext* context)
    : m_previous(t_current)
{
    // Selections nest: each puts back the context it found, so they must end in reverse order on
    // the thread that made them.
    t_current = context;
}

BindingContext::Selection::~Selection()
{
    t_current = m_previous;
}

} // namespace orbisk

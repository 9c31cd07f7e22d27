/*
 * Keeps the bound flag with the front entry of the stack: a push unbinds the former top, and
 * removing the top lets the next entry bind itself. The flag changes before its events are sent,
 * so IsBound already gives the new state when they go out.
 */
#include "nodes/BindableNode.h"

#include "core/EventManager.h"
#include "core/SFBool.h"
#include "core/SFTime.h"
#include "core/SceneContext.h"

#include <algorithm>

namespace orbisk {

BindableNode::~BindableNode()
{
    // The stack outlives the node only while its world lives; it must not keep naming it.
    if (m_bindStack)
        m_bindStack->remove(this);
}

void BindableNode::SendBound(bool bound, int32_t isBoundIndex, int32_t bindTimeIndex)
{
    SetEventOut(isBoundIndex, SFBool(bound), EventCascade::Current);
    SceneContext* context = SceneContext::Current();
    EventManager* events = context ? context->GetEventManager() : nullptr;
    if (bindTimeIndex != -1 && events)
        SetEventOut(bindTimeIndex, SFTime(events->GetNow()), EventCascade::Current);
}

int32_t BindableNode::SetBind(bool value, int32_t isBoundIndex, int32_t bindTimeIndex)
{
    if (!m_bindStack)
        return 0;
    Node* top = m_bindStack->empty() ? nullptr : m_bindStack->front();
    if (value) {
        int32_t result = 0;
        // A node can be on top yet unbound when the one above it has just been removed; it then
        // takes the flag without a second push.
        if (top == this) {
            if (m_bound)
                return 0;
        } else {
            m_bindStack->push_front(this);
            if (auto* old = As<BindableNode>(top))
                old->Unbind(isBoundIndex, bindTimeIndex);
            result = 1;
        }
        m_bound = true;
        SendBound(true, isBoundIndex, bindTimeIndex);
        return result;
    }

    if (m_bound) {
        m_bound = false;
        SendBound(false, isBoundIndex, bindTimeIndex);
    }
    m_bindStack->remove(this);
    if (top != this)
        return 1;
    if (m_bindStack->empty())
        return 0;
    // With C above A, unbinding C brings A to the front. The call goes through A's own class, so
    // its view effects happen too.
    if (auto* next = As<BindableNode>(m_bindStack->front()))
        next->SetBind(SFBool(true));
    return 1;
}

void BindableNode::Unbind(int32_t isBoundIndex, int32_t bindTimeIndex)
{
    if (!m_bound)
        return;
    // The node keeps its place in the stack, so it can bind again later.
    m_bound = false;
    SendBound(false, isBoundIndex, bindTimeIndex);
}

void BindableNode::ReceiveSetBind(Node& node, int32_t eventIn, const FieldValue& value)
{
    if (auto* bindable = As<BindableNode>(&node); bindable && value.GetType() == kSFBool)
        bindable->SetBind(static_cast<const SFBool&>(value));
}

void BindableNode::DetachFrom(Node* parent)
{
    if (parent && RemoveParent(parent) && m_bound)
        SetBind(SFBool(false));
}

} // namespace orbisk

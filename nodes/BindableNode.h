#pragma once

#include "core/RenderableNode.h"

#include <list>
#include <memory>
#include <utility>

namespace orbisk {

class SFBool;

// The base of Background, Fog, NavigationInfo and Viewpoint: the bound flag and the bind stack of
// the node's type in its browser's world (front = bound). A node that was never attached has no
// stack and ignores set_bind. Built on a compile job thread; used on the browser thread.
class BindableNode : public RenderableNode {
    ORBISK_TYPE(BindableNode, RenderableNode)
public:
    using BindStack = std::list<Node*>;

    ~BindableNode() override;

    // A removed parent of a bound node unbinds it, whatever parents remain.
    void DetachFrom(Node* parent) override;

    // The class's set_bind handler.
    virtual void SetBind(const SFBool& value) = 0;
    // The set_bind handler of the four types' handler tables.
    static void ReceiveSetBind(Node& node, int32_t eventIn, const FieldValue& value);

    bool IsBound() const { return m_bound; }
    BindStack* GetBindStack() const { return m_bindStack.get(); }

protected:
    BindableNode() = default;

    // The stack rule shared by the four types, with the type's isBound and bindTime eventOuts
    // (bindTimeIndex -1 where the type has none). For TRUE: 1 when the node was pushed on top, 0
    // when it already was the top. For FALSE: 0 without a stack or when the node was the top and
    // no node remains, else 1 (the new top having bound itself).
    int32_t SetBind(bool value, int32_t isBoundIndex, int32_t bindTimeIndex);
    void Unbind(int32_t isBoundIndex, int32_t bindTimeIndex);
    // The stack is shared with the world it belongs to: either may go first.
    void SetBindStack(std::shared_ptr<BindStack> stack) { m_bindStack = std::move(stack); }

private:
    void SendBound(bool bound, int32_t isBoundIndex, int32_t bindTimeIndex);

    bool m_bound = false;
    std::shared_ptr<BindStack> m_bindStack;
};

} // namespace orbisk

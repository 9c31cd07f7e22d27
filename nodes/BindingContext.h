#pragma once

#include "nodes/BindableNode.h"

#include <list>

namespace orbisk {

class BrowserView;

// The bind stacks of one browser's world (front = bound) and what binding tells the browser: the
// viewpoints in declaration order and the view that takes a bound viewpoint's camera. The browser
// selects it on its thread while it builds, attaches and runs the world, as it selects its scene
// context. Browser thread.
class BindingContext {
public:
    explicit BindingContext(BrowserView* view = nullptr)
        : m_view(view)
    {
    }
    BindingContext(const BindingContext&) = delete;
    BindingContext& operator=(const BindingContext&) = delete;

    // The stack of a bindable kind (Background, Fog, NavigationInfo, Viewpoint).
    BindableNode::BindStack& GetStack(int32_t kind);

    void SetView(BrowserView* view) { m_view = view; }
    BrowserView* GetView() const { return m_view; }

    // Set while an Inline's content attaches: its bindable nodes do not bind themselves.
    bool IsInlineAttaching() const { return m_inlineAttaching; }
    void SetInlineAttaching(bool attaching) { m_inlineAttaching = attaching; }

    // Newest first.
    const std::list<Node*>& GetViewpoints() const { return m_viewpoints; }
    void AddViewpoint(Node* viewpoint) { m_viewpoints.push_front(viewpoint); }
    // Also forgets the viewpoint as the bound one, without telling the view.
    void RemoveViewpoint(Node* viewpoint);
    // The view takes the viewpoint's camera (null: its default camera).
    void OnViewpointBound(Node* viewpoint);
    Node* GetBoundViewpoint() const { return m_boundViewpoint; }

    // The context selected on the calling thread, or null.
    static BindingContext* Current();

    class Selection {
    public:
        explicit Selection(BindingContext* context);
        ~Selection();
        Selection(const Selection&) = delete;
        Selection& operator=(const Selection&) = delete;

    private:
        BindingContext* m_previous;
    };

private:
    BrowserView* m_view;
    BindableNode::BindStack m_background;
    BindableNode::BindStack m_fog;
    BindableNode::BindStack m_navigationInfo;
    BindableNode::BindStack m_viewpoint;
    std::list<Node*> m_viewpoints;
    Node* m_boundViewpoint = nullptr;
    bool m_inlineAttaching = false;
};

} // namespace orbisk

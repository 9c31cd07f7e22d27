#pragma once

#include "core/SceneContext.h"

#include <memory>

namespace orbisk {

class BrowserView;
class WorldState;

// The per-browser engine state: its world state (which owns the scene clock), its view (with the
// renderer's render-scene context) once a view is attached, and its browser key. Selected as the
// current scene context on the browser thread, under the instance lock, while a handler or the pass
// works for that browser; every subsystem reaches the browser's services through it.
class BrowserContext : public SceneContext {
public:
    explicit BrowserContext(BrowserKey browserKey);
    ~BrowserContext() override;

    WorldState& GetWorldState() { return *m_world; }
    // Null until a view is attached.
    BrowserView* GetView() const { return m_view.get(); }
    void AttachView(std::unique_ptr<BrowserView> view);
    // Destroys the world, then the view.
    void DestroyWorldAndView();

    // The world's clock follows each new world.
    EventManager* GetEventManager() const override;
    // The renderer's frames once a view is attached.
    std::unique_ptr<RenderObject> CreateFrameObject(Node& node, RenderObject* parent) override;
    // Only while the world is shown through a view.
    bool BuildsVisuals() const override;
    // Through the compile component; the browser component hands the answer over unless the
    // world was replaced meanwhile.
    bool RequestInlineWorld(
        Node& inlineNode, InlineLoadTarget& target, std::string_view url) override;
    // The credits world to the browser component, the rest to the UI side.
    void PostWorldRequest(WorldRequest request) override;

    // The context selected on the calling thread, when it is a browser's.
    static BrowserContext* Current();

private:
    std::unique_ptr<WorldState> m_world;
    std::unique_ptr<BrowserView> m_view;
};

} // namespace orbisk

#pragma once

#include "core/ErrorReporter.h"
#include "core/String.h"
#include "platform/sys/RefPtr.h"
#include "runtime/LoadMessages.h"

#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orbisk {

class BrowserView;
class EventManager;
class GroupingNode;
class MeshDataNode;
class MwSystem;
class Node;
class Url;

// The bind stacks and viewpoints of one shown world; the fronts of the stacks are bound. The world
// state makes new ones for every world, and the bindable nodes of a world share theirs: a node
// that outlives its world still finds its own lists. Browser thread.
struct WorldBindings {
    std::list<Node*> viewpointStack;
    std::list<Node*> navigationInfoStack;
    std::list<Node*> fogStack;
    std::list<Node*> backgroundStack;
    // Newest first: the last is the first declared.
    std::list<Node*> viewpoints;
    Node* currentViewpoint = nullptr;

    // Also forgets the viewpoint as the current one, without telling the view.
    void RemoveViewpoint(Node* viewpoint)
    {
        viewpoints.remove(viewpoint);
        if (currentViewpoint == viewpoint)
            currentViewpoint = nullptr;
    }
};

// Media that plays on a thread of its own against the world's clock (a movie): a host that moves
// the clock by hand waits for it before it takes a picture. Browser thread.
class WorldMedia {
public:
    // Waits until everything due on the world's clock has been posted to the browser component;
    // false when the time ran out.
    virtual bool WaitUntilPosted(double seconds) = 0;

protected:
    ~WorldMedia() = default;
};

// Everything the engine tracks about one browser's world besides its node graph: the scene
// container with the world's root, the scene clock, the viewpoints in declaration order and the
// current one, the four bind stacks, the title and WorldInfo, the base URL, the Script nodes whose
// code runs, and the lists the pass visits. RunEventCascade is one VRML frame of the world.
//
// One per registered browser, owned by its BrowserContext; browser thread only, with the browser
// selected. Nodes built on a compile job's thread reach it only once handed to the browser thread.
class WorldState {
public:
    // A Viewpoint is shown in the menu only with a description shorter than this.
    static constexpr std::size_t kMaxMenuDescription = 1010;

    // The system is the engine whose UI side hears of the world; none for a test's world.
    WorldState(BrowserKey browserKey, BrowserView* view = nullptr, MwSystem* system = nullptr);
    ~WorldState();
    WorldState(const WorldState&) = delete;
    WorldState& operator=(const WorldState&) = delete;

    BrowserKey GetBrowserKey() const { return m_browserKey; }
    // The engine whose UI side hears of the world; null for a test's world.
    MwSystem* GetSystem() const { return m_system; }
    // The view that binds viewpoints' cameras; null while none is attached.
    void SetView(BrowserView* view) { m_view = view; }
    BrowserView* GetView() const { return m_view; }

    // For a newly shown world: the lists, bind stacks, clock, title and scene go; the base URL
    // and the current-node stack stay. The UI side learns that the viewpoints are gone.
    void Reset();
    // Detaches the root from the container and gives the container's reference up; the world is
    // freed with the last reference to it, so a holder elsewhere is never left with a freed node.
    void ReleaseScene();
    // Puts a built world's root (null: none) into the scene container, initialises and attaches it.
    void ShowScene(Node* root);
    // Once a new world is attached: its initial viewpoint binds and the UI side learns that the
    // world is loaded.
    void OnWorldShown();
    // The container's first child; null when none.
    Node* GetSceneRoot() const;
    GroupingNode* GetSceneContainer() const { return m_container.Get(); }
    EventManager& GetEventManager() { return *m_events; }
    // For a host that gives its worlds their frame times itself: the clock of this world, and of
    // every world shown after it, is held (EventManager::HoldClock) from the time it is made.
    void HoldClocks();
    int32_t GetWorldCounter() const { return m_worldCounter; }

    // What a cascade did: nothing, only events that leave the picture as it was (every one
    // reached a node that draws nothing), or events that may change it (or a mesh animates).
    enum class CascadeWork { kNone, kUnseen, kSeen };
    // One pass of the event model at the scene clock's reading, in this order: the work that
    // waits from earlier passes (AddWaitingWork), the next frame (the time moves on, the
    // time-dependent nodes tick, the events drain), the frame's end once none of its work waits,
    // then the events from outside the cascade, each in a step of its own, for at most
    // kOutsideStepsSeconds. While work of a frame waits, that frame goes on; the next one begins
    // in a later pass, after the outside steps. While the clock is held no frame begins: its
    // frames are its host's.
    CascadeWork RunEventCascade();
    // The same at a frame time the caller gives (a host that steps the clock itself): a frame
    // begins after work that waited only at a later time; every event from outside the cascade
    // is handled in the pass.
    CascadeWork RunEventCascade(double now);
    // Events from outside the cascade that a cascade left for the next: a pass handles them for
    // at most kOutsideStepsSeconds, so that other browsers' frames come between.
    bool HasOutsideEvents() const;
    static constexpr double kOutsideStepsSeconds = 0.05;
    // Work of a node's scripts that did not fit in a pass of the browser thread, once its
    // browser's scripts had spent the pass's time (BrowserWorkBudget): resume is called, in the
    // order the work was left, in the next cascade, before the world's time moves on; at least
    // one node's each pass, and more while the pass allows; none while the browser gives way to
    // the others its thread serves (BrowserWorkBudget::IsGivingWay). The node is held until then,
    // and lists itself again for what it leaves.
    using WaitingWork = void (*)(Node& node);
    void AddWaitingWork(Node& node, WaitingWork resume);
    bool HasWaitingWork() const { return !m_waiting.empty(); }

    void RegisterMeshDataNode(MeshDataNode* node);
    void UnregisterMeshDataNode(MeshDataNode* node);
    void AddBoundsTransform(Node* transform);
    void RemoveBoundsTransform(Node* transform);
    void UpdateBoundsTransforms();

    // Viewpoints, in the order the world declares them (the newest is first in the list).
    void AddViewpoint(Node* viewpoint);
    const std::list<Node*>& GetViewpoints() const { return m_bindings->viewpoints; }
    Node* GetCurrentViewpoint() const { return m_bindings->currentViewpoint; }
    void SetCurrentViewpoint(Node* viewpoint);
    void SyncCurrentViewpoint();
    void OnViewpointBound(Node* viewpoint);
    std::string GetNextViewpointDescription() const;
    std::string GetPreviousViewpointDescription() const;
    void NextViewpoint();
    void PreviousViewpoint();
    void BindViewpointByDescription(std::string_view description);
    void BindViewpointByName(std::string_view name);
    // The Viewpoint name a loadURL target names in this world: its fragment when the target is
    // only one ("#name") or this world's own URL with one; null for a target elsewhere.
    const char* FindPlace(const Url& target) const;
    bool RebindFirstViewpoint();
    bool BindInitialViewpoint();

    // The bind stacks: their fronts are the bound nodes. The bindable nodes push and pop
    // themselves.
    std::list<Node*>& GetViewpointStack() { return m_bindings->viewpointStack; }
    std::list<Node*>& GetNavigationInfoStack() { return m_bindings->navigationInfoStack; }
    std::list<Node*>& GetFogStack() { return m_bindings->fogStack; }
    std::list<Node*>& GetBackgroundStack() { return m_bindings->backgroundStack; }
    // The shown world's stacks and viewpoints, for its bindable nodes to keep.
    const std::shared_ptr<WorldBindings>& ShareBindings() const { return m_bindings; }

    void SetWorldInfo(Node* worldInfo);
    Node* GetWorldInfo() const { return m_worldInfo; }
    void SetWorldTitle(std::string_view title);
    const std::string& GetWorldTitle() const { return m_title; }
    void ReapplyNavigationInfo();
    // The node of the world's top-level scope with that DEF name; null when none, and when its
    // last reference has gone (it is being deleted: a script's shutdown may ask for its own node).
    // A caller that hands it out takes its reference with TryAddRef.
    Node* FindDefNode(std::string_view name) const;

    // The Script node whose code runs.
    void PushCurrentNode(Node* node) { m_currentNodes.push_back(node); }
    Node* CurrentNode() const { return m_currentNodes.empty() ? nullptr : m_currentNodes.back(); }
    void PopCurrentNode();

    // Owned; null before the first world.
    Url* GetBaseUrl() const { return m_baseUrl.Get(); }
    void SetBaseUrl(Url* url);

    bool IsInlineAttaching() const { return m_inlineAttaching; }
    void SetInlineAttaching(bool attaching) { m_inlineAttaching = attaching; }

    // What the shown world has asked for and not yet received (Inline worlds, textures, Scripts'
    // code), by URL in the order asked for; only what was asked for after that many loads of the
    // browser's worlds (GetLoadsStarted), when given: a host that runs the world's time waits for
    // what the world asked for meanwhile, not for what was missing before.
    int32_t GetPendingLoadCount() const { return static_cast<int32_t>(m_pendingLoads->size()); }
    std::vector<std::string> GetPendingLoadUrls(uint64_t startedAfter = 0) const;
    uint64_t GetLoadsStarted() const { return m_loadsStarted; }
    // The Scripts' code among them: a host that shows what the world's scripts did waits for it.
    int32_t GetPendingScriptCodeCount() const;
    // The shown world's media that play on threads of their own.
    std::vector<WorldMedia*> GetMedia() const { return *m_media; }
    // Held by every load the shown world asks for; let go when the world is replaced or goes.
    const RefPtr<LoadWant>& GetLoadWant() const { return m_loadWant.Get(); }

private:
    enum class NextFrame { kDue, kNone };
    CascadeWork RunEventCascade(double now, double outsideSeconds, NextFrame nextFrame);

    enum class Walk { Forward, Backward };
    struct Waiting {
        RefPtr<Node> node;
        WaitingWork resume;
    };

    void ResumeWaitingWork();
    // Processes the queued nodes, ticking the time-dependent ones after each round; true when
    // any was processed.
    bool DrainEvents();

    void Bind(Node* viewpoint, int32_t bindingMode);
    Node* Neighbour(Walk direction) const;
    // The nearest described viewpoint from the current one in that direction, wrapping.
    std::string DescribedNeighbour(Walk direction) const;
    void PostCurrentViewpoint();
    static Node* GetSceneRootOf(GroupingNode& container);

    BrowserKey m_browserKey;
    MwSystem* m_system;
    BrowserView* m_view;
    std::vector<Node*> m_boundsTransforms;
    RefPtr<GroupingNode> m_container;
    std::shared_ptr<WorldBindings> m_bindings = std::make_shared<WorldBindings>();
    std::unique_ptr<EventManager> m_events;
    bool m_clocksHeld = false;
    // Newest first.
    std::list<MeshDataNode*> m_meshes;
    std::string m_title;
    Node* m_worldInfo = nullptr;
    int32_t m_worldCounter = 0;
    std::vector<Node*> m_currentNodes;
    std::deque<Waiting> m_waiting;
    RefPtr<Url> m_baseUrl;
    bool m_inlineAttaching = false;
    struct PendingEntry {
        std::string url;
        bool scriptCode;
        uint64_t number;
    };
    uint64_t m_loadsStarted = 0;
    // A fresh list for every world: loads of a replaced world end on the old one.
    std::shared_ptr<std::list<PendingEntry>> m_pendingLoads
        = std::make_shared<std::list<PendingEntry>>();
    std::shared_ptr<std::vector<WorldMedia*>> m_media
        = std::make_shared<std::vector<WorldMedia*>>();
    LoadWantHolder m_loadWant;

    friend class PendingLoad;
    friend class WorldMediaEntry;
};

// One load that the shown world waits for, from Start until End (or the holder going): the
// requester (an Inline, a texture) keeps it. Browser thread, with the browser selected at Start.
class PendingLoad {
public:
    PendingLoad() = default;
    ~PendingLoad() { End(); }
    PendingLoad(const PendingLoad&) = delete;
    PendingLoad& operator=(const PendingLoad&) = delete;

    // What is loaded: media (an Inline's world, a texture), or a Script's code.
    enum class Kind { Media, ScriptCode };

    // Lists the load of that URL in the selected browser's world; nothing without one. Ends one
    // started before.
    void Start(std::string_view url, Kind kind = Kind::Media);
    void End();

private:
    std::shared_ptr<std::list<WorldState::PendingEntry>> m_list;
    std::list<WorldState::PendingEntry>::iterator m_entry;
};

// One media's place in the list of the world it plays in, from Add until Remove (or the holder
// going). Browser thread, with the browser selected at Add.
class WorldMediaEntry {
public:
    WorldMediaEntry() = default;
    ~WorldMediaEntry() { Remove(); }
    WorldMediaEntry(const WorldMediaEntry&) = delete;
    WorldMediaEntry& operator=(const WorldMediaEntry&) = delete;

    // Lists the media in the selected browser's world; nothing without one. Removes it from a
    // list it was in before.
    void Add(WorldMedia* media);
    void Remove();

private:
    std::shared_ptr<std::vector<WorldMedia*>> m_list;
    WorldMedia* m_media = nullptr;
};

// The description field of a Viewpoint node; empty when it has none.
std::string ViewpointDescription(Node* viewpoint);

} // namespace orbisk

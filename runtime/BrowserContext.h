#pragma once

#include "core/HeldBytes.h"
#include "core/SceneContext.h"
#include "platform/sys/RefPtr.h"
#include "runtime/BrowserSlots.h"
#include "runtime/LoadMessages.h"

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace orbisk {

class BrowserComponent;
class BrowserPort;
class BrowserView;
class MwMessage;
class MwSystem;
class UIComponent;
class WorldState;

// The per-browser engine state: its world state (which owns the scene clock), its view (with the
// renderer's render-scene context) once a view is attached, its browser key, and what each layer
// keeps for the browser (its slots, shared with its port and let go of after its world). Selected
// as the current scene context on the browser thread, under the instance lock, while a handler or
// the pass works for that browser; every subsystem reaches the browser's services through it.
class BrowserContext : public SceneContext {
public:
    // Navigations (loadURL requests that leave the world) that the browser may have waiting for
    // its UI side at once. Each starts work there that no budget weighs: a world load, or a page
    // handed to the container or the desktop's opener. A world asks for one now and then.
    static constexpr int64_t kMaxWaitingNavigations = 8;
    // createVrmlFromURL requests of the browser's scripts that may wait for their compiles at once.
    // Each is a load of its own on the compile component, which every browser's worlds and
    // inlines queue on: a world asks for a few objects at a time, not for the compile
    // component's next minutes.
    static constexpr int64_t kMaxWaitingCreations = 64;
    // The URLs of the createVrmlFromURL requests a browser's scripts asked for and that have not
    // yet delivered or given up, compiling or waiting in the browser: each URL may be one load.
    // A catalogue of hundreds of objects fits; a loop that asks without end leaves seconds of
    // loads behind its script, not minutes. The EXTERNPROTO libraries that the scripts' created
    // texts asked servers for and that have not come are bounded alike, apart.
    static constexpr int64_t kMaxAskedCreations = 1024;

    // The port is the one the browser was registered with, the owner the browser component that
    // made the context; none for a test's context.
    explicit BrowserContext(
        BrowserKey browserKey, BrowserPort* port = nullptr, BrowserComponent* owner = nullptr);
    ~BrowserContext() override;

    // The browser's door to the engine for code on the browser thread; null without an engine.
    BrowserPort* GetPort() const { return m_port.Get(); }
    // The browser component the context belongs to; null for a test's context.
    BrowserComponent* GetBrowserComponent() const { return m_owner; }

    // The layer's object for this browser (RuntimeHooks' browser slots); null when the type was
    // not declared, or once the slots were let go of.
    template <typename T> T* FindSlot() const { return m_slots.Find<T>(); }
    // The account of what the browser's scripts hold; null once the slots were let go of.
    BrowserAccount* GetAccount() const { return m_slots.GetAccount(); }
    // A place among the browser's navigations waiting, which the navigation's requests hold until
    // the UI side has handled it or it was dropped; false (place unchanged) when they are
    // kMaxWaitingNavigations already. Taken on the browser thread, given back on any.
    [[nodiscard]] bool TryHoldNavigation(HeldBytes& place);
    // A place among the navigations a world's scripts asked for and the UI side has not yet
    // handled, waiting in the browser or at the UI side: twice as many as wait there.
    [[nodiscard]] bool TryHoldAskedNavigation(HeldBytes& place);
    // The same among the createVrmlFromURL requests waiting for their compiles, held until the
    // request delivered its nodes or gave up; false when they are kMaxWaitingCreations already.
    [[nodiscard]] bool TryHoldCreation(HeldBytes& place);
    // The createVrmlFromURL requests that hold a place now.
    int64_t GetCreationsWaiting() const { return m_creations->GetBytes(); }
    // Places for the URLs of a createVrmlFromURL request of a world's script, among those asked
    // for and not yet delivered or given up; false (place unchanged) when they would pass
    // kMaxAskedCreations.
    [[nodiscard]] bool TryHoldAskedCreation(HeldBytes& place, int64_t urls);
    int64_t GetCreationUrlsAsked() const { return m_askedCreations->GetBytes(); }
    // Where the EXTERNPROTO libraries that the scripts' texts ask servers for take a place each
    // until it has come or failed, or nothing waits for it any more, kMaxAskedCreations of them
    // (LibraryWait).
    HeldByteCount* GetAskedLibraries() const { return m_askedLibraries.Get(); }
    // Whether a text given up for the EXTERNPROTO library at the URL, which has not come yet, is
    // to be told: not when the text given up before it was given up for the same one, so that a
    // caller that asks again until the library has come is told once.
    bool NoteLateLibrary(std::string_view url);
    // The budget of what the browser's scripts run in a pass; null once the slots were let go of.
    BrowserWorkBudget* GetWorkBudget() const { return m_slots.GetWorkBudget(); }
    // Destroys the world and the view, then lets go of the slots; the browser stays selected
    // meanwhile, since a slot may hold nodes.
    void DestroyAll();

    WorldState& GetWorldState() { return *m_world; }
    // Null once the world is being destroyed (its nodes go while the context is still current).
    WorldState* FindWorldState() const { return m_world.get(); }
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
    // world was replaced meanwhile. The request waits for SubmitLoadRequests, and only the URL
    // the Inline wants then is asked for: a URL set again before then is never opened.
    // Inlines of one URL in the shown world share its load: one asks, the others wait for its
    // answer (see TakeInlineWaiters). The load an Inline asked for or waited for before is let go
    // unless an Inline still wants its URL: the loaders drop it, or stop it under way.
    bool RequestInlineWorld(
        Node& inlineNode, InlineLoadTarget& target, std::string_view url) override;
    // Asks for what the Inlines of the shown world want now, and for the media requested since
    // the last submit that are still wanted; the browser component calls it in each pass after
    // the cascade, and before each frame a host steps.
    void SubmitLoadRequests();
    void LetGoOfInlineWorld(const InlineLoadTarget& target) override { LetGoOfInlineLoad(target); }
    // A load of the Inline's own, which no other Inline joins.
    bool RequestOwnInlineWorld(Node& inlineNode, InlineLoadTarget& target, std::string_view url);
    struct InlineWaiter {
        RefPtr<Node> node;
        InlineLoadTarget* target;
    };
    // The Inlines that waited for the load of url that the world of serial asked for, held by
    // want; the load is no longer shared.
    std::vector<InlineWaiter> TakeInlineWaiters(
        std::string_view url, int32_t serial, const LoadWant* want);
    // The Inline's load of that want has been answered.
    void ForgetInlineAsk(const InlineLoadTarget& target, const LoadWant* want);
    // What the browser keeps of its Inlines' loads: those asked for and not yet answered, those
    // shared, and those waiting for the next submit.
    size_t GetInlineRequestCount() const
    {
        return m_inlineAsks.size() + m_inlineLoads.size() + m_waitingInlines.size();
    }
    // While a failed load is handed to the Inlines that waited for it: the one that asked
    // reported it.
    bool IsSharingInlineFailure() const { return m_sharingInlineFailure; }
    void SetSharingInlineFailure(bool sharing) { m_sharingInlineFailure = sharing; }

    // The engine's services for this browser, from the engine system its browser component
    // belongs to; a context without a browser key or an owner (a test's) has none of them.

    // Media for this browser's world (sounds and movies as local files, images as partial and
    // final records) through the decode component. The answers reach the browser component,
    // which hands each to the tag on the browser thread while the browser still shows the world
    // that asked. The request waits for SubmitLoadRequests, and is dropped then if its tag is no
    // longer wanted (a url set again meanwhile): nothing hears of it. False when there is no
    // engine to ask: the tag hears nothing.
    bool RequestMedia(DecodeUsage usage, std::string_view url, MwLoadTag* tag);
    // A tag for answers to this browser's current world: Tag's constructor takes the browser key
    // and the world's serial, then the arguments. Null when there is no engine.
    template <typename Tag, typename... Args> RefPtr<Tag> MakeMediaTag(Args&&... args)
    {
        if (!GetMediaReceiver())
            return nullptr;
        RefPtr<Tag> tag(new Tag(GetBrowserKey(), GetWorldSerial(), std::forward<Args>(args)...));
        tag->SetWants(nullptr, GetWorldLoadWant());
        return tag;
    }
    // What keeps the shown world's loads wanted; null without a world.
    RefPtr<LoadWant> GetWorldLoadWant() const;
    // Where the threads of this browser's media players post their frames, sounds and stream
    // data, with the tag made for them; null when there is no engine.
    BrowserComponent* GetMediaReceiver() const;
    // The UI side that shows this browser's notices; null when there is no engine. A test's
    // context may stand one of its own in.
    virtual UIComponent* GetUserInterface() const;
    // Posts an operation of the UI side (runtime/UIApi.h) for this browser: its key goes first.
    // False when there is no UI side.
    template <typename Op, typename... A> bool PostToUserInterface(A&&... arguments)
    {
        static_assert(
            std::is_same_v<typename Op::Component, UIComponent>, "an operation of the UI side");
        typename Op::Component* ui = GetUserInterface();
        if (!ui)
            return false;
        ui->template Post<Op>(GetBrowserKey(), std::forward<A>(arguments)...);
        return true;
    }
    // Whether the control forces its navigation mode on this browser (then the user may pick
    // any). Waits for the UI thread.
    bool IsNavigationModeForced() const;

    // The context selected on the calling thread, when it is a browser's.
    static BrowserContext* Current();
    // On the browser thread, the context of a registered browser: the one selected when it is
    // that browser's, else the one in the browser table; null for none.
    static BrowserContext* Of(BrowserKey browserKey);
    // The account and the work budget of that browser's context; null for none.
    static BrowserAccount* AccountOf(BrowserKey browserKey);
    static BrowserWorkBudget* WorkBudgetOf(BrowserKey browserKey);

private:
    int32_t GetWorldSerial() const;
    // The system the owner belongs to; null when there is none, or no browser key.
    MwSystem* GetSystem() const;

    RefPtr<BrowserPort> m_port;
    BrowserComponent* const m_owner;
    BrowserSlots m_slots;
    std::unique_ptr<WorldState> m_world;
    std::unique_ptr<BrowserView> m_view;
    // One unit per navigation waiting.
    const RefPtr<HeldByteCount> m_navigations { new HeldByteCount };
    const RefPtr<HeldByteCount> m_askedNavigations { new HeldByteCount };
    // One unit per createVrmlFromURL waiting for its compile.
    const RefPtr<HeldByteCount> m_creations { new HeldByteCount };
    // One unit per URL of the createVrmlFromURL requests a world's scripts asked for.
    const RefPtr<HeldByteCount> m_askedCreations { new HeldByteCount };
    const RefPtr<HeldByteCount> m_askedLibraries { new HeldByteCount };
    std::string m_lastLateLibrary;
    // Lets go of the load the Inline asked for or waited for last, unless it or another Inline
    // that shares it still wants its URL.
    void LetGoOfInlineLoad(const InlineLoadTarget& target);

    // The Inline loads in flight, by URL: the serial of the world that asked, the Inline that
    // asked (its request holds it until the answer), the Inlines that wait for the same answer,
    // and what keeps the load wanted.
    struct SharedInlineLoad {
        int32_t serial = 0;
        const InlineLoadTarget* asker = nullptr;
        std::vector<InlineWaiter> waiting;
        RefPtr<LoadWant> want;
    };
    std::unordered_map<std::string, SharedInlineLoad> m_inlineLoads;
    // The load each Inline asked for or joined last, until its answer.
    struct InlineAsk {
        std::string url;
        RefPtr<LoadWant> want;
    };
    std::unordered_map<const InlineLoadTarget*, InlineAsk> m_inlineAsks;
    // The Inlines that asked since the last submit, in the order they first asked, each with the
    // URL it asked for last and the serial of its world.
    struct WaitingInlineRequest {
        InlineWaiter inlineNode;
        std::string url;
        int32_t serial = 0;
    };
    std::vector<WaitingInlineRequest> m_waitingInlines;
    std::unordered_map<const InlineLoadTarget*, size_t> m_waitingInlineIndex;
    bool AskForInlineWorld(Node& inlineNode, InlineLoadTarget& target, std::string_view url);
    void SubmitInlineRequests();
    bool m_sharingInlineFailure = false;
    // The media requests made since the last submit, in order. Those no longer wanted are swept
    // out whenever the list has doubled since the last sweep, so a script that sets a url
    // thousands of times in one tick leaves no more of them than it keeps wanted.
    struct WaitingMediaRequest {
        DecodeUsage usage;
        std::string url;
        RefPtr<MwLoadTag> tag;
    };
    std::vector<WaitingMediaRequest> m_waitingMedia;
    static constexpr size_t kFirstMediaSweep = 64;
    size_t m_mediaSweepAt = kFirstMediaSweep;
    void SubmitMediaRequests();
};

} // namespace orbisk

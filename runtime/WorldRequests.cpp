// The browser component's requests that make or replace worlds: loadURL, replaceWorld,
// createVrmlFromString and createVrmlFromURL.

#include "core/FieldDecl.h"
#include "core/GroupingNode.h"
#include "core/MFNode.h"
#include "core/MessageIds.h"
#include "core/NodeType.h"
#include "core/ProtoInstance.h"
#include "core/ProtoType.h"
#include "core/Url.h"
#include "platform/sys/Clock.h"
#include "runtime/BrowserApi.h"
#include "runtime/BrowserContext.h"
#include "runtime/BrowserTable.h"
#include "runtime/BrowserWorkBudget.h"
#include "runtime/CompileService.h"
#include "runtime/LoadMessages.h"
#include "runtime/MwCreateVrmlTarget.h"
#include "runtime/MwSystem.h"
#include "runtime/UIApi.h"
#include "runtime/UIComponent.h"
#include "runtime/WorldState.h"

#include <algorithm>

namespace orbisk {

namespace {

std::string TextOf(const Url* url)
{
    return url && url->GetText() ? url->GetText() : "";
}

// The top-level group of a compiled world.
GroupingNode* RootGroupOf(Node* scene)
{
    auto* instance = As<ProtoInstance>(scene);
    return instance && instance->GetBodyNodeCount() > 0 ? As<GroupingNode>(instance->GetBodyNode(0))
                                                        : nullptr;
}

// The eventIn a createVrmlFromURL delivers to: an eventIn, or an exposedField's, that takes
// MFNode values; -1 otherwise.
int32_t EventInIndex(const Node& node, std::string_view name)
{
    const NodeType* type = node.GetNodeType();
    if (!type)
        return -1;
    const EventDecl* eventIn = type->FindEventIn(name);
    if (!eventIn) {
        const FieldDecl* field = type->FindField(name);
        eventIn = field && field->IsExposed() ? field->GetEvent(kEventIn) : nullptr;
    }
    return eventIn && eventIn->GetFieldType() == kMFNode ? eventIn->GetIndex() : -1;
}

// The base of a script's or a host's createVrmlFrom request; null when there is none.
RefPtr<Url> CallerBase(const WorldState& world, std::string_view baseUrl, const Node* caller)
{
    if (!baseUrl.empty())
        return RefPtr<Url>(new Url(baseUrl));
    const Url* url = caller ? caller->GetSourceUrl() : nullptr;
    if (!url)
        url = world.GetBaseUrl();
    return url ? RefPtr<Url>(new Url(*url)) : nullptr;
}

} // namespace

void BrowserComponent::OnLoadUrl(BrowserContext& context, std::string_view url,
    std::string_view baseUrl, NavigationParameters parameters, HeldBytes held,
    NavigationAsker asker)
{
    const BrowserKey browserKey = context.GetBrowserKey();
    WorldState& world = context.GetWorldState();
    RefPtr<Url> base;
    if (!baseUrl.empty())
        base = RefPtr<Url>(new Url(baseUrl));
    else if (world.GetBaseUrl())
        base = RefPtr<Url>(new Url(*world.GetBaseUrl()));
    RefPtr<Url> target(new Url(url, base.Get()));
    // A place in this world binds its viewpoint and goes nowhere.
    if (const char* place = world.FindPlace(*target)) {
        world.BindViewpointByName(place);
        return;
    }
    const std::string text = TextOf(target.Get());
    if (text.empty())
        return;
    // A world from the network reaches no local file, as its Anchors do not: the UI side would
    // load a local world in its place.
    const Url* worldUrl = world.GetBaseUrl();
    if (target->GetScheme() == UrlScheme::File
        && !(worldUrl && worldUrl->GetScheme() == UrlScheme::File)) {
        ReportError(browserKey, {}, kSeverityWarning, kMsgLinkRefused, { text });
        return;
    }
    if (asker == NavigationAsker::WorldScript) {
        InstanceEntry* entry = FindInstance(browserKey);
        if (!entry)
            return;
        // The same frame is asked for again: the later request is the one that counts.
        std::erase_if(entry->waiting->navigations,
            [&](const WaitingNavigation& waiting) { return waiting.parameters == parameters; });
        // As many again as the UI side may have wait in the browser: a world opens a few frames
        // at a time, and a loop of navigations leaves no flood of pages behind its script. The
        // built-in engine's scripts took their place when they asked.
        if (held.GetBytes() == 0 && !context.TryHoldAskedNavigation(held)) {
            ReportError(browserKey, {}, kSeverityWarning, kMsgNavigationsWaiting,
                { text, std::to_string(2 * BrowserContext::kMaxWaitingNavigations) });
            return;
        }
        entry->waiting->navigations.push_back(
            { text, std::move(parameters), std::move(held), entry->serial });
        SubmitWaitingRequests(context);
        return;
    }
    if (UIComponent* ui = context.GetUserInterface())
        PostOp<UIRequest::NavigateUrl>(*ui, browserKey, text, parameters, NavigationSource::World);
}

void BrowserComponent::SubmitWaitingRequests(BrowserContext& context)
{
    InstanceEntry* entry = FindInstance(context.GetBrowserKey());
    if (!entry)
        return;
    context.SubmitLoadRequests();
    const BrowserKey browserKey = context.GetBrowserKey();
    UIComponent* ui = context.GetUserInterface();
    for (HeldBytes place; !entry->waiting->navigations.empty();) {
        if (entry->waiting->navigations.front().serial == entry->serial) {
            if (!context.TryHoldNavigation(place))
                break;
            const WaitingNavigation& next = entry->waiting->navigations.front();
            if (ui)
                PostOpHolding<UIRequest::NavigateUrl>(*ui, std::move(place), browserKey, next.url,
                    next.parameters, NavigationSource::World);
        }
        entry->waiting->navigations.pop_front();
    }
    for (HeldBytes place; !entry->waiting->creations.empty();) {
        RefPtr<MwCreateVrmlTarget> next = entry->waiting->creations.front();
        if (next->GetSerial() == entry->serial) {
            if (!context.TryHoldCreation(place))
                break;
            next->HoldPlace(std::move(place));
        }
        entry->waiting->creations.pop_front();
        if (next->HasPlace())
            SubmitNextUrl(*next);
        // A submit may have let go of the entry's browser.
        entry = FindInstance(browserKey);
        if (!entry)
            return;
    }
}

void BrowserComponent::OnReplaceWorld(BrowserKey browserKey, std::vector<RefPtr<Node>> nodes)
{
    CompileService* compiler = FindCompileComponent();
    if (!compiler || !HasInstance(browserKey))
        return;
    // The new world is one group of the nodes. The compile component never waits for this
    // thread.
    RefPtr<Node> root = compiler->Call<CompileRequests::CreateGroup>().value_or(nullptr);
    auto* group = As<GroupingNode>(root.Get());
    if (!group || !HasInstance(browserKey))
        return;
    {
        BrowserSelection selection(browserKey);
        for (const RefPtr<Node>& node : nodes) {
            if (node)
                group->AddChild(node.Get());
        }
    }
    // Loads started for the world before are not shown any more.
    StampInstance(browserKey);
    Post<BrowserControl::SetScene>(browserKey, root.Get());
}

std::optional<CreatedNodes> BrowserComponent::OnCreateVrmlFromString(BrowserKey browserKey,
    std::string_view text, std::string_view baseUrl, Node* caller, std::optional<int64_t> nodeLimit)
{
    CompileService* compiler = FindCompileComponent();
    if (!compiler || !HasInstance(browserKey))
        return std::nullopt;
    std::string base;
    // A script's texts ask servers for libraries within the places of its world's scripts.
    LibraryWait libraryWait { m_serverLibraryWaitLeft, nullptr };
    {
        BrowserSelection selection(browserKey);
        if (!selection)
            return std::nullopt;
        base = TextOf(CallerBase(selection.Get()->GetWorldState(), baseUrl, caller).Get());
        if (caller)
            libraryWait.places = selection.Get()->GetAskedLibraries();
    }
    // Without the instance lock: the compile component never waits for this thread.
    const double asked = SystemSeconds();
    std::optional<CompiledText> compiled = compiler->Call<CompileRequests::CompileString>(
        browserKey, text, base, nodeLimit, std::move(libraryWait));
    const double serverWait = compiled ? compiled->serverWaitSeconds : 0;
    m_serverLibraryWaitLeft = std::max(0.0, m_serverLibraryWaitLeft - serverWait);
    bool toldBefore = true;
    {
        // The compile held the browser thread, which waited for it: the wait counts against
        // what the browser's scripts may run in the pass, as their work on this thread does, so
        // that Scripts and hosts that compile much give way to the other browsers the thread
        // serves. Not its wait for servers, which the pass bounds apart: spent here too, it would
        // end the pass, and the next would wait as long again for the next script's library.
        BrowserSelection selection(browserKey);
        if (BrowserWorkBudget* pass = selection ? selection.Get()->GetWorkBudget() : nullptr)
            pass->Spend(SystemSeconds() - asked - serverWait);
        if (selection && compiled && !compiled->lateLibrary.empty())
            toldBefore = !selection.Get()->NoteLateLibrary(compiled->lateLibrary);
    }
    CreatedNodes created;
    if (!compiled)
        return created;
    created.madeCount = compiled->made.count;
    created.overLimit = compiled->made.reachedLimit;
    if (!toldBefore)
        ReportError(
            browserKey, base, kSeverityWarning, kMsgCreationGaveUp, { compiled->lateLibrary });
    created.lateLibrary = std::move(compiled->lateLibrary);
    // What a build that failed made goes here, where nodes are deleted, before its caller goes on.
    std::vector<RefPtr<Node>>& failed = compiled->made.failed;
    while (!failed.empty())
        failed.pop_back();
    RefPtr<Node> scene = std::move(compiled->root);
    if (scene && HasInstance(browserKey)) {
        BrowserSelection selection(browserKey);
        scene->Initialize();
        GroupingNode* group = RootGroupOf(scene.Get());
        const MFNode* children = group ? group->GetChildren() : nullptr;
        for (int32_t i = 0; children && i < children->GetCount(); ++i)
            created.nodes.emplace_back(children->Get1Value(i));
    }
    return created;
}

int32_t BrowserComponent::OnCreateVrmlFromUrl(BrowserContext& context,
    std::vector<std::string> urls, std::string_view baseUrl, Node* node, std::string_view eventIn,
    Node* caller, HeldBytes held)
{
    const int32_t index = node ? EventInIndex(*node, eventIn) : -1;
    InstanceEntry* entry = FindInstance(context.GetBrowserKey());
    if (index < 0 || urls.empty() || !entry)
        return 0;
    const BrowserKey browserKey = context.GetBrowserKey();
    // A script's URLs take their places among those its browser's scripts asked for until the
    // request delivered or gave up; past the bound it goes nowhere. The built-in engine's scripts
    // ask first and are stopped instead.
    HeldBytes asked;
    if (caller && !context.TryHoldAskedCreation(asked, static_cast<int64_t>(urls.size()))) {
        ReportError(browserKey, {}, kSeverityWarning, kMsgCreationsWaiting,
            { urls.front(), std::to_string(BrowserContext::kMaxAskedCreations) });
        return 0;
    }
    RefPtr<Url> base = CallerBase(context.GetWorldState(), baseUrl, caller);
    RefPtr<MwCreateVrmlTarget> target(new MwCreateVrmlTarget(
        browserKey, std::move(urls), std::move(base), node, index, entry->serial, std::move(held)));
    target->HoldAsked(std::move(asked));
    // A host's request is bounded by the host's own requests waiting, so that what a world asked
    // for never refuses its host; a script's waits its turn among its browser's.
    if (!caller)
        return SubmitNextUrl(*target) ? 1 : 0;
    entry->waiting->creations.push_back(std::move(target));
    SubmitWaitingRequests(context);
    return 1;
}

bool BrowserComponent::SubmitNextUrl(MwCreateVrmlTarget& target)
{
    CompileService* compiler = FindCompileComponent();
    std::string url;
    if (!compiler || !target.NextUrl(url))
        return false;
    // The load stamp is never a world load's: the cookie tells the answer apart.
    compiler->PostForAnswer<CompileRequests::CompileUrl>(
        this, &target, target.GetBrowserKey(), url, -1);
    return true;
}

void BrowserComponent::DeliverCreatedNodes(MwCreateVrmlTarget& target, Node* scene)
{
    const BrowserKey browserKey = target.GetBrowserKey();
    if (!HasInstance(browserKey))
        return;
    if (!scene) {
        SubmitNextUrl(target);
        return;
    }
    BrowserSelection selection(browserKey);
    if (!selection)
        return;
    scene->Initialize();
    // The world the request was made in was replaced meanwhile.
    if (!HasInstancePair(browserKey, target.GetSerial()))
        return;
    GroupingNode* group = RootGroupOf(scene);
    const MFNode* children = group ? group->GetChildren() : nullptr;
    std::unique_ptr<FieldValue> value = children ? children->Clone() : std::make_unique<MFNode>();
    // Each result is a step of its own, as a host's write: several for one field in a pass all
    // reach the field's eventOut.
    target.GetNode()->QueueEvent(target.GetEventIn(), std::move(value), false);
}

} // namespace orbisk

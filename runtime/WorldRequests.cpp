// The browser component's requests that make or replace worlds: loadURL, replaceWorld,
// createVrmlFromString and createVrmlFromURL.

#include "core/FieldDecl.h"
#include "core/GroupingNode.h"
#include "core/MFNode.h"
#include "core/MessageIds.h"
#include "core/NodeType.h"
#include "core/ProtoInstance.h"
#include "core/Url.h"
#include "runtime/BrowserComponent.h"
#include "runtime/BrowserContext.h"
#include "runtime/BrowserTable.h"
#include "runtime/LoadMessages.h"
#include "runtime/MwSystem.h"
#include "runtime/ObserverMessages.h"
#include "runtime/UIComponent.h"
#include "runtime/WorldRequestMessages.h"
#include "runtime/WorldState.h"

namespace orbisk {

namespace {

constexpr const char* kEmptyWorld = "#VRML V2.0 utf8\n";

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

// The eventIn a createVrmlFromURL delivers to: an eventIn, or an exposedField's; -1 otherwise.
int32_t EventInIndex(const Node& node, std::string_view name)
{
    const NodeType* type = node.GetNodeType();
    if (!type)
        return -1;
    if (const EventDecl* eventIn = type->FindEventIn(name))
        return eventIn->GetIndex();
    const FieldDecl* field = type->FindField(name);
    const EventDecl* exposed = field && field->IsExposed() ? field->GetEvent(kEventIn) : nullptr;
    return exposed ? exposed->GetIndex() : -1;
}

} // namespace

void BrowserComponent::PostLoadUrl(BrowserKey browserKey, std::string_view url,
    std::string_view baseUrl, NavigationParameters parameters)
{
    Post(new MwLoadUrlMessage(browserKey, url, baseUrl, std::move(parameters),
        MwHandlerOf<&BrowserComponent::OnLoadUrl>));
}

void BrowserComponent::PostReplaceWorld(BrowserKey browserKey, std::vector<RefPtr<Node>> nodes)
{
    Post(new MwReplaceWorldMessage(
        browserKey, std::move(nodes), MwHandlerOf<&BrowserComponent::OnReplaceWorld>));
}

std::optional<std::vector<RefPtr<Node>>> BrowserComponent::CreateVrmlFromStringSync(
    BrowserKey browserKey, std::string_view text, std::string_view baseUrl)
{
    RefPtr<MwMessage> reply = PostAndWait(new MwCreateVrmlFromStringMessage(
        browserKey, text, baseUrl, MwHandlerOf<&BrowserComponent::OnCreateVrmlFromString>));
    const auto* nodes = As<MwNodeArrayReply>(reply.Get());
    if (!nodes)
        return std::nullopt;
    return nodes->GetNodes();
}

std::optional<int32_t> BrowserComponent::CreateVrmlFromUrlSync(BrowserKey browserKey,
    std::vector<std::string> urls, std::string_view baseUrl, Node* node, std::string_view eventIn)
{
    RefPtr<MwMessage> reply
        = PostAndWait(new MwCreateVrmlFromUrlMessage(browserKey, std::move(urls), baseUrl, node,
            eventIn, MwHandlerOf<&BrowserComponent::OnCreateVrmlFromUrl>));
    const auto* answer = As<MwIntReply>(reply.Get());
    return answer ? std::optional<int32_t>(answer->GetValue()) : std::nullopt;
}

void BrowserComponent::OnLoadUrl(MwLoadUrlMessage* message)
{
    const BrowserKey browserKey = message->GetBrowserKey();
    if (!HasInstance(browserKey))
        return;
    BrowserSelection selection(browserKey);
    if (!selection)
        return;
    WorldState& world = selection.Get()->GetWorldState();
    RefPtr<Url> base;
    if (!message->GetBaseUrl().empty())
        base = RefPtr<Url>(new Url(message->GetBaseUrl()));
    else if (world.GetBaseUrl())
        base = RefPtr<Url>(new Url(*world.GetBaseUrl()));
    RefPtr<Url> target(new Url(message->GetUrl(), base.Get()));
    const char* fragment = target->GetFragment();
    // A place in this world binds its viewpoint and goes nowhere.
    if (fragment
        && (target->GetContentType() == ContentType::PlaceInWorld
            || target->EqualsIgnoringFragment(world.GetBaseUrl()))) {
        world.BindViewpointByName(fragment);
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
    UIComponent::PostIfRunning([&](UIComponent& ui) {
        ui.PostNavigateUrl(browserKey, text, message->GetParameters(), NavigationSource::World);
    });
}

void BrowserComponent::OnReplaceWorld(MwReplaceWorldMessage* message)
{
    const BrowserKey browserKey = message->GetBrowserKey();
    MwComponent* compiler = FindCompileComponent();
    if (!compiler || !HasInstance(browserKey))
        return;
    // An empty world's scene: an instance whose only body node is its top-level group. The
    // compile component never waits for this thread.
    RefPtr<MwMessage> reply
        = compiler->PostAndWait(new MwCompileStringRequest(browserKey, kEmptyWorld, "", nullptr));
    auto* result = As<MwCompileResult>(reply.Get());
    GroupingNode* group = result ? RootGroupOf(result->GetRoot()) : nullptr;
    if (!group || !HasInstance(browserKey))
        return;
    {
        BrowserSelection selection(browserKey);
        for (const RefPtr<Node>& node : message->GetNodes()) {
            if (node)
                group->AddChild(node.Get());
        }
    }
    // Loads started for the world before are not shown any more.
    StampInstance(browserKey);
    PostSetScene(browserKey, result->GetRoot());
}

void BrowserComponent::OnCreateVrmlFromString(MwCreateVrmlFromStringMessage* message)
{
    const BrowserKey browserKey = message->GetBrowserKey();
    MwComponent* compiler = FindCompileComponent();
    if (!compiler || !HasInstance(browserKey)) {
        Reply(message, nullptr);
        return;
    }
    std::string baseUrl = message->GetBaseUrl();
    if (baseUrl.empty()) {
        BrowserSelection selection(browserKey);
        if (selection)
            baseUrl = TextOf(selection.Get()->GetWorldState().GetBaseUrl());
    }
    RefPtr<MwMessage> reply = compiler->PostAndWait(
        new MwCompileStringRequest(browserKey, message->GetText(), baseUrl, nullptr));
    auto* result = As<MwCompileResult>(reply.Get());
    std::vector<RefPtr<Node>> nodes;
    if (result && result->GetRoot() && HasInstance(browserKey)) {
        BrowserSelection selection(browserKey);
        RefPtr<Node> scene = result->GetRoot();
        scene->Initialize();
        GroupingNode* group = RootGroupOf(scene.Get());
        const MFNode* children = group ? group->GetChildren() : nullptr;
        for (int32_t i = 0; children && i < children->GetCount(); ++i)
            nodes.emplace_back(children->Get1Value(i));
    }
    Reply(message, new MwNodeArrayReply(std::move(nodes)));
}

void BrowserComponent::OnCreateVrmlFromUrl(MwCreateVrmlFromUrlMessage* message)
{
    const BrowserKey browserKey = message->GetBrowserKey();
    if (!HasInstance(browserKey)) {
        Reply(message, nullptr);
        return;
    }
    int32_t submitted = 0;
    Node* node = message->GetNode();
    const int32_t eventIn = node ? EventInIndex(*node, message->GetEventIn()) : -1;
    if (eventIn >= 0) {
        BrowserSelection selection(browserKey);
        if (selection) {
            RefPtr<Url> base;
            if (!message->GetBaseUrl().empty())
                base = RefPtr<Url>(new Url(message->GetBaseUrl()));
            else if (Url* worldUrl = selection.Get()->GetWorldState().GetBaseUrl())
                base = RefPtr<Url>(new Url(*worldUrl));
            RefPtr<MwCreateVrmlTarget> target(
                new MwCreateVrmlTarget(browserKey, std::move(message->GetUrls()), std::move(base),
                    node, eventIn, GetInstanceSerial(browserKey)));
            submitted = SubmitNextUrl(*target) ? 1 : 0;
        }
    }
    Reply(message, new MwIntReply(submitted));
}

bool BrowserComponent::SubmitNextUrl(MwCreateVrmlTarget& target)
{
    MwComponent* compiler = FindCompileComponent();
    std::string url;
    if (!compiler || !target.NextUrl(url))
        return false;
    // The load stamp is never a world load's: the cookie tells the result apart.
    compiler->Post(new MwCompileUrlMessage(target.GetBrowserKey(), url, -1, this, &target));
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
    target.GetNode()->QueueEvent(target.GetEventIn(), std::move(value), true);
}

} // namespace orbisk

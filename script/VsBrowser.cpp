#include "script/VsBrowser.h"

#include "core/EventManager.h"
#include "core/FieldDecl.h"
#include "core/FieldTypes.h"
#include "core/GroupingNode.h"
#include "core/MFNode.h"
#include "core/MFString.h"
#include "core/MessageIds.h"
#include "core/NodeType.h"
#include "core/ProtoInstance.h"
#include "core/SFNode.h"
#include "core/Url.h"
#include "platform/sys/Clock.h"
#include "platform/sys/ProductInfo.h"
#include "runtime/BrowserApi.h"
#include "runtime/BrowserContext.h"
#include "runtime/BrowserPort.h"
#include "runtime/BrowserWorkBudget.h"
#include "runtime/WorldState.h"
#include "script/ScriptMachine.h"
#include "script/VsArgs.h"
#include "script/VsException.h"
#include "script/VsFunction.h"
#include "script/VsHeap.h"
#include "script/VsLibrary.h"
#include "script/VsProgram.h"
#include "script/VsSFTypes.h"

#include <algorithm>
#include <string>
#include <vector>

namespace orbisk {

namespace {

constexpr const char* kClassName = "Browser";

// A route made or deleted by name: its ends' declarations looked up by name, and the two nodes'
// lists of routes searched and changed, a few routes in an instruction's time.
constexpr int64_t kRouteChangeSteps = 200;
constexpr int64_t kRoutesPerStep = 4;

[[noreturn]] void Fail(const char* method)
{
    ThrowInvalidParameters(method, kClassName);
}

// The browser whose handler runs the script; a script error when there is none.
BrowserContext& Context(const char* method)
{
    BrowserContext* context = BrowserContext::Current();
    if (!context)
        Fail(method);
    return *context;
}

// The world of that browser; a script error while the world is being destroyed.
WorldState& World(const char* method)
{
    WorldState* world = Context(method).FindWorldState();
    if (!world)
        Fail(method);
    return *world;
}

// The Script node whose script runs.
Node* CallingNode(BrowserContext& context)
{
    const WorldState* world = context.FindWorldState();
    return world ? world->CurrentNode() : nullptr;
}

// Relative URLs of a script's loadURL resolve against its Script node's source: where the node
// was read from, else the world's URL.
std::string ScriptSourceUrl(BrowserContext& context)
{
    const WorldState* world = context.FindWorldState();
    if (!world)
        return "";
    const Node* node = world->CurrentNode();
    const Url* url = node ? node->GetSourceUrl() : nullptr;
    if (!url)
        url = world->GetBaseUrl();
    return url && url->GetText() ? url->GetText() : "";
}

std::string ArgText(const VsValue& arguments, int32_t index)
{
    return std::string(VsArg(arguments, index).ConvertTo(kVsString).GetString().View());
}

// A String or MFString argument as its texts: a string stands for a list of one.
std::vector<std::string> ArgTexts(const VsValue& arguments, int32_t index, const char* method)
{
    const VsValue value = VsArg(arguments, index);
    if (!value.IsObject() || !value.GetObject()) {
        if (value.IsUndefined() || value.IsObject())
            Fail(method);
        return { std::string(value.ConvertTo(kVsString).GetString().View()) };
    }
    VsObject* object = value.GetObject();
    if (object->GetClassId() == kVsClassString)
        return { std::string(value.ConvertTo(kVsString).GetString().View()) };
    if (object->GetClassId() != kVsClassMFString)
        Fail(method);
    const std::unique_ptr<FieldValue> field = VsMFToField(kMFString, value);
    if (!field || field->GetType() != kMFString)
        Fail(method);
    const auto& texts = static_cast<const MFString&>(*field);
    std::vector<std::string> result;
    for (int32_t i = 0; i < texts.GetCount(); ++i)
        result.emplace_back(texts.Get1Value(i) ? texts.Get1Value(i) : "");
    return result;
}

// An SFNode object argument (not converted) that holds a node.
Node* ArgNode(const VsValue& arguments, int32_t index, const char* method)
{
    const VsValue value = VsArg(arguments, index);
    if (!value.IsObject() || !value.GetObject()
        || value.GetObject()->GetClassId() != kVsClassSFNode)
        Fail(method);
    const std::unique_ptr<FieldValue> field = VsSFObjectToField(kSFNode, value);
    Node* node
        = field && field->GetType() == kSFNode ? static_cast<SFNode&>(*field).GetNode() : nullptr;
    if (!node)
        Fail(method);
    return node;
}

// A request that is handled after the call, holding texts of that many bytes: its posting costs
// the budget, and its bytes are held against the script's bounds until it has been handled.
HeldBytes HoldRequest(int64_t textBytes)
{
    return VsHandOn(kVsRequestSteps + 2 * textBytes, kVsRequestBytes + textBytes);
}

// A synchronous call into the browser: the running call's budget pays for the browser thread's
// own processor time (ThreadOwnSeconds, as the call's time is counted) that the method took (its
// arguments' conversion too), at the rate at which steps
// stand for time, where that is more than the steps it was charged meanwhile. A loop of such calls
// then ends about as soon as a loop of cheap instructions does, whatever the call costs on this
// machine. Its processor time, not its wall time: a busy machine slows both loops alike, and a
// wait for the compile's thread is that compile's work, which is charged by what it read and made.
class RoundTrip {
public:
    RoundTrip()
        : m_start(ThreadOwnSeconds())
        , m_stepsLeft(ScriptMachine::GetStepsLeft())
    {
    }
    void Charge() const
    {
        const auto used = static_cast<int64_t>(
            (ThreadOwnSeconds() - m_start) * BrowserWorkBudget::GetStepsPerSecond());
        ScriptMachine::ChargeWork(used - (m_stepsLeft - ScriptMachine::GetStepsLeft()));
    }

private:
    double m_start;
    int64_t m_stepsLeft;
};

int64_t TextBytes(const std::vector<std::string>& texts)
{
    int64_t bytes = 0;
    for (const std::string& text : texts)
        bytes += static_cast<int64_t>(text.size());
    return bytes;
}

void ExpectCount(const VsValue& arguments, int32_t count, const char* method)
{
    if (VsArgCount(arguments) != count)
        Fail(method);
}

VsValue& GetName(VsValue& result, VsValue, VsValue arguments)
{
    VsArgsNone(arguments, "getName", kClassName);
    result.SetString(kProductName);
    return result;
}

VsValue& GetVersion(VsValue& result, VsValue, VsValue arguments)
{
    VsArgsNone(arguments, "getVersion", kClassName);
    result.SetString(kProductVersion);
    return result;
}

VsValue& GetCurrentSpeed(VsValue& result, VsValue, VsValue arguments)
{
    VsArgsNone(arguments, "getCurrentSpeed", kClassName);
    const BrowserView* view = Context("getCurrentSpeed").GetView();
    result.SetNumber(view ? view->GetNavigationSpeed() : 0.0f);
    return result;
}

VsValue& GetCurrentFrameRate(VsValue& result, VsValue, VsValue arguments)
{
    VsArgsNone(arguments, "getCurrentFrameRate", kClassName);
    result.SetNumber(World("getCurrentFrameRate").GetEventManager().GetFrameRate());
    return result;
}

VsValue& GetWorldUrl(VsValue& result, VsValue, VsValue arguments)
{
    VsArgsNone(arguments, "getWorldURL", kClassName);
    const Url* url = World("getWorldURL").GetBaseUrl();
    result.SetString(url && url->GetText() ? url->GetText() : "");
    return result;
}

VsValue& ReplaceWorld(VsValue& result, VsValue, VsValue arguments)
{
    constexpr const char* kMethod = "replaceWorld";
    ExpectCount(arguments, 1, kMethod);
    const VsValue value = VsArg(arguments, 0);
    if (!value.IsObject() || !value.GetObject()
        || value.GetObject()->GetClassId() != kVsClassMFNode)
        Fail(kMethod);
    const std::unique_ptr<FieldValue> field = VsMFToField(kMFNode, value);
    if (!field || field->GetType() != kMFNode)
        Fail(kMethod);
    std::vector<RefPtr<Node>> nodes;
    for (Node* node : static_cast<const MFNode&>(*field).ToArray()) {
        // Checked before anything is posted: a bad element leaves the world as it is.
        if (!node)
            Fail(kMethod);
        nodes.emplace_back(node);
    }
    BrowserContext& context = Context(kMethod);
    if (BrowserPort* port = context.GetPort()) {
        HeldBytes held = HoldRequest(static_cast<int64_t>(nodes.size() * sizeof(Node*)));
        // The browser makes the new world's group as a compile of its own.
        ScriptMachine::ChargeWork(kVsCompileSteps);
        port->PostHolding<SceneApi::ReplaceWorld>(std::move(held), std::move(nodes));
    }
    result = VsValue();
    return result;
}

VsValue& LoadUrl(VsValue& result, VsValue, VsValue arguments)
{
    constexpr const char* kMethod = "loadURL";
    ExpectCount(arguments, 2, kMethod);
    const std::vector<std::string> urls = ArgTexts(arguments, 0, kMethod);
    NavigationParameters parameters = ArgTexts(arguments, 1, kMethod);
    if (urls.empty())
        Fail(kMethod);
    BrowserContext& context = Context(kMethod);
    // A place in this world binds its viewpoint; anything else is a navigation the UI side
    // allows or refuses, which waits its turn among the browser's, holding its bytes.
    if (BrowserPort* port = context.GetPort()) {
        std::string base = ScriptSourceUrl(context);
        const RefPtr<Url> baseUrl(base.empty() ? nullptr : new Url(base));
        const RefPtr<Url> target(new Url(urls[0], baseUrl.Get()));
        const WorldState* world = context.FindWorldState();
        HeldBytes asked;
        if (!(world && world->FindPlace(*target)) && !context.TryHoldAskedNavigation(asked)) {
            throw VsException(kVsErrTooManyNavigations,
                std::to_string(2 * BrowserContext::kMaxWaitingNavigations));
        }
        HeldBytes held = HoldRequest(
            TextBytes(parameters) + static_cast<int64_t>(urls[0].size() + base.size()));
        port->PostHolding<SceneApi::LoadUrl>(std::move(held), urls[0], std::move(base),
            std::move(parameters), std::move(asked), NavigationAsker::WorldScript);
    }
    result = VsValue();
    return result;
}

VsValue& SetDescription(VsValue& result, VsValue, VsValue arguments)
{
    constexpr const char* kMethod = "setDescription";
    ExpectCount(arguments, 1, kMethod);
    std::string text = ArgText(arguments, 0);
    BrowserContext& context = Context(kMethod);
    if (BrowserPort* port = context.GetPort()) {
        HeldBytes held = HoldRequest(static_cast<int64_t>(text.size()));
        port->PostHolding<SceneApi::SetDescription>(std::move(held), std::move(text));
    }
    result = VsValue();
    return result;
}

VsValue& CreateVrmlFromString(VsValue& result, VsValue, VsValue arguments)
{
    constexpr const char* kMethod = "createVrmlFromString";
    ExpectCount(arguments, 1, kMethod);
    const std::string text = ArgText(arguments, 0);
    (void)Context(kMethod);
    std::optional<CreatedNodes> compiled = VsCreateVrmlFromString(text);
    if (!compiled)
        Fail(kMethod);
    std::vector<Node*> list;
    for (const RefPtr<Node>& node : compiled->nodes)
        list.push_back(node.Get());
    // The nodes live on in the script's objects once the compiled scene goes; each top-level
    // node's object holds its share of what was made.
    const MFNode nodes(list.data(), static_cast<int32_t>(list.size()));
    VsValue made;
    VsMFFromField(VsProgram::Current(), kMFNode, nodes, made);
    const auto count = static_cast<int64_t>(list.size());
    for (int32_t i = 0; i < count; ++i) {
        const VsProperty* element = made.GetObject()->FindElement(i);
        auto* node = element ? dynamic_cast<VsSFNode*>(element->value.GetObject()) : nullptr;
        const int64_t share
            = compiled->madeCount / count + (i < compiled->madeCount % count ? 1 : 0);
        if (node)
            node->HoldMade(VsHoldMadeNodes(share));
    }
    result = made;
    return result;
}

// The eventIn a createVrmlFromURL delivers to: an eventIn or an exposedField's set_ side, taking
// MFNode values.
bool IsNodeListEventIn(const Node& node, std::string_view name)
{
    const NodeType* type = node.GetNodeType();
    if (!type)
        return false;
    const EventDecl* eventIn = type->FindEventIn(name);
    if (!eventIn) {
        const FieldDecl* field = type->FindField(name);
        eventIn = field && field->IsExposed() ? field->GetEvent(kEventIn) : nullptr;
    }
    return eventIn && eventIn->GetFieldType() == kMFNode;
}

VsValue& CreateVrmlFromUrl(VsValue& result, VsValue, VsValue arguments)
{
    constexpr const char* kMethod = "createVrmlFromURL";
    const RoundTrip trip;
    ExpectCount(arguments, 3, kMethod);
    std::vector<std::string> urls = ArgTexts(arguments, 0, kMethod);
    Node* node = ArgNode(arguments, 1, kMethod);
    std::string eventIn = ArgText(arguments, 2);
    if (!IsNodeListEventIn(*node, eventIn))
        Fail(kMethod);
    BrowserContext& context = Context(kMethod);
    // The nodes arrive later as an event; an empty list sends nothing.
    BrowserPort* port = context.GetPort();
    if (port && !urls.empty()) {
        // The compile that fetches the URLs waits its turn among the browser's, and holds the
        // request's bytes until it has delivered its nodes or given up. Its URLs take places
        // among those the browser's scripts asked for, which the browser takes as it gets the
        // request on this thread: a script that would pass them is stopped.
        const int64_t asked = context.GetCreationUrlsAsked() + static_cast<int64_t>(urls.size());
        if (asked > BrowserContext::kMaxAskedCreations) {
            throw VsException(
                kVsErrTooManyCreations, std::to_string(BrowserContext::kMaxAskedCreations));
        }
        HeldBytes held = HoldRequest(TextBytes(urls) + static_cast<int64_t>(eventIn.size()));
        (void)port->Call<SceneApi::CreateVrmlFromUrl>(
            std::move(urls), "", node, std::move(eventIn), CallingNode(context), std::move(held));
        trip.Charge();
    }
    result = VsValue();
    return result;
}

template <bool Add> VsValue& ChangeRoute(VsValue& result, VsValue, VsValue arguments)
{
    const char* method = Add ? "addRoute" : "deleteRoute";
    ExpectCount(arguments, 4, method);
    Node* from = ArgNode(arguments, 0, method);
    const std::string eventOut = ArgText(arguments, 1);
    Node* to = ArgNode(arguments, 2, method);
    const std::string eventIn = ArgText(arguments, 3);
    ScriptMachine::ChargeWork(kRouteChangeSteps
        + static_cast<int64_t>(from->GetOutRoutes().size() + to->GetInRoutes().size())
            / kRoutesPerStep);
    const bool resolved = Add ? from->AddRouteByName(eventOut, to, eventIn, true)
                              : from->DeleteRouteByName(eventOut, to, eventIn, true);
    if (!resolved)
        Fail(method);
    result = VsValue();
    return result;
}

struct Method {
    const char* name;
    VsNativeRoutine routine;
};

constexpr Method kMethods[] = {
    { "getName", &GetName },
    { "getVersion", &GetVersion },
    { "getCurrentSpeed", &GetCurrentSpeed },
    { "getCurrentFrameRate", &GetCurrentFrameRate },
    { "getWorldURL", &GetWorldUrl },
    { "replaceWorld", &ReplaceWorld },
    { "loadURL", &LoadUrl },
    { "setDescription", &SetDescription },
    { "createVrmlFromString", &CreateVrmlFromString },
    { "createVrmlFromURL", &CreateVrmlFromUrl },
    { "addRoute", &ChangeRoute<true> },
    { "deleteRoute", &ChangeRoute<false> },
};

} // namespace

std::optional<CreatedNodes> VsCreateVrmlFromString(std::string_view text)
{
    const RoundTrip trip;
    BrowserContext* context = BrowserContext::Current();
    BrowserPort* port = context ? context->GetPort() : nullptr;
    if (!port)
        return std::nullopt;
    ScriptMachine::ChargeWork(
        kVsCompileSteps + kVsStepsPerCompiledByte * static_cast<int64_t>(text.size()));
    // The compile may make the nodes that the call's budget and the script's bounds still hold.
    const int64_t allowance = std::min(
        ScriptMachine::GetStepsLeft() / kVsStepsPerMadeNode, VsHeapRoom() / kVsMadeNodeBytes);
    std::optional<CreatedNodes> created
        = port->Call<SceneApi::CreateVrmlFromString>(text, "", CallingNode(*context), allowance);
    if (!created) {
        trip.Charge();
        return created;
    }
    // A compile that wanted more is charged one node more than it made, which the budget that
    // set the allowance does not hold: the call ends with that budget's error.
    const int64_t charged = created->madeCount + (created->overLimit ? 1 : 0);
    ScriptMachine::ChargeWork(kVsStepsPerMadeNode * charged);
    if (created->overLimit)
        (void)VsHoldMadeNodes(charged);
    trip.Charge();
    return created;
}

HeldBytes VsHoldMadeNodes(int64_t count)
{
    return VsHandOn(0, kVsMadeNodeBytes * count);
}

VsBrowser::VsBrowser()
{
    for (const Method& method : kMethods)
        DefineFunctionObject(new VsNativeFunction(method.name, method.routine));
}

VsObject* VsNewBrowserObject()
{
    return new VsBrowser;
}

} // namespace orbisk

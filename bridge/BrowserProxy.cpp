/*
 * Turns calls on one browser into requests through its port and the answers back into values,
 * records and proxies. Calls that need an answer wait for it, while the others are posted and
 * report only that the request was sent. Node arguments must come from this same proxy and are
 * held just until the request holds them. Nodes in an answer pass through GetNodeProxy, whose map,
 * guarded by the bridge lock, lets callers asking for the same node share one live proxy.
 */
#include "bridge/BrowserProxy.h"

#include "bridge/BridgeRecords.h"
#include "bridge/BridgeRequests.h"
#include "bridge/FieldProxy.h"
#include "bridge/NodeProxy.h"
#include "bridge/PickerProxy.h"
#include "bridge/UiProxy.h"
#include "core/FieldValue.h"
#include "core/Node.h"
#include "platform/sys/ProductInfo.h"
#include "runtime/BrowserApi.h"
#include "runtime/CompileService.h"
#include "runtime/UIApi.h"

#include <algorithm>

namespace orbisk {

BrowserProxySlot::BrowserProxySlot(BrowserPort* port)
    : m_proxy(port ? new BrowserProxy(*port) : nullptr)
{
}

BrowserProxySlot::~BrowserProxySlot() = default;

// Without a filled slot, each call makes a fresh proxy that is not stored. Since IsOwnNode
// compares proxy addresses, node proxies got from one such object are foreign to the next.
RefPtr<BrowserProxy> GetBrowserProxy(BrowserPort& port)
{
    const RefPtr<BrowserProxySlot> slot = port.FindSlot<BrowserProxySlot>();
    if (slot && slot->GetProxy())
        return RefPtr<BrowserProxy>(slot->GetProxy());
    return RefPtr<BrowserProxy>(new BrowserProxy(port));
}

BrowserProxy::BrowserProxy(BrowserPort& port)
    : BridgeObject(kBridgeKind)
    , m_port(&port)
    , m_uiProxy(new UiProxy(&port))
    , m_pickerProxy(new PickerProxy(&port))
{
}

BrowserProxy::~BrowserProxy() = default;

bool BrowserProxy::IsOwnNode(const NodeProxy* node) const
{
    return node && &node->GetBrowser() == this;
}

// The cut-off check comes first, so a refused caller gets kNoAnswer even when there is no engine.
BridgeStatus BrowserProxy::Reach() const
{
    if (BridgeCaller::Current().IsCutOff())
        return BridgeStatus::kNoAnswer;
    return m_port->ReachesBrowser() ? BridgeStatus::kOk : BridgeStatus::kNoEngine;
}

namespace {

// Without an answer the result is a value-initialised reply, such as 0 for a number. An answer can
// hold that same value, so only the status tells the two apart.
template <typename Op> auto AnswerOf(BridgeReply<Op> reply, BridgeStatus* status)
{
    if (status)
        *status = reply.status;
    return reply.value.value_or(typename Op::Reply {});
}

} // namespace

float BrowserProxy::GetCurrentSpeed(BridgeStatus* status)
{
    return AnswerOf(BridgeCall<SceneApi::GetCurrentSpeed>(m_port.Get()), status);
}

float BrowserProxy::GetCurrentFrameRate(BridgeStatus* status)
{
    return AnswerOf(BridgeCall<SceneApi::GetCurrentFrameRate>(m_port.Get()), status);
}

std::string BrowserProxy::GetWorldURL(BridgeStatus* status)
{
    return AnswerOf(BridgeCall<SceneApi::GetWorldUrl>(m_port.Get()), status);
}

std::vector<RefPtr<NodeProxy>> BrowserProxy::CreateVrmlFromString(std::string_view text,
    std::string_view baseUrl, NodeProxy* caller, BridgeStatus* status, std::string* lateLibrary)
{
    // A null or foreign caller does not fail the call; the request is simply made without a caller
    // node.
    RefPtr<Node> callerNode = IsOwnNode(caller) ? caller->HoldNode() : nullptr;
    RefPtr<BrowserCall<SceneApi::CreateVrmlFromString>> request
        = BrowserComponent::MakeRequest<SceneApi::CreateVrmlFromString>(
            GetBrowserKey(), text, baseUrl, callerNode.Get(), std::nullopt);
    // The request holds the caller now.
    callerNode = nullptr;
    auto reply = BridgeAnswer(m_port.Get(), *request.Get());
    if (status)
        *status = reply.status;
    std::vector<RefPtr<NodeProxy>> proxies;
    if (!reply.value)
        return proxies;
    // Written only when an answer came; on failure the string keeps what it held before.
    if (lateLibrary)
        *lateLibrary = std::move(reply.value->lateLibrary);
    proxies.reserve(reply.value->nodes.size());
    // The result keeps the order and length of the reply, so a null node would leave a null entry
    // in its place.
    for (const RefPtr<Node>& node : reply.value->nodes)
        proxies.push_back(GetNodeProxy(node.Get(), KeepNode::kYes));
    // The reply's references go here: each node is held by its proxy too.
    return proxies;
}

BridgeStatus BrowserProxy::CreateVrmlFromURL(std::span<const std::string> urls,
    std::string_view baseUrl, NodeProxy* target, std::string_view eventIn, NodeProxy* caller)
{
    // The target is required, unlike the caller below: a missing, foreign or no longer holdable
    // target ends the call before a request is made.
    RefPtr<Node> node = IsOwnNode(target) ? target->HoldNode() : nullptr;
    if (!node)
        return BridgeStatus::kNoAnswer;
    RefPtr<Node> callerNode = IsOwnNode(caller) ? caller->HoldNode() : nullptr;
    RefPtr<BrowserCall<SceneApi::CreateVrmlFromUrl>> request
        = BrowserComponent::MakeRequest<SceneApi::CreateVrmlFromUrl>(GetBrowserKey(),
            std::vector<std::string>(urls.begin(), urls.end()), baseUrl, node.Get(), eventIn,
            callerNode.Get(), HeldBytes());
    // The request holds the nodes now.
    node = nullptr;
    callerNode = nullptr;
    return DoneStatus(BridgeAnswer(m_port.Get(), *request.Get()));
}

BridgeStatus BrowserProxy::PostRoute(
    bool add, NodeProxy* from, std::string_view eventOut, NodeProxy* to, std::string_view eventIn)
{
    if (!IsOwnNode(from) || !IsOwnNode(to))
        return BridgeStatus::kNoAnswer;
    // Belonging to this browser is not enough: HoldNode can still give null, so both holds are
    // checked before a request is made.
    RefPtr<Node> fromNode = from->HoldNode();
    RefPtr<Node> toNode = to->HoldNode();
    if (!fromNode || !toNode)
        return BridgeStatus::kNoAnswer;
    // The requests hold the nodes once made; the holds go before anything is posted.
    auto answer = [&](auto request) {
        // The request was built as this lambda's argument, so it took the nodes while these holds
        // still stood. Clearing them any earlier would pass null nodes to MakeRequest.
        fromNode = nullptr;
        toNode = nullptr;
        return DoneStatus(BridgeAnswer(m_port.Get(), *request.Get()));
    };
    // Adding and deleting use different request types, which is why the lambda above takes its
    // request as auto.
    return add ? answer(BrowserComponent::MakeRequest<SceneApi::AddRoute>(
               GetBrowserKey(), fromNode.Get(), eventOut, toNode.Get(), eventIn))
               : answer(BrowserComponent::MakeRequest<SceneApi::DeleteRoute>(
                   GetBrowserKey(), fromNode.Get(), eventOut, toNode.Get(), eventIn));
}

BridgeStatus BrowserProxy::AddRoute(
    NodeProxy* from, std::string_view eventOut, NodeProxy* to, std::string_view eventIn)
{
    return PostRoute(true, from, eventOut, to, eventIn);
}

BridgeStatus BrowserProxy::DeleteRoute(
    NodeProxy* from, std::string_view eventOut, NodeProxy* to, std::string_view eventIn)
{
    return PostRoute(false, from, eventOut, to, eventIn);
}

RefPtr<NodeProxy> BrowserProxy::GetNode(std::string_view name, BridgeStatus* status)
{
    auto reply = BridgeCall<SceneApi::GetNodeByName>(m_port.Get(), name);
    if (status)
        *status = reply.status;
    // Covers two cases: no answer, where the status says why, and an answer holding a null node,
    // where the status is kOk although the result is null.
    if (!reply.value || !*reply.value)
        return nullptr;
    return GetNodeProxy(reply.value->Get(), KeepNode::kYes);
}

BridgeStatus BrowserProxy::WorldToViewport(const Vec3f& point, std::array<float, 4>& viewport)
{
    auto reply = BridgeCall<SceneApi::WorldToViewport>(m_port.Get(), point);
    // The output is overwritten on failure too: without an answer all four numbers become 0.
    viewport = reply.value.value_or(std::array<float, 4> {});
    return reply.status;
}

BridgeStatus BrowserProxy::ViewportToWorld(const std::array<float, 4>& viewport, Vec3f& point)
{
    auto reply = BridgeCall<SceneApi::ViewportToWorld>(m_port.Get(), viewport);
    point = reply.value.value_or(Vec3f());
    return reply.status;
}

BridgeStatus BrowserProxy::GetCameraInfo(CameraInfoRecord& record)
{
    auto reply = BridgeCall<SceneApi::GetCameraInfo>(m_port.Get());
    // Without an answer the record is reset to a default CameraInfo, so it never keeps the camera
    // of an earlier call.
    record.Set(reply.value.value_or(CameraInfo()));
    return reply.status;
}

std::string BrowserProxy::GetName()
{
    // A constant that needs no request, so it is available even to a caller that was cut off.
    return kProductName;
}

std::string BrowserProxy::GetVersion()
{
    return kProductVersion;
}

RefPtr<NodeProxy> BrowserProxy::CreateNode(int32_t typeIndex, const NodeContentsList* initialValues)
{
    // The creation below goes straight through the port and not through BridgeAnswer, so the
    // refusal of cut-off callers has to be made here.
    if (BridgeCaller::Current().IsCutOff())
        return nullptr;
    // Owns the values while the settings in fields only point at them, so it must last until the
    // call has returned. Growing the vector moves the owners but leaves the values at their
    // addresses.
    std::vector<std::unique_ptr<FieldValue>> values;
    std::vector<SceneBuilder::FieldSetting> fields;
    const int32_t count = initialValues ? initialValues->GetCount() : 0;
    for (int32_t i = 0; i < count; ++i) {
        const std::optional<std::string> name = initialValues->GetName(i);
        FieldProxy* field = initialValues->GetField(i);
        std::unique_ptr<FieldValue> value = name && field ? field->GetCurrentValue() : nullptr;
        // Entries lacking a name, a field or a current value are skipped: of three entries whose
        // second has no name, only the first and third become settings.
        if (!value)
            continue;
        // The raw pointer has to be read before the next line moves the owner away.
        fields.push_back({ String(name->c_str()), 1, value.get() });
        values.push_back(std::move(value));
    }
    RefPtr<Node> node
        = m_port->Call<CompileRequests::CreateNode>(typeIndex, fields).value_or(nullptr);
    RefPtr<NodeProxy> proxy = GetNodeProxy(node.Get(), KeepNode::kYes);
    // Node values read from the scene go where nodes may lose their last reference.
    for (std::unique_ptr<FieldValue>& value : values) {
        // Only values that can hold nodes make the trip to the browser thread; the rest are freed
        // here when the vector goes.
        if (value->GetType() == kSFNode || value->GetType() == kMFNode)
            BridgeDropOnBrowserThread(m_port.Get(), nullptr, std::move(value));
    }
    return proxy;
}

BridgeStatus BrowserProxy::Sync()
{
    return BridgeCall<SceneApi::SimulationSync>(m_port.Get()).status;
}

BridgeStatus BrowserProxy::ReplaceWorld(std::span<NodeProxy* const> nodes)
{
    // Every node is checked before anything is held or posted.
    if (!std::all_of(
            nodes.begin(), nodes.end(), [this](NodeProxy* node) { return IsOwnNode(node); }))
        return BridgeStatus::kNoAnswer;
    // An empty list passes the check above and is posted as a world with no nodes. The holds are
    // moved into the request, which keeps the nodes until it is handled.
    std::vector<RefPtr<Node>> engineNodes;
    engineNodes.reserve(nodes.size());
    for (NodeProxy* node : nodes) {
        engineNodes.push_back(node->HoldNode());
        // One node that cannot be held refuses the whole call, so a partial list is never posted.
        if (!engineNodes.back())
            return BridgeStatus::kNoAnswer;
    }
    return BridgePost<SceneApi::ReplaceWorld>(m_port.Get(), std::move(engineNodes));
}

BridgeStatus BrowserProxy::LoadURL(std::string_view url, std::string_view baseUrl,
    std::span<const std::string> parameters, NavigationAsker asker)
{
    // The browser gives a world script's navigation its place among those waiting when it
    // handles the request.
    return BridgePost<SceneApi::LoadUrl>(m_port.Get(), url, baseUrl,
        NavigationParameters(parameters.begin(), parameters.end()), HeldBytes(), asker);
}

BridgeStatus BrowserProxy::SetDescription(std::string_view text)
{
    // Only the UI side shows it: it goes there directly, and holds its place in the browser's room
    // until it is shown.
    return BridgePostToComponent<UINotice::Description>(m_port.Get(), GetBrowserKey(), text);
}

BridgeStatus BrowserProxy::DisableRendering()
{
    // Like EnableRendering, this does not wait: kOk means the request was posted, not that
    // rendering has already changed.
    return BridgePost<SceneApi::DisableRendering>(m_port.Get());
}

BridgeStatus BrowserProxy::EnableRendering()
{
    return BridgePost<SceneApi::EnableRendering>(m_port.Get());
}

// Lookup and insertion share one hold of the lock, so two threads asking for the same node cannot
// both enter a new proxy. A proxy made without KeepNode::kYes stays out of the map, and later
// lookups do not find it.
RefPtr<NodeProxy> BrowserProxy::GetNodeProxy(Node* node, KeepNode keep)
{
    if (!node)
        return nullptr;
    std::lock_guard<std::mutex> lock(BridgeLock());
    auto found = m_nodeProxies.find(node);
    // TryAddRef has already counted the new holder, so Adopt takes that reference over without
    // adding another: a count of 1 becomes 2, not 3. At 0 the proxy is being destroyed, and a new
    // one is made instead.
    if (found != m_nodeProxies.end() && found->second->TryAddRef())
        return RefPtr<NodeProxy>::Adopt(found->second);
    RefPtr<NodeProxy> proxy(new NodeProxy(*this, node, keep));
    // A proxy on its way out may still stand here: the new one takes its place.
    if (keep == KeepNode::kYes)
        m_nodeProxies[node] = proxy.Get();
    return proxy;
}

void BrowserProxy::ForgetNodeProxy(const NodeProxy& proxy)
{
    std::lock_guard<std::mutex> lock(BridgeLock());
    auto found = m_nodeProxies.find(proxy.m_node);
    // The entry may already belong to a successor: if proxy A drops to 0 and GetNodeProxy enters B
    // for the same node before A gets here, erasing by node alone would remove B, and the next
    // lookup would make a second live proxy.
    if (found != m_nodeProxies.end() && found->second == &proxy)
        m_nodeProxies.erase(found);
}

} // namespace orbisk

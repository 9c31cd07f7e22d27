#pragma once

#include "bridge/BridgeObject.h"
#include "core/ErrorReporter.h"
#include "platform/sys/RefPtr.h"
#include "runtime/AnchorNavigation.h"
#include "runtime/BrowserPort.h"
#include "runtime/BrowserSlots.h"

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace orbisk {

class CameraInfoRecord;
class NodeContentsList;
class Node;
class NodeProxy;
class PickerProxy;
class UiProxy;
class Vec3f;

// Whether a node proxy holds its engine node and stands in its browser's map (every proxy handed
// to a caller), or neither (a Script node's own proxy for its script implementation, so that the
// two do not keep each other alive).
enum class KeepNode { kNo, kYes };

// One browser instance on the bridge: the browser API behind the authoring interface's browser
// object, and the map of its living node proxies. One per registered browser, kept by the
// browser's slot while it is registered; its node proxies hold it too. Any thread: every
// operation turns into a request to the browser component.
class BrowserProxy final : public BridgeObject {
public:
    static constexpr BridgeKind kBridgeKind = BridgeKind::kBrowserProxy;

    explicit BrowserProxy(BrowserPort& port);
    ~BrowserProxy() override;

    BrowserKey GetBrowserKey() const { return m_port->GetBrowserKey(); }
    // The door to the engine of the browser this proxy stands for.
    BrowserPort& GetPort() const { return *m_port.Get(); }
    UiProxy& GetUiProxy() const { return *m_uiProxy.Get(); }
    PickerProxy& GetPickerProxy() const { return *m_pickerProxy.Get(); }

    // The product's name and version.
    static std::string GetName();
    static std::string GetVersion();
    // A new node of the built-in type at that 1-based index of the node-type table, with the
    // named values of the list (entries without a name or a value are skipped), as a kept proxy;
    // null when none was made.
    RefPtr<NodeProxy> CreateNode(int32_t typeIndex, const NodeContentsList* initialValues);

    // Synchronous queries: 0 (or the empty text) without an answer; status, when given, says
    // whether there was one.
    float GetCurrentSpeed(BridgeStatus* status = nullptr);
    float GetCurrentFrameRate(BridgeStatus* status = nullptr);
    std::string GetWorldURL(BridgeStatus* status = nullptr);
    // The proxies of the text's root nodes; none without an answer or without nodes. Relative
    // URLs resolve against the base when one is given, else against the world the caller (a
    // Script node of this browser, for its COM script object) belongs to, else the browser's
    // world (SceneApi::CreateVrmlFromString). status, when given, says whether there was an
    // answer; lateLibrary the EXTERNPROTO library that had not come when the text made no nodes
    // for it (empty when none).
    std::vector<RefPtr<NodeProxy>> CreateVrmlFromString(std::string_view text,
        std::string_view baseUrl, NodeProxy* caller = nullptr, BridgeStatus* status = nullptr,
        std::string* lateLibrary = nullptr);
    // The nodes arrive later at the target's eventIn; URLs resolve as above.
    BridgeStatus CreateVrmlFromURL(std::span<const std::string> urls, std::string_view baseUrl,
        NodeProxy* target, std::string_view eventIn, NodeProxy* caller = nullptr);
    BridgeStatus AddRoute(
        NodeProxy* from, std::string_view eventOut, NodeProxy* to, std::string_view eventIn);
    BridgeStatus DeleteRoute(
        NodeProxy* from, std::string_view eventOut, NodeProxy* to, std::string_view eventIn);
    // The proxy of the current world's node of that DEF name; null when none. status, when
    // given, says whether there was an answer.
    RefPtr<NodeProxy> GetNode(std::string_view name, BridgeStatus* status = nullptr);
    // The outputs are zeros whenever there is no answer.
    BridgeStatus WorldToViewport(const Vec3f& point, std::array<float, 4>& viewport);
    BridgeStatus ViewportToWorld(const std::array<float, 4>& viewport, Vec3f& point);
    BridgeStatus GetCameraInfo(CameraInfoRecord& record);
    // Returns once the browser has finished the pass after the request.
    BridgeStatus Sync();

    // Asynchronous requests; a refused caller gets kNoAnswer (bridge/BridgeRequests.h).
    BridgeStatus ReplaceWorld(std::span<NodeProxy* const> nodes);
    BridgeStatus LoadURL(std::string_view url, std::string_view baseUrl,
        std::span<const std::string> parameters, NavigationAsker asker);
    BridgeStatus SetDescription(std::string_view text);
    BridgeStatus DisableRendering();
    BridgeStatus EnableRendering();

    // The living kept proxy of the node; else a new one, entered in the map when kept. Null for a
    // null node.
    RefPtr<NodeProxy> GetNodeProxy(Node* node, KeepNode keep);
    // Whether the proxy is a node proxy of this browser (a null one is not).
    bool IsOwnNode(const NodeProxy* node) const;
    // kOk while the port reaches the browser; kNoEngine once the browser or its engine went, and
    // kNoAnswer for a caller cut off, so that what its objects do on their own (hand out objects,
    // keep user data) fails as their requests do.
    BridgeStatus Reach() const;

private:
    friend class NodeProxy;
    // A dying kept node proxy leaves the map unless a newer proxy took its place.
    void ForgetNodeProxy(const NodeProxy& proxy);
    BridgeStatus PostRoute(bool add, NodeProxy* from, std::string_view eventOut, NodeProxy* to,
        std::string_view eventIn);

    const RefPtr<BrowserPort> m_port;
    RefPtr<UiProxy> m_uiProxy;
    RefPtr<PickerProxy> m_pickerProxy;
    // Entries hold no reference: a kept proxy stays while it lives. Under the bridge lock.
    std::unordered_map<const Node*, NodeProxy*> m_nodeProxies;
};

// The bridge's slot of a browser: its one proxy, made with the browser and kept while it is
// registered (none for a browser without a port).
class BrowserProxySlot final : public BrowserSlot {
public:
    explicit BrowserProxySlot(BrowserPort* port);
    ~BrowserProxySlot() override;

    BrowserProxy* GetProxy() const { return m_proxy.Get(); }

private:
    const RefPtr<BrowserProxy> m_proxy;
};

// The proxy of the port's browser, the same one while the browser is registered; for a port of
// no registered browser (or one already unregistered) a proxy of its own, which gets no answers.
// Never asks the browser component anything.
RefPtr<BrowserProxy> GetBrowserProxy(BrowserPort& port);

} // namespace orbisk

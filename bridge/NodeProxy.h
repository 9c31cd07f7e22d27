#pragma once

#include "bridge/BridgeObject.h"
#include "bridge/BrowserProxy.h"
#include "core/ErrorReporter.h"
#include "core/ExternalFieldTypes.h"
#include "platform/sys/RefPtr.h"
#include "runtime/FieldTargets.h"

#include <any>
#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace orbisk {

class FieldDefinitionList;
class FieldProxy;
class Node;
class NodeContentsList;
class Vec3f;
struct NodeBox;

// One scene node of one browser on the bridge. Questions about the node's interface are answered
// on the caller's thread from declarations read once from its type (they never change after the
// node is made); questions about its state are requests to the browser component. Any thread.
// A kept proxy holds its engine node and lets go of it on the browser thread. A proxy that does
// not keep its node (a Script node's own) holds it through nothing, the targets of its fields
// included, and is detached from it before the node goes; from then on every request through it
// gets no answer.
class NodeProxy final : public BridgeObject {
public:
    static constexpr BridgeKind kBridgeKind = BridgeKind::kNodeProxy;

    // One eventIn of the node: its type, its index among the type's eventIns and its name.
    struct EventInRecord {
        int32_t fieldType;
        int32_t eventIn;
        std::string name;
    };
    // One exposedField: its "set_" eventIn (-1 when the type has none) and its "_changed"
    // eventOut (-1 when none).
    struct ExposedFieldRecord {
        int32_t fieldType;
        int32_t eventIn;
        int32_t eventOut;
        std::string name;
    };
    // One field that is not exposed: its index among the type's fields.
    struct FieldRecord {
        int32_t fieldType;
        int32_t field;
        std::string name;
    };

    NodeProxy(BrowserProxy& browser, Node* node, KeepNode keep);
    ~NodeProxy() override;

    // Null once detached. Only a kept proxy's node stays alive for the pointer's holder: requests
    // take HoldNode.
    Node* GetNode() const;
    // A counted hold on the node for making one request or value (null once detached). Let go of
    // it as soon as the request holds the node: otherwise it may be the node's last reference,
    // and that goes on the browser thread.
    RefPtr<Node> HoldNode() const;
    // Browser thread, before a node the proxy does not keep goes (or is given up on): later
    // requests through the proxy and its field proxies get no answer.
    void DetachNode();
    BrowserProxy& GetBrowser() const { return *m_browser.Get(); }
    BrowserKey GetOwner() const { return m_browser->GetBrowserKey(); }
    bool IsKept() const { return m_keep == KeepNode::kYes; }

    // The cached or a new field proxy of that name and access kind (eventIn, eventOut,
    // exposedField or field); null when the node has no such member. Posts nothing.
    RefPtr<FieldProxy> GetField(std::string_view name, FieldAccessKind access);
    // An eventIn's record, also of an exposedField's name ("set_" side); null for other names
    // and once detached. Under the bridge lock.
    const EventInRecord* FindEventIn(std::string_view name) const;
    const ExposedFieldRecord* FindExposedField(std::string_view name) const;
    const FieldRecord* FindField(std::string_view name) const;
    int32_t GetEventInCount() const { return static_cast<int32_t>(m_eventIns.size()); }
    // The name of eventIn i; empty for an index out of range.
    std::string GetFieldName(int32_t i) const;

    // Node queries; the outputs are zeros (or empty) whenever there is no answer.
    BridgeStatus GetBoundingBox(NodeBox& box);
    BridgeStatus LocalToWorld(const Vec3f& point, Vec3f& out);
    BridgeStatus WorldToLocal(const Vec3f& point, Vec3f& out);
    // Row by row, translation in the last column; the world's matrix or the node's own.
    BridgeStatus GetMatrix(std::array<float, 16>& matrix, bool global);
    // Empty without an answer; status, when given, says whether there was one.
    std::string ToString(BridgeStatus* status = nullptr);
    std::string GetTypeName(BridgeStatus* status = nullptr);
    BridgeStatus GetDefinition(FieldDefinitionList& list);
    // One field proxy per name (null where the node has nothing of that name, or for a null
    // name), each owning a copy of the node's current value; null without an answer.
    RefPtr<NodeContentsList> GetContents(std::span<const std::optional<std::string>> names);

    // A copy of what the host stored, read under the bridge lock; empty when nothing.
    std::any GetUserData() const;
    void SetUserData(std::any data);

private:
    friend class BrowserProxy;
    friend class FieldProxy;
    // The one target of eventIn i that every field proxy of this node sends to, so that the
    // browser tells one eventIn's sends apart from another's. Under the bridge lock.
    RefPtr<EventInTarget> EventInTargetOf(int32_t eventIn);
    // The same for eventOut i (null for an index out of range).
    RefPtr<EventOutTarget> EventOutTargetOf(int32_t eventOut);
    // A dying cached field proxy leaves the cache unless a newer proxy took its place.
    void ForgetFieldProxy(const FieldProxy& proxy, const std::string& name, FieldAccessKind access);
    RefPtr<FieldProxy> MakeFieldProxy(std::string_view name, FieldAccessKind access);

    struct CacheKey {
        std::string name;
        int32_t access;
        bool operator==(const CacheKey&) const = default;
    };
    struct CacheKeyHash {
        std::size_t operator()(const CacheKey& key) const;
    };

    const RefPtr<BrowserProxy> m_browser;
    // Under the bridge lock: a detach may come from the browser thread at any time.
    Node* m_node;
    const KeepNode m_keep;
    std::vector<EventInRecord> m_eventIns;
    std::vector<ExposedFieldRecord> m_exposedFields;
    std::vector<FieldRecord> m_fields;
    // Under the bridge lock: entries hold no reference; each cached proxy holds this proxy.
    std::unordered_map<CacheKey, FieldProxy*, CacheKeyHash> m_fieldProxies;
    std::vector<RefPtr<EventInTarget>> m_eventInTargets;
    std::vector<RefPtr<EventOutTarget>> m_eventOutTargets;
    std::any m_userData;
};

} // namespace orbisk

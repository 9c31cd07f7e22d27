/*
 * Carries reads and writes of one field value either to a value the proxy owns or, by requests to
 * the browser component, to a member of a scene node. CreateFieldProxy picks the class by type
 * code; AttachValue or Bind then fixes the access kind on which reads and writes switch. Typed
 * getters take a copy through ReadAs and GetCurrentValue and unpack it, while typed setters build
 * an engine value for SendValue, list edits passing through SendEdit first. Owned values are
 * shared between threads under the bridge lock, and copies that hold nodes are handed to the
 * browser thread to be dropped.
 */
#include "bridge/FieldProxy.h"

#include "bridge/BridgeRequests.h"
#include "core/ExternalFieldTypes.h"
#include "core/MFNode.h"
#include "core/MFString.h"
#include "core/Node.h"
#include "core/SFImage.h"
#include "core/SFNode.h"
#include "core/SFString.h"
#include "core/VisitedNodeSet.h"
#include "runtime/BrowserApi.h"
#include "runtime/FieldTargets.h"

#include <algorithm>

namespace orbisk {
namespace {

// Hands a read's status to a caller that asked for it.
void Tell(BridgeStatus* status, BridgeStatus value)
{
    if (status)
        *status = value;
}

// Decides which thread rule a value falls under: one that holds node references is handed to the
// browser thread to die, while a plain one may die on the calling thread.
bool HoldsNodes(const FieldValue& value)
{
    return value.GetType() == kSFNode || value.GetType() == kMFNode;
}

// A value holding nodes goes on the browser thread, where a node's last reference may go.
void DropValue(const FieldProxy& proxy, std::unique_ptr<FieldValue> value)
{
    // A value without nodes is not posted: it dies with the parameter when this returns. Null is
    // accepted, so callers can pass on a value that was already moved or never made.
    if (value && HoldsNodes(*value)) {
        BrowserProxy* owner = proxy.GetOwner();
        BridgeDropOnBrowserThread(owner ? &owner->GetPort() : nullptr, nullptr, std::move(value));
    }
}

// The text of a value that holds no nodes.
std::string TextOf(const FieldValue& value)
{
    std::string text;
    VisitedNodeSet context;
    value.AppendText(text, context);
    return text;
}

} // namespace

// The table's codes are the authoring interface's codes of the classes' own types.
#define ORBISK_FIELD_PROXY_CHECK(Name, eaiType, Class)                                             \
    static_assert(ExternalFieldType(Name::kFieldType) == (eaiType));
// A row whose code and class disagree stops the build. Otherwise CreateFieldProxy would answer
// that code with a proxy of another type, and Clone, which goes through the code, would change
// class.
ORBISK_FIELD_PROXY_TABLE(ORBISK_FIELD_PROXY_CHECK)
#undef ORBISK_FIELD_PROXY_CHECK

RefPtr<FieldProxy> CreateFieldProxy(int32_t eaiType)
{
    switch (eaiType) {
#define ORBISK_FIELD_PROXY_CASE(Name, eaiType, Class)                                              \
    case eaiType:                                                                                  \
        return RefPtr<FieldProxy>(new Name());
        ORBISK_FIELD_PROXY_TABLE(ORBISK_FIELD_PROXY_CASE)
#undef ORBISK_FIELD_PROXY_CASE
    default:
        return nullptr;
    }
}

// The value's own type selects the class, so a type without a row in the table gives null. The
// owner supplies the port through which a node value is later dropped, and the browser in which
// its nodes get their proxies.
RefPtr<FieldProxy> CreateFieldProxyForValue(std::unique_ptr<FieldValue> value, BrowserProxy* owner)
{
    if (!value)
        return nullptr;
    RefPtr<FieldProxy> proxy = CreateFieldProxy(FieldTypeToEaiType(value->GetType()));
    if (!proxy)
        return nullptr;
    proxy->SetOwner(owner);
    proxy->AttachValue(std::move(value));
    return proxy;
}

FieldProxy::~FieldProxy()
{
    // The name is set only while the proxy stands in the node proxy's cache, so clones and owned
    // values skip this. It has to happen in the destructor's body, where m_node is still held.
    if (m_cacheName)
        m_node->ForgetFieldProxy(*this, *m_cacheName, m_access);
    DropValue(*this, std::move(m_value));
}

int32_t FieldProxy::GetEaiType() const
{
    return FieldTypeToEaiType(m_fieldType);
}

void FieldProxy::SetOwner(BrowserProxy* owner)
{
    m_owner = owner;
}

// Only the first attach succeeds, because it moves the access kind away from kUnbound. A refused
// value is destroyed with the parameter. From here on an owned proxy has a non-null value of its
// own type, which SendValue relies on when it dereferences m_value.
bool FieldProxy::AttachValue(std::unique_ptr<FieldValue> value)
{
    if (!value || value->GetType() != m_fieldType || m_access != FieldAccessKind::kUnbound)
        return false;
    std::lock_guard<std::mutex> lock(BridgeLock());
    m_value = std::move(value);
    m_access = FieldAccessKind::kOwned;
    return true;
}

// Ties the proxy to one member of the node. The owner becomes the node's browser, replacing one
// given by SetOwner, since later requests take their port from it. The field index serves kField
// only; the other kinds go through the targets.
void FieldProxy::Bind(FieldAccessKind access, NodeProxy& node, int32_t field,
    RefPtr<EventInTarget> eventIn, RefPtr<EventOutTarget> eventOut)
{
    m_access = access;
    m_node = &node;
    m_owner = &node.GetBrowser();
    m_field = field;
    m_eventIn = std::move(eventIn);
    m_eventOut = std::move(eventOut);
}

RefPtr<FieldProxy> FieldProxy::Clone() const
{
    RefPtr<FieldProxy> clone = CreateFieldProxy(GetEaiType());
    if (!clone)
        return nullptr;
    clone->m_owner = m_owner;
    if (m_access == FieldAccessKind::kOwned) {
        // The copy is made under the lock but attached after its release: AttachValue locks the
        // same std::mutex, which a thread must not lock twice.
        std::unique_ptr<FieldValue> copy;
        {
            std::lock_guard<std::mutex> lock(BridgeLock());
            copy = m_value ? m_value->Clone() : nullptr;
        }
        clone->AttachValue(std::move(copy));
        return clone;
    }
    // The cache name is not carried over, so the clone's destructor leaves the original's cache
    // entry alone.
    clone->m_access = m_access;
    clone->m_node = m_node;
    clone->m_field = m_field;
    clone->m_eventIn = m_eventIn;
    clone->m_eventOut = m_eventOut;
    return clone;
}

BridgeStatus FieldProxy::Reach() const
{
    if (m_access == FieldAccessKind::kOwned || m_access == FieldAccessKind::kUnbound)
        return BridgeStatus::kOk;
    return m_owner ? m_owner->Reach() : BridgeStatus::kNoEngine;
}

// Only a proxy that does not keep its node can become detached. Owned and unbound proxies have no
// node proxy and so never count as detached.
bool FieldProxy::IsDetached() const
{
    return m_node && !m_node->IsKept() && !m_node->GetNode();
}

BridgeStatus FieldProxy::AddObserver(EventOutObserver* observer, void* userData)
{
    // Tested before the kind is looked at, so a detached eventIn or field proxy answers kNoAnswer
    // too, not the kOk that these kinds otherwise give.
    if (IsDetached())
        return BridgeStatus::kNoAnswer;
    if (!m_eventOut || !observer)
        return BridgeStatus::kOk;
    // The observer's record holds the node, and so the slot it listens on, until it is removed:
    // a target of a node proxy that does not keep its node would not.
    RefPtr<EventOutTarget> target = m_eventOut;
    if (!m_node->IsKept()) {
        // The node may go between the IsDetached test and this line, so the result of HoldNode
        // decides, and not the earlier test.
        RefPtr<Node> node = m_node->HoldNode();
        if (!node)
            return BridgeStatus::kNoAnswer;
        target = RefPtr<EventOutTarget>(new EventOutTarget(node.Get(), m_eventOut->GetEventOut()));
    }
    return BridgePost<SceneApi::AdviseEventOut>(
        &m_owner->GetPort(), target.Get(), observer, userData);
}

BridgeStatus FieldProxy::RemoveObserver(EventOutObserver* observer)
{
    if (IsDetached())
        return BridgeStatus::kNoAnswer;
    if (!m_eventOut || !observer)
        return BridgeStatus::kOk;
    // A synchronous call, unlike the posted request in AddObserver: the caller may rely on the
    // observer being out of use only after the browser has answered.
    return DoneStatus(
        BridgeCall<SceneApi::UnadviseEventOut>(&m_owner->GetPort(), m_eventOut.Get(), observer));
}

std::string FieldProxy::ToString(BridgeStatus* status)
{
    switch (m_access) {
    case FieldAccessKind::kOwned: {
        // Works on a copy, so the bridge lock is not held while the requests below wait for the
        // browser thread.
        std::unique_ptr<FieldValue> value = GetCurrentValue(status);
        if (!value)
            return std::string();
        if (!HoldsNodes(*value))
            return TextOf(*value);
        // Nodes are written by the browser thread, which alone may read them.
        std::vector<Node*> nodes;
        if (value->GetType() == kSFNode)
            nodes.push_back(static_cast<SFNode&>(*value).GetNode());
        else
            nodes = static_cast<MFNode&>(*value).ToArray();
        std::string text = value->GetType() == kMFNode ? "[\n" : "";
        BrowserPort* port = m_owner ? &m_owner->GetPort() : nullptr;
        // Each node's text ends with a line break, and only a list gets brackets. A list of one
        // node and one null reads "[", the node's text, "NULL", "]", each starting a new line; a
        // single null node gives "NULL" and a line break. A node whose request brings no text
        // leaves just the line break.
        for (Node* node : nodes) {
            text += node
                ? BridgeCall<SceneApi::NodeToString>(port, node).value.value_or(std::string())
                : std::string("NULL");
            text += '\n';
        }
        if (value->GetType() == kMFNode)
            text += "]";
        // The pointers in nodes are borrowed from this value, so it may go only after the last
        // NodeToString request.
        DropValue(*this, std::move(value));
        return text;
    }
    case FieldAccessKind::kEventOut:
    case FieldAccessKind::kExposedField: {
        if (!m_eventOut || IsDetached()) {
            Tell(status, BridgeStatus::kNoAnswer);
            return std::string();
        }
        auto reply = BridgeRead<SceneApi::FieldSlotToString>(
            &m_owner->GetPort(), ReadRoute(), m_eventOut.Get());
        Tell(status, reply.status);
        return reply.value.value_or(std::string());
    }
    case FieldAccessKind::kField: {
        // The hold keeps the node alive for the length of the request even if the node proxy does
        // not keep it.
        auto reply = BridgeReadOnNode<SceneApi::FieldToString>(
            &m_owner->GetPort(), ReadRoute(), m_node->HoldNode(), m_field);
        Tell(status, reply.status);
        return reply.value.value_or(std::string());
    }
    default:
        Tell(status, BridgeStatus::kOk);
        return std::string();
    }
}

std::unique_ptr<FieldValue> FieldProxy::GetCurrentValue(BridgeStatus* status) const
{
    // Stands for the kinds that have nothing to read, unbound and eventIn proxies: they give null
    // with kOk. The failing paths below overwrite it.
    Tell(status, BridgeStatus::kOk);
    switch (m_access) {
    case FieldAccessKind::kOwned: {
        // Copying under the lock gives the caller a value that a concurrent SendValue cannot
        // change.
        std::lock_guard<std::mutex> lock(BridgeLock());
        return m_value ? m_value->Clone() : nullptr;
    }
    case FieldAccessKind::kEventOut:
    case FieldAccessKind::kExposedField: {
        if (!m_eventOut || IsDetached()) {
            Tell(status, BridgeStatus::kNoAnswer);
            return nullptr;
        }
        auto reply = BridgeRead<SceneApi::GetFieldSlotValue>(
            &m_owner->GetPort(), ReadRoute(), m_eventOut.Get());
        Tell(status, reply.status);
        return reply.value ? std::move(*reply.value) : nullptr;
    }
    case FieldAccessKind::kField: {
        auto reply = BridgeReadOnNode<SceneApi::GetFieldValue>(
            &m_owner->GetPort(), ReadRoute(), m_node->HoldNode(), m_field);
        Tell(status, reply.status);
        return reply.value ? std::move(*reply.value) : nullptr;
    }
    default:
        return nullptr;
    }
}

// Chooses between reading on the calling thread and asking the browser thread. A kept node's float
// field, for example, is read in place, while its node field goes to the browser thread. For
// eventOut and exposedField kinds the caller must have checked m_eventOut first, since it is
// dereferenced here.
BridgeRoute FieldProxy::ReadRoute() const
{
    // References to nodes are taken on the browser thread: values holding nodes are read there.
    if (m_fieldType == kSFNode || m_fieldType == kMFNode)
        return BridgeRoute::kBrowserThread;
    switch (m_access) {
    case FieldAccessKind::kEventOut:
    case FieldAccessKind::kExposedField:
        // The first read makes the eventOut's slot, which the browser thread does.
        return m_eventOut->HasMadeSlot() ? BridgeRoute::kReadInPlace : BridgeRoute::kBrowserThread;
    case FieldAccessKind::kField:
        // The request's hold on a node the proxy does not keep may be its last, which goes on
        // the browser thread.
        return m_node->IsKept() ? BridgeRoute::kReadInPlace : BridgeRoute::kBrowserThread;
    default:
        return BridgeRoute::kBrowserThread;
    }
}

BridgeStatus FieldProxy::SendValue(std::unique_ptr<FieldValue> value)
{
    if (!value)
        return BridgeStatus::kOk;
    if (IsDetached()) {
        DropValue(*this, std::move(value));
        return BridgeStatus::kNoAnswer;
    }
    // Asked on the calling thread and sent along with the event, because within the request the
    // answer would concern the thread that runs it.
    const bool registeredThread = IsCurrentThreadRegistered();
    switch (m_access) {
    case FieldAccessKind::kOwned: {
        // A node that leaves the value may lose its last reference: that goes on the browser
        // thread, so such a value is changed as a copy and the old one handed over.
        std::unique_ptr<FieldValue> old;
        {
            // Assign takes whole values and the edit values of SendEdit alike. In the node case
            // the edit is applied to a copy that then replaces m_value, and exchanging the two
            // under one lock keeps readers from seeing a half-made list.
            std::lock_guard<std::mutex> lock(BridgeLock());
            if (HoldsNodes(*m_value)) {
                std::unique_ptr<FieldValue> next = m_value->Clone();
                next->Assign(*value);
                old = std::exchange(m_value, std::move(next));
            } else {
                m_value->Assign(*value);
            }
        }
        // Old is null when the value holds no nodes, which DropValue ignores.
        DropValue(*this, std::move(old));
        break;
    }
    case FieldAccessKind::kEventIn:
    case FieldAccessKind::kExposedField:
        return BridgePost<SceneApi::SendEventIn>(
            &m_owner->GetPort(), m_eventIn.Get(), std::move(value), registeredThread);
    case FieldAccessKind::kEventOut:
        // This request and SetFieldValue name the node itself, so a hold on it travels with them;
        // SendEventIn reaches the node through its target.
        return BridgePostOnNode<SceneApi::SendEventOut>(&m_owner->GetPort(), m_node->HoldNode(),
            m_eventOut->GetEventOut(), std::move(value), registeredThread);
    case FieldAccessKind::kField:
        return BridgePostOnNode<SceneApi::SetFieldValue>(
            &m_owner->GetPort(), m_node->HoldNode(), m_field, std::move(value));
    case FieldAccessKind::kUnbound:
        break;
    }
    return BridgeStatus::kOk;
}

// The cast is valid only for the multiple-value classes, whose attached value has their own type.
// Counting in place spares GetSize a copy of the whole list.
int32_t FieldProxy::GetOwnedCount() const
{
    std::lock_guard<std::mutex> lock(BridgeLock());
    return m_value ? static_cast<const MultiFieldValue&>(*m_value).GetCount() : 0;
}

// Null passes because a null node is a legal field value. A proxy without an owner accepts nothing
// else, having no browser to compare with.
bool FieldProxy::AcceptsNode(const NodeProxy* node) const
{
    return !node || (m_owner && m_owner->IsOwnNode(node));
}

// Without an owner the answer is null even for a real node. The caller must keep the value holding
// the node until this returns, as the pointer itself holds nothing.
RefPtr<NodeProxy> FieldProxy::ProxyOfNode(Node* node) const
{
    return node && m_owner ? m_owner->GetNodeProxy(node, KeepNode::kYes) : nullptr;
}

// Multiple values.

int32_t MFieldProxy::GetSize(BridgeStatus* status) const
{
    Tell(status, BridgeStatus::kOk);
    switch (GetAccessKind()) {
    case FieldAccessKind::kOwned:
        return GetOwnedCount();
    case FieldAccessKind::kEventOut:
    case FieldAccessKind::kExposedField: {
        if (!GetEventOut() || IsDetached()) {
            Tell(status, BridgeStatus::kNoAnswer);
            return 0;
        }
        // Asks the browser for the count alone, so the elements are not copied.
        auto reply = BridgeRead<SceneApi::GetFieldSlotCount>(
            &GetOwner()->GetPort(), ReadRoute(), GetEventOut());
        Tell(status, reply.status);
        return reply.value.value_or(0);
    }
    case FieldAccessKind::kField: {
        auto reply = BridgeReadOnNode<SceneApi::GetFieldCount>(
            &GetOwner()->GetPort(), ReadRoute(), GetNodeProxy()->HoldNode(), GetFieldIndex());
        Tell(status, reply.status);
        return reply.value.value_or(0);
    }
    default:
        return 0;
    }
}

BridgeStatus MFieldProxy::Clear()
{
    return SendEdit(MultiFieldValue::kClear, -1, MakeEdit(MultiFieldValue::kClear, -1));
}

BridgeStatus MFieldProxy::Delete(int32_t index)
{
    return SendEdit(
        MultiFieldValue::kDeleteOne, index, MakeEdit(MultiFieldValue::kDeleteOne, index));
}

// Append and clear carry -1 because they take no index, so only the three indexed edits are
// tested: InsertValue(-1, x) answers kOutOfRange, while AddValue passes the same -1 and is sent.
// The upper end cannot be settled here, as a list in the scene may change size before a posted
// edit arrives.
BridgeStatus MFieldProxy::SendEdit(int32_t editOp, int32_t index, std::unique_ptr<FieldValue> edit)
{
    const bool indexed = editOp == MultiFieldValue::kSetOne || editOp == MultiFieldValue::kInsert
        || editOp == MultiFieldValue::kDeleteOne;
    if (indexed && index < 0)
        return BridgeStatus::kOutOfRange;
    return SendValue(std::move(edit));
}

// Texts.

std::optional<std::string> StringFieldProxy::GetValue(BridgeStatus* status) const
{
    std::unique_ptr<SFString> value = ReadAs<SFString>(status);
    if (!value)
        return std::nullopt;
    // The text is copied out because the value behind the view dies on return. An empty text is
    // thus distinct from nullopt, which means no value.
    return std::string(value->GetValue().View());
}

BridgeStatus StringFieldProxy::SetValue(std::string_view text)
{
    return SendValue(std::make_unique<SFString>(std::string(text).c_str()));
}

int32_t StringListFieldProxy::GetValue(
    std::span<std::string> destination, BridgeStatus* status) const
{
    std::unique_ptr<MFString> value = ReadAs<MFString>(status);
    if (!value)
        return 0;
    // The smaller size wins: five texts read into three places give 3, and with two texts the
    // third place keeps its old content.
    const int32_t count = static_cast<int32_t>(
        std::min<std::size_t>(destination.size(), static_cast<std::size_t>(value->GetCount())));
    for (int32_t i = 0; i < count; ++i)
        destination[i] = value->Get1Value(i);
    return count;
}

// Fetches a copy of the whole list for one element. When the read was answered but there is no
// value, as for an unbound proxy, the result is kOk with an empty text.
BridgeStatus StringListFieldProxy::Get1Value(int32_t index, std::string& text) const
{
    text.clear();
    BridgeStatus read = BridgeStatus::kOk;
    std::unique_ptr<MFString> value = ReadAs<MFString>(&read);
    if (!value)
        return read;
    if (index < 0 || index >= value->GetCount())
        return BridgeStatus::kOutOfRange;
    text = value->Get1Value(index);
    return BridgeStatus::kOk;
}

BridgeStatus StringListFieldProxy::SetValue(std::span<const std::string> texts)
{
    // Tested before the size is narrowed to int32_t below.
    if (texts.size() > static_cast<std::size_t>(kMaxFieldElements))
        return BridgeStatus::kOutOfRange;
    std::vector<const char*> pointers;
    pointers.reserve(texts.size());
    for (const std::string& text : texts)
        pointers.push_back(text.c_str());
    return SendValue(
        std::make_unique<MFString>(pointers.data(), static_cast<int32_t>(pointers.size())));
}

BridgeStatus StringListFieldProxy::Set1Value(int32_t index, std::string_view text)
{
    return Edit(MultiFieldValue::kSetOne, index, text);
}

BridgeStatus StringListFieldProxy::AddValue(std::string_view text)
{
    return Edit(MultiFieldValue::kAppend, -1, text);
}

BridgeStatus StringListFieldProxy::InsertValue(int32_t index, std::string_view text)
{
    return Edit(MultiFieldValue::kInsert, index, text);
}

BridgeStatus StringListFieldProxy::Edit(int32_t editOp, int32_t index, std::string_view text)
{
    // A string_view need not end in a zero, hence the temporary string; it lives until the full
    // expression ends, so the pointer is valid while the edit is built.
    return SendEdit(
        editOp, index, std::make_unique<MFString>(editOp, index, std::string(text).c_str()));
}

std::unique_ptr<FieldValue> StringListFieldProxy::MakeEdit(int32_t editOp, int32_t index) const
{
    return std::make_unique<MFString>(editOp, index, "");
}

// Nodes.

RefPtr<NodeProxy> NodeFieldProxy::GetValue(BridgeStatus* status) const
{
    std::unique_ptr<SFNode> value = ReadAs<SFNode>(status);
    if (!value)
        return nullptr;
    // The proxy is made before the value is dropped: until the kept proxy holds the node, the
    // value may be the only thing that does.
    RefPtr<NodeProxy> node = ProxyOfNode(value->GetNode());
    DropValue(*this, std::move(value));
    return node;
}

BridgeStatus NodeFieldProxy::SetValue(NodeProxy* node)
{
    RefPtr<Node> held = node ? node->HoldNode() : nullptr;
    // A proxy given without a node to hold has lost its node, and that is refused, not sent as a
    // null node.
    if (!AcceptsNode(node) || (node && !held))
        return BridgeStatus::kNoAnswer;
    auto value = std::make_unique<SFNode>(held.Get());
    // Released before sending, so that the reference left is the one travelling in the value and
    // this thread does not end up with the last one.
    held = nullptr;
    return SendValue(std::move(value));
}

int32_t NodeListFieldProxy::GetValue(
    std::span<RefPtr<NodeProxy>> destination, BridgeStatus* status) const
{
    std::unique_ptr<MFNode> value = ReadAs<MFNode>(status);
    if (!value)
        return 0;
    const int32_t count = static_cast<int32_t>(
        std::min<std::size_t>(destination.size(), static_cast<std::size_t>(value->GetCount())));
    for (int32_t i = 0; i < count; ++i)
        destination[i] = ProxyOfNode(value->Get1Value(i));
    DropValue(*this, std::move(value));
    return count;
}

BridgeStatus NodeListFieldProxy::Get1Value(int32_t index, RefPtr<NodeProxy>& node) const
{
    node = nullptr;
    BridgeStatus read = BridgeStatus::kOk;
    std::unique_ptr<MFNode> value = ReadAs<MFNode>(&read);
    if (!value)
        return read;
    // Both outcomes run on to the single DropValue below; returning early for a bad index would
    // let the copied nodes go on this thread.
    BridgeStatus status = BridgeStatus::kOutOfRange;
    if (index >= 0 && index < value->GetCount()) {
        node = ProxyOfNode(value->Get1Value(index));
        status = BridgeStatus::kOk;
    }
    DropValue(*this, std::move(value));
    return status;
}

BridgeStatus NodeListFieldProxy::SetValue(std::span<NodeProxy* const> nodes)
{
    if (nodes.size() > static_cast<std::size_t>(kMaxFieldElements))
        return BridgeStatus::kOutOfRange;
    std::vector<RefPtr<Node>> held;
    held.reserve(nodes.size());
    // The whole list is checked before a value is built, so a refused entry never leaves a partial
    // list in the target. Holding each node keeps the raw pointers collected below valid.
    for (NodeProxy* node : nodes) {
        held.push_back(node ? node->HoldNode() : nullptr);
        if (!AcceptsNode(node) || (node && !held.back()))
            return BridgeStatus::kNoAnswer;
    }
    std::vector<Node*> engineNodes;
    engineNodes.reserve(held.size());
    for (const RefPtr<Node>& node : held)
        engineNodes.push_back(node.Get());
    auto value
        = std::make_unique<MFNode>(engineNodes.data(), static_cast<int32_t>(engineNodes.size()));
    // The value holds the nodes now; the holds go before anything is posted.
    held.clear();
    return SendValue(std::move(value));
}

BridgeStatus NodeListFieldProxy::SetValueFromMFNode(const NodeListFieldProxy& other)
{
    std::vector<RefPtr<NodeProxy>> held(static_cast<std::size_t>(std::max(0, other.GetSize())));
    // Size and content come from two separate reads. If the list shrank in between, the unused
    // places are cut off here and do not turn into null nodes; if it grew, the added nodes are
    // left out.
    held.resize(static_cast<std::size_t>(other.GetValue(held)));
    std::vector<NodeProxy*> nodes;
    nodes.reserve(held.size());
    for (const RefPtr<NodeProxy>& node : held)
        nodes.push_back(node.Get());
    return SetValue(nodes);
}

BridgeStatus NodeListFieldProxy::Set1Value(int32_t index, NodeProxy* node)
{
    return Edit(MultiFieldValue::kSetOne, index, node);
}

BridgeStatus NodeListFieldProxy::AddValue(NodeProxy* node)
{
    return Edit(MultiFieldValue::kAppend, -1, node);
}

BridgeStatus NodeListFieldProxy::InsertValue(int32_t index, NodeProxy* node)
{
    return Edit(MultiFieldValue::kInsert, index, node);
}

BridgeStatus NodeListFieldProxy::Edit(int32_t editOp, int32_t index, NodeProxy* node)
{
    RefPtr<Node> held = node ? node->HoldNode() : nullptr;
    if (!AcceptsNode(node) || (node && !held))
        return BridgeStatus::kNoAnswer;
    auto edit = std::make_unique<MFNode>(editOp, index, held.Get());
    // As in SetValue, the edit's own reference is the one to travel, so the local hold goes first.
    held = nullptr;
    return SendEdit(editOp, index, std::move(edit));
}

std::unique_ptr<FieldValue> NodeListFieldProxy::MakeEdit(int32_t editOp, int32_t index) const
{
    return std::make_unique<MFNode>(editOp, index, nullptr);
}

// Images.

namespace {

// The most pixels an image from outside may have: what a multiple value may hold.
constexpr int64_t kMaxImagePixels = kMaxFieldElements;

} // namespace

std::optional<ImageFieldProxy::Image> ImageFieldProxy::GetValue(BridgeStatus* status) const
{
    std::unique_ptr<SFImage> value = ReadAs<SFImage>(status);
    // The first three words are the header, so a shorter value cannot even be examined.
    if (!value || value->GetWordCount() < 3)
        return std::nullopt;
    const int32_t* words = value->GetWords();
    Image image { words[0], words[1], words[2], {} };
    if (image.width < 0 || image.height < 0 || image.components < 1 || image.components > 4)
        return std::nullopt;
    // Multiplied in 64 bits, as 65536 x 65536 does not fit in 32. Comparing with the words present
    // bounds both the allocation and the loop that follow; surplus words are ignored, and a zero
    // width or height gives an image without pixels.
    const int64_t pixels = static_cast<int64_t>(image.width) * image.height;
    if (pixels > value->GetWordCount() - 3)
        return std::nullopt;
    image.pixels.resize(static_cast<std::size_t>(pixels * image.components));
    uint8_t* out = image.pixels.data();
    for (int64_t p = 0; p < pixels; ++p) {
        const uint32_t word = static_cast<uint32_t>(words[3 + p]);
        // Takes the highest used byte first: with 3 components the word 0x112233 is shifted by 16,
        // 8 and 0 and gives 0x11, 0x22, 0x33.
        for (int32_t c = image.components - 1; c >= 0; --c)
            *out++ = static_cast<uint8_t>(word >> (8 * c));
    }
    return image;
}

BridgeStatus ImageFieldProxy::SetValue(
    int32_t width, int32_t height, int32_t components, std::span<const uint8_t> pixels)
{
    if (width < 0 || height < 0 || components < 1 || components > 4)
        return BridgeStatus::kOutOfRange;
    const int64_t pixelCount = static_cast<int64_t>(width) * height;
    // The cap comes first so that the multiplication by components is reached only with a bounded
    // count and cannot overflow. The byte count must match exactly: 2 x 2 pixels of 3 components
    // take 12 bytes.
    if (pixelCount > kMaxImagePixels
        || pixelCount * components != static_cast<int64_t>(pixels.size()))
        return BridgeStatus::kOutOfRange;
    std::vector<int32_t> words;
    words.reserve(static_cast<std::size_t>(3 + pixelCount));
    words.insert(words.end(), { width, height, components });
    const uint8_t* in = pixels.data();
    for (int64_t p = 0; p < pixelCount; ++p) {
        uint32_t word = 0;
        // The reverse of GetValue's unpacking: bytes 0x11, 0x22, 0x33 build 0x11, 0x1122,
        // 0x112233. With fewer than 4 components the upper bytes stay zero.
        for (int32_t c = 0; c < components; ++c)
            word = (word << 8) | *in++;
        words.push_back(static_cast<int32_t>(word));
    }
    return SendValue(std::make_unique<SFImage>(words.data(), static_cast<int32_t>(words.size())));
}

} // namespace orbisk

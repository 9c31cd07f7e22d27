#include "core/WeighedNodes.h"

#include "core/FieldTypes.h"
#include "core/MFNode.h"
#include "core/Node.h"
#include "core/NodeKind.h"
#include "core/NodeReaper.h"
#include "core/NodeType.h"
#include "core/ProtoInstance.h"
#include "core/SFNode.h"

#include <algorithm>
#include <utility>

namespace orbisk {

namespace {

constexpr int64_t kInlineWeight = 16;

void PushNodes(const FieldValue& value, std::vector<Node*>& stack)
{
    if (value.GetType() == kSFNode) {
        if (Node* node = static_cast<const SFNode&>(value).GetNode())
            stack.push_back(node);
    } else if (value.GetType() == kMFNode) {
        const auto& nodes = static_cast<const MFNode&>(value);
        for (int32_t i = 0; i < nodes.GetCount(); ++i) {
            if (Node* node = nodes.Get1Value(i))
                stack.push_back(node);
        }
    }
}

} // namespace

int64_t MadeNodeWeight(const Node& node)
{
    return node.GetKind() == kKindInline ? kInlineWeight : 1;
}

std::optional<int64_t> WeighedNodes::Weigh(
    const FieldValue& value, int64_t nodeBytes, int64_t limit)
{
    m_found.clear();
    m_foundBytes = 0;
    std::vector<Node*> stack;
    PushNodes(value, stack);
    if (stack.empty())
        return 0;
    const uint64_t deletions = NodeReaper::GetDeletionsHere();
    const bool refusedBefore = m_refused && m_refused->deletions == deletions
        && std::equal(stack.begin(), stack.end(), m_refused->named.begin(), m_refused->named.end());
    if (refusedBefore && limit + (m_keptBytes - m_refused->keptBytes) < m_refused->reached)
        return std::nullopt;
    // A tree too heavy is walked on to twice the room, so that what the room gains meanwhile (a
    // sender's charges for the events it queued, given back one by one) does not bring the walk
    // back at each event.
    const int64_t far = limit + std::max(limit, int64_t { 0 });
    Refused refused { { stack.begin(), stack.end() }, deletions, 0, m_keptBytes };
    NodeTable seen;
    int64_t bytes = 0;
    while (!stack.empty() && bytes <= far) {
        Node* node = stack.back();
        stack.pop_back();
        if (m_held.Find(node) >= 0 || !seen.Insert(node, 0).second)
            continue;
        m_found.push_back(node);
        bytes += nodeBytes * MadeNodeWeight(*node);
        if (auto* instance = As<ProtoInstance>(node)) {
            for (const RefPtr<Node>& body : instance->GetBodyNodes()) {
                if (body)
                    stack.push_back(body.Get());
            }
        }
        const NodeType* type = node->GetNodeType();
        const int32_t fields = type ? type->GetFieldCount() : 0;
        for (int32_t i = 0; i < fields && bytes <= far; ++i) {
            const FieldValue* field = node->GetField(i);
            if (!field)
                continue;
            // The value objects are part of what a made node weighs; what they hold is not.
            bytes += FieldValueBytes(*field) - kFieldValueBytes;
            if (bytes <= far)
                PushNodes(*field, stack);
        }
    }
    if (bytes > limit) {
        // Not kept: a walk refused may have found twice the room's nodes.
        m_found = {};
        refused.reached = bytes;
        m_refused = std::move(refused);
        return std::nullopt;
    }
    if (refusedBefore)
        m_refused.reset();
    m_foundBytes = bytes;
    return bytes;
}

void WeighedNodes::Keep(HeldBytes charge)
{
    for (Node* node : m_found) {
        m_held.Insert(node, 0);
        m_nodes.emplace_back(node);
    }
    m_found.clear();
    m_keptBytes += std::exchange(m_foundBytes, 0);
    m_charges.push_back(std::move(charge));
}

void WeighedNodes::Clear()
{
    m_found.clear();
    m_foundBytes = 0;
    m_held = NodeTable();
    m_nodes.clear();
    m_charges.clear();
    m_keptBytes = 0;
    m_refused.reset();
}

} // namespace orbisk

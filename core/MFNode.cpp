/*
 * Implements the reference counting, editing and output of a node list. Assign lets only another
 * node list through to ApplyEdit, which turns the event's operation and index into a call to one
 * of the list methods. Set1Value, Resize, Add and Insert1Value ask CheckGrowth before they grow
 * the list, and a refusal leaves it unchanged. Entries leave m_nodes before their references are
 * dropped, because a release can delete nodes and run further code.
 */
#include "core/MFNode.h"

#include "core/BinaryWriter.h"
#include "core/FieldText.h"
#include "core/Node.h"
#include "core/String.h"
#include "core/VrmlWriter.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

namespace orbisk {

namespace {

// The single byte that stands for a null entry in the binary output.
constexpr uint8_t kBinaryNullNode = 16;
constexpr int64_t kInitialCapacity = 16;

void AddRefAll(const std::vector<Node*>& nodes)
{
    for (Node* node : nodes) {
        if (node)
            node->AddRef();
    }
}

// Releasing may delete a node and, through its fields, the value that held the list: the
// list is always taken out of the value first.
void ReleaseAll(const std::vector<Node*>& nodes)
{
    for (Node* node : nodes) {
        if (node)
            node->Release();
    }
}

} // namespace

MFNode::MFNode(Node* const* nodes, int32_t count)
{
    if (nodes && count > 0)
        Replace(std::vector<Node*>(nodes, nodes + count));
}

MFNode::MFNode(int32_t editOp, int32_t editIndex, Node* node)
    : MultiFieldValue(editOp, editIndex)
{
    // A null node is stored as an entry too, so ApplyEdit can tell an event that sets null from
    // one that carries nothing.
    Add(node);
}

MFNode::MFNode(const MFNode& other)
    : MultiFieldValue(other)
{
    Replace(other.m_nodes);
}

MFNode::~MFNode()
{
    ReleaseAll(std::exchange(m_nodes, {}));
}

std::unique_ptr<FieldValue> MFNode::Clone() const
{
    return std::make_unique<MFNode>(*this);
}

void MFNode::AppendText(std::string& out, VisitedNodeSet& context) const
{
    AppendListLayout(out, context, GetCount(), [this, &context](std::string& text, int32_t i) {
        VrmlWriter::AppendNode(text, m_nodes[i], context);
    });
}

void MFNode::WriteBinary(BinaryWriter& writer) const
{
    writer.WriteUVarint(static_cast<uint32_t>(GetCount()));
    for (Node* node : m_nodes) {
        if (node)
            node->WriteBinary(writer);
        else
            writer.WriteByte(kBinaryNullNode);
    }
}

void MFNode::Assign(const FieldValue& other)
{
    if (other.GetType() == kMFNode)
        ApplyEdit(static_cast<const MFNode&>(other));
}

void MFNode::CopyFrom(const MFNode& other)
{
    SetEdit(other.GetEditOp(), other.GetEditIndex());
    Replace(other.m_nodes);
}

void MFNode::ApplyEdit(const MFNode& other)
{
    const int32_t i = other.GetEditIndex();
    switch (other.GetEditOp()) {
    case kAssignAll:
        CopyFrom(other);
        return;
    case kClear:
        Clear();
        return;
    case kDeleteOne:
        Delete1Value(i);
        return;
    default:
        break;
    }
    // The operations left all take their node from entry 0, so an event without entries changes
    // nothing. Clearing and deleting need no node and are therefore handled above.
    if (other.GetCount() < 1)
        return;
    Node* node = other.m_nodes[0];
    switch (other.GetEditOp()) {
    case kSetOne:
        // Set1Value would grow the list for an index past the end; an event must not. With 3
        // entries, an event for index 5 is ignored, while a direct Set1Value(5, node) can extend
        // the list to 6.
        if (InRange(i))
            Set1Value(i, node);
        break;
    case kAppend:
        Add(node);
        break;
    case kInsert:
        Insert1Value(i, node);
        break;
    default:
        break;
    }
}

void MFNode::Set1Value(int32_t i, Node* node)
{
    if (i < 0)
        return;
    if (i >= GetCount()) {
        // Widened before the addition, so the largest int32_t index does not overflow.
        if (!CheckGrowth(kMFNode, static_cast<int64_t>(i) + 1))
            return;
        Reserve(static_cast<int64_t>(i) + 1);
        m_nodes.resize(static_cast<std::size_t>(i) + 1, nullptr);
    }
    // The new node is referenced before the old one is released; otherwise storing the node
    // already at i could drop its last reference and delete it.
    if (node)
        node->AddRef();
    if (Node* old = std::exchange(m_nodes[i], node))
        old->Release();
}

void MFNode::Resize(int32_t n)
{
    // The first test also turns away a negative n, which would become a huge size in the cast
    // below.
    if (n <= GetCount() || !CheckGrowth(kMFNode, n))
        return;
    Reserve(n);
    m_nodes.resize(static_cast<std::size_t>(n), nullptr);
}

void MFNode::SetValues(Node* const* nodes, int32_t count)
{
    if (nodes && count > 0)
        Replace(std::vector<Node*>(nodes, nodes + count));
    else
        Clear();
}

void MFNode::Add(Node* node)
{
    if (!CheckGrowth(kMFNode, static_cast<int64_t>(GetCount()) + 1))
        return;
    Reserve(static_cast<int64_t>(GetCount()) + 1);
    if (node)
        node->AddRef();
    m_nodes.push_back(node);
}

bool MFNode::AddUnique(Node* node)
{
    if (IndexOf(node) >= 0)
        return false;
    // Add does not report a refused growth, so an unchanged count is the only sign of it.
    const int32_t count = GetCount();
    Add(node);
    return GetCount() > count;
}

void MFNode::AddAll(const MFNode& other)
{
    // By index and with the count taken first: other may be this list.
    const int32_t count = other.GetCount();
    for (int32_t i = 0; i < count; ++i)
        Add(other.m_nodes[i]);
}

std::vector<Node*> MFNode::AddAllUnique(const MFNode& other)
{
    // One look-up per node, whatever the list's length: groups grow by thousands of children an
    // event, and a search of the list for each made that grow with the square of their size.
    const std::vector<Node*> adding = other.m_nodes;
    std::unordered_set<const Node*> present(m_nodes.begin(), m_nodes.end());
    std::vector<Node*> added;
    for (Node* node : adding) {
        // The insertion fails both for a node already in the list and for one met earlier in
        // adding: a list [A] given [A, B, B] gains a single B.
        if (!present.insert(node).second)
            continue;
        const int32_t count = GetCount();
        Add(node);
        if (GetCount() == count)
            break;
        added.push_back(node);
    }
    return added;
}

void MFNode::Remove(Node* node)
{
    // IndexOf gives -1 for a node that is not in the list, which Delete1Value ignores.
    Delete1Value(IndexOf(node));
}

void MFNode::RemoveAll(const MFNode& other)
{
    // The copy lets other be this list, whose entries Remove erases during the loop. Each entry of
    // other takes away one occurrence, so [A, A] without [A] leaves [A].
    const std::vector<Node*> nodes = other.m_nodes;
    for (Node* node : nodes)
        Remove(node);
}

void MFNode::Insert1Value(int32_t i, Node* node)
{
    // An index equal to the count is refused as well, so nothing can be inserted into an empty
    // list; Add is the way to append.
    if (!InRange(i) || !CheckGrowth(kMFNode, static_cast<int64_t>(GetCount()) + 1))
        return;
    Reserve(static_cast<int64_t>(GetCount()) + 1);
    if (node)
        node->AddRef();
    m_nodes.insert(m_nodes.begin() + i, node);
}

void MFNode::Delete1Value(int32_t i)
{
    if (!InRange(i))
        return;
    Node* node = m_nodes[i];
    m_nodes.erase(m_nodes.begin() + i);
    if (node)
        node->Release();
}

void MFNode::Clear()
{
    // Copied rather than moved out, so that m_nodes keeps its buffer through clear().
    std::vector<Node*> nodes(m_nodes.begin(), m_nodes.end());
    m_nodes.clear();
    ReleaseAll(nodes);
}

int32_t MFNode::IndexOf(const Node* node) const
{
    auto found = std::find(m_nodes.begin(), m_nodes.end(), node);
    return found == m_nodes.end() ? -1 : static_cast<int32_t>(found - m_nodes.begin());
}

void MFNode::Reserve(int64_t n)
{
    if (n <= static_cast<int64_t>(m_nodes.capacity()))
        return;
    // Starting from an empty buffer, n = 40 steps through 16 and 32 to 64. The doubling keeps
    // reallocations rare when nodes are added one at a time.
    int64_t capacity
        = std::max<int64_t>(static_cast<int64_t>(m_nodes.capacity()), kInitialCapacity);
    while (capacity < n)
        capacity *= 2;
    m_nodes.reserve(static_cast<std::size_t>(capacity));
}

void MFNode::Replace(std::vector<Node*> nodes)
{
    // A node in both lists would be deleted if its old reference were its last and went first. The
    // parameter is a copy, so the caller may pass this list's own entries.
    AddRefAll(nodes);
    Reserve(static_cast<int64_t>(nodes.size()));
    std::vector<Node*> old(m_nodes.begin(), m_nodes.end());
    m_nodes.assign(nodes.begin(), nodes.end());
    ReleaseAll(old);
}

} // namespace orbisk

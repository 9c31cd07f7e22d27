/*
 * Manages a field's counted reference to a node and passes writing, attaching and detaching on to
 * that node. An empty field writes a marker byte in binary and ignores attach and detach.
 */
#include "core/SFNode.h"

#include "core/BinaryWriter.h"
#include "core/Node.h"
#include "core/String.h"
#include "core/VrmlWriter.h"

#include <utility>

namespace orbisk {

namespace {

// The binary form's mark for an absent node.
constexpr uint8_t kBinaryNullNode = 16;

} // namespace

SFNode::SFNode(Node* node)
    : m_node(node)
{
    if (m_node)
        m_node->AddRef();
}

// Delegates so that the copy takes its own reference. Both fields then share one node, and Clone
// likewise does not duplicate it.
SFNode::SFNode(const SFNode& other)
    : SFNode(other.m_node)
{
}

SFNode::~SFNode()
{
    if (m_node)
        m_node->Release();
}

std::unique_ptr<FieldValue> SFNode::Clone() const
{
    return std::make_unique<SFNode>(*this);
}

void SFNode::AppendText(std::string& out, VisitedNodeSet& context) const
{
    VrmlWriter::AppendNode(out, m_node, context);
}

void SFNode::WriteBinary(BinaryWriter& writer) const
{
    if (m_node)
        m_node->WriteBinary(writer);
    else
        writer.WriteByte(kBinaryNullNode);
}

void SFNode::Assign(const FieldValue& other)
{
    if (other.GetType() == kSFNode)
        CopyFrom(static_cast<const SFNode&>(other));
}

void SFNode::SetNode(Node* node)
{
    // Setting the node already held is fine in this order: a count of 1 goes to 2 and back,
    // without touching 0.
    if (node)
        node->AddRef();
    // Release last: it may delete the node and, through its fields, whatever holds this value.
    if (Node* old = std::exchange(m_node, node))
        old->Release();
}

void SFNode::AttachTo(Node* parent, bool hidden)
{
    if (m_node)
        m_node->AttachTo(parent, hidden);
}

void SFNode::DetachFrom(Node* parent)
{
    if (m_node)
        m_node->DetachFrom(parent);
}

} // namespace orbisk

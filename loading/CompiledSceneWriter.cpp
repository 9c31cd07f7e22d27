/*
 * Turns node trees into a byte stream in one depth-first pass. The constructor numbers the
 * registered types; WriteWorld emits the header and section counts, then hands each root to
 * WriteNode, which writes a record and passes its fields to WriteField, which calls WriteNode
 * again for node values. The path of open nodes and the completeness flag are members shared by
 * that recursion, so one writer handles one world at a time. The type and field index tables stay
 * valid from one world to the next.
 */
#include "loading/CompiledSceneWriter.h"

#include "core/BinaryWriter.h"
#include "core/FieldDecl.h"
#include "core/MFNode.h"
#include "core/MFString.h"
#include "core/Node.h"
#include "core/ProtoType.h"
#include "core/SFNode.h"
#include "core/SFString.h"
#include "loading/CompiledSceneReader.h"

#include <algorithm>

namespace orbisk {

namespace {

// First byte of a record that holds no node and ends there; a stored node's record starts with 0
// instead.
constexpr uint8_t kNoNodeRecord = 1;

// The text 'a', 'b', NUL, 'c' gives three bytes: 'a', 'b' and the closing 0. Without a NUL, find
// answers npos and substr keeps the whole text.
void WriteText(BinaryWriter& writer, std::string_view text)
{
    // The form ends strings with a NUL byte, so a text keeps what comes before its first NUL.
    for (char c : text.substr(0, text.find('\0')))
        writer.WriteByte(static_cast<uint8_t>(c));
    writer.WriteByte(0);
}

} // namespace

CompiledSceneWriter::CompiledSceneWriter(const ProtoType& universe)
{
    // Indices start at 1, as the reader expects; emplace keeps the lower index should a type be
    // registered twice.
    for (int32_t i = 1; i <= universe.GetRegisteredTypeCount(); ++i)
        m_typeIndices.emplace(universe.GetRegisteredType(i), i);
}

bool CompiledSceneWriter::WriteWorld(std::FILE* stream, const std::vector<Node*>& roots)
{
    // Reset here so that a loss in an earlier world does not count against this one.
    m_complete = true;
    m_path.clear();
    std::fputs("#VRML V2.0 binary\n", stream);
    BinaryWriter writer(stream);
    writer.WriteByte(0);
    writer.WriteByte(0);
    // Colours as float triples; counts of sections 1 to 4, only the root nodes stored.
    writer.WriteByte(0);
    writer.WriteUVarint(0);
    writer.WriteUVarint(0);
    writer.WriteUVarint(static_cast<uint32_t>(roots.size()));
    writer.WriteUVarint(0);
    for (Node* node : roots)
        WriteNode(writer, node);
    return m_complete && std::ferror(stream) == 0;
}

std::string CompiledSceneWriter::WriteWorld(const std::vector<Node*>& roots, bool* complete)
{
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* stream = open_memstream(&buffer, &size);
    if (!stream) {
        if (complete)
            *complete = false;
        return {};
    }
    const bool written = WriteWorld(stream, roots);
    // open_memstream settles buffer and size only on a flush or close, so the stream is closed
    // before they are read. The buffer is malloc memory that belongs to the caller, hence the free
    // below.
    std::fclose(stream);
    std::string bytes(buffer, size);
    std::free(buffer);
    if (complete)
        *complete = written;
    return bytes;
}

void CompiledSceneWriter::WriteNode(BinaryWriter& writer, Node* node)
{
    // A null node gets the same end iterator as an unregistered type, so one test covers both.
    const auto typeIndex = node ? m_typeIndices.find(node->GetNodeType()) : m_typeIndices.end();
    // m_path holds the ancestors now being written. Meeting one of them again would recurse
    // without end, while a node shared by two siblings is not on the path and passes. A root is
    // tested at path size 0, so 256 nested records fit and the 257th is refused.
    const bool storable = typeIndex != m_typeIndices.end()
        && std::find(m_path.begin(), m_path.end(), node) == m_path.end()
        && static_cast<int32_t>(m_path.size()) < CompiledSceneReader::kMaxNodeDepth;
    if (!storable) {
        // A NULL value is simply not stored; anything else is lost.
        if (node)
            m_complete = false;
        writer.WriteByte(kNoNodeRecord);
        return;
    }

    NodeType& type = *node->GetNodeType();
    struct Field {
        int32_t orderIndex;
        const FieldValue* value;
    };
    // The fields are gathered first because their count precedes them in the record.
    std::vector<Field> fields;
    for (int32_t i = 0; i < type.GetFieldCount(); ++i) {
        const FieldDecl* decl = type.GetFieldDecl(i);
        const FieldValue* value = node->GetField(i);
        const int32_t orderIndex = FindOrderIndex(type, decl);
        // MFTime has no stored form.
        if (value && orderIndex >= 0 && decl->GetFieldType() != kMFTime)
            fields.push_back({ orderIndex, value });
    }

    writer.WriteByte(0);
    writer.WriteSVarint(typeIndex->second);
    writer.WriteUVarint(0);
    writer.WriteByte(0);
    writer.WriteUVarint(static_cast<uint32_t>(fields.size()));
    m_path.push_back(node);
    for (const Field& field : fields)
        WriteField(writer, field.orderIndex, *field.value);
    m_path.pop_back();
}

void CompiledSceneWriter::WriteField(
    BinaryWriter& writer, int32_t orderIndex, const FieldValue& value)
{
    writer.WriteUVarint(static_cast<uint32_t>(orderIndex));
    switch (value.GetType()) {
    case kSFString:
        WriteText(writer, static_cast<const SFString&>(value).GetValue().View());
        break;
    case kMFString: {
        const auto& texts = static_cast<const MFString&>(value);
        writer.WriteUVarint(static_cast<uint32_t>(texts.GetCount()));
        for (int32_t i = 0; i < texts.GetCount(); ++i)
            WriteText(writer, texts.Get1Value(i));
        break;
    }
    case kSFNode:
        WriteNode(writer, static_cast<const SFNode&>(value).GetNode());
        break;
    case kMFNode: {
        const auto& nodes = static_cast<const MFNode&>(value);
        writer.WriteUVarint(static_cast<uint32_t>(nodes.GetCount()));
        for (int32_t i = 0; i < nodes.GetCount(); ++i)
            WriteNode(writer, nodes.Get1Value(i));
        break;
    }
    default:
        // The other values' own binary form is the one the reader takes.
        value.WriteBinary(writer);
        break;
    }
}

// Indexes a type's declarations the first time one of its nodes is written, then answers from the
// map. A declaration outside the type's order gives -1, and WriteNode leaves that field out.
int32_t CompiledSceneWriter::FindOrderIndex(NodeType& type, const FieldDecl* decl)
{
    if (m_indexedTypes.insert(&type).second) {
        for (int32_t i = 0; i < type.GetDeclarationOrderCount(); ++i)
            m_orderIndices.emplace(type.GetDeclarationInOrder(i), i);
    }
    const auto it = m_orderIndices.find(decl);
    return it == m_orderIndices.end() ? -1 : it->second;
}

} // namespace orbisk

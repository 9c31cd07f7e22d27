#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace orbisk {

class BinaryWriter;
class FieldDecl;
class FieldValue;
class Node;
class NodeType;
class ProtoType;

// Writes a scene of built-in nodes in the binary world form that CompiledSceneReader reads: the
// header line "#VRML V2.0 binary", the two bytes after it, then the scene with every field of
// every node. The form has no DEF names or USE: a node held in two places is written twice.
// Nodes it cannot store (PROTO instances, Script nodes, a node inside itself, nesting deeper than
// the reader takes) are written as records without a node, and the world is then incomplete.
class CompiledSceneWriter {
public:
    // The universe whose registration table numbers the node types.
    explicit CompiledSceneWriter(const ProtoType& universe);

    // Answers false when the world is incomplete or the stream failed.
    bool WriteWorld(std::FILE* stream, const std::vector<Node*>& roots);
    // The same into memory; complete tells whether every node was stored.
    std::string WriteWorld(const std::vector<Node*>& roots, bool* complete = nullptr);

private:
    void WriteNode(BinaryWriter& writer, Node* node);
    void WriteField(BinaryWriter& writer, int32_t orderIndex, const FieldValue& value);
    int32_t FindOrderIndex(NodeType& type, const FieldDecl* decl);

    std::unordered_map<const NodeType*, int32_t> m_typeIndices;
    std::unordered_map<const FieldDecl*, int32_t> m_orderIndices;
    std::unordered_set<const NodeType*> m_indexedTypes;
    std::vector<const Node*> m_path;
    bool m_complete = true;
};

} // namespace orbisk

#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace orbisk {

class FieldDecl;
class FieldValue;
class Node;
class NodeType;
class ProtoInstance;
class ProtoType;
class VisitedNodeSet;

// Writes a built scene as VRML 2.0 text that reads back to a scene that is written the same way:
// the header, the EXTERNPROTOs of the extension types it uses, the root nodes with every field
// (laid out as the node writer lays them out), then the routes between the nodes written.
//
// A PROTO instance is written as the node it stands for, its first body node; its other body
// nodes and the routes to its interface are not part of the text. Instances of the extension
// types keep their EXTERNPROTO. Script nodes are written with their interface declarations.
// Every node that is written twice or named by a route has a DEF name, unique in the text.
class WorldDumper {
public:
    std::string Dump(ProtoInstance& scene);

private:
    struct FieldEntry {
        const FieldDecl* decl;
        const FieldValue* value;
        // A Script's own field, written with its declaration.
        bool declared;
    };
    struct DumpRoute {
        Node* source;
        const char* eventOut;
        Node* target;
        const char* eventIn;
    };

    // The node written in the place of node: PROTO instances stand for their first body node.
    Node* Resolve(Node* node) const;
    // The URN of an extension type's EXTERNPROTO instance; empty for any other node.
    std::string_view ExtensionUrn(Node* node) const;
    std::vector<FieldEntry> FieldsOf(Node& node) const;
    void Visit(Node* node);
    void CollectRoutes();
    void AssignNames();

    void WriteNode(std::string& out, Node* node);
    void WriteValue(std::string& out, const FieldValue& value);
    void WriteScriptEvents(std::string& out, const NodeType& type);
    void WriteExternProtos(std::string& out);

    std::vector<Node*> m_order;
    std::unordered_map<const Node*, int32_t> m_references;
    std::vector<DumpRoute> m_routes;
    std::unordered_map<const Node*, std::string> m_names;
    std::unordered_set<const Node*> m_written;
    struct ExternProto {
        const ProtoType* type;
        std::string_view urn;
    };
    std::vector<ExternProto> m_externProtos;
    VisitedNodeSet* m_context = nullptr;
};

} // namespace orbisk

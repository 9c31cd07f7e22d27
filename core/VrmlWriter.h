#pragma once

#include "core/NodeTable.h"

#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace orbisk {

class FieldDecl;
class Node;
class NodeType;
class ProtoInstance;
class VisitedNodeSet;

// Takes the text of a long writing run piece by piece, as it is made.
class TextSink {
public:
    virtual ~TextSink() = default;
    // False when the text could not be written; the run writes nothing more then.
    virtual bool Write(std::string_view text) = 0;
};

// What the writer of a file knows of the scope whose nodes it writes (the world, a PROTO body,
// one interface default).
struct WriteScope {
    struct IsLink {
        const FieldDecl* inner;
        const FieldDecl* interfaceDecl;
    };
    // The scope's nodes, numbered in the order they are first met.
    NodeTable nodes;
    std::vector<Node*> order;
    // The names the scope's nodes are written under, by number; a node with an empty one is
    // written without DEF. Each views a node's own name or one of madeNames.
    std::vector<std::string_view> names;
    std::deque<std::string> madeNames;
    // Which of the scope's nodes are written already, by number: the scope's part of the run's
    // visited nodes.
    mutable std::vector<bool> written;
    // The number of the first node not written yet.
    mutable std::size_t firstUnwritten = 0;
    // A PROTO body's IS links, by inner node: written in place of the inner field's value.
    std::unordered_map<const Node*, std::vector<IsLink>> isLinks;
    // Types written under another name than their own: a second declaration of one name.
    const std::unordered_map<const NodeType*, std::string>* typeNames = nullptr;
};

// The one writer of VRML 2.0 text.
//
// AppendNode is the text of Node::Write and of node-valued fields: every field of the node, a
// node met again in the same run written as USE of its name (or as a NULL comment when it has
// none), a PROTO instance as a node of its type with the interface fields that are linked inside,
// a Script node with the declarations of its own interface.
//
// WriteWorld writes a whole scene as a world file that reads back to the same scene: the PROTO
// and EXTERNPROTO declarations of every scope with their interface defaults and bodies, the root
// nodes with a unique DEF name for every node that is shared or routed, the routes, and numbers
// that read back to the same values. The text goes to the sink as it is made.
//
// Runs on the thread that owns the scene; a PROTO's body is written from a fresh instance of it,
// made with the scene code runner.
class VrmlWriter {
public:
    static void AppendNode(std::string& out, Node* node, VisitedNodeSet& context);
    // False when the sink refused the text.
    static bool WriteWorld(ProtoInstance& scene, TextSink& sink);
};

} // namespace orbisk

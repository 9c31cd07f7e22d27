#pragma once

#include "core/NodeTable.h"

#include <cstdint>
#include <string>

namespace orbisk {

class Node;
class TextSink;
struct WriteScope;

// The state of one VRML text run: the nodes already written and the current indentation. The
// caller makes one, writes one node or value with it and discards it.
//
// A writer of a whole file (VrmlWriter) sets more: numbers that read back to the same value, the
// names and IS links of the scope being written, and a sink that takes the text as it is made.
class VisitedNodeSet {
public:
    bool Contains(const Node* node) const { return m_nodes.Find(node) >= 0; }
    // True when the node was not in the set yet.
    bool Add(const Node* node) { return m_nodes.Insert(node, 0).second; }

    int32_t GetIndent() const { return m_indent; }
    void Indent() { m_indent += 2; }
    void Outdent() { m_indent -= 2; }

    // Floats with as many digits as reading them back needs, in place of six significant digits.
    bool HasExactNumbers() const { return m_exactNumbers; }
    void SetExactNumbers(bool exact) { m_exactNumbers = exact; }
    // NaN and infinities as a script's text shows them ("NaN", "Infinity", "-Infinity") in place
    // of the nearest numbers that read back as VRML.
    bool HasScriptNumbers() const { return m_scriptNumbers; }
    void SetScriptNumbers(bool script) { m_scriptNumbers = script; }

    // What the writer of a file knows of the scope being written; null for a plain text.
    const WriteScope* GetScope() const { return m_scope; }
    void SetScope(const WriteScope* scope) { m_scope = scope; }

    // Hands what out holds to the sink once it is large, and empties it. Called where a run may
    // stop between two pieces; the text must then be the one buffer of the run.
    void FlushIfFull(std::string& out)
    {
        if (m_sink && out.size() >= kFlushSize)
            Flush(out);
    }
    void Flush(std::string& out);
    void SetSink(TextSink* sink) { m_sink = sink; }
    // False once the sink refused text.
    bool IsSinkGood() const { return m_sinkGood; }

private:
    static constexpr std::size_t kFlushSize = 1 << 16;

    NodeTable m_nodes;
    int32_t m_indent = 0;
    bool m_exactNumbers = false;
    bool m_scriptNumbers = false;
    bool m_sinkGood = true;
    const WriteScope* m_scope = nullptr;
    TextSink* m_sink = nullptr;
};

} // namespace orbisk

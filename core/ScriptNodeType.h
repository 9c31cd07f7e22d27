#pragma once

#include "core/NodeType.h"

#include <cstdint>

namespace orbisk {

class Node;

// The type of one Script node: the five declarations every Script has ("url" with its two events,
// "mustEvaluate", "directOutput"), then the interface written in that node.
class ScriptNodeType : public NodeType {
public:
    // The declarations above come first in their lists: "url", "mustEvaluate" and "directOutput"
    // among the fields, "set_url" and "url_changed" among the events.
    static constexpr int32_t kBuiltInFieldCount = 3;
    static constexpr int32_t kBuiltInEventInCount = 1;
    static constexpr int32_t kBuiltInEventOutCount = 1;

    // line: where the Script node begins in its file; the script language reports against it.
    explicit ScriptNodeType(int32_t line);

    int32_t GetSourceLine() const { return m_sourceLine; }
    // The line of a node whose type is a Script type; 0 for any other node.
    static int32_t SourceLineOf(const Node& node);

private:
    int32_t m_sourceLine;
};

} // namespace orbisk

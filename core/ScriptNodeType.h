#pragma once

#include "core/NodeType.h"

#include <cstdint>

namespace orbisk {

// The type of one Script node: the five declarations every Script has ("url" with its two events,
// "mustEvaluate", "directOutput"), then the interface written in that node.
class ScriptNodeType : public NodeType {
public:
    // line: where the Script node begins in its file; the script language reports against it.
    explicit ScriptNodeType(int32_t line);

    int32_t GetSourceLine() const { return m_sourceLine; }

private:
    int32_t m_sourceLine;
};

} // namespace orbisk

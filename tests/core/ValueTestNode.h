#pragma once

#include "core/MFNode.h"
#include "core/Node.h"
#include "core/NodeType.h"
#include "core/SFNode.h"

namespace orbisk::test {

// A node that counts its deletions and holds node values of its own, for reference tests.
class ValueTestNode : public Node {
public:
    ValueTestNode() = default;
    ~ValueTestNode() override { ++Deleted(); }

    int32_t GetKind() const override { return 1; }

    static int& Deleted()
    {
        static int deleted = 0;
        return deleted;
    }

    SFNode child;
    MFNode children;

protected:
    void DoAttach(Node*, bool) override { }
};

} // namespace orbisk::test

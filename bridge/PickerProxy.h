#pragma once

#include "bridge/BridgeObject.h"
#include "core/ErrorReporter.h"
#include "platform/sys/RefPtr.h"
#include "runtime/BrowserPort.h"

#include <cstdint>

namespace orbisk {

class NodeProxy;
class PickRecord;

// One browser's picking: the nodes the view reports and the pick itself. Any thread; lives as
// long as its browser proxy.
class PickerProxy final : public BridgeObject {
public:
    static constexpr BridgeKind kBridgeKind = BridgeKind::kPickerProxy;
    explicit PickerProxy(BrowserPort* port)
        : BridgeObject(kBridgeKind)
        , m_port(port)
    {
    }

    // The node becomes pickable in the view; kNoAnswer for a null node or one of another
    // browser.
    BridgeStatus RegisterNode(NodeProxy* node);
    // Fills the record from the pick at a view point; without an answer the record is cleared.
    BridgeStatus Pick(int32_t x, int32_t y, PickRecord& record);

private:
    const RefPtr<BrowserPort> m_port;
};

} // namespace orbisk

#pragma once

#include "bridge/BridgeCaller.h"
#include "core/ErrorReporter.h"
#include "platform/com/ComTypes.h"
#include "platform/sys/RefPtr.h"
#include "runtime/BrowserPort.h"
#include "script/ScriptImplementation.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace orbisk {

class ClsidScript;
class NodeProxy;

// A "clsid:" Script node: its COM object runs on a worker thread of the script host, and each
// call blocks the browser thread (which goes on serving the object's requests) until the worker
// reports it done. A class id that does not parse, a class that is not a registered script class,
// and a call that does not end within the budget leave the node inert with a console line. The
// object reaches its node through the node's own proxy, which is detached before the node goes
// and when a call is given up on, so that the object never reaches a node that is gone. Its
// worker calls the bridge as a caller of its own, cut off when a call is given up on: whatever
// the object asks of any browser from then on is refused. Browser thread.
class ComScriptImplementation final : public ScriptImplementation {
public:
    ComScriptImplementation(ScriptNode& node, std::string_view classId, BrowserKey browser);
    ~ComScriptImplementation() override;

    void Initialize() override;
    void ProcessEvent(const Event& event) override;
    void Shutdown() override;

    bool IsInert() const { return m_inert; }

    // How long one call may take before the node gives up on its object.
    static uint32_t GetCallBudget();
    static void SetCallBudget(uint32_t milliseconds);

private:
    void Call(std::function<void(ClsidScript&)> call);
    void Report(int32_t stringId, std::initializer_list<std::string_view> arguments);
    void DetachNode();

    BrowserKey m_browser;
    // The door to the engine of the browser whose Script node this is.
    RefPtr<BrowserPort> m_port;
    RefPtr<NodeProxy> m_nodeProxy;
    const RefPtr<BridgeCaller> m_caller;
    int32_t m_workerId = 0;
    bool m_hasWorker = false;
    bool m_inert = true;
    std::string m_className;
};

} // namespace orbisk

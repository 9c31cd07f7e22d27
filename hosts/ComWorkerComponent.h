#pragma once

#include "bridge/BridgeCaller.h"
#include "hosts/ClsidScript.h"
#include "platform/sys/RefPtr.h"
#include "runtime/BrowserPort.h"
#include "runtime/MwComponent.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace orbisk {

// The end of one call that the browser thread waits for. It is reported exactly once: when the
// call has run, or else when the last holder lets go of it (a request that found no worker, or
// that a quitting component dropped). The report goes through the port of the browser whose
// Script node made the call: a call that returns after the engine stopped reaches nothing. Any
// thread.
class ScriptCallCompletion {
public:
    ScriptCallCompletion(BrowserPort& port, int32_t callId)
        : m_port(&port)
        , m_callId(callId)
    {
    }
    ~ScriptCallCompletion() { Complete(); }
    ScriptCallCompletion(const ScriptCallCompletion&) = delete;
    ScriptCallCompletion& operator=(const ScriptCallCompletion&) = delete;

    void Complete();

private:
    const RefPtr<BrowserPort> m_port;
    const int32_t m_callId;
    std::atomic<bool> m_done { false };
};
using ScriptCallDone = std::shared_ptr<ScriptCallCompletion>;

// The thread of one "clsid:" Script node: its COM script is made, called and destroyed here only,
// and the thread calls the bridge as the node's caller. Posting: the script host's thread;
// handlers: the worker's thread.
class ComWorkerComponent final : public MwComponent {
public:
    ComWorkerComponent(int32_t id, BridgeCaller& caller)
        : m_id(id)
        , m_caller(&caller)
    {
    }
    ~ComWorkerComponent() override;
    std::string ThreadName() const override { return "a script worker"; }

    int32_t GetId() const { return m_id; }
    // Whether a call is running now (one that never returns keeps it so).
    bool IsBusy() const { return m_busy.load(); }

    void PostCreate(const CLSID& clsid, ClsidScriptNodeInfo info);
    // Runs the call on the script, when there is one, and then reports it done.
    void PostCall(std::function<void(ClsidScript&)> call, ScriptCallDone done);
    void PostDestroy();

    void OnThreadStart() override;
    void OnThreadEnd() override;

private:
    const int32_t m_id;
    const RefPtr<BridgeCaller> m_caller;
    std::unique_ptr<ClsidScript> m_script;
    // The script's class id, for the console.
    std::string m_className;
    std::atomic<bool> m_busy { false };
};

} // namespace orbisk

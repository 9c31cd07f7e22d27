#pragma once

#include "core/ErrorReporter.h"
#include "hosts/ComWorkerComponent.h"
#include "runtime/BrowserPort.h"
#include "runtime/MwCall.h"
#include "runtime/MwComponent.h"
#include "runtime/MwSystem.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orbisk {

// The script host (system slot 5): the component that Java scripts would run through, and the
// owner of the worker threads of COM-object Script nodes. This system has no Java virtual
// machine: starting Java fails once, with the console line saying so, and no Java class ever
// loads, so the Script node passes on to its next url entry. Posting: any thread; handlers: the
// script host's thread.
class ScriptHostComponent final : public MwComponent {
public:
    static constexpr MwSystem::Slot kSystemSlot = MwSystem::kScriptHostSlot;

    ScriptHostComponent();
    ~ScriptHostComponent() override;
    std::string ThreadName() const override { return "the script host"; }

    void OnThreadEnd() override;

    // Script host thread.
    ComWorkerComponent* FindWorker(int32_t workerId) const;
    bool HasJavaHost() const { return false; }

private:
    // The operations' handlers (ScriptHostRequests, below).
    friend struct ScriptHostRequests;
    void OnStartJava();
    bool OnLoadJavaScript(BrowserKey browserKey, std::string_view className,
        std::string_view codeBase, std::string_view sourceUrl, std::vector<uint8_t> classBytes);
    void OnCreateWorker(
        int32_t workerId, const CLSID& clsid, ClsidScriptNodeInfo info, BridgeCaller* caller);
    void OnWorkerCall(
        int32_t workerId, std::function<void(ClsidScript&)> call, ScriptCallDone done);
    void OnDestroyWorker(int32_t workerId);
    // Ends a worker: joined when idle; one still inside a call that never returned is left to
    // end by itself, since a thread cannot be stopped safely in the middle of foreign code.
    void RetireWorker(std::unique_ptr<ComWorkerComponent> worker);
    void ReapRetiredWorkers();

    bool m_javaFailed = false;
    std::vector<std::unique_ptr<ComWorkerComponent>> m_workers;
    std::vector<std::unique_ptr<ComWorkerComponent>> m_retiredWorkers;
};

// What the Java and COM-script adapters ask of the script host, from the browser thread, one
// declaration per operation.
struct ScriptHostRequests {
    // Starting Java is tried once per component.
    ORBISK_OP(ScriptHostComponent, StartJava, MwPosted, OnStartJava);
    // Whether the class loaded; without a Java host it never does.
    ORBISK_OP(ScriptHostComponent, LoadJavaScript, MwCalled, OnLoadJavaScript);
    // One worker thread per "clsid:" Script node, named by an id of the adapter's, calling the
    // bridge as the caller given.
    ORBISK_OP(ScriptHostComponent, CreateWorker, MwPosted, OnCreateWorker);
    // A call is answered done exactly once, also when the worker is missing or the host has
    // quit: the request alone holds the completion, which answers when it goes.
    ORBISK_OP(ScriptHostComponent, WorkerCall, MwPosted, OnWorkerCall);
    ORBISK_OP(ScriptHostComponent, DestroyWorker, MwPosted, OnDestroyWorker);
};

// Reports once per process that there is no Java virtual machine; any thread.
void ReportJavaMissing();

} // namespace orbisk

/*
 * Runs scene code on a machine made for the call, passes created nodes in and out, and reports a
 * failure unless the caller's own limit caused it.
 */
#include "core/SceneMachine.h"

#include "core/BytecodeMachine.h"
#include "core/ErrorReporter.h"
#include "core/MessageIds.h"
#include "core/Node.h"
#include "core/SceneCode.h"
#include "core/SceneContext.h"
#include "core/SceneOps.h"
#include "core/Url.h"

namespace orbisk {

RefPtr<Node> RunSceneCode(
    const SceneCode& code, Url* baseUrl, std::vector<RefPtr<Node>>* made, NodeLimit* limit)
{
    BytecodeMachine machine;
    machine.SetBaseUrl(baseUrl ? baseUrl : code.GetBaseUrl());
    if (limit)
        machine.GetOps().SetNodeLimit(limit->nodes);
    if (made)
        machine.GetOps().AdoptCreatedNodes(std::move(*made));
    // Take the caller's reference before the run's own references go.
    RefPtr<Node> scene(reinterpret_cast<Node*>(machine.Run(code)));
    // Taken before the release below, which then finds an empty list. Without made, that release
    // drops the run's own references and scene alone holds the result for the caller.
    if (made)
        *made = machine.GetOps().TakeCreatedNodes();
    machine.GetOps().ReleaseCreatedNodes();
    const bool reached = machine.GetOps().HasReachedNodeLimit();
    if (limit)
        limit->reached = reached;
    // A limit of 500 that was reached is left to the caller; one equal to 1000000 is the general
    // cap and is still reported.
    const bool callersLimit = reached && limit && limit->nodes < SceneOps::kMaxNodesPerRun;
    if (machine.LastRunFailed() && !callersLimit) {
        // Well-formed scene code fails only at a limit, which the machine names.
        const std::string_view reason = machine.GetFailure();
        const Url* url = machine.GetBaseUrl();
        SceneContext* context = SceneContext::Current();
        ReportError(context ? context->GetBrowserKey() : nullptr,
            url && url->GetText() ? url->GetText() : "", kSeverityError | kSeverityBringUp,
            kMsgCompilationError, { reason.empty() ? "the scene could not be built" : reason });
    }
    return scene;
}

} // namespace orbisk

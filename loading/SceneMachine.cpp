#include "loading/SceneMachine.h"

#include "core/Node.h"
#include "core/SceneCode.h"
#include "loading/BytecodeMachine.h"
#include "loading/SceneOps.h"

namespace orbisk {

RefPtr<Node> RunSceneCode(const SceneCode& code, Url* baseUrl)
{
    BytecodeMachine machine;
    machine.SetBaseUrl(baseUrl ? baseUrl : code.GetBaseUrl());
    // Take the caller's reference before the run's own references go.
    RefPtr<Node> scene(reinterpret_cast<Node*>(machine.Run(code)));
    machine.GetOps().ReleaseCreatedNodes();
    return scene;
}

} // namespace orbisk

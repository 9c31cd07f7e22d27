#include "fuzz/FuzzSupport.h"

#include "core/ErrorReporter.h"
#include "core/MFNode.h"
#include "core/Node.h"
#include "core/ProtoInstance.h"
#include "core/ProtoType.h"
#include "core/SceneBuilder.h"
#include "core/SceneCodeRunner.h"
#include "core/String.h"
#include "core/VisitedNodeSet.h"
#include "loading/SceneMachine.h"

namespace orbisk {

ProtoType& FuzzUniverse()
{
    static RefPtr<ProtoType> s_universe = [] {
        SetErrorReportHook([](const ErrorReport&) {});
        SetSceneCodeRunner(&RunSceneCode);
        SceneBuilder builder(nullptr, nullptr, nullptr);
        return builder.CreateUniverse();
    }();
    return *s_universe;
}

void ExerciseScene(ProtoInstance& scene)
{
    VisitedNodeSet context;
    for (const RefPtr<Node>& node : scene.GetBodyNodes()) {
        String text;
        node->Write(text, context);
    }
}

} // namespace orbisk

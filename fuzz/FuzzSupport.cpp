/*
 * Gives the fuzz targets one set of built-in types, made on first use, and a way to write a
 * finished scene out as text. The text is thrown away: only the work of producing it matters.
 */
#include "fuzz/FuzzSupport.h"

#include "core/ErrorReporter.h"
#include "core/MFNode.h"
#include "core/Node.h"
#include "core/ProtoInstance.h"
#include "core/ProtoType.h"
#include "core/SceneBuilder.h"
#include "core/String.h"
#include "core/VisitedNodeSet.h"
#include "core/VrmlWriter.h"
#include "engine/Engine.h"

namespace orbisk {

ProtoType& FuzzUniverse()
{
    // The engine is assembled before the builder runs, and the static holds the result, so the
    // reference handed out stays valid between inputs.
    static RefPtr<ProtoType> s_universe = [] {
        AssembleEngine({ [](EngineAssembly& engine) {
            engine.Hooks<SceneHooks>().SetReportSink([](const ErrorReport&) {});
        } });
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
    // The world writer too: it makes an instance of every PROTO to write its body.
    struct Discard : TextSink {
        bool Write(std::string_view) override { return true; }
    } sink;
    VrmlWriter::WriteWorld(scene, sink);
}

} // namespace orbisk

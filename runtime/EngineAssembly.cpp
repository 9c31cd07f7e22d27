#include "runtime/EngineAssembly.h"

#include "runtime/ConsoleReports.h"
#include "runtime/MwSystem.h"
#include "runtime/ScriptHostComponent.h"

namespace orbisk {

void InstallRuntime(EngineAssembly& engine)
{
    engine.scene->SetReportSink(&ReportToConsole);
    engine.runtime->SetComponentFactory(MwSystem::kScriptHostSlot,
        [] { return std::unique_ptr<MwComponent>(new ScriptHostComponent); });
}

void PublishEngine(EngineAssembly& engine)
{
    SceneHooks::Publish(std::move(engine.scene));
    RuntimeHooks::Publish(std::move(engine.runtime));
    engine = EngineAssembly {};
}

} // namespace orbisk

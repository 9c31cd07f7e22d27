#include "runtime/EngineAssembly.h"

#include "runtime/ConsoleReports.h"
#include "runtime/MwSystem.h"
#include "runtime/PlainScriptHostComponent.h"

namespace orbisk {

void InstallRuntime(EngineAssembly& engine)
{
    engine.Hooks<SceneHooks>().SetReportSink(&ReportToConsole);
    engine.Hooks<RuntimeHooks>().SetComponentFactory(MwSystem::kScriptHostSlot,
        [] { return std::unique_ptr<MwComponent>(new PlainScriptHostComponent); });
}

void EngineAssembly::Publish()
{
    // Every set is complete before any is published: a missing hook stops the program at once.
    for (const std::unique_ptr<EntryBase>& entry : m_sets)
        entry->Check();
    for (const std::unique_ptr<EntryBase>& entry : m_sets)
        entry->Publish();
    m_sets.clear();
}

EngineAssembly::EntryBase* EngineAssembly::Find(std::type_index type) const
{
    for (const std::unique_ptr<EntryBase>& entry : m_sets) {
        if (entry->type == type)
            return entry.get();
    }
    return nullptr;
}

} // namespace orbisk

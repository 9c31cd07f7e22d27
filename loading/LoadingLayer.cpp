/*
 * Hands the runtime hooks one factory function for each loading component, keyed by system slot;
 * components are built when a factory is called.
 */
#include "loading/LoadingLayer.h"

#include "loading/CompileComponent.h"
#include "loading/DecodeComponent.h"
#include "loading/UrlLoaderComponent.h"
#include "runtime/EngineAssembly.h"
#include "runtime/MwSystem.h"

namespace orbisk {

namespace {

// Every instantiation has the same signature, returning the component through its base pointer, so
// one kind of function pointer fits all three slots.
template <typename Component> std::unique_ptr<MwComponent> Make()
{
    return std::make_unique<Component>();
}

} // namespace

void InstallLoading(EngineAssembly& engine)
{
    engine.Hooks<RuntimeHooks>().SetComponentFactory(
        MwSystem::kLoaderSlot, &Make<UrlLoaderComponent>);
    engine.Hooks<RuntimeHooks>().SetComponentFactory(
        MwSystem::kCompileSlot, &Make<CompileComponent>);
    engine.Hooks<RuntimeHooks>().SetComponentFactory(MwSystem::kDecodeSlot, &Make<DecodeComponent>);
}

} // namespace orbisk

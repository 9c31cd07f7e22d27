#pragma once

#include "core/Assert.h"
#include "core/SceneHooks.h"
#include "runtime/RuntimeHooks.h"

#include <memory>
#include <typeindex>
#include <vector>

namespace orbisk {

// The hook sets being filled while the engine is assembled, by type. A layer that needs what the
// layers above it offer declares its hook set in its own folder: a class with CheckComplete()
// (asserting that every hook it needs is there) and a static Publish(std::unique_ptr<Set>)
// (making the set readable from any thread), like the scene graph's SceneHooks and the runtime's
// RuntimeHooks. The assembly point declares every layer's set, each layer's install function
// fills the sets of the layers below it, and the last step checks every set, then publishes
// them all.
class EngineAssembly {
public:
    EngineAssembly() = default;
    EngineAssembly(const EngineAssembly&) = delete;
    EngineAssembly& operator=(const EngineAssembly&) = delete;

    // A set declared twice is an assertion.
    template <typename Set> Set& Declare()
    {
        ORBISK_ASSERT(!Find(typeid(Set)) && "each hook set is declared once");
        auto entry = std::make_unique<Entry<Set>>();
        Set& hooks = *entry->hooks;
        m_sets.push_back(std::move(entry));
        return hooks;
    }

    // A set that was not declared is an assertion.
    template <typename Set> Set& Hooks()
    {
        EntryBase* entry = Find(typeid(Set));
        ORBISK_ASSERT(entry && "the hook set is declared before a layer fills it");
        return *static_cast<Entry<Set>*>(entry)->hooks;
    }

    // Checks every set, then publishes them in the order of their declaration; the assembly is
    // empty afterwards.
    void Publish();

private:
    struct EntryBase {
        explicit EntryBase(std::type_index setType)
            : type(setType)
        {
        }
        virtual ~EntryBase() = default;
        virtual void Check() const = 0;
        virtual void Publish() = 0;

        std::type_index type;
    };
    template <typename Set> struct Entry final : EntryBase {
        Entry()
            : EntryBase(typeid(Set))
        {
        }
        void Check() const override { hooks->CheckComplete(); }
        void Publish() override { Set::Publish(std::move(hooks)); }

        std::unique_ptr<Set> hooks = std::make_unique<Set>();
    };

    EntryBase* Find(std::type_index type) const;

    std::vector<std::unique_ptr<EntryBase>> m_sets;
};

using LayerInstall = void (*)(EngineAssembly& engine);

// The runtime's install function: reports go to the console (the standard error stream while no
// engine system runs), and the script host's slot has its plain component until the script
// bridge installs its own.
void InstallRuntime(EngineAssembly& engine);

} // namespace orbisk

#pragma once

#include "core/Vec3f.h"
#include "platform/sys/RefPtr.h"
#include "runtime/BrowserSlots.h"
#include "runtime/UIHost.h"

#include <array>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <typeindex>
#include <vector>

namespace orbisk {

class BrowserPort;
class BrowserView;
class MwComponent;
class RenderSettings;
class RmPresentTarget;

// What the engine's runtime needs of the layers above it: the components of system slots 2 to 5
// (the loaders' and the script host), the renderer that each browser thread starts and each
// attached view is made by, and what each layer keeps per browser. Filled by the layers' install
// functions during the engine's assembly, checked and published; read-only afterwards, from any
// thread.
class RuntimeHooks {
public:
    using ComponentFactory = std::unique_ptr<MwComponent> (*)();

    struct Renderer {
        // Once per browser-thread start: false when nothing can be drawn; the browser component
        // reports it and runs its worlds without drawing.
        bool (*start)() = nullptr;
        // At the browser thread's end.
        void (*end)() = nullptr;
        // The view of a browser, with its render-scene context, presenting to its window (null:
        // rendering into memory) at that size with the control's settings (null: the defaults),
        // which the view copies.
        std::unique_ptr<BrowserView> (*createView)(RmPresentTarget* window, int32_t width,
            int32_t height, std::shared_ptr<const RenderSettings> settings)
            = nullptr;
    };

    // The viewer's pose for the 3-D sound listener, in the renderer's coordinates.
    struct ListenerPose {
        Vec3f position;
        Vec3f front;
        Vec3f up;
    };
    // Once a pass, after every browser's turn, with the browser that has the keyboard focus
    // selected: that browser alone is heard, from its view's camera (pose null without one).
    using SoundListenerStep = void (*)(BrowserKey focusBrowser, const ListenerPose* pose);

    // After every navigation mode change, with the history of the last eight modes (newest in the
    // lowest four bits) and the browser; the node classes answer it.
    using NavigationModeHook = int32_t (*)(uint32_t history, BrowserKey browserKey);

    // Makes a layer's slot for a browser: the port is the one the browser registered with.
    using BrowserSlotFactory = RefPtr<BrowserSlot> (*)(BrowserPort* port);
    struct BrowserSlotDeclaration {
        std::type_index type;
        BrowserSlotFactory make;
    };

    RuntimeHooks() = default;
    RuntimeHooks(const RuntimeHooks&) = delete;
    RuntimeHooks& operator=(const RuntimeHooks&) = delete;

    // Assembly. Slots 2 to 5 only: 0 and 1 are the runtime's own.
    void SetComponentFactory(int slot, ComponentFactory factory);
    void SetRenderer(const Renderer& renderer) { m_renderer = renderer; }
    void SetNavigationModeHook(NavigationModeHook hook) { m_navigationModeHook = hook; }
    void SetSoundListenerStep(SoundListenerStep step) { m_soundListenerStep = step; }
    // A layer's object per browser, made with each browser from its port (a T(BrowserPort*)
    // constructor), or without it for a type that needs none; a type declared twice is an
    // assertion.
    template <typename T> void DeclareBrowserSlot()
    {
        AddBrowserSlot(typeid(T), [](BrowserPort* port) {
            if constexpr (std::is_constructible_v<T, BrowserPort*>)
                return RefPtr<BrowserSlot>(new T(port));
            else
                return RefPtr<BrowserSlot>(new T);
        });
    }
    // Asserts that every component and the renderer's start and end are there.
    void CheckComplete() const;

    // Once published, any thread.
    ComponentFactory GetComponentFactory(int slot) const;
    // Asserts, when a view is attached, that the renderer makes views.
    const Renderer& GetRenderer() const { return m_renderer; }

    // Null when nothing listens.
    NavigationModeHook GetNavigationModeHook() const { return m_navigationModeHook; }
    // Null when nothing makes sound.
    SoundListenerStep GetSoundListenerStep() const { return m_soundListenerStep; }
    // In declaration order.
    const std::vector<BrowserSlotDeclaration>& GetBrowserSlots() const { return m_browserSlots; }

    static const RuntimeHooks& Get();
    static bool IsPublished();
    // Hooks published before stay alive, like the scene graph's.
    static void Publish(std::unique_ptr<RuntimeHooks> hooks);

private:
    void AddBrowserSlot(std::type_index type, BrowserSlotFactory make);

    static constexpr int kFirstSlot = 2;
    static constexpr int kSlotCount = 6;

    std::array<ComponentFactory, kSlotCount> m_factories {};
    Renderer m_renderer;
    NavigationModeHook m_navigationModeHook = nullptr;
    SoundListenerStep m_soundListenerStep = nullptr;
    std::vector<BrowserSlotDeclaration> m_browserSlots;
};

} // namespace orbisk

#pragma once

#include "core/ErrorReporter.h"
#include "platform/sys/RefPtr.h"
#include "runtime/BrowserPort.h"

#include <cstdint>
#include <string_view>
#include <utility>

namespace orbisk::control {

// The engine requests of one view window, each an asynchronous post to the browser component
// (or, for pages, to the UI-side component); none waits. The view window's default link posts to
// the running engine system and drops the requests when none runs; tests record them. UI thread.
class UIViewEngine {
public:
    virtual ~UIViewEngine() = default;

    virtual void MouseDown(BrowserKey key, int32_t x, int32_t y, uint32_t flags) = 0;
    virtual void MouseUp(BrowserKey key, int32_t x, int32_t y) = 0;
    virtual void MouseMove(BrowserKey key, int32_t x, int32_t y, uint32_t flags) = 0;
    virtual void Resize(BrowserKey key, int32_t width, int32_t height) = 0;
    virtual void Paint(BrowserKey key) = 0;
    virtual void DisplayChanged(BrowserKey key) = 0;
    virtual void NavigationInputStart(BrowserKey key, int32_t x, int32_t y, int32_t modifier) = 0;
    virtual void NavigationInputStep(BrowserKey key, int32_t x, int32_t y, int32_t modifier) = 0;
    virtual void NavigationInputEnd(BrowserKey key) = 0;

    virtual void SetNavigationSpeed(BrowserKey key, float speed) = 0;
    virtual void SetGraphicsMode(BrowserKey key, int32_t mode) = 0;
    virtual void SetGraphicsModeWhenMoving(BrowserKey key, int32_t mode) = 0;
    // The switches, by what they switch.
    enum class Flag {
        Headlight,
        FullColor,
        Dithering,
        HighQualityText,
        PreventCollisions,
        LoadTextures,
        AutoRotate
    };
    virtual void SetFlag(BrowserKey key, Flag flag, bool on) = 0;
    virtual void SetNavigationMode(BrowserKey key, int32_t mode) = 0;
    // The viewpoint and view operations.
    enum class ViewStep { Next, Previous, StraightenUp, ViewAll, Restore };
    virtual void View(BrowserKey key, ViewStep step) = 0;
    virtual void BindViewpointByDescription(BrowserKey key, std::string_view description) = 0;

    // A page in a new window of the container, through the UI-side component's URL rule.
    virtual void NavigateUrl(BrowserKey key, std::string_view url) = 0;
    // A WinHelp file: there is no viewer for it here.
    virtual void OpenHelpFile(BrowserKey key, std::string_view path) = 0;
    // One run of the UI-side component's queue, when the engine runs.
    virtual void RunUIQueue() = 0;
};

// The link to the running engine system.
class UIViewEngineLink : public UIViewEngine {
public:
    explicit UIViewEngineLink(BrowserPort* port)
        : m_port(port)
    {
    }

    void MouseDown(BrowserKey key, int32_t x, int32_t y, uint32_t flags) override;
    void MouseUp(BrowserKey key, int32_t x, int32_t y) override;
    void MouseMove(BrowserKey key, int32_t x, int32_t y, uint32_t flags) override;
    void Resize(BrowserKey key, int32_t width, int32_t height) override;
    void Paint(BrowserKey key) override;
    void DisplayChanged(BrowserKey key) override;
    void NavigationInputStart(BrowserKey key, int32_t x, int32_t y, int32_t modifier) override;
    void NavigationInputStep(BrowserKey key, int32_t x, int32_t y, int32_t modifier) override;
    void NavigationInputEnd(BrowserKey key) override;
    void SetNavigationSpeed(BrowserKey key, float speed) override;
    void SetGraphicsMode(BrowserKey key, int32_t mode) override;
    void SetGraphicsModeWhenMoving(BrowserKey key, int32_t mode) override;
    void SetFlag(BrowserKey key, Flag flag, bool on) override;
    void SetNavigationMode(BrowserKey key, int32_t mode) override;
    void View(BrowserKey key, ViewStep step) override;
    void BindViewpointByDescription(BrowserKey key, std::string_view description) override;
    void NavigateUrl(BrowserKey key, std::string_view url) override;
    void OpenHelpFile(BrowserKey key, std::string_view path) override;
    void RunUIQueue() override;

private:
    template <typename Op, typename... A> void PostToBrowser(A&&... arguments)
    {
        if (m_port)
            m_port->Post<Op>(std::forward<A>(arguments)...);
    }

    const RefPtr<BrowserPort> m_port;
};

} // namespace orbisk::control

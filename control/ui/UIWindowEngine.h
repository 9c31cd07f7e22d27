#pragma once

#include "core/ErrorReporter.h"
#include "platform/sys/RefPtr.h"
#include "runtime/BrowserPort.h"
#include "runtime/UIHost.h"

#include <memory>
#include <utility>

namespace orbisk {
class RenderSettings;
class RmPresentTarget;
class UIShellWindow;
} // namespace orbisk

namespace orbisk::control {

// What a UI window asks of the engine: its registration with the UI-side component and the
// requests it posts to the browser component itself. The default link talks to the running
// engine system and does nothing while none runs; tests record the requests. UI thread.
class UIWindowEngine {
public:
    virtual ~UIWindowEngine() = default;

    virtual void RegisterUIWindow(orbisk::UIShellWindow* window, WindowHandle topLevelWindow) = 0;
    virtual void UnregisterUIWindow(orbisk::UIShellWindow* window) = 0;
    virtual void SetLastFocusedWindow(orbisk::UIShellWindow* window) = 0;
    virtual void RunUIQueue() = 0;
    virtual bool IsRunning() const = 0;

    virtual void AttachView(BrowserKey key, RmPresentTarget* target, int width, int height,
        std::shared_ptr<const RenderSettings> settings)
        = 0;
    virtual void SetRenderSettings(BrowserKey key, std::shared_ptr<const RenderSettings> settings)
        = 0;
    virtual void SetUseAcceleration(BrowserKey key, bool on) = 0;
    virtual void ReapplyNavigationInfo(BrowserKey key) = 0;
    // For every browser of the process.
    virtual void SetAutoRotateAll(bool on) = 0;
    virtual void SetUseAccelerationAll(bool on) = 0;
    virtual void SetJoystickAll(bool on) = 0;
};

// The link to the running engine system.
class UIWindowEngineLink : public UIWindowEngine {
public:
    explicit UIWindowEngineLink(BrowserPort* port)
        : m_port(port)
    {
    }

    void RegisterUIWindow(orbisk::UIShellWindow* window, WindowHandle topLevelWindow) override;
    void UnregisterUIWindow(orbisk::UIShellWindow* window) override;
    void SetLastFocusedWindow(orbisk::UIShellWindow* window) override;
    void RunUIQueue() override;
    bool IsRunning() const override;
    void AttachView(BrowserKey key, RmPresentTarget* target, int width, int height,
        std::shared_ptr<const RenderSettings> settings) override;
    void SetRenderSettings(BrowserKey key, std::shared_ptr<const RenderSettings> settings) override;
    void SetUseAcceleration(BrowserKey key, bool on) override;
    void ReapplyNavigationInfo(BrowserKey key) override;
    void SetAutoRotateAll(bool on) override;
    void SetUseAccelerationAll(bool on) override;
    void SetJoystickAll(bool on) override;

private:
    template <typename Op, typename... A> void PostToBrowser(A&&... arguments)
    {
        if (m_port)
            m_port->Post<Op>(std::forward<A>(arguments)...);
    }

    const RefPtr<BrowserPort> m_port;
};

} // namespace orbisk::control

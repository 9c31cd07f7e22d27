#pragma once

#include "runtime/UIHost.h"

#include <QPointer>
#include <QWidget>

#include <string>
#include <string_view>

namespace orbisk::control {

// A "file://" URL in the form FileUrlOfPath gives its local path; any other URL unchanged.
std::string NormalizeFileUrl(std::string_view url);

// Whether the display has a window manager that activates windows; only an X display without
// one answers false.
bool HasWindowManager();

// Where the console's lines go; the console window takes them over once it exists.
class ConsoleSink {
public:
    virtual ~ConsoleSink() = default;
    virtual void AddConsoleMessage(int severity, std::string_view text, bool bringUp) = 0;
    virtual void AddJavaLogLine(std::string_view text) { AddConsoleMessage(1, text, false); }
};

// The user interface around the engine while controls run: the services the engine's UI-side
// component asks of the UI thread on behalf of a control (its downloads, its hyperlinks, its
// world loads) and the console. One per running engine. UI thread.
class ControlHost final : public UIHost {
public:
    ControlHost() = default;

    // Null: lines go to the standard error stream. The sink is borrowed.
    void SetConsoleSink(ConsoleSink* sink) { m_console = sink; }
    ConsoleSink* GetConsoleSink() const { return m_console; }

    void AddConsoleMessage(int severity, std::string_view text, bool bringUp) override;
    void AddJavaLogLine(std::string_view text) override;
    WindowHandle GetFocusWindow() const override;
    // The window that stands for the program while it is the active application: the active
    // window when it holds a control, else (a dialog of the program is active) the window of the
    // control last in front. Without a window manager the program is active while it shows a
    // window.
    WindowHandle GetForegroundWindow() const override;
    bool FetchUrl(
        BrowserKey browserKey, std::string_view url, bool stream, const void* entry) override;
    void CancelFetch(BrowserKey browserKey, int32_t requestId) override;
    LinkQuestion AskAboutLink(BrowserKey browserKey, std::string_view url) override;
    // A world's Anchor or loadURL: the control loads it without waiting.
    void NavigateToWorld(BrowserKey browserKey, std::string_view url) override;
    void OnWorldKept(
        BrowserKey browserKey, std::string_view failedUrl, std::string_view shownUrl) override;
    void NavigateHyperlink(
        BrowserKey browserKey, std::string_view url, std::string_view targetFrame) override;
    void PostHyperlink(BrowserKey browserKey, std::string_view url, std::string_view targetFrame,
        std::string_view request) override;

private:
    ConsoleSink* m_console = nullptr;
    mutable QPointer<QWidget> m_lastControlWindow;
};

// The running engine's host; null while no control runs.
ControlHost* GetControlHost();

} // namespace orbisk::control

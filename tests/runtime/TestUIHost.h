/*
 * Test doubles that stand in for the UI side's host and for one browser window, recording what
 * they are told so that a test can compare it afterwards. The host keeps console and Java lines
 * under a mutex and hands out copies, so lines may arrive on one thread and be read on another.
 * The window turns its notices into short strings in one vector, which lets a single comparison
 * check order, values and the absence of extras. Focus, foreground, forced navigation and the
 * expected line count are plain inputs that a test sets first.
 */
#pragma once

#include "platform/sys/SyncHandle.h"
#include "runtime/UIHost.h"
#include "runtime/UIShellWindow.h"

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orbisk::test {

// `thread` is taken inside AddConsoleMessage, so it names the thread that delivered the line, not
// the one that posted it.
struct ConsoleLine {
    int severity;
    std::string text;
    bool bringUp;
    std::thread::id thread;
};

// A console and focus model for the UI-side component; the lines are kept in arrival order.
// Set expectedLines to have `filled` signalled once that many lines have arrived.
class TestUIHost : public UIHost {
public:
    void AddConsoleMessage(int severity, std::string_view text, bool bringUp) override
    {
        std::lock_guard lock(m_mutex);
        lines.push_back({ severity, std::string(text), bringUp, std::this_thread::get_id() });
        // Zero switches the signal off. The size counts lines since construction: with 2 expected,
        // the first line gives size 1 and no signal, the second sets it. The check runs only on
        // arrival, so raising expectedLines afterwards signals nothing until another line comes.
        if (expectedLines && lines.size() >= expectedLines)
            filled.Set();
    }
    void AddJavaLogLine(std::string_view text) override
    {
        std::lock_guard lock(m_mutex);
        // Java lines do not count towards expectedLines and never set `filled`.
        javaLines.emplace_back(text);
    }
    WindowHandle GetFocusWindow() const override { return focus; }
    WindowHandle GetForegroundWindow() const override { return foreground; }

    std::vector<ConsoleLine> Lines() const
    {
        std::lock_guard lock(m_mutex);
        // A copy made under the lock; a reference would be read while another thread may be
        // appending.
        return lines;
    }
    std::vector<std::string> JavaLines() const
    {
        std::lock_guard lock(m_mutex);
        return javaLines;
    }

    WindowHandle focus = nullptr;
    WindowHandle foreground = nullptr;
    // Read under m_mutex but written without it, so set it before another thread can add lines.
    size_t expectedLines = 0;
    WaitableEvent filled;

private:
    mutable std::mutex m_mutex;
    std::vector<ConsoleLine> lines;
    std::vector<std::string> javaLines;
};

// There is no lock here: calls on the window and reads of its vectors belong on one thread.
class TestUIWindow : public UIShellWindow {
public:
    TestUIWindow(BrowserKey host, WindowHandle handle)
        : m_host(host)
        , m_handle(handle)
    {
    }
    BrowserKey GetHost() const override { return m_host; }
    WindowHandle GetWindowHandle() const override { return m_handle; }
    void ShowConsoleSeverity(int severity) override { severities.push_back(severity); }
    void OnNavigationTypes(bool walk, bool fly, bool examine, bool none, bool any) override
    {
        // Each bool becomes one digit in the order walk, fly, examine, none, any, so examine and
        // any alone give "types 00101".
        notices.push_back("types " + std::to_string(walk) + std::to_string(fly)
            + std::to_string(examine) + std::to_string(none) + std::to_string(any));
    }
    void OnNavigationMode(int32_t mode) override
    {
        notices.push_back("mode " + std::to_string(mode));
    }
    void OnHeadlightEnabled(bool enabled) override
    {
        // The wording differs from OnWorldHeadlight's "headlight 1", so a mix-up of the two calls
        // shows in the list.
        notices.push_back("headlight enabled " + std::to_string(enabled));
    }
    void OnWorldHeadlight(bool on) override
    {
        notices.push_back("headlight " + std::to_string(on));
    }
    void OnInvalidateControl() override { notices.push_back("invalidate"); }
    void OnCursorChanged() override { notices.push_back("cursor"); }
    void OnAnchorHover(bool over) override { notices.push_back("anchor " + std::to_string(over)); }
    void OnSensorHover(bool over) override { notices.push_back("sensor " + std::to_string(over)); }
    void OnWorldLoaded() override { notices.push_back("world loaded"); }
    void OnViewpointsCleared() override { notices.push_back("viewpoints cleared"); }
    void OnViewpointAdded(std::string_view description) override
    {
        // The text is copied because the view need not outlive the call, while notices are read
        // later.
        notices.push_back("viewpoint " + std::string(description));
    }
    // "current <next>|<previous>".
    void OnCurrentViewpointChanged(std::string_view next, std::string_view previous) override
    {
        notices.push_back("current " + std::string(next) + "|" + std::string(previous));
    }
    void OnWorldTitle(std::string_view title) override
    {
        notices.push_back("title " + std::string(title));
    }
    void OnSplashReset() override { notices.push_back("splash reset"); }
    void OnDescription(std::string_view text) override
    {
        notices.push_back("description " + std::string(text));
    }
    bool IsNavigationModeForced() const override { return navigationForced; }
    void OnBrowserSetting(BrowserSetting setting, int32_t value) override
    {
        // The setting is recorded by its enumerator's number; expected strings should be built
        // with the same cast.
        notices.push_back(
            "setting " + std::to_string(int32_t(setting)) + " " + std::to_string(value));
    }
    void ShowConsole(bool show) override { notices.push_back("console " + std::to_string(show)); }
    void EnableSplashScreen(bool on) override { notices.push_back("splash " + std::to_string(on)); }
    void ShowDashboard(bool on) override { notices.push_back("dashboard " + std::to_string(on)); }
    void EnablePopupMenu(bool on) override { notices.push_back("popup " + std::to_string(on)); }
    void EnableNavigation(bool on) override
    {
        notices.push_back("navigation " + std::to_string(on));
    }
    // Only the pointer is kept, and the window never calls it. A later registration replaces it,
    // and null clears it.
    void RegisterInputFilter(InputFilter* filter) override { inputFilter = filter; }
    void RegisterCursorFilter(CursorFilter* filter) override { cursorFilter = filter; }

    std::vector<int> severities;
    std::vector<std::string> notices;
    bool navigationForced = false;
    InputFilter* inputFilter = nullptr;
    CursorFilter* cursorFilter = nullptr;

private:
    BrowserKey m_host;
    WindowHandle m_handle;
};

} // namespace orbisk::test

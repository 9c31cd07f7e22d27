#pragma once

#include "control/view/JoystickSource.h"
#include "control/view/UIViewOwner.h"
#include "control/view/UIViewWindow.h"
#include "runtime/BrowserApi.h"
#include "runtime/UIApi.h"
#include "runtime/UIComponent.h"
#include "tests/bridge/FakeBrowserPort.h"

#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace orbisk::control {

// A UI-side component whose queue a test reads instead of running it.
class RecordingUI : public UIComponent {
public:
    int runs = 0;
    // Called for each run of the queue.
    std::function<void()> onRun;

    // Leaves the queue as it is, so messages stay for TakeLines. The count goes up before the
    // callback, which therefore sees its own run included.
    void Run() override
    {
        ++runs;
        if (onRun)
            onRun();
    }
    // The pages and console lines posted since the last take, as "Navigate(url)" and
    // "Console(text)".
    std::vector<std::string> TakeLines()
    {
        std::vector<std::string> lines;
        while (MwMessage* message = TryPopNext(0, false)) {
            // The text is the second argument of both calls; the first is left out of the line. A
            // message of another type still gives a "?" line, so it cannot go unnoticed.
            if (auto* page = As<MwCall<UIRequest::NavigateUrl>>(message))
                lines.push_back("Navigate(" + std::get<1>(page->GetArguments()) + ")");
            else if (auto* line = As<MwCall<UIConsole::ConsoleLine>>(message))
                lines.push_back("Console(" + std::get<1>(line->GetArguments()) + ")");
            else
                lines.push_back("?");
            // The popped message is released only after its text has been copied into the line.
            message->Release();
        }
        return lines;
    }
};

namespace detail {

inline std::string ArgumentText(int32_t value)
{
    return std::to_string(value);
}
inline std::string ArgumentText(uint32_t value)
{
    // Shown as signed, so 0xFFFFFFFF reads "-1" in the expected lines.
    return std::to_string(int32_t(value));
}
inline std::string ArgumentText(bool value)
{
    return value ? "1" : "0";
}
inline std::string ArgumentText(float value)
{
    // Gives six decimals: 0.5 reads "0.500000".
    return std::to_string(value);
}
inline std::string ArgumentText(const std::string& value)
{
    return value;
}

// "Name(arguments)" when the message is a request of the operation.
template <typename Op> bool Describe(MwMessage& message, const char* name, std::string& line)
{
    // A message of another operation leaves the line untouched and returns false, which lets the
    // chain of attempts below go on to the next one.
    auto* call = As<BrowserCall<Op>>(&message);
    if (!call)
        return false;
    std::string text;
    // Each argument is appended with a comma before it and the first comma is cut off afterwards:
    // 3 and true give ",3,1" and then "Name(3,1)". No arguments give "Name()", and so does a
    // single empty string.
    std::apply([&](const auto&... arguments) { ((text += "," + ArgumentText(arguments)), ...); },
        call->GetArguments());
    line = std::string(name) + "(" + (text.empty() ? text : text.substr(1)) + ")";
    return true;
}

inline std::string Describe(MwMessage& message)
{
    // The attempts stop at the first operation that matches. An operation missing from this list
    // comes out as "?", so a new request needs an entry here before a test can tell it apart.
    std::string line;
    const bool known = Describe<ViewInput::MouseDown>(message, "MouseDown", line)
        || Describe<ViewInput::MouseUp>(message, "MouseUp", line)
        || Describe<ViewInput::MouseMove>(message, "MouseMove", line)
        || Describe<ViewInput::Resize>(message, "Resize", line)
        || Describe<ViewInput::Paint>(message, "Paint", line)
        || Describe<ViewInput::DisplayChanged>(message, "DisplayChanged", line)
        || Describe<ViewInput::NavigationInputStart>(message, "Start", line)
        || Describe<ViewInput::NavigationInputStep>(message, "Step", line)
        || Describe<ViewInput::NavigationInputEnd>(message, "End", line)
        || Describe<ViewOptions::SetNavigationSpeed>(message, "Speed", line)
        || Describe<ViewOptions::SetGraphicsMode>(message, "GraphicsMode", line)
        || Describe<ViewOptions::SetGraphicsModeWhenMoving>(message, "GraphicsModeWhenMoving", line)
        || Describe<ViewOptions::SetHeadlight>(message, "Headlight", line)
        || Describe<ViewOptions::SetFullColor>(message, "FullColor", line)
        || Describe<ViewOptions::SetDithering>(message, "Dithering", line)
        || Describe<ViewOptions::SetHighQualityText>(message, "HighQualityText", line)
        || Describe<ViewOptions::SetPreventCollisions>(message, "PreventCollisions", line)
        || Describe<ViewOptions::SetLoadTextures>(message, "LoadTextures", line)
        || Describe<ViewOptions::SetAutoRotate>(message, "AutoRotate", line)
        || Describe<ViewOptions::SetNavigationMode>(message, "Mode", line)
        || Describe<ViewOptions::NextViewpoint>(message, "Next", line)
        || Describe<ViewOptions::PreviousViewpoint>(message, "Previous", line)
        || Describe<ViewOptions::StraightenUp>(message, "StraightenUp", line)
        || Describe<ViewOptions::ViewAll>(message, "ViewAll", line)
        || Describe<ViewOptions::RestoreView>(message, "Restore", line)
        || Describe<ViewOptions::BindViewpointByDescription>(message, "Bind", line);
    return known ? line : "?";
}

} // namespace detail

// What a view window sends: its requests through a fake port of its browser, then its pages and
// console lines to a UI-side component of the test's own, one line each ("Name(arguments)").
class ViewRecorder {
public:
    test::FakeBrowser browser { &m_key };
    RecordingUI ui;

    // The result points into this recorder, which must therefore outlive the window that uses it.
    // The joysticks and timers are passed on unchanged and stay the caller's.
    UIViewServices Services(JoystickSource* joysticks, UIViewTimers* timers)
    {
        return { browser.Get(), &ui, joysticks, timers };
    }
    // Browser requests come first and UI messages after them, whatever order they were sent in
    // across the two. Both queues are emptied, so the next call gives only what came since.
    std::vector<std::string> Take()
    {
        std::vector<std::string> lines;
        for (const RefPtr<MwMessage>& message : browser->AllPosted())
            lines.push_back(detail::Describe(*message.Get()));
        browser->Forget();
        for (std::string& line : ui.TakeLines())
            lines.push_back(std::move(line));
        return lines;
    }

private:
    // Only its address is used here. It is initialised after browser, which takes that address
    // while being constructed.
    int m_key = 0;
};

class RecordingOwner : public UIViewOwner {
public:
    std::vector<std::string> calls;
    bool dashboardVisible = false;
    // Commands the owner takes.
    std::vector<int32_t> commands;

    void UpdateModeButtons() override { ++modeButtonUpdates; }
    bool IsDashboardVisible() const override { return dashboardVisible; }
    // Accepts every id, so the caller is always told that the command was handled.
    bool OnViewCommand(int32_t id) override
    {
        commands.push_back(id);
        return true;
    }
    void PostDeleteKey() override { calls.push_back("DeleteKey"); }
    void PostPrint() override { calls.push_back("Print"); }
    void ShowConsole(bool show) override { calls.push_back(show ? "ShowConsole" : "HideConsole"); }
    void ToggleConsole() override { calls.push_back("ToggleConsole"); }
    void ShowAbout() override { calls.push_back("About"); }

    // Counted apart from calls, so updates of the mode buttons add no entries to the list a test
    // compares.
    int modeButtonUpdates = 0;
};

// Timers that run only when a test fires them.
class ManualTimers : public UIViewWindow::Timers {
public:
    // Timer id to interval in milliseconds. Starting a running timer again replaces its interval,
    // and killing one that is not running changes nothing.
    std::map<int32_t, int32_t> running;
    // Counts restarts too, which the map cannot show because it keeps one entry per id, and it is
    // not lowered when the timer is killed.
    int splashStarts = 0;

    void Start(int32_t id, int32_t milliseconds) override
    {
        running[id] = milliseconds;
        if (id == UIViewWindow::kSplashTimer)
            ++splashStarts;
    }
    void Kill(int32_t id) override { running.erase(id); }
};

// Joysticks whose positions a test sets.
class FakeJoysticks : public JoystickSource {
public:
    std::map<int, int> axisCounts;
    std::map<int, Position> positions;
    std::map<int, bool> failing;

    int AxisCount(int id) override
    {
        // A joystick without an entry has no axes, and asking about it adds none to the map.
        const auto found = axisCounts.find(id);
        return found == axisCounts.end() ? 0 : found->second;
    }
    bool Read(int id, Position& position) override
    {
        // A failed read leaves the caller's position untouched. An id the test never set does not
        // fail: it reads as a value-initialised Position.
        if (failing[id])
            return false;
        position = positions[id];
        return true;
    }
};

} // namespace orbisk::control

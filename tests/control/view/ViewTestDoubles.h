#pragma once

#include "control/view/JoystickSource.h"
#include "control/view/UIViewEngine.h"
#include "control/view/UIViewOwner.h"
#include "control/view/UIViewWindow.h"

#include <map>
#include <string>
#include <vector>

namespace orbisk::control {

// Writes every request as one line, "Name(arguments)", in the order posted.
class RecordingEngine : public UIViewEngine {
public:
    std::vector<std::string> posts;
    int queueRuns = 0;

    std::vector<std::string> Take() { return std::exchange(posts, {}); }

    void MouseDown(BrowserKey, int32_t x, int32_t y, uint32_t flags) override
    {
        Add("MouseDown", { x, y, int32_t(flags) });
    }
    void MouseUp(BrowserKey, int32_t x, int32_t y) override { Add("MouseUp", { x, y }); }
    void MouseMove(BrowserKey, int32_t x, int32_t y, uint32_t flags) override
    {
        Add("MouseMove", { x, y, int32_t(flags) });
    }
    void Resize(BrowserKey, int32_t width, int32_t height) override
    {
        Add("Resize", { width, height });
    }
    void Paint(BrowserKey) override { Add("Paint", {}); }
    void DisplayChanged(BrowserKey) override { Add("DisplayChanged", {}); }
    void NavigationInputStart(BrowserKey, int32_t x, int32_t y, int32_t modifier) override
    {
        Add("Start", { x, y, modifier });
    }
    void NavigationInputStep(BrowserKey, int32_t x, int32_t y, int32_t modifier) override
    {
        Add("Step", { x, y, modifier });
    }
    void NavigationInputEnd(BrowserKey) override { Add("End", {}); }
    void SetNavigationSpeed(BrowserKey, float speed) override
    {
        posts.push_back("Speed(" + std::to_string(speed) + ")");
    }
    void SetGraphicsMode(BrowserKey, int32_t mode) override { Add("GraphicsMode", { mode }); }
    void SetGraphicsModeWhenMoving(BrowserKey, int32_t mode) override
    {
        Add("GraphicsModeWhenMoving", { mode });
    }
    void SetFlag(BrowserKey, Flag flag, bool on) override
    {
        static const char* names[] = { "Headlight", "FullColor", "Dithering", "HighQualityText",
            "PreventCollisions", "LoadTextures", "AutoRotate" };
        Add(names[int(flag)], { on ? 1 : 0 });
    }
    void SetNavigationMode(BrowserKey, int32_t mode) override { Add("Mode", { mode }); }
    void View(BrowserKey, ViewStep step) override
    {
        static const char* names[] = { "Next", "Previous", "StraightenUp", "ViewAll", "Restore" };
        Add(names[int(step)], {});
    }
    void BindViewpointByDescription(BrowserKey, std::string_view description) override
    {
        posts.push_back("Bind(" + std::string(description) + ")");
    }
    void NavigateUrl(BrowserKey, std::string_view url) override
    {
        posts.push_back("Navigate(" + std::string(url) + ")");
    }
    void OpenHelpFile(BrowserKey, std::string_view path) override
    {
        posts.push_back("HelpFile(" + std::string(path) + ")");
    }
    void RunUIQueue() override { ++queueRuns; }

private:
    void Add(const char* name, std::initializer_list<int32_t> values)
    {
        std::string text = std::string(name) + "(";
        bool first = true;
        for (int32_t value : values) {
            text += (first ? "" : ",") + std::to_string(value);
            first = false;
        }
        posts.push_back(text + ")");
    }
};

class RecordingOwner : public UIViewOwner {
public:
    std::vector<std::string> calls;
    bool dashboardVisible = false;
    // Commands the owner takes.
    std::vector<int32_t> commands;

    void UpdateModeButtons() override { ++modeButtonUpdates; }
    bool IsDashboardVisible() const override { return dashboardVisible; }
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

    int modeButtonUpdates = 0;
};

// Timers that run only when a test fires them.
class ManualTimers : public UIViewWindow::Timers {
public:
    std::map<int32_t, int32_t> running;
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
        const auto found = axisCounts.find(id);
        return found == axisCounts.end() ? 0 : found->second;
    }
    bool Read(int id, Position& position) override
    {
        if (failing[id])
            return false;
        position = positions[id];
        return true;
    }
};

} // namespace orbisk::control

#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class QWidget;

namespace orbisk::control {

class COrbiskCtrl;
class ConsoleSink;
class UIControlWindow;
class UIOptions;

// What the control asks of its UI window, in one place: the window's class comes from the
// control's user-interface folder. Every call takes a window that exists. UI thread.
namespace window {

// The engine's console lines go to the console window (printed while no console window exists).
ConsoleSink& Console();

// Made as a visible, bordered child of the control's window, given the options, with its
// contents (view window, dashboards, engine view) created.
UIControlWindow* Create(COrbiskCtrl& control, QWidget* parent, UIOptions& options);
// Destroys the contents, then the window.
void Destroy(UIControlWindow* window);
void Resize(UIControlWindow* window, int32_t width, int32_t height);
void SetUserMode(UIControlWindow* window, bool userMode);
std::string GetViewpointName(UIControlWindow* window);
void SetViewpointByName(UIControlWindow* window, std::string_view name);
bool IsConsoleVisible(UIControlWindow* window);
void ShowConsole(UIControlWindow* window, bool show);
void NextViewpoint(UIControlWindow* window);
void PreviousViewpoint(UIControlWindow* window);
void ShowAbout(UIControlWindow* window);
void RestoreView(UIControlWindow* window);
void StraightenUp(UIControlWindow* window);
void ViewAll(UIControlWindow* window);
// A command by id, routed as the control's own menu routes it; false when nothing handled it.
bool Command(UIControlWindow* window, int32_t id);
// The world being loaded is not ready any more; then the wait until it is.
void ClearReady(UIControlWindow* window);
// The world being loaded could not be read and the one shown stays: ready as it was.
void KeepShownWorld(UIControlWindow* window);
// Answers whether the world has loaded within the limit (none: no limit).
bool PumpUntilReady(
    UIControlWindow* window, std::optional<std::chrono::milliseconds> limit = std::nullopt);
// Whether the world asked for last has loaded.
bool IsReady(UIControlWindow* window);

} // namespace window
} // namespace orbisk::control

#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

class QWidget;

namespace orbisk {
struct IDispatch;
}

namespace orbisk::app {

// The viewer control as the main window hosts it: a window on the main window and the control's
// automation interface, through which alone the program drives it (property World, method
// GetBrowser). Destroying it destroys the control, whose engine threads stop.
class ViewerControl {
public:
    virtual ~ViewerControl() = default;
    virtual QWidget* Widget() = 0;
    virtual IDispatch* Automation() = 0;
    // Destroys the control's window ahead of the control, saving the settings of the windows it
    // opened (the console's place); the engine goes on until the control is destroyed.
    virtual void CloseWindow() = 0;
};

// Creates the control on parent from its persisted design-time state.
using ViewerControlFactory = std::function<std::unique_ptr<ViewerControl>(
    QWidget* parent, std::span<const uint8_t> state)>;
void SetViewerControlFactory(ViewerControlFactory factory);
std::unique_ptr<ViewerControl> CreateViewerControl(QWidget* parent);

// The main window's viewer at design time: no world, no dashboard, no right-button menu, no
// splash image (the control's persisted-state stream, 39 bytes).
inline constexpr std::array<uint8_t, 39> kMainViewerState { 0x00, 0x00, 0x01, 0x00, 0x2A, 0x30,
    0x00, 0x00, 0xF8, 0x23, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x02, 0x00, 0x02,
    0x00, 0x03, 0x00, 0x00, 0x01, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00,
    0x00 };

} // namespace orbisk::app

#pragma once

#include "app/ViewerControl.h"

namespace orbisk::app {

// The real viewer control: made through the control module's class factory and placed in the
// main window in place, from its persisted state; destroying it destroys the control.
std::unique_ptr<ViewerControl> CreateOrbiskViewer(QWidget* parent, std::span<const uint8_t> state);

} // namespace orbisk::app

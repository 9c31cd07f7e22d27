#pragma once

#include "control/ui/UIWindow.h"

namespace orbisk::control {

// The UI window the control creates: it never lays out for more than its parent's client area.
// UI thread only.
class UIControlWindow : public UIWindow {
public:
    explicit UIControlWindow(BrowserKey host, QWidget* parent = nullptr, Services services = {});

protected:
    void resizeEvent(QResizeEvent* event) override;
};

} // namespace orbisk::control

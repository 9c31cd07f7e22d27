#pragma once

#include "app/Forms.h"
#include "app/ViewerControl.h"

#include <memory>

class QMenuBar;

namespace orbisk::app {

// The maker's home page that the web menu item and the exit window open.
inline constexpr const char* kHomePageAddress = "https://www.example.com/tindletales/";

// The main window: the viewer control Orbisk1 centred at a fixed aspect ratio on red, and the menu
// bar. Lives for the whole run; unloading it ends the program. UI thread.
class FrmMain final : public Form {
public:
    FrmMain();
    ~FrmMain() override;

    ViewerControl* Orbisk1() const { return m_orbisk1.get(); }
    QMenuBar* MenuBar() const { return m_menuBar; }
    // Destroys the viewer control (its engine threads stop).
    void DestroyViewer();

protected:
    void CreateControls() override;
    void Form_Load() override;
    void Form_Resize() override;
    void Form_Click() override;
    void Form_Unload() override;
    QRect ClientRect() const override;

private:
    void BuildMenu();

    QMenuBar* m_menuBar = nullptr;
    std::unique_ptr<ViewerControl> m_orbisk1;
};

} // namespace orbisk::app

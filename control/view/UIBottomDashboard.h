#pragma once

#include "control/view/UIDashboard.h"

namespace orbisk::control {

class UILogoButton;

// The bottom bar: zoom out, straighten up, the viewpoint buttons, restore and the maker's animated
// logo. UI thread.
class UIBottomDashboard : public UIDashboard {
    Q_OBJECT

public:
    // owner is the UI window (the bar's parent).
    explicit UIBottomDashboard(QWidget* owner);

    int32_t GetSizeMode(const QRect& rect) const override;
    void SetLayout(const QRect& rect, int32_t mode) override;
    // Runs the logo's animation, or lets it finish its cycle.
    void SetLogoAnimation(bool on);
    // The console's highest severity: nothing in this system.
    virtual void ShowConsoleSeverity(int32_t severity) { }
    void TrackHover() override;
    int32_t GetFullWidth() const { return m_fullWidth; }
    int32_t GetMiniWidth() const { return m_miniWidth; }
    UILogoButton* GetLogoButton() const { return m_logoButton; }

protected:
    UIDashboardButton* CreateButton(
        std::string_view imageName, bool sticky, int32_t id, int32_t flyoutOffset) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void ArrangeButtons(int32_t width);

    UILogoButton* m_logoButton = nullptr;
    UIDashboardButton* m_hardwareLogoButton = nullptr;
    int32_t m_fullWidth = 31;
    int32_t m_miniWidth = 0;
};

} // namespace orbisk::control

#pragma once

#include "control/view/UIDashboard.h"

namespace orbisk::control {

// The left bar: the six navigation-mode buttons, and the corner piece that joins it to the bottom
// bar. UI thread.
class UILeftDashboard : public UIDashboard {
    Q_OBJECT

public:
    // owner is the UI window (the bar's parent).
    explicit UILeftDashboard(QWidget* owner);

    int32_t GetSizeMode(const QRect& rect) const override;
    void SetLayout(const QRect& rect, int32_t mode) override;
    // Set by the UI window's layout: the bottom bar is shown.
    void SetCornerVisible(bool visible) { m_cornerVisible = visible; }
    int32_t GetFullHeight() const { return m_fullHeight; }
    int32_t GetMiniHeight() const { return m_miniHeight; }

protected:
    void LoadBackground() override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void ArrangeButtons(int32_t height);

    QImage m_corner;
    bool m_cornerVisible = false;
    int32_t m_fullHeight = 26;
    int32_t m_miniHeight = 0;
};

} // namespace orbisk::control

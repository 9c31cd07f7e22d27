#pragma once

#include <QImage>
#include <QRect>
#include <QWidget>

#include <memory>

namespace orbisk::control {

// The label of a hovered mini button, shown over the view next to its button; beside the left bar
// a small white connector joins it to the button. Both are children of the UI window. UI thread.
class UIFlyoutWindow : public QWidget {
    Q_OBJECT

public:
    // owner: the UI window. image: the button's label, borrowed.
    UIFlyoutWindow(QWidget* owner, const QImage& image);
    ~UIFlyoutWindow() override;

    // Places the flyout by the button inside the view rectangle (owner coordinates); offset -1
    // puts it above the button, otherwise right of it pointing at that height of the button.
    void ShowNextTo(QWidget* button, QWidget* owner, const QRect& viewRect, int32_t offset);
    QWidget* GetConnector() const { return m_connector.get(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const QImage& m_image;
    std::unique_ptr<QWidget> m_connector;
};

} // namespace orbisk::control

/*
 * Shows a picture as a label beside or above a button, kept within the view where it fits. The
 * constructor makes the label and its connector as two sibling children of the owner, and
 * ShowNextTo then sizes, places and raises them. The image is only referenced, so its owner must
 * keep it alive while the label can paint.
 */
#include "control/view/UIFlyoutWindow.h"

#include <QPainter>

namespace orbisk::control {

namespace {

// The white strip that joins a left-bar flyout to its button.
class FlyoutConnector : public QWidget {
public:
    explicit FlyoutConnector(QWidget* parent)
        : QWidget(parent)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Qt::white); }
};

} // namespace

UIFlyoutWindow::UIFlyoutWindow(QWidget* owner, const QImage& image)
    : QWidget(owner)
    , m_image(image)
    , m_connector(std::make_unique<FlyoutConnector>(owner))
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The pointer stays over the button, not over its label.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setGeometry(0, 0, 1, 1);
    hide();
    m_connector->setGeometry(0, 0, 1, 1);
    m_connector->show();
}

UIFlyoutWindow::~UIFlyoutWindow() = default;

void UIFlyoutWindow::ShowNextTo(
    QWidget* button, QWidget* owner, const QRect& viewRect, int32_t offset)
{
    resize(m_image.size());
    const int32_t w = width();
    const int32_t h = height();
    // Button and view rectangle must be in the same coordinates, those of the owner, before they
    // are compared.
    const QPoint buttonTopLeft = button->mapTo(owner, QPoint(0, 0));
    const int32_t buttonLeft = buttonTopLeft.x();
    const int32_t buttonTop = buttonTopLeft.y();
    const int32_t buttonRight = buttonLeft + button->width();
    const int32_t viewLeft = viewRect.x();
    const int32_t viewTop = viewRect.y();
    const int32_t viewRight = viewRect.x() + viewRect.width();
    const int32_t viewBottom = viewRect.y() + viewRect.height();
    int32_t left = 0;
    int32_t top = 0;
    if (offset >= 0) {
        left = buttonRight + 2;
        // For a button 20 wide at (0, 100) with offset 19, the label goes to (22, 110) and the
        // connector fills the 2-pixel gap at (20, 119), nine pixels below the label's top.
        top = buttonTop + offset - 9;
        if (top + h > viewBottom)
            top -= top + h - viewBottom;
        // Tested after the bottom edge, so a label taller than the view keeps its top visible and
        // runs over the bottom.
        if (top < viewTop)
            top += viewTop - top;
        m_connector->setGeometry(buttonRight, buttonTop + offset, 2, 1);
        m_connector->raise();
        m_connector->show();
    } else {
        // Centred on the button and overlapping its top by 4 pixels: a 60 by 18 label for a button
        // 20 wide at (40, 300) goes to (20, 286). In a view that is too narrow, the left edge
        // wins.
        left = buttonLeft + button->width() / 2 - w / 2;
        top = buttonTop - h + 4;
        if (left + w > viewRight)
            left -= left + w - viewRight;
        if (left < viewLeft)
            left += viewLeft - left;
        m_connector->hide();
    }
    move(left, top);
    raise();
    show();
}

void UIFlyoutWindow::paintEvent(QPaintEvent*) { QPainter(this).drawImage(QPoint(0, 0), m_image); }

} // namespace orbisk::control

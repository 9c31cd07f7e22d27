/*
 * Caps the size handed to Resize at the parent's contents rectangle, width and height separately:
 * an 800x600 event inside a 640x700 parent gives 640x600. Without a parent, the event's size
 * passes unchanged.
 */
#include "control/ui/UIControlWindow.h"

#include <QResizeEvent>
#include <algorithm>

namespace orbisk::control {

UIControlWindow::UIControlWindow(BrowserKey host, QWidget* parent, Services services)
    : UIWindow(host, parent, services)
{
}

void UIControlWindow::resizeEvent(QResizeEvent* event)
{
    int width = event->size().width();
    int height = event->size().height();
    if (QWidget* parent = parentWidget()) {
        width = std::min(width, parent->contentsRect().width());
        height = std::min(height, parent->contentsRect().height());
    }
    Resize(width, height);
}

} // namespace orbisk::control

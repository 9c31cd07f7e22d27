/*
 * Draws one bar button, follows its press, hover and checked state, and turns a click into a
 * command for the bar. Create loads the strips and must succeed before the button is of use; after
 * that the mouse handlers, the bar's hover tracking and SetState change the flags, and
 * GetFrameOrigin turns those into a column of the strip at each paint. UIViewpointButton repeats
 * hover and state changes on a linked button.
 */
#include "control/view/UIDashboardButton.h"

#include "control/view/UIDashboard.h"
#include "control/view/UIFlyoutWindow.h"
#include "control/view/ViewImages.h"

#include <QMouseEvent>
#include <QPainter>

namespace orbisk::control {

UIDashboardButton::UIDashboardButton(UIDashboard* parentBar)
    : QWidget(parentBar)
    , m_parentBar(parentBar)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::ArrowCursor);
    hide();
}

UIDashboardButton::~UIDashboardButton() = default;

bool UIDashboardButton::Create(std::string_view imageName, QWidget* owner, int32_t id,
    bool momentary, int32_t flyoutOffset)
{
    m_imageName = imageName;
    m_owner = owner;
    m_id = id;
    m_flyoutOffset = flyoutOffset;
    m_momentary = momentary;
    // The mini strip is loaded first just to record its frame size, which stays 0 if there is
    // none. The full strip comes second, so a new button starts in full size.
    if (LoadButtonImage(true)) {
        m_miniFrameWidth = m_strip.width() / 4;
        m_miniFrameHeight = m_strip.height();
    }
    if (!LoadButtonImage(false))
        return false;
    // The strip holds four columns of equal width: one 96 pixels wide gives a 24-pixel button.
    m_fullFrameWidth = m_strip.width() / 4;
    m_fullFrameHeight = m_strip.height();
    setObjectName(QString::fromStdString(m_imageName));
    ResizeToImage();
    show();
    return true;
}

bool UIDashboardButton::LoadButtonImage(bool mini)
{
    m_mini = mini;
    const std::string suffix = DepthSuffix();
    m_flyoutImage = QImage();
    LoadPngResource(m_flyoutImage, m_imageName + "_FLYOUT" + suffix);
    m_strip = QImage();
    // Only the strip decides the result. A missing flyout picture is accepted, and ShowFlyout then
    // does nothing.
    return LoadPngResource(m_strip, m_imageName + (mini ? "_MINI" : "") + suffix);
}

void UIDashboardButton::ReloadImage(bool mini)
{
    if (mini == m_mini)
        return;
    LoadButtonImage(mini);
    ResizeToImage();
    RepaintNow();
}

void UIDashboardButton::ResizeToImage() { resize(m_strip.width() / 4, m_strip.height()); }

void UIDashboardButton::RepaintNow() { repaint(); }

// The order of the tests is the priority: disabled, pressed, hovered, then the state. A checked
// button under the pointer therefore shows the hovered look, and with a 96-pixel strip its column
// starts at x = 48.
QPoint UIDashboardButton::GetFrameOrigin()
{
    const int32_t w = m_strip.width() / 4;
    if (!isEnabled())
        return { 3 * w, 0 };
    if (m_pressed)
        return { w, 0 };
    if (m_hovered)
        return { 2 * w, 0 };
    if (m_state == kNormal)
        return { 0, 0 };
    // Any state other than kNormal is taken as checked and stored as such, which is why this
    // method is not const.
    m_state = kChecked;
    return { w, 0 };
}

UIDashboardButton::Look UIDashboardButton::GetLook()
{
    const int32_t w = m_strip.width() / 4;
    // A strip that is missing or under four pixels wide gives w = 0, and the test avoids dividing
    // by it.
    return w > 0 ? Look(GetFrameOrigin().x() / w) : kLookNormal;
}

void UIDashboardButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawImage(QPoint(0, 0), m_strip, QRect(GetFrameOrigin(), size()));
}

void UIDashboardButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_pressed = true;
    RepaintNow();
}

// A release outside the button cancels the click and only repaints. Inside, SendCommand checks the
// button; a momentary one then drops back to normal, while a sticky one stays checked until
// SetState is called again.
void UIDashboardButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_pressed)
        return;
    m_pressed = false;
    const QPoint point = event->position().toPoint();
    if (rect().contains(point))
        SendCommand();
    else
        RepaintNow();
    if (m_momentary)
        SetState(kNormal);
}

void UIDashboardButton::SendCommand()
{
    SetState(kChecked);
    // Queued, as a posted command: the bar's listeners may rebuild the bar.
    const int32_t id = m_id & 0xFFFF;
    // The id is copied into the call, so the button may be gone when it runs. With the bar as
    // context object, Qt drops the call if the bar is destroyed first.
    QMetaObject::invokeMethod(
        m_parentBar, [bar = m_parentBar, id] { bar->ForwardCommand(id, 0); },
        Qt::QueuedConnection);
}

void UIDashboardButton::SetState(int32_t state)
{
    if (state == m_state)
        return;
    m_state = state;
    RepaintNow();
}

void UIDashboardButton::OnHoverStart()
{
    // Makes repeated calls harmless, which matters for a button that is also reached through a
    // UIViewpointButton linked to it.
    if (m_hovered)
        return;
    m_hovered = true;
    if (m_mini)
        ShowFlyout();
    else
        HideFlyout();
    RepaintNow();
}

void UIDashboardButton::OnHoverEnd()
{
    if (!m_hovered)
        return;
    m_hovered = false;
    if (m_mini)
        HideFlyout();
    RepaintNow();
}

void UIDashboardButton::ShowFlyout()
{
    if (m_flyout || m_flyoutImage.isNull() || !m_owner)
        return;
    // The flyout keeps a reference to m_flyoutImage, not a copy, so that member must outlive every
    // paint of the flyout.
    m_flyout = std::make_unique<UIFlyoutWindow>(m_owner, m_flyoutImage);
    m_flyout->ShowNextTo(this, m_owner, m_viewRect, m_flyoutOffset);
}

void UIDashboardButton::HideFlyout() { m_flyout.reset(); }

void UIViewpointButton::OnHoverStart()
{
    UIDashboardButton::OnHoverStart();
    if (m_linkedButton)
        m_linkedButton->OnHoverStart();
}

void UIViewpointButton::OnHoverEnd()
{
    UIDashboardButton::OnHoverEnd();
    if (m_linkedButton)
        m_linkedButton->OnHoverEnd();
}

// SendCommand and CheckButton arrive here through the virtual call, so the linked button changes
// its look too but sends no command of its own.
void UIViewpointButton::SetState(int32_t state)
{
    UIDashboardButton::SetState(state);
    if (m_linkedButton)
        m_linkedButton->SetState(state);
}

} // namespace orbisk::control

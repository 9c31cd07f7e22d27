/*
 * Runs what navigation bars have in common: it owns the buttons, loads the pictures for the
 * current size mode and links the buttons to the listeners. Each timer tick goes through
 * TrackHover and TrackHoverAt to EndHover and StartHover, which change the button's look first and
 * then tell the listeners. A click comes back from the button through ForwardCommand. Button sizes
 * follow the size mode, so a derived bar has to call ChangeSizeMode before it measures or places
 * its buttons.
 */
#include "control/view/UIDashboard.h"

#include "control/view/UIDashboardButton.h"
#include "control/view/UIDashboardListener.h"
#include "control/view/ViewImages.h"

#include <QApplication>
#include <QCursor>
#include <QTimerEvent>

#include <algorithm>

namespace orbisk::control {

namespace {

// How often the bar looks at the pointer.
constexpr int kHoverPeriodMs = 200;

} // namespace

UIDashboard::UIDashboard(std::string_view imageName, QWidget* owner)
    : QWidget(owner)
    , m_owner(owner)
    , m_name(imageName)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setGeometry(0, 0, 1, 1);
    hide();
    m_hoverTimer = startTimer(kHoverPeriodMs);
}

UIDashboard::~UIDashboard()
{
    hide();
    // Cleared before the buttons are destroyed, so the bar never holds a pointer to a dead button;
    // listeners get no leave call here.
    m_hoveredButton = nullptr;
    m_buttons.clear();
}

void UIDashboard::AddListener(UIDashboardListener* listener)
{
    // Null and repeated listeners are ignored, so each one hears an event once. The pointers are
    // borrowed: a listener must be removed before it dies.
    if (listener && std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end())
        m_listeners.push_back(listener);
}

void UIDashboard::RemoveListener(UIDashboardListener* listener)
{
    std::erase(m_listeners, listener);
}

UIDashboardButton* UIDashboard::FindButton(int32_t id) const
{
    for (const auto& button : m_buttons) {
        // Only the low 16 bits count, matching the masked id that SendCommand posts. For example
        // -25385 finds the button with id 40151, since both end in 0x9CD7.
        if ((button->GetId() & 0xFFFF) == (id & 0xFFFF))
            return button.get();
    }
    return nullptr;
}

void UIDashboard::CheckButton(int32_t id, bool checked)
{
    if (UIDashboardButton* button = FindButton(id))
        button->SetState(checked ? UIDashboardButton::kChecked : UIDashboardButton::kNormal);
}

void UIDashboard::EnableButton(int32_t id, bool enable)
{
    if (UIDashboardButton* button = FindButton(id)) {
        button->setEnabled(enable);
        button->repaint();
    }
}

void UIDashboard::SetViewRect(const QRect& rect)
{
    for (const auto& button : m_buttons)
        button->SetViewRect(rect);
}

void UIDashboard::ReloadButtonImages()
{
    for (const auto& button : m_buttons)
        button->ReloadImage(m_sizeMode == kMini);
}

UIDashboardButton* UIDashboard::CreateButton(
    std::string_view imageName, bool sticky, int32_t id, int32_t flyoutOffset)
{
    auto button = std::make_unique<UIDashboardButton>(this);
    if (!button->Create(imageName, m_owner, id, !sticky, flyoutOffset))
        return nullptr;
    // The vector holds pointers to the buttons, so the address returned here stays valid when
    // later buttons make the vector grow.
    m_buttons.push_back(std::move(button));
    return m_buttons.back().get();
}

void UIDashboard::LoadBackground()
{
    m_background = QImage();
    LoadPngResource(m_background, m_name + (m_sizeMode == kMini ? "_MINI" : "") + DepthSuffix());
}

bool UIDashboard::ChangeSizeMode(int32_t mode)
{
    // While the mode is still kUnset the call goes through whatever the mode, so the first layout
    // loads the images.
    if (m_sizeMode != kUnset && m_sizeMode == mode)
        return false;
    // Set before the two loads, because both read m_sizeMode to choose between the mini and the
    // full pictures.
    m_sizeMode = mode;
    LoadBackground();
    ReloadButtonImages();
    return true;
}

void UIDashboard::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == m_hoverTimer)
        TrackHover();
    else
        QWidget::timerEvent(event);
}

void UIDashboard::TrackHover()
{
    if (!isVisible())
        return;
    TrackHoverAt(QApplication::widgetAt(QCursor::pos()),
        QApplication::mouseButtons().testFlag(Qt::LeftButton));
}

void UIDashboard::TrackHoverAt(QWidget* underPointer, bool primaryButtonDown)
{
    if (!underPointer || primaryButtonDown) {
        EndHover();
        return;
    }
    const auto found = std::find_if(m_buttons.begin(), m_buttons.end(),
        [underPointer](const auto& button) { return button.get() == underPointer; });
    if (found == m_buttons.end()) {
        EndHover();
    } else if (found->get() != m_hoveredButton) {
        // Moving straight from one button to another reports the leave of the old one before the
        // hover of the new one.
        EndHover();
        StartHover(found->get());
    }
}

void UIDashboard::StartHover(UIDashboardButton* button)
{
    button->OnHoverStart();
    // The loop walks a copy, so a listener may add or remove listeners while it is called; one
    // removed midway is still called in this round.
    for (UIDashboardListener* listener : std::vector(m_listeners))
        listener->OnButtonHover(button->GetId());
    m_hoveredButton = button;
}

void UIDashboard::EndHover()
{
    if (!m_hoveredButton)
        return;
    // The member is emptied before the callbacks, so a nested EndHover finds nothing to do and the
    // leave is reported once.
    UIDashboardButton* button = std::exchange(m_hoveredButton, nullptr);
    button->OnHoverEnd();
    for (UIDashboardListener* listener : std::vector(m_listeners))
        listener->OnButtonLeave(button->GetId());
}

int32_t UIDashboard::ForwardCommand(int32_t id, int32_t value)
{
    int32_t result = 0;
    for (UIDashboardListener* listener : std::vector(m_listeners))
        result |= listener->OnButtonCommand(id, value);
    return result;
}

} // namespace orbisk::control

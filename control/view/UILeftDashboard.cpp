/*
 * Lays out and paints the vertical bar of mode buttons. The constructor creates the buttons and
 * adds up the heights that GetSizeMode later compares with the window. SetLayout applies the
 * chosen mode, which reloads the pictures, and then places the bar and its buttons. WALK, PAN,
 * TURN and ROLL stack from the top, while STUDY and GOTO sit at the bottom and give way first when
 * height runs short.
 */
#include "control/view/UILeftDashboard.h"

#include "control/view/UICommands.h"
#include "control/view/UIDashboardButton.h"
#include "control/view/ViewImages.h"

#include <QPainter>

namespace orbisk::control {

namespace {

// One row of the button table. CreateButton receives sticky and passes its opposite on as
// momentary; flyoutOffset is the distance in pixels from the button's top to the connector of its
// label.
struct ModeButton {
    const char* imageName;
    int32_t id;
    bool sticky;
    int32_t flyoutOffset;
};

constexpr ModeButton kModeButtons[] = {
    { "WALK", kWalk, true, 19 },
    { "PAN", kPan, true, 13 },
    { "TURN", kTurn, true, 14 },
    { "ROLL", kRoll, true, 13 },
    { "GOTO", kGoTo, true, 17 },
    { "STUDY", kStudy, false, 16 },
};

// Height of the mini bottom bar, which the left bar leaves free below its lowest buttons.
constexpr int32_t kMiniBottomHeight = 24;

UIDashboardButton* ButtonNamed(
    const std::vector<std::unique_ptr<UIDashboardButton>>& buttons, std::string_view name)
{
    for (const auto& button : buttons) {
        if (button->GetImageName() == name)
            return button.get();
    }
    return nullptr;
}

} // namespace

UILeftDashboard::UILeftDashboard(QWidget* owner)
    : UIDashboard("TOOLBAR_LEFT", owner)
{
    for (const ModeButton& mode : kModeButtons) {
        UIDashboardButton* button
            = CreateButton(mode.imageName, mode.sticky, mode.id, mode.flyoutOffset);
        if (!button)
            continue;
        m_fullHeight += button->GetFullFrameHeight();
        const std::string_view name = mode.imageName;
        // These two can be hidden, so the mini height counts only the buttons that must fit.
        if (name != "GOTO" && name != "STUDY")
            m_miniHeight += button->GetMiniFrameHeight();
    }
}

// Tries the largest mode first. With a mini height of 80, and a window too low for the full size,
// kMini needs at least 104 pixels, kMiniAlone covers 80 to 103, and anything lower is kHidden.
int32_t UILeftDashboard::GetSizeMode(const QRect& rect) const
{
    const int32_t h = rect.height();
    if (h >= m_fullHeight)
        return kFull;
    if (h >= m_miniHeight + kMiniBottomHeight)
        return kMini;
    if (h >= m_miniHeight)
        return kMiniAlone;
    return kHidden;
}

void UILeftDashboard::SetLayout(const QRect& rect, int32_t mode)
{
    // Has to come first: it resizes the buttons, and the bar takes its width from the first of
    // them.
    ChangeSizeMode(mode);
    if (m_buttons.empty())
        return;
    raise();
    setGeometry(rect.x(), rect.y(), m_buttons.front()->width(), rect.height());
    // The resize event arranges the buttons only when the size changes; this call covers a new
    // mode or corner at the same size.
    ArrangeButtons(height());
    update();
}

void UILeftDashboard::LoadBackground()
{
    const std::string size = m_sizeMode == kMini ? "_MINI" : "";
    m_background = QImage();
    LoadPngResource(m_background, m_name + size + DepthSuffix());
    m_corner = QImage();
    LoadPngResource(m_corner, m_name + "_CORNER" + size + DepthSuffix());
}

void UILeftDashboard::resizeEvent(QResizeEvent*)
{
    ArrangeButtons(height());
}

void UILeftDashboard::ArrangeButtons(int32_t height)
{
    // The corner picture is first loaded by ChangeSizeMode, so a resize before the first layout
    // moves nothing.
    if (m_corner.isNull())
        return;
    int32_t y = 0;
    for (const char* name : { "WALK", "PAN", "TURN", "ROLL" }) {
        if (UIDashboardButton* button = ButtonNamed(m_buttons, name)) {
            button->move(0, y);
            button->show();
            y += button->height();
        }
    }
    int32_t bottom = height - (m_cornerVisible ? m_corner.height() : 0);
    UIDashboardButton* study = ButtonNamed(m_buttons, "STUDY");
    UIDashboardButton* goTo = ButtonNamed(m_buttons, "GOTO");
    const int32_t studyMini = study ? study->GetMiniFrameHeight() : 0;
    const int32_t goToMini = goTo ? goTo->GetMiniFrameHeight() : 0;
    if (study) {
        // The limits use mini heights in both sizes. With mini buttons 20 high and m_miniHeight
        // 80, STUDY needs a bar height of 124 and GOTO 144, so GOTO disappears first.
        if (height >= studyMini + m_miniHeight + kMiniBottomHeight) {
            study->move(0, bottom - study->height());
            study->show();
            // Moves the free edge up, so GOTO lands directly above STUDY, or at the bottom when
            // STUDY is hidden.
            bottom -= study->height();
        } else {
            study->hide();
        }
    }
    if (goTo) {
        if (height >= goToMini + studyMini + m_miniHeight + kMiniBottomHeight) {
            goTo->move(0, bottom - goTo->height());
            goTo->show();
        } else {
            goTo->hide();
        }
    }
}

void UILeftDashboard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    int32_t y = height();
    if (m_cornerVisible && !m_corner.isNull()) {
        y -= m_corner.height();
        painter.drawImage(QPoint(0, y), m_corner);
    }
    // A tile without height would never move y, and the loop below would not end.
    if (m_background.isNull() || m_background.height() <= 0)
        return;
    // Tiles run upwards from the corner, and the topmost may be cut off: with height 100, a corner
    // of 24 and tiles of 30, they start at 46, 16 and -14.
    for (; y > 0; y -= m_background.height())
        painter.drawImage(QPoint(0, y - m_background.height()), m_background);
}

} // namespace orbisk::control

/*
 * Builds the bottom bar's buttons from a table, decides which size mode fits a given width, and
 * places the buttons in the bar. The constructor sums the button widths that GetSizeMode later
 * compares with the window's. SetLayout then applies the chosen mode and positions the bar, and
 * ArrangeButtons shows as many buttons as fit, on each layout and each resize. Buttons are found
 * by image name, and one that could not be made is simply left out.
 */
#include "control/view/UIBottomDashboard.h"

#include "control/view/UICommands.h"
#include "control/view/UILogoButton.h"

#include <QPainter>

namespace orbisk::control {

namespace {

struct BarButton {
    const char* imageName;
    int32_t id;
};

constexpr BarButton kBarButtons[] = {
    { "ZOOM", kZoomOut },
    { "STRAIGHTEN", kStraightenUp },
    { "VIEWPREV", kPreviousViewpoint },
    { "VIEWTEXT", kViewpointPopup },
    { "VIEWNEXT", kNextViewpoint },
    { "RESTORE", kRestore },
    // The hardware maker's logo: there are no images for it, so it is never made.
    { "S3LOGO", kHardwarePage },
    { "LOGO", kHomePage },
};

constexpr int32_t kLogoFrames = 20;
// Height of the mini bottom bar.
constexpr int32_t kMiniBarHeight = 24;

} // namespace

UIBottomDashboard::UIBottomDashboard(QWidget* owner)
    : UIDashboard("TOOLBAR_BOTTOM", owner)
{
    UIDashboardButton* previous = nullptr;
    UIDashboardButton* text = nullptr;
    UIDashboardButton* next = nullptr;
    // The virtual CreateButton resolves to this class's version here, since the object is already
    // a UIBottomDashboard in its own constructor body. The logos are left out of both width sums,
    // so a bar in full mode may still lack room for them.
    for (const BarButton& entry : kBarButtons) {
        UIDashboardButton* button = CreateButton(entry.imageName, false, entry.id, -1);
        if (!button)
            continue;
        const std::string_view name = entry.imageName;
        if (name == "ZOOM" || name == "STRAIGHTEN" || name == "VIEWPREV" || name == "VIEWTEXT"
            || name == "VIEWNEXT" || name == "RESTORE")
            m_fullWidth += button->GetFullFrameWidth();
        if (name == "VIEWPREV" || name == "VIEWTEXT" || name == "VIEWNEXT")
            m_miniWidth += button->GetMiniFrameWidth();
        if (name == "VIEWPREV")
            previous = button;
        else if (name == "VIEWTEXT")
            text = button;
        else if (name == "VIEWNEXT")
            next = button;
        else if (name == "S3LOGO")
            m_hardwareLogoButton = button;
        else if (name == "LOGO")
            m_logoButton = static_cast<UILogoButton*>(button);
    }
    // Both arrows are linked to the text button between them, which needs all three to exist. The
    // casts hold because CreateButton makes a UIViewpointButton for these two names.
    if (previous && text && next) {
        static_cast<UIViewpointButton*>(previous)->SetLinkedButton(text);
        static_cast<UIViewpointButton*>(next)->SetLinkedButton(text);
    }
}

// Makes the special button types itself and leaves other names to the base class. m_buttons owns
// the result and the returned pointer is borrowed; it stays valid as the vector grows, because the
// elements are unique_ptrs. A button whose Create fails is destroyed on return.
UIDashboardButton* UIBottomDashboard::CreateButton(
    std::string_view imageName, bool sticky, int32_t id, int32_t flyoutOffset)
{
    std::unique_ptr<UIDashboardButton> button;
    bool created = false;
    if (imageName == "VIEWPREV" || imageName == "VIEWNEXT") {
        button = std::make_unique<UIViewpointButton>(this);
    } else if (imageName == "LOGO") {
        button = std::make_unique<UILogoButton>(this, kLogoFrames);
    } else {
        return UIDashboard::CreateButton(imageName, sticky, id, flyoutOffset);
    }
    created = button->Create(imageName, m_owner, id, !sticky, flyoutOffset);
    if (!created)
        return nullptr;
    m_buttons.push_back(std::move(button));
    return m_buttons.back().get();
}

// Tests the widest mode first. With m_miniWidth at 100 and a larger m_fullWidth, a width of 124 up
// to the full width gives kMini, 100 to 123 gives kMiniAlone and 99 gives kHidden.
int32_t UIBottomDashboard::GetSizeMode(const QRect& rect) const
{
    const int32_t w = rect.width();
    if (w >= m_fullWidth)
        return kFull;
    if (w >= m_miniWidth + kMiniBarHeight)
        return kMini;
    if (w >= m_miniWidth)
        return kMiniAlone;
    return kHidden;
}

void UIBottomDashboard::SetLayout(const QRect& rect, int32_t mode)
{
    ChangeSizeMode(mode);
    if (m_buttons.empty())
        return;
    raise();
    // Read after the mode change, so that the bar takes the height its buttons have in the new
    // mode. For a rect 600 high that starts at 0, a height of 24 puts the bar at y 576.
    const int32_t barHeight = m_buttons.front()->height();
    setGeometry(rect.x(), rect.height() - barHeight, rect.width(), barHeight);
    // Called directly because setGeometry brings no resize event when the size stays the same,
    // though the mode may have changed.
    ArrangeButtons(width());
    update();
}

void UIBottomDashboard::SetLogoAnimation(bool on)
{
    if (!m_logoButton)
        return;
    if (on)
        m_logoButton->StartAnimation();
    else
        m_logoButton->StopAnimation();
}

// The periodic hover call also drives the logo through Tick.
void UIBottomDashboard::TrackHover()
{
    UIDashboard::TrackHover();
    if (m_logoButton)
        m_logoButton->Tick();
}

void UIBottomDashboard::resizeEvent(QResizeEvent*)
{
    ArrangeButtons(width());
}

void UIBottomDashboard::ArrangeButtons(int32_t width)
{
    if (m_buttons.empty())
        return;
    auto named = [this](std::string_view name) -> UIDashboardButton* {
        for (const auto& button : m_buttons) {
            if (button->GetImageName() == name)
                return button.get();
        }
        return nullptr;
    };
    auto widthOf = [](UIDashboardButton* button) { return button ? button->width() : 0; };
    UIDashboardButton* zoom = named("ZOOM");
    UIDashboardButton* straighten = named("STRAIGHTEN");
    UIDashboardButton* previous = named("VIEWPREV");
    UIDashboardButton* text = named("VIEWTEXT");
    UIDashboardButton* next = named("VIEWNEXT");
    UIDashboardButton* restore = named("RESTORE");
    UIDashboardButton* logo = named("LOGO");
    UIDashboardButton* hardwareLogo = named("S3LOGO");

    // Space is handed out by priority: the viewpoint buttons first, then straighten, zoom, restore
    // and the logos, each only if the one before it was shown. With width 300, viewpoint buttons
    // of 30, 100 and 30, and 40 for each of the next three, a goes 140, 100, 60, 20; logos of 50
    // in total then stay hidden.
    int32_t a = width - (widthOf(previous) + widthOf(text) + widthOf(next));
    const bool showStraighten = straighten && widthOf(straighten) <= a;
    if (showStraighten)
        a -= widthOf(straighten);
    const bool showZoom = showStraighten && zoom && widthOf(zoom) <= a;
    if (showZoom)
        a -= widthOf(zoom);
    const bool showRestore = showZoom && restore && widthOf(restore) <= a;
    if (showRestore)
        a -= widthOf(restore);
    const bool showLogos = showRestore && widthOf(logo) + widthOf(hardwareLogo) <= a;
    if (showLogos)
        a -= widthOf(logo) + widthOf(hardwareLogo);

    // Half the space left over becomes the left margin, 10 in that example, and place then
    // advances x from zoom at 10 to restore at 250. When even the viewpoint buttons are too wide,
    // a is negative and they overhang both ends.
    int32_t x = a / 2;
    auto place = [&x](UIDashboardButton* button, bool shown) {
        if (!button)
            return;
        if (!shown) {
            button->hide();
            return;
        }
        button->move(x, 0);
        button->show();
        x += button->width();
    };
    place(zoom, showZoom);
    place(straighten, showStraighten);
    place(previous, true);
    place(text, true);
    place(next, true);
    place(restore, showRestore);
    if (logo) {
        logo->setVisible(showLogos);
        // The logos sit at the right edge, outside the centred run; their widths were already
        // taken from a, which keeps the run clear of them.
        logo->move(width - logo->width(), 0);
    }
    if (hardwareLogo) {
        hardwareLogo->setVisible(showLogos);
        hardwareLogo->move(width - hardwareLogo->width() - widthOf(logo), 0);
    }
}

void UIBottomDashboard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // A tile width of 0 would keep the loop below from ever advancing.
    if (m_background.isNull() || m_background.width() <= 0)
        return;
    for (int32_t x = 0; x < width(); x += m_background.width())
        painter.drawImage(QPoint(x, 0), m_background);
}

} // namespace orbisk::control

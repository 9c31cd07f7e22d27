/*
 * Builds the right-button menu and the viewpoint popup, and carries out the commands that come
 * from them, from keys and from buttons. A chosen item reaches OnCommand with the id kept as its
 * action's data; HandleCommand then typically writes the option and posts the matching request to
 * the browser, and an id it does not know goes on to the command target. Commands do not keep the
 * check marks right: PrepareMenu recomputes them from the options each time a menu is about to
 * open. Viewpoint items carry consecutive ids from kFirstViewpoint, counted by m_viewpointCount,
 * and each remembers its description, by which viewpoints are found and requested. CreateMenus
 * must have run before viewpoints are added or a popup is shown, because those paths use the menu
 * pointers unchecked.
 */
#include "control/ui/UIOptions.h"
#include "control/ui/UIStrings.h"
#include "control/view/UICommands.h"
#include "control/view/UIViewOwner.h"
#include "control/view/UIViewWindow.h"
#include "core/Url.h"
#include "platform/sys/RefPtr.h"
#include "runtime/BrowserApi.h"
#include "runtime/UIApi.h"
#include "runtime/UIComponent.h"

#include <QKeyEvent>
#include <QMenu>

#include <algorithm>
#include <cctype>
#include <optional>

namespace orbisk::control {

namespace {

// Indexed by the speed step, 0 to 4, which is also what the option stores; the browser gets the
// factor instead. Step 3 (Fast) is stored as 3 and posted as 5.0.
constexpr float kSpeedFactors[] = { 0.05f, 0.25f, 1.0f, 5.0f, 25.0f };

// Doubles each ampersand, because Qt takes a single one as the mark of a mnemonic: "Rock & Roll"
// becomes "Rock && Roll" and is shown as it was given.
QString MenuText(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size())).replace('&', "&&");
}

// Name of the dynamic property that keeps a viewpoint's raw description. The label cannot serve
// for comparing names, since MenuText has changed its ampersands.
const char* kDescription = "orbiskDescription";

} // namespace

// Searches child objects recursively, so items of the submenus are found too. The twin viewpoint
// items in m_viewpointMenu are not, as that menu is a child of the window.
QAction* UIViewWindow::FindMenuAction(int32_t id) const
{
    if (!m_popupMenu)
        return nullptr;
    for (QAction* action : m_popupMenu->findChildren<QAction*>()) {
        // Separators and the actions that open submenus carry no data; an invalid value would
        // convert to 0, so it is ruled out before the ids are compared.
        if (action->data().isValid() && action->data().toInt() == id)
            return action;
    }
    return nullptr;
}

// Every menu and action gets a Qt parent, directly or through its menu, so the window's
// destruction frees them all.
void UIViewWindow::CreateMenus()
{
    m_popupMenu = new QMenu(this);
    auto item = [this](QMenu* menu, const char* text, int32_t id, bool checkable = false,
                    const char* shortcut = nullptr) {
        QString label = QString::fromUtf8(text);
        // Text after a tab is only shown in the shortcut column and binds no key. The keys
        // themselves are matched in HandleAccelerator, so a change of shortcut must be made in
        // both places.
        if (shortcut)
            label += '\t' + QString::fromUtf8(shortcut);
        QAction* action = menu->addAction(label);
        action->setData(id);
        // Qt flips a checkable action on each click, before the command runs. Choosing Smooth
        // Shading when it is already checked clears its mark though the option stays 2;
        // PrepareMenu puts that right at the next opening.
        action->setCheckable(checkable);
        connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
        return action;
    };
    auto submenu = [this](QMenu* parent, const char* text) {
        QMenu* menu = parent->addMenu(QString::fromUtf8(text));
        // Each submenu refreshes itself as it opens, because PrepareMenu reaches only the direct
        // items of the menu it is given.
        connect(menu, &QMenu::aboutToShow, this, [this, menu] { PrepareMenu(menu); });
        return menu;
    };
    connect(m_popupMenu, &QMenu::aboutToShow, this, [this] { PrepareMenu(m_popupMenu); });

    m_viewpointsSubmenu = submenu(m_popupMenu, "&Viewpoints");
    item(m_viewpointsSubmenu, "&Previous Viewpoint", kPreviousViewpoint, false, "PageUp");
    item(m_viewpointsSubmenu, "&Next Viewpoint", kNextViewpoint, false, "PageDown");
    m_viewpointsSubmenu->addSeparator();
    // A disabled placeholder, which AddViewpointMenuItem takes out when the first viewpoint
    // arrives.
    item(m_viewpointsSubmenu, "(No defined viewpoints)", kNoViewpoints)->setEnabled(false);

    QMenu* graphics = submenu(m_popupMenu, "&Graphics");
    item(graphics, "&Headlight On", kHeadlight, true);
    graphics->addSeparator();
    item(graphics, "&Smooth Shading", kSmooth, true);
    item(graphics, "&Flat Shading", kFlat, true);
    item(graphics, "&Wire Frame", kWireFrame, true);
    graphics->addSeparator();
    QMenu* moving = submenu(graphics, "When &Moving");
    item(moving, "&Smooth Shading", kSmoothWhenMoving, true);
    item(moving, "&Flat Shading", kFlatWhenMoving, true);
    item(moving, "&Wire Frame", kWireFrameWhenMoving, true);
    item(moving, "&No Change", kNoChangeWhenMoving, true);
    graphics->addSeparator();
    item(graphics, "Full &Color", kFullColor, true);
    item(graphics, "&Dithering", kDithering, true);
    item(graphics, "&High Quality Text", kHighQualityText, true);

    QMenu* speed = submenu(m_popupMenu, "&Speed");
    const char* speeds[] = { "&Very Slow", "&Slow", "&Medium", "&Fast", "V&ery Fast" };
    // Relies on the five speed ids being consecutive and in the order of the labels, which is also
    // the order of kSpeedFactors.
    for (int32_t i = 0; i < 5; ++i)
        item(speed, speeds[i], kSpeedVerySlow + i, true);

    QMenu* movement = submenu(m_popupMenu, "&Movement");
    item(movement, "&Walk", kWalk, true, "Ctrl+Shift+W");
    item(movement, "&Pan", kPan, true, "Ctrl+Shift+P");
    item(movement, "&Turn", kTurn, true, "Ctrl+Shift+T");
    item(movement, "&Roll", kRoll, true, "Ctrl+Shift+R");
    item(movement, "&Study", kStudy, true, "Ctrl+Shift+S");
    item(movement, "&Go To", kGoTo, true, "Ctrl+Shift+G");
    movement->addSeparator();
    item(movement, "Straighten &Up", kStraightenUp, false, "Ctrl+Shift+U");
    item(movement, "&Zoom Out", kZoomOut, false, "Ctrl+Shift+Z");
    item(movement, "R&estore", kRestore, false, "Ctrl+Shift+E");
    movement->addSeparator();
    item(movement, "Prevent &Collisions", kPreventCollisions, true);

    m_popupMenu->addSeparator();
    item(m_popupMenu, "Show &Navigation Bar", kShowDashboard, true);
    item(m_popupMenu, "&Print", kPrint);
    m_popupMenu->addSeparator();
    QMenu* help = submenu(m_popupMenu, "&Help");
    item(help, "&About Orbisk", kAbout);
    item(help, "&Help Index", kHelpIndex, false, "F1");
    help->addSeparator();
    item(help, "&Show VRML Console", kToggleConsole);

    // Starts empty and receives a second copy of each viewpoint item. It is not connected to
    // PrepareMenu.
    m_viewpointMenu = new QMenu(this);
}

// Applies the whole list of states to whichever menu is opening; ids that the menu does not
// contain match nothing. Setting a check mark from here does not emit triggered, so no command
// runs.
void UIViewWindow::PrepareMenu(QMenu* menu)
{
    // An empty optional leaves that side of the item as it is: the viewpoint steps, for example,
    // are enabled or disabled but never checked.
    auto set = [menu](int32_t id, std::optional<bool> checked, std::optional<bool> enabled) {
        for (QAction* action : menu->actions()) {
            if (!action->data().isValid() || action->data().toInt() != id)
                continue;
            if (checked)
                action->setChecked(*checked);
            if (enabled)
                action->setEnabled(*enabled);
        }
    };
    const UIOptions& options = *m_options;
    // 2 is smooth, 1 flat and 0 wire frame; the setting for movement adds 3 for no change. These
    // numbers must agree with those written in HandleCommand and posted by the setters.
    const int32_t quality = options.GetRenderQuality();
    set(kSmooth, quality == 2, {});
    set(kFlat, quality == 1, {});
    set(kWireFrame, quality == 0, {});
    const int32_t moving = options.GetRenderQualityWhenMoving();
    set(kSmoothWhenMoving, moving == 2, {});
    set(kFlatWhenMoving, moving == 1, {});
    set(kWireFrameWhenMoving, moving == 0, {});
    set(kNoChangeWhenMoving, moving == 3, {});
    set(kHeadlight, options.GetHeadlight() != 0, m_headlightItemEnabled);
    set(kFullColor, options.GetFullColor() != 0, {});
    set(kDithering, options.GetDithering() != 0, {});
    set(kHighQualityText, options.GetHighQualityText() != 0, {});
    for (int32_t i = 0; i < 5; ++i)
        set(kSpeedVerySlow + i, options.GetNavigationSpeed() == i, {});
    // Paired by position with kModeCommands, so the order here must follow that table and there
    // must be an entry for each of its rows. HandleCommand holds the same list, which has to
    // change along with this one.
    const bool allowed[] = { m_walkAllowed, m_panAllowed, m_turnAllowed, m_rollAllowed,
        m_goToAllowed, m_studyAllowed };
    for (size_t i = 0; i < std::size(kModeCommands); ++i)
        set(kModeCommands[i].id, options.GetCurrentMode() == kModeCommands[i].mode, allowed[i]);
    set(kNextViewpoint, {}, m_viewpointCount != 0);
    set(kPreviousViewpoint, {}, m_viewpointCount != 0);
    set(kPreventCollisions, options.GetPreventCollisions() != 0, m_collisionItemEnabled);
    set(kShowDashboard, m_owner->IsDashboardVisible(),
        m_navigationTypeNotNone && options.GetDashboardEnabled() != 0);
}

// Only records the option; the menu itself stays as it is.
void UIViewWindow::EnablePopupMenu(bool on)
{
    m_options->SetPopupMenuEnabled(on);
}

// What the world allows.

void UIViewWindow::SetNavigationTypes(bool walk, bool fly, bool examine, bool none, bool any)
{
    // A world that offers only fly permits walk, turn, go to, pan and roll but not study; one that
    // offers only walk permits walk, turn and go to. The none flag forbids no mode by itself and
    // only governs the navigation bar's menu item.
    m_walkAllowed = m_turnAllowed = m_goToAllowed = walk || fly || any;
    m_panAllowed = m_rollAllowed = fly || any;
    m_studyAllowed = examine || any;
    m_navigationTypeNotNone = !none;
    m_collisionItemEnabled = examine || any;
}

void UIViewWindow::ApplyWorldHeadlight(bool on)
{
    // Stores the value without posting it to the browser, unlike the menu's headlight switch. The
    // check mark follows at the next opening of the menu.
    m_options->SetHeadlight(on);
}

// Viewpoints.

void UIViewWindow::AddViewpointMenuItem(std::string_view description)
{
    // The id encodes the position: the third viewpoint gets kFirstViewpoint + 2. Once the range is
    // used up, further viewpoints are ignored and the count stays put, so the count always matches
    // the items present.
    const int32_t id = kFirstViewpoint + m_viewpointCount;
    if (id > kLastViewpoint)
        return;
    if (m_viewpointCount == 0) {
        for (QAction* action : m_viewpointsSubmenu->actions()) {
            if (action->data().toInt() == kNoViewpoints)
                m_viewpointsSubmenu->removeAction(action);
        }
    }
    // Each menu gets its own action under the same id, so a choice in either runs the same
    // command. The description is copied into the property, so the caller's text need not outlive
    // this call.
    for (QMenu* menu : { m_viewpointsSubmenu, m_viewpointMenu }) {
        QAction* action = menu->addAction(MenuText(description));
        action->setData(id);
        action->setProperty(
            kDescription, QByteArray(description.data(), qsizetype(description.size())));
        connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
    }
    ++m_viewpointCount;
}

void UIViewWindow::ClearViewpointMenu()
{
    // Removes from the last id down, so three viewpoints go in the order 2, 1, 0 and the count
    // ends at zero.
    while (m_viewpointCount > 0) {
        --m_viewpointCount;
        const int32_t id = kFirstViewpoint + m_viewpointCount;
        for (QMenu* menu : { m_viewpointsSubmenu, m_viewpointMenu }) {
            // The list is a copy, so removing from the menu does not disturb the loop. Deletion is
            // left to the event loop, which lets an action that is still delivering its signal
            // finish first.
            for (QAction* action : menu->actions()) {
                if (action->data().toInt() == id) {
                    menu->removeAction(action);
                    action->deleteLater();
                }
            }
        }
    }
}

namespace {

// The description of a viewpoint item, as it was given.
std::string DescriptionOf(QMenu* menu, int32_t id)
{
    for (QAction* action : menu->actions()) {
        if (action->data().toInt() == id)
            return action->property(kDescription).toByteArray().toStdString();
    }
    // An unknown id and a viewpoint with an empty description look alike to the caller: both give
    // an empty string.
    return {};
}

// A view switch's request, for the menu's table of switches.
template <typename Op> void PostSwitch(BrowserPort& port, bool on)
{
    // Every instance has the same signature whatever the request type, which is what lets kToggles
    // hold them as plain function pointers.
    port.Post<Op>(on);
}

} // namespace

// Compares the raw descriptions exactly, case included, and takes the first match when names
// repeat. The current name is updated at once, without waiting for the browser to act on the
// request.
bool UIViewWindow::SelectViewpointByName(std::string_view name)
{
    for (int32_t i = 0; i < m_viewpointCount; ++i) {
        const std::string text = DescriptionOf(m_viewpointsSubmenu, kFirstViewpoint + i);
        if (text == name) {
            OnViewpointCommand(kFirstViewpoint + i);
            m_currentViewpointName = text;
            return true;
        }
    }
    return false;
}

bool UIViewWindow::GetCurrentViewpointName(std::string& name) const
{
    // Clearing the menu leaves the remembered name in place, so the count decides whether it still
    // means anything. True says only that viewpoints exist; the name may still be empty if none
    // has been determined.
    if (m_viewpointCount == 0) {
        name.clear();
        return false;
    }
    name = m_currentViewpointName;
    return true;
}

// Works out the current viewpoint as the one before the next, in menu order. If no item bears the
// next name, the current name stays as it was; if several do, the first decides.
void UIViewWindow::SetViewpointNeighbours(std::string_view nextName, std::string_view previousName)
{
    m_nextViewpointName = nextName;
    m_previousViewpointName = previousName;
    for (int32_t i = 0; i < m_viewpointCount; ++i) {
        if (DescriptionOf(m_viewpointsSubmenu, kFirstViewpoint + i) == nextName) {
            // Wraps round at the start: with four viewpoints, a next one at index 0 makes index 3
            // current, and a next one at index 2 makes index 1 current.
            const int32_t current = i == 0 ? m_viewpointCount - 1 : i - 1;
            m_currentViewpointName = DescriptionOf(m_viewpointsSubmenu, kFirstViewpoint + current);
            return;
        }
    }
}

void UIViewWindow::OnViewpointCommand(int32_t id)
{
    // Bounded by the viewpoints present, not by the whole id range, so an id without an item posts
    // nothing.
    if (id < kFirstViewpoint || id >= kFirstViewpoint + m_viewpointCount)
        return;
    // The request carries the description, not the index, so viewpoints that share a description
    // send identical requests.
    m_port->Post<ViewOptions::BindViewpointByDescription>(DescriptionOf(m_viewpointsSubmenu, id));
}

void UIViewWindow::ShowViewpointPopup()
{
    // Returns at once instead of waiting for a choice; the choice arrives later through the
    // action's triggered signal.
    m_viewpointMenu->popup(QCursor::pos());
}

// Engine setters.

void UIViewWindow::SetSpeedVerySlow()
{
    // The speed setters post the factor and leave the option alone. A direct call therefore does
    // not move the menu's check mark, which follows the step that HandleCommand stores.
    m_port->Post<ViewOptions::SetNavigationSpeed>(kSpeedFactors[0]);
}
void UIViewWindow::SetSpeedSlow()
{
    m_port->Post<ViewOptions::SetNavigationSpeed>(kSpeedFactors[1]);
}
void UIViewWindow::SetSpeedMedium()
{
    m_port->Post<ViewOptions::SetNavigationSpeed>(kSpeedFactors[2]);
}
void UIViewWindow::SetSpeedFast()
{
    m_port->Post<ViewOptions::SetNavigationSpeed>(kSpeedFactors[3]);
}
void UIViewWindow::SetSpeedVeryFast()
{
    m_port->Post<ViewOptions::SetNavigationSpeed>(kSpeedFactors[4]);
}
void UIViewWindow::SetSmoothShading()
{
    // The same numbering as the render quality option: 2 smooth, 1 flat, 0 wire frame.
    m_port->Post<ViewOptions::SetGraphicsMode>(2);
}
void UIViewWindow::SetFlatShading()
{
    m_port->Post<ViewOptions::SetGraphicsMode>(1);
}
void UIViewWindow::SetWireFrame()
{
    m_port->Post<ViewOptions::SetGraphicsMode>(0);
}
void UIViewWindow::SetSmoothShadingWhenMoving()
{
    m_port->Post<ViewOptions::SetGraphicsModeWhenMoving>(2);
}
void UIViewWindow::SetFlatShadingWhenMoving()
{
    m_port->Post<ViewOptions::SetGraphicsModeWhenMoving>(1);
}
void UIViewWindow::SetWireFrameWhenMoving()
{
    m_port->Post<ViewOptions::SetGraphicsModeWhenMoving>(0);
}
void UIViewWindow::SetNoChangeWhenMoving()
{
    // 3 is used only for the mode while moving, where it stands beside the three shading modes.
    m_port->Post<ViewOptions::SetGraphicsModeWhenMoving>(3);
}

// This and the setters like it post the given value without reading or writing the option. The
// menu's switches go through kToggles in HandleCommand, which does both.
void UIViewWindow::SetHeadlight(bool on)
{
    m_port->Post<ViewOptions::SetHeadlight>(on);
}
void UIViewWindow::SetFullColor(bool on)
{
    m_port->Post<ViewOptions::SetFullColor>(on);
}
void UIViewWindow::SetDithering(bool on)
{
    m_port->Post<ViewOptions::SetDithering>(on);
}
void UIViewWindow::SetHighQualityText(bool on)
{
    m_port->Post<ViewOptions::SetHighQualityText>(on);
}
void UIViewWindow::SetPreventCollisions(bool on)
{
    m_port->Post<ViewOptions::SetPreventCollisions>(on);
}
void UIViewWindow::SetLoadTextures(bool on)
{
    m_port->Post<ViewOptions::SetLoadTextures>(on);
}
void UIViewWindow::SetAutoRotate(bool on)
{
    m_port->Post<ViewOptions::SetAutoRotate>(on);
}
void UIViewWindow::NextViewpoint()
{
    m_port->Post<ViewOptions::NextViewpoint>();
}
void UIViewWindow::PreviousViewpoint()
{
    m_port->Post<ViewOptions::PreviousViewpoint>();
}
void UIViewWindow::StraightenUp()
{
    m_port->Post<ViewOptions::StraightenUp>();
}
void UIViewWindow::ViewAll()
{
    // Serves the menu's Zoom Out command.
    m_port->Post<ViewOptions::ViewAll>();
}
void UIViewWindow::RestoreView()
{
    m_port->Post<ViewOptions::RestoreView>();
}

void UIViewWindow::SetNavigationMode(int32_t mode, bool post)
{
    // Without post the mode is not used and only the buttons are refreshed. The current mode
    // option is not written here; HandleCommand stores it before calling.
    if (post)
        m_port->Post<ViewOptions::SetNavigationMode>(mode);
    m_owner->UpdateModeButtons();
}

void UIViewWindow::ShowConsole(bool show)
{
    m_owner->ShowConsole(show);
}

// Commands.

bool UIViewWindow::OnCommand(int32_t id)
{
    // The window's own commands come first, and the target sees only what HandleCommand declines.
    // Show Navigation Bar has no case there, so its choice is passed on; without a target the
    // answer is false.
    if (HandleCommand(id))
        return true;
    return m_commandTarget && m_commandTarget->OnViewCommand(id);
}

void UIViewWindow::PostCommand(int32_t id)
{
    // Runs after the handler now on the stack has returned. With the window as context, Qt drops
    // the call if the window is deleted first. The answer of OnCommand is lost.
    QMetaObject::invokeMethod(
        this, [this, id] { OnCommand(id); }, Qt::QueuedConnection);
}

// True means that the id belongs to this window, not that anything happened. Options are written
// before the request is posted.
bool UIViewWindow::HandleCommand(int32_t id)
{
    UIOptions& options = *m_options;
    const bool allowed[] = { m_walkAllowed, m_panAllowed, m_turnAllowed, m_rollAllowed,
        m_goToAllowed, m_studyAllowed };
    for (size_t i = 0; i < std::size(kModeCommands); ++i) {
        if (kModeCommands[i].id == id) {
            // The menu disables a forbidden mode, but a key or button can still send its id. It is
            // then claimed without effect, so it does not reach the command target either.
            if (allowed[i]) {
                options.SetCurrentMode(kModeCommands[i].mode);
                SetNavigationMode(kModeCommands[i].mode, true);
            }
            return true;
        }
    }
    if (id >= kSpeedVerySlow && id <= kSpeedVeryFast) {
        // The offset serves as both option value and table index: kSpeedVerySlow + 1 stores 1 and
        // posts 0.25.
        const int32_t speed = id - kSpeedVerySlow;
        options.SetNavigationSpeed(speed);
        m_port->Post<ViewOptions::SetNavigationSpeed>(kSpeedFactors[speed]);
        return true;
    }
    // The whole range is claimed, even ids beyond the present viewpoints, which OnViewpointCommand
    // then ignores.
    if (id >= kFirstViewpoint && id <= kLastViewpoint) {
        OnViewpointCommand(id);
        return true;
    }
    // The switches: the new value is the opposite of the effective option.
    struct Toggle {
        int32_t id;
        int32_t (UIOptions::*get)() const;
        int32_t (UIOptions::*set)(int32_t);
        void (*post)(BrowserPort&, bool);
    };
    // One row ties a command to its option's getter and setter and to the request that tells the
    // browser, so a further plain switch needs only a row here, plus a menu item if it is to be
    // shown.
    static constexpr Toggle kToggles[] = {
        { kHeadlight, &UIOptions::GetHeadlight, &UIOptions::SetHeadlight,
            &PostSwitch<ViewOptions::SetHeadlight> },
        { kFullColor, &UIOptions::GetFullColor, &UIOptions::SetFullColor,
            &PostSwitch<ViewOptions::SetFullColor> },
        { kDithering, &UIOptions::GetDithering, &UIOptions::SetDithering,
            &PostSwitch<ViewOptions::SetDithering> },
        { kHighQualityText, &UIOptions::GetHighQualityText, &UIOptions::SetHighQualityText,
            &PostSwitch<ViewOptions::SetHighQualityText> },
        { kPreventCollisions, &UIOptions::GetPreventCollisions, &UIOptions::SetPreventCollisions,
            &PostSwitch<ViewOptions::SetPreventCollisions> },
        { kLoadTextures, &UIOptions::GetLoadTextures, &UIOptions::SetLoadTextures,
            &PostSwitch<ViewOptions::SetLoadTextures> },
    };
    for (const Toggle& toggle : kToggles) {
        if (toggle.id == id) {
            // Any nonzero option counts as on. A value of 1 therefore gives false, which is both
            // stored and posted, keeping option and browser in step.
            const bool on = (options.*toggle.get)() == 0;
            (options.*toggle.set)(on);
            toggle.post(*m_port, on);
            return true;
        }
    }
    switch (id) {
    case kStraightenUp:
        StraightenUp();
        return true;
    case kRestore:
        RestoreView();
        return true;
    case kNextViewpoint:
        NextViewpoint();
        return true;
    case kPreviousViewpoint:
        PreviousViewpoint();
        return true;
    case kZoomOut:
        ViewAll();
        return true;
    case kViewpointPopup:
        ShowViewpointPopup();
        return true;
    case kSmooth:
        // The number stored must be the one the setter below posts, since PrepareMenu derives the
        // check marks from the option alone. The same holds for the other shading cases.
        options.SetRenderQuality(2);
        SetSmoothShading();
        return true;
    case kFlat:
        options.SetRenderQuality(1);
        SetFlatShading();
        return true;
    case kWireFrame:
        options.SetRenderQuality(0);
        SetWireFrame();
        return true;
    case kSmoothWhenMoving:
        options.SetRenderQualityWhenMoving(2);
        SetSmoothShadingWhenMoving();
        return true;
    case kFlatWhenMoving:
        options.SetRenderQualityWhenMoving(1);
        SetFlatShadingWhenMoving();
        return true;
    case kWireFrameWhenMoving:
        options.SetRenderQualityWhenMoving(0);
        SetWireFrameWhenMoving();
        return true;
    case kNoChangeWhenMoving:
        options.SetRenderQualityWhenMoving(3);
        SetNoChangeWhenMoving();
        return true;
    case kToggleConsole:
        m_owner->ToggleConsole();
        return true;
    case kShowConsole:
        m_owner->ShowConsole(true);
        return true;
    case kAbout:
        m_owner->ShowAbout();
        return true;
    case kHomePage:
        // With links disabled the command is still claimed, so it does nothing and is not offered
        // to the command target.
        if (options.linkEnabled != 0)
            NavigateUrl(LoadUIString(kStrHomePageUrl));
        return true;
    case kHardwarePage:
        NavigateUrl(LoadUIString(kStrHardwarePageUrl));
        return true;
    case kPrint:
        m_owner->PostPrint();
        return true;
    case kHelpIndex:
        OpenHelpPage("helpindex.html");
        return true;
    case kHelpLicense:
        OpenHelpPage("license.html");
        return true;
    case kHelpReleaseNotes:
        OpenHelpPage("rel-notes.html");
        return true;
    case kHelpTourGuide:
        OpenHelpPage("tourguideopen.html");
        return true;
    case kHelpFaq:
        OpenHelpPage("faq.html");
        return true;
    case kHelpDeveloperGuide:
        OpenHelpPage("devguide.html");
        return true;
    case kHelpFeedback:
        OpenHelpPage("feedback.html");
        return true;
    // Claimed on purpose without effect, which keeps it from the command target.
    case kNothing:
        return true;
    // False makes OnCommand try the command target.
    default:
        return false;
    }
}

// Modifiers must match exactly, so Ctrl+Alt+Shift+W is not taken as Walk. A matching key counts as
// handled whatever OnCommand answers.
bool UIViewWindow::HandleAccelerator(QKeyEvent* event)
{
    // Keys of the numeric pad carry an extra modifier; dropping it lets the pad's Enter and Page
    // keys work like the main ones.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const int key = event->key();
    int32_t id = 0;
    if (modifiers == (Qt::ControlModifier | Qt::ShiftModifier)) {
        switch (key) {
        case Qt::Key_W:
            id = kWalk;
            break;
        case Qt::Key_P:
            id = kPan;
            break;
        case Qt::Key_T:
            id = kTurn;
            break;
        case Qt::Key_R:
            id = kRoll;
            break;
        case Qt::Key_G:
            id = kGoTo;
            break;
        case Qt::Key_S:
            id = kStudy;
            break;
        case Qt::Key_U:
            id = kStraightenUp;
            break;
        case Qt::Key_Z:
            id = kZoomOut;
            break;
        case Qt::Key_E:
            id = kRestore;
            break;
        default:
            break;
        }
    } else if (modifiers == Qt::NoModifier) {
        if (key == Qt::Key_F1)
            id = kHelpIndex;
        else if (key == Qt::Key_PageDown)
            id = kNextViewpoint;
        else if (key == Qt::Key_PageUp)
            id = kPreviousViewpoint;
    } else if (modifiers == Qt::AltModifier && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
        // HandleCommand has no case for this id, so OnCommand hands it to the command target.
        id = kWorldProperties;
    }
    // Zero stands for no match, so no command bound to a key may have the id 0.
    if (id == 0)
        return false;
    OnCommand(id);
    return true;
}

// The component is looked up on every call, since it may depend on the engine being reachable.
// While there is none, the request is dropped silently.
void UIViewWindow::NavigateUrl(std::string_view url)
{
    // A page opens in a new window of the container, by the UI-side component's URL rule.
    if (UIComponent* ui = m_services.UI())
        ui->Post<UIRequest::NavigateUrl>(
            m_browserKey, url, NavigationParameters { "target=_blank" }, NavigationSource::Control);
}

void UIViewWindow::OpenHelpFile(std::string_view path)
{
    if (UIComponent* ui = m_services.UI())
        ui->Post<UIConsole::ConsoleLine>(kSeverityInfo,
            "There is no viewer for the help file " + std::string(path)
                + "; HTML help pages open in the web browser.");
}

// Chooses between three sources. Outside user mode the page is ignored and the general help file
// is named on the console. In user mode a configured help file replaces every page, whichever was
// asked for; only without one does the page come from the help directory.
void UIViewWindow::OpenHelpPage(std::string_view page)
{
    if (!m_userMode) {
        OpenHelpFile(m_helpDirectory + "/OrbiskHelp.hlp");
        return;
    }
    const std::string& userFile = m_options->userHelpFile;
    std::string target;
    if (!userFile.empty()) {
        // The length check comes first because subtracting 4 from a shorter size would wrap round
        // and make substr throw. A name such as "a.h" gives an empty ending and is treated as a
        // page.
        std::string ending = userFile.size() >= 4 ? userFile.substr(userFile.size() - 4) : "";
        // Makes the test ignore case, so "Guide.HLP" is also taken as a help file. The lambda
        // takes an unsigned char because tolower is undefined for negative values, which bytes
        // outside ASCII can have in a plain char.
        std::transform(ending.begin(), ending.end(), ending.begin(),
            [](unsigned char c) { return char(std::tolower(c)); });
        if (ending == ".hlp") {
            OpenHelpFile(userFile);
            return;
        }
        target = userFile;
    } else {
        target = m_helpDirectory + "/" + std::string(page);
    }
    // The reference keeps the Url alive while its text is being passed on. When it yields no text,
    // the target is used as it stands.
    RefPtr<Url> url(new Url(target));
    NavigateUrl(url->GetText() ? url->GetText() : target);
}

} // namespace orbisk::control

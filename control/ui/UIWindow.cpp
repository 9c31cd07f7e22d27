/*
 * Joins the view window, the left and bottom dashboards, the options and the shared console into
 * one viewer window, and posts requests to the engine through its port. Most settings are written
 * to the options and passed on to the view window; changes made in the options come back through
 * the listener methods. SetOptions has to come before CreateContents, and calls that need a child
 * widget do nothing while it does not exist. Layout divides the area between bars and view, and
 * shows the bars only after OnWorldLoaded. The windows of the process share a list, the sheet
 * defaults and the console.
 */
#include "control/ui/UIWindow.h"

#include "control/ui/UIAboutDialog.h"
#include "control/ui/UIConsoleDialog.h"
#include "control/ui/UIModal.h"
#include "control/ui/UIOptionSheets.h"
#include "control/ui/UIPrint.h"
#include "control/ui/UIStrings.h"
#include "control/view/UIBottomDashboard.h"
#include "control/view/UICommands.h"
#include "control/view/UILeftDashboard.h"
#include "core/Assert.h"
#include "render/RenderSettings.h"
#include "runtime/BrowserApi.h"
#include "runtime/ConsoleReports.h"
#include "runtime/UIComponent.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>

#include <vector>

namespace orbisk::control {

namespace {

// The UI windows of the process, oldest first.
std::vector<UIWindow*>& LiveWindows()
{
    // Built on first use. The list owns nothing: the constructor appends a window and the
    // destructor erases it, so OnOptions never meets a destroyed one on its walk.
    static std::vector<UIWindow*> windows;
    return windows;
}

// Set while the Options sheet's acceleration reaches every control's options: one request for
// all browsers carries it to the engine, not one more per control.
bool g_settingAccelerationOfAll = false;

} // namespace

// Turns the size modes the two bars ask for into a pair that can stand together. A left bar that
// is neither full, mini nor mini alone hides both. Both are full only if both asked for it: kFull
// with kMini gives two minis, and kFull with kHidden gives a mini left bar alone. kMiniAlone is an
// input only and never comes back.
std::pair<int32_t, int32_t> CombineDashboardSizeModes(int32_t left, int32_t bottom)
{
    switch (left) {
    case UIDashboard::kFull:
        if (bottom == UIDashboard::kFull)
            return { UIDashboard::kFull, UIDashboard::kFull };
        if (bottom == UIDashboard::kMini)
            return { UIDashboard::kMini, UIDashboard::kMini };
        return { UIDashboard::kMini, UIDashboard::kHidden };
    case UIDashboard::kMini:
        if (bottom == UIDashboard::kFull || bottom == UIDashboard::kMini)
            return { UIDashboard::kMini, UIDashboard::kMini };
        return { UIDashboard::kMini, UIDashboard::kHidden };
    case UIDashboard::kMiniAlone:
        return { UIDashboard::kMini, UIDashboard::kHidden };
    default:
        return { UIDashboard::kHidden, UIDashboard::kHidden };
    }
}

UIWindow::UIWindow(BrowserKey host, QWidget* parent, Services services)
    : QWidget(parent)
    , m_port(services.port)
    , m_viewServices(services.view)
    , m_host(host)
    , m_registrySubkey(LoadUIString(kStrRegistrySubkey))
{
    ORBISK_ASSERT(m_port && "a UI window posts through its browser's port");
    m_viewServices.port = m_port.Get();
    // Qt will not clear the background before a paint, so paintEvent has to fill the whole
    // rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Tested before this window joins the list, so the first live window loads the shared
    // defaults; one created after all others have gone loads them again.
    if (LiveWindows().empty())
        LoadSheetDefaultsAndHelpDirectory();
    LiveWindows().push_back(this);
}

// Unhooks the window from objects that outlast this body: the bars are child widgets, which Qt
// deletes only in the QWidget destructor, and the options and the UI component know this window by
// pointer.
UIWindow::~UIWindow()
{
    if (m_leftBar)
        m_leftBar->RemoveListener(this);
    if (m_bottomBar)
        m_bottomBar->RemoveListener(this);
    if (m_options)
        m_options->RemoveListener(this);
    if (UIComponent* ui = m_viewServices.UI())
        ui->UnregisterUIWindow(this);
    std::erase(LiveWindows(), this);
}

int UIWindow::LiveCount()
{
    return int(LiveWindows().size());
}

// The console's position is loaded from this key and the Options sheet's settings are saved to it,
// so a change here moves both.
std::string UIWindow::GetMainKeyPath() const
{
    return "software\\" + m_registrySubkey + "\\Main";
}

// Null is accepted, and the next Layout then hides the dashboard. If the new options have the
// dashboard off, a visible one is taken down before the window starts to listen to them.
void UIWindow::SetOptions(UIOptions* options)
{
    m_options = options;
    if (!m_options)
        return;
    if (!m_options->GetDashboardOn())
        ShowDashboard(false);
    m_options->AddListener(this);
}

// The options must be set, since the view window takes them by reference. Children left from
// before are deleted first; std::exchange nulls each pointer before the delete, so null checks
// elsewhere hold while a child is going.
int UIWindow::CreateContents()
{
    ORBISK_ASSERT(m_options && "the options come before the contents");
    delete std::exchange(m_leftBar, nullptr);
    delete std::exchange(m_bottomBar, nullptr);
    m_leftBar = new UILeftDashboard(this);
    m_leftBar->setObjectName(QStringLiteral("leftBar"));
    m_leftBar->AddListener(this);
    m_bottomBar = new UIBottomDashboard(this);
    m_bottomBar->setObjectName(QStringLiteral("bottomBar"));
    m_bottomBar->AddListener(this);

    delete std::exchange(m_viewWindow, nullptr);
    m_viewWindow = new UIViewWindow(*this, this, *m_options, m_viewServices);
    m_viewWindow->setObjectName(QStringLiteral("viewWindow"));
    // Until the first layout the view fills the window: the engine's view starts at that size.
    m_viewWindow->setGeometry(rect());
    for (QWidget* child : std::initializer_list<QWidget*> { m_viewWindow, m_leftBar, m_bottomBar })
        child->installEventFilter(this);

    m_topLevelWindow = window();
    if (UIComponent* ui = m_viewServices.UI())
        ui->RegisterUIWindow(this, m_topLevelWindow);

    // The engine gets a snapshot: a fresh record is filled from the options and moved into the
    // message.
    auto settings = std::make_shared<RenderSettings>();
    m_options->ToRenderSettings(*settings);
    QSize client = m_viewWindow->size();
    m_port->Post<BrowserControl::AttachView>(m_viewWindow->GetPresentTarget(),
        int32_t(client.width()), int32_t(client.height()), std::move(settings));

    m_viewWindow->Initialize(HelpDirectory(), this, m_host);
    // No viewpoint is known yet; AddViewpoint turns these buttons on with the first one.
    m_bottomBar->EnableButton(kNextViewpoint, false);
    m_bottomBar->EnableButton(kPreviousViewpoint, false);

    // Layout is called directly because Resize returns early on an unchanged size, and the new
    // children still have to be placed.
    m_width = width();
    m_height = height();
    Layout();

    UIConsoleDialog::LoadConsoleRect(GetMainKeyPath());
    UIConsoleDialog::AddRef();
    m_hasConsoleReference = true;

    m_viewWindow->show();
    m_viewWindow->setFocus();
    return 0;
}

void UIWindow::DestroyContents()
{
    // Clearing the flag in the same step keeps a second call from releasing a console reference
    // that this window no longer holds.
    if (std::exchange(m_hasConsoleReference, false))
        UIConsoleDialog::Release();
    if (m_leftBar) {
        m_leftBar->RemoveListener(this);
        delete std::exchange(m_leftBar, nullptr);
    }
    if (m_bottomBar) {
        m_bottomBar->RemoveListener(this);
        delete std::exchange(m_bottomBar, nullptr);
    }
    delete std::exchange(m_viewWindow, nullptr);
}

void UIWindow::MakeCurrentInFrame()
{
    if (UIComponent* ui = m_viewServices.UI())
        ui->SetLastFocusedWindow(this);
}

void UIWindow::ShowStatusMessage(int32_t stringId)
{
    // Only the low 16 bits form the string id: 40162 passed as the negative 16-bit value -25374
    // comes out as 40162 again.
    ShowStatusText(LoadUIString(stringId & 0xFFFF));
}

void UIWindow::SetDescription(std::string_view text)
{
    m_description = text;
    RefreshStatusText();
}

// The console gets the low byte of the flags, and the kSeverityBringUp bit separately as a yes or
// no. A null text becomes an empty optional, which keeps it distinct from an empty string.
void UIWindow::ReportMessage(int32_t flags, std::string_view sourceUrl, int32_t line,
    int32_t scriptStartLine, int32_t stringId, const char* text)
{
    std::optional<std::string_view> given;
    if (text)
        given = text;
    UIConsoleDialog::AddMessage(flags & 0xFF,
        FormatReportLine(flags, sourceUrl, line, scriptStartLine, stringId, given),
        (flags & kSeverityBringUp) != 0);
}

void UIWindow::SetUserMode(bool runMode)
{
    if (m_viewWindow)
        m_viewWindow->SetUserMode(runMode);
}

// Runs the UI component's queue and Qt's events in turn until OnWorldLoaded sets m_worldReady.
// False means that the limit passed; true also covers a window destroyed during the wait, so it
// does not prove that the window still exists. A limit of 0 still gives the queue one run, because
// the clock is checked after it.
bool UIWindow::PumpUntilReady(std::optional<std::chrono::milliseconds> limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit.value_or(std::chrono::hours(0));
    // The window may go while the queue and the events run.
    QPointer<UIWindow> self(this);
    while (self && !m_worldReady) {
        if (UIComponent* ui = m_viewServices.UI())
            ui->Run();
        // Run may have destroyed this window, so self is tested before the member is read; the
        // loop condition and the return keep the same order.
        if (!self || m_worldReady)
            break;
        if (limit && std::chrono::steady_clock::now() >= deadline)
            return false;
        // The view window's queue timer wakes the wait at least every 20 ms.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return !self || m_worldReady;
}

void UIWindow::SetViewpointByName(std::string_view name)
{
    if (m_viewWindow)
        m_viewWindow->SelectViewpointByName(name);
}

std::string UIWindow::GetViewpointName() const
{
    std::string name;
    if (m_viewWindow)
        m_viewWindow->GetCurrentViewpointName(name);
    return name;
}

bool UIWindow::IsConsoleVisible() const
{
    return UIConsoleDialog::IsConsoleVisible();
}

void UIWindow::NextViewpoint()
{
    if (m_viewWindow)
        m_viewWindow->NextViewpoint();
}

void UIWindow::PreviousViewpoint()
{
    if (m_viewWindow)
        m_viewWindow->PreviousViewpoint();
}

void UIWindow::StraightenUp()
{
    if (m_viewWindow)
        m_viewWindow->StraightenUp();
}

void UIWindow::ViewAll()
{
    if (m_viewWindow)
        m_viewWindow->ViewAll();
}

void UIWindow::RestoreView()
{
    if (m_viewWindow)
        m_viewWindow->RestoreView();
}

void UIWindow::ShowAbout()
{
    RunModal(new UIAboutDialog(
        m_host, m_viewWindow ? static_cast<QWidget*>(m_viewWindow) : this, m_port.Get()));
}

// The options go first: the buttons and the cursor follow the view window, which
// OnNavigationModeChanged brings to the new mode.
void UIWindow::SetNavigationMode(int32_t mode)
{
    if (m_options)
        m_options->SetCurrentMode(mode);
    UpdateModeButtons();
    UpdateCursor();
}

// Walk or fly enables walking, turning and go-to; pan and roll need fly, study needs examine, and
// any enables all six. With walk alone, kWalk, kTurn and kGoTo are on and kPan, kRoll and kStudy
// are off. The none flag turns off the five bottom buttons and is kept, since AddViewpoint and
// ShowDashboard consult it later.
void UIWindow::SetNavigationTypes(bool walk, bool fly, bool examine, bool none, bool any)
{
    m_navigationNone = none;
    if (m_leftBar) {
        bool walkOrFly = walk || fly || any;
        m_leftBar->EnableButton(kWalk, walkOrFly);
        m_leftBar->EnableButton(kTurn, walkOrFly);
        m_leftBar->EnableButton(kGoTo, walkOrFly);
        m_leftBar->EnableButton(kPan, fly || any);
        m_leftBar->EnableButton(kRoll, fly || any);
        m_leftBar->EnableButton(kStudy, examine || any);
    }
    if (m_bottomBar) {
        m_bottomBar->EnableButton(kZoomOut, !none);
        m_bottomBar->EnableButton(kStraightenUp, !none);
        m_bottomBar->EnableButton(kRestore, !none);
        m_bottomBar->EnableButton(kNextViewpoint, !none && m_viewpointCount != 0);
        m_bottomBar->EnableButton(kPreviousViewpoint, !none && m_viewpointCount != 0);
    }
    if (m_options)
        m_options->SetDashboardAllowedByWorld(!none);
    if (m_viewWindow)
        m_viewWindow->SetNavigationTypes(walk, fly, examine, none, any);
}

void UIWindow::EnableHeadlightControl(bool enabled)
{
    if (m_viewWindow)
        m_viewWindow->EnableHeadlightControl(enabled);
}

void UIWindow::ApplyWorldHeadlight(bool on)
{
    // A headlight the user (or an earlier world) chose outranks the world's wish.
    if (m_viewWindow && !(m_options && m_options->IsHeadlightExplicit()))
        m_viewWindow->ApplyWorldHeadlight(on);
}

void UIWindow::UpdateCursor()
{
    if (m_viewWindow)
        m_viewWindow->UpdateCursor();
}

void UIWindow::SetBusy(bool overAnchor)
{
    if (m_viewWindow)
        m_viewWindow->SetPointerOverAnchor(overAnchor);
}

void UIWindow::SetOverAnchor(bool overSensor)
{
    if (m_viewWindow)
        m_viewWindow->SetPointerOverSensor(overSensor);
}

void UIWindow::AddViewpoint(std::string_view description)
{
    if (!m_viewWindow)
        return;
    m_viewWindow->AddViewpointMenuItem(description);
    // Only the first viewpoint switches the buttons on, so the count is tested before it goes up.
    // A world without navigation keeps them off, and SetNavigationTypes decides again from the
    // count.
    if (m_viewpointCount == 0 && m_bottomBar) {
        m_bottomBar->EnableButton(kNextViewpoint, !m_navigationNone);
        m_bottomBar->EnableButton(kPreviousViewpoint, !m_navigationNone);
    }
    ++m_viewpointCount;
}

void UIWindow::ClearViewpoints()
{
    if (!m_viewWindow)
        return;
    m_viewWindow->ClearViewpointMenu();
    m_viewpointCount = 0;
    if (m_bottomBar) {
        m_bottomBar->EnableButton(kNextViewpoint, false);
        m_bottomBar->EnableButton(kPreviousViewpoint, false);
    }
}

void UIWindow::SetViewpointNeighbours(std::string_view next, std::string_view previous)
{
    m_nextViewpointName = next;
    m_previousViewpointName = previous;
    if (m_viewWindow)
        m_viewWindow->SetViewpointNeighbours(next, previous);
}

void UIWindow::HideSplash()
{
    if (m_viewWindow)
        m_viewWindow->EndSplash();
}

// OnRenderQualityChanged calls the view window directly rather than this method, so a change
// reported by the options is not written back to them. The other quality setters below, with their
// moving variants, work the same way.
void UIWindow::SetSmoothShading()
{
    if (m_options)
        m_options->SetRenderQuality(2);
    if (m_viewWindow)
        m_viewWindow->SetSmoothShading();
}

void UIWindow::SetFlatShading()
{
    if (m_options)
        m_options->SetRenderQuality(1);
    if (m_viewWindow)
        m_viewWindow->SetFlatShading();
}

void UIWindow::SetWireFrame()
{
    if (m_options)
        m_options->SetRenderQuality(0);
    if (m_viewWindow)
        m_viewWindow->SetWireFrame();
}

void UIWindow::SetSmoothShadingWhenMoving()
{
    if (m_options)
        m_options->SetRenderQualityWhenMoving(2);
    if (m_viewWindow)
        m_viewWindow->SetSmoothShadingWhenMoving();
}

void UIWindow::SetFlatShadingWhenMoving()
{
    if (m_options)
        m_options->SetRenderQualityWhenMoving(1);
    if (m_viewWindow)
        m_viewWindow->SetFlatShadingWhenMoving();
}

void UIWindow::SetWireFrameWhenMoving()
{
    if (m_options)
        m_options->SetRenderQualityWhenMoving(0);
    if (m_viewWindow)
        m_viewWindow->SetWireFrameWhenMoving();
}

void UIWindow::SetNoChangeWhenMoving()
{
    if (m_options)
        m_options->SetRenderQualityWhenMoving(3);
    if (m_viewWindow)
        m_viewWindow->SetNoChangeWhenMoving();
}

void UIWindow::SetFullColor(bool on)
{
    if (m_options)
        m_options->SetFullColor(on);
    if (m_viewWindow)
        m_viewWindow->SetFullColor(on);
}

void UIWindow::SetDithering(bool on)
{
    if (m_options)
        m_options->SetDithering(on);
    if (m_viewWindow)
        m_viewWindow->SetDithering(on);
}

void UIWindow::SetPreventCollisions(bool on)
{
    if (m_options)
        m_options->SetPreventCollisions(on);
    if (m_viewWindow)
        m_viewWindow->SetPreventCollisions(on);
}

void UIWindow::SetHighQualityText(bool on)
{
    if (m_options)
        m_options->SetHighQualityText(on);
    if (m_viewWindow)
        m_viewWindow->SetHighQualityText(on);
}

void UIWindow::SetAutoRotate(bool on)
{
    if (m_options)
        m_options->SetAutoRotate(on);
    if (m_viewWindow)
        m_viewWindow->SetAutoRotate(on);
}

// The mode is read from the view window, not from the options. Each button in kModeCommands is
// checked or cleared in one pass, so the old check mark goes without being remembered.
void UIWindow::UpdateModeButtons()
{
    if (!m_leftBar || !m_viewWindow)
        return;
    int32_t mode = m_viewWindow->GetNavigationMode();
    for (const ModeCommand& button : kModeCommands)
        m_leftBar->CheckButton(button.id, button.mode == mode);
}

bool UIWindow::IsDashboardVisible() const
{
    return (m_leftBar && m_leftBar->isVisible()) || (m_bottomBar && m_bottomBar->isVisible());
}

void UIWindow::SetNavigationModeFromUser(int32_t mode, bool post)
{
    if (m_viewWindow)
        m_viewWindow->SetNavigationMode(mode, post);
}

void UIWindow::ShowNextViewpointStatus()
{
    // With a next viewpoint named Entry this reads "Moves to the next viewpoint (Entry)".
    ShowStatusText(FormatUIString(kStrNextViewpointStatus, m_nextViewpointName));
}

void UIWindow::ShowPreviousViewpointStatus()
{
    ShowStatusText(FormatUIString(kStrPreviousViewpointStatus, m_previousViewpointName));
}

bool UIWindow::OnCommand(int32_t id)
{
    switch (id) {
    case UIWindow::kOptionsCommand:
        OnOptions();
        return true;
    case kShowDashboard:
        OnToggleDashboard();
        return true;
    case kWorldProperties:
        OnWorldProperties();
        return true;
    default:
        return false;
    }
}

void UIWindow::OnToggleDashboard()
{
    if (m_options)
        ShowDashboard(m_options->GetDashboardOn() == 0);
}

// Nothing is assigned or posted here unless the sheet is accepted. Then the whole options object
// is replaced and one complete settings record goes to the engine, not a message per value.
void UIWindow::OnWorldProperties()
{
    if (!m_options)
        return;
    const auto sheet = RunModal(new UIWorldPropertiesSheet(
        *m_options, QString::fromStdString(FormatUIString(kStrPropertiesFor, "object")), this));
    if (!sheet || sheet->result() != QDialog::Accepted)
        return;
    *m_options = sheet->GetOptions();
    auto settings = std::make_shared<RenderSettings>();
    m_options->ToRenderSettings(*settings);
    m_port->Post<ViewOptions::SetRenderSettings>(std::move(settings));
}

// Edits the defaults that all windows share. An accepted sheet always sends auto-rotate, but
// acceleration and joystick only when they changed. The defaults are then saved whole, even if no
// value differs.
void UIWindow::OnOptions()
{
    UIOptions& defaults = SheetDefaultOptions();
    // Copied out now, because defaults refers to the shared object that an accepted sheet
    // overwrites.
    int32_t oldAcceleration = defaults.GetUseAcceleration();
    int32_t oldJoystick = defaults.GetJoystick();
    const auto sheet = RunModal(new UIOptionsSheet(defaults, this));
    if (!sheet || sheet->result() != QDialog::Accepted)
        return;
    defaults = sheet->GetOptions();
    int32_t autoRotate = defaults.GetAutoRotate();
    if (m_options)
        m_options->SetAutoRotate(autoRotate);
    m_port->Post<ViewOptions::SetAutoRotateAll>(autoRotate != 0);
    if (defaults.GetUseAcceleration() != oldAcceleration) {
        // Every control's own options take the new value too: a settings record that one of
        // them sends later must not switch its browser back.
        g_settingAccelerationOfAll = true;
        for (UIWindow* window : LiveWindows()) {
            if (window->m_options)
                window->m_options->SetUseAcceleration(defaults.GetUseAcceleration());
        }
        g_settingAccelerationOfAll = false;
        m_port->Post<ViewOptions::SetUseAccelerationAll>(defaults.GetUseAcceleration() != 0);
    }
    if (defaults.GetJoystick() != oldJoystick) {
        if (m_options)
            m_options->SetJoystick(defaults.GetJoystick());
        m_port->Post<ViewOptions::SetJoystickAll>(defaults.GetJoystick() != 0);
    }
    UIConsoleDialog::ReportSettingsSave(defaults.SaveToRegistry(GetMainKeyPath()));
}

// Captures the client area, then writes a BMP file when a path is given and prints one best-fit
// page otherwise. An empty window gives no capture, and nothing happens.
void UIWindow::OnPrintOrCopy(const QString& path)
{
    std::optional<PackedDib> capture = CaptureWindowDib(this, 2);
    if (!capture)
        return;
    if (!path.isEmpty())
        SaveDibToFile(*capture, path);
    else
        PrintWindowImage(*capture, PrintPlacement::kBestFit, 1, 1, QStringLiteral("World"));
}

void UIWindow::PostPrintOrCopy()
{
    // Queued, so the capture starts from the event loop after the caller has returned; with this
    // as the context, Qt drops the call if the window is destroyed first.
    QMetaObject::invokeMethod(
        this, [this] { OnPrintOrCopy(); }, Qt::QueuedConnection);
}

void UIWindow::ShowConsoleSeverity(int severity)
{
    if (m_bottomBar)
        m_bottomBar->ShowConsoleSeverity(severity);
}

// Setting m_worldReady ends PumpUntilReady. m_worldLoaded must be set before Layout, which keeps
// the dashboard hidden without it.
void UIWindow::OnWorldLoaded()
{
    m_worldReady = true;
    m_worldLoaded = true;
    Layout();
    if (m_viewWindow && m_options)
        m_viewWindow->SetHeadlight(m_options->GetHeadlight() != 0);
}

bool UIWindow::IsNavigationModeForced() const
{
    return m_options && m_options->IsNavigationModeForced();
}

void UIWindow::AnimateLogo(bool on)
{
    if (m_bottomBar)
        m_bottomBar->SetLogoAnimation(on);
}

void UIWindow::OnInvalidateControl()
{
    update();
    if (m_viewWindow)
        m_viewWindow->update();
}

// Sends each setting through the method that also updates the options. On/off settings take any
// non-zero value as on; a quality outside 0 to 2, or a moving quality outside 0 to 3, changes
// nothing.
void UIWindow::OnBrowserSetting(BrowserSetting setting, int32_t value)
{
    const bool on = value != 0;
    switch (setting) {
    case BrowserSetting::kQuality:
        if (value == 2)
            SetSmoothShading();
        else if (value == 1)
            SetFlatShading();
        else if (value == 0)
            SetWireFrame();
        break;
    case BrowserSetting::kQualityWhenMoving:
        if (value == 2)
            SetSmoothShadingWhenMoving();
        else if (value == 1)
            SetFlatShadingWhenMoving();
        else if (value == 0)
            SetWireFrameWhenMoving();
        else if (value == 3)
            SetNoChangeWhenMoving();
        break;
    case BrowserSetting::kShowDashboard:
        ShowDashboard(on);
        break;
    case BrowserSetting::kFullColor:
        SetFullColor(on);
        break;
    case BrowserSetting::kDithering:
        SetDithering(on);
        break;
    case BrowserSetting::kPopupMenu:
        EnablePopupMenu(on);
        break;
    case BrowserSetting::kAutoRotate:
        SetAutoRotate(on);
        break;
    case BrowserSetting::kHighQualityText:
        SetHighQualityText(on);
        break;
    case BrowserSetting::kPreventCollisions:
        SetPreventCollisions(on);
        break;
    }
}

void UIWindow::ShowConsole(bool show)
{
    if (m_viewWindow)
        UIConsoleDialog::Show(show);
}

void UIWindow::ToggleConsole()
{
    UIConsoleDialog::Toggle();
}

// Applies only while the console is the active window. True means that the key was sent there, not
// that the console used it.
bool UIWindow::ForwardKeyToConsole(QKeyEvent* event)
{
    UIConsoleDialog* console = UIConsoleDialog::Instance();
    if (!console || !console->isVisible() || QApplication::activeWindow() != console)
        return false;
    QWidget* target = console->focusWidget() ? console->focusWidget() : console;
    // A new event is sent because the original is still being delivered, and the console's accept
    // or ignore would change its state.
    QKeyEvent copy(event->type(), event->key(), event->modifiers(), event->text(),
        event->isAutoRepeat(), static_cast<ushort>(event->count()));
    QApplication::sendEvent(target, &copy);
    return true;
}

void UIWindow::EnableSplashScreen(bool on)
{
    if (m_options)
        m_options->SetSplashScreenEnabled(on);
    if (m_viewWindow)
        m_viewWindow->EnableSplashScreen(on);
}

// Acts only when the request differs from m_dashboardActive, which Layout maintains. The option is
// written before Layout runs, because Layout reads it. Switching on also needs a world with
// navigation and the host's permission; before the first world it only sets the option, and the
// bars wait for OnWorldLoaded.
void UIWindow::ShowDashboard(bool on)
{
    if (!m_options)
        return;
    if (!on) {
        if (m_dashboardActive) {
            m_options->SetDashboardOn(0);
            Layout();
        }
        return;
    }
    if (!m_dashboardActive && !m_navigationNone && m_options->GetDashboardEnabled()) {
        m_options->SetDashboardOn(1);
        Layout();
    }
}

void UIWindow::EnablePopupMenu(bool on)
{
    if (m_options)
        m_options->SetPopupMenuEnabled(on);
    if (m_viewWindow)
        m_viewWindow->EnablePopupMenu(on);
}

void UIWindow::EnableNavigation(bool on)
{
    if (m_viewWindow)
        m_viewWindow->EnableNavigation(on);
}

void UIWindow::RegisterInputFilter(InputFilter* filter)
{
    if (m_viewWindow)
        m_viewWindow->SetInputFilter(filter);
}

void UIWindow::RegisterCursorFilter(CursorFilter* filter)
{
    if (m_viewWindow)
        m_viewWindow->SetCursorFilter(filter);
}

void UIWindow::OnRenderQualityChanged(UIOptions*, int32_t value)
{
    if (!m_viewWindow)
        return;
    if (value == 2)
        m_viewWindow->SetSmoothShading();
    else if (value == 1)
        m_viewWindow->SetFlatShading();
    else if (value == 0)
        m_viewWindow->SetWireFrame();
}

void UIWindow::OnHeadlightChanged(UIOptions*, int32_t value)
{
    if (m_viewWindow)
        m_viewWindow->SetHeadlight(value != 0);
}

void UIWindow::OnFullColorChanged(UIOptions*, int32_t value)
{
    if (m_viewWindow)
        m_viewWindow->SetFullColor(value != 0);
}

void UIWindow::OnDitheringChanged(UIOptions*, int32_t value)
{
    if (m_viewWindow)
        m_viewWindow->SetDithering(value != 0);
}

void UIWindow::OnLoadTexturesChanged(UIOptions*, int32_t value)
{
    if (m_viewWindow)
        m_viewWindow->SetLoadTextures(value != 0);
}

void UIWindow::OnUseAccelerationChanged(UIOptions*, int32_t value)
{
    if (g_settingAccelerationOfAll)
        return;
    m_port->Post<ViewOptions::SetUseAcceleration>(value != 0);
}

void UIWindow::OnHighQualityTextChanged(UIOptions*, int32_t value)
{
    if (m_viewWindow)
        m_viewWindow->SetHighQualityText(value != 0);
}

void UIWindow::OnPreventCollisionsChanged(UIOptions*, int32_t value)
{
    if (m_viewWindow)
        SetPreventCollisions(value != 0);
}

void UIWindow::OnAutoRotateChanged(UIOptions*, int32_t value)
{
    if (m_viewWindow)
        SetAutoRotate(value != 0);
}

// No message goes out for one control's joystick option; OnOptions posts the joystick choice for
// all browsers.
void UIWindow::OnJoystickChanged(UIOptions* options, int32_t value)
{
    UIOptionsListener::OnValueIgnored(options, value);
}

void UIWindow::OnRenderQualityWhenMovingChanged(UIOptions*, int32_t value)
{
    if (!m_viewWindow)
        return;
    switch (value) {
    case 0:
        m_viewWindow->SetWireFrameWhenMoving();
        break;
    case 1:
        m_viewWindow->SetFlatShadingWhenMoving();
        break;
    case 2:
        m_viewWindow->SetSmoothShadingWhenMoving();
        break;
    case 3:
        m_viewWindow->SetNoChangeWhenMoving();
        break;
    default:
        break;
    }
}

void UIWindow::OnNavigationModeChanged(UIOptions*, int32_t value)
{
    SetNavigationModeFromUser(value, true);
}

void UIWindow::OnNavigationModeForcedChanged(UIOptions*, int32_t)
{
    // The new value is not sent; it stays in the options, where IsNavigationModeForced reads it.
    m_port->Post<BrowserControl::ReapplyNavigationInfo>();
}

// Values 0 to 4 run from very slow to very fast; any other leaves the speed as it is.
void UIWindow::OnNavigationSpeedChanged(UIOptions*, int32_t value)
{
    if (!m_viewWindow)
        return;
    switch (value) {
    case 0:
        m_viewWindow->SetSpeedVerySlow();
        break;
    case 1:
        m_viewWindow->SetSpeedSlow();
        break;
    case 2:
        m_viewWindow->SetSpeedMedium();
        break;
    case 3:
        m_viewWindow->SetSpeedFast();
        break;
    case 4:
        m_viewWindow->SetSpeedVeryFast();
        break;
    default:
        break;
    }
}

void UIWindow::OnSplashScreenEnabledChanged(UIOptions* options, int32_t value)
{
    UIOptionsListener::OnValueIgnored(options, value);
}

void UIWindow::OnPopupMenuEnabledChanged(UIOptions*, int32_t value)
{
    EnablePopupMenu(value != 0);
}

void UIWindow::OnDashboardOnChanged(UIOptions*, int32_t value)
{
    ShowDashboard(value != 0);
}

// Permission alone does not bring the dashboard up: that takes ShowDashboard(true), or a later
// Layout with the on option still set.
void UIWindow::OnDashboardEnabledChanged(UIOptions*, int32_t value)
{
    if (value == 0)
        ShowDashboard(false);
}

// The two viewpoint buttons need a text with the neighbour's name filled in; the others show the
// plain text stored under the button's id. The mask is the one ShowStatusMessage uses.
void UIWindow::OnButtonHover(int32_t id)
{
    switch (id & 0xFFFF) {
    case kNextViewpoint:
        ShowNextViewpointStatus();
        break;
    case kPreviousViewpoint:
        ShowPreviousViewpointStatus();
        break;
    default:
        ShowStatusMessage(id);
        break;
    }
}

void UIWindow::OnButtonLeave(int32_t)
{
    RefreshStatusText();
}

int32_t UIWindow::OnButtonCommand(int32_t id, int32_t)
{
    if (m_viewWindow)
        m_viewWindow->PostCommand(id);
    return 1;
}

void UIWindow::Resize(int width, int height)
{
    // Without bars the new size is still recorded, although Layout then returns at once.
    if (width == m_width && height == m_height)
        return;
    m_width = width;
    m_height = height;
    Layout();
}

// The left bar takes its width first, the bottom bar gets the width that remains, and the view
// gets the rest. At 800 by 600, with a left bar 40 wide and a bottom bar 50 high, the bottom bar
// is offered 760 pixels from x 40, and the view becomes 760 by 550 at (40, 0).
void UIWindow::Layout()
{
    if (!m_leftBar || !m_bottomBar)
        return;
    int w = m_width;
    int h = m_height;
    int x = 0;
    // The host's DashboardEnabled counts before the first world too: a dashboard it switched off
    // never shows.
    if (m_options && m_options->GetDashboardOn() && m_options->GetDashboardEnabled()
        && m_worldLoaded) {
        QRect whole(0, 0, w, h);
        auto [leftMode, bottomMode] = CombineDashboardSizeModes(
            m_leftBar->GetSizeMode(whole), m_bottomBar->GetSizeMode(whole));
        m_leftBar->SetCornerVisible(bottomMode != UIDashboard::kHidden);
        // Hidden first, so a bar whose mode comes out as kHidden stays down. Its width is read
        // only after SetLayout has sized it.
        m_leftBar->hide();
        m_leftBar->SetLayout(whole, leftMode);
        if (leftMode != UIDashboard::kHidden) {
            m_leftBar->show();
            x = m_leftBar->width();
            w -= x;
        }
        m_bottomBar->hide();
        m_bottomBar->SetLayout(QRect(x, 0, w, h), bottomMode);
        if (bottomMode != UIDashboard::kHidden) {
            m_bottomBar->show();
            h -= m_bottomBar->height();
        }
        // Set even when both modes came out hidden: the dashboard still counts as on, and a later
        // resize can show the bars without ShowDashboard.
        m_dashboardActive = true;
    } else {
        m_leftBar->hide();
        m_bottomBar->hide();
        m_dashboardActive = false;
    }
    // A bar can be larger than a small window: 30 wide less a bar of 40 leaves -10, which becomes
    // 0.
    if (m_viewWindow)
        m_viewWindow->setGeometry(x, 0, std::max(0, w), std::max(0, h));
    QRect view(x, 0, std::max(0, w), std::max(0, h));
    m_leftBar->SetViewRect(view);
    m_bottomBar->SetViewRect(view);
}

void UIWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
}

void UIWindow::resizeEvent(QResizeEvent* event)
{
    Resize(event->size().width(), event->size().height());
}

// Sees the events of the view window and both bars, so a click or focus in one of them marks this
// window as the last used. Returning the base class's answer lets the event go on to the child.
bool UIWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::FocusIn)
        MakeCurrentInFrame();
    return QWidget::eventFilter(watched, event);
}

} // namespace orbisk::control

#include "control/ui/UIWindow.h"

#include "control/ui/UIStrings.h"
#include "runtime/ConsoleReports.h"

#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>

namespace orbisk::control {

namespace {

int g_liveUIWindowCount = 0;

} // namespace

UIWindow::UIWindow(BrowserKey host, QWidget* parent)
    : QWidget(parent)
    , m_host(host)
    , m_registrySubkey(LoadUIString(kStrRegistrySubkey))
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    ++g_liveUIWindowCount;
}

UIWindow::~UIWindow()
{
    --g_liveUIWindowCount;
}

int UIWindow::LiveCount() { return g_liveUIWindowCount; }

std::string UIWindow::GetMainKeyPath() const
{
    return "software\\" + m_registrySubkey + "\\Main";
}

void UIWindow::SetOptions(UIOptions* options) { m_options = options; }

int UIWindow::CreateContents() { return 0; }

void UIWindow::DestroyContents() { }

void UIWindow::MakeCurrentInFrame() { }

void UIWindow::ShowStatusMessage(int32_t stringId)
{
    ShowStatusText(LoadUIString(stringId & 0xFFFF));
}

void UIWindow::SetDescription(std::string_view text)
{
    m_description = text;
    RefreshStatusText();
}

void UIWindow::ReportMessage(int32_t flags, std::string_view sourceUrl, int32_t line,
    int32_t scriptStartLine, int32_t stringId, const char* text)
{
}

void UIWindow::SetUserMode(bool runMode) { }
void UIWindow::PumpUntilReady() { }
void UIWindow::SetViewpointByName(std::string_view name) { }
std::string UIWindow::GetViewpointName() const { return {}; }
bool UIWindow::IsConsoleVisible() const { return false; }
void UIWindow::NextViewpoint() { }
void UIWindow::PreviousViewpoint() { }
void UIWindow::StraightenUp() { }
void UIWindow::ViewAll() { }
void UIWindow::RestoreView() { }
void UIWindow::ShowAbout() { }
void UIWindow::SetNavigationMode(int32_t mode) { }
void UIWindow::SetNavigationTypes(bool walk, bool fly, bool examine, bool none, bool any) { }
void UIWindow::EnableHeadlightControl(bool enabled) { }
void UIWindow::ApplyWorldHeadlight(bool on) { }
void UIWindow::UpdateCursor() { }
void UIWindow::SetBusy(bool overAnchor) { }
void UIWindow::SetOverAnchor(bool overSensor) { }
void UIWindow::AddViewpoint(std::string_view description) { }
void UIWindow::ClearViewpoints() { }
void UIWindow::SetViewpointNeighbours(std::string_view next, std::string_view previous) { }
void UIWindow::HideSplash() { }
void UIWindow::SetSmoothShading() { }
void UIWindow::SetFlatShading() { }
void UIWindow::SetWireFrame() { }
void UIWindow::SetSmoothShadingWhenMoving() { }
void UIWindow::SetFlatShadingWhenMoving() { }
void UIWindow::SetWireFrameWhenMoving() { }
void UIWindow::SetNoChangeWhenMoving() { }
void UIWindow::SetFullColor(bool on) { }
void UIWindow::SetDithering(bool on) { }
void UIWindow::SetPreventCollisions(bool on) { }
void UIWindow::SetHighQualityText(bool on) { }
void UIWindow::SetAutoRotate(bool on) { }
void UIWindow::UpdateModeButtons() { }
bool UIWindow::IsDashboardVisible() const { return false; }
void UIWindow::SetNavigationModeFromUser(int32_t mode, bool post) { }
void UIWindow::ShowNextViewpointStatus() { }
void UIWindow::ShowPreviousViewpointStatus() { }
bool UIWindow::OnCommand(int32_t id) { return false; }
void UIWindow::OnToggleDashboard() { }
void UIWindow::OnOptions() { }
void UIWindow::OnWorldProperties() { }
void UIWindow::OnPrintOrCopy(const QString& path) { }
void UIWindow::PostPrintOrCopy() { }
void UIWindow::ShowConsoleSeverity(int severity) { }
void UIWindow::OnWorldLoaded() { }
bool UIWindow::IsNavigationModeForced() const { return false; }
void UIWindow::AnimateLogo(bool on) { }
void UIWindow::OnInvalidateControl() { }
void UIWindow::OnWorldRequest(const WorldRequest& request) { }
void UIWindow::ShowConsole(bool show) { }
void UIWindow::EnableSplashScreen(bool on) { }
void UIWindow::ShowDashboard(bool on) { }
void UIWindow::EnablePopupMenu(bool on) { }
void UIWindow::EnableNavigation(bool on) { }
void UIWindow::RegisterInputFilter(InputFilter* filter) { }
void UIWindow::RegisterCursorFilter(CursorFilter* filter) { }

void UIWindow::Resize(int width, int height)
{
    if (width == m_width && height == m_height)
        return;
    m_width = width;
    m_height = height;
    Layout();
}

void UIWindow::Layout() { }

void UIWindow::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
}

void UIWindow::resizeEvent(QResizeEvent* event)
{
    Resize(event->size().width(), event->size().height());
}

bool UIWindow::eventFilter(QObject* watched, QEvent* event)
{
    return QWidget::eventFilter(watched, event);
}

} // namespace orbisk::control

#pragma once

#include "control/ui/UIOptions.h"
#include "control/view/UIDashboardListener.h"
#include "control/view/UIViewOwner.h"
#include "control/view/UIViewWindow.h"
#include "runtime/UIShellWindow.h"

#include <QWidget>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace orbisk {
class RenderSettings;
}

namespace orbisk::control {

class UILeftDashboard;
class UIBottomDashboard;

// The modes applied to the left and the bottom bar (first, second) from the size modes that each
// says it fits.
std::pair<int32_t, int32_t> CombineDashboardSizeModes(int32_t left, int32_t bottom);

// What a UI window and its view window talk to; null members take the running engine.
struct UIWindowServices {
    // The browser's door, which the window's requests to the browser component go through.
    BrowserPort* port = nullptr;
    // The view window's, whose port is the UI window's; its UI-side component serves the UI
    // window too.
    UIViewWindow::Services view;
};

// The control's user-interface shell: a child widget that fills the control, hosts the 3-D view
// window and the two navigation bars, lays them out, forwards the control's user options to the
// view window and the engine, and carries out what the UI-side component tells the control's
// browser. The control owns it; it owns the view window and the bars from CreateContents to
// DestroyContents. UI thread only.
class UIWindow : public QWidget,
                 public orbisk::UIShellWindow,
                 public UIOptionsListener,
                 public UIDashboardListener,
                 public UIViewOwner {
public:
    using Services = UIWindowServices;
    // The command that opens the Options sheet. The control's own menu, keys and bars never send
    // it: a container offers it to its user, as a menu item or key of its own window.
    static constexpr int32_t kOptionsCommand = 40022;

    // host is the control: the browser key under which the engine knows this instance.
    explicit UIWindow(BrowserKey host, QWidget* parent = nullptr, Services services = {});
    ~UIWindow() override;
    UIWindow(const UIWindow&) = delete;
    UIWindow& operator=(const UIWindow&) = delete;

    // The options are the control's and outlive this window.
    void SetOptions(UIOptions* options);
    UIOptions* GetOptions() const { return m_options; }
    // Builds the bars, the view window and the engine's view; 0 on success.
    virtual int CreateContents();
    virtual void DestroyContents();
    virtual void MakeCurrentInFrame();
    virtual void ShowStatusMessage(int32_t stringId);
    virtual void RefreshStatusText() { }
    virtual void SetDescription(std::string_view text);
    void OnViewDoubleClick() override { }
    // A console line built from a report's parts (see FormatReportLine).
    virtual void ReportMessage(int32_t flags, std::string_view sourceUrl, int32_t line,
        int32_t scriptStartLine, int32_t stringId, const char* text);

    void SetUserMode(bool runMode);

    // Operations of the control.
    void ClearReady() { m_worldReady = false; }
    // The world asked for could not be read and the one shown stays: ready once it has loaded.
    void KeepShownWorld() { m_worldReady = m_worldLoaded; }
    // Runs the UI-side queue and Qt's events until the current world has loaded, or the time is
    // up (none: no limit); answers whether it has loaded.
    bool PumpUntilReady(std::optional<std::chrono::milliseconds> limit = std::nullopt);
    bool IsWorldReady() const { return m_worldReady; }
    void SetViewpointByName(std::string_view name);
    std::string GetViewpointName() const;
    bool IsConsoleVisible() const;
    void NextViewpoint();
    void PreviousViewpoint();
    void StraightenUp();
    void ViewAll();
    void RestoreView();
    void ShowAbout() override;

    // Operations the UI-side component's notices call.
    void SetNavigationMode(int32_t mode);
    void SetNavigationTypes(bool walk, bool fly, bool examine, bool none, bool any);
    void EnableHeadlightControl(bool enabled);
    void ApplyWorldHeadlight(bool on);
    void UpdateCursor();
    void SetBusy(bool overAnchor);
    void SetOverAnchor(bool overSensor);
    void SetWorldTitle(std::string_view title) { m_worldTitle = title; }
    void AddViewpoint(std::string_view description);
    void ClearViewpoints();
    void SetViewpointNeighbours(std::string_view next, std::string_view previous);
    void HideSplash();

    // The world's #BrowserSettings requests and their targets.
    void SetSmoothShading();
    void SetFlatShading();
    void SetWireFrame();
    void SetSmoothShadingWhenMoving();
    void SetFlatShadingWhenMoving();
    void SetWireFrameWhenMoving();
    void SetNoChangeWhenMoving();
    void SetFullColor(bool on);
    void SetDithering(bool on);
    void SetPreventCollisions(bool on);
    void SetHighQualityText(bool on);
    void SetAutoRotate(bool on);

    // What the view window and the bars use.
    void UpdateModeButtons() override;
    bool IsDashboardVisible() const override;
    void SetNavigationModeFromUser(int32_t mode, bool post);
    void ShowNextViewpointStatus();
    void ShowPreviousViewpointStatus();
    // A command the view window does not handle itself; false when this window does not either.
    bool OnCommand(int32_t id);
    void OnToggleDashboard();
    void OnOptions();
    void OnWorldProperties();
    // Captures this window's client area and prints it; with a path, saves it there as a BMP
    // file instead.
    void OnPrintOrCopy(const QString& path = {});
    // Posts OnPrintOrCopy to run after the current event.
    void PostPrintOrCopy();

    // orbisk::UIShellWindow, for the UI-side component.
    BrowserKey GetHost() const override { return m_host; }
    WindowHandle GetWindowHandle() const override { return this; }
    void ShowConsoleSeverity(int severity) override;
    void OnViewpointsCleared() override { ClearViewpoints(); }
    void OnViewpointAdded(std::string_view description) override { AddViewpoint(description); }
    void OnCurrentViewpointChanged(std::string_view next, std::string_view previous) override
    {
        SetViewpointNeighbours(next, previous);
    }
    void OnWorldTitle(std::string_view title) override { SetWorldTitle(title); }
    void OnSplashReset() override { HideSplash(); }
    void OnWorldLoaded() override;
    bool IsNavigationModeForced() const override;
    void OnDescription(std::string_view text) override { SetDescription(text); }
    void AnimateLogo(bool on) override;
    void OnNavigationTypes(bool walk, bool fly, bool examine, bool none, bool any) override
    {
        SetNavigationTypes(walk, fly, examine, none, any);
    }
    void OnNavigationMode(int32_t mode) override { SetNavigationMode(mode); }
    void OnHeadlightEnabled(bool enabled) override { EnableHeadlightControl(enabled); }
    void OnWorldHeadlight(bool on) override { ApplyWorldHeadlight(on); }
    void OnInvalidateControl() override;
    void OnCursorChanged() override { UpdateCursor(); }
    void OnAnchorHover(bool over) override { SetBusy(over); }
    void OnSensorHover(bool over) override { SetOverAnchor(over); }
    void OnBrowserSetting(BrowserSetting setting, int32_t value) override;
    void ShowStatusText(std::string_view text) override { }
    void ClearStatusText() override { RefreshStatusText(); }
    void ShowConsole(bool show) override;
    void EnableSplashScreen(bool on) override;
    void ShowDashboard(bool on) override;
    void EnablePopupMenu(bool on) override;
    void EnableNavigation(bool on) override;
    void RegisterInputFilter(InputFilter* filter) override;
    void RegisterCursorFilter(CursorFilter* filter) override;

    // UIOptionsListener: the control's options changed.
    void OnRenderQualityChanged(UIOptions* options, int32_t value) override;
    void OnHeadlightChanged(UIOptions* options, int32_t value) override;
    void OnFullColorChanged(UIOptions* options, int32_t value) override;
    void OnDitheringChanged(UIOptions* options, int32_t value) override;
    void OnLoadTexturesChanged(UIOptions* options, int32_t value) override;
    void OnUseAccelerationChanged(UIOptions* options, int32_t value) override;
    void OnHighQualityTextChanged(UIOptions* options, int32_t value) override;
    void OnPreventCollisionsChanged(UIOptions* options, int32_t value) override;
    void OnAutoRotateChanged(UIOptions* options, int32_t value) override;
    void OnJoystickChanged(UIOptions* options, int32_t value) override;
    void OnRenderQualityWhenMovingChanged(UIOptions* options, int32_t value) override;
    void OnNavigationModeChanged(UIOptions* options, int32_t value) override;
    void OnNavigationModeForcedChanged(UIOptions* options, int32_t value) override;
    void OnNavigationSpeedChanged(UIOptions* options, int32_t value) override;
    void OnSplashScreenEnabledChanged(UIOptions* options, int32_t value) override;
    void OnPopupMenuEnabledChanged(UIOptions* options, int32_t value) override;
    void OnDashboardOnChanged(UIOptions* options, int32_t value) override;
    void OnDashboardEnabledChanged(UIOptions* options, int32_t value) override;

    // UIDashboardListener: the bars' buttons.
    void OnButtonHover(int32_t id) override;
    void OnButtonLeave(int32_t id) override;
    int32_t OnButtonCommand(int32_t id, int32_t value) override;

    // UIViewOwner: what the view window asks of this window.
    bool OnViewCommand(int32_t id) override { return OnCommand(id); }
    void PostPrint() override { PostPrintOrCopy(); }
    void ToggleConsole() override;
    bool ForwardKeyToConsole(QKeyEvent* event) override;

    // State the tests and the control read.
    UIViewWindow* GetViewWindow() const { return m_viewWindow; }
    UILeftDashboard* GetLeftBar() const { return m_leftBar; }
    UIBottomDashboard* GetBottomBar() const { return m_bottomBar; }
    bool IsDashboardActive() const { return m_dashboardActive; }
    bool IsWorldLoaded() const { return m_worldLoaded; }
    const std::string& GetWorldTitle() const { return m_worldTitle; }
    const std::string& GetDescription() const { return m_description; }
    int32_t GetViewpointCount() const { return m_viewpointCount; }
    const std::string& GetRegistrySubkey() const { return m_registrySubkey; }
    // "software\" + the subkey + "\Main": where the options and the console rectangle live.
    std::string GetMainKeyPath() const;

    // The number of existing UI windows.
    static int LiveCount();

protected:
    // The last client size given; lays out again when it changed.
    void Resize(int width, int height);
    void Layout();
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    const RefPtr<BrowserPort> m_port;
    UIViewWindow::Services m_viewServices;
    BrowserKey m_host;
    UIViewWindow* m_viewWindow = nullptr;
    UILeftDashboard* m_leftBar = nullptr;
    UIBottomDashboard* m_bottomBar = nullptr;
    UIOptions* m_options = nullptr;
    int m_width = 0;
    int m_height = 0;
    std::string m_registrySubkey;
    WindowHandle m_topLevelWindow = nullptr;
    bool m_dashboardActive = false;
    bool m_worldLoaded = false;
    bool m_worldReady = false;
    std::string m_worldTitle;
    int32_t m_viewpointCount = 0;
    std::string m_nextViewpointName;
    std::string m_previousViewpointName;
    std::string m_description;
    bool m_navigationNone = false;
    bool m_hasConsoleReference = false;
};

} // namespace orbisk::control

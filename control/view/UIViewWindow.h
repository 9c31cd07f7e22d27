#pragma once

#include "control/view/JoystickSource.h"
#include "core/ErrorReporter.h"
#include "platform/sys/RefPtr.h"
#include "runtime/BrowserPort.h"
#include "runtime/UIFilters.h"

#include <QImage>
#include <QWidget>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

class QMenu;
class QAction;

namespace orbisk {
class RmPresentTarget;
class UIComponent;
}

namespace orbisk::control {

class UIOptions;
class UIViewOwner;

// Cursor identifiers: the system's arrow and wait cursors and the view's own pictures, each
// plain and ringed (shown over a pointing sensor). A cursor filter reads and writes these.
enum : int32_t {
    kCursorArrow = 32512,
    kCursorWait = 32514,
    kCursorGoTo = 162,
    kCursorGoToRinged = 163,
    kCursorWalk = 164,
    kCursorWalkRinged = 165,
    kCursorPan = 166,
    kCursorPanRinged = 167,
    kCursorRoll = 168,
    kCursorRollRinged = 169,
    kCursorTurn = 170,
    kCursorTurnRinged = 171,
    kCursorStudy = 172,
    kCursorStudyRinged = 173,
    kCursorAnchor = 175,
    kCursorAnchorRinged = 176,
    kCursorArrowRinged = 283,
};

// Starts and stops a view window's timers; tests drive them by hand. UI thread.
class UIViewTimers {
public:
    virtual ~UIViewTimers() = default;
    // Restarts the timer when it runs.
    virtual void Start(int32_t id, int32_t milliseconds) = 0;
    virtual void Kill(int32_t id) = 0;
};

// What a view window talks to besides its owner; null members take the real ones (the running
// engine, the system's joysticks, Qt timers).
struct UIViewServices {
    // The browser's door, which the window's requests to the browser component go through.
    BrowserPort* port = nullptr;
    // The UI-side component whose queue the window runs and which opens its pages; null: that of
    // the engine the port reaches (none while it reaches none).
    UIComponent* ui = nullptr;
    JoystickSource* joysticks = nullptr;
    UIViewTimers* timers = nullptr;

    UIComponent* UI() const;
};

// The window in which the engine draws one browser's world. It turns the user's pointer, keys
// and joysticks into requests to the browser component, runs the UI-side queue every 20 ms and
// when woken, shows the splash image until the first world has loaded, chooses the cursor, and
// owns the right-button menu and the viewpoint menu with their commands. Frames reach it from
// the browser thread through its present target (a copy of each finished frame) and are painted
// on the UI thread. The UI window creates, sizes and deletes it. UI thread, but for the present
// target and Wake.
class UIViewWindow : public QWidget {
    Q_OBJECT

public:
    // Timers of the window.
    enum Timer : int32_t { kQueueTimer = 1, kJoystickTimer = 2, kSplashTimer = 3 };

    using Timers = UIViewTimers;
    using Services = UIViewServices;

    // The options and the owner are borrowed and must outlive the window.
    UIViewWindow(UIViewOwner& owner, QWidget* parent, UIOptions& options, Services services = {});
    ~UIViewWindow() override;

    // Set-up by the UI window once the engine's view is attached.
    virtual int32_t Initialize(
        std::string_view helpDirectory, UIViewOwner* commandTarget, BrowserKey browserKey);
    virtual void EnablePopupMenu(bool on);
    void SetUserMode(bool runMode) { m_userMode = runMode; }
    // Where the engine presents this browser's frames: any thread may call it; it lives as long
    // as the process, so an engine view that outlives the window presents to nothing.
    RmPresentTarget* GetPresentTarget() const;
    BrowserKey GetBrowserKey() const { return m_browserKey; }

    // Splash and waiting.
    void EnableSplashScreen(bool on);
    void EndSplash();
    ORBISK_API bool IsSplashShowing() const;

    // Cursor state from the engine.
    void SetPointerOverAnchor(bool over);
    void SetPointerOverSensor(bool over);
    void UpdateCursor();
    // The cursor last set: one of the identifiers above, 0 before the first.
    int32_t GetCurrentCursor() const { return m_currentCursor; }

    void EnableNavigation(bool on) { m_navigationEnabled = on; }
    // Borrowed; null removes the filter.
    void SetInputFilter(InputFilter* filter) { m_inputFilter = filter; }
    void SetCursorFilter(CursorFilter* filter) { m_cursorFilter = filter; }
    int32_t GetNavigationMode() const;

    // The mode buttons, then one run of the UI-side queue (not from inside a run of this window).
    void RefreshDashboardState();
    // Any thread: asks the UI thread to refresh as soon as it can (the engine's wake event).
    void Wake();

    // What the world allows, from its NavigationInfo.
    void SetNavigationTypes(bool walk, bool fly, bool examine, bool none, bool any);
    void EnableHeadlightControl(bool enabled) { m_headlightItemEnabled = enabled; }
    void ApplyWorldHeadlight(bool on);

    // The viewpoint menus.
    void AddViewpointMenuItem(std::string_view description);
    void ClearViewpointMenu();
    bool SelectViewpointByName(std::string_view name);
    // Empty (and false) when there are no viewpoints.
    bool GetCurrentViewpointName(std::string& name) const;
    void SetViewpointNeighbours(std::string_view nextName, std::string_view previousName);
    int32_t GetViewpointCount() const { return m_viewpointCount; }

    // Engine setters: each posts the value to the browser.
    void SetSpeedVerySlow();
    void SetSpeedSlow();
    void SetSpeedMedium();
    void SetSpeedFast();
    void SetSpeedVeryFast();
    void SetSmoothShading();
    void SetFlatShading();
    void SetWireFrame();
    void SetSmoothShadingWhenMoving();
    void SetFlatShadingWhenMoving();
    void SetWireFrameWhenMoving();
    void SetNoChangeWhenMoving();
    void SetHeadlight(bool on);
    void SetFullColor(bool on);
    void SetDithering(bool on);
    void SetHighQualityText(bool on);
    void SetPreventCollisions(bool on);
    void SetLoadTextures(bool on);
    void SetAutoRotate(bool on);
    void NextViewpoint();
    void PreviousViewpoint();
    void StraightenUp();
    void ViewAll();
    void RestoreView();
    // Posts the mode when post is set; then the owner's mode buttons follow.
    void SetNavigationMode(int32_t mode, bool post);
    void ShowConsole(bool show);

    // A command by id, from the menu, an accelerator or a bar's button; answers whether the view
    // window or its command target handled it.
    bool OnCommand(int32_t id);
    // The same, queued for the UI thread's next turn (a button's command while it is clicked).
    void PostCommand(int32_t id);

    // The timers' work; public for the timer source.
    void OnTimer(int32_t id);

    // The right-button menu with its check and enable states, and the viewpoint popup.
    QMenu* GetPopupMenu() const { return m_popupMenu; }
    QMenu* GetViewpointMenu() const { return m_viewpointMenu; }
    // The item of a command in the right-button menu; null when it has none.
    QAction* FindMenuAction(int32_t id) const;

    // The latest frame the engine presented, as painted, and how many it has presented so far.
    QImage GetFrame() const;
    ORBISK_API uint64_t GetFramesPresented() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    class FrameTarget;
    class QtTimers;

    void LoadCursors();
    void LeftButtonDown(uint32_t flags, int32_t x, int32_t y, bool ctrl);
    void LeftButtonUp(uint32_t flags, int32_t x, int32_t y);
    void RightButtonDown(uint32_t flags, int32_t x, int32_t y, const QPoint& globalPosition);
    void CaptureLost();
    void MoveByArrowKeys(bool shift);
    void RepeatArrowKeys(bool shift);
    void PollJoysticks();
    void EndSplashMinimumTime();
    int32_t CallInputFilter(int32_t code, int32_t flags, int32_t x, int32_t y);
    bool IsArrowDown() const;
    // The arrow keys held, by the rule that opposite keys cancel: -1, 0 or 1 across and down.
    int32_t ArrowDirectionX() const;
    int32_t ArrowDirectionY() const;

    void CreateMenus();
    void PrepareMenu(QMenu* menu);
    void OpenHelpPage(std::string_view page);
    // Through the UI-side component: a page in a new window of the container, and the console's
    // word that a help file has no viewer here.
    void NavigateUrl(std::string_view url);
    void OpenHelpFile(std::string_view path);
    void OnViewpointCommand(int32_t id);
    void ShowViewpointPopup();
    bool HandleCommand(int32_t id);
    bool HandleAccelerator(QKeyEvent* event);

    BrowserKey m_browserKey = nullptr;
    bool m_queueRunning = false;
    UIViewOwner* m_owner;
    int32_t m_viewpointCount = 0;
    int32_t m_currentCursor = 0;
    bool m_pointerOverAnchor = false;
    bool m_pointerOverSensor = false;
    int32_t m_inputX = 0;
    int32_t m_inputY = 0;
    int32_t m_centerX = 0;
    int32_t m_centerY = 0;
    QMenu* m_popupMenu = nullptr;
    QMenu* m_viewpointsSubmenu = nullptr;
    QMenu* m_viewpointMenu = nullptr;
    QImage m_splashImage;
    // The frame painted last; its pixels are rewritten in place by the next one.
    QImage m_shownFrame;
    bool m_splashLoaded = false;
    bool m_splashEnabled;
    bool m_splashMinTimePending = true;
    bool m_firstWorldPending = true;
    UIOptions* m_options;
    UIViewOwner* m_commandTarget = nullptr;
    std::string m_nextViewpointName;
    std::string m_currentViewpointName;
    std::string m_previousViewpointName;
    bool m_mouseCaptured = false;
    bool m_navigationEnabled = true;
    bool m_walkAllowed = true;
    bool m_turnAllowed = true;
    bool m_goToAllowed = true;
    bool m_panAllowed = true;
    bool m_rollAllowed = true;
    bool m_studyAllowed = true;
    bool m_navigationTypeNotNone = true;
    bool m_headlightItemEnabled = true;
    bool m_collisionItemEnabled = true;
    bool m_joystickActive = false;
    std::array<int32_t, JoystickSource::kMaxDevices> m_joystickAxes {};
    InputFilter* m_inputFilter = nullptr;
    CursorFilter* m_cursorFilter = nullptr;
    bool m_mouseConsumed = false;
    // The key whose press the input filter took: its release is swallowed.
    int32_t m_consumedKey = 0;
    std::string m_helpDirectory;
    bool m_userMode = false;
    bool m_waitingForWorld = true;
    bool m_arrowNavigationActive = false;
    // The arrow keys held now, as this window saw their presses and releases.
    bool m_leftDown = false;
    bool m_rightDown = false;
    bool m_upDown = false;
    bool m_downDown = false;
    // A paint of the engine's last frame was asked for and no frame came since.
    bool m_paintRequested = false;

    const Services m_services;
    const RefPtr<BrowserPort> m_port;
    std::unique_ptr<JoystickSource> m_ownJoysticks;
    JoystickSource* m_joysticks;
    std::unique_ptr<Timers> m_ownTimers;
    Timers* m_timers;
    FrameTarget* m_frameTarget;
};

} // namespace orbisk::control

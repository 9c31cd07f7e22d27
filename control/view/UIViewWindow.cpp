/*
 * Turns the mouse, keyboard, joystick and timer events of a Qt widget into posts to the browser,
 * and paints the frames the engine hands back. Frames arrive on the browser thread at FrameTarget,
 * which copies them under its lock and posts an event to the window; paintEvent then takes the
 * newest one. Arrow keys and joysticks share one stored input point, whose place relative to the
 * window's centre goes out as NavigationInputStart, Step and End. Host filters can consume buttons
 * and keys and replace the cursor. Initialize has to follow construction, because resize, paint
 * and display-change posts are held back until the browser key is set.
 */
#include "control/view/UIViewWindow.h"

#include "control/ui/UIOptions.h"
#include "control/view/UIViewOwner.h"
#include "control/view/ViewArtwork.h"
#include "control/view/ViewImages.h"
#include "core/Assert.h"
#include "platform/rm/RmPresentTarget.h"
#include "runtime/BrowserApi.h"
#include "runtime/UIComponent.h"

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTimerEvent>
#include <malloc.h>

#include <cstring>
#include <mutex>
#include <vector>

namespace orbisk::control {

namespace {

// Periods of the window's timers.
constexpr int32_t kQueuePeriodMs = 20;
// In the modes where PollJoysticks adds each reading to the last input point, this period also
// sets the speed: halving it would double the distance covered per second.
constexpr int32_t kJoystickPeriodMs = 50;
constexpr int32_t kSplashMinimumMs = 2000;

// Events the window posts to itself: a new frame from the engine, and the engine's wake-up.
const QEvent::Type kFrameEvent = QEvent::Type(QEvent::registerEventType());
const QEvent::Type kWakeEvent = QEvent::Type(QEvent::registerEventType());

// The software rasteriser allocates and frees tens of megabytes of vertex and bin memory in every
// frame it draws. With the allocator's default thresholds those blocks are mapped afresh, or
// trimmed off the heap once freed, so each frame pays the kernel for new zeroed pages again (about
// a third of a frame's time for thousands of shapes). A process that shows a view keeps up to
// these amounts for the next frame instead; its peak stays what one frame needs.
void KeepFrameMemory()
{
#if defined(__GLIBC__)
    // The allocator settings hold for the whole process, so the first window makes them and later
    // windows skip the call.
    static std::once_flag once;
    std::call_once(once, [] {
        mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
        mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
    });
#endif
}

// Mouse and key flags and key codes as filters see them.
constexpr int32_t kFlagLeftButton = 0x0001;
constexpr int32_t kFlagRightButton = 0x0002;
constexpr int32_t kFlagShift = 0x0004;
constexpr int32_t kFlagControl = 0x0008;
constexpr int32_t kFlagMiddleButton = 0x0010;
// Added to the repeat count of 1 in a key's flags: a first press reaches the filter as 0x00000001,
// an auto-repeated one as 0x40000001.
constexpr int32_t kKeyRepeatBit = 0x40000000;
constexpr int32_t kCodeLeftButton = 1;
constexpr int32_t kCodeRightButton = 2;
// The value that stands for a held modifier in posts to the browser, with 0 for one that is up.
// MouseMove sends Shift this way; MouseDown and NavigationInputStart send Ctrl.
constexpr int32_t kKeyDown = 0x8000;

// Builds the flags from the state after the event: Qt counts a button among buttons() on its own
// press but no longer on its release. A left press with Shift gives 0x0001 | 0x0004 = 0x0005, and
// the release of that button gives 0x0004.
int32_t MouseFlagsOf(const QMouseEvent& event)
{
    int32_t flags = 0;
    if (event.buttons() & Qt::LeftButton)
        flags |= kFlagLeftButton;
    if (event.buttons() & Qt::RightButton)
        flags |= kFlagRightButton;
    if (event.buttons() & Qt::MiddleButton)
        flags |= kFlagMiddleButton;
    if (event.modifiers() & Qt::ShiftModifier)
        flags |= kFlagShift;
    if (event.modifiers() & Qt::ControlModifier)
        flags |= kFlagControl;
    return flags;
}

// The key's virtual-key code, as hosts' filters know them.
int32_t VirtualKeyOf(int key)
{
    // Qt's codes for letters and digits are their upper-case ASCII values, which are the
    // virtual-key codes as well, so they pass unchanged. The function keys only need a new base:
    // F5 becomes 0x70 + 4 = 0x74.
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9))
        return key;
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return 0x70 + (key - Qt::Key_F1);
    switch (key) {
    case Qt::Key_Backspace:
        return 0x08;
    case Qt::Key_Tab:
        return 0x09;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return 0x0D;
    case Qt::Key_Shift:
        return 0x10;
    case Qt::Key_Control:
        return 0x11;
    case Qt::Key_Alt:
        return 0x12;
    case Qt::Key_Escape:
        return 0x1B;
    case Qt::Key_Space:
        return 0x20;
    case Qt::Key_PageUp:
        return 0x21;
    case Qt::Key_PageDown:
        return 0x22;
    case Qt::Key_End:
        return 0x23;
    case Qt::Key_Home:
        return 0x24;
    case Qt::Key_Left:
        return 0x25;
    case Qt::Key_Up:
        return 0x26;
    case Qt::Key_Right:
        return 0x27;
    case Qt::Key_Down:
        return 0x28;
    case Qt::Key_Insert:
        return 0x2D;
    case Qt::Key_Delete:
        return 0x2E;
    default:
        return key & 0xFFFF;
    }
}

// round() of the design: half away from zero, then toward zero.
int32_t RoundAway(double value)
{
    // The cast cuts toward zero, so the half is added on the value's own side: 2.4 becomes 2.9 and
    // gives 2, while -2.5 becomes -3.0 and gives -3.
    return int32_t(value > 0 ? value + 0.5 : value - 0.5);
}

// Places an input coordinate at a multiple of the centre, with the second factor when Shift is
// held. A centre of 101 with 1.5 is 151.5 and gives 152.
int32_t Scaled(int32_t centre, bool shift, double plain, double shifted)
{
    return RoundAway(double(centre) * (shift ? shifted : plain));
}

// The process-wide cursor set: made at the first window's creation and kept.
const QCursor* FindCursor(int32_t id)
{
    // Built once, on the first call, and not changed afterwards, so the pointers handed out stay
    // valid. A picture that fails to load is replaced by the arrow under the same id, which keeps
    // that id findable.
    static const std::vector<std::pair<int32_t, QCursor>> cursors = [] {
        std::vector<std::pair<int32_t, QCursor>> set;
        set.emplace_back(kCursorArrow, QCursor(Qt::ArrowCursor));
        set.emplace_back(kCursorWait, QCursor(Qt::WaitCursor));
        for (const CursorArtwork& cursor : kCursorArtwork) {
            QImage picture;
            if (LoadPngResource(picture, "CURSOR_" + std::to_string(cursor.id)))
                set.emplace_back(
                    cursor.id, QCursor(QPixmap::fromImage(picture), cursor.hotX, cursor.hotY));
            else
                set.emplace_back(cursor.id, QCursor(Qt::ArrowCursor));
        }
        return set;
    }();
    for (const auto& [cursorId, cursor] : cursors) {
        if (cursorId == id)
            return &cursor;
    }
    // An id outside the set gives null. UpdateCursor relies on this to turn down a replacement it
    // could not show.
    return nullptr;
}

// The cursors of one navigation mode: the ringed one is shown while the pointer is over a sensor.
// The code is what the cursor filter is told, and is separate from the cursor ids.
struct ModeCursor {
    int32_t plain;
    int32_t ringed;
    int32_t code;
};

ModeCursor CursorOfMode(int32_t mode)
{
    switch (mode) {
    case 1:
        return { kCursorPan, kCursorPanRinged, 3 };
    case 2:
        return { kCursorTurn, kCursorTurnRinged, 4 };
    case 3:
        return { kCursorStudy, kCursorStudyRinged, 7 };
    case 4:
        return { kCursorRoll, kCursorRollRinged, 5 };
    case 5:
        return { kCursorGoTo, kCursorGoToRinged, 6 };
    case 7:
        return { kCursorArrow, kCursorArrowRinged, 8 };
    // Mode 0 and any mode not listed get the walk cursors, so there is a cursor for every value
    // the options may hold.
    default:
        return { kCursorWalk, kCursorWalkRinged, 2 };
    }
}

constexpr int32_t kCursorCodeWaiting = 0;
constexpr int32_t kCursorCodeAnchor = 1;
// Added to the other codes, not used in their place: an anchor over a sensor is reported as 1 +
// 256 = 257, the walk mode over a sensor as 2 + 256 = 258.
constexpr int32_t kCursorCodeOverSensor = 256;

} // namespace

// Takes the engine's finished frames on the browser thread and hands them to the window. It
// outlives the window (the engine's view may present once more after the window is gone): the
// window detaches itself, and the targets are kept until the process ends.
class UIViewWindow::FrameTarget final : public RmPresentTarget {
public:
    explicit FrameTarget(UIViewWindow* window)
        : m_window(window)
    {
    }

    // The list owns the targets and callers get a plain pointer. It stays good when the list
    // grows, since only the owning pointers move and not the targets. The lock covers windows made
    // on different threads.
    static FrameTarget* Make(UIViewWindow* window)
    {
        static std::mutex lock;
        static std::vector<std::unique_ptr<FrameTarget>> targets;
        std::lock_guard guard(lock);
        targets.push_back(std::make_unique<FrameTarget>(window));
        return targets.back().get();
    }

    void Present(const uint8_t* rgba, int width, int height, int stride) override
    {
        // The copy below reads width * 4 bytes from each row, so a shorter stride would run past
        // the row's data. Such a frame, or an empty one, is dropped and the earlier frame stays.
        if (!rgba || width <= 0 || height <= 0 || stride < width * 4)
            return;
        // Held through the copy and the post. The UI thread can't take a half-written frame, and
        // Detach has to wait for a running Present, so the window still exists when the event is
        // posted to it.
        std::lock_guard guard(m_lock);
        if (!m_window)
            return;
        if (m_frame.width() != width || m_frame.height() != height) {
            // Without the memory for it (Qt makes no picture then) the frame is not shown, and
            // the window keeps the one before.
            QImage resized(width, height, QImage::Format_RGBX8888);
            if (resized.isNull())
                return;
            m_frame = std::move(resized);
        }
        // Copied row by row because the engine's rows may be padded: only the first width * 4
        // bytes of each stride are pixels.
        for (int y = 0; y < height; ++y)
            std::memcpy(m_frame.scanLine(y), rgba + size_t(y) * size_t(stride), size_t(width) * 4);
        ++m_framesPresented;
        // One frame event at a time: the window paints whatever frame is newest then.
        if (!m_framePosted) {
            m_framePosted = true;
            QCoreApplication::postEvent(m_window, new QEvent(kFrameEvent));
        }
    }

    // Wake-ups are merged: while one event is on its way, further calls post nothing. One run of
    // the queue answers them all.
    void Wake()
    {
        std::lock_guard guard(m_lock);
        if (m_window && !m_wakePosted) {
            m_wakePosted = true;
            QCoreApplication::postEvent(m_window, new QEvent(kWakeEvent));
        }
    }

    // UI thread. The newest frame's pixels go into the window's own picture, which keeps its
    // memory from paint to paint: a fresh image for every paint has the kernel supply and zero
    // its pages each time.
    void TakeFrame(QImage& into)
    {
        std::lock_guard guard(m_lock);
        // Cleared under the same lock as the copy, so a frame that is presented after this one was
        // taken posts a new event and does get painted. Until then, new frames replace m_frame
        // without another event.
        m_framePosted = false;
        // Before the first frame there is nothing to copy; the caller's picture is emptied, and
        // paintEvent fills the window with black.
        if (m_frame.isNull()) {
            into = QImage();
            return;
        }
        if (into.size() != m_frame.size() || into.format() != m_frame.format()) {
            QImage resized(m_frame.size(), m_frame.format());
            // Without memory for the new size, the caller's picture is left alone and the window
            // goes on showing the frame it had.
            if (resized.isNull())
                return;
            into = std::move(resized);
        }
        // Size and format are equal at this point, so both pictures have the same row layout and
        // one copy of the whole block is enough.
        std::memcpy(into.bits(), m_frame.constBits(), size_t(m_frame.sizeInBytes()));
    }
    QImage Frame() const
    {
        std::lock_guard guard(m_lock);
        // A deep copy, since the browser thread overwrites the pixels of m_frame in place with the
        // next frame.
        return m_frame.copy();
    }
    uint64_t FramesPresented() const
    {
        std::lock_guard guard(m_lock);
        return m_framesPresented;
    }
    void WakeTaken()
    {
        std::lock_guard guard(m_lock);
        m_wakePosted = false;
    }
    // Once this returns, Present and Wake find no window and do nothing. The picture is released
    // here because the target itself is kept for the rest of the process.
    void Detach()
    {
        std::lock_guard guard(m_lock);
        m_window = nullptr;
        m_frame = QImage();
    }

private:
    // Guards all the members below, which the browser thread and the UI thread both use.
    mutable std::mutex m_lock;
    UIViewWindow* m_window;
    QImage m_frame;
    bool m_framePosted = false;
    bool m_wakePosted = false;
    uint64_t m_framesPresented = 0;
};

// Maps the window's own timer ids to the ids Qt gives out. An id has at most one Qt timer, and 0
// can't be a timer id because IdOf answers 0 for an unknown one.
class UIViewWindow::QtTimers final : public UIViewWindow::Timers {
public:
    explicit QtTimers(UIViewWindow& window)
        : m_window(window)
    {
    }
    void Start(int32_t id, int32_t milliseconds) override
    {
        // Starting a timer that runs restarts it. Without the kill, the old Qt timer would go on
        // firing with no entry left to stop it by.
        Kill(id);
        m_running[id] = m_window.startTimer(milliseconds);
    }
    void Kill(int32_t id) override
    {
        const auto found = m_running.find(id);
        if (found != m_running.end()) {
            m_window.killTimer(found->second);
            m_running.erase(found);
        }
    }
    // The window's timer of a Qt timer id; 0 for none.
    int32_t IdOf(int qtTimer) const
    {
        for (const auto& [id, running] : m_running) {
            if (running == qtTimer)
                return id;
        }
        return 0;
    }

private:
    UIViewWindow& m_window;
    std::map<int32_t, int> m_running;
};

UIComponent* UIViewServices::UI() const
{
    // A component given directly wins over the port's. The port is asked again at each call, so
    // the answer follows what it finds at that time; with neither there is none, and callers must
    // check for null.
    return ui ? ui : port ? port->FindUIComponent() : nullptr;
}

UIViewWindow::UIViewWindow(
    UIViewOwner& owner, QWidget* parent, UIOptions& options, Services services)
    : QWidget(parent)
    , m_owner(&owner)
    , m_splashEnabled(options.GetSplashScreenEnabled() != 0)
    , m_options(&options)
    , m_services(services)
    , m_port(services.port)
    , m_frameTarget(FrameTarget::Make(this))
{
    KeepFrameMemory();
    ORBISK_ASSERT(m_port && "a view window posts through its browser's port");
    // Joysticks and timers passed in are borrowed and must outlive the window, whose destructor
    // still calls the timers. What is not passed in is made here and owned; the plain pointers are
    // used for both cases.
    if (services.joysticks) {
        m_joysticks = services.joysticks;
    } else {
        m_ownJoysticks = CreateSystemJoysticks();
        m_joysticks = m_ownJoysticks.get();
    }
    if (services.timers) {
        m_timers = services.timers;
    } else {
        m_ownTimers = std::make_unique<QtTimers>(*this);
        m_timers = m_ownTimers.get();
    }
    // The counts are read once, here. PollJoysticks goes by them to skip ids with no axes and to
    // pick the axis layout of each device.
    for (int id = 0; id < JoystickSource::kMaxDevices; ++id)
        m_joystickAxes[size_t(id)] = m_joysticks ? m_joysticks->AxisCount(id) : 0;

    // The result is dropped: the call is made so that the cursor pictures are loaded now and not
    // at the first cursor change.
    FindCursor(kCursorArrow);
    // Qt no longer clears the widget before a paint, so paintEvent has to cover every pixel
    // itself; that is why it fills the strips beside a smaller frame.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, Qt reports mouse moves only while a button is held, and the browser would
    // not learn of a pointer that just hovers.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setGeometry(0, 0, 1, 1);
    hide();
    CreateMenus();
    m_timers->Start(kQueueTimer, kQueuePeriodMs);
    m_timers->Start(kJoystickTimer, kJoystickPeriodMs);
}

UIViewWindow::~UIViewWindow()
{
    // Timers that were passed in may live longer than the window, so its ids are stopped
    // explicitly. Detach then cuts off the browser thread before the widget goes.
    m_timers->Kill(kQueueTimer);
    m_timers->Kill(kJoystickTimer);
    m_timers->Kill(kSplashTimer);
    m_frameTarget->Detach();
}

int32_t UIViewWindow::Initialize(
    std::string_view helpDirectory, UIViewOwner* commandTarget, BrowserKey browserKey)
{
    m_browserKey = browserKey;
    m_commandTarget = commandTarget;
    m_helpDirectory = helpDirectory;
    return 0;
}

RmPresentTarget* UIViewWindow::GetPresentTarget() const
{
    return m_frameTarget;
}

QImage UIViewWindow::GetFrame() const
{
    return m_frameTarget->Frame();
}

uint64_t UIViewWindow::GetFramesPresented() const
{
    return m_frameTarget->FramesPresented();
}

void UIViewWindow::Wake()
{
    m_frameTarget->Wake();
}

int32_t UIViewWindow::GetNavigationMode() const
{
    return m_options ? m_options->GetCurrentMode() : 0;
}

// Splash and waiting.

void UIViewWindow::EnableSplashScreen(bool on)
{
    m_splashEnabled = on;
    m_options->SetSplashScreenEnabled(on);
}

void UIViewWindow::EndSplash()
{
    // The splash may stay up after this: IsSplashShowing also waits for the minimum time, and
    // EndSplashMinimumTime then removes it.
    m_firstWorldPending = false;
    m_waitingForWorld = false;
    UpdateCursor();
    update();
}

bool UIViewWindow::IsSplashShowing() const
{
    // Both waits must be over. If the world is ready after 500 ms, the splash remains until its
    // timer fires; if the world takes 5 s, the timer alone does not end it.
    return m_splashEnabled && (m_splashMinTimePending || m_firstWorldPending);
}

void UIViewWindow::EndSplashMinimumTime()
{
    // Qt timers repeat, so the kill is what makes this one fire once.
    m_timers->Kill(kSplashTimer);
    m_splashMinTimePending = false;
    UpdateCursor();
    update();
}

// The cursor.

void UIViewWindow::SetPointerOverAnchor(bool over)
{
    m_pointerOverAnchor = over;
    UpdateCursor();
}

void UIViewWindow::SetPointerOverSensor(bool over)
{
    m_pointerOverSensor = over;
    UpdateCursor();
}

void UIViewWindow::UpdateCursor()
{
    // Waiting hides every other state, then an anchor comes before the mode's cursor. A sensor
    // does not compete with these: it selects the ringed variant and adds to the code.
    const bool waiting = m_waitingForWorld || IsSplashShowing();
    const ModeCursor mode = CursorOfMode(GetNavigationMode());
    int32_t chosen = 0;
    int32_t code = 0;
    if (waiting) {
        chosen = kCursorWait;
        code = kCursorCodeWaiting;
    } else if (m_pointerOverAnchor) {
        chosen = m_pointerOverSensor ? kCursorAnchorRinged : kCursorAnchor;
        code = kCursorCodeAnchor;
    } else {
        chosen = m_pointerOverSensor ? mode.ringed : mode.plain;
        code = mode.code;
    }
    if (m_pointerOverSensor)
        code += kCursorCodeOverSensor;
    // The filter is asked only when the choice differs from the cursor on show. If it has put in a
    // cursor of its own, the plain choice differs from that one, so the filter is asked again at
    // the next update.
    if (chosen == m_currentCursor)
        return;
    if (m_cursorFilter) {
        // The record carries the cursor; what the filter left in it is read back here.
        UICursorRecord record { code, chosen };
        if (m_cursorFilter->Filter(record) != 0) {
            const int32_t replaced = record.data;
            // A nonzero answer without a usable replacement (0, the same cursor or an unknown id)
            // leaves the present cursor in place. As m_currentCursor is not changed, the next
            // update asks again.
            if (replaced == 0 || replaced == chosen || !FindCursor(replaced))
                return;
            chosen = replaced;
        }
    }
    m_currentCursor = chosen;
    if (const QCursor* cursor = FindCursor(chosen))
        setCursor(*cursor);
}

// The queue and the dashboard's state.

void UIViewWindow::RefreshDashboardState()
{
    m_owner->UpdateModeButtons();
    // If something in the queue runs an event loop of its own, the queue timer or a wake-up can
    // lead back here. The guard keeps Run from being entered a second time; the mode buttons are
    // still updated.
    if (m_queueRunning)
        return;
    m_queueRunning = true;
    if (UIComponent* ui = m_services.UI())
        ui->Run();
    m_queueRunning = false;
}

void UIViewWindow::OnTimer(int32_t id)
{
    switch (id) {
    case kQueueTimer:
        RefreshDashboardState();
        break;
    case kJoystickTimer:
        PollJoysticks();
        break;
    case kSplashTimer:
        EndSplashMinimumTime();
        break;
    default:
        break;
    }
}

void UIViewWindow::timerEvent(QTimerEvent* event)
{
    // Timers passed in from outside are not QtTimers and report through OnTimer themselves. The id
    // is then 0, and the event goes to the base class.
    auto* timers = dynamic_cast<QtTimers*>(m_timers);
    const int32_t id = timers ? timers->IdOf(event->timerId()) : 0;
    if (id)
        OnTimer(id);
    else
        QWidget::timerEvent(event);
}

bool UIViewWindow::event(QEvent* event)
{
    if (event->type() == kFrameEvent) {
        // A frame has arrived, so the next paint may ask the engine again if the size still does
        // not fit.
        m_paintRequested = false;
        update();
        return true;
    }
    if (event->type() == kWakeEvent) {
        // Cleared before the queue runs: a wake-up that comes during the run then posts a new
        // event and is not lost.
        m_frameTarget->WakeTaken();
        RefreshDashboardState();
        return true;
    }
    switch (event->type()) {
    // A hidden or inactive window may not receive the button's release, so a running drag is ended
    // here. The event still goes on to the base class.
    case QEvent::Hide:
    case QEvent::WindowDeactivate:
        CaptureLost();
        break;
    case QEvent::ScreenChangeInternal:
        if (m_browserKey)
            m_port->Post<ViewInput::DisplayChanged>();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

// Size and painting.

void UIViewWindow::resizeEvent(QResizeEvent*)
{
    // The centre is the neutral position of arrow and joystick input, so a new size also puts the
    // input point back there. At 640 by 480 it is 320, 240.
    m_centerX = width() / 2;
    m_centerY = height() / 2;
    m_inputX = m_centerX;
    m_inputY = m_centerY;
    if (m_browserKey)
        m_port->Post<ViewInput::Resize>(width(), height());
}

void UIViewWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (IsSplashShowing()) {
        // Each paint of the splash restarts the timer, so the minimum time counts from the latest
        // splash paint and not from the window's creation.
        m_timers->Start(kSplashTimer, kSplashMinimumMs);
        // The picture is chosen once, for the size at the first splash paint. After a resize it is
        // only centred anew.
        if (!m_splashLoaded) {
            SelectSplashImage(rect(), m_splashImage);
            m_splashLoaded = true;
        }
        painter.fillRect(rect(), Qt::black);
        if (!m_splashImage.isNull())
            painter.drawImage(QPoint((width() - m_splashImage.width()) / 2,
                                  (height() - m_splashImage.height()) / 2),
                m_splashImage);
        // Leaves without taking a frame, so its event stays marked as posted and later frames only
        // replace the stored one. The update at the splash's end then paints the newest.
        return;
    }
    m_frameTarget->TakeFrame(m_shownFrame);
    const QImage& frame = m_shownFrame;
    if (frame.isNull()) {
        painter.fillRect(rect(), Qt::black);
    } else {
        painter.drawImage(QPoint(0, 0), frame);
        // A frame of 600 by 400 in a window of 640 by 480 leaves a strip 40 wide on the right and
        // one 80 high below; both are filled black, as Qt clears nothing here.
        if (frame.width() < width())
            painter.fillRect(frame.width(), 0, width() - frame.width(), height(), Qt::black);
        if (frame.height() < height())
            painter.fillRect(0, frame.height(), width(), height() - frame.height(), Qt::black);
    }
    // The engine presents a frame of the window's size again; a frame that already fits is
    // painted as it is, so that presenting does not make the next paint ask for another one.
    if (m_browserKey && !m_paintRequested && frame.size() != size()) {
        // One request at a time: repaints before the next frame event would otherwise each post
        // another.
        m_paintRequested = true;
        m_port->Post<ViewInput::Paint>();
    }
}

// Pointer input.

int32_t UIViewWindow::CallInputFilter(int32_t code, int32_t flags, int32_t x, int32_t y)
{
    // With no filter, nothing is consumed. Callers treat only an answer of 1 as consumed; any
    // other value lets the input through.
    if (!m_inputFilter)
        return 0;
    UIInputRecord record { code, flags, x, y };
    return m_inputFilter->Filter(record);
}

void UIViewWindow::mousePressEvent(QMouseEvent* event)
{
    const QPoint point = event->position().toPoint();
    if (event->button() == Qt::LeftButton)
        LeftButtonDown(uint32_t(MouseFlagsOf(*event)), point.x(), point.y(),
            event->modifiers().testFlag(Qt::ControlModifier));
    else if (event->button() == Qt::RightButton)
        RightButtonDown(uint32_t(MouseFlagsOf(*event)), point.x(), point.y(),
            event->globalPosition().toPoint());
}

void UIViewWindow::mouseReleaseEvent(QMouseEvent* event)
{
    const QPoint point = event->position().toPoint();
    if (event->button() == Qt::LeftButton)
        LeftButtonUp(uint32_t(MouseFlagsOf(*event)), point.x(), point.y());
}

void UIViewWindow::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_navigationEnabled)
        return;
    if (m_joystickActive && IsArrowDown())
        return;
    const QPoint point = event->position().toPoint();
    m_port->Post<ViewInput::MouseMove>(
        point.x(), point.y(), event->modifiers().testFlag(Qt::ShiftModifier) ? kKeyDown : 0);
    // Joystick modes that move on from the last point, and repeated arrow keys in mode 3, continue
    // from where the mouse was.
    m_inputX = point.x();
    m_inputY = point.y();
}

void UIViewWindow::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_owner->OnViewDoubleClick();
    else
        mousePressEvent(event);
}

void UIViewWindow::LeftButtonDown(uint32_t flags, int32_t x, int32_t y, bool ctrl)
{
    if (CallInputFilter(kCodeLeftButton, int32_t(flags), x, y) == 1) {
        // Remembered so that LeftButtonUp also drops the release belonging to this press.
        m_mouseConsumed = true;
        return;
    }
    m_mouseConsumed = false;
    if (x < 0 || y < 0 || x >= width() || y >= height())
        return;
    setFocus(Qt::MouseFocusReason);
    // Marks that the engine has been sent a press and is owed a release, which CaptureLost sends
    // if the window is hidden or deactivated first.
    m_mouseCaptured = true;
    m_port->Post<ViewInput::MouseDown>(x, y, ctrl ? kKeyDown : 0);
}

void UIViewWindow::LeftButtonUp(uint32_t flags, int32_t x, int32_t y)
{
    if (m_mouseConsumed) {
        m_mouseConsumed = false;
        return;
    }
    m_mouseCaptured = false;
    m_port->Post<ViewInput::MouseUp>(x, y);
}

void UIViewWindow::CaptureLost()
{
    // Hiding a window can bring both a hide and a deactivate event. The flag makes the second one
    // do nothing, so the engine gets one release from here.
    if (!m_mouseCaptured)
        return;
    const QPoint point = mapFromGlobal(QCursor::pos());
    m_mouseCaptured = false;
    m_port->Post<ViewInput::MouseUp>(point.x(), point.y());
}

void UIViewWindow::RightButtonDown(
    uint32_t flags, int32_t x, int32_t y, const QPoint& globalPosition)
{
    if (CallInputFilter(kCodeRightButton, int32_t(flags), x, y) == 1)
        return;
    // A drag that runs ends before the menu opens.
    if (flags & kFlagLeftButton)
        LeftButtonUp(flags, x, y);
    if (m_options->GetPopupMenuEnabled() && m_popupMenu)
        m_popupMenu->popup(globalPosition);
}

// Keyboard.

bool UIViewWindow::IsArrowDown() const
{
    return m_leftDown || m_rightDown || m_upDown || m_downDown;
}

int32_t UIViewWindow::ArrowDirectionX() const
{
    // Opposite keys held together cancel out and give 0, the same as no key.
    if (m_leftDown && !m_rightDown)
        return -1;
    if (m_rightDown && !m_leftDown)
        return 1;
    return 0;
}

int32_t UIViewWindow::ArrowDirectionY() const
{
    if (m_upDown && !m_downDown)
        return -1;
    if (m_downDown && !m_upDown)
        return 1;
    return 0;
}

void UIViewWindow::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    // The arrow state is recorded before the console, the filter or an accelerator can take the
    // key, and keyReleaseEvent does the same. The flags thus follow the keys themselves, whoever
    // handles them.
    switch (key) {
    case Qt::Key_Left:
        m_leftDown = true;
        break;
    case Qt::Key_Right:
        m_rightDown = true;
        break;
    case Qt::Key_Up:
        m_upDown = true;
        break;
    case Qt::Key_Down:
        m_downDown = true;
        break;
    default:
        break;
    }
    if (m_owner->ForwardKeyToConsole(event))
        return;
    const QPoint pointer = mapFromGlobal(QCursor::pos());
    const int32_t code = VirtualKeyOf(key);
    if (CallInputFilter(
            code, 1 | (event->isAutoRepeat() ? kKeyRepeatBit : 0), pointer.x(), pointer.y())
        == 1) {
        // keyReleaseEvent compares against this code and keeps the release of a consumed key from
        // the engine too.
        m_consumedKey = code;
        return;
    }
    if (m_consumedKey == code)
        m_consumedKey = 0;
    if (HandleAccelerator(event))
        return;
    if (!m_navigationEnabled)
        return;
    const bool shift = event->modifiers().testFlag(Qt::ShiftModifier);
    // A held key continues the movement its first press began, so a repeat sends a step and no new
    // start.
    if (event->isAutoRepeat()) {
        if (IsArrowDown())
            RepeatArrowKeys(shift);
        return;
    }
    const int32_t ctrl = event->modifiers().testFlag(Qt::ControlModifier) ? kKeyDown : 0;
    switch (key) {
    case Qt::Key_Shift:
        // Shift alone posts nothing. It moves the stored point to the wider offset, and the next
        // step sent for a held arrow carries it.
        MoveByArrowKeys(true);
        break;
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_Right:
    case Qt::Key_Down:
        // The point is set first, because the step below sends it. The start gives the centre as
        // the origin, and the step the offset from it: with Right held in mode 0 at a centre of
        // 320, the step goes to 480.
        MoveByArrowKeys(shift);
        m_port->Post<ViewInput::NavigationInputStart>(m_centerX, m_centerY, ctrl);
        m_port->Post<ViewInput::NavigationInputStep>(m_inputX, m_inputY, 0);
        m_arrowNavigationActive = true;
        break;
    case Qt::Key_Delete:
        m_owner->PostDeleteKey();
        break;
    default:
        break;
    }
}

void UIViewWindow::keyReleaseEvent(QKeyEvent* event)
{
    // The system repeats a held key as releases and presses: only the last release counts.
    if (event->isAutoRepeat())
        return;
    const int key = event->key();
    switch (key) {
    case Qt::Key_Left:
        m_leftDown = false;
        break;
    case Qt::Key_Right:
        m_rightDown = false;
        break;
    case Qt::Key_Up:
        m_upDown = false;
        break;
    case Qt::Key_Down:
        m_downDown = false;
        break;
    default:
        break;
    }
    if (m_owner->ForwardKeyToConsole(event))
        return;
    const int32_t code = VirtualKeyOf(key);
    if (m_consumedKey != 0 && m_consumedKey == code) {
        m_consumedKey = 0;
        return;
    }
    if (!m_navigationEnabled)
        return;
    // With the last arrow up, the movement is brought back to the centre and ended. Mode 3 is the
    // exception: the input point stays where the keys took it and neither post is made.
    if (!IsArrowDown()) {
        if (m_arrowNavigationActive && GetNavigationMode() != 3) {
            m_inputX = m_centerX;
            m_inputY = m_centerY;
            m_port->Post<ViewInput::NavigationInputStep>(m_centerX, m_centerY, 0);
            m_port->Post<ViewInput::NavigationInputEnd>();
        }
        m_arrowNavigationActive = false;
        return;
    }
    // An arrow is still held, so the point is worked out again from those left. The release of
    // Shift itself counts as Shift up, whatever the event's modifiers still say.
    MoveByArrowKeys(event->modifiers().testFlag(Qt::ShiftModifier) && key != Qt::Key_Shift);
    m_port->Post<ViewInput::NavigationInputStep>(m_inputX, m_inputY, 0);
}

void UIViewWindow::MoveByArrowKeys(bool shift)
{
    const int32_t cx = m_centerX;
    const int32_t cy = m_centerY;
    // Starting from the centre makes the result depend only on the keys held now. It is also the
    // answer for an axis with no key and for modes not listed.
    m_inputX = cx;
    m_inputY = cy;
    const int32_t across = ArrowDirectionX();
    const int32_t down = ArrowDirectionY();
    switch (GetNavigationMode()) {
    case 0:
    case 1:
        // With a centre of 320, left gives 160 and right 480; with Shift they are 80 and 560,
        // equally far out on both sides.
        if (across < 0)
            m_inputX = shift ? cx / 4 : cx / 2;
        else if (across > 0)
            m_inputX = Scaled(cx, shift, 1.5, 1.75);
        if (down < 0)
            m_inputY = shift ? cy / 4 : cy / 2;
        else if (down > 0)
            m_inputY = Scaled(cy, shift, 1.5, 1.75);
        break;
    case 2:
    case 4:
        // Smaller offsets than in modes 0 and 1: from 320, left gives 272 and right 368, or 224
        // and 416 with Shift. Up and down count in mode 2 only.
        if (across < 0)
            m_inputX = Scaled(cx, shift, 0.85, 0.7);
        else if (across > 0)
            m_inputX = Scaled(cx, shift, 1.15, 1.3);
        if (GetNavigationMode() == 2) {
            if (down < 0)
                m_inputY = Scaled(cy, shift, 0.85, 0.7);
            else if (down > 0)
                m_inputY = Scaled(cy, shift, 1.15, 1.3);
        }
        break;
    case 3: {
        // A fixed number of pixels, independent of the window's size; RepeatArrowKeys uses the
        // same steps, so change both together.
        const int32_t step = shift ? 48 : 24;
        m_inputX = cx + across * step;
        m_inputY = cy + down * step;
        break;
    }
    default:
        break;
    }
}

void UIViewWindow::RepeatArrowKeys(bool shift)
{
    // In mode 3 each repeat moves the point further: from a centre of 320, Right gives 344 at the
    // press, then 368, then 392. In the other modes the point stays and the same offset is sent
    // again.
    if (GetNavigationMode() == 3) {
        const int32_t step = shift ? 48 : 24;
        m_inputX += ArrowDirectionX() * step;
        m_inputY += ArrowDirectionY() * step;
    }
    m_port->Post<ViewInput::NavigationInputStep>(m_inputX, m_inputY, shift ? kKeyDown : 0);
}

// Joysticks.

void UIViewWindow::PollJoysticks()
{
    if (!m_options->GetJoystick() || !m_navigationEnabled || !m_joysticks)
        return;
    const QWidget* focus = QApplication::focusWidget();
    // Only the view with the focus, or whose parent has it, follows the joystick; otherwise
    // several views would move at once.
    if (focus != this && !(focus && focus == parentWidget()))
        return;
    constexpr int32_t kCentre = int32_t(JoystickSource::kCentre);
    // Set once a device has moved the view in this poll, so that a centred device with a higher id
    // does not end that movement.
    bool stepped = false;
    for (int id = 0; id < JoystickSource::kMaxDevices; ++id) {
        const int32_t axisCount = m_joystickAxes[size_t(id)];
        if (axisCount == 0)
            continue;
        JoystickSource::Position position;
        if (!m_joysticks->Read(id, position))
            continue;
        const bool sixAxes = axisCount == 6;
        const auto axis = [&position](int index) { return int32_t(position.axes[size_t(index)]); };
        enum { X, Y, Z, R, U, V };
        // Modes not listed below leave both axes at the centre, so they count as centred and end a
        // running movement.
        int32_t a = kCentre;
        int32_t b = kCentre;
        int32_t da = 1;
        int32_t db = 1;
        bool fromCurrent = false;
        switch (GetNavigationMode()) {
        case 0:
            if (sixAxes)
                a = axis(U), b = axis(Z), da = 25, db = -25;
            else
                a = axis(X), b = axis(Y), da = 50, db = 75;
            break;
        case 1:
            a = axis(X), b = axis(Y), da = -200, db = -200, fromCurrent = true;
            break;
        case 2:
            if (sixAxes)
                a = axis(U), b = axis(R), da = -100, db = 100;
            else
                a = axis(X), b = axis(Y), da = 100, db = -200;
            break;
        case 3:
            if (sixAxes)
                a = axis(U), b = axis(R), da = -100, db = 100;
            else
                a = axis(X), b = axis(Y), da = 100, db = 100;
            fromCurrent = true;
            break;
        case 4:
            a = sixAxes ? axis(V) : axis(X);
            da = sixAxes ? -100 : 100;
            fromCurrent = true;
            break;
        default:
            break;
        }
        const int32_t deadZone = sixAxes ? 50 : 5000;
        const auto centred = [&](int32_t value) {
            return value >= kCentre - deadZone && value <= kCentre + deadZone;
        };
        // Both axes must be within the dead zone. Once one is outside, the full offset of each
        // counts, with the zone not subtracted: just over 5000 on X in mode 0 already gives 100
        // pixels.
        if (centred(a) && centred(b)) {
            if (!stepped && m_joystickActive) {
                m_inputX = m_centerX;
                m_inputY = m_centerY;
                m_port->Post<ViewInput::NavigationInputEnd>();
                m_joystickActive = false;
            }
            continue;
        }
        if (!m_joystickActive)
            m_port->Post<ViewInput::NavigationInputStart>(m_centerX, m_centerY, 1);
        // Modes with fromCurrent add to the last point at each poll, so a held stick keeps moving
        // it: 10000 on X in mode 1 is -50 pixels each time. The others measure from the centre,
        // and a held stick keeps the same point.
        const int32_t originX = fromCurrent ? m_inputX : m_centerX;
        const int32_t originY = fromCurrent ? m_inputY : m_centerY;
        m_inputX = originX + (a - kCentre) / da;
        m_inputY = originY + (b - kCentre) / db;
        m_port->Post<ViewInput::NavigationInputStep>(m_inputX, m_inputY, 0);
        m_joystickActive = true;
        stepped = true;
    }
}

} // namespace orbisk::control

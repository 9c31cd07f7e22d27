/*
 * Provides the windows, picture controls and program-wide services that the dialogs are built on,
 * with positions given in twips. A Form is an object that outlives its window contents: Load
 * creates a client widget and its controls, MakeVisible places and shows the window, and Unload
 * hides it and discards the client, after which it can be loaded again. ImageControl and
 * ImageButton turn mouse events into callbacks. Pictures come either from LoadPicture, which
 * treats an unreadable file as fatal, or from DesignPicture, which draws a substitute. Fatal
 * errors and normal exits both finish in EndProgram.
 */
#include "app/Forms.h"

#include "app/ContentPath.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QEventLoop>
#include <QFont>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace orbisk::app {

namespace {

// A function-local static is built on first use, so the setters work however early they are
// called. The same holds for the two functions below.
FatalErrorHandler& FatalHandler()
{
    static FatalErrorHandler handler;
    return handler;
}

std::function<void()>& EndHook()
{
    static std::function<void()> hook;
    return hook;
}

std::function<void(int)>& EndHandler()
{
    static std::function<void(int)> handler;
    return handler;
}

// True while this file has one override cursor on the stack that Qt keeps.
bool g_busyPointer = false;

QCursor MakeHandCursor()
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // A hand pointing up with its index finger, the fingertip at (12, 1).
    QPainterPath hand;
    // The curve starts at (10, 2), is pulled towards (12, 0) and ends at (14, 2), so its top lies
    // at (12, 1). That is the hot spot given to QCursor below; move one and the other must follow.
    hand.moveTo(10, 2);
    hand.quadTo(12, 0, 14, 2);
    hand.lineTo(14, 12);
    hand.lineTo(16, 11);
    hand.quadTo(18, 10, 19, 12);
    hand.lineTo(20, 12);
    hand.quadTo(22, 11, 23, 13);
    hand.lineTo(24, 13);
    hand.quadTo(26, 12, 27, 15);
    hand.lineTo(27, 22);
    hand.quadTo(26, 28, 22, 30);
    hand.lineTo(13, 30);
    hand.quadTo(10, 27, 6, 20);
    hand.quadTo(5, 17, 7, 16);
    hand.quadTo(9, 16, 10, 18);
    hand.closeSubpath();
    painter.setPen(QPen(Qt::black, 1.2));
    painter.setBrush(Qt::white);
    painter.drawPath(hand);
    painter.drawLine(QPointF(18, 17), QPointF(18, 23));
    painter.drawLine(QPointF(22, 17), QPointF(22, 23));
    painter.end();
    return QCursor(pixmap, 12, 1);
}

} // namespace

double TwipsPerPixel()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double dpi = screen ? screen->logicalDotsPerInchX() : 96.0;
    // A twip is 1/1440 inch: 96 dpi gives 15 twips per pixel, 120 dpi gives 12. The horizontal
    // value serves both axes, and 96 stands in when there is no screen or no usable dpi.
    return 1440.0 / (dpi > 0 ? dpi : 96.0);
}

int ToPixels(double twips)
{
    return static_cast<int>(std::lround(twips / TwipsPerPixel()));
}

double ToTwips(int pixels)
{
    return pixels * TwipsPerPixel();
}

const QCursor& HandCursor()
{
    // The choice is made once, at the first call, so the program folder must be set before then. A
    // picture of any other size than 32 x 32 is turned down, because the hot spot (12, 1) is
    // fixed.
    static const QCursor cursor = [] {
        const QString path = ResolveContentPath(
            ProgramFolder(), QStringLiteral("/Tindleblocks/bmps/cursorHand.png"));
        const QPixmap picture(path);
        if (!path.isEmpty() && picture.size() == QSize(32, 32))
            return QCursor(picture, 12, 1);
        return MakeHandCursor();
    }();
    return cursor;
}

void SetFatalErrorHandler(FatalErrorHandler handler)
{
    FatalHandler() = std::move(handler);
}

void RaiseFatalError(const QString& message)
{
    // The message goes to stderr first, so it is on record even if the handler or the message box
    // never returns.
    std::fprintf(stderr, "TindleBlocks: %s\n", message.toUtf8().constData());
    // A handler that returns does not stop the sequence: the message box and the end of the
    // program still follow. To take over, it has to leave another way, for example by throwing.
    if (FatalHandler())
        FatalHandler()(message);
    QMessageBox::critical(
        nullptr, QStringLiteral("TindleBlocks"), QStringLiteral("Run-time error:\n\n") + message);
    EndProgram(1);
}

void SetProgramEndHook(std::function<void()> hook)
{
    EndHook() = std::move(hook);
}

void SetProgramEndHandler(std::function<void(int)> handler)
{
    EndHandler() = std::move(handler);
}

void EndProgram(int exitCode)
{
    // The handler comes first, so one that does not return also keeps the hook from running. If it
    // returns, the program ends as usual.
    if (EndHandler())
        EndHandler()(exitCode);
    if (EndHook()) {
        // Run once: a fatal error raised while the hook runs must not run it again.
        auto hook = std::move(EndHook());
        // A moved-from std::function may still hold something, so it is cleared explicitly for the
        // test above to fail next time.
        EndHook() = nullptr;
        hook();
    }
    // _Exit runs no destructors and flushes no streams, so buffered output would be lost without
    // these calls.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(exitCode);
}

void DoEvents()
{
    // Event handlers run inside this function, so a caller must expect its form to have been
    // unloaded when it returns.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void SetBusyPointer(bool busy)
{
    // Calls are not counted: after two calls with true, one with false brings the normal pointer
    // back. Without this test, each repeated true would push another cursor that a single restore
    // could not remove.
    if (busy == g_busyPointer)
        return;
    g_busyPointer = busy;
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

bool IsBusyPointer()
{
    return g_busyPointer;
}

QPixmap LoadPicture(const QString& relativePath)
{
    // For a missing file ContentPath returns the unresolved path, which lets the error below name
    // what was looked for.
    const QString path = ContentPath(relativePath);
    QImageReader reader(path);
    QImage image = reader.read();
    if (image.isNull())
        RaiseFatalError(QStringLiteral("Cannot read the picture file \"%1\": %2")
                            .arg(path, reader.errorString()));
    return QPixmap::fromImage(image);
}

QPixmap DesignPicture(const QString& relativePath, QSize pixels, const QString& caption)
{
    const QString path = ResolveContentPath(ProgramFolder(), relativePath);
    if (!path.isEmpty()) {
        QImage image(path);
        if (!image.isNull())
            return QPixmap::fromImage(image);
    }
    // A missing or unreadable file is not an error here: a captioned block of the requested size
    // takes its place.
    QPixmap pixmap(pixels);
    pixmap.fill(kFormRed);
    QPainter painter(&pixmap);
    painter.setPen(QPen(Qt::yellow, 2));
    painter.setBrush(QColor(240, 180, 0));
    painter.drawRoundedRect(QRectF(2, 2, pixels.width() - 4, pixels.height() - 4), 6, 6);
    painter.setPen(Qt::black);
    QFont font(QStringLiteral("Arial"));
    font.setBold(true);
    // A third of the height, held between 8 and 24 pixels: a button 50 high gets 16, a picture 125
    // high would get 41 and is held at 24.
    font.setPixelSize(std::max(8, std::min(pixels.height() / 3, 24)));
    painter.setFont(font);
    painter.drawText(pixmap.rect(), Qt::AlignCenter, caption);
    return pixmap;
}

Form::Form(const QString& name, FormFrame frame)
    : QWidget(nullptr)
    , m_name(name)
    , m_frame(frame)
{
    setObjectName(name);
    switch (frame) {
    case FormFrame::None:
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        break;
    case FormFrame::Dialog:
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        break;
    case FormFrame::Sizable:
        setWindowFlags(Qt::Window);
        break;
    case FormFrame::FixedWithCaption:
        // Asking for custom hints drops the default ones, so only the title bar is left, without a
        // close button.
        setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
        break;
    }
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, kFormRed);
    setPalette(palette);
    setAutoFillBackground(true);
}

Form::~Form()
{
    if (m_modalLoop)
        m_modalLoop->exit(0);
}

void Form::EnsureInitialized()
{
    if (m_initialized)
        return;
    // Set before the call, so that Form_Initialize runs once per object even if it leads back
    // here.
    m_initialized = true;
    Form_Initialize();
}

void Form::Load()
{
    EnsureInitialized();
    if (m_loaded)
        return;
    // Set before the controls are made, so a nested Load does nothing and Form_Load may call
    // Unload. Show and ShowModal look at the flag again for that reason.
    m_loaded = true;
    // Placement is done once per load: a form that is hidden and shown again keeps its place,
    // while one loaded anew is placed again.
    m_placed = false;
    m_resizedSinceLoad = false;
    m_client = new QWidget(this);
    m_client->setObjectName(m_name + QStringLiteral("Client"));
    m_client->setGeometry(ClientRect());
    CreateControls();
    m_client->show();
    Form_Load();
}

void Form::MakeVisible()
{
    if (isVisible()) {
        raise();
        activateWindow();
        return;
    }
    if (!m_placed) {
        m_placed = true;
        QScreen* screen = QGuiApplication::primaryScreen();
        const QRect area = screen ? screen->geometry() : QRect(0, 0, 800, 600);
        if (m_fullScreen) {
            setGeometry(area);
        } else if (!m_clientPixels.isEmpty()) {
            resize(m_clientPixels);
            // On an 800 x 600 screen the centre is (399, 299), so a window of 694 x 487 pixels
            // goes to (52, 56).
            if (m_centred)
                move(area.center() - QPoint(width() / 2, height() / 2));
        }
        // The size is fixed only after the resize above, because it freezes whatever size the
        // window has at this moment.
        if (m_frame == FormFrame::Dialog || m_frame == FormFrame::FixedWithCaption)
            setFixedSize(size());
    }
    if (m_fullScreen && m_frame != FormFrame::Sizable)
        showFullScreen();
    else if (m_fullScreen)
        showMaximized();
    else
        show();
    raise();
    activateWindow();
    // A window loaded again at its old size gets no resize from the system: lay it out anyway.
    if (m_loaded && !m_resizedSinceLoad) {
        m_resizedSinceLoad = true;
        Form_Resize();
    }
}

void Form::Show()
{
    Load();
    if (!m_loaded)
        return;
    MakeVisible();
}

void Form::ShowModal()
{
    Load();
    if (!m_loaded)
        return;
    // Qt applies a change of modality when a window is shown, so it has to be set before
    // MakeVisible.
    setWindowModality(Qt::ApplicationModal);
    MakeVisible();
    QEventLoop loop;
    // Unload reaches the loop through m_modalLoop. The previous pointer is put back afterwards, so
    // a nested ShowModal on the same form does not lose the outer loop.
    QEventLoop* outer = std::exchange(m_modalLoop, &loop);
    // MakeVisible runs handlers that may already have unloaded the form. Nothing would end the
    // loop then, so it must not be started.
    if (m_loaded)
        loop.exec();
    m_modalLoop = outer;
    setWindowModality(Qt::NonModal);
}

void Form::Unload()
{
    if (!m_loaded)
        return;
    // Cleared first, so that a second Unload from Form_Unload returns at once and hiding the
    // window does not trigger Form_LostFocus or Form_Resize.
    m_loaded = false;
    Form_Unload();
    hide();
    if (m_client) {
        m_client->hide();
        // The handler that unloads may be running on one of the controls.
        m_client->deleteLater();
        m_client = nullptr;
    }
    // Ends the loop in ShowModal, which then returns to its caller. Without a modal call the
    // pointer is null.
    if (m_modalLoop)
        m_modalLoop->exit(0);
}

double Form::ScaleWidth() const
{
    return ToTwips(ClientRect().width());
}

double Form::ScaleHeight() const
{
    return ToTwips(ClientRect().height());
}

void Form::Move(QWidget* control, double left, double top, double width, double height)
{
    if (!control)
        return;
    const double unit = TwipsPerPixel();
    // Positions are rounded down but sizes to the nearest pixel. At 12 twips per pixel, 130 twips
    // give 10 as a position and 11 as a size. A negative size becomes 0.
    const int x = static_cast<int>(std::floor(left / unit));
    const int y = static_cast<int>(std::floor(top / unit));
    const int w = std::max(0, static_cast<int>(std::lround(width / unit)));
    const int h = std::max(0, static_cast<int>(std::lround(height / unit)));
    control->setGeometry(x, y, w, h);
}

void Form::SetClientSize(double widthTwips, double heightTwips)
{
    m_clientPixels = QSize(ToPixels(widthTwips), ToPixels(heightTwips));
    resize(m_clientPixels);
}

void Form::NotifyDeactivated()
{
    if (!m_loaded)
        return;
    // For a form, focusWidget is the child that last took the focus inside it. With such a child
    // the form itself did not hold the focus, so Form_LostFocus is not run.
    QWidget* focus = focusWidget();
    if (focus && focus != this)
        return;
    Form_LostFocus();
}

void Form::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_client)
        m_client->setGeometry(ClientRect());
    if (m_loaded) {
        // Tells MakeVisible that the layout has been done for this load, so it need not call
        // Form_Resize itself.
        m_resizedSinceLoad = true;
        Form_Resize();
    }
}

void Form::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && !isActiveWindow() && m_loaded && isVisible())
        NotifyDeactivated();
}

void Form::mousePressEvent(QMouseEvent* event)
{
    // Remembers whether the latest press was with the left button; a release counts as a click
    // only after such a press.
    m_pressed = event->button() == Qt::LeftButton;
    Form_MouseDown();
}

void Form::mouseReleaseEvent(QMouseEvent* event)
{
    Form_MouseUp();
    const bool click = m_pressed && event->button() == Qt::LeftButton
        && rect().contains(event->position().toPoint());
    m_pressed = false;
    // Form_MouseUp has already run and may have unloaded the form, so the flag is checked again
    // before the click is passed on.
    if (click && m_loaded)
        Form_Click();
}

void Form::keyPressEvent(QKeyEvent* event)
{
    // Return carries a control character as its text, which is not printable, so it gets its own
    // branch and arrives as character 13.
    if (!event->text().isEmpty() && event->text().at(0).isPrint())
        Form_KeyPress(event->text().at(0));
    else if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        Form_KeyPress(QChar(13));
    else
        QWidget::keyPressEvent(event);
}

void Form::closeEvent(QCloseEvent* event)
{
    // The window's close box unloads the form; the form object stays.
    event->ignore();
    Unload();
}

void Form::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    if (m_frame != FormFrame::Dialog)
        return;
    QPainter painter(this);
    painter.setPen(QColor(90, 0, 0));
    // A one-pixel outline is drawn one pixel beyond the rectangle's width and height, so the
    // rectangle is made smaller to keep the right and bottom edges inside.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

ImageControl::ImageControl(QWidget* parent, bool stretch)
    : QWidget(parent)
    , m_stretch(stretch)
{
}

void ImageControl::SetPicture(const QPixmap& picture)
{
    m_picture = picture;
    // With automatic size on, the picture overrides any size that Move gave before.
    if (m_autoSize)
        resize(picture.size());
    update();
}

void ImageControl::SetStretch(bool stretch)
{
    m_stretch = stretch;
    update();
}

void ImageControl::SetBorder(bool border)
{
    m_border = border;
    update();
}

void ImageControl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (!m_picture.isNull()) {
        if (m_stretch)
            painter.drawPixmap(rect(), m_picture);
        else
            painter.drawPixmap(0, 0, m_picture);
    }
    if (m_border) {
        painter.setPen(Qt::black);
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

void ImageControl::mousePressEvent(QMouseEvent* event)
{
    // The callback may delete this control. The guarded pointer becomes null then, and no member
    // is touched afterwards.
    QPointer<ImageControl> self(this);
    if (onMouseDown)
        onMouseDown();
    if (!self)
        return;
    event->accept();
}

void ImageControl::mouseReleaseEvent(QMouseEvent* event)
{
    QPointer<ImageControl> self(this);
    // A click needs the left button released inside the control; dragging off before letting go
    // cancels it.
    const bool click = event->button() == Qt::LeftButton
        && rect().contains(event->position().toPoint()) && !(event->buttons() & Qt::LeftButton);
    if (onMouseUp)
        onMouseUp();
    // onMouseUp runs before onClick, so an ImageButton shows its released picture again before its
    // action starts. The action may unload the form, which is why Unload defers deleting the
    // controls.
    if (self && click && onClick)
        onClick();
}

ImageButton::ImageButton(QWidget* parent, const QString& name, QSize pixels)
    : ImageControl(parent)
    , m_name(name)
    , m_pressedFile(QStringLiteral("/Tindleblocks/bmps/") + name + QStringLiteral("H.bmp"))
    , m_releasedFile(QStringLiteral("/Tindleblocks/bmps/") + name + QStringLiteral(".bmp"))
{
    setObjectName(name);
    setCursor(HandCursor());
    // The caption of the substitute is the name without its three-letter prefix: "btnPlay" gives
    // "Play".
    SetPicture(DesignPicture(m_releasedFile, pixels, name.mid(3)));
    // The file names are read when the event comes, so names given to SetSwapFiles count from the
    // next press or release. "btnPlay" swaps between btnPlayH.bmp and btnPlay.bmp.
    onMouseDown = [this] { SetPicture(LoadPicture(m_pressedFile)); };
    onMouseUp = [this] { SetPicture(LoadPicture(m_releasedFile)); };
}

void ImageButton::SetSwapFiles(const QString& pressed, const QString& released)
{
    m_pressedFile = pressed;
    m_releasedFile = released;
}

QLabel* MakeLabel(QWidget* parent, const QString& text, const QString& family, double points,
    bool bold, Qt::Alignment alignment)
{
    auto* label = new QLabel(text, parent);
    QFont font(family);
    font.setPointSizeF(points);
    font.setBold(bold);
    label->setFont(font);
    label->setAlignment(alignment);
    label->setWordWrap(true);
    // Clicks on the text go to whatever lies beneath, so a label never blocks a picture or the
    // form.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

QTimer* MakeTimer(QWidget* parent, int intervalMs, std::function<void()> tick)
{
    auto* timer = new QTimer(parent);
    timer->setInterval(intervalMs);
    // The parent is also the context of the connection: once it is deleted, the tick is no longer
    // called, so the tick may use what lives as long as the parent.
    QObject::connect(timer, &QTimer::timeout, parent, std::move(tick));
    timer->start();
    return timer;
}

} // namespace orbisk::app

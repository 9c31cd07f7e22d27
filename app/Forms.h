#pragma once

#include <QColor>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QEventLoop;
class QLabel;
class QTimer;

namespace orbisk::app {

// What the windows of the program assume of a forms runtime, on Qt widgets. Everything here
// lives on the UI thread.

// Sizes and positions of the windows are in twips: 1440 to the inch, so 15 to the pixel at 96
// dots per inch; the logical DPI of the primary screen scales them.
double TwipsPerPixel();
int ToPixels(double twips);
double ToTwips(int pixels);

inline const QColor kFormRed { 204, 0, 0 };

// The pointing hand over every clickable picture: 32 x 32, hot spot at the fingertip (12, 1).
const QCursor& HandCursor();

// The runtime's run-time error: a message box with the program's title naming what failed (the
// file or the call and its result), after which the program ends.
[[noreturn]] void RaiseFatalError(const QString& message);
// Tests replace what a fatal error does; a handler must not return (it may throw).
using FatalErrorHandler = std::function<void(const QString& message)>;
void SetFatalErrorHandler(FatalErrorHandler handler);

// Ends the program at once: the end hook runs first (it destroys the viewer control, whose engine
// threads stop), then the process exits without running any window's unload handler.
[[noreturn]] void EndProgram(int exitCode);
void SetProgramEndHook(std::function<void()> hook);
// Tests replace the exit itself; a handler must not return (it may throw).
void SetProgramEndHandler(std::function<void(int exitCode)> handler);

// Dispatches what is waiting once and returns.
void DoEvents();

// The program-wide mouse pointer: the hourglass while busy.
void SetBusyPointer(bool busy);
bool IsBusyPointer();

// Reads a picture file of the content folder afresh. A missing or unreadable file is the fatal
// error, naming the file.
QPixmap LoadPicture(const QString& relativePath);
// A picture that belongs to a window's design: from the content folder when the file is there,
// otherwise drawn at its design size so the window still opens.
QPixmap DesignPicture(const QString& relativePath, QSize pixels, const QString& caption);

enum class FormFrame {
    None, // full screen, no border
    Dialog, // fixed dialog frame without title bar, centred
    Sizable, // ordinary window with a title bar
    FixedWithCaption, // fixed frame with a title bar, no system menu
};

// A window that exists once in the program. The form object lives for the whole run and keeps
// its variables; its window is loaded when it is first shown (Form_Load) and unloaded again
// (its controls are dropped). Showing a visible window only brings it to the front.
class Form : public QWidget {
public:
    Form(const QString& name, FormFrame frame);
    ~Form() override;

    const QString& Name() const { return m_name; }
    bool IsLoaded() const { return m_loaded; }
    bool IsModal() const { return m_modalLoop != nullptr; }

    void Load();
    void Show();
    // Returns once the window has been unloaded.
    void ShowModal();
    // Nothing happens when the window is not loaded.
    void Unload();

    // Client size in twips (below the menu bar, if any).
    double ScaleWidth() const;
    double ScaleHeight() const;
    // Places a control in twips (left, top, width, height).
    static void Move(QWidget* control, double left, double top, double width, double height);

    // Runs the lost-focus handler as the window's deactivation would.
    void NotifyDeactivated();

protected:
    // Builds this load's controls on Client().
    virtual void CreateControls() = 0;
    virtual void Form_Initialize() { }
    virtual void Form_Load() { }
    virtual void Form_Resize() { }
    virtual void Form_LostFocus() { }
    virtual void Form_Unload() { }
    virtual void Form_Click() { }
    virtual void Form_MouseDown() { }
    virtual void Form_MouseUp() { }
    virtual void Form_KeyPress(QChar key) { }

    QWidget* Client() const { return m_client; }
    // The area the controls take; a window with a menu bar leaves it out.
    virtual QRect ClientRect() const { return rect(); }
    // The client area of a dialog-like window in twips, before it is shown.
    void SetClientSize(double widthTwips, double heightTwips);
    // A full-screen or maximised window takes the primary screen.
    void SetFullScreen(bool fullScreen) { m_fullScreen = fullScreen; }
    void SetCentred(bool centred) { m_centred = centred; }
    void SetWaitPointer() { setCursor(Qt::WaitCursor); }

    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void EnsureInitialized();
    void MakeVisible();

    QString m_name;
    FormFrame m_frame;
    bool m_initialized = false;
    bool m_loaded = false;
    bool m_fullScreen = false;
    bool m_centred = true;
    bool m_placed = false;
    bool m_pressed = false;
    bool m_resizedSinceLoad = false;
    QSize m_clientPixels;
    QPointer<QWidget> m_client;
    QEventLoop* m_modalLoop = nullptr;
};

// An image control: draws its picture from its top-left corner at the picture's size, or
// stretched to the control. Press, release and click follow the runtime's order: press, release,
// then click for a left press released over the control. The control keeps the mouse from the
// press to the release.
class ImageControl : public QWidget {
public:
    explicit ImageControl(QWidget* parent, bool stretch = false);

    void SetPicture(const QPixmap& picture);
    const QPixmap& Picture() const { return m_picture; }
    void SetStretch(bool stretch);
    void SetBorder(bool border);
    // Takes the size of its picture.
    void SetAutoSize(bool autoSize) { m_autoSize = autoSize; }

    std::function<void()> onClick;
    std::function<void()> onMouseDown;
    std::function<void()> onMouseUp;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPixmap m_picture;
    bool m_stretch;
    bool m_border = false;
    bool m_autoSize = false;
};

// A picture button: an image control whose name is the stem of its two picture files below
// "/Tindleblocks/bmps/": the released picture "<name>.bmp" and the pressed "<name>H.bmp". It
// shows its released picture from the window's design and reads the file again at every press
// and release.
class ImageButton : public ImageControl {
public:
    ImageButton(QWidget* parent, const QString& name, QSize pixels);

    const QString& Name() const { return m_name; }
    // Which files a press and a release read (relative to the program folder).
    void SetSwapFiles(const QString& pressed, const QString& released);

private:
    QString m_name;
    QString m_pressedFile;
    QString m_releasedFile;
};

// A label in the windows' fonts, transparent unless given a background.
QLabel* MakeLabel(QWidget* parent, const QString& text, const QString& family, double points,
    bool bold = false, Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignTop);

// A timer of a window's load: it stops with the window.
QTimer* MakeTimer(QWidget* parent, int intervalMs, std::function<void()> tick);

} // namespace orbisk::app

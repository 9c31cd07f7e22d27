// orbisk-view [WORLD]: a top-level window holding one viewer control, showing WORLD (a file or
// URL) or, without one, the world picked in an Open dialog.
//
//   orbisk-view --regserver | --unregserver     registers or unregisters the control
//   orbisk-view --screenshot FILE --after MS WORLD
//                                               saves the window as FILE once MS milliseconds
//                                               have passed and the world itself is on screen,
//                                               then ends; a world that did not load, or a
//                                               file that cannot be written, ends it with 1 and
//                                               the reason on standard error; a bad option
//                                               value at once with 2

#include "control/COrbiskCtrl.h"
#include "control/MainWindowClose.h"
#include "control/OrbiskModule.h"
#include "control/TerminationSignals.h"
#include "control/ui/UIConsoleDialog.h"
#include "control/ui/UIControlWindow.h"
#include "control/view/UIViewWindow.h"
#include "engine/HeadlessBrowser.h"
#include "platform/sys/RefPtr.h"
#include "runtime/BrowserApi.h"
#include "runtime/BrowserPort.h"
#include "runtime/ConsoleReports.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageWriter>
#include <QKeySequence>
#include <QPixmap>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

namespace {

using orbisk::control::COrbiskCtrl;
using orbisk::control::UIConsoleDialog;
using orbisk::control::UIViewWindow;

// A loaded world is on screen within this: the splash stays 2 s after its last paint, and one
// frame is drawn.
constexpr qint64 kShowLimitMs = 60000;

// How the viewer ends, on its window's close and on a termination signal alike, whatever other
// windows are open: they close as their close boxes close them (a dialog's loop ends with its
// window), and the loop is left with exit, not quit: the console's window refuses to close, and
// Qt would then refuse to quit. The control goes with the window after the loop, saving its
// settings.
void EndViewer()
{
    static bool ending = false;
    if (std::exchange(ending, true))
        return;
    QApplication::closeAllWindows();
    QCoreApplication::exit(0);
}

// The top-level window: the control fills it. Ctrl+Shift+O opens the viewer's Options sheet,
// which the control's own menu and keys leave to their container.
class ViewerWindow final : public QWidget {
public:
    explicit ViewerWindow(COrbiskCtrl& control)
        : m_control(control)
    {
        setWindowTitle(QStringLiteral("Orbisk"));
        resize(800, 600);
        m_control.CreateControlWindow(this, rect());
        auto* options = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O), this);
        connect(options, &QShortcut::activated, this,
            [this] { m_control.OnCommand(orbisk::control::UIWindow::kOptionsCommand); });
    }
    ~ViewerWindow() override { m_control.DestroyControlWindow(); }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        if (QWidget* window = m_control.GetControlWindow())
            window->setGeometry(rect());
    }
    void closeEvent(QCloseEvent* event) override
    {
        event->accept();
        EndViewer();
    }

private:
    COrbiskCtrl& m_control;
    // Its close box ends the viewer even while a sheet of the control is up.
    orbisk::control::MainWindowClose m_closeBox { *this };
};

// The console's lines as it saves them, but for those already on standard error: they say why a
// world did not load.
void PrintConsole()
{
    if (const UIConsoleDialog* console = UIConsoleDialog::Instance()) {
        for (int i = 0; i < console->GetLineCount(); ++i) {
            if (!console->IsLinePrinted(i))
                orbisk::PrintConsoleLine(console->GetLineSeverity(i), console->GetLineText(i));
        }
    }
}

// Asked to end by a signal, the viewer ends at once, its streams flushed, once its close has
// saved the settings: what is left (the control's stop, its engine letting go of its work, the
// libraries' exit handlers) frees nothing that the process's end does not, and would spend the
// signal's limit.
void EndIfSignalled(const orbisk::control::TerminationSignals& handlers, int exitCode)
{
    if (!handlers.HasCaughtSignal())
        return;
    std::fflush(nullptr);
    std::_Exit(exitCode);
}

int Usage()
{
    std::fprintf(stderr,
        "usage: orbisk-view [WORLD]\n"
        "       orbisk-view --regserver | --unregserver\n"
        "       orbisk-view --screenshot FILE [--after MS] WORLD\n");
    return 2;
}

int BadValue(const char* option, const char* value, const char* expected)
{
    std::fprintf(stderr, "orbisk-view: %s takes %s, not \"%s\"\n", option, expected, value);
    return Usage();
}

// Whole milliseconds from 0 up to what a timer takes.
bool ParseMilliseconds(std::string_view text, int& milliseconds)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), milliseconds);
    return error == std::errc() && end == text.data() + text.size() && milliseconds >= 0;
}

// Writes the picture, or says which file could not be written and why.
bool SavePicture(const QPixmap& picture, const QString& path)
{
    const QByteArray format = QFileInfo(path).suffix().toLower().toLatin1();
    QString why;
    if (!QImageWriter::supportedImageFormats().contains(format)) {
        why = QStringLiteral("no picture format is named \"%1\"").arg(QFileInfo(path).suffix());
    } else {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        QImageWriter writer(&file, format);
        if (file.open(QIODevice::WriteOnly) && writer.write(picture.toImage()) && file.flush())
            return true;
        why = writer.error() == QImageWriter::UnknownError
                || writer.error() == QImageWriter::DeviceError
            ? file.errorString()
            : writer.errorString();
        if (file.isOpen())
            file.remove();
    }
    std::fprintf(stderr, "orbisk-view: cannot write the screenshot %s: %s\n",
        path.toLocal8Bit().constData(), why.toLocal8Bit().constData());
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    // A logout, a service manager or Ctrl+C ends the viewer as its window's close box does.
    orbisk::control::TerminationSignals endOnSignals(EndViewer);
    std::string world;
    std::string screenshot;
    int afterMs = 3000;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--regserver")
            return orbisk::Succeeded(orbisk::control::DllRegisterServer()) ? 0 : 1;
        if (argument == "--unregserver")
            return orbisk::Succeeded(orbisk::control::DllUnregisterServer()) ? 0 : 1;
        if (argument == "--screenshot" && i + 1 < argc) {
            screenshot = argv[++i];
            if (screenshot.empty())
                return BadValue("--screenshot", argv[i], "a file name");
        } else if (argument == "--after" && i + 1 < argc) {
            if (!ParseMilliseconds(argv[++i], afterMs))
                return BadValue("--after", argv[i], "whole milliseconds from 0 to 2147483647");
        } else if (!argument.starts_with("--") && world.empty()) {
            world = argument;
        } else {
            return Usage();
        }
    }
    if (world.empty() && screenshot.empty()) {
        const QString picked = QFileDialog::getOpenFileName(nullptr, QStringLiteral("Open World"),
            QString(), QStringLiteral("VRML Worlds (*.wrl *.wrz *.wrl.gz);;All Files (*)"));
        if (picked.isEmpty())
            return 0;
        world = picked.toStdString();
    }
    if (world.empty())
        return Usage();

    int result = 0;
    {
        orbisk::RefPtr<COrbiskCtrl> control(new COrbiskCtrl());
        {
            ViewerWindow window(*control);
            control->SetWorld(orbisk::FileUrlOf(world));
            window.show();
            // A world that has loaded may still be behind the splash, or not drawn yet: the picture
            // waits for the splash to go and for a frame drawn since the world was there.
            QTimer untilShown;
            QElapsedTimer sinceLoaded;
            UIViewWindow* view = nullptr;
            uint64_t framesBefore = 0;
            const auto save = [&] {
                const bool shown
                    = view && !view->IsSplashShowing() && view->GetFramesPresented() > framesBefore;
                if (!shown && sinceLoaded.elapsed() < kShowLimitMs)
                    return;
                untilShown.stop();
                if (!shown) {
                    std::fprintf(
                        stderr, "orbisk-view: %s loaded but was not shown\n", world.c_str());
                    result = 1;
                    QCoreApplication::exit(1);
                    return;
                }
                if (!SavePicture(window.grab(), QString::fromStdString(screenshot)))
                    result = 1;
                QCoreApplication::exit(result);
            };
            QObject::connect(&untilShown, &QTimer::timeout, save);
            if (!screenshot.empty()) {
                QTimer::singleShot(afterMs, [&] {
                    control->WaitForWorld();
                    if (!control->IsWorldShown()) {
                        std::fprintf(stderr, "orbisk-view: %s did not load\n", world.c_str());
                        PrintConsole();
                        result = 1;
                        QCoreApplication::exit(1);
                        return;
                    }
                    if (control->GetUIWindow())
                        view = control->GetUIWindow()->GetViewWindow();
                    if (view)
                        framesBefore = view->GetFramesPresented();
                    // The frame that shows the world: a paint draws one.
                    control->RequestFrame();
                    sinceLoaded.start();
                    untilShown.start(20);
                });
            }
            const int exitCode = application.exec();
            if (result == 0)
                result = exitCode;
        }
        // The window's close has saved the settings.
        EndIfSignalled(endOnSignals, result);
    }
    // A signal that came while the control stopped: the rest of the exit (the application object,
    // the libraries' exit handlers) would run past the limit, which ends with the handlers.
    EndIfSignalled(endOnSignals, result);
    return result;
}

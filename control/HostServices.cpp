#include "control/HostServices.h"

#include "control/COrbiskCtrl.h"
#include "control/TerminationSignals.h"
#include "control/ui/UIOptions.h"
#include "control/ui/UIWindow.h"
#include "core/ShortText.h"
#include "core/Url.h"
#include "engine/LinkedUrls.h"
#include "platform/net/NetDownloader.h"
#include "platform/sys/RefPtr.h"
#include "runtime/ConsoleReports.h"
#include "runtime/ContentTypes.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QWidget>
#ifdef ORBISK_HAVE_XCB
#include <xcb/xcb.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace orbisk::control {

namespace {

bool IsWebUrl(std::string_view url)
{
    return url.starts_with("http://") || url.starts_with("https://");
}

bool IsNetworkUrl(std::string_view url)
{
    return NetDownloader::IsDownloadableUrl(url);
}

// A link's address as the console names it.
std::string ShownLink(std::string_view url)
{
    return ShortText(WithoutDefaultPort(url), kShownArgumentBound).ToString();
}

bool IsHelpPage(std::string_view url)
{
    RefPtr<Url> parsed(new Url(url));
    const char* path = parsed->GetLocalPath();
    const std::string& folder = HelpDirectory();
    if (!path || folder.empty())
        return false;
    const std::string local = std::filesystem::path(path).lexically_normal().string();
    return local.starts_with(folder + "/");
}

// A $BROWSER entry's command for the address: "%s" stands for it and "%%" for "%"; without a
// "%s" the address comes last.
QStringList BrowserCommand(const QString& entry, const QString& url)
{
    QStringList command = QProcess::splitCommand(entry);
    bool placed = false;
    for (QString& argument : command) {
        QString filled;
        for (qsizetype i = 0; i < argument.size(); ++i) {
            const QChar next = i + 1 < argument.size() ? argument[i + 1] : QChar();
            if (argument[i] == QLatin1Char('%') && next == QLatin1Char('s')) {
                filled += url;
                placed = true;
                ++i;
            } else if (argument[i] == QLatin1Char('%') && next == QLatin1Char('%')) {
                filled += QLatin1Char('%');
                ++i;
            } else {
                filled += argument[i];
            }
        }
        argument = filled;
    }
    if (!command.isEmpty() && !placed)
        command.push_back(url);
    return command;
}

// Every page goes one way: the desktop's opener, else each program $BROWSER names in turn (a list
// separated by ':'). The address is an argument of its own; nothing runs through a shell.
bool OpenPage(std::string_view address)
{
    const ChildSignals letThrough;
    const QString url = QString::fromUtf8(address.data(), static_cast<qsizetype>(address.size()));
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (!opener.isEmpty() && QProcess::startDetached(opener, { url }))
        return true;
    for (const QString& entry :
        qEnvironmentVariable("BROWSER").split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        QStringList command = BrowserCommand(entry, url);
        if (command.isEmpty())
            continue;
        const QString program = command.takeFirst();
        if (QProcess::startDetached(program, command))
            return true;
    }
    return false;
}

bool HostsControl(const QWidget* window)
{
    const QList<QWidget*> children = window->findChildren<QWidget*>();
    return std::any_of(children.begin(), children.end(),
        [](QWidget* child) { return dynamic_cast<UIWindow*>(child) != nullptr; });
}

#ifdef ORBISK_HAVE_XCB
// Whether a window manager runs on the X display: one that follows the desktop's standard names
// its check window on the root window.
bool QueryX11WindowManager()
{
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return true;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (!screen)
        return true;
    static const char kCheck[] = "_NET_SUPPORTING_WM_CHECK";
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, sizeof kCheck - 1, kCheck), nullptr);
    if (!atom)
        return true;
    const xcb_atom_t check = atom->atom;
    free(atom);
    if (check == XCB_ATOM_NONE)
        return false;
    xcb_get_property_reply_t* property = xcb_get_property_reply(connection,
        xcb_get_property(connection, 0, screen->root, check, XCB_ATOM_WINDOW, 0, 1), nullptr);
    if (!property)
        return false;
    const bool found = xcb_get_property_value_length(property) >= 4;
    free(property);
    return found;
}
#endif

} // namespace

bool HasWindowManager()
{
#ifdef ORBISK_HAVE_XCB
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return true;
    // The answer is asked of the display now and then, not on every look at the focus.
    static QElapsedTimer s_asked;
    static bool s_hasManager = true;
    if (!s_asked.isValid() || s_asked.elapsed() > 2000) {
        s_hasManager = QueryX11WindowManager();
        s_asked.start();
    }
    return s_hasManager;
#else
    return true;
#endif
}

std::string NormalizeFileUrl(std::string_view url)
{
    if (!url.starts_with("file://"))
        return std::string(url);
    RefPtr<Url> parsed(new Url(url));
    const char* path = parsed->GetLocalPath();
    return path ? FileUrlOfPath(path) : std::string(url);
}

void ControlHost::AddConsoleMessage(int severity, std::string_view text, bool bringUp)
{
    if (m_console)
        m_console->AddConsoleMessage(severity, text, bringUp);
    else
        PrintConsoleLine(severity, text);
}

void ControlHost::AddJavaLogLine(std::string_view text)
{
    if (m_console)
        m_console->AddJavaLogLine(text);
    else
        PrintConsoleLine(kSeverityInfo, text);
}

WindowHandle ControlHost::GetFocusWindow() const
{
    return QApplication::focusWidget();
}

WindowHandle ControlHost::GetForegroundWindow() const
{
    QWidget* front = QApplication::activeWindow();
    if (!front) {
        // Without a window manager no window is ever activated: the program is in front while
        // it shows a window.
        if (HasWindowManager())
            return nullptr;
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->isVisible() && !window->isMinimized()) {
                front = window;
                break;
            }
        }
        if (!front)
            return nullptr;
    }
    if (HostsControl(front)) {
        m_lastControlWindow = front;
        return front;
    }
    // One of the program's own windows without a control (a dialog, a page) is in front: the
    // program is still the active application, and its control stays the one heard.
    if (m_lastControlWindow && m_lastControlWindow->isVisible())
        return m_lastControlWindow.data();
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && HostsControl(window)) {
            m_lastControlWindow = window;
            return window;
        }
    }
    return front;
}

bool ControlHost::FetchUrl(
    BrowserKey browserKey, std::string_view url, bool stream, const void* entry)
{
    COrbiskCtrl* control = COrbiskCtrl::FromBrowserKey(browserKey);
    return control && Succeeded(control->FetchUrl(url, stream));
}

void ControlHost::CancelFetch(BrowserKey browserKey, int32_t requestId)
{
    if (COrbiskCtrl* control = COrbiskCtrl::FromBrowserKey(browserKey))
        control->CancelFetch(requestId);
}

LinkQuestion ControlHost::AskAboutLink(BrowserKey browserKey, std::string_view url)
{
    // A world from the network learns nothing of the machine's files.
    COrbiskCtrl* control = COrbiskCtrl::FromBrowserKey(browserKey);
    const bool localFiles = control && !IsNetworkUrl(control->GetWorld());
    return AskAboutLinkedUrl(url, localFiles ? LocalFiles::Reachable : LocalFiles::Hidden);
}

void ControlHost::NavigateToWorld(BrowserKey browserKey, std::string_view url)
{
    if (COrbiskCtrl* control = COrbiskCtrl::FromBrowserKey(browserKey))
        control->NavigateToWorld(url);
}

void ControlHost::OnWorldKept(
    BrowserKey browserKey, std::string_view failedUrl, std::string_view shownUrl)
{
    if (COrbiskCtrl* control = COrbiskCtrl::FromBrowserKey(browserKey))
        control->OnWorldKept(failedUrl, shownUrl);
}

void ControlHost::NavigateHyperlink(
    BrowserKey browserKey, std::string_view url, std::string_view targetFrame)
{
    COrbiskCtrl* control = COrbiskCtrl::FromBrowserKey(browserKey);
    if (!control)
        return;
    if (Succeeded(control->HyperlinkNavigate(url, targetFrame)))
        return;
    // Without a container that navigates, the desktop opens web pages; a local document only
    // for a local world, or the viewer's own help pages. Nothing runs through a shell.
    const bool localDocument
        = url.starts_with("file:") && (!IsNetworkUrl(control->GetWorld()) || IsHelpPage(url));
    if (IsWebUrl(url) || localDocument) {
        // Without a program that opens pages (none installed, no desktop) nothing else tells
        // the user why the page did not come: the console comes up to say it.
        if (!OpenPage(url))
            AddConsoleMessage(
                kSeverityWarning, "No program on this desktop could open " + ShownLink(url), true);
        return;
    }
    AddConsoleMessage(kSeverityWarning, "Link not opened: " + ShownLink(url), false);
}

void ControlHost::PostHyperlink(BrowserKey browserKey, std::string_view url,
    std::string_view targetFrame, std::string_view request)
{
    NavigateHyperlink(browserKey, url, targetFrame);
}

} // namespace orbisk::control

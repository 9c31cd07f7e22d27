#include "control/HostServices.h"

#include "control/COrbiskCtrl.h"
#include "core/Url.h"
#include "loading/ContentTypes.h"
#include "platform/net/NetDownloader.h"
#include "platform/sys/RefPtr.h"
#include "runtime/ConsoleReports.h"

#include <QApplication>
#include <QDesktopServices>
#include <QUrl>
#include <QWidget>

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

} // namespace

std::string GetMimeTypeForFile(std::string_view nameOrUrl)
{
    std::string_view name = nameOrUrl;
    // A URL's query and fragment say nothing of its type, and only the last segment may give a
    // settings key: no separator ever reaches one.
    if (const size_t end = name.find_first_of("?#"); end != std::string_view::npos)
        name = name.substr(0, end);
    if (const size_t slash = name.find_last_of("/\\"); slash != std::string_view::npos)
        name = name.substr(slash + 1);
    return MimeTypeForFile(name);
}

std::string NormalizeFileUrl(std::string_view url)
{
    if (!url.starts_with("file://"))
        return std::string(url);
    RefPtr<Url> parsed(new Url(url));
    const char* path = parsed->GetLocalPath();
    return path ? "file://" + std::string(path) : std::string(url);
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
    return QApplication::activeWindow();
}

bool ControlHost::FetchUrl(
    BrowserKey browserKey, std::string_view url, bool stream, const void* entry)
{
    COrbiskCtrl* control = COrbiskCtrl::FromBrowserKey(browserKey);
    return control && Succeeded(control->FetchUrl(url, stream));
}

std::optional<std::string> ControlHost::GetUrlContentType(
    BrowserKey browserKey, std::string_view url)
{
    RefPtr<Url> parsed(new Url(url));
    if (parsed->GetScheme() == UrlScheme::File) {
        // A world from the network learns nothing of the machine's files.
        COrbiskCtrl* control = COrbiskCtrl::FromBrowserKey(browserKey);
        const char* path = parsed->GetLocalPath();
        if (!path || !control || IsNetworkUrl(control->GetWorld()))
            return std::nullopt;
        std::string type = GetMimeTypeForFile(path);
        return type.empty() ? std::nullopt : std::optional<std::string>(type);
    }
    if (!IsWebUrl(url))
        return std::nullopt;
    return ProbeContentType(url);
}

void ControlHost::LoadWorld(BrowserKey browserKey, std::string_view url)
{
    if (COrbiskCtrl* control = COrbiskCtrl::FromBrowserKey(browserKey))
        control->LoadWorld(url, COrbiskCtrl::LoadMode::Asynchronous);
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
    // for a local world. Nothing runs through a shell.
    const bool localDocument = url.starts_with("file:") && !IsNetworkUrl(control->GetWorld());
    if (IsWebUrl(url) || localDocument) {
        QDesktopServices::openUrl(
            QUrl(QString::fromUtf8(url.data(), static_cast<qsizetype>(url.size()))));
        return;
    }
    AddConsoleMessage(kSeverityWarning, "Link not opened: " + std::string(url), false);
}

void ControlHost::PostHyperlink(BrowserKey browserKey, std::string_view url,
    std::string_view targetFrame, std::string_view request)
{
    NavigateHyperlink(browserKey, url, targetFrame);
}

} // namespace orbisk::control

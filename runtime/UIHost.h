#pragma once

#include "core/ErrorReporter.h"
#include "runtime/AnchorNavigation.h"

#include <optional>
#include <string>
#include <string_view>

namespace orbisk {

// A window of the host's user interface, only compared (a widget pointer on the control's side).
using WindowHandle = const void*;

// What the UI-side component needs of the user interface around it: the process-wide console and
// where the keyboard focus is. The control provides it; tests provide their own. UI thread.
class UIHost {
public:
    virtual ~UIHost() = default;

    // Lists a line at the end of the console with the icon of its severity (1 information,
    // 2 warning, 3 error) and brings the console up when asked.
    virtual void AddConsoleMessage(int severity, std::string_view text, bool bringUp) = 0;
    // A line of the Java console's log. A host without a Java console lists it in the console as
    // information.
    virtual void AddJavaLogLine(std::string_view text)
    {
        AddConsoleMessage(kSeverityInfo, text, false);
    }

    // The window that has the keyboard focus; null when none of this process has it.
    virtual WindowHandle GetFocusWindow() const = 0;

    // The top-level window in front; null when another application or nothing is in front.
    virtual WindowHandle GetForegroundWindow() const = 0;

    // Downloads a URL for the engine's URL loader, as a stream of pieces or as a local file, and
    // reports its start, content type, pieces and end to the loader under the browser's key;
    // entry is the loader's, to hand back if the download cannot start. False: the host does not
    // download it at all.
    virtual bool FetchUrl(
        BrowserKey browserKey, std::string_view url, bool stream, const void* entry)
    {
        return false;
    }
    // Ends a download that FetchUrl started (named by the request id its start gave the loader)
    // and that nobody wants any more; nothing more of it need be reported.
    virtual void CancelFetch(BrowserKey browserKey, int32_t requestId) { }

    // Hyperlinks from worlds and from the control's commands.
    // The question that finds the content type of a file, http or https URL that a browser's
    // world links to, or why it cannot be had; none (nothing to ask) for a file when that world
    // came from the network. Made here from what the host knows of the browser, and asked on
    // another thread; a network question gives up after a short connect and transfer time.
    virtual LinkQuestion AskAboutLink(BrowserKey browserKey, std::string_view url) { return {}; }
    // Starts loading the world a link leads to in place of the control's own and returns without
    // waiting for it. The host tells the browser first (BrowserControl::NavigationLoad, with the
    // URL it loads from), so that a world that cannot be read leaves the one shown.
    virtual void NavigateToWorld(BrowserKey browserKey, std::string_view url) { }
    // The world a link led to, loaded from failedUrl, could not be read: the browser still shows
    // the world loaded from shownUrl.
    virtual void OnWorldKept(
        BrowserKey browserKey, std::string_view failedUrl, std::string_view shownUrl)
    {
    }
    // Hands a URL to the container as a hyperlink into the target frame.
    virtual void NavigateHyperlink(
        BrowserKey browserKey, std::string_view url, std::string_view targetFrame)
    {
    }
    // The same as a form submission: request is the form request text (BuildFormRequest).
    virtual void PostHyperlink(BrowserKey browserKey, std::string_view url,
        std::string_view targetFrame, std::string_view request)
    {
    }
};

} // namespace orbisk

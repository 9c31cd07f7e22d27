#pragma once

#include "runtime/UIHost.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orbisk {

class NetDownloader;

// The user interface of a process that shows no window (the tools and tests): console lines go to
// the standard error stream as a console saves them, nothing has the focus, and the downloads the
// engine asks for are served from local files (file: URLs) and over http, https and ftp, as a
// stream of pieces or as a local file. A local file's pieces are posted by a thread of its own,
// never more than kMaxBytesInFlight ahead of their reader. A browser whose world came from the
// network cannot read local files. A link to a world replaces the browser's world (or, when that
// world cannot be read, leaves it); other links go nowhere, as there is no container to hand
// them to. UI thread.
class HeadlessHost : public UIHost {
public:
    // The most bytes of one local download on their way to its reader at a time: the rest of the
    // file waits on disk until the reader has taken them.
    static constexpr int64_t kMaxBytesInFlight = int64_t(1) << 20;

    HeadlessHost();
    ~HeadlessHost() override;

    void AddConsoleMessage(int severity, std::string_view text, bool bringUp) override;
    WindowHandle GetFocusWindow() const override { return nullptr; }
    WindowHandle GetForegroundWindow() const override { return nullptr; }
    bool FetchUrl(
        BrowserKey browserKey, std::string_view url, bool stream, const void* entry) override;
    void CancelFetch(BrowserKey browserKey, int32_t requestId) override;
    // A local file's type by its extension (none for a world from the network); an http or https
    // server asked with short time-outs.
    LinkQuestion AskAboutLink(BrowserKey browserKey, std::string_view url) override;
    // Starts the download of a browser's world, as a control does for its World URL.
    void LoadWorld(BrowserKey browserKey, std::string_view url);
    void NavigateToWorld(BrowserKey browserKey, std::string_view url) override;
    void OnWorldKept(
        BrowserKey browserKey, std::string_view failedUrl, std::string_view shownUrl) override;

private:
    class Events;
    class FileFeeder;

    // Reports the download's start, its pieces and its end (or failure) to the URL loader.
    void Download(BrowserKey browserKey, std::string_view url);
    // Reports a local file as a downloaded file: start, file name, end.
    bool ServeLocalFile(BrowserKey browserKey, std::string_view url);

    // Whether the browser's world, the one it loads last or shows, came from the network.
    bool IsRemoteWorld(BrowserKey browserKey) const;

    // The URL of each browser's world: the one it loads last, or shows when a link's world
    // could not be read.
    std::map<BrowserKey, std::string> m_worldUrls;
    // The local downloads being posted; each is stopped and joined when the host goes.
    std::vector<std::unique_ptr<FileFeeder>> m_feeders;
    std::unique_ptr<Events> m_events;
    // Destroyed first: its thread reports to the events.
    std::unique_ptr<NetDownloader> m_net;
};

} // namespace orbisk

#pragma once

#include "runtime/UIHost.h"

#include <cstdint>
#include <string_view>

namespace orbisk {

// The user interface of a process that shows no window (the tools and tests): console lines go to
// the standard error stream as a console saves them, nothing has the focus, and the downloads the
// engine asks for are served from local files (file: URLs); other schemes are refused. UI thread.
class HeadlessHost : public UIHost {
public:
    void AddConsoleMessage(int severity, std::string_view text, bool bringUp) override;
    WindowHandle GetFocusWindow() const override { return nullptr; }
    WindowHandle GetForegroundWindow() const override { return nullptr; }
    bool FetchUrl(
        BrowserKey browserKey, std::string_view url, bool stream, const void* entry) override;

    // Starts the download of a browser's world, as a control does for its World URL.
    void LoadWorld(BrowserKey browserKey, std::string_view url);

private:
    // Reports the download's start, its pieces and its end (or failure) to the URL loader.
    void Download(BrowserKey browserKey, std::string_view url);

    int32_t m_nextRequestId = 1;
};

} // namespace orbisk

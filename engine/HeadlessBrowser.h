#pragma once

#include "core/ErrorReporter.h"
#include "platform/sys/Api.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace orbisk {

class BrowserPort;
class Node;

// One browser of the engine without a window, for the tools: it starts the engine system on the
// calling thread as the UI thread (with the headless host: console lines on the standard error
// stream, file: URLs read from disk), loads worlds through the engine's components and shows
// each one headless. Stops the system when it goes. One per process at a time; the calling
// thread only.
class HeadlessBrowser {
public:
    HeadlessBrowser();
    ~HeadlessBrowser();
    HeadlessBrowser(const HeadlessBrowser&) = delete;
    HeadlessBrowser& operator=(const HeadlessBrowser&) = delete;

    // Gives the browser a view without a window, of that size, with the default settings.
    void AttachView(int32_t width, int32_t height);

    // Loads a world from a file path or URL and waits until it is shown and its Scripts' code
    // from URLs has come (or failed), or the world has failed, or the time limit has passed; then
    // calls visit on the browser thread with the world's root (null when the world could not be
    // read). Answers whether there was a world.
    bool Load(std::string_view pathOrUrl, const std::function<void(Node& root)>& visit,
        std::chrono::milliseconds timeLimit = std::chrono::milliseconds::max());

    // Calls visit on the browser thread at the end of a pass, with the browser selected and its
    // world's root (null when none is shown); the calling thread serves the UI side meanwhile.
    void Visit(const std::function<void(Node* root)>& visit);

    // Serves the UI side until the navigations asked for so far know where their links lead (or
    // gave way to newer ones), or the time is up; answers whether they do. A server may take
    // seconds to answer.
    bool WaitForLinks(std::chrono::milliseconds timeLimit);

    // Serves the UI side until what the world has asked for so far has come (or failed), or the
    // time is up; answers whether it has.
    bool WaitForLoads(std::chrono::milliseconds timeLimit);

    // Moves the world's clock on by that many seconds as its host (BrowserControl::StepScene), a
    // quarter of a second at a time: between the pieces, and after the last, the objects the
    // world's scripts asked for and what the world loads from this machine since the run began
    // (an Inline's world, a texture) arrive (their loads are served on the calling thread), so
    // that the world gets them as its time passes, at any speed of the machine. At the deadline the
    // run ends with the script call under way, the world as it stands then. Answers the scene
    // seconds run: less than asked when the deadline came first.
    double RunScene(double seconds, std::chrono::steady_clock::time_point deadline);

    // Serves the browser's downloads (the calling thread is its UI thread) until done holds or the
    // time is up; answers whether done held. Any thread with a headless pump may serve its queue
    // so.
    static bool RunUntil(const std::function<bool()>& done, int milliseconds);

    BrowserKey GetBrowserKey() const { return this; }
    // The browser's door to the engine.
    BrowserPort& GetPort() const;

private:
    class Window;
    struct State;

    // Serves the UI side until done holds, asked on the browser thread at the end of a pass with
    // the browser selected, or the time is up; answers whether it held. Between two asks the
    // calling thread sleeps until the UI side has work or a short while has passed.
    bool WaitOnBrowser(const std::function<bool()>& done, std::chrono::milliseconds timeLimit);

    // Goes after the system has stopped.
    std::unique_ptr<State> m_state;
};

// A local path made absolute, its "." and ".." segments taken as the file system takes them: a
// ".." after a symbolic link climbs from the folder the link leads to. Where a folder before such
// a segment is missing, or no folder, the rest stays as written (opening it fails as the system's
// open does); the last name is kept even when it is a link or missing.
ORBISK_API std::string ResolveLocalPath(std::string_view path);

// The URL of a file path, absolute as ResolveLocalPath gives it, every character of the path kept;
// a URL (a text with a scheme) in its canonical form.
ORBISK_API std::string FileUrlOf(std::string_view pathOrUrl);

} // namespace orbisk

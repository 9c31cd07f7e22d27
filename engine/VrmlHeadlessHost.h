#pragma once

#include "core/ErrorReporter.h"
#include "eai/VrmlTypeLibrary.h"
#include "platform/com/ComTypes.h"
#include "platform/sys/Api.h"
#include "runtime/UIFilters.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orbisk {

class Node;

// What the control does for a host of the authoring interface, without a window: one browser
// instance of the engine with a view of its own, whose UI thread is the thread that made the host
// (the host's thread). It hands out the instance's browser object, keeps the world-ready flag
// that the browser objects wait on, and runs the UI-side queue when the host's thread pumps, so
// observer callbacks and filters arrive on the host's thread. Tests and tools drive a world
// through it end to end before (and beside) the control. The instances of a process share the
// engine and its one UI thread (the first starts it, the last stops it): every instance alive at
// once belongs to the thread that made the first of them, and once all have gone the next may be
// made on any thread. The browser object and its objects may be called from any thread; the
// instance's own methods (all but GetBrowserKey, IsWorldReady, GetWorldWaitCount and
// IsInsideUiRun) are for its thread. Called on another, they do nothing and fail as an object of
// one thread does: RPC_E_WRONG_THREAD, false, nothing or 0, with the reason left in the calling
// thread's error information (GetErrorInfo of platform/com/ErrorInfo.h) and answered by
// GetLoadFailure there. An instance made on another thread while one lives does not start: every
// call of it fails so, on any thread. One destroyed on another thread is closed by its own thread
// at that thread's next call of an instance (until then its browser goes on). One destroyed in an
// observer's callback calls no observer from then on and closes once the run of the UI-side queue
// that made the callback has ended; when it was the last, the engine stops once the thread has
// left the call it waited in.
class ORBISK_API VrmlHeadlessHost {
public:
    // Starts the engine (putting it together first when the program has not) and registers the
    // instance; its view is width x height pixels. On a thread other than the living instances'
    // the instance does not start, and the calling thread's error information says why.
    explicit VrmlHeadlessHost(int32_t width = 96, int32_t height = 96);
    ~VrmlHeadlessHost();
    VrmlHeadlessHost(const VrmlHeadlessHost&) = delete;
    VrmlHeadlessHost& operator=(const VrmlHeadlessHost&) = delete;

    BrowserKey GetBrowserKey() const;

    // Starts loading a world from a file path or URL and returns at once; the world-ready flag is
    // down until the world is shown (or has failed).
    void LoadWorld(std::string_view pathOrUrl);
    // LoadWorld, then pumps until the world is ready or the time is up (every wait of the call
    // takes from that time, its waits for the browser thread too); answers whether the world
    // loaded and is shown. When it did not, GetLoadFailure says why. What the UI side was told
    // before (a world shown that the browser object asked for) is run first, so that it cannot
    // answer for this world.
    bool LoadWorldAndWait(
        std::string_view pathOrUrl, std::chrono::milliseconds timeLimit = std::chrono::seconds(60));
    // Why the last LoadWorldAndWait answered false: the console's report of the load (its first
    // error, else its first warning), or that the world was still loading when the time was up.
    // Empty after a world that loaded. On another thread than the instance's, or for an instance
    // that did not start, why its calls fail there.
    std::string GetLoadFailure() const;
    // Whether no world is loading; never for an instance that did not start.
    bool IsWorldReady() const;
    // How many times a call of the browser object has waited for a world being loaded, each time
    // at most its budget: no call waits for a load that LoadWorldAndWait gave up on, or that a
    // call already waited its budget for.
    int32_t GetWorldWaitCount() const;

    // The instance's browser object, the same one every time, with a reference for the caller.
    HRESULT GetBrowser(IVrmlBrowser** browser);

    // Runs the UI-side queue on the host's thread until done holds or the time is up; answers
    // whether done held.
    bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeLimit);
    // Runs what the UI-side queue holds now.
    void RunPending();
    // Whether the host's thread is inside a run of the UI-side queue (an observer's callback).
    static bool IsInsideUiRun();

    // The pointer moved to a view point, pressed and released there, as the view window posts it:
    // PointerAt moves it and returns after the pass that takes it, Press presses and releases.
    void Click(int32_t x, int32_t y);
    void PointerAt(int32_t x, int32_t y);
    void Press(int32_t x, int32_t y);
    // The view drawn at a size, top row first, one 0x00RRGGBB word per pixel; empty when it
    // cannot be drawn.
    std::vector<uint32_t> Snapshot(int32_t width, int32_t height);
    // What the view window does with an input event or a cursor change: offers it to the filter
    // the host registered last (through the UI side); 1 when the filter took it.
    int32_t OfferInput(UIInputRecord& input);
    int32_t OfferCursor(UICursorRecord& cursor);

    // Calls visit on the browser thread at the end of a pass with the world's root (null when
    // none is shown); the host's thread serves the UI side meanwhile.
    void Visit(const std::function<void(Node* root)>& visit);

private:
    class Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace orbisk

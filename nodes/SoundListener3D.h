#pragma once

#include "core/ErrorReporter.h"
#include "core/Vec3f.h"
#include "runtime/RuntimeHooks.h"

#include <memory>
#include <vector>

namespace orbisk {

class SoundDevice;
class SoundSource;

// The one 3-D sound listener of the process: the sound device, every live sound source with the
// browser it belongs to, and the rule that decides each pass which sources are heard. Only the
// browser with the keyboard focus is heard, and only while its frame rate is at least 0.4 frames
// a second; a spatialised source is cut off, not attenuated, once the listener is farther away
// than its maximum distance. The listener exists while at least one source exists: the first
// source makes it, the last one's end destroys it. Without a sound device (no sound card, a
// headless machine) everything runs as usual and nothing is heard.
// Browser thread.
class SoundListener3D {
public:
    using DeviceOpener = std::unique_ptr<SoundDevice> (*)();

    ~SoundListener3D();
    SoundListener3D(const SoundListener3D&) = delete;
    SoundListener3D& operator=(const SoundListener3D&) = delete;

    // Sources register when they are made, under the current browser, and unregister when they go.
    static void Register(SoundSource* source);
    static void Unregister(SoundSource* source);
    // Null while no source exists.
    static SoundListener3D* GetInstance();

    // The browser of the scene context selected on this thread; null without one.
    static BrowserKey GetCurrentBrowser();
    // The browser with the keyboard focus.
    static void SetFocusBrowser(BrowserKey browser);
    static BrowserKey GetFocusBrowser();
    // How a new listener opens its device (tests choose a loopback device); null restores the
    // default output. Answers the previous opener.
    static DeviceOpener SetDeviceOpener(DeviceOpener opener);

    // Null when no device could be opened.
    SoundDevice* GetDevice() const { return m_device.get(); }

    // The viewer's pose in the renderer's coordinates; taken only from the focus browser.
    void SetPose(const Vec3f& position, const Vec3f& front, const Vec3f& up);
    // Once a pass for each browser, with that browser current: decides every source's
    // audibility, then commits the pass's 3-D settings.
    void Update();

    // The browser pass's step, with the focus browser current: the focus moves to it, the
    // listener takes its camera's pose, and every source's audibility is decided.
    static void RunPassStep(BrowserKey focusBrowser, const RuntimeHooks::ListenerPose* pose);

private:
    struct Registration {
        BrowserKey browser;
        SoundSource* source;
    };

    SoundListener3D();

    std::unique_ptr<SoundDevice> m_device;
    std::vector<Registration> m_registrations;
};

} // namespace orbisk

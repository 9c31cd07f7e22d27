/*
 * Opens an OpenAL device, either the default output or one that mixes into memory, and keeps it
 * with its context, the listener's pose and a list of the voices made on it. Both ways of opening
 * end in Finish, which makes the context current; the voices' OpenAL calls depend on that. Voices
 * enter and leave the list themselves, and CommitDeferred passes the listener's pose and then each
 * voice's stored settings to the library. The list holds plain pointers, so the voices must be
 * destroyed before the device.
 */
#include "platform/sound/SoundDevice.h"

#include "platform/sound/SoundBuffer3D.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <alsa/asoundlib.h>

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <mutex>

namespace orbisk {

namespace {

ALCdevice* AsDevice(void* device)
{
    return static_cast<ALCdevice*>(device);
}

// The renderer's coordinates are left-handed, the library's right-handed.
void ToLibrary(const float in[3], float out[3])
{
    out[0] = in[0];
    out[1] = in[1];
    // Positions and directions are mirrored alike: the initial front (0, 0, 1) becomes (0, 0, -1),
    // the way an OpenAL listener faces by default.
    out[2] = -in[2];
}

// Has the signature ALSA asks of an error handler and drops the message.
void IgnoreAlsaError(const char*, int, const char*, int, const char*, ...)
{
}

// The sound libraries print their device probing to stderr: a machine without a sound card
// would get a screen of it for every world with a Sound. A missing device is already an
// ordinary, silent state for us. The log level is read once, at the library's first call, so
// this runs before any; a level the user set is kept.
void QuietLibraryDiagnostics()
{
    // Both ways of opening come through here; only the first has an effect.
    static std::once_flag once;
    std::call_once(once, [] {
        setenv("ALSOFT_LOGLEVEL", "0", 0);
        snd_lib_error_set_handler(&IgnoreAlsaError);
    });
}

} // namespace

std::unique_ptr<SoundDevice> SoundDevice::OpenDefault()
{
    QuietLibraryDiagnostics();
    ALCdevice* device = alcOpenDevice(nullptr);
    if (!device)
        return nullptr;
    // Without attributes the library chooses the output rate, which Finish reads back.
    return Finish(device, false, nullptr);
}

std::unique_ptr<SoundDevice> SoundDevice::OpenLoopback(int sampleRate)
{
    QuietLibraryDiagnostics();
    // Asked of no device in particular, because the extension is what provides the function that
    // opens one.
    if (!alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback"))
        return nullptr;
    auto openLoopback = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(
        alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
    auto isFormatSupported = reinterpret_cast<LPALCISRENDERFORMATSUPPORTEDSOFT>(
        alcGetProcAddress(nullptr, "alcIsRenderFormatSupportedSOFT"));
    if (!openLoopback || !isFormatSupported)
        return nullptr;
    ALCdevice* device = openLoopback(nullptr);
    if (!device)
        return nullptr;
    if (!isFormatSupported(device, sampleRate, ALC_STEREO_SOFT, ALC_SHORT_SOFT)) {
        // Finish has not taken over the device yet, so it is closed here.
        alcCloseDevice(device);
        return nullptr;
    }
    // Plain panning and no limiter: what is mixed follows the gains exactly, every run alike.
    const int attributes[] = { ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT,
        ALC_SHORT_SOFT, ALC_FREQUENCY, sampleRate, ALC_HRTF_SOFT, ALC_FALSE,
        ALC_OUTPUT_LIMITER_SOFT, ALC_FALSE, 0 };
    return Finish(device, true, attributes);
}

// Takes over the open device: on failure it is closed here, and on success the returned object
// closes it. The steps after the context is made current need it to be so, as they act on the
// current context.
std::unique_ptr<SoundDevice> SoundDevice::Finish(void* device, bool loopback, const int* attributes)
{
    ALCcontext* context = alcCreateContext(AsDevice(device), attributes);
    if (!context || !alcMakeContextCurrent(context)) {
        if (context)
            alcDestroyContext(context);
        alcCloseDevice(AsDevice(device));
        return nullptr;
    }
    ALCint sampleRate = 0;
    // The rate is read back because the device may not run at the one asked for; 44100 stands in
    // when the library reports none.
    alcGetIntegerv(AsDevice(device), ALC_FREQUENCY, 1, &sampleRate);
    std::unique_ptr<SoundDevice> result(
        new SoundDevice(device, context, loopback, sampleRate > 0 ? sampleRate : 44100));
    result->m_hasSourceSpatialize = alIsExtensionPresent("AL_SOFT_source_spatialize");
    alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
    // The pose is marked as changed from the start, so this gives the listener its initial place
    // and orientation.
    result->CommitDeferred();
    return result;
}

SoundDevice::SoundDevice(void* device, void* context, bool loopback, int sampleRate)
    : m_device(device)
    , m_context(context)
    , m_loopback(loopback)
    , m_sampleRate(sampleRate)
{
}

SoundDevice::~SoundDevice()
{
    // The order matters: a context should not be current when it is destroyed, and a device cannot
    // be closed while it still has contexts.
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(static_cast<ALCcontext*>(m_context));
    alcCloseDevice(AsDevice(m_device));
}

void SoundDevice::Render(int16_t* out, int frames)
{
    // Looked up once, at the first call. On a device that is not a loopback, or without the
    // function, out is left untouched.
    static const auto render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(
        alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
    if (m_loopback && render && frames > 0)
        render(AsDevice(m_device), out, frames);
}

void SoundDevice::SetListenerPose(const float position[3], const float front[3], const float up[3])
{
    // The nine floats are position, front and up, three each, still in the renderer's coordinates;
    // they are converted when committed.
    std::copy(position, position + 3, m_pose);
    std::copy(front, front + 3, m_pose + 3);
    std::copy(up, up + 3, m_pose + 6);
    m_poseChanged = true;
}

void SoundDevice::GetListenerPosition(float position[3]) const
{
    std::copy(m_pose, m_pose + 3, position);
}

void SoundDevice::CommitDeferred()
{
    if (m_poseChanged) {
        float position[3];
        // OpenAL takes the orientation as six floats, the front vector followed by the up vector.
        float orientation[6];
        ToLibrary(m_pose, position);
        ToLibrary(m_pose + 3, orientation);
        ToLibrary(m_pose + 6, orientation + 3);
        alListenerfv(AL_POSITION, position);
        alListenerfv(AL_ORIENTATION, orientation);
        m_poseChanged = false;
    }
    // Every voice is visited, but those without pending changes return at once.
    for (SoundBuffer3D* buffer : m_buffers)
        buffer->Commit();
}

void SoundDevice::AddBuffer(SoundBuffer3D* buffer)
{
    m_buffers.push_back(buffer);
}

void SoundDevice::RemoveBuffer(SoundBuffer3D* buffer)
{
    // Does nothing for a voice that is not listed, as when its Init failed after making the
    // source.
    std::erase(m_buffers, buffer);
}

} // namespace orbisk

#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace orbisk {

class SoundBuffer3D;

// The process's audio output: an OpenAL device with its context and its listener. Either the
// default output device or a loopback device that mixes into memory only when asked (tests and
// headless runs). Sounds are placed in the renderer's coordinates; their 3-D settings and the
// listener's pose wait until CommitDeferred, so that one pass's changes are heard together.
//
// Browser thread. One device at a time: its context is the process's current one.
class SoundDevice {
public:
    ~SoundDevice();
    SoundDevice(const SoundDevice&) = delete;
    SoundDevice& operator=(const SoundDevice&) = delete;

    // Null when the machine offers no output (no sound card, no sound server).
    static std::unique_ptr<SoundDevice> OpenDefault();
    // Null when the library cannot make loopback devices. Mixes 16-bit stereo at sampleRate.
    static std::unique_ptr<SoundDevice> OpenLoopback(int sampleRate);

    bool IsLoopback() const { return m_loopback; }
    int GetSampleRate() const { return m_sampleRate; }
    // Loopback devices only: mixes the next frames into out, two samples (left, right) a frame.
    void Render(int16_t* out, int frames);

    void SetListenerPose(const float position[3], const float front[3], const float up[3]);
    // The latest position given, committed or not.
    void GetListenerPosition(float position[3]) const;
    // Applies the listener's pose and every sound's pending 3-D settings.
    void CommitDeferred();

    // Whether sounds can be heard unspatialised through the library's own switch; otherwise they
    // are placed at the listener.
    bool HasSourceSpatialize() const { return m_hasSourceSpatialize; }

private:
    friend class SoundBuffer3D;

    SoundDevice(void* device, void* context, bool loopback, int sampleRate);
    static std::unique_ptr<SoundDevice> Finish(void* device, bool loopback, const int* attributes);

    void AddBuffer(SoundBuffer3D* buffer);
    void RemoveBuffer(SoundBuffer3D* buffer);

    void* m_device;
    void* m_context;
    bool m_loopback;
    int m_sampleRate;
    bool m_hasSourceSpatialize = false;
    float m_pose[9] = { 0, 0, 0, 0, 0, 1, 0, 1, 0 };
    bool m_poseChanged = true;
    std::vector<SoundBuffer3D*> m_buffers;
};

} // namespace orbisk

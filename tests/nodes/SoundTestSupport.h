#pragma once

#include "core/EventManager.h"
#include "core/SceneContext.h"
#include "nodes/SoundListener3D.h"
#include "nodes/SoundSource.h"
#include "platform/sound/SoundDevice.h"
#include "tests/core/FieldValueTestSupport.h"
#include "tests/support/SoundAnalysis.h"
#include "tests/support/SoundFiles.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace orbisk::test {

inline constexpr int kMixRate = 44100;
// One browser pass in these tests: 20 ms of sound.
inline constexpr int kPassFrames = kMixRate / 50;

// Sound through a loopback device: a browser that has the keyboard focus and a frame rate of
// 50 frames a second, sound files written by the test, and the console reports made.
class LoopbackSoundTest : public ::testing::Test {
protected:
    static constexpr BrowserKey kBrowser = &kMixRate;

    LoopbackSoundTest()
        : m_context(kBrowser, &m_events, nullptr)
        , m_selection(&m_context)
    {
        m_previousOpener
            = SoundListener3D::SetDeviceOpener([] { return SoundDevice::OpenLoopback(kMixRate); });
        SoundListener3D::SetFocusBrowser(kBrowser);
        m_events.UpdateTime(1000.0);
        m_events.UpdateTime(1000.02);
    }
    ~LoopbackSoundTest() override
    {
        EXPECT_EQ(SoundListener3D::GetInstance(), nullptr) << "a sound source outlived its test";
        SoundListener3D::SetDeviceOpener(m_previousOpener);
        SoundListener3D::SetFocusBrowser(nullptr);
    }

    std::string WriteFile(std::string_view name, std::string_view bytes)
    {
        return m_files.Write(name, bytes);
    }

    // Mixes the next frames without running a pass.
    std::vector<int16_t> Mix(int frames)
    {
        std::vector<int16_t> out(2 * static_cast<size_t>(frames));
        SoundListener3D::GetInstance()->GetDevice()->Render(out.data(), frames);
        return out;
    }

    // Runs passes for the time given: the work of each pass (the sources' updates), then the
    // listener's, then 20 ms of mixing. Answers what was heard.
    std::vector<int16_t> RunPasses(double seconds, const std::function<void()>& pass)
    {
        std::vector<int16_t> heard;
        for (int i = 0; i < static_cast<int>(seconds * 50 + 0.5); ++i) {
            pass();
            SoundListener3D::GetInstance()->Update();
            const std::vector<int16_t> mixed = Mix(kPassFrames);
            heard.insert(heard.end(), mixed.begin(), mixed.end());
        }
        return heard;
    }
    std::vector<int16_t> RunPasses(double seconds, SoundSource& source)
    {
        return RunPasses(seconds, [&source] { source.Update(); });
    }

    EventManager m_events;
    SceneContext m_context;
    SceneContext::Selection m_selection;
    ReportCollector m_reports;
    TemporaryDirectory m_files;

private:
    SoundListener3D::DeviceOpener m_previousOpener = nullptr;
};

inline double Seconds(size_t frames)
{
    return static_cast<double>(frames) / kMixRate;
}

} // namespace orbisk::test

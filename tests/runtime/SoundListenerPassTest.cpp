#include "core/ProtoInstance.h"
#include "nodes/SoundListener3D.h"
#include "platform/sound/SoundDevice.h"
#include "runtime/BrowserApi.h"
#include "runtime/BrowserComponent.h"
#include "runtime/MwSyncRequest.h"
#include "tests/loading/WorldTestSupport.h"
#include "tests/runtime/RecordingView.h"
#include "tests/support/SoundAnalysis.h"
#include "tests/support/SoundFiles.h"
#include "tests/support/TestEngine.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace orbisk {
namespace {

using test::RecordingView;
using test::RecordingViews;

constexpr int kMixRate = 44100;
// The sound of one pass.
constexpr int kPassFrames = kMixRate / 50;

// Root mean square of one channel (0 left, 1 right), as a fraction of full scale.
double ChannelRms(const std::vector<int16_t>& stereo, int channel)
{
    double sum = 0.0;
    for (size_t i = static_cast<size_t>(channel); i < stereo.size(); i += 2)
        sum += static_cast<double>(stereo[i]) * stereo[i];
    return stereo.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(stereo.size() / 2)) / 32768.0;
}

// Two browsers with recording views, each showing a world with a looping tone of its own, their
// passes driven on the test's thread and their sound heard through a loopback device: the pass
// alone decides who is heard and from where.
class SoundListenerPassTest : public testing::Test {
protected:
    SoundListenerPassTest()
    {
        m_previousOpener
            = SoundListener3D::SetDeviceOpener([] { return SoundDevice::OpenLoopback(kMixRate); });
        AssembleEngine({ &test::KeepReports, &RecordingViews::Install });
    }
    ~SoundListenerPassTest() override
    {
        for (int i = 0; i < 2; ++i) {
            RefPtr<MwSyncRequest> request
                = browser.PostCall<BrowserControl::UnregisterBrowser>(Key(i));
            browser.DispatchAll();
        }
        RecordingViews::Forget();
        EXPECT_EQ(SoundListener3D::GetInstance(), nullptr) << "a sound source outlived its world";
        SoundListener3D::SetDeviceOpener(m_previousOpener);
        SoundListener3D::SetFocusBrowser(nullptr);
        test::g_engine->Assemble();
    }

    BrowserKey Key(int i) { return &m_keys[i]; }

    // Browser i shows a tone of that frequency at the scene's origin, at full level within 100 m.
    RecordingView& Open(int i, double hz)
    {
        browser.Post<BrowserControl::RegisterBrowser>(Key(i), nullptr);
        browser.Post<BrowserControl::AttachView>(Key(i), &m_windows[i], 640, 480, nullptr);
        browser.DispatchAll();
        RecordingView* view = RecordingViews::Find(&m_windows[i]);
        EXPECT_NE(view, nullptr);
        view->hasCamera = true;
        // Busy passes: an idle one would wait for messages first.
        view->alwaysRedraw = true;
        const std::string tone = m_files.Write(
            "tone" + std::to_string(i) + ".wav", test::ToneWav({ .channels = 1 }, 2.0, hz));
        m_worlds[i] = test::ReadText(R"(#VRML V2.0 utf8
Sound {
  source AudioClip { url "file://)"
            + tone + R"(" loop TRUE }
  minFront 100 minBack 100 maxFront 1000 maxBack 1000
}
)");
        EXPECT_NE(m_worlds[i], nullptr);
        browser.Post<BrowserControl::SetScene>(Key(i), m_worlds[i].Get());
        browser.DispatchAll();
        return *view;
    }

    // Runs passes for the time given, each followed by its 20 ms of mixing; answers the sound of
    // the last half.
    std::vector<int16_t> Hear(double seconds)
    {
        std::vector<int16_t> heard;
        const int passes = static_cast<int>(seconds * 50 + 0.5);
        for (int i = 0; i < passes; ++i) {
            browser.DispatchAll();
            browser.Run();
            std::vector<int16_t> mixed(2 * kPassFrames);
            if (SoundListener3D* listener = SoundListener3D::GetInstance())
                listener->GetDevice()->Render(mixed.data(), kPassFrames);
            if (i >= passes / 2)
                heard.insert(heard.end(), mixed.begin(), mixed.end());
        }
        return heard;
    }

    BrowserComponent browser;
    test::TemporaryDirectory m_files;

private:
    SoundListener3D::DeviceOpener m_previousOpener = nullptr;
    int m_keys[3] = {};
    test::TestViewWindow m_windows[2];
    RefPtr<ProtoInstance> m_worlds[2];
};

TEST_F(SoundListenerPassTest, OnlyTheFocusedBrowserIsHeardWhereItsViewIs)
{
    RecordingView& first = Open(0, 441.0);
    Open(1, 1102.5);
    ASSERT_NE(SoundListener3D::GetInstance(), nullptr);
    ASSERT_NE(SoundListener3D::GetInstance()->GetDevice(), nullptr);

    // The focus follows the active browser; its tone is told by its frequency.
    struct Focus {
        const char* what;
        BrowserKey browser;
        double hz;
    };
    for (const Focus& focus :
        { Focus { "first", Key(0), 441.0 }, { "second", Key(1), 1102.5 }, { "none", nullptr, 0.0 },
            { "not a browser", Key(2), 0.0 }, { "first again", Key(0), 441.0 } }) {
        SCOPED_TRACE(focus.what);
        browser.Post<BrowserControl::SetActiveBrowser>(focus.browser);
        const std::vector<int16_t> heard = Hear(0.6);
        const double seconds = static_cast<double>(heard.size() / 2) / kMixRate;
        if (focus.hz == 0.0) {
            EXPECT_LT(test::Rms(heard), 1.0 / 32768);
            continue;
        }
        EXPECT_GT(test::Rms(heard), 0.05);
        const double hz = test::RisingZeroCrossings(heard, 0, heard.size() / 2) / seconds;
        EXPECT_NEAR(hz, focus.hz, 0.05 * focus.hz);
    }

    // The focused view's camera moves about the tone: it is heard in the middle, then on the
    // side the camera moved away from (+x is to the right in the renderer's coordinates).
    struct Place {
        float x;
        double leftOverRight;
    };
    for (const Place& place : { Place { 0, 1.0 }, { 10, 2.0 }, { -10, 0.5 } }) {
        SCOPED_TRACE(place.x);
        first.cameraPosition = Vec3f(place.x, 0, -10);
        const std::vector<int16_t> heard = Hear(0.4);
        const double ratio = ChannelRms(heard, 0) / ChannelRms(heard, 1);
        if (place.leftOverRight == 1.0)
            EXPECT_NEAR(ratio, 1.0, 0.05);
        else if (place.leftOverRight > 1.0)
            EXPECT_GT(ratio, place.leftOverRight);
        else
            EXPECT_LT(ratio, place.leftOverRight);
    }
}

} // namespace
} // namespace orbisk

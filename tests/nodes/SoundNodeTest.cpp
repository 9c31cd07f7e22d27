#include "nodes/SoundNode.h"

#include "core/SFTime.h"
#include "nodes/AudioClipNode.h"
#include "nodes/SoundListener3D.h"
#include "nodes/SoundSource.h"
#include "platform/sound/SoundDevice.h"
#include "tests/nodes/NodeViewTest.h"
#include "tests/support/Gzip.h"
#include "tests/support/PrivateTmpdir.h"
#include "tests/support/SoundAnalysis.h"
#include "tests/support/SoundFiles.h"
#include "tests/support/TestFiles.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace orbisk {
namespace {

constexpr int kMixRate = 44100;
constexpr int kPassFrames = kMixRate / 50;

// Worlds with Sounds shown in a window-less view, heard through a loopback device: each pass
// advances the world's clock by 20 ms, ticks the clips, lets the listener decide and mixes
// 20 ms of sound.
class SoundNodeTest : public test::NodeViewTest {
protected:
    void SetUp() override
    {
        m_previousOpener
            = SoundListener3D::SetDeviceOpener([] { return SoundDevice::OpenLoopback(kMixRate); });
        // The view's scene context names no browser: that null browser has the focus.
        SoundListener3D::SetFocusBrowser(nullptr);
        test::NodeViewTest::SetUp();
        m_events.UpdateTime(1000.0);
    }
    void TearDown() override
    {
        test::NodeViewTest::TearDown();
        EXPECT_EQ(SoundListener3D::GetInstance(), nullptr) << "a sound source outlived its world";
        SoundListener3D::SetDeviceOpener(m_previousOpener);
    }

    std::string World(std::string_view body) { return "#VRML V2.0 utf8\n" + std::string(body); }
    std::string UrlOf(const std::string& path) { return "\"file://" + path + "\""; }

    std::vector<int16_t> RunPasses(double seconds)
    {
        std::vector<int16_t> heard;
        for (int i = 0; i < static_cast<int>(seconds * 50 + 0.5); ++i) {
            m_events.UpdateTime(m_events.GetNow() + 0.02);
            m_events.TickTimeDependents();
            std::vector<int16_t> mixed(2 * kPassFrames);
            if (SoundListener3D* listener = SoundListener3D::GetInstance()) {
                listener->Update();
                listener->GetDevice()->Render(mixed.data(), kPassFrames);
            }
            heard.insert(heard.end(), mixed.begin(), mixed.end());
        }
        return heard;
    }

    SoundNode* SoundOf(const char* name) { return As<SoundNode>(Def(name)); }
    AudioClipNode* ClipOf(const char* name) { return As<AudioClipNode>(Def(name)); }

    test::TemporaryDirectory m_files;

private:
    SoundListener3D::DeviceOpener m_previousOpener = nullptr;
};

const test::FmtSpec kMono { .channels = 1, .rate = 22050 };

using test::Gzip;

// Loudness as placed in the world: intensity is the gain, distance attenuates by the inverse of
// the distance beyond the minimum range, and a transform's scale scales location and ranges
// alike.
TEST_F(SoundNodeTest, IntensityDistanceAndScaleAsGains)
{
    const std::string tone = m_files.Write("tone.wav", test::ToneWav(kMono, 3.0, 440.0));
    struct Case {
        const char* name;
        const char* scale;
        float z;
        float minimum;
        float intensity;
        double gain;
    };
    const Case cases[] = {
        { "at the minimum range", "1 1 1", -0.5f, 0.5f, 1.0f, 1.0 },
        { "twice the minimum range away", "1 1 1", -1.0f, 0.5f, 1.0f, 0.5 },
        { "the same under a scale of 2", "2 2 2", -1.0f, 0.5f, 1.0f, 0.5 },
        { "intensity 0.5 (-10 dB)", "1 1 1", -0.5f, 0.5f, 0.5f, 0.316 },
        { "intensity 1.5 is full", "1 1 1", -0.5f, 0.5f, 1.5f, 1.0 },
        { "intensity 0", "1 1 1", -0.5f, 0.5f, 0.0f, 0.0 },
    };
    double reference = 0.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string world
            = World("Transform { scale " + std::string(c.scale) + " children Sound { location 0 0 "
                + std::to_string(c.z) + " minFront " + std::to_string(c.minimum) + " minBack "
                + std::to_string(c.minimum) + " intensity " + std::to_string(c.intensity)
                + " source AudioClip { loop TRUE url " + UrlOf(tone) + " } } }");
        ASSERT_TRUE(Show(world));
        const std::vector<int16_t> heard = RunPasses(1.0);
        const double rms = test::Rms(heard, kMixRate / 2, kMixRate);
        if (reference == 0.0)
            reference = rms;
        ASSERT_GT(reference, 0.02);
        EXPECT_NEAR(rms / reference, c.gain, 0.05);
        m_view->SetWorld(nullptr);
        m_world = nullptr;
    }
}

// startTime 0 without loop never starts; a startTime before the previous tick starts the sound
// that far in; one that is reached later starts it from its beginning. A clip that is not
// looped ends by itself.
TEST_F(SoundNodeTest, StartTimeRules)
{
    // A silent second, then a tone.
    const std::string late = m_files.Write("late.wav",
        test::Riff({ test::FmtChunk(kMono),
            test::Chunk("data",
                test::ToneSamples(kMono, 1.0, 440.0, 0.0)
                    + test::ToneSamples(kMono, 1.0, 440.0)) }));
    ASSERT_TRUE(Show(World(
        "Group { children Sound { source DEF Clip AudioClip { url " + UrlOf(late) + " } } }")));
    AudioClipNode* clip = ClipOf("Clip");
    ASSERT_NE(clip, nullptr);
    Counter active;
    Listen(clip, "isActive", active);
    EXPECT_EQ(test::FindAudible(RunPasses(0.5)).Frames(), 0u);
    EXPECT_EQ(active.sends, 0);

    struct Case {
        const char* name;
        double startFromNow;
        bool heardInTheFirstHalfSecond;
    };
    for (const Case& c : { Case { "a second ago", -1.0, true }, Case { "soon", 0.1, false } }) {
        SCOPED_TRACE(c.name);
        BeginCascade();
        Send(clip, "startTime", std::make_unique<SFTime>(m_events.GetNow() + c.startFromNow));
        EndCascade();
        const std::vector<int16_t> heard = RunPasses(0.5);
        EXPECT_EQ(test::FindAudible(heard).Frames() > 0, c.heardInTheFirstHalfSecond);
        EXPECT_TRUE(clip->IsActive());
        RunPasses(2.5);
        EXPECT_FALSE(clip->IsActive()) << "the clip did not end by itself";
    }
    EXPECT_EQ(active.sends, 4);
}

// A gzip-compressed WAV, heard alone, sounds as the same WAV uncompressed: the tone for its
// length, at its level and frequency. It plays from a temporary file without a name in the
// folder, which goes with the node.
TEST_F(SoundNodeTest, ACompressedWavSoundsAsTheWavItself)
{
    const test::PrivateTmpdir folder;
    const std::string wav = test::ToneWav(kMono, 1.5, 440.0);
    struct Heard {
        double seconds;
        double rms;
        double hz;
    };
    std::vector<Heard> heard;
    for (const std::string& path :
        { m_files.Write("tone.wav", wav), m_files.Write("tone.wav.gz", Gzip(wav)) }) {
        SCOPED_TRACE(path);
        ASSERT_TRUE(Show(World("Sound { source DEF Clip AudioClip { url " + UrlOf(path) + " } }")));
        AudioClipNode* clip = ClipOf("Clip");
        EXPECT_NEAR(clip->GetUsers().GetDuration(), 1.5, 0.01);
        EXPECT_EQ(folder.HeldFiles(), path.ends_with(".gz") ? 1 : 0);
        BeginCascade();
        Send(clip, "startTime", std::make_unique<SFTime>(m_events.GetNow()));
        EndCascade();
        const std::vector<int16_t> mixed = RunPasses(2.0);
        const test::AudibleSpan span = test::FindAudible(mixed);
        const double seconds = double(span.Frames()) / kMixRate;
        heard.push_back({ seconds, test::Rms(mixed, span.first, span.end),
            test::RisingZeroCrossings(mixed, span.first, span.end) / std::max(seconds, 0.01) });
        EXPECT_NEAR(heard.back().seconds, 1.5, 0.03);
        EXPECT_NEAR(heard.back().hz, 440.0, 5.0);
        m_view->SetWorld(nullptr);
        m_world = nullptr;
        EXPECT_EQ(folder.HeldFiles(), 0) << "the inflated file stayed";
        EXPECT_EQ(folder.Names(), 0);
    }
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_GT(heard[0].rms, 0.05);
    EXPECT_NEAR(heard[1].rms / heard[0].rms, 1.0, 0.02);
}

// A MIDI clip plays the song and reports the length of its tempo map.
TEST_F(SoundNodeTest, AMidiClipPlaysItsSong)
{
    const std::string song = m_files.Write("song.mid", test::TwoSecondSong());
    ASSERT_TRUE(
        Show(World("Sound { source DEF Song AudioClip { loop TRUE url " + UrlOf(song) + " } }")));
    EXPECT_NEAR(ClipOf("Song")->GetUsers().GetDuration(), 2.0, 0.01);
    // The chord from the first pass on, still sounding half a second later.
    const std::vector<int16_t> heard = RunPasses(1.0);
    EXPECT_LT(test::FindAudible(heard).first, size_t(2 * kPassFrames));
    EXPECT_GT(test::Rms(heard, kMixRate / 2, kMixRate), 0.003);
}

// A compressed sound is inflated up to the cap and no further: a small file that inflates to
// gigabytes never fills the disk.
TEST(AudioClipInflateTest, StopsAtTheCap)
{
    test::TemporaryDirectory files;
    const std::string out = files.Write("out", "");
    struct Case {
        std::string path;
        bool inflated;
    };
    for (const Case& c : { Case { files.Write("exact.gz", Gzip(std::string(20000, 'a'))), true },
             { files.Write("over.gz", Gzip(std::string(20001, 'a'))), false },
             { files.Write("bomb.gz", Gzip(std::string(1 << 20, '\0'))), false },
             { out + ".missing.gz", false } }) {
        SCOPED_TRACE(c.path);
        const int descriptor = ::open(out.c_str(), O_WRONLY | O_TRUNC);
        ASSERT_GE(descriptor, 0);
        EXPECT_EQ(AudioClipNode::InflateFile(c.path.c_str(), descriptor, 20000), c.inflated);
        ::close(descriptor);
        EXPECT_LE(std::filesystem::file_size(out), 20000u);
    }
}

// Every URL failing is reported once with the first URL; a later one that loads is played.
TEST_F(SoundNodeTest, UrlFallback)
{
    const std::string tone = m_files.Write("tone.wav", test::ToneWav(kMono, 1.0, 440.0));
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(Show(World("Group { children [ Sound { source DEF Good AudioClip { url "
                           "[ \"missing.wav\" \"http://example.invalid/a.wav\" "
        + UrlOf(tone)
        + " ] } } Sound { source AudioClip { url [ \"gone.wav\" \"gone.mid\" ] } } ] }")));
    EXPECT_NEAR(ClipOf("Good")->GetUsers().GetDuration(), 1.0, 0.01);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
        "[Error] Unable to load AudioClip URL (gone.wav)\n");
}

// A Switch hides a Sound under the group that places it; the hiding list holds a group once.
TEST_F(SoundNodeTest, HidingUnderTheGroupThatPlacesTheSound)
{
    const std::string tone = m_files.Write("tone.wav", test::ToneWav(kMono, 3.0, 440.0));
    ASSERT_TRUE(
        Show(World("DEF A Group { children [ DEF S Sound { source AudioClip { loop TRUE url "
            + UrlOf(tone) + " } } DEF B Group {} ] }")));
    SoundNode* sound = SoundOf("S");
    Node* placing = Def("A");
    Node* other = Def("B");
    ASSERT_EQ(sound->GetSourceCount(), 1);
    RunPasses(0.1);
    EXPECT_FALSE(sound->GetSource(0)->IsDisabled());

    sound->HideFrom(other);
    RunPasses(0.1);
    EXPECT_FALSE(sound->GetSource(0)->IsDisabled())
        << "hidden under a group that does not place it";

    sound->HideFrom(placing);
    sound->HideFrom(placing);
    // The pass that hides it may still finish mixing what it had.
    const std::vector<int16_t> hidden = RunPasses(0.5);
    EXPECT_LT(test::Rms(hidden, 2 * kPassFrames, hidden.size() / 2), 0.001);
    EXPECT_TRUE(sound->GetSource(0)->IsDisabled());

    sound->ShowFrom(placing);
    RunPasses(0.1);
    EXPECT_FALSE(sound->GetSource(0)->IsDisabled());
    EXPECT_GT(test::Rms(RunPasses(0.5)), 0.02);
}

} // namespace
} // namespace orbisk

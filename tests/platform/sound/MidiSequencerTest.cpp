/*
 * Drives a MIDI sequencer through a loopback sound device, so the tests can measure both the
 * position it reports and the samples it produces. The fixture opens the device, and its pass loop
 * alternates sequencer updates with short renders, collecting the output as interleaved stereo.
 * The tests compare that output and the position in milliseconds with a two-second song, across
 * start, pause, resume and restart. Files that cannot be parsed or found must give no sequencer
 * and an error code.
 */
#include "platform/sound/MidiSequencer.h"

#include "platform/sound/SoundDevice.h"
#include "tests/support/SoundAnalysis.h"
#include "tests/support/SoundFiles.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace orbisk;
using namespace orbisk::test;

namespace {

constexpr int kRate = 44100;
// What the browser's passes do: render a little, update the sequencer, again.
constexpr int kPassFrames = kRate / 50;

class MidiSequencerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_device = SoundDevice::OpenLoopback(kRate);
        ASSERT_TRUE(m_device);
    }

    // Runs passes for the time given and collects what was heard.
    std::vector<int16_t> Play(MidiSequencer& sequencer, double seconds)
    {
        std::vector<int16_t> heard;
        // Two samples per frame, left and right, so one pass of 882 frames fills 1764 samples.
        std::vector<int16_t> pass(2 * kPassFrames);
        // Fifty passes make a second: 0.5 s gives 25 passes, or 22050 frames.
        for (int i = 0; i < static_cast<int>(seconds * 50); ++i) {
            sequencer.Update();
            m_device->Render(pass.data(), kPassFrames);
            heard.insert(heard.end(), pass.begin(), pass.end());
        }
        return heard;
    }

    // Members are destroyed in reverse order, so the device goes before the folder. A test's
    // sequencer is a local and goes before both.
    TemporaryDirectory m_files;
    std::unique_ptr<SoundDevice> m_device;
};

TEST_F(MidiSequencerTest, PlaysTheSongForTheLengthOfItsTempoMap)
{
    MidiSequencer::OpenError error;
    auto sequencer = MidiSequencer::Open(
        *m_device, m_files.Write("song.mid", TwoSecondSong()).c_str(), &error);
    ASSERT_TRUE(sequencer);
    EXPECT_EQ(sequencer->GetLengthMs(), 2000u);
    EXPECT_EQ(sequencer->GetPositionMs(), 0u);
    ASSERT_TRUE(sequencer->PlayFromStart());
    std::vector<int16_t> heard = Play(*sequencer, 1.0);
    // The tolerance is a little more than one pass of 20 ms.
    EXPECT_NEAR(sequencer->GetPositionMs(), 1000.0, 30.0);
    // One second longer than the song has left, so the position must stop at the end rather than
    // run on to 3000.
    const std::vector<int16_t> rest = Play(*sequencer, 2.0);
    heard.insert(heard.end(), rest.begin(), rest.end());
    EXPECT_EQ(sequencer->GetPositionMs(), 2000u);

    const AudibleSpan span = FindAudible(heard);
    // Sound must begin within 2205 frames, which is 50 ms.
    EXPECT_LT(span.first, kRate / 20u);
    // The chord ends with the song.
    EXPECT_NEAR(static_cast<double>(span.end) / kRate, 2.0, 0.05);
    EXPECT_GT(Rms(heard, 0, kRate), 0.005);
}

TEST_F(MidiSequencerTest, PauseHoldsThePosition)
{
    auto sequencer
        = MidiSequencer::Open(*m_device, m_files.Write("song.mid", TwoSecondSong()).c_str());
    ASSERT_TRUE(sequencer);
    sequencer->PlayFromStart();
    Play(*sequencer, 0.5);
    sequencer->Pause();
    const uint32_t held = sequencer->GetPositionMs();
    std::vector<int16_t> paused = Play(*sequencer, 0.5);
    EXPECT_EQ(sequencer->GetPositionMs(), held);
    EXPECT_EQ(FindAudible(paused).Frames(), 0u);
    sequencer->Resume();
    Play(*sequencer, 0.5);
    EXPECT_NEAR(sequencer->GetPositionMs(), held + 500.0, 30.0);
    sequencer->PlayFromStart();
    EXPECT_LT(sequencer->GetPositionMs(), 100u);
}

TEST_F(MidiSequencerTest, RefusesWhatIsNotAMidiFile)
{
    // Starts as None so that BadFile below can only have come from the call.
    MidiSequencer::OpenError error = MidiSequencer::OpenError::None;
    EXPECT_FALSE(
        MidiSequencer::Open(*m_device, m_files.Write("x.mid", "MThd nonsense").c_str(), &error));
    EXPECT_EQ(error, MidiSequencer::OpenError::BadFile);
    EXPECT_FALSE(MidiSequencer::Open(*m_device, "/nonexistent/song.mid", &error));
    EXPECT_EQ(error, MidiSequencer::OpenError::BadFile);
}

} // namespace

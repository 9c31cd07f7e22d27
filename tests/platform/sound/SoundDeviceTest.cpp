/*
 * Renders three-dimensional sound voices through a loopback device and measures the mixed samples,
 * so volume, pitch, distance and panning are checked as numbers rather than by ear. The fixture
 * supplies a looping test tone and a level reading, and most checks compare a level after a change
 * with one taken before it. Position, distance and listener settings are deferred, so a test
 * commits them on the device before it renders the result. Streamed voices are followed block by
 * block through queueing, running dry and restarting.
 */
#include "platform/sound/SoundDevice.h"

#include "platform/sound/SoundBuffer3D.h"
#include "tests/support/SoundAnalysis.h"
#include "tests/support/SoundFiles.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace orbisk;
using namespace orbisk::test;

namespace {

constexpr int kRate = 44100;

// The derived fields must agree with each other: one channel of 16 bits is 2 bytes per frame, so
// 22050 Hz gives 44100 bytes per second.
WaveFormat Mono16(uint32_t rate = 22050)
{
    WaveFormat format;
    format.formatTag = kWaveFormatPcm;
    format.channels = 1;
    format.bitsPerSample = 16;
    format.blockAlign = 2;
    format.samplesPerSec = rate;
    format.avgBytesPerSec = rate * 2;
    return format;
}

class SoundDeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_device = SoundDevice::OpenLoopback(kRate);
        ASSERT_TRUE(m_device);
    }

    // The result is interleaved stereo, while the device counts frames: 0.5 s is 22050 frames in
    // 44100 samples.
    std::vector<int16_t> Render(double seconds)
    {
        std::vector<int16_t> out(2 * static_cast<size_t>(seconds * kRate));
        m_device->Render(out.data(), static_cast<int>(out.size() / 2));
        return out;
    }

    // A static voice with a second of a 441 Hz tone, placed in front of the listener.
    std::unique_ptr<SoundBuffer3D> Tone(float distance = 0.5f, bool loop = true)
    {
        auto voice = SoundBuffer3D::Create(*m_device, Mono16(), SoundBuffer3D::Layout::Static);
        const std::string samples = ToneSamples({}, 1.0, 441.0);
        EXPECT_TRUE(voice->SetStaticData(samples.data(), static_cast<uint32_t>(samples.size())));
        voice->SetPosition(0, 0, distance);
        // The default distance of 0.5 lies inside the minimum of 1, so the tone starts without
        // attenuation.
        voice->SetDistances(1.0f, 100.0f);
        voice->PlayStatic(loop, 0);
        // Without this commit the position and distances above would still be pending when the
        // first samples are rendered.
        m_device->CommitDeferred();
        return voice;
    }

    // The level once the voice has settled.
    double Level(double seconds = 0.5)
    {
        // Renders 0.1 s more than asked and leaves those first 4410 frames out of the measurement,
        // so that a change still settling does not disturb the level.
        std::vector<int16_t> mixed = Render(seconds + 0.1);
        return Rms(mixed, kRate / 10, mixed.size() / 2);
    }

    std::unique_ptr<SoundDevice> m_device;
};

TEST_F(SoundDeviceTest, VolumeIsHundredthsOfADecibel)
{
    auto voice = Tone();
    const double full = Level();
    EXPECT_GT(full, 0.2);
    struct Case {
        int32_t volume;
        double ratio;
    };
    // The ratio is 10 to the power of volume / 2000: -1000 is -10 dB, which gives 0.3162.
    for (const Case& c : { Case { -1000, 0.3162 }, { -2000, 0.1 }, { -6000, 0.001 } }) {
        SCOPED_TRACE(c.volume);
        voice->SetVolume(c.volume);
        EXPECT_NEAR(Level() / full, c.ratio, c.ratio * 0.03);
    }
    voice->SetVolume(-10000);
    // Less than one step of a 16-bit sample, so effectively silence.
    EXPECT_LT(Level(), 1.0 / 32768);
}

TEST_F(SoundDeviceTest, FrequencySetsThePlaybackRate)
{
    auto voice = Tone();
    std::vector<int16_t> plain = Render(1.0);
    // Twice the format's 22050 Hz, so the 441 Hz tone is heard at 882 Hz.
    voice->SetFrequency(44100);
    std::vector<int16_t> doubled = Render(1.0);
    const int crossings = RisingZeroCrossings(plain, kRate / 10, kRate);
    // The window leaves out the first 0.1 s, and 0.9 s of 441 Hz has about 397 cycles.
    EXPECT_NEAR(crossings, 397, 3);
    EXPECT_NEAR(RisingZeroCrossings(doubled, kRate / 10, kRate), 2 * crossings, 4);
}

TEST_F(SoundDeviceTest, DistanceAttenuatesBetweenTheTwoDistancesOnly)
{
    auto voice = Tone();
    // Taken at 0.5, inside the minimum distance, so this is the unattenuated level the ratios
    // below refer to.
    const double near = Level();
    struct Case {
        float distance;
        double ratio;
    };
    // Inverse distance from the minimum distance 1, constant beyond the maximum 100.
    for (const Case& c : { Case { 2.0f, 0.5 }, { 4.0f, 0.25 }, { 400.0f, 0.01 } }) {
        SCOPED_TRACE(c.distance);
        voice->SetPosition(0, 0, c.distance);
        m_device->CommitDeferred();
        EXPECT_NEAR(Level() / near, c.ratio, c.ratio * 0.03);
    }
}

TEST_F(SoundDeviceTest, ThreeDSettingsWaitForTheCommit)
{
    auto voice = Tone();
    const double near = Level();
    voice->SetPosition(0, 0, 4.0f);
    voice->SetDistances(2.0f, 100.0f);
    float position[3];
    voice->GetPosition(position);
    // The getter already answers with the new position, although the mix below still uses the old
    // one.
    EXPECT_EQ(position[2], 4.0f);
    EXPECT_EQ(voice->GetMaxDistance(), 100.0f);
    EXPECT_NEAR(Level() / near, 1.0, 0.03);
    m_device->CommitDeferred();
    // Minimum 2 over distance 4 gives 0.5. Had only the position been committed, the old minimum
    // of 1 would give 0.25.
    EXPECT_NEAR(Level() / near, 0.5, 0.02);
}

TEST_F(SoundDeviceTest, AnUnspatialisedVoiceIsHeardAsItIs)
{
    auto voice = Tone();
    const double near = Level();
    // Were the voice spatialised, this place about 51 units away would leave roughly a fiftieth of
    // the level and push it to one side.
    voice->SetPosition(50.0f, 0, 10.0f);
    voice->SetSpatialize(false);
    m_device->CommitDeferred();
    std::vector<int16_t> mixed = Render(0.5);
    EXPECT_NEAR(Rms(mixed, kRate / 10, kRate / 2) / near, 1.0, 0.05);
    // Centred: both channels alike.
    EXPECT_NEAR(mixed[2 * 10000], mixed[2 * 10000 + 1], 1);
}

TEST_F(SoundDeviceTest, ListenerPoseMovesTheVoiceBetweenTheChannels)
{
    // Moved to x = 1 next, the voice sits exactly at the minimum distance, so only the panning
    // differs and not the overall attenuation.
    auto voice = Tone(0.0f);
    voice->SetPosition(1.0f, 0, 0);
    const float position[3] = { 0, 0, 0 };
    const float front[3] = { 0, 0, 1 };
    const float up[3] = { 0, 1, 0 };
    m_device->SetListenerPose(position, front, up);
    m_device->CommitDeferred();
    std::vector<int16_t> mixed = Render(0.3);
    double left = 0, right = 0;
    for (size_t i = kRate / 10; i < mixed.size() / 2; ++i) {
        left += std::abs(mixed[2 * i]);
        right += std::abs(mixed[2 * i + 1]);
    }
    // +x is to the right of a listener looking along +z in the renderer's coordinates.
    EXPECT_GT(right, 4 * left);
}

TEST_F(SoundDeviceTest, AStaticVoicePlaysOnceFromItsOffset)
{
    auto voice = Tone(0.5f, false);
    // The offset counts bytes: 22050 of the tone's 44100 bytes is its middle, which leaves half a
    // second to play. This call also replaces the playback that the helper started.
    voice->PlayStatic(false, 22050);
    EXPECT_TRUE(voice->IsPlaying());
    std::vector<int16_t> mixed = Render(1.0);
    EXPECT_NEAR(static_cast<double>(FindAudible(mixed).end), 0.5 * kRate, 200);
    EXPECT_FALSE(voice->IsPlaying());
}

TEST_F(SoundDeviceTest, AStreamedVoicePlaysItsBlocksInTurnAndRecovers)
{
    auto voice = SoundBuffer3D::Create(*m_device, Mono16(), SoundBuffer3D::Layout::Streamed);
    ASSERT_TRUE(voice);
    const std::string block = ToneSamples({}, 0.25, 441.0);
    const auto bytes = static_cast<uint32_t>(block.size());
    EXPECT_TRUE(voice->QueueBlock(block.data(), bytes));
    EXPECT_TRUE(voice->QueueBlock(block.data(), bytes));
    // Two blocks are the most that can wait, so the third is refused until one has been played.
    EXPECT_FALSE(voice->QueueBlock(block.data(), bytes));
    voice->PlayStream();
    Render(0.3);
    // At 0.3 s the first block of 0.25 s has finished and the second is still playing.
    EXPECT_EQ(voice->ReclaimPlayedBlocks(), 1);
    EXPECT_NEAR(static_cast<double>(voice->GetPlayedFrames()), 0.3 * 22050, 300);
    // Both blocks run out: the voice stops, and a new block starts it again.
    Render(0.3);
    EXPECT_FALSE(voice->IsPlaying());
    // The earlier call already answered 1, so this 2 counts both blocks played so far, not just
    // the newly finished one.
    EXPECT_EQ(voice->ReclaimPlayedBlocks(), 2);
    EXPECT_TRUE(voice->QueueBlock(block.data(), bytes));
    voice->PlayStream();
    std::vector<int16_t> mixed = Render(0.5);
    // Only the new block is heard, 11025 output frames, and silence fills the rest of the half
    // second.
    EXPECT_NEAR(static_cast<double>(FindAudible(mixed).Frames()), 0.25 * kRate, 300);
    voice->Stop();
    // Stopping empties the queue and starts the count of played frames again from zero.
    EXPECT_EQ(voice->GetQueuedBlocks(), 0);
    EXPECT_EQ(voice->GetPlayedFrames(), 0u);
}

TEST_F(SoundDeviceTest, RefusesFormatsItCannotPlay)
{
    WaveFormat format = Mono16();
    format.blockAlign = 0;
    EXPECT_FALSE(SoundBuffer3D::Create(*m_device, format, SoundBuffer3D::Layout::Static));
    // Back to a valid format, so that the tag alone is the cause of the second refusal.
    format = Mono16();
    format.formatTag = 3;
    EXPECT_FALSE(SoundBuffer3D::Create(*m_device, format, SoundBuffer3D::Layout::Streamed));
}

} // namespace

#include "nodes/MoviePlayer.h"

#include "core/MessageIds.h"
#include "loading/ImageRecord.h"
#include "platform/sys/Thread.h"
#include "runtime/LoadMessages.h"
#include "runtime/MwComponent.h"
#include "tests/platform/media/MovieFiles.h"
#include "tests/support/SoundAnalysis.h"
#include "tests/support/TestEngine.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace orbisk {
namespace {

constexpr int kPictureCount = 20;

// The browser component's stand-in: what the player posts, recorded on the test thread. It can
// hold the decoder thread inside its first post, while the test drives the player.
class Receiver : public MwComponent {
public:
    void Dispatch(MwMessage* message) override
    {
        EXPECT_EQ(message->GetCookie(), tag.Get());
        if (auto* picture = As<DecodeResult>(message)) {
            const ImageRecord& image = *picture->GetImage();
            EXPECT_TRUE(picture->IsPartial());
            const auto* pixels = static_cast<const uint8_t*>(image.pixels);
            levels.push_back(pixels[(image.height / 2) * image.stride + image.width / 2 * 3 + 1]);
        } else if (auto* sound = As<SoundData>(message)) {
            format = sound->GetFormat();
            soundBytes += sound->GetLength();
            const std::unique_ptr<uint8_t[]> bytes = sound->TakeSamples();
            const auto* samples = reinterpret_cast<const int16_t*>(bytes.get());
            stereo.insert(stereo.end(), samples, samples + sound->GetLength() / 2);
        }
        MwComponent::Dispatch(message);
    }

    // Dispatches until the condition holds; false when it does not within the limit.
    bool DispatchUntil(const std::function<bool()>& condition, double seconds = 10.0)
    {
        const auto deadline = std::chrono::steady_clock::now()
            + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                std::chrono::duration<double>(seconds));
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            DispatchNextWithin(10, false);
        }
        return true;
    }
    // Whatever arrives within the time: for checking that nothing more comes.
    void DispatchFor(double seconds)
    {
        DispatchUntil([] { return false; }, seconds);
    }

    // The index of the picture with the grey level of the one received at position; by default
    // the latest.
    int PictureAt(size_t position) const
    {
        int best = 0;
        for (int i = 1; i < kPictureCount; ++i)
            if (std::abs(test::PictureLevel(i, kPictureCount) - levels[position])
                < std::abs(test::PictureLevel(best, kPictureCount) - levels[position]))
                best = i;
        return best;
    }
    int LastPicture() const { return levels.empty() ? -1 : PictureAt(levels.size() - 1); }

    void HoldFirstPost()
    {
        std::lock_guard lock(m_mutex);
        m_hold = true;
    }
    void Release()
    {
        std::lock_guard lock(m_mutex);
        m_hold = false;
        m_released.notify_all();
    }
    bool WaitUntilHeld()
    {
        std::unique_lock lock(m_mutex);
        return m_heldChanged.wait_for(lock, std::chrono::seconds(10), [this] { return m_held; });
    }

    RefPtr<MwLoadTag> tag = new MwLoadTag(nullptr, 1);
    std::vector<int> levels;
    PcmBlockFormat format;
    int64_t soundBytes = 0;
    // The sound received, 16-bit stereo.
    std::vector<int16_t> stereo;

protected:
    void OnPosted() override
    {
        std::unique_lock lock(m_mutex);
        if (!m_hold || m_held)
            return;
        m_held = true;
        m_heldChanged.notify_all();
        m_released.wait_for(lock, std::chrono::seconds(10), [this] { return !m_hold; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_heldChanged;
    std::condition_variable m_released;
    bool m_hold = false;
    bool m_held = false;
};

// A presentation clock the test moves by hand.
struct HandClock {
    MoviePlayer::Clock Get()
    {
        return [this] { return seconds.load(); };
    }
    std::atomic<double> seconds { 100.0 };
};

class MoviePlayerTest : public ::testing::Test {
protected:
    MoviePlayerTest()
    {
        EXPECT_TRUE(test::WriteMovie(m_both, {}));
        EXPECT_TRUE(test::WriteMovie(m_sound, { .pictures = false, .channels = 2 }));
    }

    test::TemporaryDirectory m_files;
    const std::string m_both = m_files.Write("both.avi", "");
    const std::string m_sound = m_files.Write("sound.avi", "");
    Receiver m_receiver;
    HandClock m_clock;
};

// The first picture is shown, then the movie waits, its sound unsent, until it is sought.
TEST_F(MoviePlayerTest, FirstPictureThenWait)
{
    MoviePlayer player(m_both, &m_receiver, m_receiver.tag.Get());
    EXPECT_TRUE(player.HasVideo());
    EXPECT_TRUE(player.HasAudio());
    EXPECT_NEAR(player.GetDuration(), 2.0, 0.11);
    ASSERT_TRUE(m_receiver.DispatchUntil([&] { return !m_receiver.levels.empty(); }));
    EXPECT_EQ(m_receiver.LastPicture(), 0);
    m_receiver.DispatchFor(0.3);
    EXPECT_EQ(m_receiver.levels.size(), 1u);
    EXPECT_EQ(m_receiver.soundBytes, 0);
    EXPECT_FALSE(player.IsPlaying());

    player.Seek(1.0);
    EXPECT_TRUE(player.IsPlaying());
    ASSERT_TRUE(m_receiver.DispatchUntil([&] { return m_receiver.levels.size() >= 2; }));
    EXPECT_EQ(m_receiver.PictureAt(1), 10);
    ASSERT_TRUE(m_receiver.DispatchUntil([&] { return m_receiver.soundBytes > 0; }));
    EXPECT_EQ(m_receiver.format.channels, 1);
    EXPECT_EQ(m_receiver.format.samplesPerSecond, 22050);
    EXPECT_EQ(m_receiver.format.bitsPerSample, 16);
}

// A movie in memory plays as its file does: its first picture, then those that Seeks ask for,
// ahead and back to its start, read again from the bytes, which the player keeps after their
// giver lets go.
TEST_F(MoviePlayerTest, AMovieInMemoryPlaysAsItsFileDoes)
{
    const std::string movie = test::ReadBytes(m_both);
    MoviePlayer player("data:video/avi,",
        std::make_shared<const std::vector<uint8_t>>(movie.begin(), movie.end()), &m_receiver,
        m_receiver.tag.Get(), m_clock.Get());
    EXPECT_TRUE(player.HasVideo());
    EXPECT_TRUE(player.HasAudio());
    EXPECT_NEAR(player.GetDuration(), 2.0, 0.11);
    ASSERT_TRUE(m_receiver.DispatchUntil([&] { return !m_receiver.levels.empty(); }));
    EXPECT_EQ(m_receiver.LastPicture(), 0);
    for (const int picture : { 15, 0 }) {
        SCOPED_TRACE(picture);
        const size_t seen = m_receiver.levels.size();
        player.Seek(picture / 10.0);
        ASSERT_TRUE(m_receiver.DispatchUntil([&] { return m_receiver.levels.size() > seen; }));
        EXPECT_EQ(m_receiver.PictureAt(seen), picture);
    }
}

// A Seek while the first picture is due is carried out after it; a Stop then cancels it.
TEST_F(MoviePlayerTest, SeekWhileWaitingIsKeptAndStopCancelsIt)
{
    for (bool stop : { false, true }) {
        SCOPED_TRACE(stop ? "seek, stop" : "seek");
        Receiver receiver;
        receiver.HoldFirstPost();
        MoviePlayer player(m_both, &receiver, receiver.tag.Get(), m_clock.Get());
        ASSERT_TRUE(receiver.WaitUntilHeld());
        player.Seek(1.5);
        EXPECT_TRUE(player.IsPlaying());
        if (stop)
            player.Stop();
        EXPECT_EQ(player.IsPlaying(), !stop);
        receiver.Release();
        ASSERT_TRUE(receiver.DispatchUntil([&] { return !receiver.levels.empty(); }));
        EXPECT_EQ(receiver.LastPicture(), 0);
        if (stop) {
            receiver.DispatchFor(0.3);
            EXPECT_EQ(receiver.levels.size(), 1u);
            EXPECT_FALSE(player.IsPlaying());
        } else {
            ASSERT_TRUE(receiver.DispatchUntil([&] { return receiver.levels.size() >= 2; }));
            EXPECT_EQ(receiver.PictureAt(1), 15);
            EXPECT_TRUE(player.IsPlaying());
        }
    }
}

// Pictures come when the clock reaches them, never before; the rate scales the clock.
TEST_F(MoviePlayerTest, PicturesFollowTheClockAndItsRate)
{
    MoviePlayer player(m_both, &m_receiver, m_receiver.tag.Get(), m_clock.Get());
    ASSERT_TRUE(m_receiver.DispatchUntil([&] { return !m_receiver.levels.empty(); }));
    // The first picture again: the seek was carried out at the clock's present time.
    player.Seek(0.0);
    ASSERT_TRUE(m_receiver.DispatchUntil([&] { return m_receiver.levels.size() == 2; }));
    m_clock.seconds = 100.55;
    ASSERT_TRUE(m_receiver.DispatchUntil([&] { return m_receiver.LastPicture() == 5; }));
    m_receiver.DispatchFor(0.1);
    EXPECT_EQ(m_receiver.LastPicture(), 5);

    player.SetRate(2.0f);
    for (float refused : { 0.0f, -1.0f })
        player.SetRate(refused);
    EXPECT_EQ(player.GetRate(), 2.0f);
    // 0.25 s at twice the speed: from 0.55 to 1.05.
    m_clock.seconds = 100.8;
    ASSERT_TRUE(m_receiver.DispatchUntil([&] { return m_receiver.LastPicture() == 10; }));
    m_receiver.DispatchFor(0.1);
    EXPECT_EQ(m_receiver.LastPicture(), 10);
    for (size_t i = 1; i < m_receiver.levels.size(); ++i)
        EXPECT_GE(m_receiver.levels[i], m_receiver.levels[i - 1]);
}

// In the file, sound lies behind the pictures before it; it still goes out its lead ahead of
// the clock, while each picture waits for its time.
TEST_F(MoviePlayerTest, SoundGoesOutItsLeadAheadOfThePictures)
{
    MoviePlayer player(m_both, &m_receiver, m_receiver.tag.Get(), m_clock.Get());
    ASSERT_TRUE(m_receiver.DispatchUntil([&] { return !m_receiver.levels.empty(); }));
    player.Seek(0.5);
    ASSERT_TRUE(player.WaitUntilPosted(10.0));
    m_receiver.DispatchFor(0.1);
    EXPECT_EQ(m_receiver.LastPicture(), 5);
    // From 0.5 s on, mono: at least the lead, at most one piece of sound more.
    const double bytesPerSecond = 22050 * 2;
    EXPECT_GE(m_receiver.soundBytes, bytesPerSecond * MoviePlayer::kSoundLead);
    EXPECT_LE(m_receiver.soundBytes, bytesPerSecond * (MoviePlayer::kSoundLead + 0.11));
}

// A movie of sound only is not held at the start: it plays from the first Seek, its sound a
// little ahead of the clock, and stops being "playing" 0.1 s before its end.
TEST_F(MoviePlayerTest, SoundOnlyMovieStartsOnTheFirstSeek)
{
    MoviePlayer player(m_sound, &m_receiver, m_receiver.tag.Get(), m_clock.Get());
    EXPECT_FALSE(player.HasVideo());
    ASSERT_TRUE(player.HasAudio());
    m_receiver.DispatchFor(0.2);
    EXPECT_EQ(m_receiver.soundBytes, 0);
    EXPECT_FALSE(player.IsPlaying());

    player.Seek(0.0);
    EXPECT_TRUE(player.IsPlaying());
    const int64_t bytesPerSecond = 22050 * 2 * 2;
    ASSERT_TRUE(m_receiver.DispatchUntil([&] { return m_receiver.soundBytes > 0; }));
    m_receiver.DispatchFor(0.1);
    EXPECT_EQ(m_receiver.format.channels, 2);
    EXPECT_EQ(m_receiver.format.bitsPerSample, 16);
    EXPECT_EQ(m_receiver.format.samplesPerSecond, 22050);
    EXPECT_LE(m_receiver.soundBytes, bytesPerSecond * (MoviePlayer::kSoundLead + 0.11));
    // The movie's tone from its start: 440 Hz, amplitude 8000, first sample 0.
    const std::vector<int16_t>& heard = m_receiver.stereo;
    const size_t frames = heard.size() / 2;
    ASSERT_GT(frames, 2205u);
    EXPECT_EQ(heard[0], 0);
    EXPECT_NEAR(test::RisingZeroCrossings(heard, 0, frames) * 22050.0 / frames, 440.0, 5.0);
    EXPECT_NEAR(test::Rms(heard), 8000.0 / 32768.0 / std::sqrt(2.0), 0.005);

    struct Case {
        double position;
        bool playing;
    };
    for (const Case& c : { Case { 1.85, true }, { 1.95, false }, { 2.5, false } }) {
        SCOPED_TRACE(c.position);
        player.Seek(c.position);
        EXPECT_EQ(player.IsPlaying(), c.playing);
    }
    player.Seek(0.0);
    m_clock.seconds = 103.0;
    ASSERT_TRUE(m_receiver.DispatchUntil([&] { return !player.IsPlaying(); }));
    player.Stop();
    EXPECT_FALSE(player.IsPlaying());
}

// A file that is no movie gives a player that does nothing.
TEST_F(MoviePlayerTest, UnplayableFileGivesAnIdlePlayer)
{
    for (const std::string& path : { m_files.Write("text.avi", "RIFF, but not really"),
             m_files.Write("gone.avi", "") + "x" }) {
        MoviePlayer player(path, &m_receiver, m_receiver.tag.Get());
        EXPECT_FALSE(player.HasVideo());
        EXPECT_FALSE(player.HasAudio());
        player.Seek(0.0);
        EXPECT_FALSE(player.IsPlaying());
        EXPECT_EQ(player.GetRate(), 1.0f);
    }
    m_receiver.DispatchFor(0.1);
    EXPECT_TRUE(m_receiver.levels.empty());
}

// A movie whose decoder thread cannot start plays as a file that could not be opened, and the
// console says why.
TEST_F(MoviePlayerTest, APlayerWhoseThreadCannotStartIsIdleAndReported)
{
    test::ReportLog::Clear();
    Thread::FailNextStarts(1);
    {
        MoviePlayer player(m_both, &m_receiver, m_receiver.tag.Get(), m_clock.Get());
        EXPECT_FALSE(player.HasVideo());
        player.Seek(0.0);
        EXPECT_FALSE(player.IsPlaying());
    }
    Thread::FailNextStarts(0);
    m_receiver.DispatchFor(0.1);
    EXPECT_TRUE(m_receiver.levels.empty());
    const std::vector<test::KeptReport> reports = test::ReportLog::Kept();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].id, kMsgThreadNotStarted);
    ASSERT_EQ(reports[0].arguments.size(), 2u);
    EXPECT_EQ(reports[0].arguments[0], "the movie player of " + m_both);
}

// A seek as of an earlier time of the clock sends at once what has been due since then, sound from
// the position on: a loop asked late still hands its sound over whole.
TEST_F(MoviePlayerTest, ASeekFromAnEarlierTimeSendsWhatIsDueSinceThen)
{
    MoviePlayer player(m_sound, &m_receiver, m_receiver.tag.Get(), m_clock.Get());
    m_clock.seconds = 102.3;
    player.SeekFrom(0.0, 102.0);
    EXPECT_NEAR(player.GetPosition(), 0.3, 1e-9);
    ASSERT_TRUE(player.WaitUntilPosted(10.0));
    m_receiver.DispatchFor(0.1);
    const double bytesPerSecond = 22050 * 2 * 2;
    EXPECT_GE(m_receiver.soundBytes, bytesPerSecond * (0.3 + MoviePlayer::kSoundLead));
    EXPECT_LE(m_receiver.soundBytes, bytesPerSecond * (0.3 + MoviePlayer::kSoundLead + 0.11));
    ASSERT_FALSE(m_receiver.stereo.empty());
    EXPECT_EQ(m_receiver.stereo[0], 0) << "the sound from the movie's start";

    // A time still to come is taken as now.
    player.SeekFrom(1.0, 200.0);
    EXPECT_NEAR(player.GetPosition(), 1.0, 1e-9);
}

} // namespace
} // namespace orbisk

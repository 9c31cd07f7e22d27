#include "platform/media/MovieFile.h"

#include "tests/platform/media/MovieFiles.h"
#include "tests/support/SoundAnalysis.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace orbisk {
namespace {

struct Contents {
    std::vector<double> pictureTimes;
    std::vector<int> pictureLevels;
    double soundSeconds = 0.0;
    double firstSoundTime = -1.0;
    // The sound as stereo, a mono sound's one channel in both.
    std::vector<int16_t> stereo;
};

Contents ReadAll(MovieFile& movie)
{
    Contents contents;
    MovieFile::Item item;
    while (movie.ReadNext(item)) {
        if (item.kind == MovieFile::Item::Kind::kPicture) {
            EXPECT_EQ(item.stride % 4, 0);
            EXPECT_GE(item.stride, item.width * 3);
            EXPECT_EQ(item.bytes.size(), size_t(item.stride) * item.height);
            contents.pictureTimes.push_back(item.time);
            // Blue, green and red of the middle pixel are alike: the picture is grey.
            const size_t middle = size_t(item.height / 2) * item.stride + item.width / 2 * 3;
            contents.pictureLevels.push_back(item.bytes[middle + 1]);
        } else {
            if (contents.firstSoundTime < 0.0)
                contents.firstSoundTime = item.time;
            contents.soundSeconds
                += double(item.bytes.size()) / (2.0 * movie.GetChannels() * movie.GetSampleRate());
            const auto* samples = reinterpret_cast<const int16_t*>(item.bytes.data());
            const size_t count = item.bytes.size() / 2;
            for (size_t i = 0; i < count; ++i) {
                contents.stereo.push_back(samples[i]);
                if (movie.GetChannels() == 1)
                    contents.stereo.push_back(samples[i]);
            }
        }
    }
    return contents;
}

class MovieFileTest : public ::testing::Test {
protected:
    MovieFileTest() { std::filesystem::create_directories(m_directory); }
    ~MovieFileTest() override { std::filesystem::remove_all(m_directory); }

    std::string Movie(const char* name, const test::MovieSpec& spec)
    {
        const std::string path = (m_directory / name).string();
        EXPECT_TRUE(test::WriteMovie(path, spec));
        return path;
    }

    const std::filesystem::path m_directory = std::filesystem::temp_directory_path()
        / ("orbisk-MovieFileTest-" + std::to_string(::getpid()));
};

// The movies' sound is a 440 Hz sine of amplitude 8000 in every channel, from its start.
void ExpectTheTone(const std::vector<int16_t>& stereo, int rate, double seconds)
{
    const size_t frames = stereo.size() / 2;
    EXPECT_NEAR(double(frames) / rate, seconds, 0.01);
    EXPECT_NEAR(test::RisingZeroCrossings(stereo, 0, frames), 440.0 * seconds, 2.0);
    EXPECT_NEAR(test::Rms(stereo), 8000.0 / 32768.0 / std::sqrt(2.0), 0.003);
    size_t differing = 0;
    for (size_t i = 0; i < frames; ++i)
        differing += stereo[2 * i] != stereo[2 * i + 1];
    EXPECT_EQ(differing, 0u) << "the channels are alike";
}

TEST_F(MovieFileTest, ReadsPicturesAndSoundInOrder)
{
    struct Case {
        const char* name;
        test::MovieSpec spec;
    };
    for (const Case& c : {
             Case { "both.avi", {} },
             { "pictures.avi", { .width = 30, .height = 22, .sound = false } },
             { "sound.avi", { .pictures = false, .sampleRate = 44100, .channels = 2 } },
         }) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<MovieFile> movie = MovieFile::Open(Movie(c.name, c.spec));
        ASSERT_NE(movie, nullptr);
        EXPECT_EQ(movie->HasPictures(), c.spec.pictures);
        EXPECT_EQ(movie->HasSound(), c.spec.sound);
        EXPECT_NEAR(movie->GetDuration(), 2.0, 0.11);
        const Contents contents = ReadAll(*movie);
        if (c.spec.pictures) {
            ASSERT_EQ(contents.pictureTimes.size(), 20u);
            for (size_t i = 0; i < 20; ++i) {
                EXPECT_NEAR(contents.pictureTimes[i], i * 0.1, 1e-6);
                EXPECT_NEAR(contents.pictureLevels[i], test::PictureLevel(int(i), 20), 4);
            }
        }
        if (c.spec.sound) {
            EXPECT_EQ(movie->GetChannels(), c.spec.channels);
            EXPECT_EQ(movie->GetSampleRate(), c.spec.sampleRate);
            EXPECT_NEAR(contents.soundSeconds, 2.0, 0.01);
            ExpectTheTone(contents.stereo, c.spec.sampleRate, 2.0);
        }
    }
}

TEST_F(MovieFileTest, SeeksToASecond)
{
    std::unique_ptr<MovieFile> movie = MovieFile::Open(Movie("both.avi", {}));
    ASSERT_NE(movie, nullptr);
    for (double target : { 1.0, 0.0, 1.55 }) {
        SCOPED_TRACE(target);
        ASSERT_TRUE(movie->Seek(target));
        const Contents contents = ReadAll(*movie);
        ASSERT_FALSE(contents.pictureTimes.empty());
        EXPECT_GE(contents.pictureTimes.front(), target - 0.1);
        EXPECT_LE(contents.pictureTimes.front(), target + 0.1);
        EXPECT_NEAR(contents.soundSeconds, 2.0 - target, 0.11);
        ExpectTheTone(contents.stereo, 22050, contents.soundSeconds);
        // The sound goes on from where the tone was at the first sound's time.
        ASSERT_FALSE(contents.stereo.empty());
        const double expected = 8000.0 * std::sin(2.0 * M_PI * 440.0 * contents.firstSoundTime);
        EXPECT_NEAR(contents.stereo.front(), expected, 40.0);
    }
}

// Broken files fail to open or end early; none is read past its bytes.
TEST_F(MovieFileTest, BrokenFiles)
{
    std::ifstream in(Movie("both.avi", {}), std::ios::binary);
    std::stringstream whole;
    whole << in.rdbuf();
    const std::string bytes = whole.str();
    std::string flipped = bytes;
    for (size_t i = 300; i < flipped.size(); i += 97)
        flipped[i] = static_cast<char>(flipped[i] ^ 0x5A);
    for (const std::string& broken : { bytes.substr(0, bytes.size() / 2), flipped,
             std::string("RIFF\0\0\0\0AVI ", 12), std::string(), std::string(1000, '\xFF') }) {
        std::unique_ptr<MovieFile> movie = MovieFile::OpenMemory(broken);
        if (movie)
            ReadAll(*movie);
    }
    EXPECT_EQ(MovieFile::Open((m_directory / "missing.avi").string()), nullptr);
    // The same bytes from memory read like the file.
    std::unique_ptr<MovieFile> movie = MovieFile::OpenMemory(bytes);
    ASSERT_NE(movie, nullptr);
    EXPECT_EQ(ReadAll(*movie).pictureTimes.size(), 20u);
}

} // namespace
} // namespace orbisk

#include "core/MFString.h"
#include "core/SFBool.h"
#include "core/SFFloat.h"
#include "core/SFTime.h"
#include "nodes/MoviePlayer.h"
#include "nodes/MovieTextureNode.h"
#include "nodes/PcmStreamSource.h"
#include "nodes/SoundNode.h"
#include "render/TextureResource.h"
#include "tests/nodes/NodeViewTest.h"
#include "tests/platform/media/MovieFiles.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace orbisk {
namespace {

// MovieTextures in worlds shown in a window-less view without the engine's components: movies
// load from local files at once, and the world's clock is the test's. The player's pictures and
// sound have no browser component to go to here; the world tests of the tools take them through
// the engine.
class MovieTextureTest : public test::NodeViewTest {
protected:
    void SetUp() override
    {
        test::NodeViewTest::SetUp();
        m_events.UpdateTime(1000.0);
        ASSERT_TRUE(test::WriteMovie(m_movie, { .seconds = 2.0 }));
    }

    // The texture on a box and the Sound of the same movie; the player has shown its first picture
    // when it returns.
    bool ShowMovie(const std::string& fields)
    {
        if (!ShowWorld(fields))
            return false;
        MoviePlayer* player = Movie() ? Movie()->GetPlayer() : nullptr;
        return player && player->WaitUntilPosted(10.0);
    }
    bool ShowWorld(const std::string& fields)
    {
        return Show("#VRML V2.0 utf8\n"
                    "Shape { appearance Appearance { texture DEF M MovieTexture { url \"file://"
            + m_movie + "\" " + fields
            + " } } geometry Box { } }\n"
              "DEF Speaker Sound { source USE M }\n");
    }
    MovieTextureNode* Movie() { return As<MovieTextureNode>(Def("M")); }

    // Ticks the world in steps of a tenth of a second, or of the step given.
    void RunFor(double seconds, double step = 0.1)
    {
        for (int i = 0; i < static_cast<int>(seconds / step + 0.5); ++i) {
            m_events.UpdateTime(m_events.GetNow() + step);
            m_events.TickTimeDependents();
            m_events.ProcessPendingNodes();
        }
    }

    // The values an eventOut sends.
    template <typename Value> struct Recorder {
        std::vector<decltype(Value().GetValue())> values;
        static void Record(FieldSlot& slot, void* data)
        {
            static_cast<Recorder*>(data)->values.push_back(
                static_cast<const Value*>(slot.GetValue())->GetValue());
        }
    };
    template <typename Value> void Record(Node* node, const char* eventOut, Recorder<Value>& to)
    {
        FieldSlot* slot = node->FindEventOutSlot(eventOut);
        ASSERT_NE(slot, nullptr) << eventOut;
        for (int32_t i = 0; i < node->GetFieldSlotCount(); ++i) {
            if (node->GetFieldSlot(i) == slot)
                node->AddEventOutListener(i, &Recorder<Value>::Record, &to);
        }
    }

    test::TemporaryDirectory m_files;
    const std::string m_movie = m_files.Write("clip.avi", "");
};

// A movie loads at the first parent: its length goes out, its Sound gets a PCM source, and the
// Appearance shows the node's texture resource.
TEST_F(MovieTextureTest, LoadsAtTheFirstParent)
{
    ASSERT_TRUE(ShowMovie(""));
    MovieTextureNode* movie = Movie();
    ASSERT_NE(movie, nullptr);
    ASSERT_NE(movie->GetPlayer(), nullptr);
    EXPECT_TRUE(movie->GetPlayer()->HasVideo());
    EXPECT_NEAR(movie->GetPlayer()->GetDuration(), 2.0, 0.11);
    ASSERT_NE(movie->GetTextureResource(), nullptr);
    EXPECT_EQ(movie->GetTextureResource()->GetUrl(), "file://" + m_movie);
    auto* speaker = As<SoundNode>(Def("Speaker"));
    ASSERT_EQ(speaker->GetSourceCount(), 1);
    EXPECT_NE(dynamic_cast<PcmStreamSource*>(speaker->GetSource(0)), nullptr);

    // A new url says at once that the length is unknown, then gives the new movie's.
    Recorder<SFTime> duration;
    Record(movie, "duration_changed", duration);
    BeginCascade();
    Send(movie, "url",
        std::make_unique<MFString>(MultiFieldValue::kAssignAll, 0, ("file://" + m_movie).c_str()));
    EndCascade();
    ASSERT_EQ(duration.values.size(), 2u);
    EXPECT_EQ(duration.values[0], -1.0);
    EXPECT_NEAR(duration.values[1], 2.0, 0.11);
    EXPECT_EQ(speaker->GetSourceCount(), 1) << "the old source went with the old movie";
}

// When a movie is active: startTime 0 only with loop; a non-looping movie ends with its player;
// a looping one runs until its stopTime passes and then stays stopped.
TEST_F(MovieTextureTest, ActiveFromStartUntilTheEndOrTheStopTime)
{
    struct Case {
        const char* fields;
        bool activeAtOnce;
    };
    for (const Case& c : { Case { "", false }, Case { "loop TRUE", true } }) {
        SCOPED_TRACE(c.fields);
        ASSERT_TRUE(ShowMovie(c.fields));
        RunFor(0.2);
        EXPECT_EQ(Movie()->IsActive(), c.activeAtOnce);
        RunFor(3.0);
        EXPECT_EQ(Movie()->IsActive(), c.activeAtOnce) << "stopTime 0 never stops it";
    }

    ASSERT_TRUE(ShowMovie(""));
    MovieTextureNode* movie = Movie();
    Recorder<SFBool> active;
    Record(movie, "isActive", active);
    BeginCascade();
    Send(movie, "startTime", std::make_unique<SFTime>(m_events.GetNow() + 0.05));
    EndCascade();
    RunFor(1.2);
    EXPECT_TRUE(movie->IsActive());
    EXPECT_TRUE(movie->GetPlayer()->IsPlaying());
    RunFor(1.5);
    EXPECT_FALSE(movie->IsActive()) << "the movie ended by itself";
    EXPECT_EQ(active.values, (std::vector<bool> { true, false }));

    ASSERT_TRUE(ShowMovie("loop TRUE"));
    movie = Movie();
    RunFor(0.2);
    ASSERT_TRUE(movie->IsActive());
    const double stop = m_events.GetNow() + 3.0;
    BeginCascade();
    Send(movie, "stopTime", std::make_unique<SFTime>(stop));
    EndCascade();
    RunFor(2.5);
    EXPECT_TRUE(movie->IsActive()) << "looped past its end";
    RunFor(1.0);
    EXPECT_FALSE(movie->IsActive());
    RunFor(3.0);
    EXPECT_FALSE(movie->IsActive()) << "a looping movie stays stopped after its stopTime";
}

// Field events: a negative speed is stored as 0; speed and startTime are ignored while active; a
// stopTime at or before startTime is ignored while active.
TEST_F(MovieTextureTest, FieldEventsWhileActiveAndInactive)
{
    ASSERT_TRUE(ShowMovie(""));
    MovieTextureNode* movie = Movie();
    Recorder<SFFloat> speed;
    Record(movie, "speed", speed);
    BeginCascade();
    Send(movie, "speed", std::make_unique<SFFloat>(-1.0f));
    EndCascade();
    EXPECT_EQ(speed.values, (std::vector<float> { 0.0f }));

    BeginCascade();
    Send(movie, "speed", std::make_unique<SFFloat>(2.0f));
    const double start = m_events.GetNow();
    Send(movie, "startTime", std::make_unique<SFTime>(start));
    EndCascade();
    RunFor(0.2);
    ASSERT_TRUE(movie->IsActive());
    EXPECT_FLOAT_EQ(movie->GetPlayer()->GetRate(), 2.0f);

    Recorder<SFTime> stopTime;
    Record(movie, "stopTime", stopTime);
    BeginCascade();
    Send(movie, "speed", std::make_unique<SFFloat>(1.0f));
    Send(movie, "startTime", std::make_unique<SFTime>(start + 5.0));
    Send(movie, "stopTime", std::make_unique<SFTime>(start));
    EndCascade();
    EXPECT_EQ(speed.values, (std::vector<float> { 0.0f, 2.0f }));
    EXPECT_TRUE(stopTime.values.empty());
    EXPECT_TRUE(movie->IsActive());
    // At twice the speed the two seconds are over within one and a bit.
    RunFor(1.0);
    EXPECT_FALSE(movie->IsActive());
}

// Every URL failing is reported once with the first URL; a later one that loads is played.
TEST_F(MovieTextureTest, UrlFallback)
{
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(Show("#VRML V2.0 utf8\n"
                     "Shape { appearance Appearance { texture DEF M MovieTexture { url "
                     "[ \"missing.avi\" \"http://example.invalid/a.mpg\" \"file://"
        + m_movie
        + "\" ] } } }\n"
          "Shape { appearance Appearance { texture MovieTexture { url [ \"gone.avi\" "
          "\"gone.mpg\" ] } } }\n"));
    ASSERT_NE(Movie()->GetPlayer(), nullptr);
    EXPECT_TRUE(Movie()->GetPlayer()->HasVideo());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
        "[Error] Unable to load MovieTexture URL (gone.avi)\n");
}

// A movie picture of the same layout changes the texture's pixels in place; another size makes
// a new texture.
TEST_F(MovieTextureTest, PicturesChangeTheTextureInPlace)
{
    ASSERT_TRUE(ShowMovie(""));
    MovieTextureResource* resource = Movie()->GetTextureResource();
    ASSERT_NE(resource, nullptr);
    auto picture = [](int side, uint8_t level) {
        std::vector<uint8_t> bits(size_t(side) * side * 3, level);
        return ImageRecord::FromDib(
            { .width = side, .height = -side, .bitCount = 24 }, bits.data(), bits.size());
    };
    Movie()->OnPicture(picture(64, 10));
    RmTexture* texture = resource->GetTexture();
    ASSERT_NE(texture, nullptr);
    const ImageRecord* image = resource->GetImage();
    Movie()->OnPicture(picture(64, 200));
    EXPECT_EQ(resource->GetTexture(), texture);
    EXPECT_EQ(resource->GetImage(), image);
    EXPECT_EQ(static_cast<const uint8_t*>(resource->GetImage()->pixels)[0], 200);
    Movie()->OnPicture(picture(32, 30));
    EXPECT_EQ(resource->GetImage()->width, 32);
    EXPECT_EQ(static_cast<const uint8_t*>(resource->GetImage()->pixels)[0], 30);
}

// A looping movie's loops follow one another on the world's time line, however late the tick
// after an end comes: its sound plays on without a break, so pictures that started each loop
// early or late would leave it further behind or ahead with every loop.
TEST_F(MovieTextureTest, LoopsKeepTheTimeLineOfTheirSound)
{
    ASSERT_TRUE(ShowMovie("loop TRUE"));
    MoviePlayer* player = Movie()->GetPlayer();
    RunFor(0.2);
    ASSERT_TRUE(Movie()->IsActive());
    const double duration = player->GetDuration();
    ASSERT_GT(duration, 1.0);
    const double origin = m_events.GetNow() - player->GetPosition();
    // Ticks a frame apart: an end seldom falls on a tick.
    RunFor(10 * duration, 1.0 / 30);
    const double expected = std::fmod(m_events.GetNow() - origin, duration);
    const double off = std::abs(player->GetPosition() - expected);
    EXPECT_LT(std::min(off, duration - off), 0.3)
        << "at " << player->GetPosition() << " s instead of " << expected << " s";
}

// A Sound whose stream holds all it takes gets no more of the movie's sound: the queue does not
// grow without end while its voice stands still.
TEST_F(MovieTextureTest, SoundIsDroppedWhileTheStreamTakesNoMore)
{
    ASSERT_TRUE(ShowMovie(""));
    auto* speaker = As<SoundNode>(Def("Speaker"));
    ASSERT_EQ(speaker->GetSourceCount(), 1);
    auto* stream = dynamic_cast<PcmStreamSource*>(speaker->GetSource(0));
    ASSERT_NE(stream, nullptr);
    const std::vector<uint8_t> block(0x10000);
    for (int i = 0; i < 40; ++i)
        Movie()->OnAudioData({ 1, 22050, 16 }, block.data(), static_cast<uint32_t>(block.size()));
    EXPECT_GE(stream->GetQueuedBytes(), PcmStreamSource::kStopAcceptingBytes);
    EXPECT_LT(stream->GetQueuedBytes(), PcmStreamSource::kStopAcceptingBytes + block.size());
}

} // namespace
} // namespace orbisk

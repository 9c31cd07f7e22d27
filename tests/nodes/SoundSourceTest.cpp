/*
 * Plays WAV, PCM stream and MIDI sources through a loopback device and checks the mixed samples,
 * so that length, level, pitch and gaps are measured as sound and not only read from getters. A
 * typical test makes a source, calls Play and hands it to RunPasses, which in each 20 ms pass
 * updates the source, then the shared listener, then mixes. FindAudible, Rms and
 * RisingZeroCrossings then turn the samples into spans, levels and frequencies. The listener is
 * shared by the sources and must be gone when the fixture is destroyed, so every source is a local
 * of its test or loop body.
 */
#include "core/MessageIds.h"
#include "nodes/MidiSource.h"
#include "nodes/PcmStreamSource.h"
#include "nodes/WavFileSource.h"
#include "tests/nodes/SoundTestSupport.h"

using namespace orbisk;
using namespace orbisk::test;

namespace {

// The default format is 16-bit mono at 22050 Hz, so a second is 44100 bytes; the block sizes and
// byte counts below rest on that.
const FmtSpec kMono22k {};

class SoundSourceTest : public LoopbackSoundTest {
protected:
    // Every call writes the same file name, so a test has one tone file at a time. At 441 Hz a
    // cycle is exactly 50 samples at 22050 Hz and 100 frames at the mixing rate, which keeps loops
    // and crossing counts exact.
    std::string Tone(double seconds, const FmtSpec& spec = kMono22k)
    {
        return WriteFile("tone.wav", ToneWav(spec, seconds, 441.0));
    }
};

TEST_F(SoundSourceTest, AWavFileUnderSixSecondsPlaysFromOneBlock)
{
    WavFileSource source(Tone(5.0).c_str(), false, 1.0f);
    ASSERT_TRUE(source.HasBuffer());
    EXPECT_EQ(source.GetBlockCount(), 1);
    // The block holds the entire sound: 5 s of 22050 frames of 2 bytes are 220500 bytes.
    EXPECT_EQ(source.GetBlockSize(), 5u * 44100);
    EXPECT_DOUBLE_EQ(source.GetDuration(), 5.0);
    // New sources are silent until the listener has decided.
    EXPECT_EQ(source.GetVolume(), -10000);
    source.Play(0.0);
    // The run goes a second past the end, so the source gets updates in which it can notice that
    // it has finished.
    const std::vector<int16_t> heard = RunPasses(6.0, source);
    const AudibleSpan span = FindAudible(heard);
    EXPECT_LT(span.first, static_cast<size_t>(kPassFrames));
    EXPECT_NEAR(Seconds(span.end), 5.0, 0.01);
    EXPECT_FALSE(source.IsPlaying());
}

TEST_F(SoundSourceTest, AWavFileOfSixSecondsOrMoreStreamsThroughTwoBlocksOfThreeSeconds)
{
    // Two channels of 16 bits at 11025 Hz also make 44100 bytes a second, so a block of three
    // seconds is 132300 bytes. Seven seconds need the first block filled again at 6 s, which
    // covers both the change to the second block and the wrap back.
    const FmtSpec stereo { .channels = 2, .rate = 11025 };
    WavFileSource source(Tone(7.0, stereo).c_str(), false, 1.0f);
    ASSERT_TRUE(source.HasBuffer());
    EXPECT_EQ(source.GetBlockCount(), 2);
    EXPECT_EQ(source.GetBlockSize(), 3u * 44100);
    source.Play(0.0);
    const std::vector<int16_t> heard = RunPasses(8.0, source);
    const AudibleSpan span = FindAudible(heard);
    EXPECT_LT(span.first, static_cast<size_t>(kPassFrames));
    EXPECT_NEAR(Seconds(span.end), 7.0, 0.01);
    // No gap where the blocks meet.
    for (double at : { 1.0, 3.0, 4.5, 6.0, 6.9 }) {
        SCOPED_TRACE(at);
        // The window is 400 frames, about 9 ms or four cycles of the tone. The times 3.0 and 6.0
        // lie on the block borders; a longer window could average a short gap away.
        const auto frame = static_cast<size_t>(at * kMixRate);
        EXPECT_GT(Rms(heard, frame - 200, frame + 200), 0.1);
    }
    EXPECT_FALSE(source.IsPlaying());
}

// A WAV file in memory plays as one from a file does, held whole or streamed, once or looped
// across its end without a gap: the source keeps the bytes it reads after their giver lets go.
TEST_F(SoundSourceTest, AWavFileInMemoryPlaysAsAFileDoes)
{
    struct Case {
        double seconds;
        bool loop;
        int blocks;
    };
    for (const Case& c :
        { Case { 2.0, false, 1 }, { 2.0, true, 1 }, { 7.0, false, 2 }, { 7.0, true, 2 } }) {
        SCOPED_TRACE(testing::Message() << c.seconds << " s, looping " << c.loop);
        const std::string wav = ToneWav(kMono22k, c.seconds, 441.0);
        auto bytes = std::make_shared<const std::vector<uint8_t>>(wav.begin(), wav.end());
        // The weak pointer shows whether the source still owns the bytes without keeping them
        // alive itself. The shared pointer is moved into the constructor for the same reason: a
        // copy left here would stop it from ever expiring.
        const std::weak_ptr<const std::vector<uint8_t>> given = bytes;
        WavFileSource source(std::move(bytes), c.loop, 1.0f);
        ASSERT_TRUE(source.HasBuffer());
        EXPECT_EQ(source.GetBlockCount(), c.blocks);
        EXPECT_DOUBLE_EQ(source.GetDuration(), c.seconds);
        // A sound held whole needs its bytes no more.
        EXPECT_EQ(given.expired(), c.blocks == 1);
        source.Play(0.0);
        // Two seconds beyond the length tell the cases apart: a sound played once is quiet from
        // its end on, while a looped one is still audible when the run stops.
        const double run = c.seconds + 2.0;
        const std::vector<int16_t> heard = RunPasses(run, source);
        const AudibleSpan span = FindAudible(heard);
        EXPECT_LT(span.first, static_cast<size_t>(kPassFrames));
        EXPECT_NEAR(Seconds(span.end), c.loop ? run : c.seconds, 0.03);
        if (c.loop) {
            // This is the first seam of the loop. For the sound of 2 s it is frame 88200, so
            // frames 88000 to 88400 are measured, half from the end and half from the new
            // beginning.
            const auto end = static_cast<size_t>(c.seconds * kMixRate);
            EXPECT_GT(Rms(heard, end - 200, end + 200), 0.1)
                << "a gap where the sound starts again";
        }
    }
}

TEST_F(SoundSourceTest, OffsetsBeyondTheEndPlayOnlyWhenLooping)
{
    struct Case {
        const char* what;
        double seconds;
        bool loop;
        double offset;
        // Seconds heard in the three seconds after the start; 0 when it does not play.
        double heard;
    };
    const Case cases[] = {
        { "within the sound", 2.0, false, 0.5, 1.5 },
        { "beyond the end", 2.0, false, 2.5, 0.0 },
        { "beyond the end, looping", 2.0, true, 5.5, 3.0 },
        { "beyond the end of a streamed sound", 7.0, false, 8.0, 0.0 },
        { "a sound under a second starts at its beginning", 0.8, false, 0.5, 0.8 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WavFileSource source(Tone(c.seconds).c_str(), c.loop, 1.0f);
        source.Play(c.offset);
        // Checked before any pass has run: Play itself must turn down an offset beyond the end of
        // a sound that does not loop.
        EXPECT_EQ(source.IsPlaying(), c.heard > 0.0);
        // The run is also the limit for the looping case, which would sound on: its 3.0 s are the
        // whole run. The span's length is compared, not its position.
        const std::vector<int16_t> heard = RunPasses(3.0, source);
        EXPECT_NEAR(Seconds(FindAudible(heard).Frames()), c.heard, 0.03);
    }
}

TEST_F(SoundSourceTest, ALoopingSoundStartsAtTheOffsetWithinItsLength)
{
    // One second of silence, then a second of tone: an offset of 2.5 s lands in the silence.
    const std::string samples = std::string(22050 * 2, '\0') + ToneSamples(kMono22k, 1.0, 441.0);
    const std::string path
        = WriteFile("half.wav", Riff({ FmtChunk(kMono22k), Chunk("data", samples) }));
    WavFileSource source(path.c_str(), true, 1.0f);
    source.Play(2.5);
    const std::vector<int16_t> heard = RunPasses(2.0, source);
    // The offset wraps to 2.5 - 2.0 = 0.5 s, and the silence lasts until 1.0 s, so the tone is
    // first heard half a second into the run. Starting at the beginning would give 1.0 s instead.
    EXPECT_NEAR(Seconds(FindAudible(heard).first), 0.5, 0.03);
}

TEST_F(SoundSourceTest, IntensityBecomesTheVolume)
{
    WavFileSource source(Tone(1.0).c_str(), true, 1.0f);
    source.Play(0.0);
    // The source loops so that the tone lasts through all the cases. These passes are thrown away:
    // they let the listener lift the initial silence before the reference level is taken.
    RunPasses(0.1, source);
    const double full = Rms(RunPasses(0.5, source));
    struct Case {
        float intensity;
        int32_t volume;
        double level;
    };
    // Volumes are in hundredths of a decibel and each halving of the intensity takes 10 dB: 0.5
    // gives -1000, an amplitude of 10^(-10/20) = 0.3162, and 0.25 gives -2000, an amplitude of
    // 0.1. Above 1 the volume stays at 0; zero and negative intensities give the floor of -10000.
    for (const Case& c : { Case { 0.5f, -1000, 0.3162 }, { 0.25f, -2000, 0.1 }, { 1.5f, 0, 1.0 },
             { 0.0f, -10000, 0.0 }, { -1.0f, -10000, 0.0 } }) {
        SCOPED_TRACE(c.intensity);
        source.SetRanges(1, 1, 10, 10, c.intensity);
        EXPECT_EQ(source.GetVolume(), c.volume);
        // The new volume gets five passes to reach the mix, so the measurement holds none of the
        // previous case's level.
        RunPasses(0.1, source);
        EXPECT_NEAR(Rms(RunPasses(0.5, source)) / full, c.level, 0.01);
    }
}

TEST_F(SoundSourceTest, PitchScalesTheFrequencyWithinItsLimits)
{
    struct Case {
        float pitch;
        uint32_t frequency;
    };
    WavFileSource source(Tone(1.0).c_str(), true, 1.0f);
    // The frequency is the file's 22050 Hz times the pitch, held between 100 and 100000. Pitch
    // 0.001 would give 22 and is raised to 100; pitch 10 would give 220500 and is lowered to
    // 100000; a negative pitch ends at the lower limit too.
    for (const Case& c : { Case { 1.0f, 22050 }, { 2.0f, 44100 }, { 0.001f, 100 },
             { 10.0f, 100000 }, { -1.0f, 100 } }) {
        SCOPED_TRACE(c.pitch);
        source.SetPitch(c.pitch);
        EXPECT_EQ(source.GetFrequency(), c.frequency);
    }
    source.SetPitch(1.0f);
    source.Play(0.0);
    const std::vector<int16_t> plain = RunPasses(1.0, source);
    source.SetPitch(2.0f);
    const std::vector<int16_t> doubled = RunPasses(1.0, source);
    // The first tenth of a second is skipped, as a change of pitch may still be taking effect
    // there. The remaining 0.9 s hold 0.9 * 441 = 396.9 cycles, hence 397, and twice that at pitch
    // 2.
    const int crossings = RisingZeroCrossings(plain, kMixRate / 10, kMixRate);
    EXPECT_NEAR(crossings, 397, 3);
    EXPECT_NEAR(RisingZeroCrossings(doubled, kMixRate / 10, kMixRate), 2 * crossings, 6);
}

TEST_F(SoundSourceTest, AFileThatCannotBeReadStaysSilent)
{
    {
        WavFileSource missing("/nonexistent/tone.wav", false, 1.0f);
        EXPECT_EQ(ReportCollector::Ids(), std::vector<int32_t> { kMsgCannotOpenInput });
        EXPECT_FALSE(missing.HasBuffer());
        // A duration of -1 stands for unknown; it differs from 0, which an empty sound could have.
        EXPECT_EQ(missing.GetDuration(), -1.0);
        missing.Play(0.0);
        EXPECT_FALSE(missing.IsPlaying());
    }
    // This file opens and has data, but its block alignment of 0 gives no frame size. Play must
    // leave the source stopped here as well.
    const std::string broken = WriteFile("broken.wav",
        Riff({ FmtChunk({ .blockAlign = 0 }), Chunk("data", std::string(100, 'x')) }));
    WavFileSource source(broken.c_str(), false, 1.0f);
    source.Play(0.0);
    EXPECT_FALSE(source.IsPlaying());
    EXPECT_EQ(ReportCollector::Ids().size(), 1u);
}

TEST_F(SoundSourceTest, WithoutADeviceSourcesAreSilentAndNothingElseChanges)
{
    // Set before the first source is made, so that the listener these sources share finds no
    // device. The fixture's destructor puts back the opener it saved, so nothing is restored here.
    SoundListener3D::SetDeviceOpener([] { return std::unique_ptr<SoundDevice>(); });
    WavFileSource wav(Tone(1.0).c_str(), false, 1.0f);
    MidiSource midi(WriteFile("song.mid", TwoSecondSong()).c_str(), false, 1.0f);
    ASSERT_EQ(SoundListener3D::GetInstance()->GetDevice(), nullptr);
    EXPECT_FALSE(wav.HasBuffer());
    // Durations come from the files and not from a buffer, so they are known even when nothing can
    // be played.
    EXPECT_DOUBLE_EQ(wav.GetDuration(), 1.0);
    EXPECT_DOUBLE_EQ(midi.GetDuration(), 2.0);
    wav.Play(0.0);
    midi.Play(0.0);
    // The listener is updated directly because RunPasses also mixes, which would call Render
    // through the null device.
    SoundListener3D::GetInstance()->Update();
    EXPECT_FALSE(wav.IsPlaying());
    EXPECT_FALSE(midi.IsPlaying());
    EXPECT_TRUE(ReportCollector::Ids().empty());
}

// Describes the same samples as kMono22k, in the form a PCM stream takes along with its data. The
// fields depend on each other: one channel of 16 bits makes a block of 2 bytes, and 22050 blocks
// make 44100 bytes a second.
WaveFormat Mono22k()
{
    WaveFormat format;
    format.formatTag = kWaveFormatPcm;
    format.channels = 1;
    format.bitsPerSample = 16;
    format.blockAlign = 2;
    format.samplesPerSec = 22050;
    format.avgBytesPerSec = 44100;
    return format;
}

TEST_F(SoundSourceTest, APcmStreamRefusesDataFromOneMebibyteUntilBelowHalf)
{
    PcmStreamSource source(0.0, false, 1.0f);
    const WaveFormat format = Mono22k();
    const std::vector<uint8_t> piece(0x100000);
    // Fill to a queue size, then drain by playing; the answer follows the hysteresis.
    source.AddData(&format, piece.data(), 0xFFFFF);
    EXPECT_TRUE(source.AcceptsData());
    source.AddData(&format, piece.data(), 1);
    EXPECT_EQ(source.GetQueuedBytes(), 0x100000u);
    EXPECT_FALSE(source.AcceptsData());
    source.Update();
    source.Play(0.0);
    // Half a second plays about 22050 bytes, so the queue falls in small steps and refusal is
    // checked all the way down. With a single threshold the stream would accept again just below
    // one mebibyte and fail in the first rounds.
    while (source.GetQueuedBytes() >= 0x80000) {
        EXPECT_FALSE(source.AcceptsData());
        RunPasses(0.5, source);
    }
    EXPECT_TRUE(source.AcceptsData());
}

TEST_F(SoundSourceTest, APcmStreamPlaysWhatItWasGiven)
{
    const WaveFormat format = Mono22k();
    const std::string tone = ToneSamples(kMono22k, 1.0, 441.0);
    struct Case {
        const char* what;
        double duration;
        bool endFirst;
        double heard;
    };
    const Case cases[] = {
        // Two blocks of a second: the second is silence until the end comes.
        { "a stream of unknown length", 0.0, false, 1.0 },
        { "a stream shorter than its static block", 1.0, false, 1.0 },
        { "a stream whose end comes before it started", 0.0, true, 1.0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PcmStreamSource source(c.duration, false, 1.0f);
        source.AddData(&format, tone.data(), static_cast<uint32_t>(tone.size()));
        // A call without format and data marks the end of the stream. Here it comes before Play,
        // so the source must remember it and still play what is queued.
        if (c.endFirst)
            source.AddData(nullptr, nullptr, 0);
        source.Play(0.0);
        // Unless the end was already given, this half second plays while the source does not know
        // that no more will come.
        const std::vector<int16_t> heard = RunPasses(0.5, source);
        if (!c.endFirst)
            source.AddData(nullptr, nullptr, 0);
        std::vector<int16_t> rest = RunPasses(2.0, source);
        // Both parts are joined before measuring, since the tone runs across the moment at which
        // the end was announced.
        rest.insert(rest.begin(), heard.begin(), heard.end());
        EXPECT_NEAR(Seconds(FindAudible(rest).Frames()), c.heard, 0.05);
        EXPECT_FALSE(source.IsPlaying());
    }
}

// A movie feeds its stream a tenth of a second at a time, half a second ahead of the clock.
// Fed so, the stream plays its tone without a break; fed late, it waits once and goes on where
// it was: no silence between samples that were there, none lost or repeated.
TEST_F(SoundSourceTest, APcmStreamFedInPiecesPlaysThemWithoutBreaksAndWaitsWhenLate)
{
    const WaveFormat format = Mono22k();
    // 441 Hz at 22050 Hz: 50 samples a cycle, so pieces of a tenth join without a seam.
    const std::string tone = ToneSamples(kMono22k, 2.0, 441.0);
    // A tenth of a second is 4410 bytes, a whole number of 2-byte samples, so no piece cuts a
    // sample in two.
    const size_t tenth = tone.size() / 20;
    struct Case {
        const char* what;
        // Passes of 20 ms without data after the first second was given.
        int stallPasses;
        int waits;
    };
    for (const Case& c : { Case { "fed ahead", 0, 0 }, Case { "fed late once", 40, 1 } }) {
        SCOPED_TRACE(c.what);
        PcmStreamSource source(0.0, false, 1.0f);
        size_t given = 0;
        // Moves on through one continuous tone, so lost or repeated data would show in the length
        // and the crossings counted below.
        auto give = [&](size_t bytes) {
            source.AddData(&format, tone.data() + given, static_cast<uint32_t>(bytes));
            given += bytes;
        };
        // Five tenths before the start are the half second of lead; one more tenth in every fifth
        // pass, that is every 100 ms, then keeps it up.
        give(5 * tenth);
        source.Play(0.0);
        std::vector<int16_t> heard;
        int stall = c.stallPasses;
        for (int pass = 1; given < tone.size(); ++pass) {
            // The tenth piece is given at pass 25, when about half a second has been played. Forty
            // passes without data are 0.8 s, more than the half second in hand, so the stream runs
            // dry once. Feeding resumes at pass 70, the next multiple of five; from then on more
            // than ten pieces have been given, so the stall cannot recur.
            if (given == 10 * tenth && stall > 0)
                --stall;
            else if (pass % 5 == 0)
                give(tenth);
            const std::vector<int16_t> mixed = RunPasses(0.02, source);
            heard.insert(heard.end(), mixed.begin(), mixed.end());
        }
        source.AddData(nullptr, nullptr, 0);
        const std::vector<int16_t> rest = RunPasses(2.0, source);
        heard.insert(heard.end(), rest.begin(), rest.end());
        EXPECT_FALSE(source.IsPlaying());

        // The audible frames apart from the silent stretches between them.
        const AudibleSpan span = FindAudible(heard);
        std::vector<int16_t> sounding;
        int waits = 0;
        for (size_t i = span.first; i < span.end;) {
            size_t quiet = i;
            // Only the left sample of each frame is looked at; the loudness limit of 64 is on the
            // 16-bit scale.
            while (quiet < span.end && std::abs(heard[2 * quiet]) < 64)
                ++quiet;
            // A shorter quiet run is the tone passing through zero and belongs to the sound; 8
            // frames or more count as a wait and are left out.
            if (quiet - i >= 8) {
                ++waits;
                i = quiet;
                continue;
            }
            // The bound includes the frame at quiet, so at least one frame is copied even when no
            // quiet was found. Without that, i would stand still and the loop would not end.
            for (; i <= quiet && i < span.end; ++i)
                sounding.insert(sounding.end(), { heard[2 * i], heard[2 * i + 1] });
        }
        EXPECT_EQ(waits, c.waits);
        // With the waits removed, both cases must leave the full two seconds, and 2 * 441 = 882
        // cycles.
        EXPECT_NEAR(Seconds(sounding.size() / 2), 2.0, 0.01);
        EXPECT_NEAR(RisingZeroCrossings(sounding, 0, sounding.size() / 2), 882, 1);
    }
}

TEST_F(SoundSourceTest, APcmStreamFailsForGoodOnAFormatItCannotPlay)
{
    PcmStreamSource source(0.0, false, 1.0f);
    WaveFormat format = Mono22k();
    // Only the tag differs from the format the other streams play, so the tag alone makes the
    // source fail.
    format.formatTag = 3;
    const std::vector<uint8_t> piece(4096);
    source.AddData(&format, piece.data(), 4096);
    EXPECT_EQ(source.GetState(), PcmStreamSource::kFailed);
    // Data in a playable format does not revive a failed stream: Play and Update leave its state
    // alone, and the new bytes are not queued.
    format = Mono22k();
    source.AddData(&format, piece.data(), 4096);
    source.Play(0.0);
    source.Update();
    EXPECT_EQ(source.GetState(), PcmStreamSource::kFailed);
    EXPECT_EQ(source.GetQueuedBytes(), 0u);
}

TEST_F(SoundSourceTest, AMidiSongPlaysForItsLengthAndPausesWhileInaudible)
{
    MidiSource source(WriteFile("song.mid", TwoSecondSong()).c_str(), false, 1.0f);
    EXPECT_DOUBLE_EQ(source.GetDuration(), 2.0);
    EXPECT_FALSE(source.IsSpatialized());
    // The offset does not shorten the song: the end is expected 2.0 s into the joined passes
    // below, where a start at 0.7 s would put it at 1.3 s.
    source.Play(0.7);
    ASSERT_TRUE(source.IsPlaying());
    std::vector<int16_t> heard = RunPasses(1.0, source);
    // Another browser takes the focus: the song holds still and goes on when it returns.
    SoundListener3D::SetFocusBrowser(nullptr);
    const std::vector<int16_t> away = RunPasses(1.0, source);
    EXPECT_TRUE(source.IsPaused());
    // Less than one pass may still be heard, as the pass in which the song is paused can finish
    // what was under way. These passes are left out of the joined sound, so the pause does not
    // count towards its length.
    EXPECT_LT(FindAudible(away).Frames(), static_cast<size_t>(kPassFrames));
    SoundListener3D::SetFocusBrowser(kBrowser);
    const std::vector<int16_t> rest = RunPasses(1.5, source);
    heard.insert(heard.end(), rest.begin(), rest.end());
    EXPECT_NEAR(Seconds(FindAudible(heard).end), 2.0, 0.06);
    EXPECT_FALSE(source.IsPlaying());
    EXPECT_TRUE(ReportCollector::Ids().empty());
}

// A looping song starts again at its end, read again from its file or from its bytes in memory,
// which the source keeps after their giver lets go.
TEST_F(SoundSourceTest, ALoopingMidiSongStartsAgain)
{
    const std::string song = TwoSecondSong();
    const std::string path = WriteFile("song.mid", song);
    for (const bool inMemory : { false, true }) {
        SCOPED_TRACE(inMemory ? "from memory" : "from its file");
        // Both branches construct the source in place, so it is neither copied nor moved. The
        // shared pointer is a temporary, which leaves the source as the only possible owner of the
        // bytes once it is built.
        MidiSource source = inMemory
            ? MidiSource("data:audio/mid,",
                std::make_shared<const std::vector<uint8_t>>(song.begin(), song.end()), true, 1.0f)
            : MidiSource(path.c_str(), true, 1.0f);
        EXPECT_DOUBLE_EQ(source.GetDuration(), 2.0);
        source.Play(0.0);
        const std::vector<int16_t> heard = RunPasses(3.0, source);
        EXPECT_TRUE(source.IsPlaying());
        // The song is 2.0 s long, so sound between 2.1 and 2.5 s belongs to the second time round.
        // IsPlaying alone would not show that notes are sounding again.
        EXPECT_GT(
            Rms(heard, static_cast<size_t>(2.1 * kMixRate), static_cast<size_t>(2.5 * kMixRate)),
            0.003);
    }
}

TEST_F(SoundSourceTest, AMidiSongFollowsItsSoundsIntensity)
{
    // Every full measurement uses the same stretch of the song, away from its start, so that
    // levels of the same notes are compared.
    const auto loudness = [](const std::vector<int16_t>& heard) {
        return Rms(heard, static_cast<size_t>(0.2 * kMixRate), static_cast<size_t>(0.9 * kMixRate));
    };
    const std::string song = WriteFile("song.mid", TwoSecondSong());
    MidiSource full(song.c_str(), false, 1.0f);
    full.Play(0.0);
    const double fullLoudness = loudness(RunPasses(1.0, full));
    ASSERT_GT(fullLoudness, 0.003);

    // Every halving is 10 dB: a quarter is a tenth of the amplitude; set before or while playing.
    MidiSource quarter(song.c_str(), false, 1.0f);
    quarter.SetRanges(1.0f, 1.0f, 10.0f, 10.0f, 0.25f);
    quarter.Play(0.0);
    EXPECT_NEAR(loudness(RunPasses(1.0, quarter)) / fullLoudness, 0.1, 0.04);

    MidiSource muted(song.c_str(), false, 1.0f);
    muted.Play(0.0);
    // Set after Play, unlike the quarter above, so the change has to reach a song that is already
    // running.
    muted.SetRanges(1.0f, 1.0f, 10.0f, 10.0f, 0.0f);
    EXPECT_LT(loudness(RunPasses(1.0, muted)), fullLoudness * 0.02);
    // The song went on while muted, so about its second half is heard now. Those notes need not be
    // as loud as the opening, hence the low bound of a fifth.
    muted.SetRanges(1.0f, 1.0f, 10.0f, 10.0f, 1.0f);
    EXPECT_GT(
        Rms(RunPasses(0.5, muted), 0, static_cast<size_t>(0.4 * kMixRate)), fullLoudness * 0.2);
}

TEST_F(SoundSourceTest, AFileThatIsNoMidiFileIsReportedAtEveryStart)
{
    // The four bytes are the tag that begins a MIDI file with nothing behind it, so the file
    // exists but holds no song.
    MidiSource source(WriteFile("song.mid", "MThd").c_str(), false, 1.0f);
    EXPECT_EQ(source.GetDuration(), -1.0);
    source.Play(0.0);
    source.Play(0.0);
    EXPECT_FALSE(source.IsPlaying());
    // Exactly two reports for two calls of Play: making the source reports nothing, and a failed
    // start does not silence the next one.
    EXPECT_EQ(ReportCollector::Ids(),
        (std::vector<int32_t> { kMsgCannotOpenLocalFile, kMsgCannotOpenLocalFile }));
}

} // namespace

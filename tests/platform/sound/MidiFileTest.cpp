/*
 * Checks the length in milliseconds that ReadMidiLength reports for MIDI files built in memory.
 * Tracks are assembled event by event, wrapped into a file image with MidiFile, in places patched
 * at fixed byte offsets, and passed through Length. Two tests compare exact lengths, and the last
 * expects malformed input to yield an empty optional.
 */
#include "platform/sound/MidiFile.h"

#include "tests/support/SoundFiles.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace orbisk;
using namespace orbisk::test;

namespace {

std::optional<uint32_t> Length(const std::string& bytes)
{
    // The span only views the string, so the bytes must stay alive during the call; the explicit
    // size keeps embedded zero bytes.
    return ReadMidiLength(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

// One note held for heldTicks, which sets the track's length: at 96 ticks a quarter and the
// default 500000 microseconds a quarter, 192 ticks last 1000 ms.
MidiTrack Notes(uint32_t heldTicks)
{
    MidiTrack track;
    track.NoteOn(0, 0, 60).NoteOff(heldTicks, 0, 60).End();
    return track;
}

} // namespace

TEST(MidiFileTest, LengthFollowsTheTempoMap)
{
    struct Case {
        const char* what;
        std::string file;
        uint32_t millis;
    };
    MidiTrack runningStatus;
    // Note on, then two more under running status, a program change and a pitch bend.
    runningStatus.NoteOn(0, 0, 60).Delta(48).Bytes({ 62, 100 }).Delta(48).Bytes({ 60, 0 });
    runningStatus.Program(0, 1, 5).Delta(0).Bytes({ 7 }).Delta(96).Bytes({ 0xE0, 0, 64 }).End();
    MidiTrack sysex;
    // The byte after 0xF0 is a length, 5, and it counts the closing 0xF7.
    sysex.Delta(0).Bytes({ 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7 });
    sysex.Delta(0).Bytes({ 0xFF, 0x03, 0x04, 'S', 'o', 'n', 'g' }).End(192);
    MidiTrack noEnd;
    noEnd.NoteOn(0, 0, 60).NoteOff(96, 0, 60);
    MidiTrack lateTempo;
    // The first 96 ticks take a full second; the faster tempo starts at tick 96, where both tracks
    // end, so it adds no time.
    lateTempo.Tempo(0, 1000000).Tempo(96, 250000).End();
    // In the SMPTE case the high byte 0xE7 is -25 and the low byte 0x28 is 40, so 25 * 40 = 1000
    // ticks make one second whatever the tempo.
    const Case cases[] = {
        { "default tempo", MidiFile(0, 96, { Notes(192) }), 1000 },
        { "two tempos in a tempo track", TwoSecondSong(), 2000 },
        { "the longest track decides", MidiFile(1, 96, { Notes(96), Notes(480) }), 2500 },
        { "running status", MidiFile(0, 96, { runningStatus }), 1000 },
        { "system exclusive and text", MidiFile(0, 96, { sysex }), 1000 },
        { "a track without its end event", MidiFile(0, 96, { noEnd }), 500 },
        { "a tempo change at the end changes nothing", MidiFile(1, 96, { lateTempo, Notes(96) }),
            1000 },
        { "SMPTE 25 frames of 40 ticks", MidiFile(0, 0xE728, { Notes(1000) }), 1000 },
        { "format 2", MidiFile(2, 96, { Notes(192) }), 1000 },
        { "empty track", MidiFile(0, 96, { MidiTrack().End() }), 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An empty optional never equals a number, so a refused file fails even where 0 is
        // expected.
        EXPECT_EQ(Length(c.file), c.millis);
    }
}

TEST(MidiFileTest, SkipsForeignChunksBetweenTracks)
{
    std::string file = MidiFile(1, 96, { Notes(96) });
    std::string alien = "XFIH";
    PutBe(alien, 3, 4);
    alien += "abc";
    // The header chunk takes 14 bytes, so this lands just before the first track.
    file.insert(14, alien);
    file += Notes(192).Chunk();
    // Low byte of the big-endian track count, raised to match the appended track.
    file[11] = 2;
    EXPECT_EQ(Length(file), 1000u);
}

TEST(MidiFileTest, RefusesBrokenFiles)
{
    struct Case {
        const char* what;
        std::string file;
    };
    const std::string good = MidiFile(0, 96, { Notes(192) });
    std::string fewerTracks = good;
    fewerTracks[11] = 2;
    std::string longTrack = good;
    // Low byte of the track's length field, which starts at offset 18 after the 14-byte header and
    // the 4-byte tag; it now claims 127 bytes.
    longTrack[21] = 0x7F;
    MidiTrack orphanData;
    orphanData.Delta(0).Bytes({ 60, 100 }).End();
    MidiTrack longQuantity;
    // The first five bytes are the delta time itself, one more than the format's limit of four.
    longQuantity.Bytes({ 0x81, 0x81, 0x81, 0x81, 0x01, 0x90, 60, 100 }).End();
    MidiTrack realTime;
    realTime.Delta(0).Bytes({ 0xF8 }).End();
    MidiTrack cutMeta;
    // Declares 16 bytes of text but supplies one.
    cutMeta.Delta(0).Bytes({ 0xFF, 0x01, 0x10, 'x' });
    const Case cases[] = {
        { "empty", "" },
        { "not a MIDI header", "RIFF" + good.substr(4) },
        { "a header that is too short",
            std::string("MThd\0\0\0\x04\0\0\0\x01\0\x60", 14) + Notes(1).Chunk() },
        { "format 3", MidiFile(3, 96, { Notes(1) }) },
        { "no tracks", MidiFile(1, 96, {}) },
        { "division 0", MidiFile(0, 0, { Notes(1) }) },
        { "SMPTE with 0 ticks a frame", MidiFile(0, 0xE700, { Notes(1) }) },
        { "fewer tracks than promised", fewerTracks },
        { "a track longer than the file", longTrack },
        { "data without a status", MidiFile(0, 96, { orphanData }) },
        { "a delta time of five bytes", MidiFile(0, 96, { longQuantity }) },
        { "a real-time message", MidiFile(0, 96, { realTime }) },
        { "a meta event cut short", MidiFile(0, 96, { cutMeta }) },
        { "a note cut short", MidiFile(0, 96, { MidiTrack().Delta(0).Bytes({ 0x90, 60 }) }) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Tests for presence, not value: a reported length of 0 would fail here.
        EXPECT_FALSE(Length(c.file));
    }
}

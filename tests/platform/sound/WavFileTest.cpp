/*
 * Builds small RIFF files in memory and checks how their layout is read: the sample format, and
 * where the sample data starts and how long it is. The inputs are assembled from chunk helpers, so
 * a case can change one property and keep the others at working defaults. A file that is accepted
 * yields a layout, and one that is refused yields an empty optional.
 */
#include "platform/sound/WavFile.h"

#include "tests/support/SoundFiles.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace orbisk;
using namespace orbisk::test;

namespace {

std::optional<WavLayout> Read(const std::string& bytes)
{
    MemoryInput input(bytes.data(), bytes.size());
    return ReadWavLayout(input);
}

// The content is irrelevant here, only the length counts: 400 bytes are 100 frames of 16-bit
// stereo.
const std::string kSamples(400, '\x10');

} // namespace

TEST(WavFileTest, FindsFormatAndData)
{
    const std::string wav
        = Riff({ FmtChunk({ .channels = 2, .rate = 11025, .bits = 16 }), Chunk("data", kSamples) });
    const std::optional<WavLayout> layout = Read(wav);
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->format.channels, 2);
    EXPECT_EQ(layout->format.samplesPerSec, 11025u);
    // 11025 frames of 4 bytes each.
    EXPECT_EQ(layout->format.avgBytesPerSec, 44100u);
    EXPECT_EQ(layout->format.blockAlign, 4);
    // A 16-byte format chunk ends before the extra size field, so the reader has to supply 0
    // itself.
    EXPECT_EQ(layout->format.extraSize, 0);
    // The RIFF header takes 12 bytes, the format chunk 8 of header and 16 of content, and the data
    // chunk's own header 8.
    EXPECT_EQ(layout->dataOffset, 12u + 24u + 8u);
    EXPECT_EQ(layout->dataLength, 400u);
}

TEST(WavFileTest, AcceptsTheChunksThatRealFilesCarry)
{
    struct Case {
        const char* what;
        std::string wav;
        uint32_t dataLength;
    };
    const std::string fmt = FmtChunk({});
    // Lengths come out usable rather than as declared. The file cut at 44 + 301 bytes still claims
    // 400 bytes of data but holds 301, and the odd last byte is dropped to give 300. In the same
    // way 401 bytes become 400, and an empty data chunk is accepted with length 0.
    const Case cases[] = {
        { "an 18-byte format chunk", Riff({ FmtChunk({ .length = 18 }), Chunk("data", kSamples) }),
            400 },
        { "a format chunk with extra bytes",
            Riff({ FmtChunk({ .length = 22 }), Chunk("data", kSamples) }), 400 },
        { "an odd LIST chunk padded before the data",
            Riff({ fmt, Chunk("LIST", "INFOISFT\x05\0\0\0tool\0"), Chunk("data", kSamples) }),
            400 },
        { "a chunk before the format",
            Riff({ Chunk("bext", std::string(602, ' ')), fmt, Chunk("data", kSamples) }), 400 },
        { "a data chunk longer than the file",
            Riff({ fmt, Chunk("data", kSamples) }).substr(0, 44 + 301), 300 },
        { "a data chunk of an odd byte count", Riff({ fmt, Chunk("data", kSamples + "x") }), 400 },
        { "no samples", Riff({ fmt, Chunk("data", "") }), 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<WavLayout> layout = Read(c.wav);
        // Stops the whole test, because the next line would read from an empty optional.
        ASSERT_TRUE(layout);
        EXPECT_EQ(layout->dataLength, c.dataLength);
    }
}

TEST(WavFileTest, RefusesWhatCannotBePlayed)
{
    struct Case {
        const char* what;
        std::string wav;
    };
    const std::string data = Chunk("data", kSamples);
    // The two cuts fall at chosen places. The format chunk ends at byte 36, so 40 bytes leave half
    // of the data chunk's header. Its content starts at byte 20, so 30 bytes leave 10 of its 16.
    const Case cases[] = {
        { "no RIFF header", "RIFX" + Riff({ FmtChunk({}), data }).substr(4) },
        { "not WAVE", Chunk("RIFF", "AVI " + FmtChunk({}) + data) },
        { "no format chunk", Riff({ data }) },
        { "data before the format", Riff({ data, FmtChunk({}) }) },
        { "no data chunk", Riff({ FmtChunk({}) }) },
        { "a format chunk of 14 bytes", Riff({ FmtChunk({ .length = 14 }), data }) },
        { "compressed samples", Riff({ FmtChunk({ .tag = 2 }), data }) },
        { "extensible format", Riff({ FmtChunk({ .tag = 0xFFFE, .length = 40 }), data }) },
        { "no channels", Riff({ FmtChunk({ .channels = 0 }), data }) },
        { "six channels", Riff({ FmtChunk({ .channels = 6 }), data }) },
        { "24-bit samples", Riff({ FmtChunk({ .bits = 24 }), data }) },
        { "block alignment 0", Riff({ FmtChunk({ .blockAlign = 0 }), data }) },
        { "bytes per second 0", Riff({ FmtChunk({ .avgBytes = 0 }), data }) },
        { "bytes per second not rate x alignment", Riff({ FmtChunk({ .avgBytes = 1000 }), data }) },
        { "rate 0", Riff({ FmtChunk({ .rate = 0 }), data }) },
        { "rate beyond 192 kHz", Riff({ FmtChunk({ .rate = 384000 }), data }) },
        { "cut inside a chunk header", Riff({ FmtChunk({}), data }).substr(0, 40) },
        { "cut inside the format", Riff({ FmtChunk({}), data }).substr(0, 30) },
        { "empty", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(Read(c.wav));
    }
}

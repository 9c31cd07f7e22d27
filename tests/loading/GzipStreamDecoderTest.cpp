/*
 * Drives GzipStreamDecoder over strings held in memory and checks the bytes it gives and the state
 * it ends in. InflateAll is the path the tests share: PiecesSource hands out the input in small
 * portions, ByteReader reads from it, and the decoder is read until it gives no more bytes. What
 * comes out is gathered in Inflated. The cases cover plain and compressed input, damage, a failing
 * source, the output limit and two files kept on disk.
 */
#include "loading/GzipStreamDecoder.h"

#include "loading/ByteReader.h"
#include "tests/support/Gzip.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace orbisk {
namespace {

using test::Gzip;

// A source that gives its bytes in small pieces and may end with a failure.
class PiecesSource : public ByteSource {
public:
    PiecesSource(std::string bytes, bool fails)
        : m_bytes(std::move(bytes))
        , m_fails(fails)
    {
    }
    int32_t Read(void* destination, int32_t count) override
    {
        // At most 7 bytes go out per call, so the 8-byte gzip trailer cannot arrive in one piece.
        // Once everything is given the amount is 0, which marks the end.
        const std::size_t amount = std::min<std::size_t>(
            { m_bytes.size() - m_position, 7, static_cast<std::size_t>(count) });
        std::memcpy(destination, m_bytes.data() + m_position, amount);
        m_position += amount;
        return static_cast<int32_t>(amount);
    }
    // The failure shows only after the last byte is handed out, so the decoder first gets all the
    // good bytes.
    bool HasFailed() const override { return m_fails && m_position == m_bytes.size(); }

private:
    std::string m_bytes;
    std::size_t m_position = 0;
    bool m_fails;
};

struct Inflated {
    std::string bytes;
    GzipStreamDecoder::State state;
    // The largest count one Read returned, to check that the decoder keeps to the size of the
    // block.
    int32_t largestPiece = 0;
};

Inflated InflateAll(std::string input, bool inputFails = false, std::size_t maxOutput = 1 << 20)
{
    // Objects are destroyed in reverse order, so the source outlives the reader and the reader
    // outlives the decoder.
    PiecesSource source(std::move(input), inputFails);
    ByteReader reader(source);
    GzipStreamDecoder decoder(reader, maxOutput);
    Inflated result;
    uint8_t block[4096];
    int32_t count;
    while ((count = decoder.Read(block, sizeof block)) > 0) {
        result.bytes.append(reinterpret_cast<const char*>(block), static_cast<std::size_t>(count));
        result.largestPiece = std::max(result.largestPiece, count);
    }
    // The loop ends on 0 or on a negative count. A failed decoder must give -1, a finished one 0,
    // and reading once more must give the same answer.
    EXPECT_EQ(count, decoder.Failed() ? -1 : 0);
    EXPECT_EQ(decoder.Read(block, sizeof block), count) << "the end stays the end";
    result.state = decoder.GetState();
    return result;
}

// A member with a file name and a comment in its header.
std::string GzipWithNameAndComment(const std::string& text)
{
    // The casts are needed because the zlib fields are not const. With hcrc set the header also
    // carries its own CRC, so the decoder has three optional fields to skip.
    gz_header header {};
    header.name = reinterpret_cast<Bytef*>(const_cast<char*>("world.wrl"));
    header.comment = reinterpret_cast<Bytef*>(const_cast<char*>("made by hand"));
    header.hcrc = 1;
    return Gzip(text, &header);
}

TEST(GzipStreamDecoderTest, InflatesOrPassesThrough)
{
    std::string world = "#VRML V2.0 utf8\n";
    // More than two blocks of 4096 bytes, so the output takes at least three reads.
    while (world.size() < 10000)
        world += "Shape { geometry Box { size 1 2 3 } }\n";
    struct Case {
        const char* what;
        std::string input;
        std::string output;
    };
    // A gzip member starts with 0x1F 0x8B. Input that matches only the first byte is plain data,
    // and the 0x1F already looked at must still come out.
    for (const Case& c : {
             Case { "plain text", world, world },
             Case { "one member", Gzip(world), world },
             Case { "two members", Gzip(world) + Gzip("second"), world + "second" },
             Case { "an empty member between", Gzip("a") + Gzip("") + Gzip("b"), "ab" },
             Case { "name and comment", GzipWithNameAndComment(world), world },
             Case { "plain data after the last member", Gzip(world) + "\x1Ftrailing",
                 world + "\x1Ftrailing" },
             Case { "empty", "", "" },
             Case { "0x1F alone", "\x1F", "\x1F" },
             Case { "0x1F then another byte", "\x1F\x8C rest", "\x1F\x8C rest" },
         }) {
        SCOPED_TRACE(c.what);
        const Inflated inflated = InflateAll(c.input);
        EXPECT_EQ(inflated.state, GzipStreamDecoder::State::Ended);
        EXPECT_EQ(inflated.bytes, c.output);
        EXPECT_LE(inflated.largestPiece, 4096);
    }
}

TEST(GzipStreamDecoderTest, DamagedDataGivesWhatCameBeforeAndFails)
{
    const std::string text(5000, 'x');
    // The trailer is the CRC-32 and then the length, four bytes each, lowest byte first. The last
    // byte is thus the top of the length, and the one at size - 8 the bottom of the CRC.
    std::string badLength = Gzip(text);
    badLength[badLength.size() - 1] ^= 1;
    std::string badCrc = Gzip(text);
    badCrc[badCrc.size() - 8] ^= 1;
    // Byte 2 of the header is the method, 8 for deflate, and byte 3 holds the flags, of which 0x20
    // is reserved.
    std::string reservedFlag = Gzip(text);
    reservedFlag[3] = static_cast<char>(0x20);
    std::string method = Gzip(text);
    method[2] = 7;
    struct Case {
        const char* what;
        std::string input;
    };
    for (const Case& c : { Case { "wrong length", badLength }, Case { "wrong CRC-32", badCrc },
             Case { "reserved flag", reservedFlag }, Case { "method", method },
             Case { "cut in the data", Gzip(text).substr(0, 20) },
             Case { "cut in the trailer", Gzip(text).substr(0, Gzip(text).size() - 3) },
             Case { "cut in the header", Gzip(text).substr(0, 5) },
             Case { "a second member damaged", Gzip("ok") + method } }) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(InflateAll(c.input).state, GzipStreamDecoder::State::Damaged);
    }
    // The bytes inflated before the length check are given.
    EXPECT_EQ(InflateAll(badLength).bytes, text);
}

TEST(GzipStreamDecoderTest, AFailedInputFails)
{
    EXPECT_EQ(InflateAll("plain", true).state, GzipStreamDecoder::State::InputFailed);
    // The data is also cut short here, but the failed source decides the state: InputFailed, not
    // Damaged.
    const Inflated cut = InflateAll(Gzip(std::string(3000, 'y')).substr(0, 30), true);
    EXPECT_EQ(cut.state, GzipStreamDecoder::State::InputFailed);
}

TEST(GzipStreamDecoderTest, OutputStopsAtTheLimit)
{
    // About 1 KB that inflates to 1 MB.
    const std::string bomb = Gzip(std::string(1 << 20, '\0'));
    ASSERT_LT(bomb.size(), 2048u);
    const Inflated limited = InflateAll(bomb, false, 100000);
    EXPECT_EQ(limited.state, GzipStreamDecoder::State::TooLarge);
    EXPECT_EQ(limited.bytes.size(), 100000u);
    // Output of exactly the limit is allowed; only a byte more is too large. The next check shows
    // that plain data counts against the limit too, with 100 bytes against 99.
    EXPECT_EQ(InflateAll(bomb, false, 1 << 20).state, GzipStreamDecoder::State::Ended);
    EXPECT_EQ(
        InflateAll(std::string(100, 'p'), false, 99).state, GzipStreamDecoder::State::TooLarge);
}

TEST(GzipStreamDecoderTest, KeptHostileFiles)
{
    // A file that cannot be opened gives an empty string. That would end as Ended, so the checks
    // below would notice it.
    const auto read = [](const char* name) {
        std::ifstream file(test::DataDir() + "/loading/images/bad/" + name, std::ios::binary);
        std::ostringstream bytes;
        bytes << file.rdbuf();
        return bytes.str();
    };
    EXPECT_EQ(InflateAll(read("gzip-wrong-length.gz")).state, GzipStreamDecoder::State::Damaged);
    EXPECT_EQ(InflateAll(read("gzip-bomb.gz"), false, 16 << 20).state,
        GzipStreamDecoder::State::TooLarge);
}

} // namespace
} // namespace orbisk

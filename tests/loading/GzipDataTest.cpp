/*
 * Compresses texts with test::Gzip and checks that InflateGzip restores them, or refuses damaged
 * and oversized input with an error text. Damage is done to single bytes or by cutting a valid
 * file short.
 */
#include "loading/GzipData.h"

#include "tests/support/Gzip.h"

#include <gtest/gtest.h>

#include <string>

namespace orbisk {
namespace {

using test::Gzip;

TEST(GzipDataTest, InflatesMembersBackToBack)
{
    const std::string world = "#VRML V2.0 utf8\nGroup { children [ Shape { } ] }\n";
    EXPECT_EQ(InflateGzip(Gzip(world)), world);
    EXPECT_EQ(InflateGzip(Gzip("one ") + Gzip("two")), "one two");
    // An empty member is a success with an empty text, unlike the false result for damaged data.
    EXPECT_EQ(InflateGzip(Gzip("")), "");
    // Bytes after the last member that start no member are kept.
    EXPECT_EQ(InflateGzip(Gzip("data") + "tail"), "datatail");
    // Larger than one block of output.
    const std::string large(100000, 'x');
    EXPECT_EQ(InflateGzip(Gzip(large)), large);
}

TEST(GzipDataTest, RefusesDamagedOrOversizedData)
{
    const std::string good = Gzip("#VRML V2.0 utf8\nGroup { }\n");
    std::string badCrc = good;
    // The last eight bytes are the checksum and the length, four each, so this flips one bit
    // inside the checksum.
    badCrc[badCrc.size() - 6] ^= 0x40;
    std::string badMethod = good;
    // Byte 2 names the compression method, where gzip uses 8 for deflate.
    badMethod[2] = 7;
    struct Case {
        const char* what;
        std::string data;
        std::size_t limit;
    };
    // The limit applies to the output: 100000 equal characters compress to far less than 50000
    // bytes but exceed the limit once inflated.
    for (const Case& c : {
             Case { "crc", badCrc, kMaxInflatedSize },
             { "method", badMethod, kMaxInflatedSize },
             { "cut in the data", good.substr(0, good.size() / 2), kMaxInflatedSize },
             { "cut in the trailer", good.substr(0, good.size() - 2), kMaxInflatedSize },
             { "cut in the header", good.substr(0, 5), kMaxInflatedSize },
             { "too large", Gzip(std::string(100000, 'x')), 50000 },
         }) {
        SCOPED_TRACE(c.what);
        std::string error;
        EXPECT_FALSE(InflateGzip(c.data, c.limit, &error));
        EXPECT_FALSE(error.empty());
    }
}

} // namespace
} // namespace orbisk

#include "platform/media/StreamData.h"

#include <gtest/gtest.h>

namespace orbisk {
namespace {

std::vector<uint8_t> Header(uint32_t type, size_t size)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(i);
    if (size >= 12) {
        for (int i = 0; i < 4; ++i)
            bytes[8 + i] = static_cast<uint8_t>(type >> (24 - 8 * i));
    }
    return bytes;
}

TEST(StreamDataTest, HeadersAreCheckedForTheirTypesSize)
{
    struct Case {
        uint32_t type;
        size_t size;
        bool parsed;
    };
    for (const Case& c : { Case { 1, 12, true }, { 1, 11, false }, { 0, 0, false }, { 6, 38, true },
             { 6, 37, false }, { 6, 12, false }, { 4, 64, true } }) {
        SCOPED_TRACE(::testing::Message() << "type " << c.type << ", " << c.size << " bytes");
        const std::vector<uint8_t> bytes = Header(c.type, c.size);
        const std::optional<StreamHeader> header = ParseStreamHeader(bytes);
        ASSERT_EQ(header.has_value(), c.parsed);
        if (!header)
            continue;
        EXPECT_EQ(header->type, static_cast<int32_t>(c.type));
        // The audio stream's wave format is the 18 bytes at byte 20; other blocks stay zero.
        for (size_t i = 0; i < header->block.size(); ++i)
            EXPECT_EQ(header->block[i], c.type == 6 && i < 18 ? 20 + i : 0) << i;
    }
}

// Key packets turn whole big-endian words around and leave the rest; audio stays as it came.
TEST(StreamDataTest, KeyPacketsTurnWholeWords)
{
    const std::vector<uint8_t> packet = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 };
    EXPECT_EQ(
        ConvertStreamPacket(1, packet), (std::vector<uint8_t> { 4, 3, 2, 1, 8, 7, 6, 5, 9, 10 }));
    EXPECT_EQ(ConvertStreamPacket(6, packet), packet);
    EXPECT_TRUE(ConvertStreamPacket(3, {}).empty());
}

TEST(StreamDataTest, TypeTableGrowsByDoublingUpToTheCap)
{
    StreamTypeTable table;
    EXPECT_EQ(table.GetSize(), 128u);
    EXPECT_EQ(table.Get(200), StreamTypeTable::kUnknown);
    EXPECT_TRUE(table.Set(200, 4));
    EXPECT_EQ(table.GetSize(), 256u);
    EXPECT_EQ(table.Get(200), 4);
    EXPECT_TRUE(table.Set(kMaxStreamNumber - 1, 6));
    EXPECT_EQ(table.GetSize(), 1024u);
    EXPECT_FALSE(table.Set(kMaxStreamNumber, 1));
    EXPECT_FALSE(table.Set(UINT32_MAX, 1));
    EXPECT_EQ(table.GetSize(), 1024u);
}

} // namespace
} // namespace orbisk

/*
 * Pins the exact bytes that the binary writer and the field values produce, since a reader has to
 * walk the same layout without any separators. The first tests call the writer directly for
 * variable-length integers and floating-point numbers. The later ones go through each value's own
 * WriteBinary, where counts and lengths come ahead of the data.
 */
#include "core/BinaryWriter.h"

#include "core/MFInt32.h"
#include "core/MFRotation.h"
#include "core/MFString.h"
#include "core/MFVec3f.h"
#include "core/SFBool.h"
#include "core/SFImage.h"
#include "core/SFRotation.h"
#include "core/SFString.h"
#include "core/SFTime.h"
#include "tests/core/FieldValueTestSupport.h"

#include <gtest/gtest.h>

#include <climits>

namespace orbisk {
namespace {

using Bytes = std::vector<uint8_t>;
using test::BytesOf;

Bytes BytesOfValue(const FieldValue& value)
{
    return BytesOf([&](BinaryWriter& writer) { value.WriteBinary(writer); });
}

TEST(BinaryWriterTest, UnsignedVarintsPutTheHighGroupFirst)
{
    struct Case {
        uint32_t value;
        Bytes bytes;
    };
    // Each byte carries seven bits, and a set top bit means another follows. 300 is 2 * 128 + 44,
    // hence 0x82, 0x2C.
    for (const Case& c : { Case { 0, { 0x00 } }, { 127, { 0x7F } }, { 128, { 0x81, 0x00 } },
             { 300, { 0x82, 0x2C } }, { UINT32_MAX, { 0x8F, 0xFF, 0xFF, 0xFF, 0x7F } } }) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(BytesOf([&](BinaryWriter& w) { w.WriteUVarint(c.value); }), c.bytes);
    }
}

// The reader takes the sign from bit 6 of the first byte.
TEST(BinaryWriterTest, SignedVarintsCarryTheSignInTheFirstByte)
{
    struct Case {
        int32_t value;
        Bytes bytes;
    };
    // 63 fits one byte, but 64 would set bit 6 and read as negative, so it takes a leading 0x80.
    // For -65 the low seven bits are 0x3F and the rest is all ones, giving 0xFF, 0x3F.
    for (const Case& c : { Case { 0, { 0x00 } }, { -1, { 0x7F } }, { 63, { 0x3F } },
             { 64, { 0x80, 0x40 } }, { -64, { 0x40 } }, { -65, { 0xFF, 0x3F } },
             { -8192, { 0xC0, 0x00 } }, { INT32_MIN, { 0xF8, 0x80, 0x80, 0x80, 0x00 } },
             { INT32_MAX, { 0x87, 0xFF, 0xFF, 0xFF, 0x7F } } }) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(BytesOf([&](BinaryWriter& w) { w.WriteSVarint(c.value); }), c.bytes);
    }
}

TEST(BinaryWriterTest, FloatsAreBigEndianAndDoublesLittleEndian)
{
    EXPECT_EQ(BytesOf([](BinaryWriter& w) { w.WriteFloat(1.0f); }), Bytes({ 0x3F, 0x80, 0, 0 }));
    EXPECT_EQ(BytesOf([](BinaryWriter& w) { w.WriteDouble(1.0); }),
        Bytes({ 0, 0, 0, 0, 0, 0, 0xF0, 0x3F }));
    EXPECT_EQ(BytesOfValue(SFTime(1.0)), Bytes({ 0, 0, 0, 0, 0, 0, 0xF0, 0x3F }));
    EXPECT_EQ(BytesOfValue(SFBool(true)), Bytes({ 1 }));
}

TEST(BinaryWriterTest, ValuesUseTheReadersLayouts)
{
    EXPECT_EQ(BytesOfValue(SFString("ab")), Bytes({ 2, 'a', 'b' }));
    // The axis scaled by the angle.
    EXPECT_EQ(
        BytesOfValue(SFRotation(0, 0, 1, 2)), Bytes({ 0, 0, 0, 0, 0, 0, 0, 0, 0x40, 0, 0, 0 }));

    const int32_t ints[] = { -1, 64 };
    EXPECT_EQ(BytesOfValue(MFInt32(ints, 2)), Bytes({ 2, 0x7F, 0x80, 0x40 }));
    // The count is in elements, not floats.
    const float vectors[] = { 0, 0, 0, 0, 0, 0 };
    EXPECT_EQ(BytesOfValue(MFVec3f(vectors, 6)).front(), 2);
    EXPECT_EQ(BytesOfValue(MFVec3f(vectors, 6)).size(), 1u + 6 * 4);
    const float rotations[] = { 1, 0, 0, 0.5f };
    // Four floats shrink to three: the axis 1 0 0 times 0.5 starts with 0.5, which is 3F 00 00 00.
    // With the count that makes 13 bytes.
    EXPECT_EQ(BytesOfValue(MFRotation(rotations, 4)),
        Bytes({ 1, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }));
    const char* const texts[] = { "x", "" };
    // An empty string still writes its length, 0.
    EXPECT_EQ(BytesOfValue(MFString(texts, 2)), Bytes({ 2, 1, 'x', 0 }));
}

TEST(BinaryWriterTest, ImagesWriteOneBytePerComponent)
{
    const int32_t rgb[] = { 2, 1, 3, 0xFF0000, 0x00FF00 };
    // Each pixel word gives its components from the high byte down, so 0x00FF00 becomes 0, FF, 0.
    EXPECT_EQ(BytesOfValue(SFImage(rgb, 5)), Bytes({ 2, 1, 3, 0xFF, 0, 0, 0, 0xFF, 0 }));
    const int32_t grey[] = { 1, 1, 1, 0x80 };
    EXPECT_EQ(BytesOfValue(SFImage(grey, 4)), Bytes({ 1, 1, 1, 0x80 }));

    // Words that do not match the size would put the reader out of step.
    const int32_t tooFew[] = { 2, 2, 1, 0x80 };
    const int32_t wide[] = { 1, 1, 9, 0x80 };
    // Here -1 * -1 is 1, which agrees with the single pixel word, so comparing the product with
    // the word count would not be enough to reject it.
    const int32_t negative[] = { -1, -1, 1, 0x80 };
    for (const SFImage& image :
        { SFImage(tooFew, 4), SFImage(wide, 4), SFImage(negative, 4), SFImage() }) {
        EXPECT_EQ(BytesOfValue(image), Bytes({ 0, 0, 0 }));
    }
}

} // namespace
} // namespace orbisk

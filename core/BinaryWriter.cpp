/*
 * Encodes numbers and text as bytes and passes each one through WriteByte to the stdio stream. The
 * varint writers split a value into 7-bit groups from the low end, then write them in reverse.
 */
#include "core/BinaryWriter.h"

#include <cstring>

namespace orbisk {

void BinaryWriter::WriteUVarint(uint32_t value)
{
    // Five groups of 7 bits hold all 32 bits. The value 300 gives groups 0x2C and 0x02, written as
    // 0x82 0x2C.
    uint8_t groups[5];
    int count = 0;
    do {
        groups[count++] = value & 0x7F;
        value >>= 7;
    } while (value != 0);
    while (count > 1)
        WriteByte(groups[--count] | 0x80);
    WriteByte(groups[0]);
}

void BinaryWriter::WriteSVarint(int32_t value)
{
    uint8_t groups[5];
    int count = 0;
    // The right shift keeps the sign, so -1 gives group 0x7F and a rest of -1, and one byte is
    // enough.
    int64_t rest = value;
    const int64_t signFill = value < 0 ? -1 : 0;
    // Go on until the rest is all sign and the top group's bit 6 agrees with the sign, which is
    // where the reader takes it from (64 needs two bytes, not one).
    while (true) {
        const uint8_t group = static_cast<uint8_t>(rest & 0x7F);
        groups[count++] = group;
        rest >>= 7;
        const bool signBit = (group & 0x40) != 0;
        if (rest == signFill && signBit == (signFill != 0))
            break;
    }
    while (count > 1)
        WriteByte(groups[--count] | 0x80);
    WriteByte(groups[0]);
}

void BinaryWriter::WriteFloat(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    for (int shift = 24; shift >= 0; shift -= 8)
        WriteByte(static_cast<uint8_t>(bits >> shift));
}

void BinaryWriter::WriteDouble(double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    for (int shift = 0; shift < 64; shift += 8)
        WriteByte(static_cast<uint8_t>(bits >> shift));
}

void BinaryWriter::WriteByte(uint8_t value)
{
    // With a null stream the byte is dropped and the writers above still run.
    if (m_stream)
        std::fputc(value, m_stream);
}

void WriteRotationVector(BinaryWriter& writer, const float* axisAngle)
{
    for (int i = 0; i < 3; ++i)
        writer.WriteFloat(axisAngle[i] * axisAngle[3]);
}

void WriteCountedText(BinaryWriter& writer, std::string_view text)
{
    writer.WriteUVarint(static_cast<uint32_t>(text.size()));
    for (char c : text)
        writer.WriteByte(static_cast<uint8_t>(c));
}

} // namespace orbisk

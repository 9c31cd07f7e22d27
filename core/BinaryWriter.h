#pragma once

#include <cstdint>
#include <cstdio>
#include <string_view>

namespace orbisk {

// Writes field values in the binary world form to a stdio stream (not owned). The byte order
// matches what the binary world reader takes: floats most significant byte first, doubles least
// significant byte first.
class BinaryWriter {
public:
    explicit BinaryWriter(std::FILE* stream)
        : m_stream(stream)
    {
    }

    // 7-bit groups, most significant first, bit 7 set in every byte but the last.
    void WriteUVarint(uint32_t value);
    // The same framing of the two's complement; bit 6 of the first byte carries the sign.
    void WriteSVarint(int32_t value);
    void WriteFloat(float value);
    void WriteDouble(double value);
    void WriteByte(uint8_t value);

private:
    std::FILE* m_stream;
};

// A rotation as the reader takes it: the axis scaled by the angle, three floats.
void WriteRotationVector(BinaryWriter& writer, const float* axisAngle);
// An unsigned varint length, then the bytes.
void WriteCountedText(BinaryWriter& writer, std::string_view text);

} // namespace orbisk

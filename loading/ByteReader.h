#pragma once

#include <cstdint>
#include <string_view>

namespace orbisk {

// Where a decoder takes a resource's bytes from: a download's stream job or bytes in memory.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Up to count bytes; fewer only at the end of the resource.
    virtual int32_t Read(void* destination, int32_t count) = 0;
    // The resource ended with a failure (a download that broke off) rather than at its end.
    virtual bool HasFailed() const { return false; }
};

class MemoryByteSource final : public ByteSource {
public:
    explicit MemoryByteSource(std::string_view bytes)
        : m_bytes(bytes)
    {
    }
    int32_t Read(void* destination, int32_t count) override;

private:
    std::string_view m_bytes;
};

// Reads a source through a buffer of its own, for decoders that take a byte at a time. Used by
// one thread.
class ByteReader {
public:
    explicit ByteReader(ByteSource& source)
        : m_source(source)
    {
    }
    ByteReader(const ByteReader&) = delete;
    ByteReader& operator=(const ByteReader&) = delete;

    // The next byte as 0 to 255, or -1 at the end.
    int GetChar()
    {
        if (m_position < m_length)
            return m_buffer[m_position++];
        return Refill();
    }
    // Up to count bytes; fewer only at the end.
    int32_t Read(void* destination, int32_t count);
    // All count bytes, or false at the end.
    bool ReadExactly(void* destination, int32_t count) { return Read(destination, count) == count; }
    // Reads and drops the rest of the resource.
    void SkipToEnd();

    // No byte is left; set once a read has come to the end.
    bool IsAtEnd() const { return m_atEnd; }
    bool HasFailed() const { return m_source.HasFailed(); }

private:
    static constexpr int32_t kBufferSize = 4096;

    int Refill();

    ByteSource& m_source;
    uint8_t m_buffer[kBufferSize];
    int32_t m_position = 0;
    int32_t m_length = 0;
    bool m_atEnd = false;
};

} // namespace orbisk

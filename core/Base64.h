#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace orbisk {

// Where Base64Decode reads characters from and writes bytes to.
class Base64Stream {
public:
    virtual ~Base64Stream() = default;
    // The next character as 0-255, or -1 at the end.
    virtual int GetChar() = 0;
    virtual void PutByte(uint8_t byte) = 0;
    virtual void ReportError(const char* message) = 0;
};

// Decodes a text in memory into a buffer of its own, which the caller takes over. Errors are
// ignored: the caller gets what was decoded before them.
class Base64StringSource : public Base64Stream {
public:
    explicit Base64StringSource(std::string_view input);

    int GetChar() override;
    void PutByte(uint8_t byte) override;
    void ReportError(const char*) override { }

    std::size_t OutputLength() const { return m_written; }
    const uint8_t* Output() const { return m_output.get(); }
    // The buffer is as long as the input; OutputLength bytes of it are the decoded data.
    std::unique_ptr<uint8_t[]> TakeOutput() { return std::move(m_output); }

private:
    std::string_view m_input;
    std::size_t m_readPosition = 0;
    std::unique_ptr<uint8_t[]> m_output;
    std::size_t m_capacity;
    std::size_t m_written = 0;
};

// Decodes standard base64 (RFC 2045) from the stream into it. Characters outside the alphabet
// are skipped, the first '=' ends the data, and a group cut short reports "Premature EOF". With
// dropCarriageReturns, decoded bytes 13 are left out.
void Base64Decode(Base64Stream& stream, bool dropCarriageReturns);

} // namespace orbisk

#include "core/Base64.h"

#include "core/Assert.h"

namespace orbisk {

namespace {

// The value of a base64 character, 64 for the pad '=', -1 for anything else.
int SymbolValue(int c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    if (c == '=')
        return 64;
    return -1;
}

constexpr int kPad = 64;
constexpr int kEnd = -2;

// The next symbol, skipping everything outside the alphabet; kEnd at the end.
int NextSymbol(Base64Stream& stream)
{
    for (;;) {
        int c = stream.GetChar();
        if (c < 0)
            return kEnd;
        int value = SymbolValue(c);
        if (value >= 0)
            return value;
    }
}

} // namespace

Base64StringSource::Base64StringSource(std::string_view input)
    : m_input(input)
    , m_output(new uint8_t[input.size()])
    , m_capacity(input.size())
{
}

int Base64StringSource::GetChar()
{
    if (m_readPosition >= m_input.size())
        return -1;
    return static_cast<unsigned char>(m_input[m_readPosition++]);
}

void Base64StringSource::PutByte(uint8_t byte)
{
    // Four characters give at most three bytes, so the buffer cannot fill.
    ORBISK_ASSERT(m_output && m_written < m_capacity && "base64 output overruns its input");
    m_output[m_written++] = byte;
}

void Base64Decode(Base64Stream& stream, bool dropCarriageReturns)
{
    auto put = [&](int byte) {
        if (!(dropCarriageReturns && byte == '\r'))
            stream.PutByte(static_cast<uint8_t>(byte));
    };
    // After the pad the rest of the input is read and ignored.
    for (;;) {
        int a = NextSymbol(stream);
        if (a == kEnd)
            return;
        int b = NextSymbol(stream);
        int c = b == kEnd ? kEnd : NextSymbol(stream);
        int d = c == kEnd ? kEnd : NextSymbol(stream);
        if (d == kEnd) {
            stream.ReportError("Premature EOF");
            return;
        }
        if (a == kPad || b == kPad)
            break;
        put(((a << 2) | (b >> 4)) & 0xFF);
        if (c == kPad)
            break;
        put(((b << 4) | (c >> 2)) & 0xFF);
        if (d == kPad)
            break;
        put(((c << 6) | d) & 0xFF);
    }
    while (stream.GetChar() >= 0) { }
}

} // namespace orbisk

/*
 * Implements an owned byte string and the conversions between UTF-8, 16-bit characters and the
 * local code page. m_data points either at the shared empty byte or at a heap buffer of m_length +
 * 1 bytes, and comparing it with s_empty decides whether it is freed. Assign replaces the text and
 * Append extends it; both fill a new buffer before they release the old one. The free functions at
 * the end work on plain character buffers and share the lead-byte rule of SequenceLength where
 * they decode or cut.
 */
#include "core/String.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <utility>

namespace orbisk {

namespace {

// Keeps every length within int, so the casts to m_length in Assign and Append cannot overflow.
std::size_t CappedLength(std::size_t length)
{
    return std::min(length, static_cast<std::size_t>(String::kMaxLength));
}

// The bytes a lead byte takes when decoding. Bytes 0x80 to 0xBF, which lead nothing, are read
// as two-byte leads.
int SequenceLength(unsigned char lead)
{
    if (lead < 0x80)
        return 1;
    if (lead < 0xE0)
        return 2;
    if (lead < 0xF0)
        return 3;
    if (lead < 0xF8)
        return 4;
    if (lead < 0xFC)
        return 5;
    return 6;
}

int CopyLocalText(char* out, const char* text, int capacity)
{
    if (capacity <= 0 || !out)
        return -1;
    if (!text)
        text = "";
    const std::size_t length = std::strlen(text);
    // Strictly less, because the NUL needs a byte too: "abcd" takes a capacity of 5.
    if (length < static_cast<std::size_t>(capacity)) {
        std::memcpy(out, text, length + 1);
        return static_cast<int>(length);
    }
    std::size_t kept = 0;
    while (kept < length) {
        const auto lead = static_cast<unsigned char>(text[kept]);
        // A stray continuation byte stands alone here: the copy is cut, not decoded.
        const int step = lead >= 0x80 && lead < 0xC0 ? 1 : SequenceLength(lead);
        const std::size_t next = kept + static_cast<std::size_t>(step);
        // Stops while a byte is left for the NUL. With capacity 4 and characters of 1, 2 and 3
        // bytes, kept goes 1, 3, and the next step to 6 ends the loop. Since the text is at least
        // capacity bytes long here, this break comes before its end.
        if (next >= static_cast<std::size_t>(capacity))
            break;
        kept = next;
    }
    std::memcpy(out, text, kept);
    out[kept] = '\0';
    return -1;
}

} // namespace

String::String(const String& other)
{
    Assign(other.View());
}

// The source is left on the shared empty byte, so its destructor frees nothing and it can be used
// again.
String::String(String&& other) noexcept
    : m_data(std::exchange(other.m_data, const_cast<char*>(s_empty)))
    , m_length(std::exchange(other.m_length, 0))
{
}

String::String(const char* text)
{
    if (text)
        Assign(text);
}

String::String(const char* text, int count)
{
    if (text && count > 0)
        Assign({ text, static_cast<std::size_t>(count) });
}

String::String(std::string_view text)
{
    Assign(text);
}

String::String(char c, int count)
{
    if (count <= 0)
        return;
    // The cast comes before the + 1 so that a count of INT_MAX does not overflow int.
    m_data = new char[static_cast<std::size_t>(count) + 1];
    std::memset(m_data, c, static_cast<std::size_t>(count));
    m_data[count] = '\0';
    m_length = count;
}

String::String(int value)
{
    char text[16];
    const auto result = std::to_chars(text, text + sizeof text, value);
    Assign({ text, static_cast<std::size_t>(result.ptr - text) });
}

String::String(float value)
{
    // As "%g" in the C locale: six significant digits, the shorter of fixed and exponent form.
    char text[64];
    // to_chars writes no NUL, so the length comes from result.ptr. 1234567 gives "1.23457e+06".
    const auto result = std::to_chars(
        text, text + sizeof text, static_cast<double>(value), std::chars_format::general, 6);
    Assign({ text, static_cast<std::size_t>(result.ptr - text) });
}

String::~String()
{
    if (m_data != s_empty)
        delete[] m_data;
}

String& String::operator=(const String& other)
{
    if (this != &other)
        Assign(other.View());
    return *this;
}

String& String::operator=(String&& other) noexcept
{
    // Swapping hands this string's old buffer to the source, which frees it when it is destroyed
    // or assigned a new text.
    if (this != &other) {
        std::swap(m_data, other.m_data);
        std::swap(m_length, other.m_length);
    }
    return *this;
}

String& String::operator=(const char* text)
{
    // Assign copies before it frees, so a text inside this string's own buffer stays valid.
    Assign(text ? std::string_view(text) : std::string_view());
    return *this;
}

String String::operator+(const String& other) const
{
    String result(*this);
    result.Append(other.View());
    return result;
}

String String::operator+(const char* text) const
{
    String result(*this);
    if (text)
        result.Append(text);
    return result;
}

String& String::operator+=(const String& other)
{
    Append(other.View());
    return *this;
}

String& String::operator+=(const char* text)
{
    if (text)
        Append(text);
    return *this;
}

String& String::operator+=(char c)
{
    // The byte is taken by length, so a '\0' is appended and counted like any other.
    Append({ &c, 1 });
    return *this;
}

String String::Mid(int start, int count) const
{
    if (start < 0 || start >= m_length)
        start = 0;
    // Comparing count with the rest avoids adding start and count, which could overflow. For
    // "hello", Mid(3, 10) gives "lo" and Mid(9, 2) starts again at 0 and gives "he".
    const int rest = m_length - start;
    if (count <= 0 || count > rest)
        count = rest;
    return String(m_data + start, count);
}

void String::Utf8ToLocal()
{
}

void String::LocalToUtf8()
{
}

void String::Assign(std::string_view text)
{
    const std::size_t length = CappedLength(text.size());
    char* data = const_cast<char*>(s_empty);
    // An empty text allocates nothing and falls back to the shared byte, which must never be
    // written or freed.
    if (length > 0) {
        data = new char[length + 1];
        std::memcpy(data, text.data(), length);
        data[length] = '\0';
    }
    if (m_data != s_empty)
        delete[] m_data;
    m_data = data;
    m_length = static_cast<int>(length);
}

void String::Append(std::string_view text)
{
    // Only what still fits under kMaxLength is added; a string already at that length stays
    // unchanged.
    const std::size_t added = CappedLength(static_cast<std::size_t>(m_length) + text.size())
        - static_cast<std::size_t>(m_length);
    if (added == 0)
        return;
    const std::size_t length = static_cast<std::size_t>(m_length) + added;
    // Each append allocates an exact fit and copies the whole text, so building a long text byte
    // by byte costs quadratic time. The old buffer is freed only after both copies, which keeps
    // appending a string to itself valid.
    char* data = new char[length + 1];
    std::memcpy(data, m_data, static_cast<std::size_t>(m_length));
    std::memcpy(data + m_length, text.data(), added);
    data[length] = '\0';
    if (m_data != s_empty)
        delete[] m_data;
    m_data = data;
    m_length = static_cast<int>(length);
}

std::unique_ptr<char[]> DuplicateString(const char* text)
{
    if (!text)
        return nullptr;
    const std::size_t size = std::strlen(text) + 1;
    auto copy = std::make_unique_for_overwrite<char[]>(size);
    std::memcpy(copy.get(), text, size);
    return copy;
}

int Utf8ToUcs2(char16_t* out, const char* text, int count)
{
    if (!out || !text || count <= 0)
        return 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    int written = 0;
    while (written < count && *bytes) {
        const unsigned char lead = *bytes;
        const int length = SequenceLength(lead);
        // Never look past the NUL: a cut sequence ends the text.
        int available = 1;
        // Counts the bytes really present. For E2 82 followed by the NUL it stops at 2 of 3, and
        // decoding ends there, since advancing by the full length would jump over the NUL.
        while (available < length && bytes[available])
            ++available;
        if (available < length)
            break;
        // In well-formed text the masks strip just the marker bits: C3 A9 gives 0x03 << 6 | 0x29 =
        // 0xE9, and E2 82 AC gives 0x20AC.
        char16_t c;
        if (length == 1)
            c = lead;
        else if (length == 2)
            c = static_cast<char16_t>((lead & 0x3F) << 6 | (bytes[1] & 0x7F));
        else if (length == 3)
            c = static_cast<char16_t>(
                (lead & 0x0F) << 12 | (bytes[1] & 0x7F) << 6 | (bytes[2] & 0x7F));
        else
            c = 0xFFFD;
        out[written++] = c;
        bytes += length;
    }
    if (written < count)
        out[written] = 0;
    return written;
}

int Ucs2ToUtf8(char* out, const char16_t* characters, int count)
{
    if (!out || !characters || count <= 0)
        return 0;
    auto* bytes = reinterpret_cast<unsigned char*>(out);
    int written = 0;
    // Running out of room exactly between characters is no failure: "abc" with count 2 writes "ab"
    // and answers 2, without a NUL. A result equal to count may therefore leave characters unread.
    for (; *characters && written < count; ++characters) {
        const char16_t c = *characters;
        if (c < 0x80) {
            bytes[written++] = static_cast<unsigned char>(c);
        } else if (c < 0x800) {
            if (count - written < 2) {
                bytes[written] = 0;
                return -1;
            }
            bytes[written++] = static_cast<unsigned char>(0xC0 | ((c >> 6) & 0x1F));
            bytes[written++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        } else {
            // The loop condition guarantees one free byte, so the NUL fits. With count 4, a
            // two-byte character leaves 2 bytes, too few for a three-byte one: the NUL goes to
            // index 2 and the answer is -1.
            if (count - written < 3) {
                bytes[written] = 0;
                return -1;
            }
            bytes[written++] = static_cast<unsigned char>(0xE0 | (c >> 12));
            bytes[written++] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
            bytes[written++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        }
    }
    if (written < count)
        bytes[written] = 0;
    return written;
}

int Utf8ToLocalChars(char* out, const char* text, int capacity)
{
    return CopyLocalText(out, text, capacity);
}

int LocalCharsToUtf8(char* out, const char* text, int capacity)
{
    return CopyLocalText(out, text, capacity);
}

} // namespace orbisk

#pragma once

#include <climits>
#include <memory>
#include <string_view>

namespace orbisk {

// The engine's text: an owned, NUL-terminated byte buffer with its length; UTF-8 unless said
// otherwise. A value: every copy owns its own bytes. Data() is never null. A String belongs to
// one thread at a time.
class String {
public:
    // Longer texts are cut to this length.
    static constexpr int kMaxLength = INT_MAX;

    String() = default;
    String(const String& other);
    String(String&& other) noexcept;
    // A null pointer gives the empty string.
    String(const char* text);
    // count bytes taken as they are; a null pointer or a negative count gives the empty string.
    String(const char* text, int count);
    explicit String(std::string_view text);
    // count copies of c.
    String(char c, int count);
    // Decimal text, whatever the process locale.
    explicit String(int value);
    // "%g" text of the value (0.5 gives "0.5", 100000 gives "100000"), whatever the locale.
    explicit String(float value);
    ~String();

    String& operator=(const String& other);
    String& operator=(String&& other) noexcept;
    String& operator=(const char* text);

    String operator+(const String& other) const;
    String operator+(const char* text) const;
    String& operator+=(const String& other);
    String& operator+=(const char* text);
    String& operator+=(char c);

    // A start outside the text counts as 0; a count of 0 or less means the rest of the text.
    String Mid(int start, int count = 0) const;

    // The local code page is UTF-8: these leave the text as it is.
    void Utf8ToLocal();
    void LocalToUtf8();

    const char* Data() const { return m_data; }
    const char* CStr() const { return m_data; }
    int Length() const { return m_length; }
    bool IsEmpty() const { return m_length == 0; }
    std::string_view View() const { return { m_data, static_cast<std::size_t>(m_length) }; }
    operator std::string_view() const { return View(); }

    friend bool operator==(const String& a, const String& b) { return a.View() == b.View(); }
    // A null pointer compares like the empty string.
    friend bool operator==(const String& a, const char* b)
    {
        return a.View() == std::string_view(b ? b : "");
    }

private:
    void Assign(std::string_view text);
    void Append(std::string_view text);

    // The empty string shares one static byte instead of owning a buffer.
    char* m_data = const_cast<char*>(s_empty);
    int m_length = 0;

    static constexpr const char s_empty[1] = "";
};

// An owned copy of a NUL-terminated text; null for a null text.
std::unique_ptr<char[]> DuplicateString(const char* text);

// Decodes NUL-terminated UTF-8 into at most count 16-bit characters; writes a terminating 0 only
// when fewer than count were written. Answers the number written. Four- to six-byte sequences
// become U+FFFD; a sequence cut short by the NUL ends the decoding.
int Utf8ToUcs2(char16_t* out, const char* text, int count);

// Encodes 16-bit characters up to their terminating 0 into at most count bytes; writes a NUL
// when fewer than count bytes were written. Answers the number of bytes written, or -1 when a
// sequence did not fit (a NUL is then written where it stopped).
int Ucs2ToUtf8(char* out, const char16_t* characters, int count);

// Between UTF-8 and the local code page, which is UTF-8: copies the NUL-terminated text into
// out. Answers the bytes written without the NUL, or -1 when the text and its NUL do not fit in
// capacity bytes (out then holds as much as fits, NUL-terminated, without a cut sequence).
int Utf8ToLocalChars(char* out, const char* text, int capacity);
int LocalCharsToUtf8(char* out, const char* text, int capacity);

} // namespace orbisk

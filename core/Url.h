#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orbisk {

// What a resource holds, guessed from a file extension or set from a MIME type. The numbers are
// the same everywhere; no table produces 2.
enum class ContentType : int32_t {
    None = 0,
    Other = 1,
    PlaceInWorld = 3, // a text that is only '#' and a viewpoint name
    Vrml = 4,
    Html = 5,
    Gif = 6,
    Jpeg = 7,
    Ppm = 8,
    Bmp = 9,
    Raster = 10, // ".ras"
    Wav = 11,
    Xof = 12, // ".xof"
    Xaf = 13, // ".xaf"
    Midi = 14,
    DirectX = 15,
    Gzip = 16,
    Mpeg = 17,
    Avi = 18,
    QuickTime = 19,
    Png = 20,
    Java = 21,
    JavaScript = 22,
};

enum class UrlScheme : int32_t {
    File = 0,
    Http = 1,
    Ftp = 2,
    Telnet = 3,
    News = 4,
    Mailto = 5,
    Data = 6,
    // Nothing to resolve: an empty text, a fragment or a query alone.
    Relative = 7,
    Https = 8,
};

// A parsed resource address, resolved against an optional base when it is made and never
// changed afterwards; shared by count between engine threads, so reads need no lock.
//
// Texts that a value lacks are null, which is not the same as empty: an empty or fragment-only
// text has no canonical text at all.
class Url {
public:
    // A null text counts as empty. The base is read only here; the value keeps no link to it.
    explicit Url(const char* text, const Url* base = nullptr);
    explicit Url(std::string_view text, const Url* base = nullptr);
    // The copy starts with a count of 0.
    Url(const Url& other);
    Url& operator=(const Url&) = delete;
    ~Url() = default;

    // A new value has a count of 0; its first holder takes the first reference.
    void AddRef() { m_refCount.fetch_add(1, std::memory_order_relaxed); }
    // Deletes the value when the count reaches 0; answers the new count.
    int Release();

    // Compares the canonical texts up to their first '#': file addresses case-sensitively, as
    // the file system does, others ignoring case. False when either has no canonical text.
    bool EqualsIgnoringFragment(const Url* other) const;

    UrlScheme GetScheme() const { return m_scheme; }
    ContentType GetContentType() const { return m_contentType; }
    int GetPort() const { return m_port; }

    // The canonical text, with its query and fragment.
    const char* GetText() const { return Get(m_text); }
    const char* GetInputText() const { return m_inputText.c_str(); }
    // The path in the local file system, for file addresses only, percent escapes decoded.
    const char* GetLocalPath() const { return Get(m_localPath); }
    // An IPv6 address keeps its brackets ("[::1]").
    const char* GetHost() const { return Get(m_host); }
    // The "name:password" before the host's '@', as written; it is in no other text.
    const char* GetUserInfo() const { return Get(m_userInfo); }
    const char* GetDirectory() const { return Get(m_directory); }
    // Without the ".gz" suffix, which GetSuffix gives.
    const char* GetFileName() const { return Get(m_fileName); }
    const char* GetSuffix() const { return Get(m_suffix); }
    const char* GetQuery() const { return Get(m_query); }
    const char* GetFragment() const { return Get(m_fragment); }

    // The canonical text with the user information put back in: only for contacting the server,
    // never for a message.
    std::string GetTextWithUserInfo() const;

private:
    static const char* Get(const std::optional<std::string>& text)
    {
        return text ? text->c_str() : nullptr;
    }

    void Parse(const Url* base);

    UrlScheme m_scheme = UrlScheme::Relative;
    ContentType m_contentType = ContentType::None;
    int m_port = 0;
    std::string m_inputText;
    std::optional<std::string> m_text;
    std::optional<std::string> m_localPath;
    std::optional<std::string> m_host;
    std::optional<std::string> m_userInfo;
    std::optional<std::string> m_directory;
    std::optional<std::string> m_fileName;
    std::optional<std::string> m_suffix;
    std::optional<std::string> m_query;
    std::optional<std::string> m_fragment;
    std::atomic<int> m_refCount { 0 };
};

// The file: URL of a local path ("file:///a/b" for an absolute path, "file:a/b" for a relative
// one) that keeps every byte of it: '%', '#', '?', '\\', blanks and control characters, and the
// dots of "." and ".." segments, which a URL reads otherwise, are percent-encoded, the rest
// (non-ASCII letters too) stays as it is. The URL's GetLocalPath gives the path back.
std::string FileUrlOfPath(std::string_view path);

// The bytes that percent escapes spell, the rest as it is. "%00" stays: a path never holds a NUL,
// and one would cut it short.
std::string DecodePercentEscapes(std::string_view text);

// Removes "." segments and each ".." with the segment before it. A ".." that would climb above
// the root of an absolute path is dropped; one that starts a relative path is kept.
void CollapseDotDotSegments(std::string& path);

} // namespace orbisk

/*
 * Turns the text of a resource address into its parts and one canonical text, once, while the
 * object is constructed. Both text constructors store the input and run Parse, which cuts the
 * ".gz" ending, the fragment and the query from the right, then matches a scheme, reads user
 * information, host and port or borrows them from the base, and collapses the path before
 * splitting it into directory and file name. Comparison works on the canonical texts alone.
 * FileUrlOfPath and DecodePercentEscapes are a pair: what the first escapes passes through the
 * path steps as plain text and is decoded only for the local path.
 */
#include "core/Url.h"

#include "core/Assert.h"
#include "platform/sys/HexDigit.h"

#include <algorithm>
#include <climits>
#include <vector>

namespace orbisk {

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

char ToLowerAscii(char c)
{
    // Only A to Z change, so the bytes of non-ASCII letters compare exactly and the locale plays
    // no part.
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b)
{
    // The sizes must be compared first: std::equal takes no end for b and would read past a
    // shorter one.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        return ToLowerAscii(x) == ToLowerAscii(y);
    });
}

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size()
        && EqualsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

struct ExtensionType {
    std::string_view extension;
    ContentType type;
};

constexpr ExtensionType kExtensionTypes[] = {
    { ".wrl", ContentType::Vrml },
    { ".wrz", ContentType::Vrml },
    { ".vrml", ContentType::Vrml },
    { ".wrb", ContentType::Vrml },
    { ".xof", ContentType::Xof },
    { ".xaf", ContentType::Xaf },
    { ".ppm", ContentType::Ppm },
    { ".gif", ContentType::Gif },
    { ".giff", ContentType::Gif },
    { ".jpg", ContentType::Jpeg },
    { ".jpeg", ContentType::Jpeg },
    { ".bmp", ContentType::Bmp },
    { ".ras", ContentType::Raster },
    { ".htm", ContentType::Html },
    { ".html", ContentType::Html },
    { ".wav", ContentType::Wav },
    { ".mid", ContentType::Midi },
    { ".x", ContentType::DirectX },
    { ".mpg", ContentType::Mpeg },
    { ".mpeg", ContentType::Mpeg },
    { ".avi", ContentType::Avi },
    { ".mov", ContentType::QuickTime },
    { ".png", ContentType::Png },
    { ".class", ContentType::Java },
    { ".js", ContentType::JavaScript },
};

// The guess looks at everything from the last '.', so a dotted host name with no file
// extension after it gives Other.
ContentType GuessContentType(std::string_view text)
{
    std::size_t dot = text.rfind('.');
    if (dot == std::string_view::npos)
        return ContentType::None;
    std::string_view extension = text.substr(dot);
    for (const ExtensionType& entry : kExtensionTypes) {
        if (EqualsIgnoringCase(extension, entry.extension))
            return entry.type;
    }
    return ContentType::Other;
}

struct SchemePrefix {
    std::string_view prefix;
    UrlScheme scheme;
    // True when the prefix is cut off before the host or path is read; false when it is itself the
    // start of the host name.
    bool skipped;
};

// Bare "www." and "ftp." host names are taken as http, prefix and all.
constexpr SchemePrefix kSchemePrefixes[] = {
    { "file:", UrlScheme::File, true },
    { "http://", UrlScheme::Http, true },
    { "https://", UrlScheme::Https, true },
    { "www.", UrlScheme::Http, false },
    { "ftp.", UrlScheme::Http, false },
    { "ftp://", UrlScheme::Ftp, true },
    { "telnet://", UrlScheme::Telnet, true },
    { "news:", UrlScheme::News, true },
    { "mailto:", UrlScheme::Mailto, true },
};

bool HasHost(UrlScheme scheme)
{
    switch (scheme) {
    case UrlScheme::Http:
    case UrlScheme::Https:
    case UrlScheme::Ftp:
    case UrlScheme::Telnet:
    case UrlScheme::News:
    case UrlScheme::Mailto:
        return true;
    default:
        return false;
    }
}

int DefaultPort(UrlScheme scheme)
{
    return scheme == UrlScheme::Https ? 443 : 80;
}

// Reads a decimal number the way atoi does, but saturates instead of overflowing.
int ParsePort(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    long long value = 0;
    // Clamping at each digit keeps the product far inside long long, however many digits follow.
    // "99999999999" gives INT_MAX, "80abc" gives 80, and a text without digits gives 0, which
    // Parse takes as no port.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = std::min(value * 10 + (text[i] - '0'), static_cast<long long>(INT_MAX));
    return static_cast<int>(negative ? -value : value);
}

} // namespace

std::string FileUrlOfPath(std::string_view path)
{
    std::string url = path.starts_with('/') ? "file://" : "file:";
    url.reserve(url.size() + path.size());
    for (std::size_t start = 0; start <= path.size();) {
        // The last segment has no '/' after it, so its end is clamped to the path's size; that
        // also tells the code below to add no slash and makes the next start end the loop.
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view segment = path.substr(start, end - start);
        // A "." or ".." the caller left in the path is the file system's to follow when the file
        // is opened: the URL would drop it, with the folder before it, as text.
        const bool dots = segment == "." || segment == "..";
        for (const char c : segment) {
            // Where char is signed, a byte of a non-ASCII letter is negative and would pass the
            // blank test below; as unsigned it stays above it.
            const auto byte = static_cast<unsigned char>(c);
            if (dots || c == '%' || c == '#' || c == '?' || c == '\\' || byte <= ' '
                || byte == 0x7F)
                AppendPercentEscape(url, byte);
            else
                url += c;
        }
        if (end < path.size())
            url += '/';
        start = end + 1;
    }
    return url;
}

std::string DecodePercentEscapes(std::string_view text)
{
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const int high = i + 2 < text.size() && text[i] == '%' ? HexDigitValue(text[i + 1]) : -1;
        const int low = high >= 0 ? HexDigitValue(text[i + 2]) : -1;
        // A malformed escape gives up only its '%', and the characters after it are read afresh:
        // "%4%41" becomes "%4A". Decoded bytes are not read again, so "%2541" becomes "%41".
        if (low < 0 || high * 16 + low == 0) {
            bytes += text[i];
            continue;
        }
        bytes += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return bytes;
}

void CollapseDotDotSegments(std::string& path)
{
    bool absolute = !path.empty() && path[0] == '/';
    // These views point into path, which must stay unchanged until the result has been built in a
    // string of its own.
    std::vector<std::string_view> kept;
    bool endsInDirectory = false;
    std::string_view rest(path);
    if (absolute)
        rest.remove_prefix(1);
    for (;;) {
        std::size_t slash = rest.find('/');
        std::string_view segment = rest.substr(0, slash);
        bool last = slash == std::string_view::npos;
        endsInDirectory = false;
        if (segment == "..") {
            // A kept ".." cannot be cancelled by the next one: "../../x" keeps both, whereas
            // "a/../x" becomes "x".
            if (!kept.empty() && kept.back() != "..")
                kept.pop_back();
            else if (!absolute)
                kept.push_back(segment);
            endsInDirectory = true;
        } else if (segment == ".") {
            endsInDirectory = true;
        } else {
            // Empty segments are kept as well, so "a//b" keeps its double slash and "a/" its final
            // one.
            kept.push_back(segment);
        }
        if (last)
            break;
        rest.remove_prefix(slash + 1);
    }

    std::string result = absolute ? "/" : "";
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i > 0)
            result += '/';
        result += kept[i];
    }
    // "a/b/.." must become "a/", or Parse would take "a" for a file name. With nothing kept no
    // slash is added: an absolute path already is "/", and a relative one would turn absolute.
    if (endsInDirectory && !kept.empty())
        result += '/';
    path = std::move(result);
}

Url::Url(const char* text, const Url* base)
    : m_inputText(text ? text : "")
{
    Parse(base);
}

Url::Url(std::string_view text, const Url* base)
    : m_inputText(text)
{
    Parse(base);
}

// Written out because the atomic count cannot be copied. A new data member has to be added to this
// list too, or copies will hold its default.
Url::Url(const Url& other)
    : m_scheme(other.m_scheme)
    , m_contentType(other.m_contentType)
    , m_port(other.m_port)
    , m_inputText(other.m_inputText)
    , m_text(other.m_text)
    , m_localPath(other.m_localPath)
    , m_host(other.m_host)
    , m_userInfo(other.m_userInfo)
    , m_directory(other.m_directory)
    , m_fileName(other.m_fileName)
    , m_suffix(other.m_suffix)
    , m_query(other.m_query)
    , m_fragment(other.m_fragment)
{
}

std::string Url::GetTextWithUserInfo() const
{
    if (!m_text)
        return {};
    std::string text = *m_text;
    const std::size_t authority = text.find("://");
    if (m_userInfo && authority != std::string::npos)
        text.insert(authority + 3, *m_userInfo + "@");
    return text;
}

int Url::Release()
{
    // The release half publishes what this holder did before letting go; the acquire half lets the
    // last holder see all of that before it deletes. The count is kept in a local because the
    // object may be gone by the return.
    int count = m_refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    ORBISK_ASSERT(count >= 0 && "URL released more often than retained");
    if (count == 0)
        delete this;
    return count;
}

bool Url::EqualsIgnoringFragment(const Url* other) const
{
    if (!other || !m_text || !other->m_text)
        return false;
    std::string_view a(*m_text);
    std::string_view b(*other->m_text);
    a = a.substr(0, a.find('#'));
    b = b.substr(0, b.find('#'));
    if (m_scheme == UrlScheme::File || other->m_scheme == UrlScheme::File)
        return a == b;
    return EqualsIgnoringCase(a, b);
}

void Url::Parse(const Url* base)
{
    std::string_view input(m_inputText);
    // Tested before all other steps, since the data may itself hold '#', '?', '\\' or ".." that
    // they would cut or rewrite.
    if (input.starts_with("data:")) {
        m_scheme = UrlScheme::Data;
        m_text = m_inputText;
        m_directory = "/";
        m_host = "";
        m_fileName = "";
        return;
    }

    std::size_t start = 0;
    while (start < input.size() && IsBlank(input[start]))
        ++start;
    std::string work(input.substr(start));

    // The type of a compressed file comes from the extension before ".gz". The ending is looked
    // for before the fragment is cut, so "x.wrl.gz#vp" keeps it in its name.
    std::size_t dot = work.rfind('.');
    if (dot != std::string::npos && EqualsIgnoringCase(std::string_view(work).substr(dot), ".gz")) {
        m_suffix = work.substr(dot);
        work.resize(dot);
    }

    // A fragment alone returns before a scheme, directory or canonical text is set, so the scheme
    // stays Relative.
    if (!work.empty() && work[0] == '#') {
        if (work.size() > 1) {
            m_contentType = ContentType::PlaceInWorld;
            m_fragment = work.substr(1);
        }
        return;
    }

    // The fragment is cut before the query, so a '?' behind the '#' belongs to the fragment:
    // "x.wrl?a=1#v?2" gives the fragment "v?2" and the query "a=1". A bare '#' or '?' at the end
    // is dropped and leaves its part null.
    std::size_t hash = work.rfind('#');
    if (hash != std::string::npos) {
        if (hash + 1 < work.size())
            m_fragment = work.substr(hash + 1);
        work.resize(hash);
    }
    std::size_t question = work.rfind('?');
    // A '?' straight after a '/' does not start a query and stays in the path. The test for 0
    // comes first to keep the index from going below the start.
    if (question != std::string::npos && (question == 0 || work[question - 1] != '/')) {
        if (question + 1 < work.size())
            m_query = work.substr(question + 1);
        work.resize(question);
    }
    if (work.empty())
        return;

    m_contentType = GuessContentType(work);

    while (!work.empty() && IsBlank(work.back()))
        work.pop_back();
    std::replace(work.begin(), work.end(), '\\', '/');

    std::string_view rest(work);
    for (const SchemePrefix& entry : kSchemePrefixes) {
        if (StartsWithIgnoringCase(rest, entry.prefix)) {
            m_scheme = entry.scheme;
            if (entry.skipped)
                rest.remove_prefix(entry.prefix.size());
            break;
        }
    }

    std::string path;
    if (HasHost(m_scheme)) {
        const std::size_t slash = rest.find('/');
        std::string_view authority = rest.substr(0, slash);
        if (slash != std::string_view::npos)
            path = rest.substr(slash);
        // A news or mail address has no user information: its '@' is the address's own.
        const bool mayHaveUserInfo = m_scheme != UrlScheme::News && m_scheme != UrlScheme::Mailto;
        // The last '@' counts, so a password that contains one stays whole.
        const std::size_t at = mayHaveUserInfo ? authority.rfind('@') : std::string_view::npos;
        if (at != std::string_view::npos) {
            m_userInfo = std::string(authority.substr(0, at));
            authority.remove_prefix(at + 1);
        }
        // The colons inside an IPv6 address's brackets are not the port's.
        const std::size_t close = authority.starts_with('[') ? authority.find(']') : 0;
        const std::size_t colon
            = authority.find(':', close == std::string_view::npos ? authority.size() : close);
        m_host = std::string(authority.substr(0, colon));
        if (colon != std::string_view::npos)
            m_port = ParsePort(authority.substr(colon + 1));
    } else if (m_scheme == UrlScheme::File) {
        // An empty or "localhost" authority; the path keeps its leading '/'.
        if (rest.starts_with("//")) {
            rest.remove_prefix(2);
            if (StartsWithIgnoringCase(rest, "localhost/"))
                rest.remove_prefix(9);
        }
        path = rest;
    } else {
        path = rest;
        if (base && HasHost(base->m_scheme)) {
            m_scheme = base->m_scheme;
            m_host = base->m_host;
            m_userInfo = base->m_userInfo;
            m_port = base->m_port;
        } else {
            m_scheme = UrlScheme::File;
        }
        if (base && base->m_directory && !path.starts_with('/'))
            path.insert(0, *base->m_directory);
    }

    // Only the path is collapsed: a ".." never climbs into the host.
    CollapseDotDotSegments(path);
    if (HasHost(m_scheme)) {
        if (!path.starts_with('/'))
            path.insert(0, "/");
        // Zero stands for no port, so "h:" and "h:0" get the default as well.
        if (m_port == 0)
            m_port = DefaultPort(m_scheme);
    }
    std::size_t lastSlash = path.rfind('/');
    std::size_t fileStart = lastSlash == std::string::npos ? 0 : lastSlash + 1;
    // The directory keeps its final '/', so it can be put straight before a file name here or
    // before a relative path when this value serves as a base.
    m_directory = path.substr(0, fileStart);
    m_fileName = path.substr(fileStart);

    const std::string& host = m_host ? *m_host : std::string();
    std::string text;
    switch (m_scheme) {
    case UrlScheme::Http:
    case UrlScheme::Https:
        text = (m_scheme == UrlScheme::Http ? "http://" : "https://") + host + ":"
            + std::to_string(m_port) + *m_directory + *m_fileName;
        break;
    case UrlScheme::Ftp:
        text = "ftp://" + host + *m_directory + *m_fileName;
        break;
    case UrlScheme::Telnet:
        text = "telnet://" + host + *m_directory + *m_fileName;
        break;
    case UrlScheme::News:
        text = "news:" + host + *m_fileName;
        break;
    case UrlScheme::Mailto:
        text = "mailto:" + host;
        break;
    default:
        // A relative path keeps the short form "file:x.wrl", which reads back as the same path.
        text = (m_directory->starts_with('/') ? "file://" : "file:") + *m_directory + *m_fileName;
        // The local path names the file as it lies on disk, compressed ending and all.
        m_localPath = DecodePercentEscapes(*m_directory + *m_fileName + m_suffix.value_or(""));
        break;
    }
    text += m_suffix.value_or("");

    if (m_contentType == ContentType::None && m_fileName->empty())
        m_contentType = ContentType::Html;

    if (m_query)
        text += "?" + *m_query;
    if (m_fragment)
        text += "#" + *m_fragment;
    m_text = std::move(text);
}

} // namespace orbisk

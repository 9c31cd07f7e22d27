/*
 * Turns MIME types and file extensions into content-type codes, and file names into MIME types, by
 * searching two constant tables. ContentTypeFromExtension goes through both: the extension finds a
 * registered type, and ContentTypeFromMime turns that type into its code. MimeTypeForFile asks the
 * settings store before the registration table, and RegisterMimeTypes copies that table into the
 * store. The only state that changes is in the store, so the lookups also work when nothing has
 * been registered.
 */
#include "runtime/ContentTypes.h"

#include "platform/registry/Registry.h"

#include <algorithm>
#include <string>

namespace orbisk {

namespace {

// Every type named in kRegistrations needs a row here too; without one, ContentTypeFromExtension
// would get Other for its extension.
constexpr MimeType kMimeTypes[] = {
    { "application/x-gzip", ContentType::Gzip, false },
    { "application/x-gzip-compressed", ContentType::Gzip, false },
    { "model/vrml", ContentType::Vrml, true },
    { "x-world/x-vrml", ContentType::Vrml, true },
    { "model/x-file", ContentType::DirectX, false },
    { "audio/mid", ContentType::Midi, false },
    { "audio/x-midi", ContentType::Midi, false },
    { "audio/wav", ContentType::Wav, false },
    { "audio/x-wav", ContentType::Wav, false },
    { "video/quicktime", ContentType::QuickTime, false },
    { "video/x-quicktime", ContentType::QuickTime, false },
    { "video/mpeg", ContentType::Mpeg, false },
    { "video/x-mpeg", ContentType::Mpeg, false },
    { "video/avi", ContentType::Avi, false },
    { "video/x-avi", ContentType::Avi, false },
    { "video/x-msvideo", ContentType::Avi, false },
    { "video/msvideo", ContentType::Avi, false },
    { "image/gif", ContentType::Gif, false },
    { "image/jpeg", ContentType::Jpeg, false },
    { "image/pjpeg", ContentType::Jpeg, false },
    { "image/bmp", ContentType::Bmp, false },
    { "image/x-ms-bmp", ContentType::Bmp, false },
    { "image/png", ContentType::Png, false },
    { "image/x-png", ContentType::Png, false },
    { "image/ppm", ContentType::Ppm, false },
    { "image/x-portable-pixmap", ContentType::Ppm, false },
    { "application/java", ContentType::Java, false },
    { "application/x-java", ContentType::Java, false },
    { "application/x-javascript", ContentType::JavaScript, true },
    // The names servers send today.
    { "application/gzip", ContentType::Gzip, false },
    { "text/javascript", ContentType::JavaScript, true },
    { "application/javascript", ContentType::JavaScript, true },
    { "application/ecmascript", ContentType::JavaScript, true },
};

// Flags 3 links a row both ways, 1 only from extension to type, 2 only from type to extension. So
// ".avi" leads to "video/x-msvideo" alone, while all three AVI types lead back to ".avi".
constexpr MimeRegistration kRegistrations[] = {
    { "application/x-gzip", ".gz", 3 },
    { "application/x-gzip-compressed", ".gz", 2 },
    { "model/vrml", ".wrl", 3 },
    { "model/vrml", ".wrb", 1 },
    { "model/vrml", ".wrz", 1 },
    { "x-world/x-vrml", ".wrl", 2 },
    { "model/x-file", ".x", 3 },
    { "audio/mid", ".mid", 3 },
    { "audio/wav", ".wav", 3 },
    { "audio/x-wav", ".wav", 2 },
    { "audio/x-midi", ".mid", 2 },
    { "video/quicktime", ".mov", 3 },
    { "video/quicktime", ".qt", 1 },
    { "video/x-quicktime", ".mov", 2 },
    { "video/mpeg", ".mpg", 3 },
    { "video/mpeg", ".mpeg", 1 },
    { "video/x-mpeg", ".mpg", 2 },
    { "video/avi", ".avi", 2 },
    { "video/msvideo", ".avi", 2 },
    { "video/x-msvideo", ".avi", 3 },
    { "image/gif", ".gif", 3 },
    { "image/jpeg", ".jpg", 3 },
    { "image/pjpeg", ".jpg", 2 },
    { "image/jpeg", ".jpeg", 1 },
    { "image/ppm", ".ppm", 3 },
    { "image/bmp", ".bmp", 3 },
    { "image/png", ".png", 3 },
    { "image/x-png", ".png", 2 },
    { "application/x-java", ".class", 3 },
    { "application/x-javascript", ".js", 3 },
};

// The member pointer picks the column to compare, so one function serves both directions. The last
// argument is a mask (1 or 2), not a bit number.
constexpr int CountRows(std::string_view MimeRegistration::*column, std::string_view value, int bit)
{
    int count = 0;
    for (const MimeRegistration& row : kRegistrations)
        count += (row.*column == value && (row.flags & bit)) ? 1 : 0;
    return count;
}

// The system maps each extension to one MIME type and each MIME type to one extension.
constexpr bool RegistrationsAreUnambiguous()
{
    // A row is checked both ways even if it lacks a bit itself: ".jpg" stands in two rows with
    // flags 3 and 2, and only the first counts for mask 1. The comparison here is case-sensitive,
    // unlike the lookups, so new rows should be in lower case.
    for (const MimeRegistration& row : kRegistrations) {
        if (CountRows(&MimeRegistration::extension, row.extension, 1) != 1
            || CountRows(&MimeRegistration::type, row.type, 2) != 1)
            return false;
    }
    return true;
}
static_assert(RegistrationsAreUnambiguous(), "one registration row per extension and MIME type");

// Changes only A to Z, whatever the locale; other bytes pass through as they are.
char ToLowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The sizes are compared first, because std::equal is given no end for b and would read past a
// shorter one.
bool EqualsIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        return ToLowerAscii(x) == ToLowerAscii(y);
    });
}

// Only narrows the view, so the result points into the caller's text; text that is all blanks
// comes back empty.
std::string_view TrimSpaces(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// Ends in a separator so that the MIME type can be appended directly as the last part of the key.
constexpr std::string_view kMimeDatabase = "MIME\\Database\\Content Type\\";

} // namespace

std::span<const MimeType> MimeTable()
{
    return kMimeTypes;
}

std::span<const MimeRegistration> MimeRegistrationTable()
{
    return kRegistrations;
}

// "model/vrml; charset=utf-8" matches no row whole, but its bare part "model/vrml" does, and that
// row takes parameters. "image/gif; q=1" gives Other, as the GIF row does not. Blanks are trimmed
// only when there is a semicolon.
ContentType ContentTypeFromMime(std::string_view mimeType)
{
    const std::size_t semicolon = mimeType.find(';');
    const std::string_view bare = semicolon == std::string_view::npos
        ? mimeType
        : TrimSpaces(mimeType.substr(0, semicolon));
    for (const MimeType& row : kMimeTypes) {
        if (EqualsIgnoringCase(mimeType, row.type))
            return row.code;
        if (semicolon != std::string_view::npos && row.takesParameters
            && EqualsIgnoringCase(bare, row.type))
            return row.code;
    }
    return ContentType::Other;
}

ContentType ContentTypeFromExtension(const Url& url)
{
    // A null file name becomes an empty one, which has no dot and so leaves the URL's own guess
    // standing.
    const std::string_view name = url.GetFileName() ? url.GetFileName() : "";
    const std::size_t dot = name.rfind('.');
    ContentType guess = url.GetContentType();
    if (dot != std::string_view::npos) {
        const std::string_view extension = name.substr(dot);
        for (const MimeRegistration& row : kRegistrations) {
            // Only rows with bit 0 count, and the static_assert leaves exactly one of them per
            // extension, so stopping at the first match loses nothing.
            if ((row.flags & 1) && EqualsIgnoringCase(extension, row.extension)) {
                guess = ContentTypeFromMime(row.type);
                break;
            }
        }
    }
    const char* suffix = url.GetSuffix();
    // Any non-empty suffix leads to gzip here; its text is not compared. A known inner type keeps
    // its own code.
    if ((guess == ContentType::None || guess == ContentType::Other) && suffix && *suffix)
        return ContentType::Gzip;
    return guess;
}

std::string MimeTypeForFile(std::string_view path)
{
    const std::size_t slash = path.rfind('/');
    // The directory is cut off first, so that a dot in it, as in "dir.d/readme", is not taken for
    // an extension.
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos)
        return "application/octet-stream";
    const std::string_view extension = name.substr(dot);
    std::optional<std::string> stored
        = Registry::GetString(RegistryRoot::ClassesRoot, extension, "Content Type");
    // An empty stored value counts as none and falls through to the table.
    if (stored && !stored->empty())
        return *stored;
    // The engine's own types hold before it has been registered.
    for (const MimeRegistration& row : kRegistrations) {
        if ((row.flags & 1) && EqualsIgnoringCase(extension, row.extension))
            return std::string(row.type);
    }
    // The extension still has its dot, so substr(1) stays in range even for a name ending in one.
    // With no stored value, "a.xyz" gives "application/xyz".
    return "application/" + std::string(extension.substr(1));
}

bool RegisterMimeTypeExtension(std::string_view extension, std::string_view mimeType)
{
    return Registry::SetString(RegistryRoot::ClassesRoot, extension, "Content Type", mimeType);
}

bool RegisterMimeTypeDatabase(std::string_view extension, std::string_view mimeType)
{
    std::string key(kMimeDatabase);
    key += mimeType;
    return Registry::SetString(RegistryRoot::ClassesRoot, key, "Extension", extension);
}

bool RegisterMimeTypes()
{
    for (const MimeRegistration& row : kRegistrations) {
        // The two bits are tested separately, so a row with flags 3 makes two writes. Writes made
        // before a failure stay in the store.
        if ((row.flags & 1) && !RegisterMimeTypeExtension(row.extension, row.type))
            return false;
        if ((row.flags & 2) && !RegisterMimeTypeDatabase(row.extension, row.type))
            return false;
    }
    return true;
}

} // namespace orbisk

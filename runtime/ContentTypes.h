#pragma once

#include "core/Url.h"

#include <span>
#include <string>
#include <string_view>

namespace orbisk {

// One row of the MIME table: a reported type and the content-type code it stands for.
struct MimeType {
    std::string_view type;
    ContentType code;
    // Text formats, which servers often send with a character set: parameters after ';' are
    // ignored for them.
    bool takesParameters;
};

// One row of the registration table. Bit 0 of flags: the extension's "Content Type" is the
// MIME type; bit 1: the MIME type's "Extension" is the extension.
struct MimeRegistration {
    std::string_view type;
    std::string_view extension;
    int flags;
};

std::span<const MimeType> MimeTable();
std::span<const MimeRegistration> MimeRegistrationTable();

// The code of a reported MIME type: the first row whose type equals the text without regard to
// case; Other (1) when no row does, which no decode usage accepts.
ContentType ContentTypeFromMime(std::string_view mimeType);

// The code a resource gets when its download reported no MIME type (file URLs, many servers):
// the guess from its extension, with a ".gz" file whose inner extension says nothing taken as
// gzip.
ContentType ContentTypeFromExtension(const Url& url);

// The MIME type of a local file by its extension (from the last '.' of its name):
// "application/octet-stream" without one; else the extension's "Content Type" in the settings
// store, else the registration table's type for it, else "application/" and the extension
// without its '.'.
std::string MimeTypeForFile(std::string_view path);

// Writes the registration table into the settings store (Registry): each extension's
// "Content Type" under the classes root and each MIME type's "Extension" under
// "MIME\Database\Content Type\". The first write that fails ends the walk with false.
bool RegisterMimeTypes();
bool RegisterMimeTypeExtension(std::string_view extension, std::string_view mimeType);
bool RegisterMimeTypeDatabase(std::string_view extension, std::string_view mimeType);

} // namespace orbisk

/*
 * Sorts a linked URL by its scheme at once but leaves the slow part, the file check or the network
 * probe, to the returned question, which carries all it needs and can run later.
 */
#include "engine/LinkedUrls.h"

#include "core/Url.h"
#include "platform/net/NetDownloader.h"
#include "platform/sys/RefPtr.h"
#include "platform/sys/RegularFile.h"
#include "runtime/ContentTypes.h"

#include <string>

namespace orbisk {

namespace {

LinkFailure LinkFailureOf(ProbeFailure failure)
{
    switch (failure) {
    case ProbeFailure::None:
        return LinkFailure::None;
    case ProbeFailure::NotFound:
        return LinkFailure::NotFound;
    case ProbeFailure::NoAnswer:
        return LinkFailure::NoAnswer;
    case ProbeFailure::UnknownHost:
        return LinkFailure::UnknownHost;
    case ProbeFailure::Unreachable:
        return LinkFailure::Unreachable;
    }
    // Reached only by a value outside the enumerators; with no default case, a compiler can warn
    // when a new one is left out.
    return LinkFailure::None;
}

LinkProbe AskAboutLocalFile(const std::string& path)
{
    switch (RegularFile::Check(path.c_str())) {
    case RegularFile::Problem::Missing:
        return { std::nullopt, LinkFailure::NotFound };
    case RegularFile::Problem::NotAFile:
        return { std::nullopt, LinkFailure::NotAFile };
    case RegularFile::Problem::None:
    case RegularFile::Problem::CannotOpen:
        // A file that exists but cannot be opened still gets a type, as that comes from its name
        // alone.
        break;
    }
    std::string type = MimeTypeForFile(path.c_str());
    if (type.empty())
        return {};
    return { std::move(type) };
}

} // namespace

LinkQuestion AskAboutLinkedUrl(std::string_view url, LocalFiles localFiles)
{
    RefPtr<Url> parsed(new Url(url));
    if (parsed->GetScheme() == UrlScheme::File) {
        const char* path = parsed->GetLocalPath();
        // Returning here keeps a file URL from ever reaching the network probe below.
        if (!path || localFiles == LocalFiles::Hidden)
            return {};
        // The path is copied because parsed is released when this function returns.
        return [path = std::string(path)](
                   const std::atomic<bool>&) { return AskAboutLocalFile(path); };
    }
    return [url = std::string(url)](const std::atomic<bool>& stop) -> LinkProbe {
        ProbeAnswer answer = ProbeUrl(url, {}, &stop);
        return { std::move(answer.contentType), LinkFailureOf(answer.failure) };
    };
}

} // namespace orbisk

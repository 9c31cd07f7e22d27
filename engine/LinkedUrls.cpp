#include "engine/LinkedUrls.h"

#include "core/Url.h"
#include "platform/net/NetDownloader.h"
#include "platform/sys/RefPtr.h"
#include "runtime/ContentTypes.h"

#include <filesystem>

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
    return LinkFailure::None;
}

} // namespace

LinkProbe ProbeLinkedUrl(std::string_view url, LocalFiles localFiles)
{
    RefPtr<Url> parsed(new Url(url));
    if (parsed->GetScheme() == UrlScheme::File) {
        const char* path = parsed->GetLocalPath();
        if (!path || localFiles == LocalFiles::Hidden)
            return {};
        std::error_code error;
        if (std::filesystem::status(path, error).type() == std::filesystem::file_type::not_found)
            return { std::nullopt, LinkFailure::NotFound };
        std::string type = MimeTypeForFile(path);
        if (type.empty())
            return {};
        return { std::move(type) };
    }
    ProbeAnswer answer = ProbeUrl(url);
    return { std::move(answer.contentType), LinkFailureOf(answer.failure) };
}

} // namespace orbisk

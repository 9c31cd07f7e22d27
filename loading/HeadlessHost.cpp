#include "loading/HeadlessHost.h"

#include "core/RefPtr.h"
#include "core/Url.h"
#include "loading/UrlLoaderComponent.h"
#include "runtime/ConsoleReports.h"
#include "runtime/MwSystem.h"

#include <cstdio>
#include <fstream>
#include <memory>

namespace orbisk {

namespace {

// The size of the pieces a control posts.
constexpr std::streamsize kPieceSize = 4096;

UrlLoaderComponent* Loader()
{
    MwSystem* system = MwSystem::Instance();
    return system ? static_cast<UrlLoaderComponent*>(system->GetLoaderComponent()) : nullptr;
}

} // namespace

void HeadlessHost::AddConsoleMessage(int severity, std::string_view text, bool bringUp)
{
    const std::string_view prefix = ConsoleSavePrefix(severity);
    std::fprintf(stderr, "%.*s%.*s\n", static_cast<int>(prefix.size()), prefix.data(),
        static_cast<int>(text.size()), text.data());
}

bool HeadlessHost::FetchUrl(
    BrowserKey browserKey, std::string_view url, bool stream, const void* entry)
{
    RefPtr<Url> parsed(new Url(url));
    // A file is served as a stream; a local file name for the media comes with their loaders.
    if (parsed->GetScheme() != UrlScheme::File || !stream)
        return false;
    Download(browserKey, url);
    return true;
}

void HeadlessHost::LoadWorld(BrowserKey browserKey, std::string_view url)
{
    Download(browserKey, url);
}

void HeadlessHost::Download(BrowserKey browserKey, std::string_view url)
{
    UrlLoaderComponent* loader = Loader();
    if (!loader)
        return;
    const int32_t requestId = m_nextRequestId++;
    loader->PostDownloadStarted(browserKey, url, requestId);
    RefPtr<Url> parsed(new Url(url));
    const char* path = parsed->GetScheme() == UrlScheme::File ? parsed->GetLocalPath() : nullptr;
    std::ifstream file;
    if (path)
        file.open(path, std::ios::binary);
    if (!file) {
        loader->PostDownloadFailed(browserKey, requestId);
        return;
    }
    for (;;) {
        auto piece = std::make_unique<uint8_t[]>(kPieceSize);
        file.read(reinterpret_cast<char*>(piece.get()), kPieceSize);
        const std::streamsize count = file.gcount();
        if (count <= 0)
            break;
        loader->PostDataAvailable(
            browserKey, requestId, std::move(piece), static_cast<int32_t>(count));
    }
    if (file.bad())
        loader->PostDownloadFailed(browserKey, requestId);
    else
        loader->PostDownloadDone(browserKey, requestId);
}

} // namespace orbisk

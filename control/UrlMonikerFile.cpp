#include "control/UrlMonikerFile.h"

#include "control/COrbiskCtrl.h"
#include "control/HostServices.h"
#include "core/ErrorReporter.h"
#include "core/MessageIds.h"
#include "core/Url.h"
#include "platform/sys/RefPtr.h"
#include "platform/sys/RegularFile.h"
#include "runtime/ConsoleReports.h"
#include "runtime/ContentTypes.h"
#include "runtime/LoaderService.h"
#include "runtime/UIApi.h"

#include <QTimer>

namespace orbisk::control {

namespace {

// How many pieces of a local file one turn of the UI thread posts: enough to keep the loader
// busy, few enough that the UI answers between turns.
constexpr int kPiecesPerTurn = 64;

} // namespace

CUrlMonikerFile::CUrlMonikerFile(
    COrbiskCtrl& owner, Content content, Delivery delivery, NetDownloader* shared)
    : m_browserKey(&owner)
    , m_port(&owner.GetPort())
    , m_content(content)
    , m_delivery(delivery)
    , m_shared(shared)
{
}

CUrlMonikerFile::~CUrlMonikerFile()
{
    Cancel(Report::Failure);
}

std::string CUrlMonikerFile::ReportedUrl(std::string_view url)
{
    if (url.starts_with("file://\\\\"))
        return "file:///" + std::string(url.substr(9));
    return std::string(url);
}

bool CUrlMonikerFile::Open(std::string_view url)
{
    m_reportedUrl = ReportedUrl(url);
    RefPtr<Url> parsed(new Url(url));
    if (parsed->GetScheme() == UrlScheme::File && parsed->GetLocalPath())
        return OpenLocal(parsed->GetLocalPath());
    if (NetDownloader::IsDownloadableUrl(url)) {
        NetDownloader* net = m_shared;
        if (!net) {
            m_net = std::make_unique<NetDownloader>();
            net = m_net.get();
        }
        const DownloadMode mode
            = m_delivery == Delivery::Pieces ? DownloadMode::Stream : DownloadMode::File;
        if (net->Start(url, mode, *this) > 0)
            return true;
        m_net.reset();
    }
    // Nothing that could be opened: the loader still hears of it, under an id of its own.
    m_requestId = NetDownloader::NextRequestId();
    m_port->Post<LoaderRequests::DownloadStarted>(m_browserKey, m_reportedUrl, m_requestId);
    Fail();
    m_closed.store(true, std::memory_order_release);
    return false;
}

bool CUrlMonikerFile::OpenLocal(const std::string& path)
{
    m_requestId = NetDownloader::NextRequestId();
    m_port->Post<LoaderRequests::DownloadStarted>(m_browserKey, m_reportedUrl, m_requestId);
    // Only a regular file: a FIFO would hold this thread in the open until a writer came, and a
    // pipe or a terminal in every read.
    m_file = RegularFile(path.c_str());
    if (!m_file.IsOpen()) {
        if (m_file.GetProblem() == RegularFile::Problem::NotAFile)
            PostErrorMessage(m_browserKey, {}, kSeverityWarning, kMsgNotAFile, { m_reportedUrl });
        Fail();
        m_closed.store(true, std::memory_order_release);
        return false;
    }
    // A local path's every character is its own: a '#' or '?' in it is no fragment or query.
    const std::string type = MimeTypeForFile(path);
    m_port->Post<LoaderRequests::ContentType>(m_browserKey, m_requestId, type);
    if (m_delivery == Delivery::LocalFile) {
        m_file.Close();
        m_port->Post<LoaderRequests::CacheFileName>(
            m_browserKey, m_requestId, LoaderService::EscapePercent(path));
        Finish(true);
        m_closed.store(true, std::memory_order_release);
        return true;
    }
    m_reader = std::make_unique<QTimer>();
    m_reader->setInterval(0);
    QObject::connect(m_reader.get(), &QTimer::timeout, [this] { ReadLocalPieces(); });
    m_reader->start();
    return true;
}

void CUrlMonikerFile::ReadLocalPieces()
{
    for (int i = 0; i < kPiecesPerTurn && !IsFinished(); ++i) {
        auto piece = std::make_unique_for_overwrite<uint8_t[]>(kPieceSize);
        const std::ptrdiff_t count = m_file.Read(piece.get(), kPieceSize);
        // A read that fails before the end leaves a hole the reader would never see: the
        // download fails instead.
        if (count < 0) {
            Fail();
            break;
        }
        if (count == 0) {
            Finish(true);
            break;
        }
        m_port->Post<LoaderRequests::DataAvailable>(
            m_browserKey, m_requestId, std::move(piece), static_cast<int32_t>(count), nullptr);
    }
    if (IsFinished() && m_reader) {
        m_reader->stop();
        m_file.Close();
        m_closed.store(true, std::memory_order_release);
    }
}

void CUrlMonikerFile::Cancel(Report report)
{
    // Joins the downloader's thread: no event comes after this.
    m_net.reset();
    if (m_reader)
        m_reader->stop();
    m_file.Close();
    if (IsFinished()) {
        m_closed.store(true, std::memory_order_release);
        return;
    }
    if (report == Report::Failure && m_requestId > 0)
        Finish(false);
    else
        m_finished.store(true, std::memory_order_release);
    m_closed.store(true, std::memory_order_release);
}

bool CUrlMonikerFile::Finish(bool done)
{
    if (m_finished.exchange(true, std::memory_order_acq_rel))
        return false;
    if (done) {
        m_port->Post<LoaderRequests::DownloadDone>(m_browserKey, m_requestId);
    } else {
        m_port->Post<LoaderRequests::DownloadFailed>(m_browserKey, m_requestId);
        m_port->Post<UINotice::SplashReset>(m_browserKey);
    }
    return true;
}

void CUrlMonikerFile::Fail()
{
    if (Finish(false) && m_content == Content::World)
        PostErrorMessage(
            m_browserKey, {}, kSeverityError | kSeverityBringUp, kMsgCannotOpen, { m_reportedUrl });
}

void CUrlMonikerFile::OnDownloadStarted(int32_t requestId)
{
    // Inside NetDownloader::Start, on the UI thread.
    m_requestId = requestId;
    m_port->Post<LoaderRequests::DownloadStarted>(m_browserKey, m_reportedUrl, requestId);
}

void CUrlMonikerFile::OnContentType(int32_t requestId, std::string_view mimeType)
{
    m_port->Post<LoaderRequests::ContentType>(m_browserKey, requestId, mimeType);
}

void CUrlMonikerFile::OnData(int32_t requestId, std::unique_ptr<uint8_t[]> bytes, int32_t length)
{
    if (IsFinished())
        return;
    m_port->Post<LoaderRequests::DataAvailable>(
        m_browserKey, requestId, std::move(bytes), length, nullptr);
}

void CUrlMonikerFile::OnFileReady(int32_t requestId, std::string_view path)
{
    m_port->Post<LoaderRequests::CacheFileName>(
        m_browserKey, requestId, LoaderService::EscapePercent(path));
}

void CUrlMonikerFile::OnDone(int32_t)
{
    Finish(true);
    m_closed.store(true, std::memory_order_release);
}

void CUrlMonikerFile::OnFailed(int32_t, std::string_view)
{
    Fail();
    m_closed.store(true, std::memory_order_release);
}

void CUrlMonikerFile::OnOutOfMemory(int32_t requestId, std::string_view)
{
    // The URL as the console shows it: the downloader's may carry credentials.
    ReportOutOfMemory(m_browserKey, "the download of", m_reportedUrl);
    OnFailed(requestId, {});
}

} // namespace orbisk::control

#include "core/MessageIds.h"
#include "core/Url.h"
#include "engine/HeadlessHost.h"
#include "loading/DecodeComponent.h"
#include "loading/ImageRecord.h"
#include "loading/UrlLoaderComponent.h"
#include "platform/sys/SyncHandle.h"
#include "platform/sys/Thread.h"
#include "runtime/LoadMessages.h"
#include "runtime/MwSystem.h"
#include "runtime/UIComponent.h"
#include "runtime/UIShellWindow.h"
#include "tests/support/PrivateTmpdir.h"
#include "tests/support/TestEngine.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestHttpServer.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace orbisk {
namespace {

std::string ImageFile(std::string_view name)
{
    std::ifstream in(test::DataDir() + "/loading/images/" + std::string(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A host that records the downloads asked of it and serves none; once told to, it starts each
// download it is asked for (and counts those not ended yet) without sending anything of it. UI
// thread.
class RecordingHost : public HeadlessHost {
public:
    bool FetchUrl(BrowserKey browserKey, std::string_view url, bool, const void* entry) override
    {
        fetches.emplace_back(url);
        entries.push_back(entry);
        if (startFetches) {
            const int32_t requestId = m_nextId++;
            {
                std::lock_guard lock(m_lock);
                m_started.push_back(requestId);
                m_mostUnended = std::max(m_mostUnended, m_started.size());
            }
            MwSystem::Instance()->Get<UrlLoaderComponent>()->Post<LoaderRequests::DownloadStarted>(
                browserKey, url, requestId);
        }
        return true;
    }
    void CancelFetch(BrowserKey, int32_t requestId) override
    {
        std::lock_guard lock(m_lock);
        m_cancels.push_back(requestId);
        std::erase(m_started, requestId);
    }
    std::vector<int32_t> Cancels()
    {
        std::lock_guard lock(m_lock);
        return m_cancels;
    }
    // The most downloads that this host started by itself and had not been asked to end, at once.
    std::size_t MostUnended()
    {
        std::lock_guard lock(m_lock);
        return m_mostUnended;
    }
    std::vector<std::string> fetches;
    // The loader's entries, to hand back as downloads that did not start.
    std::vector<const void*> entries;
    bool startFetches = false;

private:
    std::mutex m_lock;
    std::vector<int32_t> m_cancels;
    int32_t m_nextId = 20001;
    std::vector<int32_t> m_started;
    std::size_t m_mostUnended = 0;
};

// Where the answers go, as the browser and compile components receive them.
class Collector : public MwComponent {
public:
    Collector();

    void OnAnswer(MwMessage* answer)
    {
        std::lock_guard lock(m_lock);
        m_answers.emplace_back(answer);
        arrived.Set();
    }
    std::vector<RefPtr<MwMessage>> Answers()
    {
        std::lock_guard lock(m_lock);
        return m_answers;
    }
    // The answers so far, which the collector holds no longer.
    std::vector<RefPtr<MwMessage>> TakeAnswers()
    {
        std::lock_guard lock(m_lock);
        return std::exchange(m_answers, {});
    }
    template <typename Answer> std::vector<Answer*> AnswersOf()
    {
        std::vector<Answer*> found;
        for (const RefPtr<MwMessage>& answer : Answers()) {
            if (auto* typed = As<Answer>(answer.Get()))
                found.push_back(typed);
        }
        return found;
    }
    WaitableEvent arrived;

private:
    static const HandlerEntry kHandlers[];
    std::mutex m_lock;
    std::vector<RefPtr<MwMessage>> m_answers;
};

const MwComponent::HandlerEntry Collector::kHandlers[] = {
    { &DataChunk::kTypeId, MwHandlerOf<&Collector::OnAnswer> },
    { &DecodeResult::kTypeId, MwHandlerOf<&Collector::OnAnswer> },
    { &FileReady::kTypeId, MwHandlerOf<&Collector::OnAnswer> },
    { &RawDataResult::kTypeId, MwHandlerOf<&Collector::OnAnswer> },
};

Collector::Collector()
{
    SetHandlerTable(kHandlers);
}

// A cookie of the test's own per request, to tell the answers apart.
struct Cookie : MwObject {
    ORBISK_TYPE(Cookie, MwObject)
};

// The engine's components with one registered control, its downloads served by a host running
// on the test's thread as the UI thread.
class UrlLoadingTest : public testing::Test {
protected:
    // The recording host, or the headless host that really downloads.
    explicit UrlLoadingTest(bool recording)
        : m_host(recording ? m_recording : m_headless)
    {
        StartSystem();
        m_ui = MwSystem::Instance()->GetUIComponent();
        m_ui->SetHost(&m_host);
        m_ui->AttachUIThread();
        Loader().Call<LoaderRequests::RegisterControl>(&m_key);
        m_collector.Start();
    }
    ~UrlLoadingTest() override
    {
        Unregister();
        m_ui->DetachUIThread();
        m_ui->SetHost(nullptr);
        StopSystem();
        m_collector.PostQuit();
        m_collector.Join();
    }

    void Unregister()
    {
        if (m_registered)
            Loader().Call<LoaderRequests::UnregisterControl>(&m_key);
        m_registered = false;
    }
    static UrlLoaderComponent& Loader() { return *MwSystem::Instance()->Get<UrlLoaderComponent>(); }
    static DecodeComponent& Decoder() { return *MwSystem::Instance()->Get<DecodeComponent>(); }
    // Waits, running the UI side, until done holds; false after ten seconds.
    bool WaitFor(const std::function<bool()>& done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            m_collector.arrived.Reset();
            if (done())
                break;
            (void)m_collector.arrived.WaitTimeout(100, true);
        }
        return true;
    }
    // The answers to one request (its cookie), once its final one has come.
    std::vector<MwMessage*> AnswersTo(MwObject* cookie)
    {
        std::vector<MwMessage*> answers;
        for (const RefPtr<MwMessage>& answer : m_collector.Answers()) {
            auto* request = As<MwMessage>(answer->GetCookie());
            if (answer->GetCookie() == cookie || (request && request->GetCookie() == cookie))
                answers.push_back(answer.Get());
        }
        return answers;
    }
    static bool IsFinal(const MwMessage* answer)
    {
        if (const auto* chunk = As<const DataChunk>(answer))
            return chunk->GetStatus() < 0;
        if (const auto* result = As<const DecodeResult>(answer))
            return !result->IsPartial();
        return true;
    }
    bool WaitForFinal(MwObject* cookie)
    {
        return WaitFor([&] {
            std::vector<MwMessage*> answers = AnswersTo(cookie);
            return !answers.empty() && IsFinal(answers.back());
        });
    }
    // Asks for a resource and waits for its last answer.
    MwMessage* Decode(const std::string& url, DecodeUsage usage)
    {
        m_cookies.emplace_back(new Cookie);
        PostOpForAnswers<DecodeRequests::Decode>(
            Decoder(), &m_collector, m_cookies.back().Get(), &m_key, url, usage);
        if (!WaitForFinal(m_cookies.back().Get()))
            return nullptr;
        return AnswersTo(m_cookies.back().Get()).back();
    }

    int m_key = 0;
    bool m_registered = true;
    RecordingHost m_recording;
    HeadlessHost m_headless;
    HeadlessHost& m_host;
    UIComponent* m_ui = nullptr;
    Collector m_collector;
    std::vector<RefPtr<Cookie>> m_cookies;
};

class UrlLoaderTest : public UrlLoadingTest {
protected:
    UrlLoaderTest()
        : UrlLoadingTest(true)
    {
    }
};

std::string BytesOf(const DataChunk& chunk)
{
    auto* self = const_cast<DataChunk*>(&chunk);
    std::unique_ptr<uint8_t[]> data = self->TakeData();
    return data ? std::string(reinterpret_cast<const char*>(data.get()), chunk.GetLength())
                : std::string();
}

// The world the control started on its own is handed, held-back pieces first and in order, to
// the first stream request for its URL; pieces before the content type keep the guess.
TEST_F(UrlLoaderTest, AControlStartedDownloadGoesInOrderToTheRequestThatComesLater)
{
    const std::string url = "http://example.test/world.wrl";
    const auto piece = [](std::string_view text) {
        auto bytes = std::make_unique<uint8_t[]>(text.size());
        std::memcpy(bytes.get(), text.data(), text.size());
        return bytes;
    };
    Loader().Post<LoaderRequests::DownloadStarted>(&m_key, url, 7001);
    Loader().Post<LoaderRequests::DataAvailable>(&m_key, 7001, piece("ab"), 2, nullptr);
    Loader().Post<LoaderRequests::DataAvailable>(&m_key, 7001, nullptr, 0, nullptr);
    Loader().Post<LoaderRequests::ContentType>(&m_key, 7001, "x-world/x-vrml");
    Loader().Post<LoaderRequests::DataAvailable>(&m_key, 7001, piece("cd"), 2, nullptr);
    Loader().Post<LoaderRequests::DownloadDone>(&m_key, 7001);

    RefPtr<Cookie> cookie(new Cookie);
    PostOpForAnswers<LoaderRequests::StreamUrl>(Loader(), &m_collector, cookie.Get(), &m_key, url);
    ASSERT_TRUE(WaitForFinal(cookie.Get()));
    std::vector<MwMessage*> answers = AnswersTo(cookie.Get());
    ASSERT_EQ(answers.size(), 3u);
    auto* first = As<DataChunk>(answers[0]);
    auto* second = As<DataChunk>(answers[1]);
    auto* end = As<DataChunk>(answers[2]);
    ASSERT_TRUE(first && second && end);
    EXPECT_EQ(first->GetStatus(), 0);
    EXPECT_EQ(BytesOf(*first), "ab");
    EXPECT_EQ(second->GetStatus(), 1);
    EXPECT_EQ(BytesOf(*second), "cd");
    EXPECT_EQ(end->GetStatus(), ChunkBytes::kEndOfData);
    EXPECT_EQ(first->GetContentType(), int32_t(ContentType::Vrml));
    EXPECT_EQ(second->GetContentType(), int32_t(ContentType::Vrml));

    // The download is over: a second request downloads the URL anew.
    PostOpForAnswers<LoaderRequests::StreamUrl>(Loader(), &m_collector, nullptr, &m_key, url);
    ASSERT_TRUE(WaitFor([&] { return !m_recording.fetches.empty(); }));
    EXPECT_EQ(m_recording.fetches[0], url);
}

TEST_F(UrlLoaderTest, DataUrlsAreAnsweredAsStreams)
{
    struct Case {
        std::string url;
        std::string bytes;
        int32_t contentType;
        bool fails;
    };
    const Case cases[] = {
        { "data:,A%42C%4", "ABC%4", int32_t(ContentType::Other), false },
        { "data:image/gif;base64,R0lGODlh", "GIF89a", int32_t(ContentType::Gif), false },
        // The first parameter is no base64 flag: the data is text, the type runs to the comma.
        { "data:text/plain;charset=x;base64,a%zzb", "a%zzb", int32_t(ContentType::Other), false },
        { "data:model/vrml,%23VRML", "#VRML", int32_t(ContentType::Vrml), false },
        { "data:text/plain", "", 0, true },
    };
    std::vector<RefPtr<Cookie>> cookies;
    for (const Case& c : cases) {
        cookies.emplace_back(new Cookie);
        PostOpForAnswers<LoaderRequests::StreamUrl>(
            Loader(), &m_collector, cookies.back().Get(), &m_key, c.url);
    }
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        ASSERT_TRUE(WaitForFinal(cookies[i].Get())) << c.url;
        std::vector<MwMessage*> answers = AnswersTo(cookies[i].Get());
        auto* last = As<DataChunk>(answers.back());
        ASSERT_TRUE(last);
        EXPECT_EQ(last->GetContentType(), c.contentType) << c.url;
        if (c.fails) {
            EXPECT_EQ(answers.size(), 1u);
            EXPECT_EQ(last->GetStatus(), ChunkBytes::kFailure);
            continue;
        }
        ASSERT_EQ(answers.size(), 2u) << c.url;
        EXPECT_EQ(BytesOf(*As<DataChunk>(answers[0])), c.bytes) << c.url;
        EXPECT_EQ(last->GetStatus(), ChunkBytes::kEndOfData);
    }
    // "DATA:" is no data: URL: it is downloaded.
    PostOpForAnswers<LoaderRequests::StreamUrl>(Loader(), &m_collector, nullptr, &m_key, "DATA:,x");
    ASSERT_TRUE(WaitFor([&] { return !m_recording.fetches.empty(); }));
}

// A data: URL wanted as a file is answered with its bytes in memory, named by the URL, and makes
// no file: asked for again while an answer holds its bytes, the URL gets the same ones. They stay,
// after their control too, for as long as answers hold them, and the loader keeps none of them.
TEST_F(UrlLoaderTest, ADataUrlAsAFileIsItsBytesWhileItsAnswersHoldThem)
{
    const test::PrivateTmpdir folder;
    struct Case {
        const char* url;
        std::string_view bytes;
        ContentType contentType;
    };
    const Case cases[] = {
        { "data:audio/wav;base64,UklGRg==", "RIFF", ContentType::Wav },
        { "data:audio/wav;base64,UklGRg==", "RIFF", ContentType::Wav },
        { "data:audio/mid,MThd", "MThd", ContentType::Midi },
        { "data:audio/wav,", "", ContentType::Wav },
    };
    std::vector<RefPtr<Cookie>> cookies;
    for (const Case& c : cases) {
        cookies.emplace_back(new Cookie);
        PostOpForAnswers<LoaderRequests::FileUrl>(
            Loader(), &m_collector, cookies.back().Get(), &m_key, c.url);
    }
    const auto text = [](const FileReady& file) {
        const std::vector<uint8_t>& bytes = *file.GetBytes();
        return std::string(bytes.begin(), bytes.end());
    };
    std::vector<RefPtr<FileReady>> files;
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].url);
        ASSERT_TRUE(WaitForFinal(cookies[i].Get()));
        auto* file = As<FileReady>(AnswersTo(cookies[i].Get()).back());
        ASSERT_TRUE(file && file->GetBytes());
        EXPECT_EQ(file->GetFileName().View(), cases[i].url);
        EXPECT_EQ(file->GetContentType(), int32_t(cases[i].contentType));
        EXPECT_EQ(text(*file), cases[i].bytes);
        files.emplace_back(file);
    }
    EXPECT_EQ(files[0]->GetBytes(), files[1]->GetBytes());
    EXPECT_NE(files[0]->GetBytes(), files[2]->GetBytes());
    EXPECT_EQ(folder.Names(), 0);
    EXPECT_EQ(folder.HeldFiles(), 0);

    const std::weak_ptr<const std::vector<uint8_t>> wav = files[0]->GetBytes();
    const std::weak_ptr<const std::vector<uint8_t>> midi = files[2]->GetBytes();
    m_collector.TakeAnswers();
    Unregister();
    EXPECT_EQ(text(*files[0]), "RIFF");
    files.erase(files.begin(), files.begin() + 2);
    EXPECT_TRUE(wav.expired());
    EXPECT_FALSE(midi.expired());
    files.clear();
    // A later answer has passed through the loader and the collector: neither holds anything of
    // the earlier ones.
    RefPtr<Cookie> later(new Cookie);
    PostOpForAnswers<LoaderRequests::StreamUrl>(
        Loader(), &m_collector, later.Get(), &m_key, "data:,x");
    ASSERT_TRUE(WaitForFinal(later.Get()));
    EXPECT_TRUE(midi.expired());
    EXPECT_EQ(folder.Names(), 0);
}

// A host escapes a local file's name before the loader undoes the escapes: whatever the name
// holds comes back as it was, a '%' that looks like an escape included.
TEST(UrlLoaderNamesTest, AnEscapedFileNameDecodesToItself)
{
    for (std::string_view name : { "/worlds/plain.wrl", "/a%41b.wrl", "/100%", "/%", "/%%25%2",
             "/tab%09 and space.wrl", "" }) {
        SCOPED_TRACE(name);
        EXPECT_EQ(DecodePercentEscapes(UrlLoaderComponent::EscapePercent(name)), name);
    }
}

// The headless host answers anchor navigation's question: a local file by its extension, a web
// resource by asking its server; what is not there, or is no regular file, is said so.
TEST(HeadlessHostTest, AnswersTheContentTypesOfLocalFilesAndWebResources)
{
    test::TestHttpServer server;
    server.Serve("/next", { "#VRML V2.0 utf8\n", "x-world/x-vrml" });
    test::TemporaryDirectory directory;
    const std::string nextPath = directory.Write("next.wrl", "#VRML V2.0 utf8\n");
    const std::string local = FileUrlOfPath(nextPath);
    const std::string folder = local.substr(0, local.size() - 8);
    directory.MakeFifo("fifo.wrl");
    std::filesystem::create_directory(std::filesystem::path(nextPath).parent_path() / "folder.wrl");
    struct Case {
        std::string url;
        std::optional<std::string> type;
        LinkFailure failure = LinkFailure::None;
    };
    const Case cases[] = {
        { server.Url("/next"), "x-world/x-vrml" },
        { server.Url("/missing"), std::nullopt, LinkFailure::NotFound },
        { local, "model/vrml" },
        { folder + "gone.wrl", std::nullopt, LinkFailure::NotFound },
        { folder + "fifo.wrl", std::nullopt, LinkFailure::NotAFile },
        { folder + "folder.wrl", std::nullopt, LinkFailure::NotAFile },
        { "mailto:someone@example.test", std::nullopt },
    };
    HeadlessHost host;
    const std::atomic<bool> stop { false };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const LinkQuestion question = host.AskAboutLink(nullptr, c.url);
        ASSERT_TRUE(question);
        const LinkProbe probe = question(stop);
        EXPECT_EQ(probe.contentType, c.type);
        EXPECT_EQ(probe.failure, c.failure);
    }
}

// The control's window as far as the loading animation goes. UI thread.
class AnimationWindow : public UIShellWindow {
public:
    explicit AnimationWindow(BrowserKey browserKey)
        : m_browserKey(browserKey)
    {
    }
    BrowserKey GetHost() const override { return m_browserKey; }
    WindowHandle GetWindowHandle() const override { return this; }
    void ShowConsoleSeverity(int) override { }
    void AnimateLogo(bool on) override { changes.push_back(on); }

    std::vector<bool> changes;

private:
    BrowserKey m_browserKey;
};

// The animation runs from a control's first download to its last, however many overlap; a
// download that the control refuses to start stays listed, but no longer counts as loading.
TEST_F(UrlLoaderTest, TheLoadingAnimationRunsWhileTheControlDownloads)
{
    AnimationWindow window(&m_key);
    m_ui->RegisterUIWindow(&window, nullptr);
    const auto changesAre = [&](std::vector<bool> expected) {
        return WaitFor([&] { return window.changes == expected; });
    };
    PostOpForAnswers<LoaderRequests::StreamUrl>(
        Loader(), &m_collector, nullptr, &m_key, "http://example.test/a.wrl");
    PostOpForAnswers<LoaderRequests::StreamUrl>(
        Loader(), &m_collector, nullptr, &m_key, "http://example.test/b.gif");
    ASSERT_TRUE(WaitFor([&] { return m_recording.fetches.size() == 2; }));
    EXPECT_TRUE(changesAre({ true }));

    Loader().Post<LoaderRequests::DownloadStarted>(&m_key, m_recording.fetches[0], 8001);
    Loader().Post<LoaderRequests::DownloadDone>(&m_key, 8001);
    ASSERT_TRUE(WaitFor([&] { return m_collector.AnswersOf<DataChunk>().size() == 1; }));
    Loader().Post<LoaderRequests::DownloadNotStarted>(m_recording.entries[1]);
    EXPECT_TRUE(changesAre({ true, false }));

    PostOpForAnswers<LoaderRequests::StreamUrl>(
        Loader(), &m_collector, nullptr, &m_key, "http://example.test/c.png");
    EXPECT_TRUE(changesAre({ true, false, true }));
    Unregister();
    EXPECT_TRUE(changesAre({ true, false, true, false }));
    m_ui->UnregisterUIWindow(&window);
}

// Resources from a local web server, as the decode component gets them for its usages.
class DecodeComponentTest : public UrlLoadingTest {
protected:
    DecodeComponentTest()
        : UrlLoadingTest(false)
    {
    }
    size_t PartialCount()
    {
        size_t count = 0;
        for (MwMessage* answer : AnswersTo(m_cookies.back().Get()))
            count += As<DecodeResult>(answer) && !IsFinal(answer);
        return count;
    }

    test::TestHttpServer m_server;
};

TEST_F(DecodeComponentTest, ImagesArriveAsPartialResultsThenOneFinalRecord)
{
    struct Case {
        std::string path;
        std::string file;
        std::string mimeType;
        bool decodes;
    };
    const Case cases[] = {
        { "/scene.png", "scene-rgb.png", "image/png", true },
        { "/scene.jpg", "scene.jpg", "image/jpeg", true },
        // No type reported: the extension stands for it.
        { "/scene.gif", "scene-interlaced.gif", "", true },
        { "/scene.bmp", "scene-24.bmp", "image/bmp", true },
        // An error page's type, and one that names an image the bytes are not.
        { "/page.gif", "scene.gif", "text/html", false },
        { "/wrong.png", "scene.jpg", "image/png", false },
        { "/missing.png", "", "", false },
    };
    for (const Case& c : cases) {
        if (!c.file.empty())
            m_server.Serve(c.path, { ImageFile(c.file), c.mimeType });
    }
    for (const Case& c : cases) {
        auto* result = As<DecodeResult>(Decode(m_server.Url(c.path), DecodeUsage::Image));
        ASSERT_TRUE(result) << c.path;
        ASSERT_EQ(result->GetImage() != nullptr, c.decodes) << c.path;
        if (!c.decodes)
            continue;
        EXPECT_GT(result->GetImage()->width, 0);
    }
    // An image in a data: URL takes the same way.
    auto* gif = As<DecodeResult>(
        Decode("data:image/gif;base64,R0lGODlhAQABAIAAAP///wAAACwAAAAAAQABAAACAkQBADs=",
            DecodeUsage::Image));
    ASSERT_TRUE(gif && gif->GetImage());
    EXPECT_EQ(gif->GetImage()->width, 1);
}

// A decoder's snapshots go out at most once an interval: a picture that comes sooner is copied
// once, as the final record.
TEST_F(DecodeComponentTest, PartialImagesArePacedByTheInterval)
{
    m_server.Serve("/scene.jpg", { ImageFile("scene.jpg"), "image/jpeg" });
    for (const double interval : { 0.0, 1000.0 }) {
        SCOPED_TRACE(interval);
        Decoder().SetPartialImageInterval(interval);
        auto* result = As<DecodeResult>(Decode(m_server.Url("/scene.jpg"), DecodeUsage::Image));
        ASSERT_TRUE(result && result->GetImage());
        // The 61-row picture's points follow rows 13, 25, 37 and 49.
        EXPECT_EQ(PartialCount(), interval == 0.0 ? 4u : 0u);
    }
}

// Each usage gets its one kind of answer; a poster that waits gets only the final image.
TEST_F(DecodeComponentTest, EachUsageGetsItsAnswer)
{
    const std::string wave = "RIFF\x04\0\0\0WAVE";
    m_server.Serve("/code.js", { "print(1)", "application/x-javascript" });
    m_server.Serve("/Code.class", { std::string("\xCA\xFE\xBA\xBE", 4), "application/java" });
    const std::string mesh("xof 0302bin 0032\0\x1F\x8B", 19);
    m_server.Serve("/square.x", { mesh, "model/x-file" });
    m_server.Serve("/ding.wav", { wave, "audio/wav" });
    m_server.Serve("/ding.png", { wave, "image/png" });
    m_server.Serve("/scene.png", { ImageFile("scene-rgb.png"), "image/png" });

    auto* script = As<RawDataResult>(Decode(m_server.Url("/code.js"), DecodeUsage::Script));
    ASSERT_TRUE(script && script->GetData());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(script->GetData()), script->GetLength()),
        std::string("print(1)", 9));
    auto* java = As<RawDataResult>(Decode(m_server.Url("/Code.class"), DecodeUsage::Java));
    ASSERT_TRUE(java);
    EXPECT_EQ(java->GetLength(), 4);
    // A mesh file comes whole and unchanged; one that cannot be had comes with no bytes.
    auto* meshFile = As<RawDataResult>(Decode(m_server.Url("/square.x"), DecodeUsage::DirectX));
    ASSERT_TRUE(meshFile && meshFile->GetData());
    EXPECT_EQ(
        std::string(reinterpret_cast<const char*>(meshFile->GetData()), meshFile->GetLength()),
        mesh);
    auto* noMesh = As<RawDataResult>(Decode(m_server.Url("/missing.x"), DecodeUsage::DirectX));
    ASSERT_TRUE(noMesh);
    EXPECT_EQ(noMesh->GetData(), nullptr);

    // Sounds come as local files.
    auto* sound = As<FileReady>(Decode(m_server.Url("/ding.wav"), DecodeUsage::Sound));
    ASSERT_TRUE(sound);
    EXPECT_EQ(ReadFile(std::string(sound->GetFileName().View())), wave);
    auto* notSound = As<FileReady>(Decode(m_server.Url("/ding.png"), DecodeUsage::Sound));
    ASSERT_TRUE(notSound);
    EXPECT_TRUE(notSound->GetFileName().IsEmpty());

    auto* image = As<DecodeResult>(Decode(m_server.Url("/scene.png"), DecodeUsage::Image));
    ASSERT_TRUE(image);
    EXPECT_FALSE(image->IsPartial());
    EXPECT_TRUE(image->GetImage());
}

// Without room for its decode job's thread a resource fails at once, and the console says what
// could not start and why.
TEST_F(DecodeComponentTest, AJobWhoseThreadCannotStartIsReportedAndItsRequestFailsAtOnce)
{
    test::ReportLog::Clear();
    Thread::FailNextStarts(1);
    auto* answer = As<DataChunk>(Decode("data:model/vrml,%23VRML V2.0 utf8", DecodeUsage::Vrml));
    Thread::FailNextStarts(0);
    ASSERT_TRUE(answer) << "answered";
    EXPECT_EQ(answer->GetStatus(), ChunkBytes::kFailure);
    const std::vector<test::KeptReport> reports = test::ReportLog::Kept();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].id, kMsgThreadNotStarted);
    EXPECT_EQ(reports[0].severity, kSeverityError);
    ASSERT_EQ(reports[0].arguments.size(), 2u);
    EXPECT_EQ(reports[0].arguments[0], "a decode job");
    EXPECT_FALSE(reports[0].arguments[1].empty()) << "the system's reason";

    // The next job starts as usual.
    auto* later = As<DataChunk>(Decode("data:model/vrml,%23VRML V2.0 utf8", DecodeUsage::Vrml));
    ASSERT_TRUE(later);
    EXPECT_NE(later->GetStatus(), ChunkBytes::kFailure);
}

// A large local world reaches its reader in order, and the host never has more than its limit of
// it on the way: the rest waits in the file until the reader has taken what came.
TEST_F(DecodeComponentTest, ALocalWorldStreamsNoFurtherAheadThanItsReader)
{
    constexpr int64_t kLimit = HeadlessHost::kMaxBytesInFlight;
    // A reader holds its last block of input while it fills the next.
    constexpr int64_t kSlack = 64 * 1024;
    std::string world = "#VRML V2.0 utf8\n";
    for (int i = 0; world.size() < std::size_t(3 * kLimit); ++i)
        world += "Transform { translation " + std::to_string(i) + " 0 0 }\n";
    const std::filesystem::path path = std::filesystem::temp_directory_path()
        / ("orbisk-stream-" + std::to_string(::getpid()) + ".wrl");
    std::ofstream(path, std::ios::binary) << world;
    const std::string url = "file://" + path.string();

    RefPtr<Cookie> cookie(new Cookie);
    PostOpForAnswers<DecodeRequests::Decode>(
        Decoder(), &m_collector, cookie.Get(), &m_key, url, DecodeUsage::Vrml);
    std::string received;
    int64_t mostHeld = 0;
    bool ended = false;
    while (!ended) {
        // The collector holds every chunk it got: the host stops once its limit is out, and goes
        // on when no more than half of it is left. The test takes what came once that half has
        // come: waiting for more could wait for ever, since the host may have stopped with just
        // over half out while the rest of a take was still being given back.
        int64_t held = 0;
        ASSERT_TRUE(WaitFor([&] {
            held = 0;
            for (const RefPtr<MwMessage>& answer : m_collector.Answers()) {
                const auto* chunk = As<DataChunk>(answer.Get());
                ended = ended || (chunk && chunk->GetStatus() < 0);
                held += chunk ? chunk->GetLength() : 0;
            }
            return ended || held >= kLimit / 2;
        })) << received.size()
            << " bytes came, " << held << " held";
        for (const RefPtr<MwMessage>& answer : m_collector.TakeAnswers()) {
            if (auto* chunk = As<DataChunk>(answer.Get()))
                received += BytesOf(*chunk);
        }
        mostHeld = std::max(mostHeld, held);
    }
    EXPECT_LE(mostHeld, kLimit + kSlack);
    EXPECT_TRUE(received == world) << received.size() << " of " << world.size() << " bytes";

    // A reader that stops taking leaves the host waiting until it goes with the system.
    PostOpForAnswers<DecodeRequests::Decode>(
        Decoder(), &m_collector, cookie.Get(), &m_key, url, DecodeUsage::Vrml);
    ASSERT_TRUE(WaitFor([&] { return m_collector.Answers().size() > 1; }));
    std::filesystem::remove(path);
}

// The engine stops while downloads still fail into the URL loader, and the host goes after it
// with its downloader: nothing reaches a component that is gone (the sanitizer builds check).
TEST_F(DecodeComponentTest, TheEngineStopsWhileDownloadsFailIntoTheLoader)
{
    for (int i = 0; i < 200; ++i) {
        PostOpForAnswers<DecodeRequests::Decode>(Decoder(), &m_collector, nullptr, &m_key,
            m_server.Url("/missing" + std::to_string(i)),
            i % 2 ? DecodeUsage::Sound : DecodeUsage::Image);
    }
    ASSERT_TRUE(WaitFor([&] { return !m_collector.Answers().empty(); }));
}

class DecodeLimitTest : public UrlLoaderTest { };

// At most four resources stream at once; the fifth starts when one of them ends.
TEST_F(DecodeLimitTest, FiveImageRequestsKeepFourDecoding)
{
    for (int i = 0; i < 5; ++i) {
        PostOpForAnswers<DecodeRequests::Decode>(Decoder(), &m_collector, nullptr, &m_key,
            "http://example.test/" + std::to_string(i) + ".gif", DecodeUsage::Image);
    }
    ASSERT_TRUE(WaitFor([&] { return m_recording.fetches.size() == 4; }));
    // A local sound, which waits in a line of its own, passes through both components after
    // them, then the UI side's queue: no fifth fetch is on its way.
    ASSERT_TRUE(As<FileReady>(Decode("data:audio/wav,RIFF", DecodeUsage::Sound)));
    (void)m_collector.arrived.WaitTimeout(50, true);
    EXPECT_EQ(m_recording.fetches.size(), 4u);
    // The first download fails: its request is answered and the fifth is fetched.
    Loader().Post<LoaderRequests::DownloadStarted>(&m_key, m_recording.fetches[0], 9001);
    Loader().Post<LoaderRequests::DownloadFailed>(&m_key, 9001);
    ASSERT_TRUE(WaitFor([&] { return m_recording.fetches.size() == 5; }));
    EXPECT_EQ(m_recording.fetches[4], "http://example.test/4.gif");
    ASSERT_TRUE(WaitFor([&] { return !m_collector.AnswersOf<DecodeResult>().empty(); }));
    EXPECT_FALSE(m_collector.AnswersOf<DecodeResult>()[0]->GetImage());
}

// A browser's loads wait in a line for each kind and source (this machine or one server), four
// under way from each: five images from a server take four places and the fifth waits, while the
// browser's local images and worlds, its worlds, sounds and meshes from the server, its images
// from another server, the same host at another port and by another scheme, and a second
// browser's image start at once; a host named in other letters is the same server. The image in
// line starts when a place of its own line frees.
TEST_F(DecodeLimitTest, EachKindAndSourceOfABrowsersLoadsHasFourPlaces)
{
    int other = 0;
    Loader().Call<LoaderRequests::RegisterControl>(&other);
    const auto ask = [&](BrowserKey browserKey, const std::string& url, DecodeUsage usage) {
        PostOpForAnswers<DecodeRequests::Decode>(
            Decoder(), &m_collector, nullptr, browserKey, url, usage);
    };
    for (int i = 0; i < 5; ++i)
        ask(&m_key, "http://example.test/" + std::to_string(i) + ".png", DecodeUsage::Image);
    ASSERT_TRUE(WaitFor([&] { return m_recording.fetches.size() == 4; }));
    struct Beside {
        BrowserKey browserKey;
        std::string url;
        DecodeUsage usage;
    };
    const Beside beside[] = {
        { &m_key, "file:///nowhere/local.png", DecodeUsage::Image },
        { &m_key, "file:///nowhere/local.wrl", DecodeUsage::Vrml },
        { &m_key, "http://example.test/world.wrl", DecodeUsage::Vrml },
        { &m_key, "http://example.test/clip.wav", DecodeUsage::Sound },
        { &m_key, "http://example.test/mesh.x", DecodeUsage::DirectX },
        { &m_key, "http://other.test/image.png", DecodeUsage::Image },
        { &m_key, "http://example.test:8080/port.png", DecodeUsage::Image },
        { &m_key, "https://example.test/scheme.png", DecodeUsage::Image },
        { &other, "http://example.test/other.png", DecodeUsage::Image },
    };
    for (const Beside& load : beside)
        ask(load.browserKey, load.url, load.usage);
    ask(&m_key, "http://EXAMPLE.test/5.png", DecodeUsage::Image);
    ASSERT_TRUE(WaitFor([&] { return m_recording.fetches.size() == 4 + std::size(beside); }));
    for (size_t i = 0; i < std::size(beside); ++i)
        EXPECT_EQ(m_recording.fetches[4 + i], beside[i].url);
    // One of the first browser's images fails: the first in line starts.
    Loader().Post<LoaderRequests::DownloadStarted>(&m_key, m_recording.fetches[1], 9001);
    Loader().Post<LoaderRequests::DownloadFailed>(&m_key, 9001);
    ASSERT_TRUE(WaitFor([&] { return m_recording.fetches.size() == 5 + std::size(beside); }));
    EXPECT_EQ(m_recording.fetches.back(), "http://example.test/4.png");
    ASSERT_TRUE(As<FileReady>(Decode("data:audio/wav,RIFF", DecodeUsage::Sound)));
    (void)m_collector.arrived.WaitTimeout(50, true);
    EXPECT_EQ(m_recording.fetches.size(), 5 + std::size(beside))
        << "the one in other letters waits";
    Loader().Call<LoaderRequests::UnregisterControl>(&other);
}

// A browser's loads of one kind from servers run four from each server and twelve in all: of
// five images from each of five servers, three servers' four start, while a local image, a world
// from a server held back and a second browser's image from it start beside them. A place that
// frees goes to the servers held back in turn, in the order they were held back, the server that
// freed it behind them.
TEST_F(DecodeLimitTest, TheServersOfAKindTakeTwelvePlacesInTurn)
{
    int other = 0;
    Loader().Call<LoaderRequests::RegisterControl>(&other);
    const auto ask = [&](BrowserKey browserKey, const std::string& url, DecodeUsage usage) {
        PostOpForAnswers<DecodeRequests::Decode>(
            Decoder(), &m_collector, nullptr, browserKey, url, usage);
    };
    const auto image = [](int server, int i) {
        return "http://server" + std::to_string(server) + ".test/" + std::to_string(i) + ".png";
    };
    for (int server = 0; server < 5; ++server) {
        for (int i = 0; i < 5; ++i)
            ask(&m_key, image(server, i), DecodeUsage::Image);
    }
    const std::string beside[] = { "file:///nowhere/local.png", "http://server4.test/world.wrl",
        "http://server4.test/other.png" };
    ask(&m_key, beside[0], DecodeUsage::Image);
    ask(&m_key, beside[1], DecodeUsage::Vrml);
    ask(&other, beside[2], DecodeUsage::Image);
    ASSERT_TRUE(WaitFor([&] { return m_recording.fetches.size() == 15; }));
    for (size_t i = 0; i < 12; ++i)
        EXPECT_EQ(m_recording.fetches[i], image(int(i / 4), int(i % 4)));
    for (size_t i = 0; i < std::size(beside); ++i)
        EXPECT_EQ(m_recording.fetches[12 + i], beside[i]);
    // Each of the first server's downloads fails in turn, then two of the second's.
    const std::string next[]
        = { image(3, 0), image(4, 0), image(0, 4), image(3, 1), image(4, 1), image(3, 2) };
    for (size_t i = 0; i < std::size(next); ++i) {
        SCOPED_TRACE(i);
        const int32_t id = 9001 + int32_t(i);
        Loader().Post<LoaderRequests::DownloadStarted>(&m_key, m_recording.fetches[i], id);
        Loader().Post<LoaderRequests::DownloadFailed>(&m_key, id);
        ASSERT_TRUE(WaitFor([&] { return m_recording.fetches.size() == 16 + i; }));
        EXPECT_EQ(m_recording.fetches.back(), next[i]);
    }
    Loader().Call<LoaderRequests::UnregisterControl>(&other);
}

// A load whose requester let go of it (it asked for another URL, or its world went) is dropped
// from the line and ended under way: the host is asked to end its download, and its place goes
// to a load that is wanted. A requester that asks again and again keeps the line short.
TEST_F(DecodeLimitTest, ALoadNobodyWantsGivesUpItsPlaceAndItsDownload)
{
    std::vector<RefPtr<LoadWant>> wants;
    const auto ask = [&](const std::string& url) {
        wants.emplace_back(new LoadWant);
        RefPtr<MwLoadTag> tag(new MwLoadTag(&m_key, 0));
        tag->SetWants(wants.back(), nullptr);
        PostOpForAnswers<DecodeRequests::Decode>(
            Decoder(), &m_collector, tag.Get(), &m_key, url, DecodeUsage::Sound);
    };
    for (int i = 0; i < 6; ++i)
        ask("http://example.test/" + std::to_string(i) + ".wav");
    ASSERT_TRUE(WaitFor([&] { return m_recording.fetches.size() == 4; }));
    // Three of the four under way have started; the fourth has not been started by the host yet.
    for (int i = 0; i < 3; ++i)
        Loader().Post<LoaderRequests::DownloadStarted>(&m_key, m_recording.fetches[i], 9101 + i);
    for (int i = 0; i < 5; ++i)
        wants[i]->LetGo();
    ask("http://example.test/6.wav");
    ASSERT_TRUE(WaitFor([&] { return m_recording.fetches.size() == 6; }));
    EXPECT_EQ(m_recording.fetches[4], "http://example.test/5.wav");
    EXPECT_EQ(m_recording.fetches[5], "http://example.test/6.wav");
    ASSERT_TRUE(WaitFor([&] { return m_recording.Cancels().size() == 3; }));
    // The one the host starts only now is ended as it starts, and reported to nobody.
    Loader().Post<LoaderRequests::DownloadStarted>(&m_key, m_recording.fetches[3], 9104);
    ASSERT_TRUE(WaitFor([&] { return m_recording.Cancels().size() == 4; }));
    EXPECT_EQ(m_recording.Cancels(), (std::vector<int32_t> { 9101, 9102, 9103, 9104 }));
    for (int i = 0; i < 4; ++i)
        Loader().Post<LoaderRequests::DownloadFailed>(&m_key, 9101 + i);
    ASSERT_TRUE(As<FileReady>(Decode("data:audio/wav,RIFF", DecodeUsage::Sound)));
    // Nothing but the sound came.
    EXPECT_EQ(m_collector.TakeAnswers().size(), 1u);

    // Of thousands asked one after another, each letting go of the one before, the last is
    // fetched, and the host never has more than the four places' downloads that it has not been
    // asked to end: a load let go before its start keeps its place until then.
    m_recording.startFetches = true;
    for (int i = 0; i < 5000; ++i) {
        if (!wants.empty())
            wants.back()->LetGo();
        ask("http://example.test/loop" + std::to_string(i) + ".wav");
        // The UI side handles what reached it meanwhile, as its own thread does.
        if (i % 10 == 0)
            (void)m_collector.arrived.WaitTimeout(0, true);
    }
    Loader().Post<LoaderRequests::DownloadStarted>(&m_key, m_recording.fetches[5], 9106);
    ASSERT_TRUE(WaitFor([&] {
        return !m_recording.fetches.empty()
            && m_recording.fetches.back() == "http://example.test/loop4999.wav";
    }));
    EXPECT_LE(m_recording.MostUnended(), 4u);
    EXPECT_TRUE(m_collector.Answers().empty());
}

// A load let go before the host started it keeps its place until the host has started it and
// been asked to end it: the next load is fetched only then.
TEST_F(DecodeLimitTest, ALoadLetGoBeforeItsStartKeepsItsPlaceUntilItIsEnded)
{
    std::vector<RefPtr<LoadWant>> wants;
    for (int i = 0; i < 5; ++i) {
        wants.emplace_back(new LoadWant);
        RefPtr<MwLoadTag> tag(new MwLoadTag(&m_key, 0));
        tag->SetWants(wants.back(), nullptr);
        PostOpForAnswers<DecodeRequests::Decode>(Decoder(), &m_collector, tag.Get(), &m_key,
            "http://example.test/" + std::to_string(i) + ".png", DecodeUsage::Image);
        if (i == 3) {
            ASSERT_TRUE(WaitFor([&] { return m_recording.fetches.size() == 4; }));
            for (int j = 0; j < 4; ++j)
                wants[j]->LetGo();
        }
    }
    // Passes through both components after the fifth, then the UI side's queue.
    ASSERT_TRUE(As<FileReady>(Decode("data:audio/wav,RIFF", DecodeUsage::Sound)));
    EXPECT_EQ(m_collector.TakeAnswers().size(), 1u);
    (void)m_collector.arrived.WaitTimeout(50, true);
    EXPECT_EQ(m_recording.fetches.size(), 4u);
    Loader().Post<LoaderRequests::DownloadStarted>(&m_key, m_recording.fetches[2], 9202);
    ASSERT_TRUE(WaitFor([&] { return m_recording.fetches.size() == 5; }));
    EXPECT_EQ(m_recording.fetches[4], "http://example.test/4.png");
    EXPECT_EQ(m_recording.Cancels(), std::vector<int32_t> { 9202 });
    // One the host could not start frees its place as well; nothing is told the asker.
    Loader().Post<LoaderRequests::DownloadNotStarted>(m_recording.entries[0]);
    PostOpForAnswers<DecodeRequests::Decode>(
        Decoder(), &m_collector, nullptr, &m_key, "http://example.test/5.png", DecodeUsage::Image);
    ASSERT_TRUE(WaitFor([&] { return m_recording.fetches.size() == 6; }));
    EXPECT_EQ(m_recording.fetches[5], "http://example.test/5.png");
    EXPECT_TRUE(m_collector.Answers().empty());
}

} // namespace
} // namespace orbisk

#include "loading/CompileComponent.h"

#include "core/BuiltinNodeTypes.h"
#include "core/GroupingNode.h"
#include "core/MFNode.h"
#include "core/MeshDataNode.h"
#include "core/MessageIds.h"
#include "core/NodeKind.h"
#include "core/NodeType.h"
#include "core/ProtoInstance.h"
#include "core/SFString.h"
#include "core/SFVec3f.h"
#include "loading/UrlLoaderComponent.h"
#include "platform/sys/SyncHandle.h"
#include "platform/sys/Thread.h"
#include "runtime/BrowserContext.h"
#include "runtime/BrowserWorkBudget.h"
#include "runtime/CompileService.h"
#include "runtime/LoadMessages.h"
#include "runtime/MwSystem.h"
#include "runtime/UIComponent.h"
#include "tests/support/SceneTexts.h"
#include "tests/support/TestEngine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <type_traits>
#include <vector>

namespace orbisk {
namespace {

// A host that keeps the downloads the engine asks for until the test serves them. UI thread.
class HoldingHost : public UIHost {
public:
    struct Fetch {
        BrowserKey browserKey;
        std::string url;
    };

    void AddConsoleMessage(int, std::string_view, bool) override { }
    WindowHandle GetFocusWindow() const override { return nullptr; }
    WindowHandle GetForegroundWindow() const override { return nullptr; }
    bool FetchUrl(BrowserKey browserKey, std::string_view url, bool, const void*) override
    {
        fetches.push_back({ browserKey, std::string(url) });
        fetched.Set();
        return true;
    }
    void CancelFetch(BrowserKey, int32_t requestId) override
    {
        cancels.push_back(requestId);
        fetched.Set();
    }

    enum class Ending { Done, Failed };
    // Serves a fetch with a text as its whole content, or as what came before its download
    // failed.
    void Serve(const Fetch& fetch, std::string_view text, Ending ending = Ending::Done)
    {
        const int32_t id = Start(fetch);
        Post(fetch, id, text);
        if (ending == Ending::Done)
            Loader()->Post<LoaderRequests::DownloadDone>(fetch.browserKey, id);
        else
            Loader()->Post<LoaderRequests::DownloadFailed>(fetch.browserKey, id);
    }
    // Starts a download, whose pieces the test posts; answers its id.
    int32_t Start(const Fetch& fetch)
    {
        const int32_t id = ++m_lastId;
        Loader()->Post<LoaderRequests::DownloadStarted>(fetch.browserKey, fetch.url, id);
        return id;
    }
    // A piece of the download, with a token that the reader lets go of once it has it.
    void Post(const Fetch& fetch, int32_t id, std::string_view text, MwObject* token = nullptr)
    {
        auto bytes = std::make_unique<uint8_t[]>(text.size());
        std::memcpy(bytes.get(), text.data(), text.size());
        Loader()->Post<LoaderRequests::DataAvailable>(
            fetch.browserKey, id, std::move(bytes), int32_t(text.size()), token);
    }

    std::vector<Fetch> fetches;
    std::vector<int32_t> cancels;
    WaitableEvent fetched;

private:
    static UrlLoaderComponent* Loader() { return MwSystem::Instance()->Get<UrlLoaderComponent>(); }

    int32_t m_lastId = 0;
};

using WorldAnswer = MwAnswer<CompileRequests::CompileUrl>;
using InlineAnswer = MwAnswer<CompileRequests::CompileInline>;

// Where the answers of world and Inline loads go: a component of its own, as the browser component
// is.
class ResultCollector : public MwComponent {
public:
    ResultCollector();
    void OnResult(MwMessage* answer)
    {
        std::lock_guard lock(m_lock);
        m_results.push_back(RefPtr<MwMessage>(answer));
        arrived.Set();
    }
    size_t Count()
    {
        std::lock_guard lock(m_lock);
        return m_results.size();
    }
    // The latest answer of the kind; null when there is none.
    template <typename Answer> RefPtr<Answer> Last()
    {
        std::lock_guard lock(m_lock);
        for (auto it = m_results.rbegin(); it != m_results.rend(); ++it) {
            if (auto* answer = As<Answer>(it->Get()))
                return RefPtr<Answer>(answer);
        }
        return nullptr;
    }
    // Waits (running the UI side) until count answers have come.
    bool WaitForCount(size_t count)
    {
        for (;;) {
            arrived.Reset();
            if (Count() >= count)
                return true;
            if (!arrived.WaitTimeout(10000, true))
                return false;
        }
    }
    WaitableEvent arrived;

private:
    static const HandlerEntry kHandlers[];
    std::mutex m_lock;
    std::vector<RefPtr<MwMessage>> m_results;
};

const MwComponent::HandlerEntry ResultCollector::kHandlers[] = {
    { &WorldAnswer::kTypeId, MwHandlerOf<&ResultCollector::OnResult> },
    { &InlineAnswer::kTypeId, MwHandlerOf<&ResultCollector::OnResult> },
};

ResultCollector::ResultCollector()
{
    SetHandlerTable(kHandlers);
}

// Answers on the compile thread how many jobs run and how many requests wait for one.
class JobCountProbe : public MwSyncRequest {
    ORBISK_TYPE(JobCountProbe, MwSyncRequest)
    JobCountProbe()
        : MwSyncRequest(nullptr, nullptr, &Answer)
    {
    }
    static void Answer(MwComponent& receiver, MwMessage& message)
    {
        auto& compiler = static_cast<CompileComponent&>(receiver);
        auto& probe = static_cast<JobCountProbe&>(message);
        probe.running = compiler.GetRunningJobCount();
        probe.queued = compiler.GetQueuedRequestCount();
        probe.steps = compiler.GetQueueStepCount();
        receiver.Reply(&probe, nullptr);
    }
    size_t running = 0;
    size_t queued = 0;
    uint64_t steps = 0;
};

class CompileComponentTest : public testing::Test {
protected:
    CompileComponentTest()
    {
        StartSystem();
        m_ui = MwSystem::Instance()->GetUIComponent();
        m_ui->SetHost(&m_host);
        m_ui->AttachUIThread();
        Loader().Call<LoaderRequests::RegisterControl>(&m_key);
        m_collector.Start();
    }
    ~CompileComponentTest() override
    {
        Loader().Call<LoaderRequests::UnregisterControl>(&m_key);
        m_ui->DetachUIThread();
        m_ui->SetHost(nullptr);
        StopSystem();
        m_collector.PostQuit();
        m_collector.Join();
    }

    static UrlLoaderComponent& Loader() { return *MwSystem::Instance()->Get<UrlLoaderComponent>(); }
    static CompileComponent& Compiler() { return *MwSystem::Instance()->Get<CompileComponent>(); }
    RefPtr<JobCountProbe> Probe()
    {
        RefPtr<JobCountProbe> probe(new JobCountProbe);
        Compiler().PostAndWait(probe.Get());
        return probe;
    }
    // Waits, running the UI side, until the host was asked for count downloads.
    bool WaitForFetches(size_t count)
    {
        while (m_host.fetches.size() < count) {
            m_host.fetched.Reset();
            if (!m_host.fetched.WaitTimeout(10000, true))
                return false;
        }
        return true;
    }

    int m_key = 0;
    HoldingHost m_host;
    UIComponent* m_ui = nullptr;
    ResultCollector m_collector;
};

TEST_F(CompileComponentTest, FiveLoadsKeepFourJobsAndTheFifthStartsWhenOneEnds)
{
    for (int i = 0; i < 5; ++i) {
        Compiler().PostForAnswer<CompileRequests::CompileUrl>(
            &m_collector, nullptr, &m_key, "file:///world" + std::to_string(i) + ".wrl", i);
    }
    RefPtr<JobCountProbe> probe = Probe();
    EXPECT_EQ(probe->running, 4u);
    EXPECT_EQ(probe->queued, 1u);
    ASSERT_TRUE(WaitForFetches(4));
    EXPECT_EQ(m_host.fetches.size(), 4u);

    // One world arrives: its job compiles it, an execute job builds it, and the fifth request
    // gets the compile job's place.
    m_host.Serve(m_host.fetches[0], "#VRML V2.0 utf8\nGroup { }\n");
    ASSERT_TRUE(WaitForFetches(5));
    EXPECT_EQ(m_host.fetches[4].url, "file:///world4.wrl");
    ASSERT_TRUE(m_collector.arrived.WaitTimeout(10000, true));
    EXPECT_EQ(m_collector.Count(), 1u);
    probe = Probe();
    EXPECT_EQ(probe->running, 4u);
    EXPECT_EQ(probe->queued, 0u);
}

// The mesh-data node of a mesh file's world; null when the scene is not one.
MeshDataNode* MeshOf(Node* scene)
{
    auto* instance = As<ProtoInstance>(scene);
    auto* root = instance && instance->GetBodyNodeCount() == 1
        ? As<GroupingNode>(instance->GetBodyNode(0))
        : nullptr;
    if (!root || root->GetChildren()->GetCount() != 1)
        return nullptr;
    return As<MeshDataNode>(root->GetChildren()->Get1Value(0));
}

// A mesh file takes no compile job: with four worlds compiling and a fifth waiting for a job, an
// Inline's mesh is fetched as soon as the decoder has room and arrives while the four still run.
TEST_F(CompileComponentTest, AMeshFileLoadsWhileFourCompilesRun)
{
    for (int i = 0; i < 5; ++i) {
        Compiler().PostForAnswer<CompileRequests::CompileUrl>(
            &m_collector, nullptr, &m_key, "file:///world" + std::to_string(i) + ".wrl", i);
    }
    Compiler().PostForAnswer<CompileRequests::CompileInline>(
        &m_collector, nullptr, &m_key, "file:///mesh.X", 7, nullptr, nullptr);
    ASSERT_TRUE(WaitForFetches(4));
    RefPtr<JobCountProbe> probe = Probe();
    EXPECT_EQ(probe->running, 4u);
    EXPECT_EQ(probe->queued, 1u) << "the fifth world; the mesh waits for no job";

    // The first world's download ends, and with it its place in the decoder: the mesh's download
    // takes it before the fifth world's job, started when the first world's compile ends, asks.
    m_host.Serve(m_host.fetches[0], "#VRML V2.0 utf8\nGroup { }\n");
    ASSERT_TRUE(WaitForFetches(5));
    ASSERT_EQ(m_host.fetches[4].url, "file:///mesh.X");
    // Binary bytes pass as they are: nothing is inflated or added.
    const std::string file("xof 0302bin 0032\0\x1F\x8B\xFF", 20);
    m_host.Serve(m_host.fetches[4], file);
    ASSERT_TRUE(m_collector.WaitForCount(2));
    RefPtr<InlineAnswer> answer = m_collector.Last<InlineAnswer>();
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(std::get<2>(answer->GetRequest()->GetArguments()), 7) << "the requester's serial";
    MeshDataNode* mesh = MeshOf(answer->GetReply().Get());
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(mesh->GetData()), mesh->GetSize()), file);

    probe = Probe();
    EXPECT_EQ(probe->running, 4u) << "worlds 1 to 4, none of them served";
    EXPECT_EQ(probe->queued, 0u);
    // The mesh's place in the decoder goes to the fifth world.
    ASSERT_TRUE(WaitForFetches(6));
    EXPECT_EQ(m_host.fetches[5].url, "file:///world4.wrl");
}

// A mesh file that cannot be had, is cut short or is empty gives no world, and takes no job.
TEST_F(CompileComponentTest, AMeshFileThatCannotBeReadGivesNoWorld)
{
    struct Case {
        const char* url;
        const char* served;
        HoldingHost::Ending ending;
    };
    const Case cases[] = {
        { "file:///broken.x", "xof 0302txt 0032\nMesh {", HoldingHost::Ending::Failed },
        { "file:///empty.x", "", HoldingHost::Ending::Done },
        // A type other than a mesh file's, even a compressed one.
        { "data:text/plain,not a mesh.x", nullptr, HoldingHost::Ending::Done },
        { "data:application/x-gzip,packed.x", nullptr, HoldingHost::Ending::Done },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const size_t answered = m_collector.Count();
        Compiler().PostForAnswer<CompileRequests::CompileUrl>(
            &m_collector, nullptr, &m_key, std::string(c.url), 0);
        if (c.served) {
            ASSERT_TRUE(WaitForFetches(m_host.fetches.size() + 1));
            m_host.Serve(m_host.fetches.back(), c.served, c.ending);
        }
        ASSERT_TRUE(m_collector.WaitForCount(answered + 1));
        RefPtr<WorldAnswer> answer = m_collector.Last<WorldAnswer>();
        ASSERT_NE(answer, nullptr);
        EXPECT_EQ(answer->GetReply(), nullptr);
        EXPECT_EQ(Probe()->running, 0u);
    }
}

TEST(CompileComponentUrlTest, AUrlEndingInDotXIsAMeshFile)
{
    struct Case {
        std::string_view url;
        bool mesh;
    };
    for (const Case& c : { Case { "file:///a/square.x", true }, { "http://h/SQUARE.X", true },
             { ".x", true }, { "x", false }, { "", false }, { "square.xx", false },
             { "squarex", false }, { "square.x/", false }, { "square.wrl", false } }) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(CompileComponent::IsDirectXFileUrl(c.url), c.mesh);
    }
}

// What a text compiled for a caller without a node limit gave: its scene's root, null when it
// was not answered or did not compile.
RefPtr<Node> CompileText(BrowserKey browserKey, std::string_view text, std::string_view baseUrl)
{
    std::optional<CompiledText> compiled
        = MwSystem::Instance()->Get<CompileComponent>()->Call<CompileRequests::CompileString>(
            browserKey, text, baseUrl, std::nullopt, LibraryWait {});
    return compiled ? compiled->root : nullptr;
}

constexpr std::string_view kShortText = "#VRML V2.0 utf8\nGroup { }\n";

// A compile job that cannot have a thread would never answer: its world, or its text, fails at
// once with nothing fetched, the console names the job, and the next load runs as usual.
TEST_F(CompileComponentTest, AJobWhoseThreadCannotStartIsReportedAndItsLoadFailsAtOnce)
{
    test::ReportLog::Clear();
    Thread::FailNextStarts(1);
    Compiler().PostForAnswer<CompileRequests::CompileUrl>(
        &m_collector, nullptr, &m_key, "file:///no-thread.wrl", 0);
    ASSERT_TRUE(m_collector.arrived.WaitTimeout(10000, true)) << "answered";
    RefPtr<WorldAnswer> answer = m_collector.Last<WorldAnswer>();
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->GetReply(), nullptr) << "with no world";
    Thread::FailNextStarts(1);
    EXPECT_EQ(CompileText(&m_key, kShortText, "file:///base/text.wrl"), nullptr);
    Thread::FailNextStarts(0);

    std::vector<std::string> named;
    for (const test::KeptReport& report : test::ReportLog::Kept()) {
        EXPECT_EQ(report.id, kMsgThreadNotStarted);
        ASSERT_EQ(report.arguments.size(), 2u);
        EXPECT_FALSE(report.arguments[1].empty()) << "the system's reason";
        named.push_back(report.arguments[0]);
    }
    EXPECT_EQ(named,
        std::vector<std::string>({ "the compile job of file:///no-thread.wrl",
            "the compile job of file:///base/text.wrl" }));
    EXPECT_TRUE(m_host.fetches.empty());
    RefPtr<JobCountProbe> probe = Probe();
    EXPECT_EQ(probe->running, 0u);
    EXPECT_EQ(probe->queued, 0u);

    EXPECT_NE(CompileText(&m_key, kShortText, "file:///base/text.wrl"), nullptr);
}

// A text whose EXTERNPROTO names a library not loaded yet waits for it as a world does, and is
// answered with the library's PROTO in its scene.
TEST_F(CompileComponentTest, ATextWaitsForItsLibraries)
{
    RefPtr<Node> made;
    WaitableEvent answered;
    std::thread caller([&] {
        made = CompileText(&m_key, "#VRML V2.0 utf8\nEXTERNPROTO Tall [ ] \"tall.wrl\"\nTall { }\n",
            "file:///base/text.wrl");
        answered.Set();
    });
    const bool fetched = WaitForFetches(1);
    if (fetched) {
        EXPECT_EQ(m_host.fetches[0].url, "file:///base/tall.wrl");
        m_host.Serve(m_host.fetches[0], "#VRML V2.0 utf8\nPROTO Tall [ ] { Transform { } }\n");
    }
    const bool done = answered.WaitTimeout(10000, true);
    caller.join();
    ASSERT_TRUE(fetched && done);
    auto* instance = As<ProtoInstance>(made.Get());
    ASSERT_NE(instance, nullptr);
    auto* group = As<GroupingNode>(instance->GetBodyNode(0));
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->GetChildren()->GetCount(), 1);
    auto* tall = As<ProtoInstance>(group->GetChildren()->Get1Value(0));
    ASSERT_NE(tall, nullptr);
    ASSERT_NE(tall->GetPrimaryNode(), nullptr);
    EXPECT_STREQ(tall->GetPrimaryNode()->GetNodeType()->Name(), "Transform");
}

// A text waits for a library from a server no longer than its caller allows, and only once for
// that library, whichever caller asks. A caller that may not wait is given up at once, the library
// asked for all the same, and leaves the library's wait to the next text; a caller that may wait
// less than the library's time waits all of its own; the next waits what is left of the library's
// time, and those after it are given up without a wait, each naming the library. The library is
// fetched once and goes on loading; once it has come, the same text is made.
TEST_F(CompileComponentTest, ATextWaitsForALateLibraryOnceAndIsMadeWhenItHasCome)
{
    const std::string text = "#VRML V2.0 utf8\nEXTERNPROTO Tall [ ] \"late.wrl\"\nTall { }\n";
    const std::string library = "http://server:8080/late.wrl";
    const auto compile = [&](double serverSeconds) {
        std::optional<CompiledText> compiled = Compiler().Call<CompileRequests::CompileString>(
            &m_key, text, "http://server:8080/text.wrl", std::nullopt,
            LibraryWait { serverSeconds, nullptr });
        EXPECT_TRUE(compiled.has_value()) << "answered";
        return compiled.value_or(CompiledText {});
    };
    const double limit
        = CompileRequests::kMaxTextLibraryWaitSeconds * BrowserWorkBudget::GetTimeScale();
    struct Case {
        const char* what;
        double allowance;
        std::optional<double> waited;
    };
    for (const Case& c :
        { Case { "may not wait", 0, 0.0 }, { "may wait a little", limit / 4, limit / 4 },
            { "waits for the rest of the library's time", 10 * limit, std::nullopt },
            { "after the library's time", 10 * limit, 0.0 }, { "nor without a wait", 0, 0.0 },
            { "however long it may wait", 10 * limit, 0.0 } }) {
        SCOPED_TRACE(c.what);
        const CompiledText late = compile(c.allowance);
        EXPECT_EQ(late.root, nullptr);
        EXPECT_EQ(late.lateLibrary, library);
        if (c.waited)
            EXPECT_EQ(late.serverWaitSeconds, *c.waited);
        else
            EXPECT_GT(late.serverWaitSeconds, 0);
    }

    ASSERT_TRUE(WaitForFetches(1)) << "asked for by the text that did not wait";
    ASSERT_EQ(m_host.fetches.size(), 1u);
    EXPECT_EQ(m_host.fetches[0].url, library);
    m_host.Serve(m_host.fetches[0], "#VRML V2.0 utf8\nPROTO Tall [ ] { Transform { } }\n");
    // The library is stored once the compile thread has read it: until then the text is given up
    // at once.
    CompiledText made;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!made.root && std::chrono::steady_clock::now() < deadline)
        made = compile(0);
    ASSERT_NE(made.root, nullptr);
    EXPECT_TRUE(made.lateLibrary.empty());
    EXPECT_EQ(made.serverWaitSeconds, 0);
    auto* group = As<GroupingNode>(As<ProtoInstance>(made.root.Get())->GetBodyNode(0));
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->GetChildren()->GetCount(), 1);
    EXPECT_EQ(m_host.fetches.size(), 1u);
}

// A text whose caller may wait for no server still waits for the libraries read from this
// machine, and for those they name from this machine in turn, and is made; one that a library
// from this machine names on a server is waited for as a server's, and asked for.
TEST_F(CompileComponentTest, ATextWaitsForTheLibrariesOfThisMachineWhateverItsCallerAllows)
{
    struct Served {
        std::string url;
        std::string text;
    };
    struct Case {
        const char* name;
        std::vector<Served> served;
        bool made;
        std::string askedNext;
    };
    const std::string tall = "PROTO Tall [ ] { Transform { } }\n";
    const std::vector<Case> cases {
        { "one", { { "file:///base/one.wrl", tall } }, true, "" },
        { "outer",
            { { "file:///base/outer.wrl",
                  "EXTERNPROTO Inner [ ] \"inner.wrl\"\nPROTO Tall [ ] { Inner { } }\n" },
                { "file:///base/inner.wrl", "PROTO Inner [ ] { Transform { } }\n" } },
            true, "" },
        { "far",
            { { "file:///base/far.wrl",
                "EXTERNPROTO Inner [ ] \"http://server:8080/inner.wrl\"\n"
                "PROTO Tall [ ] { Inner { } }\n" } },
            false, "http://server:8080/inner.wrl" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = m_host.fetches.size();
        std::optional<CompiledText> compiled;
        WaitableEvent answered;
        std::thread caller([&] {
            compiled = Compiler().Call<CompileRequests::CompileString>(&m_key,
                "#VRML V2.0 utf8\nEXTERNPROTO Tall [ ] \"" + std::string(c.name)
                    + ".wrl\"\nTall { }\n",
                "file:///base/text.wrl", std::nullopt, LibraryWait {});
            answered.Set();
        });
        bool served = true;
        for (size_t i = 0; i < c.served.size(); ++i) {
            const Served& each = c.served[i];
            const size_t index = before + i;
            served = served && WaitForFetches(index + 1) && m_host.fetches[index].url == each.url;
            if (served)
                m_host.Serve(m_host.fetches[index], "#VRML V2.0 utf8\n" + each.text);
        }
        const bool done = answered.WaitTimeout(10000, true);
        caller.join();
        ASSERT_TRUE(served && done);
        ASSERT_TRUE(compiled.has_value());
        EXPECT_EQ(compiled->root != nullptr, c.made);
        EXPECT_EQ(
            compiled->lateLibrary, c.made ? "" : "file:///base/" + std::string(c.name) + ".wrl");
        EXPECT_EQ(compiled->serverWaitSeconds, 0);
        if (!c.askedNext.empty()) {
            ASSERT_TRUE(WaitForFetches(before + c.served.size() + 1));
            EXPECT_EQ(m_host.fetches[before + c.served.size()].url, c.askedNext);
        }
    }
}

// Each library a text asks a server for holds one of its caller's places until it has come (or
// nothing waits for it): with none left, a text asks for none and is given up naming it, and asks
// once a place is free.
TEST_F(CompileComponentTest, ALibraryAskedOfAServerHoldsAPlaceOfItsCallerUntilItHasCome)
{
    const RefPtr<HeldByteCount> places(new HeldByteCount);
    const HeldBytes others(*places, BrowserContext::kMaxAskedCreations - 1);
    const double limit
        = CompileRequests::kMaxTextLibraryWaitSeconds * BrowserWorkBudget::GetTimeScale();
    const auto compile = [&](const std::string& name, double serverSeconds) {
        std::optional<CompiledText> compiled = Compiler().Call<CompileRequests::CompileString>(
            &m_key, "#VRML V2.0 utf8\nEXTERNPROTO Tall [ ] \"" + name + "\"\nTall { }\n",
            "http://server:8080/text.wrl", std::nullopt, LibraryWait { serverSeconds, places });
        EXPECT_TRUE(compiled.has_value()) << "answered";
        return compiled.value_or(CompiledText {});
    };
    // A text that waits for its library on another thread, the library served once it is asked
    // for, and the places held meanwhile.
    const auto made = [&](const std::string& name) {
        CompiledText text;
        WaitableEvent answered;
        std::thread caller([&] {
            text = compile(name, 10 * limit);
            answered.Set();
        });
        const size_t index = m_host.fetches.size();
        const bool fetched = WaitForFetches(index + 1)
            && m_host.fetches[index].url == "http://server:8080/" + name;
        const int64_t held = places->GetBytes();
        if (fetched) {
            if (name == "first.wrl") {
                EXPECT_EQ(compile("second.wrl", 0).lateLibrary, "http://server:8080/second.wrl");
            }
            m_host.Serve(
                m_host.fetches[index], "#VRML V2.0 utf8\nPROTO Tall [ ] { Transform { } }\n");
        }
        const bool done = answered.WaitTimeout(10000, true);
        caller.join();
        EXPECT_TRUE(fetched && done);
        EXPECT_NE(text.root, nullptr);
        return held;
    };
    EXPECT_EQ(made("first.wrl"), BrowserContext::kMaxAskedCreations);
    (void)Probe();
    EXPECT_EQ(places->GetBytes(), BrowserContext::kMaxAskedCreations - 1);
    ASSERT_EQ(m_host.fetches.size(), 1u) << "the text without a place asked for nothing";
    EXPECT_EQ(made("second.wrl"), BrowserContext::kMaxAskedCreations);
    (void)Probe();
    EXPECT_EQ(places->GetBytes(), BrowserContext::kMaxAskedCreations - 1);
}

// A text naming a library for each of count EXTERNPROTOs, each used once, at URLs made of the
// prefix and their index.
std::string TextNamingLibraries(int count, const std::string& prefix)
{
    std::string text = "#VRML V2.0 utf8\n";
    for (int i = 0; i < count; ++i) {
        const std::string name = "P" + std::to_string(i);
        text += "EXTERNPROTO " + name + " [ ] \"" + prefix + std::to_string(i) + ".wrl\" " + name
            + " { }\n";
    }
    return text;
}

// What waits in a line is taken from it once, when the line has a place: with thousands of a
// browser's libraries waiting for a server that does not answer, the browser's texts run one
// after another and another browser's world from that server starts, and none of them looks at
// what waits; a place that comes free in the server's line takes the next one.
TEST_F(CompileComponentTest, AWaitingRequestIsTakenOnceWhenItsLineHasAPlace)
{
    constexpr int kLibraries = 3000;
    std::optional<CompiledText> given = Compiler().Call<CompileRequests::CompileString>(&m_key,
        TextNamingLibraries(kLibraries, "http://silent.test:8000/lib"), "file:///base/text.wrl",
        std::nullopt, LibraryWait {});
    ASSERT_TRUE(given.has_value());
    EXPECT_EQ(given->root, nullptr) << "given up";
    ASSERT_TRUE(WaitForFetches(4));
    RefPtr<JobCountProbe> probe = Probe();
    EXPECT_EQ(probe->running, 4u);
    EXPECT_EQ(probe->queued, size_t(kLibraries - 4));
    const uint64_t steps = probe->steps;

    for (int i = 0; i < 200; ++i)
        ASSERT_NE(CompileText(&m_key, kShortText, "file:///base/short.wrl"), nullptr);
    int other = 0;
    Loader().Call<LoaderRequests::RegisterControl>(&other);
    Compiler().PostForAnswer<CompileRequests::CompileUrl>(
        &m_collector, nullptr, &other, "http://silent.test:8000/world.wrl", 0);
    ASSERT_TRUE(WaitForFetches(5));
    EXPECT_EQ(m_host.fetches[4].url, "http://silent.test:8000/world.wrl");
    probe = Probe();
    EXPECT_EQ(probe->steps, steps) << "nothing waiting was looked at";

    m_host.Serve(m_host.fetches[0], "", HoldingHost::Ending::Failed);
    ASSERT_TRUE(WaitForFetches(6));
    EXPECT_EQ(m_host.fetches[5].url, "http://silent.test:8000/lib4.wrl");
    probe = Probe();
    EXPECT_EQ(probe->steps, steps + 1);
    EXPECT_EQ(probe->queued, size_t(kLibraries - 5));
    Loader().Call<LoaderRequests::UnregisterControl>(&other);
}

// A server holds only what was asked of it: five worlds from a server that does not answer take
// four places of their browser's and the fifth waits, while an Inline from another server, a
// library from a third, the same host at another port and by another scheme, and a world from
// this machine start at once. A host named in other letters is the same server. The Inline from
// the server that answers is made while the others wait, and a place of the silent server's
// line goes to the world that waited first.
TEST_F(CompileComponentTest, EachServerOfABrowserHasFourPlacesOfItsOwn)
{
    const auto world = [&](const std::string& url) {
        Compiler().PostForAnswer<CompileRequests::CompileUrl>(
            &m_collector, nullptr, &m_key, url, 0);
    };
    for (int i = 0; i < 5; ++i)
        world("http://silent.test/world" + std::to_string(i) + ".wrl");
    ASSERT_TRUE(WaitForFetches(4));
    Compiler().PostForAnswer<CompileRequests::CompileInline>(
        &m_collector, nullptr, &m_key, "http://answers.test/inline.wrl", 7, nullptr, nullptr);
    Compiler().Post<CompileRequests::RequestExternProto>(
        &m_key, std::vector<String> { String("http://third.test/lib.wrl") });
    world("http://SILENT.test/same.wrl");
    world("http://silent.test:8080/port.wrl");
    world("https://silent.test/scheme.wrl");
    world("file:///base/local.wrl");
    ASSERT_TRUE(WaitForFetches(9));
    const char* const beside[] = { "http://answers.test/inline.wrl", "http://third.test/lib.wrl",
        "http://silent.test:8080/port.wrl", "https://silent.test/scheme.wrl",
        "file:///base/local.wrl" };
    for (size_t i = 0; i < std::size(beside); ++i)
        EXPECT_EQ(m_host.fetches[4 + i].url, beside[i]);
    RefPtr<JobCountProbe> probe = Probe();
    EXPECT_EQ(probe->running, 9u);
    EXPECT_EQ(probe->queued, 2u);

    m_host.Serve(m_host.fetches[4], "#VRML V2.0 utf8\nGroup { }\n");
    ASSERT_TRUE(m_collector.WaitForCount(1));
    RefPtr<InlineAnswer> answer = m_collector.Last<InlineAnswer>();
    ASSERT_NE(answer, nullptr);
    EXPECT_NE(answer->GetReply(), nullptr);

    m_host.Serve(m_host.fetches[0], "", HoldingHost::Ending::Failed);
    ASSERT_TRUE(WaitForFetches(10));
    EXPECT_EQ(m_host.fetches[9].url, "http://silent.test/world4.wrl");
    EXPECT_EQ(Probe()->queued, 1u) << "the one named in other letters";
}

// The threads of the process, as its task folder lists them.
size_t ThreadCount()
{
    size_t count = 0;
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

// A browser's requests from servers run four from each server and twelve from all of them in all:
// of fifty worlds from ten servers that do not answer, three servers' four start, and a world from
// this machine beside them. A place that comes free goes to the servers held back in turn, in the
// order they were held back, the server that freed it behind them, so that each of them starts
// its first before any starts another. A request read from a server takes its job's thread only
// when its first bytes come: those of the silent servers start none, the world whose bytes come
// is made, and one whose job cannot have a thread then fails, said on the console.
TEST_F(CompileComponentTest, TheServersOfABrowserTakeTwelvePlacesInTurnAndThreadsWhenBytesCome)
{
    const size_t threads = ThreadCount();
    const auto world = [](int server, int i) {
        return "http://silent" + std::to_string(server) + ".test/" + std::to_string(i) + ".wrl";
    };
    for (int server = 0; server < 10; ++server) {
        for (int i = 0; i < 5; ++i) {
            Compiler().PostForAnswer<CompileRequests::CompileUrl>(
                &m_collector, nullptr, &m_key, world(server, i), 0);
        }
    }
    Compiler().PostForAnswer<CompileRequests::CompileUrl>(
        &m_collector, nullptr, &m_key, "file:///base/local.wrl", 0);
    ASSERT_TRUE(WaitForFetches(13));
    for (size_t i = 0; i < 12; ++i)
        EXPECT_EQ(m_host.fetches[i].url, world(int(i / 4), int(i % 4)));
    EXPECT_EQ(m_host.fetches[12].url, "file:///base/local.wrl");
    EXPECT_LT(ThreadCount(), threads + 10);
    RefPtr<JobCountProbe> probe = Probe();
    EXPECT_EQ(probe->running, 13u);
    EXPECT_EQ(probe->queued, 38u);

    m_host.Serve(m_host.fetches[0], "#VRML V2.0 utf8\nGroup { }\n");
    ASSERT_TRUE(m_collector.WaitForCount(1));
    EXPECT_NE(m_collector.Last<WorldAnswer>()->GetReply(), nullptr);
    // Each download that fails frees a place: the first eleven of the first three servers'.
    struct Next {
        int server;
        int world;
    };
    const Next next[] = { { 3, 0 }, { 4, 0 }, { 5, 0 }, { 6, 0 }, { 7, 0 }, { 8, 0 }, { 9, 0 },
        { 0, 4 }, { 3, 1 }, { 4, 1 }, { 5, 1 } };
    for (size_t i = 0; i < std::size(next); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(WaitForFetches(14 + i));
        EXPECT_EQ(m_host.fetches[13 + i].url, world(next[i].server, next[i].world));
        m_host.Serve(m_host.fetches[1 + i], "", HoldingHost::Ending::Failed);
    }
    ASSERT_TRUE(WaitForFetches(13 + std::size(next) + 1));
    EXPECT_EQ(m_host.fetches.back().url, world(6, 1));
    ASSERT_TRUE(m_collector.WaitForCount(1 + std::size(next)));
    EXPECT_EQ(Probe()->running, 13u);

    test::ReportLog::Clear();
    Thread::FailNextStarts(1);
    m_host.Serve(m_host.fetches[12], "#VRML V2.0 utf8\nGroup { }\n");
    ASSERT_TRUE(m_collector.WaitForCount(2 + std::size(next)));
    Thread::FailNextStarts(0);
    EXPECT_EQ(m_collector.Last<WorldAnswer>()->GetReply(), nullptr);
    EXPECT_EQ(test::ReportLog::Ids(), std::vector<int32_t> { kMsgThreadNotStarted });
    EXPECT_EQ(Probe()->running, 12u);
}

// A library that a text asked a server for gives its places back once nothing waits for it,
// whether it waits in its line or is being read, once read for a library's wait: after a text
// naming more libraries of a silent server than its caller has places is given up, those waiting
// give theirs back at once and those being read theirs after that wait, and a library from
// another server asked meanwhile is fetched and made at once. One whose bytes have begun to come
// when its text gives up on it after that wait is ended: its download is ended and its job goes.
// The next text naming it asks again, and waits only what is left of the one wait that texts had
// for it; that second reading is not ended, and the text asked for once it has come is made.
TEST_F(CompileComponentTest, ALibraryGivesItsPlacesBackWhenNothingWaitsForItAndIsReadWhenAskedAgain)
{
    const RefPtr<HeldByteCount> places(new HeldByteCount);
    const double limit
        = CompileRequests::kMaxTextLibraryWaitSeconds * BrowserWorkBudget::GetTimeScale();
    const auto compile = [&](const std::string& text, double serverSeconds) {
        std::optional<CompiledText> compiled = Compiler().Call<CompileRequests::CompileString>(
            &m_key, text, "http://silent.test:8000/text.wrl", std::nullopt,
            LibraryWait { serverSeconds, places });
        EXPECT_TRUE(compiled.has_value()) << "answered";
        return compiled.value_or(CompiledText {});
    };
    // Until the jobs let go of have answered.
    const auto settled = [&](size_t running) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (Probe()->running != running && std::chrono::steady_clock::now() < deadline) {
            m_host.fetched.Reset();
            (void)m_host.fetched.WaitTimeout(1, true);
        }
        return Probe()->running == running;
    };
    const std::string many = TextNamingLibraries(
        int(BrowserContext::kMaxAskedCreations) + 76, "http://silent.test:8000/lib");
    EXPECT_EQ(compile(many, 0).root, nullptr);
    EXPECT_EQ(Probe()->queued, 0u);
    EXPECT_TRUE(settled(0));
    EXPECT_EQ(places->GetBytes(), 0);
    ASSERT_TRUE(WaitForFetches(4));
    const size_t manyFetched = m_host.fetches.size();
    EXPECT_EQ(manyFetched, 4u);

    CompiledText good;
    WaitableEvent answered;
    std::thread caller([&] {
        good = compile(TextNamingLibraries(1, "http://good.test:8000/lib"), 10 * limit);
        answered.Set();
    });
    const bool fetched = WaitForFetches(manyFetched + 1)
        && m_host.fetches.back().url == "http://good.test:8000/lib0.wrl";
    if (fetched)
        m_host.Serve(m_host.fetches.back(), "#VRML V2.0 utf8\nPROTO P0 [ ] { Transform { } }\n");
    bool done = answered.WaitTimeout(10000, true);
    caller.join();
    ASSERT_TRUE(fetched && done);
    EXPECT_NE(good.root, nullptr);
    EXPECT_TRUE(good.lateLibrary.empty());

    // The first text to wait for the library starts its one wait, and the library's first bytes
    // come meanwhile; given up, the text lets go of it.
    // On a server of its own: the host never started the downloads of the silent one, which keep
    // their places of the decoder's until it has.
    const std::string keptUrl = "http://slow.test:8000/kept.wrl";
    const std::string kept = "#VRML V2.0 utf8\nEXTERNPROTO K [ ] \"" + keptUrl + "\" K { }\n";
    CompiledText first;
    answered.Reset();
    caller = std::thread([&] {
        first = compile(kept, 10 * limit);
        answered.Set();
    });
    ASSERT_TRUE(WaitForFetches(manyFetched + 2));
    const HoldingHost::Fetch firstFetch = m_host.fetches.back();
    EXPECT_EQ(firstFetch.url, keptUrl);
    const int32_t id = m_host.Start(firstFetch);
    m_host.Post(firstFetch, id, "#VRML V2.0 utf8\n");
    done = answered.WaitTimeout(10000, true);
    caller.join();
    ASSERT_TRUE(done);
    EXPECT_EQ(first.lateLibrary, keptUrl);
    EXPECT_GT(first.serverWaitSeconds, 0);
    // Once read for a library's wait, its job goes, and its download is ended when its next bytes
    // come.
    EXPECT_TRUE(settled(0));
    EXPECT_EQ(places->GetBytes(), 0);
    m_host.Post(firstFetch, id, "# more\n");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (m_host.cancels.empty() && std::chrono::steady_clock::now() < deadline) {
        m_host.fetched.Reset();
        (void)m_host.fetched.WaitTimeout(1, true);
    }
    EXPECT_EQ(m_host.cancels, std::vector<int32_t> { id });

    const CompiledText second = compile(kept, 10 * limit);
    EXPECT_EQ(second.lateLibrary, keptUrl);
    EXPECT_EQ(second.serverWaitSeconds, 0) << "the library's wait is over";
    ASSERT_TRUE(WaitForFetches(manyFetched + 3));
    EXPECT_EQ(m_host.fetches.back().url, keptUrl);
    EXPECT_EQ(Probe()->running, 1u) << "asked again, it is read to its end";
    EXPECT_EQ(places->GetBytes(), 1);
    m_host.Serve(m_host.fetches.back(), "#VRML V2.0 utf8\nPROTO K [ ] { Transform { } }\n");
    EXPECT_TRUE(settled(0));
    EXPECT_EQ(places->GetBytes(), 0);
    EXPECT_NE(compile(kept, 0).root, nullptr);
    EXPECT_EQ(m_host.fetches.size(), manyFetched + 3);
}

// Gives a piece's bytes back to the count once its reader is done with it; the count outlives
// the test, as pieces still on their way go when the engine stops.
class PieceToken final : public MwObject {
    ORBISK_TYPE(PieceToken, MwObject)
    PieceToken(std::shared_ptr<std::atomic<int64_t>> read, int64_t length)
        : m_read(std::move(read))
        , m_length(length)
    {
    }
    ~PieceToken() override { *m_read += m_length; }

private:
    std::shared_ptr<std::atomic<int64_t>> m_read;
    int64_t m_length;
};

// A library from this machine is read up to its bound: one comment line longer than that is not
// read on, its download is ended, and the text that names it is made with the EXTERNPROTO empty,
// each said on the console.
TEST_F(CompileComponentTest, ALibraryOfThisMachineIsReadUpToItsBound)
{
    test::ReportLog::Clear();
    RefPtr<Node> made;
    WaitableEvent answered;
    std::thread caller([&] {
        made = CompileText(&m_key,
            "#VRML V2.0 utf8\nEXTERNPROTO Thing [ ] \"huge.wrl#Thing\"\nThing { }\n",
            "file:///base/text.wrl");
        answered.Set();
    });
    ASSERT_TRUE(WaitForFetches(1));
    const HoldingHost::Fetch fetch = m_host.fetches[0];
    EXPECT_EQ(fetch.url, "file:///base/huge.wrl");
    const int32_t id = m_host.Start(fetch);
    m_host.Post(fetch, id, "#VRML V2.0 utf8\nPROTO Thing [ ] { Transform { } }\n#");
    // Pieces of the comment, a few megabytes ahead of the reader, for as long as the file's reading
    // would go on: until the host is asked to end the download. The reader stops at the bound, and
    // the decoder ends the download at the next piece that comes once the compiler has let go of
    // it, however many came meanwhile: the test records the ask where the host gets it.
    constexpr int64_t kPiece = 1 << 20;
    const std::string piece(kPiece, 'x');
    const auto read = std::make_shared<std::atomic<int64_t>>(0);
    int64_t posted = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (m_host.cancels.empty() && std::chrono::steady_clock::now() < deadline) {
        if (posted - read->load() >= 4 * kPiece) {
            m_host.fetched.Reset();
            (void)m_host.fetched.WaitTimeout(1, true);
            continue;
        }
        m_host.Post(fetch, id, piece, new PieceToken(read, kPiece));
        posted += kPiece;
        m_host.fetched.Reset();
        (void)m_host.fetched.WaitTimeout(0, true);
    }
    EXPECT_EQ(m_host.cancels, std::vector<int32_t> { id })
        << "no end of the download asked for after " << posted << " bytes posted";
    EXPECT_GT(posted, CompileComponent::kMaxLocalLibraryBytes);
    // Without an end asked for, the download ends, so that the text is answered all the same.
    if (m_host.cancels.empty())
        MwSystem::Instance()->Get<UrlLoaderComponent>()->Post<LoaderRequests::DownloadDone>(
            fetch.browserKey, id);
    const bool done = answered.WaitTimeout(30000, true);
    caller.join();
    ASSERT_TRUE(done);
    auto* instance = As<ProtoInstance>(made.Get());
    ASSERT_NE(instance, nullptr);
    auto* group = As<GroupingNode>(instance->GetBodyNode(0));
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->GetChildren()->GetCount(), 1);
    auto* thing = As<ProtoInstance>(group->GetChildren()->Get1Value(0));
    ASSERT_NE(thing, nullptr);
    EXPECT_EQ(thing->GetPrimaryNode(), nullptr) << "left empty";

    std::vector<int32_t> said;
    for (const test::KeptReport& report : test::ReportLog::Kept()) {
        said.push_back(report.id);
        if (report.id == kMsgLibraryTooLarge) {
            EXPECT_EQ(report.arguments,
                std::vector<std::string>({ "file:///base/huge.wrl",
                    std::to_string(CompileComponent::kMaxLocalLibraryBytes) }));
        }
    }
    EXPECT_EQ(said, std::vector<int32_t>({ kMsgLibraryTooLarge, kMsgExternProtoNotFound }));
}

// A text is compiled by a job, not on the component's thread: while one that makes many nodes is
// read, the component answers a short one. Given a node limit, a text stops there: no scene, as
// many nodes made as the limit allows and more wanted, nothing reported (its caller says what it
// ran out of), and the nodes it made handed to its caller, to be let go of where it runs.
TEST_F(CompileComponentTest, ALargeTextRunsOnAJobAndStopsAtItsNodeLimit)
{
    constexpr int64_t kLimit = 200'000;
    const std::string text = test::NestedProtoText(6, 9);
    ASSERT_GT(test::NestedProtoNodes(6, 9), 5 * kLimit);
    test::ReportLog::Clear();
    std::optional<CompiledText> large;
    WaitableEvent answered;
    std::thread caller([&] {
        large = Compiler().Call<CompileRequests::CompileString>(
            &m_key, text, "file:///base/large.wrl", kLimit, LibraryWait {});
        answered.Set();
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (Probe()->running == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_NE(CompileText(&m_key, kShortText, "file:///base/short.wrl"), nullptr);
    EXPECT_FALSE(answered.WaitTimeout(0)) << "the short text was answered first";
    const bool done = answered.WaitTimeout(60000, true);
    caller.join();
    ASSERT_TRUE(done && large.has_value());
    EXPECT_EQ(large->root, nullptr);
    EXPECT_EQ(large->made.count, kLimit);
    EXPECT_TRUE(large->made.reachedLimit);
    EXPECT_GE(large->made.failed.size(), static_cast<size_t>(kLimit));
    EXPECT_TRUE(test::ReportLog::Kept().empty());
}

// The 1-based index of a built-in type in the universe's registration table.
int32_t BuiltinIndexOf(std::string_view name)
{
    const std::vector<const NodeTypeRecord*>& records = GetBuiltinNodeTypeRecords();
    for (size_t i = 0; i < records.size(); ++i) {
        if (records[i]->name == name)
            return int32_t(i + 1);
    }
    return 0;
}

TEST_F(CompileComponentTest, CreatesAnEmptyGroupAndBuiltinNodesWithTheMarkedValues)
{
    std::optional<RefPtr<Node>> group = Compiler().Call<CompileRequests::CreateGroup>();
    ASSERT_TRUE(group.has_value());
    ASSERT_NE(*group, nullptr);
    EXPECT_EQ((*group)->GetKind(), kKindRootGroup);
    EXPECT_STREQ((*group)->GetNodeType()->Name(), "Group");
    EXPECT_EQ(static_cast<GroupingNode*>(group->Get())->GetChildren()->GetCount(), 0);

    // Only marked values of fields the type has, of the field's own type, are stored.
    SFVec3f translation(1, 2, 3);
    SFVec3f scale(4, 5, 6);
    SFString wrongType("7 8 9");
    const int32_t transformIndex = BuiltinIndexOf("Transform");
    ASSERT_NE(transformIndex, 0);
    std::optional<RefPtr<Node>> made = Compiler().Call<CompileRequests::CreateNode>(transformIndex,
        std::vector<SceneBuilder::FieldSetting> { { "translation", 1, &translation },
            { "scale", 0, &scale }, { "center", 1, &wrongType }, { "noSuchField", 1, &translation },
            { "rotation", 1, nullptr } });
    ASSERT_TRUE(made.has_value());
    Node* transform = made->Get();
    ASSERT_NE(transform, nullptr);
    EXPECT_STREQ(transform->GetNodeType()->Name(), "Transform");
    auto vectorOf = [&](std::string_view field) {
        auto* value = static_cast<const SFVec3f*>(
            transform->GetField(transform->GetNodeType()->FindField(field)->GetIndex()));
        return std::vector<float>(value->GetValue(), value->GetValue() + 3);
    };
    EXPECT_EQ(vectorOf("translation"), (std::vector<float> { 1, 2, 3 }));
    EXPECT_EQ(vectorOf("scale"), (std::vector<float> { 1, 1, 1 }));
    EXPECT_EQ(vectorOf("center"), (std::vector<float> { 0, 0, 0 }));
    // The node holds a copy: the caller's value may change or go.
    const float changed[] = { 9, 9, 9 };
    translation.SetValue(changed);
    EXPECT_EQ(vectorOf("translation"), (std::vector<float> { 1, 2, 3 }));
}

TEST_F(CompileComponentTest, ABadTypeIndexIsAnsweredWithNoNode)
{
    const int32_t count = int32_t(GetBuiltinNodeTypeRecords().size());
    for (int32_t index : { 0, -1, count + 1, 1 << 30 }) {
        SCOPED_TRACE(index);
        std::optional<RefPtr<Node>> made = Compiler().Call<CompileRequests::CreateNode>(
            index, std::vector<SceneBuilder::FieldSetting> {});
        ASSERT_TRUE(made.has_value()) << "answered";
        EXPECT_EQ(*made, nullptr) << "with no node";
    }
    // The component still serves requests.
    std::optional<RefPtr<Node>> group = Compiler().Call<CompileRequests::CreateGroup>();
    ASSERT_TRUE(group.has_value());
    EXPECT_NE(*group, nullptr);
}

// A message of the operation, for its kind only.
template <typename Op> RefPtr<MwMessage> MessageOf()
{
    if constexpr (std::is_same_v<Op, CompileRequests::CreateNode>)
        return RefPtr<MwMessage>(
            new MwCall<Op>(nullptr, 0, std::vector<SceneBuilder::FieldSetting> {}));
    else
        return std::apply(
            [](auto... stored) { return RefPtr<MwMessage>(new MwCall<Op>(nullptr, stored...)); },
            typename Op::Stored {});
}

// How each request travels: its caller waits for the answer, the answer is posted back to the
// requester (as a kind of its own), or nothing answers; and whether a job answers it later.
TEST(CompileRequestsTest, EachRequestIsAKindOfItsOwnThatSaysHowItIsAnswered)
{
    enum class Answer { kNone, kWaited, kPosted };
    struct Case {
        RefPtr<MwMessage> message;
        const char* name;
        Answer answer;
        bool later;
        const char* answerName;
    };
    using R = CompileRequests;
    const Case cases[] = {
        { MessageOf<R::CreateGroup>(), "MwCreateGroupMessage", Answer::kWaited, false, nullptr },
        { MessageOf<R::CreateNode>(), "MwCreateNodeMessage", Answer::kWaited, false, nullptr },
        { MessageOf<R::RequestExternProto>(), "MwRequestExternProtoMessage", Answer::kNone, false,
            nullptr },
        { MessageOf<R::CompileUrl>(), "MwCompileUrlMessage", Answer::kPosted, true,
            MwAnswer<R::CompileUrl>::kTypeId.Name() },
        { MessageOf<R::CompileInline>(), "MwCompileInlineMessage", Answer::kPosted, true,
            MwAnswer<R::CompileInline>::kTypeId.Name() },
        { MessageOf<R::CompileString>(), "MwCompileStringMessage", Answer::kWaited, true, nullptr },
    };
    const bool later[] = { R::CreateGroup::kAnswersLater, R::CreateNode::kAnswersLater,
        R::RequestExternProto::kAnswersLater, R::CompileUrl::kAnswersLater,
        R::CompileInline::kAnswersLater, R::CompileString::kAnswersLater };
    const bool posted[] = { R::CreateGroup::kPostsAnswer, R::CreateNode::kPostsAnswer,
        R::RequestExternProto::kPostsAnswer, R::CompileUrl::kPostsAnswer,
        R::CompileInline::kPostsAnswer, R::CompileString::kPostsAnswer };
    std::set<const TypeIdentity*> identities;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(c.message->GetTypeId().Name(), c.name);
        EXPECT_EQ(IsA<MwSyncRequest>(c.message.Get()), c.answer == Answer::kWaited);
        EXPECT_EQ(posted[i], c.answer == Answer::kPosted);
        EXPECT_EQ(later[i], c.later);
        identities.insert(&c.message->GetTypeId());
    }
    EXPECT_EQ(identities.size(), std::size(cases));
    EXPECT_STREQ(cases[3].answerName, "MwCompileUrlAnswer");
    EXPECT_STREQ(cases[4].answerName, "MwCompileInlineAnswer");
    EXPECT_NE(&MwAnswer<R::CompileUrl>::kTypeId, &MwAnswer<R::CompileInline>::kTypeId);
}

// A text is answered with the scene it builds, or with no scene when it does not compile.
TEST_F(CompileComponentTest, ATextIsAnsweredLaterWithItsSceneOrNone)
{
    std::optional<CompiledText> scene = Compiler().Call<CompileRequests::CompileString>(&m_key,
        "#VRML V2.0 utf8\nDEF Made Transform { }\n", "file:///base/world.wrl", std::nullopt,
        LibraryWait {});
    ASSERT_TRUE(scene.has_value());
    ASSERT_NE(scene->root, nullptr);
    auto* instance = As<ProtoInstance>(scene->root.Get());
    ASSERT_NE(instance, nullptr);
    ASSERT_EQ(instance->GetBodyNodeCount(), 1);
    auto* group = As<GroupingNode>(instance->GetBodyNode(0));
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->GetChildren()->GetCount(), 1);
    EXPECT_STREQ(group->GetChildren()->Get1Value(0)->GetNodeType()->Name(), "Transform");

    std::optional<CompiledText> broken = Compiler().Call<CompileRequests::CompileString>(&m_key,
        "#VRML V2.0 utf8\nTransform { children [ \n", "file:///base/world.wrl", std::nullopt,
        LibraryWait {});
    ASSERT_TRUE(broken.has_value()) << "answered";
    EXPECT_EQ(broken->root, nullptr) << "with no scene";
}

TEST_F(CompileComponentTest, ACreateRequestAtOrAfterTheQuitWakesItsCaller)
{
    CompileComponent compiler;
    ASSERT_TRUE(compiler.Start());
    SFVec3f size(1, 1, 1);
    const std::vector<SceneBuilder::FieldSetting> fields { { "size", 1, &size } };
    // Queued behind the quit message: failed when the queue closes.
    compiler.PostQuit();
    EXPECT_EQ(
        compiler.Call<CompileRequests::CreateNode>(BuiltinIndexOf("Box"), fields), std::nullopt);
    compiler.Join();
    // Posted to a component that has gone.
    EXPECT_EQ(compiler.Call<CompileRequests::CreateGroup>(), std::nullopt);
    EXPECT_EQ(
        compiler.Call<CompileRequests::CreateNode>(BuiltinIndexOf("Box"), fields), std::nullopt);
}

} // namespace
} // namespace orbisk

#include "loading/CompileComponent.h"

#include "loading/UrlLoaderComponent.h"
#include "platform/sys/SyncHandle.h"
#include "runtime/LoadMessages.h"
#include "runtime/MwSystem.h"
#include "runtime/UIComponent.h"
#include "tests/support/TestEngine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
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

    // Serves a fetch with a text as its whole content.
    void Serve(const Fetch& fetch, std::string_view text)
    {
        auto* loader = MwSystem::Instance()->Get<UrlLoaderComponent>();
        const int32_t id = ++m_lastId;
        loader->PostDownloadStarted(fetch.browserKey, fetch.url, id);
        auto bytes = std::make_unique<uint8_t[]>(text.size());
        std::memcpy(bytes.get(), text.data(), text.size());
        loader->PostDataAvailable(fetch.browserKey, id, std::move(bytes), int32_t(text.size()));
        loader->PostDownloadDone(fetch.browserKey, id);
    }

    std::vector<Fetch> fetches;
    WaitableEvent fetched;

private:
    int32_t m_lastId = 0;
};

// Where the compile results go: a component of its own, as the browser component is.
class ResultCollector : public MwComponent {
public:
    ResultCollector();
    void OnResult(MwCompileResult* result)
    {
        std::lock_guard lock(m_lock);
        m_results.push_back(RefPtr<MwCompileResult>(result));
        arrived.Set();
    }
    size_t Count()
    {
        std::lock_guard lock(m_lock);
        return m_results.size();
    }
    WaitableEvent arrived;

private:
    static const HandlerEntry kHandlers[];
    std::mutex m_lock;
    std::vector<RefPtr<MwCompileResult>> m_results;
};

const MwComponent::HandlerEntry ResultCollector::kHandlers[] = {
    { &MwCompileResult::kTypeId, MwHandlerOf<&ResultCollector::OnResult> },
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
        receiver.Reply(&probe, nullptr);
    }
    size_t running = 0;
    size_t queued = 0;
};

class CompileComponentTest : public testing::Test {
protected:
    CompileComponentTest()
    {
        StartSystem();
        m_ui = MwSystem::Instance()->GetUIComponent();
        m_ui->SetHost(&m_host);
        m_ui->AttachUIThread();
        Loader().RegisterControlSync(&m_key);
        m_collector.Start();
    }
    ~CompileComponentTest() override
    {
        Loader().UnregisterControlSync(&m_key);
        m_ui->DetachUIThread();
        m_ui->SetHost(nullptr);
        StopSystem();
        m_collector.PostQuit();
        m_collector.Join();
    }

    static UrlLoaderComponent& Loader() { return *MwSystem::Instance()->Get<UrlLoaderComponent>(); }
    static MwComponent& Compiler() { return *MwSystem::Instance()->GetCompileComponent(); }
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
        Compiler().Post(new MwCompileUrlMessage(
            &m_key, "file:///world" + std::to_string(i) + ".wrl", i, &m_collector, nullptr));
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

} // namespace
} // namespace orbisk

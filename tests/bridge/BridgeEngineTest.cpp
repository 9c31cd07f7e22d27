#include "bridge/BridgeRecords.h"
#include "bridge/BrowserProxy.h"
#include "bridge/FieldProxy.h"
#include "bridge/NodeProxy.h"
#include "bridge/RequestRoom.h"
#include "core/BuiltinNodeTypes.h"
#include "core/Node.h"
#include "core/SFVec3f.h"
#include "engine/EngineBrowserPort.h"
#include "engine/HeadlessBrowser.h"
#include "platform/sys/SyncHandle.h"
#include "runtime/BrowserAccount.h"
#include "runtime/BrowserContext.h"
#include "runtime/BrowserSlots.h"
#include "runtime/MwSystem.h"
#include "runtime/WorldState.h"
#include "tests/support/TestEngine.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace orbisk {
namespace {

constexpr int64_t kMegabyte = int64_t { 1 } << 20;

constexpr std::string_view kWorld = R"(#VRML V2.0 utf8
DEF T TimeSensor { cycleInterval 2 }
DEF X Transform { children Shape { geometry Box { } } }
)";

// On the engine's own renderer: only a browser with a view runs its event cascade.
class BridgeEngineTest : public testing::Test {
protected:
    void SetUp() override { AssembleEngine({ &test::KeepReports }); }
    void TearDown() override { test::g_engine->Assemble(); }
};

// A host's calls through the bridge against the running engine: the test thread is the browser's
// UI thread, which the bridge's waits pump.
TEST_F(BridgeEngineTest, AHostReadsAndWritesTheRunningWorld)
{
    test::TemporaryDirectory directory;
    const std::string path = directory.Write("bridge.wrl", kWorld);
    HeadlessBrowser headless;
    headless.AttachView(64, 64);
    ASSERT_TRUE(headless.Load(
        path, [](Node&) {}, std::chrono::seconds(60)));
    RefPtr<BrowserProxy> browser = GetBrowserProxy(headless.GetPort());

    RefPtr<NodeProxy> timer = browser->GetNode("T");
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->GetTypeName(), "TimeSensor");
    EXPECT_EQ(browser->GetNode("T"), timer);
    EXPECT_EQ(browser->GetNode("Nothing"), nullptr);
    RefPtr<FieldProxy> enabled = timer->GetField("enabled", FieldAccessKind::kExposedField);
    EXPECT_TRUE(FieldProxyCast<SFBoolProxy>(enabled.Get())->GetValue());
    RefPtr<FieldProxy> cycle = timer->GetField("cycleInterval", FieldAccessKind::kEventOut);
    EXPECT_EQ(FieldProxyCast<SFTimeProxy>(cycle.Get())->GetValue(), 2.0);

    RefPtr<NodeProxy> move = browser->GetNode("X");
    ASSERT_NE(move, nullptr);
    RefPtr<FieldProxy> setTranslation
        = move->GetField("set_translation", FieldAccessKind::kEventIn);
    FieldProxyCast<SFVec3fProxy>(setTranslation.Get())->SetValue({ 1, 2, 3 });
    EXPECT_EQ(browser->Sync(), BridgeStatus::kOk);
    static const int absent = 0;
    EXPECT_EQ(GetBrowserProxy(*MakeEnginePort(&absent))->Sync(), BridgeStatus::kNoAnswer);
    RefPtr<FieldProxy> translation = move->GetField("translation", FieldAccessKind::kExposedField);
    EXPECT_EQ(FieldProxyCast<SFVec3fProxy>(translation.Get())->GetValue(),
        (std::array<float, 3> { 1, 2, 3 }));
    float seen = 0;
    headless.Visit([&](Node*) {
        seen = static_cast<SFVec3f*>(move->GetNode()->GetFieldByName("translation"))->GetY();
    });
    EXPECT_EQ(seen, 2);

    // Reads are answered at once while the browser is idle, but never ahead of a write the same
    // host made before them: each read sees the write before it.
    auto& vector = *FieldProxyCast<SFVec3fProxy>(translation.Get());
    for (int i = 0; i < 50; ++i) {
        const float x = static_cast<float>(i);
        vector.SetValue({ x, 0, 0 });
        ASSERT_EQ(vector.GetValue()[0], x) << i;
        ASSERT_EQ(vector.GetValue()[0], x) << i;
    }

    EXPECT_EQ(browser->AddRoute(timer.Get(), "nothing", move.Get(), "set_translation"),
        BridgeStatus::kNotDone);

    std::vector<RefPtr<NodeProxy>> made
        = browser->CreateVrmlFromString("Group { } Transform { }", "");
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[1]->GetTypeName(), "Transform");

    // A node made by the compile component from a type index and initial values.
    const std::vector<const NodeTypeRecord*>& types = GetBuiltinNodeTypeRecords();
    const auto transform = std::find_if(types.begin(), types.end(),
        [](const NodeTypeRecord* record) { return record->name == std::string_view("Transform"); });
    ASSERT_NE(transform, types.end());
    RefPtr<NodeContentsList> initial(new NodeContentsList({ "translation" },
        { CreateFieldProxyForValue(std::make_unique<SFVec3f>(0.0f, 5.0f, 0.0f)) }));
    RefPtr<NodeProxy> created
        = browser->CreateNode(static_cast<int32_t>(transform - types.begin()) + 1, initial.Get());
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->GetTypeName(), "Transform");
    RefPtr<FieldProxy> createdTranslation
        = created->GetField("translation", FieldAccessKind::kExposedField);
    EXPECT_EQ(FieldProxyCast<SFVec3fProxy>(createdTranslation.Get())->GetValue()[1], 5.0f);

    // A browser the engine does not know gets no answer.
    static int s_unknown;
    EXPECT_EQ(GetBrowserProxy(*MakeEnginePort(&s_unknown))->GetNode("T"), nullptr);
    std::array<float, 4> viewport { 1, 1, 1, 1 };
    EXPECT_EQ(GetBrowserProxy(*MakeEnginePort(&s_unknown))->WorldToViewport(Vec3f(), viewport),
        BridgeStatus::kNoAnswer);
    EXPECT_EQ(viewport, (std::array<float, 4> {}));
}

// Making a node waits for the compile component, and the wait runs the calling thread's own work,
// which may stop the engine (the last control going away). The stop takes the system's lock for
// itself, so the caller must hold none of it while it waits.
TEST_F(BridgeEngineTest, AStopDuringTheWaitForANewNodeDoesNotHang)
{
    StartSystem();
    const std::vector<const NodeTypeRecord*>& types = GetBuiltinNodeTypeRecords();
    const auto group = std::find_if(types.begin(), types.end(),
        [](const NodeTypeRecord* record) { return record->name == std::string_view("Group"); });
    ASSERT_NE(group, types.end());
    const int32_t groupIndex = static_cast<int32_t>(group - types.begin()) + 1;

    // The compile thread is held until the wait runs the caller's work, so the request is
    // still pending then.
    static WaitableEvent s_compilerReleased;
    s_compilerReleased.Reset();
    MwSystem::Instance()->GetCompileComponent()->Post(new MwMessage(nullptr, nullptr,
        [](MwComponent&, MwMessage&) { (void)s_compilerReleased.WaitTimeout(20000); }));
    class StoppingPump final : public PumpHook {
    public:
        void Dispatch() override
        {
            if (std::exchange(m_stopped, true))
                return;
            s_compilerReleased.Set();
            StopSystem();
        }

    private:
        bool m_stopped = false;
    };

    std::packaged_task<bool()> create([groupIndex] {
        StoppingPump pump;
        PumpHook* previous = SetThreadPumpHook(&pump);
        RefPtr<BrowserProxy> browser = GetBrowserProxy(*MakeEnginePort(nullptr));
        RefPtr<NodeProxy> made = browser->CreateNode(groupIndex, nullptr);
        made = nullptr;
        SetThreadPumpHook(previous);
        return MwSystem::Instance() == nullptr;
    });
    std::future<bool> stopped = create.get_future();
    std::thread caller(std::move(create));
    if (stopped.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        // The caller cannot be got back: end the program rather than hang it.
        std::fprintf(stderr, "CreateNode hung while the engine stopped during its wait\n");
        std::_Exit(1);
    }
    caller.join();
    EXPECT_TRUE(stopped.get());
}

// What the layers keep for a browser goes with it. A browser registered again under the same key
// starts afresh: it has a proxy of its own, to which the nodes made through the one before are
// foreign.
TEST_F(BridgeEngineTest, ABrowserRegisteredAgainUnderItsKeyStartsAfresh)
{
    HeadlessBrowser headless;
    const int32_t before = BrowserSlot::LiveCount();
    static const int s_key = 0;
    RefPtr<BrowserPort> first = RegisterBrowser(&s_key);
    ASSERT_NE(first, nullptr);
    EXPECT_GT(BrowserSlot::LiveCount(), before);
    RefPtr<BrowserProxy> firstProxy = GetBrowserProxy(*first);
    EXPECT_EQ(GetBrowserProxy(*first), firstProxy);
    std::vector<RefPtr<NodeProxy>> made = firstProxy->CreateVrmlFromString("Group { }", "");
    ASSERT_EQ(made.size(), 1u);
    UnregisterBrowser(*first);
    EXPECT_EQ(BrowserSlot::LiveCount(), before);
    // The port of a browser that is gone hands out a proxy that belongs to nothing.
    EXPECT_NE(GetBrowserProxy(*first), firstProxy);

    RefPtr<BrowserPort> second = RegisterBrowser(&s_key);
    ASSERT_NE(second, nullptr);
    RefPtr<BrowserProxy> secondProxy = GetBrowserProxy(*second);
    EXPECT_NE(secondProxy, firstProxy);
    std::vector<RefPtr<NodeProxy>> own = secondProxy->CreateVrmlFromString("Group { }", "");
    ASSERT_EQ(own.size(), 1u);
    EXPECT_FALSE(secondProxy->IsOwnNode(made[0].Get()));
    EXPECT_EQ(
        secondProxy->AddRoute(made[0].Get(), "children_changed", own[0].Get(), "set_children"),
        BridgeStatus::kNoAnswer);
    EXPECT_EQ(secondProxy->AddRoute(own[0].Get(), "children_changed", own[0].Get(), "set_children"),
        BridgeStatus::kOk);
    made.clear();
    own.clear();
    UnregisterBrowser(*second);
    EXPECT_EQ(BrowserSlot::LiveCount(), before);
}

// Host threads that post to a running browser as fast as they can, the UI thread showing their
// descriptions meanwhile: nothing is lost, and what waits never passes the browser's room. A
// browser thread that handles nothing answers a host with the error once the wait budget is
// spent, and at once after that, and takes its requests again once it runs.
TEST_F(BridgeEngineTest, HostThreadsWaitForRoomInARunningBrowser)
{
    test::TemporaryDirectory directory;
    const std::string path = directory.Write("bridge.wrl", kWorld);
    HeadlessBrowser headless;
    headless.AttachView(64, 64);
    ASSERT_TRUE(headless.Load(
        path, [](Node&) {}, std::chrono::seconds(60)));
    RefPtr<BrowserProxy> browser = GetBrowserProxy(headless.GetPort());
    const RefPtr<RequestRoom> room = headless.GetPort().FindSlot<RequestRoom>();
    ASSERT_NE(room, nullptr);
    RefPtr<NodeProxy> move = browser->GetNode("X");
    ASSERT_NE(move, nullptr);
    RefPtr<FieldProxy> field = move->GetField("translation", FieldAccessKind::kExposedField);
    auto& translation = *FieldProxyCast<SFVec3fProxy>(field.Get());

    constexpr int32_t kThreads = 8;
    constexpr int32_t kPostsEach = 400;
    const std::string text(1 << 20, 'd');
    std::atomic<int32_t> done { 0 };
    std::atomic<int32_t> refused { 0 };
    std::vector<std::thread> hosts;
    for (int32_t t = 0; t < kThreads; ++t) {
        hosts.emplace_back([&] {
            for (int32_t i = 0; i < kPostsEach; ++i) {
                const BridgeStatus status = i % 20 == 0
                    ? browser->SetDescription(text)
                    : translation.SetValue({ static_cast<float>(i), 0, 0 });
                refused += status == BridgeStatus::kOk ? 0 : 1;
            }
            ++done;
        });
    }
    int32_t mostWaiting = 0;
    int64_t mostBytes = 0;
    EXPECT_TRUE(HeadlessBrowser::RunUntil(
        [&] {
            mostWaiting = std::max(mostWaiting, room->GetWaitingCount());
            mostBytes = std::max(mostBytes, room->GetWaitingBytes());
            return done == kThreads;
        },
        60000));
    for (std::thread& host : hosts)
        host.join();
    EXPECT_EQ(refused, 0);
    EXPECT_LE(mostWaiting, RequestRoom::kMaxWaiting);
    EXPECT_LE(mostBytes, RequestRoom::kMaxWaitingBytes);

    // The browser thread stands still until released, however the test ends.
    static WaitableEvent s_entered;
    static WaitableEvent s_released;
    s_entered.Reset();
    s_released.Reset();
    struct Release {
        ~Release() { s_released.Set(); }
    } release;
    MwSystem::Instance()->GetBrowserComponent()->Post(
        new MwMessage(nullptr, nullptr, [](MwComponent&, MwMessage&) {
            s_entered.Set();
            (void)s_released.WaitTimeout(60000);
        }));
    ASSERT_TRUE(s_entered.WaitTimeout(60000));
    while (room->GetWaitingCount() < RequestRoom::kMaxWaiting)
        ASSERT_EQ(translation.SetValue({ 1, 2, 3 }), BridgeStatus::kOk);
    room->SetWaitBudget(std::chrono::milliseconds(200));
    // Every call waits for its answer for the budget, then fails.
    struct Call {
        const char* what;
        std::function<BridgeStatus()> call;
    };
    const Call calls[] = {
        { "read",
            [&] {
                BridgeStatus status = BridgeStatus::kOk;
                (void)translation.ReadValue(&status);
                return status;
            } },
        { "sync", [&] { return browser->Sync(); } },
        { "node",
            [&] {
                BridgeStatus status = BridgeStatus::kOk;
                (void)browser->GetNode("X", &status);
                return status;
            } },
        { "nodes made",
            [&] {
                BridgeStatus status = BridgeStatus::kOk;
                (void)browser->CreateVrmlFromString("Transform { }", "", nullptr, &status);
                return status;
            } },
    };
    for (const Call& c : calls) {
        SCOPED_TRACE(c.what);
        const auto called = std::chrono::steady_clock::now();
        EXPECT_EQ(c.call(), BridgeStatus::kNoAnswer);
        EXPECT_GE(std::chrono::steady_clock::now() - called, std::chrono::milliseconds(200));
    }
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(translation.SetValue({ 4, 5, 6 }), BridgeStatus::kNoAnswer);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
    // Refused at once until the browser runs again and hands back what waits.
    room->SetWaitBudget(RequestRoom::kWaitBudget);
    EXPECT_EQ(translation.SetValue({ 4, 5, 6 }), BridgeStatus::kNoAnswer);
    s_released.Set();
    EXPECT_TRUE(HeadlessBrowser::RunUntil(
        [&] { return room->GetWaitingCount() < RequestRoom::kMaxWaiting; }, 60000));
    EXPECT_EQ(translation.SetValue({ 7, 8, 9 }), BridgeStatus::kOk);
    EXPECT_EQ(translation.GetValue(), (std::array<float, 3> { 7, 8, 9 }));
    EXPECT_EQ(browser->Sync(), BridgeStatus::kOk);
}

// One host thread writes as fast as it can to a field routed to a fan of Scripts in a world of
// many, while another reads: the reads are answered, the writes waiting in the written node's
// queue never pass the room's bound, and the last value arrives.
TEST_F(BridgeEngineTest, AFloodOfWritesIntoABusyWorldLeavesReadsAnsweredAndMemoryBounded)
{
    constexpr int32_t kScripts = 300;
    constexpr int32_t kFan = 10;
    std::string world = "#VRML V2.0 utf8\nDEF X Transform { }\n";
    for (int32_t i = 0; i < kScripts; ++i) {
        world += "DEF S" + std::to_string(i)
            + " Script { eventIn SFVec3f take eventOut SFInt32 seen field SFInt32 n 0"
              " url \"vrmlscript: function take(value) { n = n + 1; seen = n; }\" }\n";
    }
    for (int32_t i = 0; i < kFan; ++i)
        world += "ROUTE X.translation_changed TO S" + std::to_string(i) + ".take\n";
    test::TemporaryDirectory directory;
    HeadlessBrowser headless;
    headless.AttachView(64, 64);
    ASSERT_TRUE(headless.Load(
        directory.Write("flood.wrl", world), [](Node&) {}, std::chrono::seconds(120)));
    RefPtr<BrowserProxy> browser = GetBrowserProxy(headless.GetPort());
    const RefPtr<RequestRoom> room = headless.GetPort().FindSlot<RequestRoom>();
    ASSERT_NE(room, nullptr);
    const RefPtr<NodeProxy> written = browser->GetNode("X");
    ASSERT_NE(written, nullptr);
    RefPtr<FieldProxy> field = written->GetField("translation", FieldAccessKind::kExposedField);
    auto& translation = *FieldProxyCast<SFVec3fProxy>(field.Get());
    RefPtr<FieldProxy> seenField = browser->GetNode("S" + std::to_string(kFan - 1))
                                       ->GetField("seen", FieldAccessKind::kEventOut);
    auto& seen = *FieldProxyCast<SFInt32Proxy>(seenField.Get());

    // A look on the browser thread at the events waiting in the written node's queue, one at a
    // time.
    static Node* s_written;
    static std::atomic<int32_t> s_mostQueued;
    static std::atomic<bool> s_looking;
    s_written = written->GetNode();
    s_mostQueued = 0;
    s_looking = false;
    const auto look = [] {
        if (s_looking.exchange(true))
            return;
        MwSystem::Instance()->GetBrowserComponent()->Post(
            new MwMessage(nullptr, nullptr, [](MwComponent&, MwMessage&) {
                s_mostQueued = std::max(s_mostQueued.load(), s_written->GetQueuedEventCount());
                s_looking = false;
            }));
    };

    constexpr int32_t kWrites = 8 * RequestRoom::kMaxWaiting;
    constexpr int32_t kReads = 20;
    std::atomic<int32_t> done { 0 };
    int32_t refusedWrites = 0;
    std::thread writer([&] {
        for (int32_t i = 1; i <= kWrites; ++i) {
            const BridgeStatus status = translation.SetValue({ static_cast<float>(i), 0, 0 });
            refusedWrites += status == BridgeStatus::kOk ? 0 : 1;
        }
        ++done;
    });
    std::vector<BridgeStatus> reads;
    std::thread reader([&] {
        for (int32_t i = 0; i < kReads; ++i) {
            BridgeStatus status = BridgeStatus::kOk;
            (void)translation.ReadValue(&status);
            reads.push_back(status);
        }
        ++done;
    });
    int32_t mostWaiting = 0;
    EXPECT_TRUE(HeadlessBrowser::RunUntil(
        [&] {
            look();
            mostWaiting = std::max(mostWaiting, room->GetWaitingCount());
            return done == 2;
        },
        300000));
    writer.join();
    reader.join();
    EXPECT_EQ(refusedWrites, 0);
    EXPECT_EQ(reads, std::vector<BridgeStatus>(kReads, BridgeStatus::kOk));
    EXPECT_LE(mostWaiting, RequestRoom::kMaxWaiting);
    EXPECT_LE(s_mostQueued, RequestRoom::kMaxWaiting);
    EXPECT_TRUE(HeadlessBrowser::RunUntil([&] { return seen.GetValue() == kWrites; }, 300000));
    EXPECT_EQ(translation.GetValue()[0], static_cast<float>(kWrites));
    // The last look has run before the node goes.
    EXPECT_TRUE(HeadlessBrowser::RunUntil([] { return !s_looking; }, 60000));
}

// A world whose Scripts keep all that their browser's account holds takes its host's writes at
// once, as many small ones as the host makes and one of tens of megabytes, larger than the whole
// room: the room bounds the host's requests, and what the Scripts keep is no part of it.
TEST_F(BridgeEngineTest, AWorldWhoseScriptsFillTheirAccountRefusesItsHostNothing)
{
    std::string world = R"(#VRML V2.0 utf8
DEF X Transform { children Shape { geometry PointSet { coord DEF C Coordinate { } } } }
)";
    // Many Scripts that each keep a little: a call that copies a hundred megabytes passes its
    // second of processor time under the thread sanitizer.
    for (int32_t i = 0; i < 16; ++i) {
        world += "DEF KEEP" + std::to_string(i) + R"( Script {
  url "javascript: function initialize() { var s = 'x'; while (s.length < 1048576) s = s + s;
    kept = new MFString(); var i; for (i = 0; i < 13; i++) kept[i] = s + i; }"
}
)";
    }
    test::TemporaryDirectory directory;
    const std::string path = directory.Write("full.wrl", world);
    HeadlessBrowser headless;
    headless.AttachView(64, 64);
    ASSERT_TRUE(headless.Load(
        path, [](Node&) {}, std::chrono::seconds(60)));
    const RefPtr<BrowserAccount> account = headless.GetPort().GetAccount();
    ASSERT_NE(account, nullptr);
    // Every Script's initialize has run: they take passes of their own.
    ASSERT_TRUE(HeadlessBrowser::RunUntil(
        [&] {
            bool waiting = true;
            headless.Visit([&](Node*) {
                waiting = BrowserContext::Current()->GetWorldState().HasWaitingWork();
            });
            return !waiting && account->GetBytes() > 200 * kMegabyte;
        },
        60000));
    // The last bytes the Scripts left, as one more of them would keep.
    const int64_t rest = account->GetRoom();
    ASSERT_TRUE(account->TryCharge(rest));
    struct Refund {
        BrowserAccount& account;
        int64_t bytes;
        ~Refund() { account.Refund(bytes); }
    } refund { *account, rest };

    RefPtr<BrowserProxy> browser = GetBrowserProxy(headless.GetPort());
    RefPtr<NodeProxy> move = browser->GetNode("X");
    ASSERT_NE(move, nullptr);
    RefPtr<FieldProxy> translationField
        = move->GetField("translation", FieldAccessKind::kExposedField);
    auto& translation = *FieldProxyCast<SFVec3fProxy>(translationField.Get());
    for (int32_t i = 1; i <= 5; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(translation.SetValue({ static_cast<float>(i), 0, 0 }), BridgeStatus::kOk);
        EXPECT_EQ(translation.GetValue(), (std::array<float, 3> { static_cast<float>(i), 0, 0 }));
    }

    RefPtr<NodeProxy> coordinate = browser->GetNode("C");
    ASSERT_NE(coordinate, nullptr);
    RefPtr<FieldProxy> pointField = coordinate->GetField("point", FieldAccessKind::kExposedField);
    auto& point = *FieldProxyCast<MFVec3fProxy>(pointField.Get());
    std::vector<float> points(3 * 2'000'000);
    for (size_t i = 0; i < points.size(); ++i)
        points[i] = static_cast<float>(i % 1000);
    ASSERT_GT(points.size() * sizeof(float), RequestRoom::kMaxWaitingBytes);
    ASSERT_EQ(point.SetValue(points), BridgeStatus::kOk);
    // The read waits for the write before it; on a slow machine (the thread sanitizer) handling
    // 24 MB may take longer than a call waits, and the read fails with its time and is asked again.
    std::vector<float> read;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    do {
        read.assign(points.size() + 3, 0);
        read.resize(point.GetValue(read));
    } while (read.empty() && std::chrono::steady_clock::now() < deadline);
    EXPECT_TRUE(read == points) << read.size();
    EXPECT_EQ(account->GetRoom(), 0);
}

} // namespace
} // namespace orbisk

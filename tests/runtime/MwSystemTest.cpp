/*
 * Starts and stops the whole system, checking that components answer, that messages left in their
 * queues are released and that a stop gets past a loader blocked on the UI component. The messages
 * defined here that need handling bring their own handler function, so no component needs a table
 * entry for them. The pass tests run a browser component on the test's thread, and its handlers
 * write to a log in the fixture.
 */
#include "runtime/MwSystem.h"

#include "runtime/BrowserApi.h"
#include "runtime/BrowserMessages.h"
#include "runtime/MwSyncRequest.h"
#include "runtime/UIComponent.h"
#include "tests/support/TestEngine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace orbisk {
namespace {

// Raised by constructors and lowered by destructors on several threads; 0 after a stop means that
// each counted message was released.
std::atomic<int> g_live { 0 };

class CountedReply : public MwMessage {
    ORBISK_TYPE(CountedReply, MwMessage)
    explicit CountedReply(int value)
        : value(value)
    {
        ++g_live;
    }
    ~CountedReply() override { --g_live; }
    int value;
};

class EchoRequest : public MwSyncRequest {
    ORBISK_TYPE(EchoRequest, MwSyncRequest)
    explicit EchoRequest(int value)
        : MwSyncRequest(nullptr, nullptr, &Answer)
        , value(value)
    {
        ++g_live;
    }
    ~EchoRequest() override { --g_live; }

    // The cast holds because the constructor gives this handler to EchoRequest objects only.
    static void Answer(MwComponent& receiver, MwMessage& message)
    {
        auto& request = static_cast<EchoRequest&>(message);
        receiver.Reply(&request, new CountedReply(request.value));
    }
    int value;
};

class Unhandled : public MwMessage {
    ORBISK_TYPE(Unhandled, MwMessage)
    Unhandled() { ++g_live; }
    ~Unhandled() override { --g_live; }
};

TEST(MwSystemTest, StartsAndStopsTwiceWithEveryComponentAnswering)
{
    g_live = 0;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(MwSystem::Instance(), nullptr);
        StartSystem();
        MwSystem* system = MwSystem::Instance();
        ASSERT_NE(system, nullptr);
        ASSERT_NE(system->GetUIComponent(), nullptr);
        EXPECT_EQ(static_cast<MwComponent*>(system->GetUIComponent()),
            system->GetComponent(MwSystem::kUISlot));
        EXPECT_EQ(static_cast<MwComponent*>(system->GetBrowserComponent()),
            system->GetComponent(MwSystem::kBrowserSlot));

        // The UI component is left out: this test never dispatches its queue.
        for (MwComponent* component : { static_cast<MwComponent*>(system->GetBrowserComponent()),
                 system->GetLoaderComponent(), system->GetCompileComponent(),
                 system->GetDecodeComponent(), system->GetScriptHostComponent() }) {
            ASSERT_NE(component, nullptr);
            RefPtr<MwMessage> reply = component->PostAndWait(new EchoRequest(round + 7));
            ASSERT_NE(As<CountedReply>(reply.Get()), nullptr);
            // The value differs by round, 7 and then 8, so a reply has to come from its own
            // round's request.
            EXPECT_EQ(As<CountedReply>(reply.Get())->value, round + 7);
        }
        // Left in the queues at the stop: released, not dispatched.
        for (int slot = 0; slot < MwSystem::kSlotCount; ++slot)
            system->GetComponent(static_cast<MwSystem::Slot>(slot))->Post(new Unhandled);
        StopSystem();
        EXPECT_EQ(MwSystem::Instance(), nullptr);
        // Covers the echo requests and replies as well as the messages left queued.
        EXPECT_EQ(g_live, 0);
    }
}

// A loader that, when asked, waits for an answer from the UI side: the UI thread stops the system
// without running its queue.
WaitableEvent g_waitingForUI;
// Points to the request the loader waits on without owning it; null outside that wait.
std::atomic<MwSyncRequest*> g_uiRequest { nullptr };

class AskUI : public MwMessage {
    ORBISK_TYPE(AskUI, MwMessage)
    AskUI()
        : MwMessage(nullptr, nullptr, &Ask)
    {
    }
    static void Ask(MwComponent&, MwMessage&)
    {
        RefPtr<MwSyncRequest> request(new MwSyncRequest);
        // Published before the event is set, so a test that has seen the event can find the
        // request.
        g_uiRequest = request.Get();
        g_waitingForUI.Set();
        MwSystem::Instance()->GetUIComponent()->PostAndWait(request.Get());
        // Cleared while the local reference still keeps the request alive.
        g_uiRequest = nullptr;
    }
};

TEST(MwSystemTest, StopDoesNotWaitForAComponentThatWaitsForTheUISide)
{
    // A plain component in the loader slot is enough, as AskUI brings its own handler.
    AssembleEngine({ &test::NoRenderer, [](EngineAssembly& engine) {
                        engine.Hooks<RuntimeHooks>().SetComponentFactory(MwSystem::kLoaderSlot,
                            [] { return std::unique_ptr<MwComponent>(new MwComponent); });
                    } });
    StartSystem();
    MwSystem::Instance()->GetLoaderComponent()->Post(new AskUI);
    ASSERT_TRUE(g_waitingForUI.WaitTimeout(10000));

    WaitableEvent stopped;
    // The stop runs on its own thread so that this one can time it and step in if it hangs.
    std::thread stopper([&] {
        StopSystem();
        stopped.Set();
    });
    const bool stoppedInTime = stopped.WaitTimeout(10000);
    EXPECT_TRUE(stoppedInTime) << "the stop waits for a loader that waits for the UI side";
    // Failing the request wakes the loader's PostAndWait(), and the handler can then return.
    if (!stoppedInTime) {
        // Frees the stop so that the test ends.
        if (MwSyncRequest* request = g_uiRequest.load())
            request->Fail();
    }
    stopper.join();
    // Assembles the shared engine anew, after the assembly above changed its loader slot.
    test::g_engine->Assemble();
    EXPECT_EQ(MwSystem::Instance(), nullptr);
}

// The pass is driven on the test's thread here, so its order is deterministic.
class BrowserPassTest : public ::testing::Test {
protected:
    class Query : public MwNodeQueryRequest {
        ORBISK_TYPE(Query, MwNodeQueryRequest)
        explicit Query(std::vector<std::string>* log)
            : MwNodeQueryRequest(nullptr, nullptr, &Answer)
            , log(log)
        {
        }
        static void Answer(MwComponent& receiver, MwMessage& message)
        {
            auto& query = static_cast<Query&>(message);
            query.log->push_back("query");
            receiver.Reply(&query, new CountedReply(1));
        }
        std::vector<std::string>* log;
    };

    // An ordinary message, handled in its turn, to compare with Query.
    class Note : public MwMessage {
        ORBISK_TYPE(Note, MwMessage)
        explicit Note(std::vector<std::string>* log)
            : MwMessage(nullptr, nullptr, &Record)
            , log(log)
        {
        }
        static void Record(MwComponent&, MwMessage& message)
        {
            static_cast<Note&>(message).log->push_back("note");
        }
        std::vector<std::string>* log;
    };

    // Never started, so it has no thread of its own; the tests run its passes directly.
    BrowserComponent browser;
    std::vector<std::string> log;
};

TEST_F(BrowserPassTest, NodeQueriesAreAnsweredAtTheEndOfThePass)
{
    RefPtr<Query> query(new Query(&log));
    browser.Post(query.Get());
    browser.Post(new Note(&log));
    browser.Run();
    // The query was posted first but logged second: the pass sets it aside and answers it after
    // the ordinary messages.
    EXPECT_EQ(log, (std::vector<std::string> { "note", "query" }));
    EXPECT_TRUE(query->IsAnswered());
    EXPECT_NE(As<CountedReply>(query->GetReply()), nullptr);
}

TEST_F(BrowserPassTest, QuitFailsTheQueriesSetAside)
{
    RefPtr<Query> query(new Query(&log));
    browser.Post(query.Get());
    browser.PostQuit();
    // The quit ends the pass with an exception before the query set aside gets its turn, so the
    // log stays empty.
    EXPECT_THROW(browser.Run(), MwComponent::ExitException);
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(query->IsAnswered());
    EXPECT_EQ(query->GetReply(), nullptr);
    // The browser has let go of its reference; only the test's is left.
    EXPECT_EQ(query->RefCount(), 1);
}

TEST_F(BrowserPassTest, ActiveBrowserFollowsItsRequests)
{
    // Serves as a key through its address; its value is not used here.
    int control = 0;
    browser.Post<BrowserControl::SetActiveBrowser>(&control);
    browser.Post<ViewInput::QueryNewPalette>(&control);
    browser.DispatchAll();
    EXPECT_EQ(browser.GetActiveBrowserKey(), &control);
    browser.Post<BrowserControl::SetActiveBrowser>(nullptr);
    browser.DispatchAll();
    EXPECT_EQ(browser.GetActiveBrowserKey(), nullptr);
}

} // namespace
} // namespace orbisk

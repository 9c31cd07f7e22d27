/*
 * Checks a component's queue, handler table, dispatch calls, quit and synchronous requests with
 * small message types that log their handling or count their destruction. Tests that never call
 * Start() post and dispatch on their own thread, which makes order and reference counts exact. The
 * others let the component's thread take the messages and join it before they read its log. The
 * destruction count is shared, so each test that checks it first sets it to zero.
 */
#include "runtime/MwComponent.h"

#include "runtime/BrowserMessages.h"
#include "runtime/MwQuitMessage.h"
#include "runtime/MwSyncRequest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace orbisk {
namespace {

// Atomic because a message's last reference may go on the component's thread or on the poster's.
std::atomic<int> g_destroyed { 0 };

// A message that records its handling into a log and counts its destruction.
class LogMessage : public MwMessage {
    ORBISK_TYPE(LogMessage, MwMessage)

    LogMessage(std::string name, MwHandler handler = nullptr)
        : MwMessage(nullptr, nullptr, handler)
        , name(std::move(name))
    {
    }
    ~LogMessage() override { ++g_destroyed; }
    std::string name;
};

class SpecialLogMessage : public LogMessage {
    ORBISK_TYPE(SpecialLogMessage, LogMessage)
    using LogMessage::LogMessage;
};

class OtherMessage : public MwMessage {
    ORBISK_TYPE(OtherMessage, MwMessage)
    ~OtherMessage() override { ++g_destroyed; }
};

// Goes to LogComponent::OnDouble unless the constructor was given a handler, which then takes the
// table's place.
class DoubleRequest : public MwSyncRequest {
    ORBISK_TYPE(DoubleRequest, MwSyncRequest)

    explicit DoubleRequest(int value, MwHandler handler = nullptr)
        : MwSyncRequest(nullptr, nullptr, handler)
        , value(value)
    {
    }
    ~DoubleRequest() override { ++g_destroyed; }
    int value;
};

class IntReply : public MwMessage {
    ORBISK_TYPE(IntReply, MwMessage)

    explicit IntReply(int value)
        : value(value)
    {
    }
    ~IntReply() override { ++g_destroyed; }
    int value;
};

class TestQuery : public MwNodeQueryRequest {
    ORBISK_TYPE(TestQuery, MwNodeQueryRequest)
    TestQuery()
        : MwNodeQueryRequest(nullptr, nullptr, nullptr)
    {
    }
};

// A component with a log and a handler table; it can also be driven on the test's thread.
class LogComponent : public MwComponent {
public:
    LogComponent()
    {
        // Order matters: the first entry that fits gets the message. With the two
        // SpecialLogMessage entries swapped, "a" would be logged as "a" and not as "special:a".
        static const HandlerEntry table[] = {
            { &SpecialLogMessage::kTypeId, MwHandlerOf<&LogComponent::OnSpecial> },
            { &LogMessage::kTypeId, MwHandlerOf<&LogComponent::OnLog> },
            { &SpecialLogMessage::kTypeId, MwHandlerOf<&LogComponent::OnLog> },
            { &DoubleRequest::kTypeId, MwHandlerOf<&LogComponent::OnDouble> },
        };
        SetHandlerTable(table);
    }

    void OnLog(LogMessage* message)
    {
        log.push_back(message->name);
        if (message->name == "post-more")
            Post(new LogMessage("posted-by-handler"));
        // Holds the component's thread in this handler: inGate tells the test that it has arrived,
        // and the queue then waits until the test sets gate.
        if (message->name == "gate") {
            inGate.Set();
            gate.Wait();
        }
        if (message->name == "nested-quit")
            DispatchNext(false);
    }
    void OnSpecial(SpecialLogMessage* message) { log.push_back("special:" + message->name); }
    void OnDouble(DoubleRequest* request)
    {
        log.push_back("double");
        // Reply() takes over the new IntReply and wakes a poster waiting on the request; a value
        // of 21 is answered with 42.
        Reply(request, new IntReply(request->value * 2));
    }

    // Has no lock: a test may read it only after Join(), or when it dispatches on its own thread.
    std::vector<std::string> log;
    WaitableEvent gate;
    WaitableEvent inGate;
};

TEST(MwMessageTest, KindOfWalksEveryBase)
{
    RefPtr<MwMessage> query(new TestQuery);
    for (const TypeIdentity* type :
        { &TestQuery::kTypeId, &MwNodeQueryRequest::kTypeId, &MwBrowserApiRequest::kTypeId,
            &MwSyncRequest::kTypeId, &MwMessage::kTypeId, &MwObject::kTypeId }) {
        SCOPED_TRACE(type->Name());
        EXPECT_TRUE(query->IsKindOf(*type));
    }
    EXPECT_FALSE(query->IsKindOf(MwBrowserApiMessage::kTypeId));
    EXPECT_FALSE(query->IsKindOf(MwQuitMessage::kTypeId));
    EXPECT_STREQ(query->GetTypeId().Name(), "TestQuery");
}

TEST(MwMessageTest, CookieIsHeldAndAssigningItAgainKeepsTheCount)
{
    g_destroyed = 0;
    RefPtr<LogMessage> cookie(new LogMessage("cookie"));
    {
        RefPtr<MwMessage> message(new OtherMessage);
        message->SetCookie(cookie.Get());
        EXPECT_EQ(cookie->RefCount(), 2);
        // Setting the held cookie again must balance the new reference against the old one: 2
        // stays 2, where a forgotten release would give 3.
        message->SetCookie(cookie.Get());
        EXPECT_EQ(cookie->RefCount(), 2);
    }
    // The message gave its reference back when it was destroyed. The one destruction counted is
    // the message's, as the cookie is still held.
    EXPECT_EQ(cookie->RefCount(), 1);
    EXPECT_EQ(g_destroyed, 1);
}

TEST(MwComponentTest, HandlerTableFirstMatchWinsAndUnhandledMessagesAreDropped)
{
    g_destroyed = 0;
    LogComponent component;
    component.Post(new SpecialLogMessage("a"));
    component.Post(new LogMessage("b"));
    component.Post(new OtherMessage);
    component.DispatchAll();
    EXPECT_EQ(component.log, (std::vector<std::string> { "special:a", "b" }));
    // The count includes OtherMessage: a message that no entry fits is still taken from the queue
    // and released.
    EXPECT_EQ(g_destroyed, 3);
    EXPECT_EQ(component.QueueCount(), 0);
}

TEST(MwComponentTest, MessagesKeepTheirOrderAcrossQueueGrowth)
{
    LogComponent component;
    for (int i = 0; i < 1000; ++i)
        component.Post(new LogMessage(std::to_string(i)));
    EXPECT_EQ(component.QueueCount(), 1000);
    component.DispatchAll();
    ASSERT_EQ(component.log.size(), 1000u);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(component.log[i], std::to_string(i));
}

TEST(MwComponentTest, DispatchForHonoursItsBudget)
{
    LogComponent component;
    for (int i = 0; i < 10; ++i)
        component.Post(new LogMessage(std::to_string(i)));
    component.DispatchFor(0);
    EXPECT_TRUE(component.log.empty());
    EXPECT_EQ(component.QueueCount(), 10);

    component.Post(new LogMessage("post-more"));
    component.DispatchFor(800);
    // The ten numbers, "post-more" and the message its handler posts make 12: a message posted
    // during the call can still be dispatched by that call.
    EXPECT_EQ(component.log.size(), 12u);
    EXPECT_EQ(component.log.back(), "posted-by-handler");
    EXPECT_EQ(component.QueueCount(), 0);
}

TEST(MwComponentTest, DispatchNextWithinEndsAtItsTimeOut)
{
    LogComponent component;
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(component.DispatchNextWithin(50, true));
    // The bound is 5 ms below the time-out, so a wait that ends a little early still passes.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(45));

    component.Post(new LogMessage("x"));
    EXPECT_TRUE(component.DispatchNextWithin(50, false));
    EXPECT_EQ(component.log, (std::vector<std::string> { "x" }));
}

TEST(MwComponentTest, QuitComesAfterEarlierMessagesAndLeavesLaterOnesQueued)
{
    g_destroyed = 0;
    {
        LogComponent component;
        for (const char* name : { "1", "2", "3" })
            component.Post(new LogMessage(name));
        component.PostQuit();
        // Everything is queued before the thread starts, so the quit is sure to stand between "3"
        // and "late".
        component.Post(new LogMessage("late"));
        ASSERT_TRUE(component.Start());
        // Joining clears the running flag: let the loop reach the quit first.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!component.HasQuit() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        component.Join();
        EXPECT_EQ(component.log, (std::vector<std::string> { "1", "2", "3" }));
        // The message left over is "late", which stays with the component until its destruction.
        EXPECT_EQ(component.QueueCount(), 1);
        EXPECT_TRUE(component.HasQuit());
        EXPECT_EQ(g_destroyed, 3);
    }
    EXPECT_EQ(g_destroyed, 4);
}

TEST(MwComponentTest, SyncRequestIsAnsweredFromTheComponentThread)
{
    g_destroyed = 0;
    LogComponent component;
    ASSERT_TRUE(component.Start());
    for (int value : { 4, 21 }) {
        RefPtr<MwMessage> reply = component.PostAndWait(new DoubleRequest(value));
        IntReply* answer = As<IntReply>(reply.Get());
        ASSERT_NE(answer, nullptr);
        EXPECT_EQ(answer->value, value * 2);
    }
    // The thread must end before the count is read, since it may release a request after its
    // poster has woken.
    component.PostQuit();
    component.Join();
    // Two requests and two replies, each destroyed once, whichever side released last.
    EXPECT_EQ(g_destroyed, 4);
}

class UnhandledRequest : public MwSyncRequest {
    ORBISK_TYPE(UnhandledRequest, MwSyncRequest)
    ~UnhandledRequest() override { ++g_destroyed; }
};

// A null reply still answers the request, so its poster wakes and gets null.
void AnswerNothing(MwComponent& receiver, MwMessage& message)
{
    receiver.Reply(&message, nullptr);
}

TEST(MwComponentTest, NullAnswersAndDroppedRequestsWakeThePoster)
{
    g_destroyed = 0;
    {
        LogComponent component;
        ASSERT_TRUE(component.Start());
        EXPECT_EQ(component.PostAndWait(new DoubleRequest(1, &AnswerNothing)), nullptr);
        EXPECT_EQ(component.PostAndWait(new UnhandledRequest), nullptr);

        // A request queued behind the quit while an earlier message still runs.
        component.Post(new LogMessage("gate"));
        component.PostQuit();
        // Once the gate handler runs, its message is off the queue and only the quit is left
        // there.
        EXPECT_TRUE(component.inGate.WaitTimeout(10000));
        // Starts as non-null, so a null at the end can only come from PostAndWait().
        RefPtr<MwMessage> late(new IntReply(0));
        std::thread poster([&] { late = component.PostAndWait(new DoubleRequest(5)); });
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Two queued messages are the quit and the request behind it. With the gate opened
        // earlier, the quit could run before the request was posted.
        while (component.QueueCount() < 2 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        EXPECT_EQ(component.QueueCount(), 2);
        component.gate.Set();
        poster.join();
        EXPECT_EQ(late, nullptr);

        component.Join();
        // After the quit a request fails at once; it stays queued until the component goes.
        EXPECT_EQ(component.PostAndWait(new DoubleRequest(6)), nullptr);
        // AnswerNothing took the place of OnDouble for the first request, and the last two were
        // never dispatched, so "double" is missing.
        EXPECT_EQ(component.log, (std::vector<std::string> { "gate" }));
    }
    // Five requests and messages and the replaced reply, each destroyed exactly once.
    EXPECT_EQ(g_destroyed, 6);
}

TEST(MwComponentTest, QuitInsideAHandlerFailsTheRequestItWasServing)
{
    g_destroyed = 0;
    LogComponent component;
    // The handler's own wait takes the quit message that follows it.
    auto* request = new DoubleRequest(3, [](MwComponent& receiver, MwMessage&) {
        static_cast<LogComponent&>(receiver).DispatchNext(false);
    });
    RefPtr<DoubleRequest> held(request);
    component.Post(request);
    component.PostQuit();
    // The exception raised by the nested dispatch passes through the request's handler and out of
    // DispatchAll().
    EXPECT_THROW(component.DispatchAll(), MwComponent::ExitException);
    EXPECT_TRUE(request->IsAnswered());
    EXPECT_EQ(request->GetReply(), nullptr);
    // Only held is left: the queue and the interrupted dispatch gave up theirs.
    EXPECT_EQ(request->RefCount(), 1);
}

TEST(MwComponentTest, AnAnswerTooLateForAFailedRequestIsFreed)
{
    g_destroyed = 0;
    LogComponent component;
    RefPtr<DoubleRequest> request(new DoubleRequest(4));
    request->Fail();
    component.Reply(request.Get(), new IntReply(4));
    EXPECT_EQ(request->GetReply(), nullptr);
    // The one destruction is the IntReply, which Reply() released; the request is still held here.
    EXPECT_EQ(g_destroyed, 1);
}

} // namespace
} // namespace orbisk

#include "runtime/MwCall.h"

#include "platform/sys/SyncHandle.h"
#include "runtime/MwComponent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace orbisk {
namespace {

// What one thread hands another, taken once there is enough of it.
template <typename T> class Handed {
public:
    void Add(T item)
    {
        std::lock_guard lock(m_lock);
        m_items.push_back(std::move(item));
        m_arrived.Set();
    }
    // Empty when fewer than count arrived in time.
    std::vector<T> Take(size_t count)
    {
        for (;;) {
            {
                std::lock_guard lock(m_lock);
                if (m_items.size() >= count)
                    return std::exchange(m_items, {});
                m_arrived.Reset();
            }
            if (!m_arrived.WaitTimeout(10000))
                return {};
        }
    }

private:
    std::mutex m_lock;
    std::vector<T> m_items;
    WaitableEvent m_arrived;
};

// A component whose handlers answer later: they keep their replies, which the test completes or
// lets go from its own thread, as a job would.
class LaterComponent : public MwComponent {
public:
    void OnTwice(MwReplyLater<int> reply, int value) { kept.Add({ std::move(reply), value }); }
    void OnLabel(MwReplyLater<int> reply, std::string_view text)
    {
        kept.Add({ std::move(reply), 0 });
    }

    Handed<std::pair<MwReplyLater<int>, int>> kept;
};

struct LaterOps {
    ORBISK_OP(LaterComponent, Twice, MwCalled, OnTwice);
    ORBISK_OP(LaterComponent, Label, MwAnswerPosted, OnLabel);
};

static_assert(LaterOps::Twice::kAnswersLater && LaterOps::Twice::kIsCall);
static_assert(LaterOps::Label::kAnswersLater && LaterOps::Label::kPostsAnswer);
static_assert(std::is_same_v<LaterOps::Twice::Params, std::tuple<int>>,
    "the reply is no argument of the request");

// Where posted answers go, as the browser component is for the compile component's.
class AnswerCollector : public MwComponent {
public:
    AnswerCollector()
    {
        static const HandlerEntry table[] = {
            { &MwAnswer<LaterOps::Label>::kTypeId, MwHandlerOf<&AnswerCollector::OnAnswer> },
        };
        SetHandlerTable(table);
    }
    void OnAnswer(MwAnswer<LaterOps::Label>* answer)
    {
        MwCall<LaterOps::Label>* request = answer->GetRequest();
        // The request still holds its arguments and the cookie its poster gave it.
        answers.Add({ answer->GetReply(),
            request ? std::get<0>(request->GetArguments()) : std::string("no request"),
            request ? request->GetCookie() : nullptr });
    }
    struct Answer {
        int reply;
        std::string text;
        MwObject* cookie;
    };
    Handed<Answer> answers;
};

class MwCallLaterTest : public testing::Test {
protected:
    MwCallLaterTest()
    {
        m_component.Start();
        m_collector.Start();
    }
    ~MwCallLaterTest() override
    {
        m_component.PostQuit();
        m_component.Join();
        m_collector.PostQuit();
        m_collector.Join();
    }

    LaterComponent m_component;
    AnswerCollector m_collector;
};

// A call's caller waits past its handler until the reply is completed, on any thread; a reply let
// go unanswered wakes the caller with no answer.
TEST_F(MwCallLaterTest, ACallIsAnsweredWhenItsReplyIsCompletedOrGivenUp)
{
    RefPtr<MwCall<LaterOps::Twice>> answered = PostOpCall<LaterOps::Twice>(m_component, 21);
    RefPtr<MwCall<LaterOps::Twice>> dropped = PostOpCall<LaterOps::Twice>(m_component, 5);
    auto kept = m_component.kept.Take(2);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_FALSE(answered->GetEvent().WaitTimeout(0)) << "the handler has returned unanswered";
    std::thread job([&] {
        kept[0].first.Complete(kept[0].second * 2);
        kept[1].first = {};
    });
    job.join();
    ASSERT_TRUE(answered->GetEvent().WaitTimeout(10000));
    EXPECT_EQ(answered->TakeReply(), std::optional<int>(42));
    ASSERT_TRUE(dropped->GetEvent().WaitTimeout(10000));
    EXPECT_EQ(dropped->TakeReply(), std::nullopt);
    // Completed once: a second answer changes nothing.
    kept[0].first.Complete(7);
    EXPECT_FALSE(kept[0].first.IsPending());
}

// A posted request's answer goes to its requester with the request as its cookie; a reply given
// up posts nothing.
TEST_F(MwCallLaterTest, APostedRequestsAnswerReachesItsRequesterWithTheRequest)
{
    RefPtr<MwObject> cookie(new MwObject);
    PostOpForAnswer<LaterOps::Label>(m_component, &m_collector, cookie.Get(), "first");
    PostOpForAnswer<LaterOps::Label>(m_component, &m_collector, cookie.Get(), "second");
    PostOpForAnswer<LaterOps::Label>(m_component, &m_collector, nullptr, "third");
    auto kept = m_component.kept.Take(3);
    ASSERT_EQ(kept.size(), 3u);
    kept[1].first.GiveUp();
    kept[2].first.Complete(3);
    kept[0].first.Complete(1);
    const std::vector<AnswerCollector::Answer> answers = m_collector.answers.Take(2);
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0].reply, 3);
    EXPECT_EQ(answers[0].text, "third");
    EXPECT_EQ(answers[0].cookie, nullptr);
    EXPECT_EQ(answers[1].reply, 1);
    EXPECT_EQ(answers[1].text, "first");
    EXPECT_EQ(answers[1].cookie, cookie.Get());
}

// A component whose handler answers its request with declared answers of its own, as the decoder
// does. Each answer's value counts the values alive, so that one left anywhere shows.
std::atomic<int> g_echoValues { 0 };

class EchoValue {
public:
    explicit EchoValue(int index)
        : m_index(index)
    {
        ++g_echoValues;
    }
    EchoValue(const EchoValue&) = delete;
    EchoValue& operator=(const EchoValue&) = delete;
    ~EchoValue() { --g_echoValues; }
    int GetIndex() const { return m_index; }

private:
    int m_index;
};

ORBISK_ANSWER(Echoed, EchoValue);

class EchoComponent : public MwComponent {
public:
    void OnEcho(MwRequestHandle request, std::string_view text, int count)
    {
        for (int i = 0; i < count; ++i)
            AnswerRequest(*request.Get(), new Echoed(i));
    }
};

struct EchoOps {
    ORBISK_OP(EchoComponent, Echo, MwPosted, OnEcho);
    ORBISK_OP(EchoComponent, EchoWait, MwCalled, OnEcho);
};

static_assert(EchoOps::Echo::kAnswersWithMessages && !EchoOps::Echo::kIsCall);
static_assert(std::is_same_v<EchoOps::Echo::Params, std::tuple<std::string_view, int>>,
    "the request is no argument of itself");

class EchoCollector : public MwComponent {
public:
    EchoCollector()
    {
        static const HandlerEntry table[] = {
            { &Echoed::kTypeId, MwHandlerOf<&EchoCollector::OnEchoed> },
        };
        SetHandlerTable(table);
    }
    void OnEchoed(Echoed* answer)
    {
        auto* request = As<MwCall<EchoOps::Echo>>(answer->GetCookie());
        answers.Add({ request ? std::get<0>(request->GetArguments()) : std::string("no request"),
            request ? request->GetCookie() : nullptr, answer->GetIndex() });
    }
    struct Answer {
        std::string text;
        MwObject* cookie;
        int index;
    };
    Handed<Answer> answers;
};

// Each answer reaches the requester in order with its value and the request, which keeps its
// arguments and its poster's cookie; a waiting caller takes the first answer. Every value goes
// with its answer, the ones that nobody took included.
TEST(MwCallMessagesTest, ARequestIsAnsweredWithMessagesOfItsHandlersOwn)
{
    EXPECT_STREQ(Echoed::kTypeId.Name(), "MwEchoed");
    {
        EchoComponent echo;
        EchoCollector collector;
        echo.Start();
        collector.Start();
        RefPtr<MwObject> cookie(new MwObject);
        PostOpForAnswers<EchoOps::Echo>(echo, &collector, cookie.Get(), "twice", 2);
        const std::vector<EchoCollector::Answer> answers = collector.answers.Take(2);
        ASSERT_EQ(answers.size(), 2u);
        for (size_t i = 0; i < answers.size(); ++i) {
            EXPECT_EQ(answers[i].text, "twice");
            EXPECT_EQ(answers[i].cookie, cookie.Get());
            EXPECT_EQ(answers[i].index, static_cast<int>(i));
        }
        RefPtr<MwMessage> first = CallOpForAnswer<EchoOps::EchoWait>(echo, "once", 2);
        auto* echoed = As<Echoed>(first.Get());
        ASSERT_TRUE(echoed);
        EXPECT_EQ(echoed->GetIndex(), 0);
        echo.PostQuit();
        echo.Join();
        collector.PostQuit();
        collector.Join();
    }
    EXPECT_EQ(g_echoValues.load(), 0);
}

} // namespace
} // namespace orbisk

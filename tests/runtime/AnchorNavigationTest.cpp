#include "runtime/AnchorNavigation.h"

#include "TestUIHost.h"
#include "core/ErrorReporter.h"
#include "runtime/UIApi.h"
#include "runtime/UIComponent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace orbisk {
namespace {

using test::TestUIHost;
using test::TestUIWindow;

TEST(AnchorNavigationTest, FormDataEncodesNamesAndValuesAndTakesTheLastTarget)
{
    struct Case {
        std::vector<std::string> parameters;
        std::string data;
        std::string target;
    };
    const Case cases[] = {
        { { "target=frameA", "name=J Doe&Co" }, "name=J%20Doe%26Co", "frameA" },
        { { "TARGET=main", "q=1", "x" }, "q=1", "main" },
        { {}, "", "_self" },
        { { "a=\xE9", "target=one", "b=c=d", "Target=two" }, "a=%E9&b=c%3Dd", "two" },
        { { "=empty name", "safe=-._~" }, "=empty%20name&safe=-._%7E", "_self" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data);
        const FormData form = BuildFormData(c.parameters);
        EXPECT_EQ(form.data, c.data);
        EXPECT_EQ(form.targetFrame, c.target);
    }
    EXPECT_EQ(BuildFormRequest("name=J%20Doe%26Co"),
        "Content-Length: 17\nContent-Type: application/x-www-form-urlencoded\n\n"
        "name=J%20Doe%26Co\n");
    EXPECT_EQ(UrlEncode(std::string("\x01\xFF", 2)), "%01%FF");
}

TEST(AnchorNavigationTest, SchemesAndQueryStrings)
{
    EXPECT_EQ(SchemeOf("HTTP://example.org/"), "http");
    EXPECT_EQ(SchemeOf("javascript:alert(1)"), "javascript");
    EXPECT_EQ(SchemeOf("worlds/next.wrl"), "");
    EXPECT_EQ(SchemeOf("dir/a:b.wrl"), "");
    EXPECT_EQ(WithQuery("http://h/w.wrl#vp", "q=1"), "http://h/w.wrl?q=1#vp");
    EXPECT_EQ(WithQuery("http://h/w.wrl?a=2", "q=1"), "http://h/w.wrl?a=2&q=1");
    struct Case {
        const char* url;
        const char* shown;
    };
    for (const Case& c : { Case { "http://h:80/w.wrl", "http://h/w.wrl" },
             { "https://h:443/w.wrl?p=:80", "https://h/w.wrl?p=:80" },
             { "http://[::1]:80#x", "http://[::1]#x" }, { "http://h:8080/w.wrl", nullptr },
             { "https://h:80/w.wrl", nullptr }, { "http://h/:80", nullptr },
             { "http://[::80]/w.wrl", nullptr }, { "file:///w:80/x.wrl", nullptr },
             { "http:h:80", nullptr } }) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(WithoutDefaultPort(c.url), c.shown ? c.shown : c.url);
    }
}

// A host that answers content types from a table and writes down what it was asked to do; every
// action and console line sets `acted`. Its questions run where the UI side runs them: they note
// their thread, and the one for `held` answers nothing until it is stopped.
class NavigationHost : public TestUIHost {
public:
    LinkQuestion AskAboutLink(BrowserKey, std::string_view url) override
    {
        probed.emplace_back(url);
        LinkProbe answer;
        if (auto failure = failures.find(std::string(url)); failure != failures.end())
            answer.failure = failure->second;
        else if (auto type = types.find(std::string(url)); type != types.end())
            answer.contentType = type->second;
        const bool hold = url == held;
        return [this, answer, hold](const std::atomic<bool>& stop) {
            {
                std::lock_guard lock(m_questionLock);
                questionThreads.insert(std::this_thread::get_id());
            }
            if (hold) {
                started.Set();
                stop.wait(false);
                stopped.Set();
            }
            return answer;
        };
    }
    void AddConsoleMessage(int severity, std::string_view text, bool bringUp) override
    {
        TestUIHost::AddConsoleMessage(severity, text, bringUp);
        acted.Set();
    }
    void NavigateToWorld(BrowserKey, std::string_view url) override
    {
        Act("load " + std::string(url));
    }
    void NavigateHyperlink(BrowserKey, std::string_view url, std::string_view target) override
    {
        Act("link " + std::string(url) + " " + std::string(target));
    }
    void PostHyperlink(BrowserKey, std::string_view url, std::string_view target,
        std::string_view request) override
    {
        Act("post " + std::string(url) + " " + std::string(target));
        requests.emplace_back(request);
    }
    std::set<std::thread::id> QuestionThreads() const
    {
        std::lock_guard lock(m_questionLock);
        return questionThreads;
    }

    std::map<std::string, std::string> types;
    std::map<std::string, LinkFailure> failures;
    std::string held;
    std::vector<std::string> probed;
    std::vector<std::string> actions;
    std::vector<std::string> requests;
    WaitableEvent acted;
    WaitableEvent started;
    WaitableEvent stopped;

private:
    void Act(std::string action)
    {
        actions.push_back(std::move(action));
        acted.Set();
    }

    mutable std::mutex m_questionLock;
    std::set<std::thread::id> questionThreads;
};

// The test's thread is the UI thread: its pumped waits run the UI side's queue.
class NavigateUrlTest : public testing::Test {
protected:
    NavigateUrlTest()
    {
        ui.SetHost(&host);
        ui.AttachUIThread();
        ui.RegisterUIWindow(&window, &m_page);
        host.types["http://h/world.wrl"] = "model/vrml";
        host.types["http://h/old.wrl"] = "x-world/x-vrml";
        host.types["file:///w/next.wrl"] = "model/vrml";
        host.types["http://h/page.html"] = "text/html";
        host.types["http://h/typed.wrl"] = "model/vrml; charset=utf-8";
        host.types["file:///w/page.html"] = "text/html";
    }
    ~NavigateUrlTest() override
    {
        ui.UnregisterUIWindow(&window);
        ui.DetachUIThread();
    }

    // The host's actions for one navigation, once its question (if one was asked) has been
    // answered, and whether a warning reached the console.
    std::vector<std::string> Go(std::string_view url, NavigationParameters parameters = {},
        NavigationSource source = NavigationSource::World, BrowserKey key = nullptr)
    {
        host.actions.clear();
        host.acted.Reset();
        const size_t lines = host.Lines().size();
        const size_t asked = host.probed.size();
        ui.Post<UIRequest::NavigateUrl>(key ? key : &m_key, url, std::move(parameters), source);
        ui.Run();
        // Each answered question ends in an action or a console line.
        if (host.probed.size() > asked) {
            EXPECT_TRUE(host.acted.WaitTimeout(10000, true)) << "no answer to " << url;
        }
        warned = host.Lines().size() > lines;
        return host.actions;
    }

    using Actions = std::vector<std::string>;
    NavigationHost host;
    UIComponent ui;
    int m_key = 0;
    char m_page = 0;
    char m_view = 0;
    TestUIWindow window { &m_key, &m_view };
    bool warned = false;
};

TEST_F(NavigateUrlTest, VrmlWorldsReplaceTheWorldAndOtherPagesGoToTheHost)
{
    EXPECT_EQ(Go("http://h/world.wrl"), Actions({ "load http://h/world.wrl" }));
    EXPECT_EQ(Go("http://h/old.wrl"), Actions({ "load http://h/old.wrl" }));
    EXPECT_EQ(Go("file:///w/next.wrl"), Actions({ "load file:///w/next.wrl" }));
    EXPECT_EQ(Go("http://h/page.html", { "target=frameA" }),
        Actions({ "link http://h/page.html frameA" }));
    // Only the exact types are worlds; an unreachable server is not an error.
    EXPECT_EQ(Go("http://h/typed.wrl"), Actions({ "link http://h/typed.wrl _self" }));
    EXPECT_EQ(Go("https://unreachable/x"), Actions({ "link https://unreachable/x _self" }));
    EXPECT_FALSE(warned);
}

// A link whose world or page cannot be had goes nowhere, neither loaded nor handed to the
// host: the console comes up and says why, with the URL as a user writes it.
TEST_F(NavigateUrlTest, ALinkThatCannotBeHadGoesNowhereAndTheConsoleSaysWhy)
{
    struct Case {
        std::string url;
        LinkFailure failure;
        std::string line;
    };
    const Case cases[] = {
        { "file:///w/gone.wrl", LinkFailure::NotFound,
            "Link not followed: file:///w/gone.wrl was not found" },
        { "http://h:80/gone.html", LinkFailure::NotFound,
            "Link not followed: http://h/gone.html was not found" },
        { "http://silent:80/w.wrl", LinkFailure::NoAnswer,
            "Timed out connecting to http://silent/w.wrl" },
        { "https://nowhere.invalid:443/w.wrl", LinkFailure::UnknownHost,
            "Link not followed: the host of https://nowhere.invalid/w.wrl is unknown" },
        { "http://h:8080/w.wrl", LinkFailure::Unreachable,
            "Error connecting to http://h:8080/w.wrl" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        host.failures[c.url] = c.failure;
        const size_t before = host.Lines().size();
        EXPECT_TRUE(Go(c.url, {}, NavigationSource::UserClick).empty());
        const std::vector<test::ConsoleLine> lines = host.Lines();
        ASSERT_EQ(lines.size(), before + 1);
        EXPECT_EQ(lines.back().severity, kSeverityWarning);
        EXPECT_TRUE(lines.back().bringUp);
        EXPECT_NE(lines.back().text.find(c.line), std::string::npos) << lines.back().text;
    }
    // The control's own pages go to the host whatever the probe found.
    EXPECT_EQ(Go("http://silent:80/w.wrl", {}, NavigationSource::Control),
        Actions({ "link http://silent:80/w.wrl _self" }));
}

TEST_F(NavigateUrlTest, FormParametersArePostedOrSentAsTheWorldsQuery)
{
    EXPECT_EQ(Go("http://h/page.html", { "target=frameA", "name=J Doe&Co" }),
        Actions({ "post http://h/page.html frameA" }));
    ASSERT_EQ(host.requests.size(), 1u);
    EXPECT_EQ(host.requests[0].rfind("Content-Length: 17\n", 0), 0u);
    // A world is loaded with the form data as its query rather than losing it.
    EXPECT_EQ(Go("http://h/world.wrl", { "q=1" }), Actions({ "load http://h/world.wrl?q=1" }));
}

TEST_F(NavigateUrlTest, AWorldsLinksGoToTheHostOnlyForHttpAndHttps)
{
    struct Case {
        const char* url;
        NavigationSource source;
        bool followed;
    };
    const Case cases[] = {
        { "javascript:alert(1)", NavigationSource::World, false },
        { "javascript:alert(1)", NavigationSource::UserClick, false },
        { "mailto:someone@example.org", NavigationSource::World, false },
        { "mailto:someone@example.org", NavigationSource::UserClick, true },
        { "file:///w/page.html", NavigationSource::UserClick, false },
        { "ftp://h/file.txt", NavigationSource::World, false },
        { "made-up:thing", NavigationSource::UserClick, false },
        { "https://h/page.html", NavigationSource::World, true },
        { "file:///usr/share/doc/help.html", NavigationSource::Control, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const Actions actions = Go(c.url, {}, c.source);
        EXPECT_EQ(actions.size(), c.followed ? 1u : 0u);
        EXPECT_EQ(warned, !c.followed);
    }
    // Only file, http and https URLs are probed: the others never reach the network.
    for (const std::string& probed : host.probed)
        EXPECT_TRUE(probed.starts_with("file:") || probed.starts_with("http")) << probed;
    const std::vector<test::ConsoleLine> lines = host.Lines();
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[3].severity, kSeverityWarning);
    EXPECT_NE(lines[3].text.find("file:///w/page.html"), std::string::npos);
}

TEST_F(NavigateUrlTest, ANavigationForAGoneControlDoesNothing)
{
    int goneKey = 0;
    EXPECT_TRUE(Go("http://h/world.wrl", {}, NavigationSource::UserClick, &goneKey).empty());
    EXPECT_TRUE(host.probed.empty());
}

// A link's question runs off the UI thread, which goes on with its queue while the question
// waits; a newer navigation of the window stops it and goes alone, and a question still asked
// when its window goes is stopped and its answer goes nowhere.
TEST_F(NavigateUrlTest, ALinksQuestionWaitsOffTheUIThreadAndTheNewestNavigationGoes)
{
    host.held = "http://silent/w.wrl";
    ui.Post<UIRequest::NavigateUrl>(
        &m_key, host.held, NavigationParameters {}, NavigationSource::UserClick);
    ui.Run();
    ASSERT_TRUE(host.started.WaitTimeout(10000));
    host.acted.Reset();
    ui.Post<UIConsole::ConsoleLine>(kSeverityInfo, std::string_view("still answering"));
    ASSERT_TRUE(host.acted.WaitTimeout(10000, true));
    EXPECT_TRUE(host.actions.empty());
    ASSERT_EQ(host.Lines().size(), 1u);
    EXPECT_EQ(host.Lines()[0].text, "still answering");

    EXPECT_EQ(Go("http://h/world.wrl"), Actions({ "load http://h/world.wrl" }));
    EXPECT_TRUE(host.stopped.WaitTimeout(10000));
    EXPECT_EQ(host.QuestionThreads().count(std::this_thread::get_id()), 0u);
    EXPECT_FALSE(host.QuestionThreads().empty());

    host.started.Reset();
    host.stopped.Reset();
    host.actions.clear();
    ui.Post<UIRequest::NavigateUrl>(
        &m_key, host.held, NavigationParameters {}, NavigationSource::UserClick);
    ui.Run();
    ASSERT_TRUE(host.started.WaitTimeout(10000));
    ui.UnregisterUIWindow(&window);
    EXPECT_TRUE(host.stopped.WaitTimeout(10000));
    ui.Run();
    EXPECT_TRUE(host.actions.empty());
    EXPECT_EQ(host.Lines().size(), 1u);
    ui.RegisterUIWindow(&window, &m_page);
}

// Two links of a world asked for at once: the second goes alone. Two of the control's own pages:
// both go, each the user's command.
TEST_F(NavigateUrlTest, OfTwoLinksAtOnceTheSecondGoesButTheControlsPagesBothGo)
{
    struct Case {
        NavigationSource source;
        Actions actions;
    };
    // In the order of their texts.
    const Case cases[] = {
        { NavigationSource::World, { "link http://h/page.html _self" } },
        { NavigationSource::Control,
            { "link http://h/page.html _self", "load http://h/world.wrl" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.source));
        host.actions.clear();
        for (const char* url : { "http://h/world.wrl", "http://h/page.html" })
            ui.Post<UIRequest::NavigateUrl>(&m_key, url, NavigationParameters {}, c.source);
        ui.Run();
        for (size_t i = 0; i < c.actions.size(); ++i) {
            while (host.actions.size() <= i && host.acted.WaitTimeout(10000, true))
                host.acted.Reset();
        }
        Actions actions = host.actions;
        std::sort(actions.begin(), actions.end());
        EXPECT_EQ(actions, c.actions);
    }
}

// A question that never ends by itself does not hold the UI side's end: it is stopped, and its
// thread joined.
TEST(LinkQuestionTest, TheUISideEndsWhileAQuestionWaits)
{
    NavigationHost host;
    host.held = "http://silent/w.wrl";
    int key = 0;
    char page = 0;
    {
        UIComponent ui;
        TestUIWindow window(&key, &page);
        ui.SetHost(&host);
        ui.RegisterUIWindow(&window, &page);
        ui.Post<UIRequest::NavigateUrl>(
            &key, host.held, NavigationParameters {}, NavigationSource::World);
        ui.Run();
        ASSERT_TRUE(host.started.WaitTimeout(10000));
        ui.Quit();
        ui.Join();
        EXPECT_TRUE(host.stopped.WaitTimeout(0));
        ui.UnregisterUIWindow(&window);
    }
    EXPECT_TRUE(host.actions.empty());
}

} // namespace
} // namespace orbisk

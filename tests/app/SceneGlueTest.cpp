/*
 * Drives the scene glue against a fake browser whose log records each lookup, subscription and
 * volume write. The tests bind the module to the fake control, connect it to a world of named
 * nodes, then compare the log, the module state and the forms shown. They depend on exact call
 * order, so reordering lookups in ConnectScene breaks them even when the result is the same.
 */
#include "AppTestSupport.h"
#include "app/ActivityDialogs.h"
#include "app/LevelPages.h"
#include "app/SceneObserver.h"

namespace orbisk::app::test {
namespace {

using SceneGlueTest = AppTest;

// Builds the log ConnectScene must produce: every lookup comes first, in the order volume, stars,
// launch scripts, vowels, and only then the subscriptions, in the order stars, vowels, launch
// scripts. A failed lookup therefore stops the connection before anything new is advised.
std::vector<std::string> ExpectedConnectCalls()
{
    std::vector<std::string> calls = { "GetNode VolControlScript", "GetEventIn volume",
        "GetNode OneStarTS", "GetEventOut touchTime", "GetNode TwoStarsTS", "GetEventOut touchTime",
        "GetNode ThreeStarsTS", "GetEventOut touchTime" };
    char text[64];
    for (int i = 1; i <= 10; ++i) {
        // The number is padded to three digits, so 7 gives LaunchScript_007 and 10 gives
        // LaunchScript_010.
        std::snprintf(text, sizeof text, "GetNode LaunchScript_%03d", i);
        calls.push_back(text);
        std::snprintf(text, sizeof text, "GetEventOut launch_%03d", i);
        calls.push_back(text);
    }
    // The five vowel events share one node, so it is looked up once, unlike the stars and launch
    // scripts, which each have their own.
    calls.push_back("GetNode Vowels");
    for (const char* vowel : { "ab", "eb", "ib", "ob", "ub" })
        calls.push_back(std::string("GetEventOut ") + vowel + "TouchTime");
    for (const char* star : { "OneStarTS", "TwoStarsTS", "ThreeStarsTS" })
        calls.push_back(std::string("Advise ") + star + ".touchTime");
    for (const char* vowel : { "ab", "eb", "ib", "ob", "ub" })
        calls.push_back(std::string("Advise Vowels.") + vowel + "TouchTime");
    for (int i = 1; i <= 10; ++i) {
        std::snprintf(text, sizeof text, "Advise LaunchScript_%03d.launch_%03d", i, i);
        calls.push_back(text);
    }
    return calls;
}

TEST_F(SceneGlueTest, ConnectSceneLooksUpAndSubscribesInTheContractsOrder)
{
    Mod().viewer = m_control.Get();
    ASSERT_TRUE(InitBrowser(m_control.Get(), Mod().browser, Mod().objectFactory));
    EXPECT_EQ(m_log->calls, std::vector<std::string> { "GetBrowser" });
    EXPECT_TRUE(Mod().objectFactory);
    // Leaves the GetBrowser call out of the comparison that follows.
    Mark();
    ConnectScene();
    const std::vector<std::string> calls = CallsSinceMark();
    EXPECT_EQ(calls, ExpectedConnectCalls());
    // Three stars, five vowels and ten launch scripts make 18 subscriptions.
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                  [](const std::string& c) { return c.rfind("Advise", 0) == 0; }),
        18);
    EXPECT_EQ(Mod().subscriptions.size(), 18u);
    ASSERT_TRUE(Mod().volumeField);
    // ConnectScene leaves the volume to its caller.
    EXPECT_TRUE(m_log->volumes.empty());
}

TEST_F(SceneGlueTest, ASecondConnectUnadvisesThePreviousWorldsObserversFirst)
{
    BindAndConnect();
    FakeEventOut* oldStar = Node("OneStarTS")->EventOut("touchTime");
    // Holds a reference so the old node outlives ReplaceWorld; oldStar is a raw pointer that is
    // read again after the world has changed.
    RefPtr<FakeNode> oldNode(Node("OneStarTS"));
    EXPECT_EQ(oldStar->ObserverCount(), 1u);
    const int liveBefore = SceneObserver::LiveCount();
    m_browser->ReplaceWorld(ContractWorld());
    ConnectScene();
    const std::vector<std::string> calls = CallsSinceMark();
    ASSERT_GE(calls.size(), 18u);
    // Only the prefix is compared, so the 18 removals may come in any order among themselves, but
    // all must precede the first lookup in the new world.
    for (size_t i = 0; i < 18; ++i)
        EXPECT_EQ(calls[i].rfind("Unadvise ", 0), 0u) << calls[i];
    EXPECT_EQ(std::vector<std::string>(calls.begin() + 18, calls.end()), ExpectedConnectCalls());
    EXPECT_EQ(oldStar->ObserverCount(), 0u);
    EXPECT_EQ(Node("OneStarTS")->EventOut("touchTime")->ObserverCount(), 1u);
    // The old world's observers are gone, not kept for the session.
    EXPECT_EQ(SceneObserver::LiveCount(), liveBefore);
}

// Each case removes one thing from an otherwise complete world and expects ConnectScene to throw
// an error whose text contains the name of what is missing.
TEST_F(SceneGlueTest, AMissingDefNameOrFieldIsTheFatalErrorNamingIt)
{
    struct Case {
        const char* what;
        std::function<void(std::map<std::string, FakeNodeSpec>&)> change;
        const char* message;
    };
    const Case cases[] = {
        { "no ThreeStarsTS", [](auto& world) { world.erase("ThreeStarsTS"); },
            "GetNode(\"ThreeStarsTS\") failed with 0x88880008" },
        { "no volume eventIn", [](auto& world) { world["VolControlScript"].eventIns.clear(); },
            "GetEventIn(\"volume\")" },
        { "no launch_007", [](auto& world) { world["LaunchScript_007"].eventOuts.clear(); },
            "GetEventOut(\"launch_007\") of LaunchScript_007" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starting each case from a complete, connected world keeps the damage of the previous
        // case out of it, and makes the failure happen on a reconnect.
        m_browser->ReplaceWorld(ContractWorld());
        BindAndConnect();
        auto world = ContractWorld();
        c.change(world);
        m_browser->ReplaceWorld(world);
        try {
            ConnectScene();
            ADD_FAILURE() << "no fatal error";
        } catch (const FatalErrorRaised& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }
    // A missing ThreeStarsTS is found after the volume field and the first two lookups.
    m_browser->ReplaceWorld(ContractWorld());
    BindAndConnect();
    auto world = ContractWorld();
    world.erase("ThreeStarsTS");
    m_browser->ReplaceWorld(world);
    EXPECT_THROW(ConnectScene(), FatalErrorRaised);
    const auto calls = CallsSinceMark();
    // The failing lookup must be the last call logged, which shows that ConnectScene stops there
    // instead of carrying on with the launch scripts.
    EXPECT_EQ(calls.back(), "GetNode ThreeStarsTS");
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "GetEventIn volume"), 1);
}

TEST_F(SceneGlueTest, AVolumeThatIsNotSFFloatOrABrowserWithoutFactoryIsFatal)
{
    m_browser->m_volumeIsSFFloat = false;
    Mod().viewer = m_control.Get();
    ASSERT_TRUE(InitBrowser(m_control.Get(), Mod().browser, Mod().objectFactory));
    EXPECT_THROW(ConnectScene(), FatalErrorRaised);
    // The field must stay unset when its type is rejected, so later code can't find a volume field
    // of the wrong type.
    EXPECT_FALSE(Mod().volumeField);
    // Clears what the first half left in the module before InitBrowser is tried again, this time
    // with a browser that gives no factory.
    ResetModule();
    m_browser->m_answersFactory = false;
    EXPECT_THROW(
        InitBrowser(m_control.Get(), Mod().browser, Mod().objectFactory), FatalErrorRaised);
}

TEST_F(SceneGlueTest, TheVolumeRuleDucksRestoresAndKeepsMuteMuted)
{
    BindAndConnect();
    struct Case {
        double volume;
        std::vector<float> afterDuck;
        std::vector<float> afterRestore;
    };
    // Ducking sends 0.4 and restoring sends the stored volume, so 0.7 logs 0.4 and then 0.7. At
    // 0.0 ducking sends nothing, because 0.4 would make a muted scene audible, and restoring sends
    // 0.0. A volume of 0.4 is still sent both times.
    for (const Case& c :
        { Case { 1.0, { 0.4f }, { 0.4f, 1.0f } }, Case { 0.7, { 0.4f }, { 0.4f, 0.7f } },
            Case { 0.4, { 0.4f }, { 0.4f, 0.4f } }, Case { 0.0, {}, { 0.0f } } }) {
        SCOPED_TRACE(c.volume);
        m_log->volumes.clear();
        Mod().volume = c.volume;
        DuckVolume();
        std::vector<float> sent;
        for (const auto& [field, value] : m_log->volumes)
            sent.push_back(value);
        EXPECT_EQ(sent, c.afterDuck);
        RestoreVolume();
        // The log isn't cleared between the two steps, so afterRestore lists the ducked value as
        // well as the restored one.
        sent.clear();
        for (const auto& [field, value] : m_log->volumes)
            sent.push_back(value);
        EXPECT_EQ(sent, c.afterRestore);
    }
}

TEST_F(SceneGlueTest, AStarsEventShowsItsLevelPageOnce)
{
    BindAndConnect();
    FakeEventOut* star = Node("TwoStarsTS")->EventOut("touchTime");
    star->Fire();
    EXPECT_TRUE(frmLevel2().IsLoaded());
    EXPECT_TRUE(frmLevel2().isVisible());
    // Loading the page ducks the volume once, so the number of volume writes serves as a count of
    // page loads.
    const size_t ducks = m_log->volumes.size();
    EXPECT_EQ(ducks, 1u);
    // Showing an open page only brings it forward: no second Form_Load, no second duck.
    star->Fire();
    EXPECT_EQ(m_log->volumes.size(), ducks);
    // The vowels all open the one dart dialog.
    Node("Vowels")->EventOut("abTouchTime")->Fire();
    // Two different vowels are fired but only one more duck is expected, since the second finds
    // the dialog already loaded.
    Node("Vowels")->EventOut("ubTouchTime")->Fire();
    EXPECT_TRUE(frmDart().IsLoaded());
    EXPECT_EQ(m_log->volumes.size(), ducks + 1);
}

} // namespace
} // namespace orbisk::app::test

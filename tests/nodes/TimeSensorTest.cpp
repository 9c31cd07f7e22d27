#include "core/SFBool.h"
#include "core/SFFloat.h"
#include "core/SFTime.h"
#include "nodes/TimeSensorNode.h"
#include "tests/core/SceneTestSupport.h"
#include "tests/nodes/EventLog.h"
#include "tests/support/TestEngine.h"

#include <gtest/gtest.h>

#include <iomanip>
#include <string>
#include <string_view>
#include <vector>

namespace orbisk {
namespace {

using Names = std::vector<std::string>;

// A TimeSensor attached in a world whose clock the test sets frame by frame.
class TimeSensorTest : public ::testing::Test {
protected:
    static constexpr double kT0 = 1000;

    void SetUp() override
    {
        m_world.Events().UpdateTime(kT0 - 0.1);
        m_world.Events().UpdateTime(kT0);
        m_group = test::MakeNode("Group");
        m_node = test::MakeNode("TimeSensor");
        m_sensor = dynamic_cast<TimeSensorNode*>(m_node.Get());
        ASSERT_NE(m_sensor, nullptr);
        m_log.Listen(m_node.Get(),
            { "isActive", "cycleTime", "time", "fraction_changed", "enabled_changed" });
    }
    void Attach() { m_node->AttachTo(m_group.Get(), false); }
    void Frame(double now)
    {
        m_world.Events().UpdateTime(now);
        m_world.Events().TickTimeDependents();
    }
    double Time() const { return m_log.Last<SFTime>("time")->GetValue(); }
    float Fraction() const { return m_log.Last<SFFloat>("fraction_changed")->GetValue(); }

    test::TestWorld m_world;
    RefPtr<Node> m_group;
    RefPtr<Node> m_node;
    TimeSensorNode* m_sensor = nullptr;
    test::EventLog m_log;
};

TEST_F(TimeSensorTest, TheDefaultsInAWorldAfterTheEpochNeverRun)
{
    Attach();
    for (double t : { kT0, kT0 + 1, kT0 + 100 })
        Frame(t);
    EXPECT_EQ(m_log.Size(), 0u);
    EXPECT_FALSE(m_sensor->IsActive());
}

TEST_F(TimeSensorTest, StartsAtItsStartTimeAndEndsAfterOneCycle)
{
    m_sensor->SetCycleInterval(SFTime(5));
    m_sensor->SetStartTime(SFTime(kT0 + 2));
    Attach();
    Frame(kT0 + 1);
    EXPECT_EQ(m_log.Size(), 0u);

    Frame(kT0 + 2.5);
    EXPECT_EQ(m_log.Names(), (Names { "isActive TRUE", "cycleTime", "time", "fraction_changed" }));
    EXPECT_EQ(m_log.Last<SFTime>("cycleTime")->GetValue(), kT0 + 2.5);
    EXPECT_EQ(Time(), kT0 + 2.5);
    EXPECT_FLOAT_EQ(Fraction(), 0.1f);

    m_log.Clear();
    Frame(kT0 + 6);
    EXPECT_EQ(m_log.Names(), (Names { "time", "fraction_changed" }));
    EXPECT_FLOAT_EQ(Fraction(), 0.8f);

    m_log.Clear();
    Frame(kT0 + 7.5);
    EXPECT_EQ(m_log.Names(), (Names { "isActive FALSE", "time", "fraction_changed" }));
    EXPECT_EQ(Time(), kT0 + 7) << "the end of the cycle, not the frame";
    EXPECT_FLOAT_EQ(Fraction(), 1);
    m_log.Clear();
    Frame(kT0 + 8);
    EXPECT_EQ(m_log.Size(), 0u);
}

TEST_F(TimeSensorTest, ALoopSendsCycleTimeAfterTheFractionWhenItWraps)
{
    m_sensor->SetCycleInterval(SFTime(2));
    m_sensor->SetLoop(SFBool(true));
    m_sensor->SetStartTime(SFTime(kT0));
    Attach();
    Frame(kT0 + 0.5);
    m_log.Clear();
    Frame(kT0 + 1.5);
    Frame(kT0 + 2.5);
    EXPECT_EQ(m_log.Names(),
        (Names { "time", "fraction_changed", "time", "fraction_changed", "cycleTime" }));
    EXPECT_FLOAT_EQ(Fraction(), 0.25f);
    EXPECT_EQ(m_log.Last<SFTime>("cycleTime")->GetValue(), kT0 + 2.5);
    EXPECT_TRUE(m_sensor->IsActive());
}

// A loop sampled every `spacing` seconds from its start, as a browser whose passes come that often:
// which samples send cycleTime ('x', with the sample's time) and which do not ('.'). A cycle that
// divides the spacing wraps at every sample though the fraction is 1 at each of them; near the
// epoch's seconds the samples miss the boundaries by rounding.
TEST_F(TimeSensorTest, EverySamplePastACycleBoundarySendsCycleTimeOnce)
{
    struct Case {
        double cycle;
        double spacing;
        std::string_view sent;
    };
    const Case cases[] = {
        { 0.1, 0.2, "xxxxxxxxxx" },
        { 0.25, 0.5, "xxxxxxxxxx" },
        { 0.2, 0.2, "xxxxxxxxxx" },
        { 0.1, 0.1, "xxxxxxxxxx" },
        { 0.1, 0.35, "xxxxxxxxxx" },
        { 0.3, 0.2, ".xx.xx.xx." },
        { 2, 0.5, "...x...x.." },
    };
    for (const double origin : { kT0 + 1, 1.7e9 }) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message()
                << std::setprecision(10) << origin << ": " << c.cycle << " s every " << c.spacing);
            RefPtr<Node> node = test::MakeNode("TimeSensor");
            auto* sensor = dynamic_cast<TimeSensorNode*>(node.Get());
            ASSERT_NE(sensor, nullptr);
            sensor->SetCycleInterval(SFTime(c.cycle));
            sensor->SetLoop(SFBool(true));
            sensor->SetStartTime(SFTime(origin));
            node->AttachTo(m_group.Get(), false);
            test::EventLog log;
            log.Listen(node.Get(), { "cycleTime" });
            Frame(origin);
            EXPECT_EQ(log.Size(), 1u) << "the start";
            std::string sent;
            for (size_t i = 1; i <= c.sent.size(); ++i) {
                log.Clear();
                const double t = origin + static_cast<double>(i) * c.spacing;
                Frame(t);
                sent += log.Size() == 0 ? '.' : 'x';
                if (log.Size() > 0) {
                    EXPECT_EQ(log.Last<SFTime>("cycleTime")->GetValue(), t);
                }
                EXPECT_LE(log.Size(), 1u);
            }
            EXPECT_EQ(sent, c.sent);
            node->DetachFrom(m_group.Get());
        }
    }
}

// The last sample of a loop that ends between two samples sends the cycle that began before the
// end, not one that would begin at it; started again, it counts from its new start.
TEST_F(TimeSensorTest, ALoopThatEndsSendsTheCycleThatBeganBeforeItsEnd)
{
    struct Case {
        double stop;
        Names last;
    };
    const Case cases[] = {
        { 2.5, { "isActive FALSE", "time", "fraction_changed", "cycleTime" } },
        { 2, { "isActive FALSE", "time", "fraction_changed" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stop);
        RefPtr<Node> node = test::MakeNode("TimeSensor");
        auto* sensor = dynamic_cast<TimeSensorNode*>(node.Get());
        ASSERT_NE(sensor, nullptr);
        test::EventLog log;
        log.Listen(node.Get(), { "isActive", "cycleTime", "time", "fraction_changed" });
        sensor->SetCycleInterval(SFTime(1));
        sensor->SetLoop(SFBool(true));
        sensor->SetStartTime(SFTime(kT0 + 1));
        sensor->SetStopTime(SFTime(kT0 + 1 + c.stop));
        node->AttachTo(m_group.Get(), false);
        Frame(kT0 + 1.5);
        Frame(kT0 + 2.5);
        log.Clear();
        Frame(kT0 + 4);
        EXPECT_EQ(log.Names(), c.last);
        EXPECT_EQ(log.Last<SFTime>("time")->GetValue(), kT0 + 1 + c.stop);
        if (const SFTime* cycleTime = log.Last<SFTime>("cycleTime")) {
            EXPECT_EQ(cycleTime->GetValue(), kT0 + 1 + c.stop);
        }

        sensor->SetStartTime(SFTime(kT0 + 10));
        Frame(kT0 + 10.2);
        log.Clear();
        Frame(kT0 + 10.9);
        EXPECT_EQ(log.Names(), (Names { "time", "fraction_changed" }));
        Frame(kT0 + 11.1);
        EXPECT_EQ(log.Names(),
            (Names { "time", "fraction_changed", "time", "fraction_changed", "cycleTime" }));
        node->DetachFrom(m_group.Get());
    }
}

// A browser steps its clock in thirtieths from a whole second, so a frame can land exactly on a
// sensor's end, and ticks the sensors again within a frame whose events caused more events. A
// sensor that ends at a frame, at the end of its one cycle or at its stop time, ends there:
// it sends no cycleTime at its end, and its last fraction is that of its end.
TEST_F(TimeSensorTest, ASensorThatEndsOnAFrameStaysEndedThroughTheFramesRepeatedTicks)
{
    struct Case {
        const char* what;
        bool loop;
        double stop;
        int cycles;
        float lastFraction;
    };
    const Case cases[] = {
        { "one cycle", false, 0, 1, 1 },
        { "a loop stopped at a cycle's end", true, 5, 2, 1 },
        { "a loop stopped within a cycle", true, 4, 2, 0.5f },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RefPtr<Node> node = test::MakeNode("TimeSensor");
        auto* sensor = dynamic_cast<TimeSensorNode*>(node.Get());
        ASSERT_NE(sensor, nullptr);
        test::EventLog log;
        log.Listen(node.Get(), { "isActive", "cycleTime", "fraction_changed" });
        node->AttachTo(m_group.Get(), false);
        // Started by an event of the frame a second in, as a Script starts it.
        Frame(kT0 + 1);
        sensor->SetCycleInterval(SFTime(2));
        sensor->SetLoop(SFBool(c.loop));
        if (c.stop > 0)
            sensor->SetStopTime(SFTime(kT0 + c.stop));
        sensor->SetStartTime(SFTime(kT0 + 1));
        m_world.Events().TickTimeDependents();
        for (int frame = 31; frame <= 180; ++frame) {
            Frame(kT0 + frame / 30.0);
            m_world.Events().TickTimeDependents();
        }
        int cycles = 0;
        std::vector<std::string> activity;
        for (const std::string& name : log.Names()) {
            if (name == "cycleTime")
                ++cycles;
            else if (name != "fraction_changed")
                activity.push_back(name);
        }
        EXPECT_EQ(cycles, c.cycles);
        EXPECT_EQ(activity, (Names { "isActive TRUE", "isActive FALSE" }));
        EXPECT_FLOAT_EQ(log.Last<SFFloat>("fraction_changed")->GetValue(), c.lastFraction);
        EXPECT_FALSE(sensor->IsActive());
        node->DetachFrom(m_group.Get());
    }
}

TEST_F(TimeSensorTest, DisablingAnActiveSensorEndsItNowAndThenReportsEnabled)
{
    m_sensor->SetCycleInterval(SFTime(5));
    m_sensor->SetStartTime(SFTime(kT0));
    Attach();
    Frame(kT0 + 1);
    m_log.Clear();
    // Disabled by an event of the next frame before the sensor ticks in it (what the tick has
    // sent at a frame time is not sent again at that time).
    m_world.Events().UpdateTime(kT0 + 2);
    m_log.Clear();
    m_sensor->SetEnabled(SFBool(false));
    EXPECT_EQ(m_log.Names(),
        (Names { "isActive FALSE", "time", "fraction_changed", "enabled_changed FALSE" }));
    EXPECT_EQ(Time(), kT0 + 2);
    EXPECT_FLOAT_EQ(Fraction(), 0.4f);
    EXPECT_FALSE(m_world.Events().IsTimeDependent(m_node.Get()));

    m_log.Clear();
    Frame(kT0 + 3);
    m_sensor->SetEnabled(SFBool(true));
    EXPECT_EQ(m_log.Names(), (Names { "enabled_changed TRUE" }));
    Frame(kT0 + 3.5);
    EXPECT_TRUE(m_sensor->IsActive()) << "re-enabled within its cycle, it runs again";
}

TEST_F(TimeSensorTest, StartEqualToStopWithinTheLastFrameSendsOnePulse)
{
    Attach();
    Frame(kT0 + 1);
    // Both times fall between the previous frame and the next.
    m_sensor->SetStartTime(SFTime(kT0 + 1.05));
    m_sensor->SetStopTime(SFTime(kT0 + 1.05));
    m_log.Clear();
    Frame(kT0 + 1.1);
    EXPECT_EQ(m_log.Names(), (Names { "time", "fraction_changed", "cycleTime" }));
    EXPECT_EQ(Time(), kT0 + 1.05);
    EXPECT_EQ(Fraction(), 0);
    EXPECT_EQ(m_log.Last<SFTime>("cycleTime")->GetValue(), kT0 + 1.05);
    EXPECT_FALSE(m_sensor->IsActive());
    // The stop time equal to the start time is no end: the next frame starts a cycle as usual.
    m_log.Clear();
    Frame(kT0 + 1.2);
    EXPECT_EQ(m_log.Names(), (Names { "isActive TRUE", "cycleTime", "time", "fraction_changed" }));
    Frame(kT0 + 2.5);
    EXPECT_FALSE(m_sensor->IsActive());
}

TEST_F(TimeSensorTest, WhatIsIgnoredWhileActiveAndAStopTimeThatHasPassed)
{
    m_sensor->SetCycleInterval(SFTime(10));
    m_sensor->SetStartTime(SFTime(kT0));
    Attach();
    Frame(kT0 + 1);
    m_log.Listen(
        m_node.Get(), { "cycleInterval_changed", "startTime_changed", "stopTime_changed" });
    // Events of the next frame, before the sensor ticks in it.
    m_world.Events().UpdateTime(kT0 + 1.5);
    m_log.Clear();
    m_sensor->SetCycleInterval(SFTime(1));
    m_sensor->SetStartTime(SFTime(kT0 + 0.5));
    m_sensor->SetStopTime(SFTime(kT0 - 1));
    EXPECT_EQ(m_log.Size(), 0u);
    EXPECT_DOUBLE_EQ(m_sensor->EndTime(), kT0 + 10);

    m_sensor->SetStopTime(SFTime(kT0 + 0.5));
    EXPECT_EQ(m_log.Names(),
        (Names { "stopTime_changed", "isActive FALSE", "time", "fraction_changed" }));
    EXPECT_EQ(Time(), kT0 + 0.5);
    EXPECT_FLOAT_EQ(Fraction(), 0.05f);
}

TEST_F(TimeSensorTest, WithoutACycleTheFractionIsOneAndOnlyAStopTimeEndsIt)
{
    m_sensor->SetCycleInterval(SFTime(0));
    m_sensor->SetStartTime(SFTime(kT0));
    m_sensor->SetStopTime(SFTime(kT0 + 3));
    Attach();
    Frame(kT0 + 1);
    EXPECT_FLOAT_EQ(Fraction(), 1);
    Frame(kT0 + 2);
    EXPECT_TRUE(m_sensor->IsActive());
    Frame(kT0 + 3);
    EXPECT_FALSE(m_sensor->IsActive());
    EXPECT_EQ(Time(), kT0 + 3);
}

} // namespace
} // namespace orbisk

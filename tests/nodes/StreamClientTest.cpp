/*
 * Runs stream sensors end to end in a headless browser, one on a key-stream file and one on audio
 * from a local HTTP server. Each test writes a world to a temporary directory, loads it, and in
 * the load callback hooks a listener to the map's eventOut before setting the sensor's start time
 * to the current time. It then runs the browser until the listener's record shows an event, or the
 * wait gives up. The listener is removed in a visit to the browser before the results are checked,
 * because it points at a local variable of the test.
 */
#include "core/EventManager.h"
#include "core/FieldSlot.h"
#include "core/MFInt32.h"
#include "core/MFNode.h"
#include "core/MessageIds.h"
#include "core/SFFloat.h"
#include "core/SFTime.h"
#include "engine/HeadlessBrowser.h"
#include "nodes/StreamSensorNode.h"
#include "runtime/BrowserContext.h"
#include "runtime/WorldState.h"
#include "tests/support/SoundFiles.h"
#include "tests/support/TestEngine.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestHttpServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

namespace orbisk {
namespace {

// A world with a stream sensor playing a key-stream file through the engine: the client's
// player thread posts what it replays to the browser component, which hands it to the sensor.
const char* const kWorld = R"(#VRML V2.0 utf8
EXTERNPROTO StreamSensor [ exposedField SFTime startTime exposedField SFTime stopTime
  field MFString url field SFNode streamMap eventOut SFBool isActive ]
  "urn:inet:orbisk.org:StreamSensor"
PROTO Streams [ eventOut SFFloat level ] { Group { } }
DEF MAP Streams { }
DEF HOLDER Group { children DEF SENSOR StreamSensor { url "keys.txt" streamMap USE MAP } }
)";

// Keys 0 ms -> 0 and 1000 ms -> 10, the second in a ten-byte packet whose last two bytes are
// left as they came; the stream is at 250 ms.
const char* const kKeys = R"(#Orbisk key stream
0 header 0 1
0 packet 0 0  0 0
0 raw 0 0 000003E841200000FFFF
0 position 0 250
)";

// What the map's eventOut sent, recorded on the browser thread.
struct Levels {
    // Static so that it can serve as a plain listener callback; the object arrives through data.
    // The cast relies on the listened eventOut being an SFFloat, as level is.
    static void Record(FieldSlot& slot, void* data)
    {
        auto& self = *static_cast<Levels*>(data);
        std::lock_guard guard(self.lock);
        self.values.push_back(static_cast<const SFFloat*>(slot.GetValue())->GetValue());
    }
    std::vector<float> Get()
    {
        // The returned copy is made before the guard releases the lock, so the caller's vector is
        // unaffected by later records.
        std::lock_guard guard(lock);
        return values;
    }
    std::mutex lock;
    std::vector<float> values;
};

// The DEF name finds the EXTERNPROTO instance, so the sensor itself is that node's implementation.
// Gives null when the world has no node of that name.
StreamSensorNode* SensorOf(WorldState& world)
{
    Node* node = world.FindDefNode("SENSOR");
    return node ? As<StreamSensorNode>(node->GetImplementation()) : nullptr;
}

TEST(StreamClientTest, AKeyStreamReachesTheSensorThroughTheBrowserComponent)
{
    test::TemporaryDirectory directory;
    directory.Write("keys.txt", kKeys);
    const std::string world = directory.Write("streams.wrl", kWorld);
    HeadlessBrowser browser;
    browser.AttachView(64, 48);
    Levels levels;
    const StreamClient* client = nullptr;
    // A failed ASSERT in this callback leaves only the callback; the test goes on after it.
    ASSERT_TRUE(browser.Load(world, [&](Node&) {
        WorldState& state = BrowserContext::Current()->GetWorldState();
        StreamSensorNode* sensor = SensorOf(state);
        ASSERT_NE(sensor, nullptr);
        ASSERT_NE(sensor->GetClient(), nullptr);
        client = sensor->GetClient();
        // Taken out of its group and put back: the sensor keeps its one client.
        Node* holder = state.FindDefNode("HOLDER");
        // The same one-element list serves both events, first as what to remove, then as what to
        // add.
        Node* children[] = { sensor };
        for (const char* event : { "removeChildren", "addChildren" }) {
            holder->SendEvent(holder->GetNodeType()->FindEventIn(event)->GetIndex(),
                std::make_unique<MFNode>(children, 1), false);
        }
        EXPECT_EQ(sensor->GetClient(), client);
        // Index 0 is level, the only eventOut of Streams. Listening before the start time is set
        // means the first value cannot be missed.
        ASSERT_TRUE(state.FindDefNode("MAP")->AddEventOutListener(0, &Levels::Record, &levels));
        sensor->SetStartTime(SFTime(state.GetEventManager().GetNow()));
        EXPECT_TRUE(sensor->IsActive());
    }));
    const bool sent = browser.RunUntil([&] { return !levels.Get().empty(); }, 20000);
    // Comes before the ASSERT below, which may return early: levels is declared after browser and
    // so is destroyed first.
    browser.Visit([&](Node*) {
        WorldState& state = BrowserContext::Current()->GetWorldState();
        state.FindDefNode("MAP")->RemoveEventOutListener(0, &Levels::Record, &levels);
    });
    ASSERT_TRUE(sent);
    // A quarter of the way from 0 to 10: 10 * 250 / 1000 = 2.5.
    EXPECT_FLOAT_EQ(levels.Get().front(), 2.5f);
}

// A stream URL with user information reaches its host with those credentials; the console hears
// of a failure without them.
TEST(StreamClientTest, TheUserInformationOfAStreamUrlGoesToItsServerOnly)
{
    const test::FmtSpec spec { .channels = 1, .rate = 8000 };
    test::TestHttpServer server;
    test::TestHttpServer::Resource tone { test::ToneWav(spec, 0.25, 440), "audio/wav" };
    // Basic credentials "ann" and "secret".
    tone.authorization = "Basic YW5uOnNlY3JldA==";
    server.Serve("/tone.wav", tone);
    std::string withUserInfo = server.Url("/");
    withUserInfo.insert(withUserInfo.find("//") + 2, "ann:secret@");
    test::TemporaryDirectory directory;
    const std::string world = directory.Write("streams.wrl",
        R"(#VRML V2.0 utf8
EXTERNPROTO StreamSensor [ exposedField SFTime startTime exposedField SFTime stopTime
  field MFString url field SFNode streamMap eventOut SFBool isActive ]
  "urn:inet:orbisk.org:StreamSensor"
PROTO Streams [ eventOut MFInt32 audio ] { Group { } }
DEF MAP Streams { }
DEF SENSOR StreamSensor { url ")"
            + withUserInfo + R"(tone.wav" streamMap USE MAP }
StreamSensor { url ")"
            + withUserInfo + R"(missing.wav" }
)");
    // Reports kept from earlier tests could otherwise satisfy missingReported.
    test::ReportLog::Clear();
    HeadlessBrowser browser;
    browser.AttachView(64, 48);
    std::atomic<int> packets { 0 };
    // Captures nothing, so the counter travels through the data pointer.
    const auto count = [](FieldSlot&, void* data) { ++*static_cast<std::atomic<int>*>(data); };
    ASSERT_TRUE(browser.Load(world, [&](Node&) {
        WorldState& state = BrowserContext::Current()->GetWorldState();
        ASSERT_TRUE(state.FindDefNode("MAP")->AddEventOutListener(0, count, &packets));
        SensorOf(state)->SetStartTime(SFTime(state.GetEventManager().GetNow()));
    }));
    const auto missingReported = [&] {
        for (const test::KeptReport& report : test::ReportLog::Kept()) {
            if (report.id == kMsgCannotOpenInput && report.url.ends_with("/missing.wav"))
                return true;
        }
        return false;
    };
    // Waits for both outcomes, so the loop below has the failure's report to search for the
    // password.
    const bool played = browser.RunUntil([&] { return packets > 0 && missingReported(); }, 20000);
    browser.Visit([&](Node*) {
        WorldState& state = BrowserContext::Current()->GetWorldState();
        state.FindDefNode("MAP")->RemoveEventOutListener(0, count, &packets);
    });
    // EXPECT rather than ASSERT, so the reports are still searched after a timeout.
    EXPECT_TRUE(played);
    for (const test::KeptReport& report : test::ReportLog::Kept()) {
        EXPECT_EQ(report.url.find("secret"), std::string::npos) << report.url;
        for (const std::string& argument : report.arguments)
            EXPECT_EQ(argument.find("secret"), std::string::npos) << argument;
    }
    // Asked again by itself to tell a missing report from a missing packet when played is false.
    EXPECT_TRUE(missingReported()) << server.Url("/missing.wav") << " was not reported";
}

} // namespace
} // namespace orbisk

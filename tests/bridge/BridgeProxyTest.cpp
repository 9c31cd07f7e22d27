/*
 * Checks the bridge proxies against a fake browser port: which status and value each operation
 * hands back, and which requests reach the browser. Most tests follow one path: set whether the
 * engine runs and how requests are answered, call a proxy, then look up the posted requests by
 * type and compare their arguments or count. Forget() empties that record, so it has to come
 * between the setup and the counted calls. Later tests use several threads to cover proxy lookup,
 * the shared waiting room of a browser and callers that are cut off.
 */
#include "bridge/BridgeCaller.h"
#include "bridge/BridgeRecords.h"
#include "bridge/BrowserProxy.h"
#include "bridge/FieldProxy.h"
#include "bridge/NodeProxy.h"
#include "bridge/PickerProxy.h"
#include "bridge/RequestRoom.h"
#include "bridge/UiProxy.h"
#include "core/MFNode.h"
#include "core/MFString.h"
#include "core/SFImage.h"
#include "core/SFNode.h"
#include "core/SFVec3f.h"
#include "core/SceneContext.h"
#include "runtime/CompileService.h"
#include "runtime/FieldTargets.h"
#include "runtime/UIApi.h"
#include "tests/bridge/FakeBrowserPort.h"
#include "tests/core/SceneTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

namespace orbisk {
namespace {

using test::AnswerIf;
using test::FakeBrowserPort;

// Browser keys of the tests' own.
int g_browserA;
int g_browserB;

// Gives each test two separate browsers and the proxy of the first. Most tests work on the first;
// the second supplies foreign nodes, or shows that one browser's state does not reach the other.
class BridgeProxyTest : public testing::Test {
protected:
    // The local reference to the node ends on return. KeepNode::kYes makes the proxy hold the
    // node, so the node lives as long as the returned proxy does.
    RefPtr<NodeProxy> NodeOf(BrowserPort& port, const char* typeName)
    {
        RefPtr<Node> node = test::MakeNode(typeName);
        return GetBrowserProxy(port)->GetNodeProxy(node.Get(), KeepNode::kYes);
    }

    // Members are set up in the order they are declared: host refers into m_port and browser is
    // looked up through host, so m_port has to stay ahead of both. The two ports take the
    // addresses of different globals, which makes them different browsers.
    const test::FakeBrowser m_port { &g_browserA };
    const test::FakeBrowser m_otherPort { &g_browserB };
    FakeBrowserPort& host = *m_port;
    RefPtr<BrowserProxy> browser = GetBrowserProxy(host);
};

// Runs the calls that wait for a yes or no through each possible outcome. A reply of 1 becomes kOk
// and 0 becomes kNotDone, while a missing reply and a missing engine keep statuses of their own.
TEST_F(BridgeProxyTest, RouteStatusesFollowTheAnswer)
{
    RefPtr<NodeProxy> timer = NodeOf(host, "TimeSensor");
    RefPtr<NodeProxy> move = NodeOf(host, "Transform");
    struct Case {
        const char* what;
        bool engine;
        // Without a value the answer function leaves the request unanswered, which differs from a
        // reply of 0.
        std::optional<int32_t> reply;
        BridgeStatus status;
    };
    for (const Case& c : { Case { "made", true, 1, BridgeStatus::kOk },
             { "refused", true, 0, BridgeStatus::kNotDone },
             { "no answer", true, std::nullopt, BridgeStatus::kNoAnswer },
             { "no engine", false, std::nullopt, BridgeStatus::kNoEngine } }) {
        SCOPED_TRACE(c.what);
        host.engineRunning = c.engine;
        // Set anew in each round because it captures that round's case by reference. AnswerIf
        // names the request type it replies to, so one function serves all three calls below.
        host.answer = [&](MwSyncRequest& request) {
            if (c.reply) {
                AnswerIf<SceneApi::AddRoute>(request, *c.reply);
                AnswerIf<SceneApi::DeleteRoute>(request, *c.reply);
                AnswerIf<SceneApi::CreateVrmlFromUrl>(request, *c.reply);
            }
        };
        EXPECT_EQ(
            browser->AddRoute(timer.Get(), "isActive", move.Get(), "set_translation"), c.status);
        EXPECT_EQ(
            browser->DeleteRoute(timer.Get(), "isActive", move.Get(), "set_translation"), c.status);
        const std::string urls[] = { "a.wrl" };
        EXPECT_EQ(browser->CreateVrmlFromURL(urls, "", move.Get(), "addChildren"), c.status);
    }
}

// Each read hands back its own status with its value, whatever was read before it.
TEST_F(BridgeProxyTest, AReadsStatusComesWithItsValue)
{
    RefPtr<NodeProxy> group = NodeOf(host, "Group");
    RefPtr<FieldProxy> box = group->GetField("bboxSize", FieldAccessKind::kField);
    auto* size = FieldProxyCast<SFVec3fProxy>(box.Get());
    ASSERT_NE(size, nullptr);
    // This proxy owns its value and belongs to no node, so reading it needs neither the engine nor
    // an answer. That is what lets it succeed between two reads that fail.
    RefPtr<FieldProxy> owned = CreateFieldProxyForValue(std::make_unique<MFInt32>());
    auto* list = FieldProxyCast<MFInt32Proxy>(owned.Get());
    ASSERT_NE(list, nullptr);
    struct Case {
        const char* what;
        bool engine;
        bool answered;
        BridgeStatus status;
    };
    for (const Case& c : { Case { "answered", true, true, BridgeStatus::kOk },
             { "no answer", true, false, BridgeStatus::kNoAnswer },
             { "no engine", false, false, BridgeStatus::kNoEngine } }) {
        SCOPED_TRACE(c.what);
        host.engineRunning = c.engine;
        // The two reads below send different requests: GetValue is answered through GetFieldValue
        // and ToString through FieldToString, so both need a reply here.
        host.answer = [&](MwSyncRequest& request) {
            if (c.answered) {
                AnswerIf<SceneApi::GetFieldValue>(request, std::make_unique<SFVec3f>(1, 2, 3));
                AnswerIf<SceneApi::FieldToString>(request, std::string("1 2 3"));
            }
        };
        // Starts as kNotDone, which no case expects, so a matching status afterwards shows that
        // the read wrote it.
        BridgeStatus read = BridgeStatus::kNotDone;
        EXPECT_EQ(size->GetValue(&read),
            c.answered ? (SFVec3fProxy::Element { 1, 2, 3 }) : SFVec3fProxy::Element {});
        EXPECT_EQ(read, c.status);
        // A read of an owned value in between is answered, and changes nothing of the first.
        BridgeStatus ownRead = BridgeStatus::kNotDone;
        EXPECT_EQ(list->GetSize(&ownRead), 0);
        EXPECT_EQ(ownRead, BridgeStatus::kOk);
        EXPECT_EQ(read, c.status);
        // Reset so that the status left by GetValue cannot pass for the one of ToString.
        read = BridgeStatus::kNotDone;
        EXPECT_EQ(box->ToString(&read), c.answered ? "1 2 3" : "");
        EXPECT_EQ(read, c.status);
    }
}

// No answer function is set in this test, so with the engine running each request that needs a
// reply goes without one. The outputs are filled with other values first, because a result of zero
// then proves that the call cleared them.
TEST_F(BridgeProxyTest, WithoutAnEngineOrAnswerOutputsAreZeros)
{
    for (const bool engine : { false, true }) {
        SCOPED_TRACE(engine ? "no answer" : "no engine");
        host.engineRunning = engine;
        EXPECT_EQ(browser->GetCurrentSpeed(), 0.0f);
        EXPECT_EQ(browser->GetWorldURL(), "");
        EXPECT_EQ(browser->GetNode("T"), nullptr);
        EXPECT_TRUE(browser->CreateVrmlFromString("Group {}", "").empty());
        // Holds 1 to 4 beforehand; the failed call has to overwrite all four entries with zeros
        // instead of leaving old numbers behind.
        std::array<float, 4> viewport { 1, 2, 3, 4 };
        EXPECT_EQ(browser->WorldToViewport(Vec3f(1, 1, 1), viewport),
            engine ? BridgeStatus::kNoAnswer : BridgeStatus::kNoEngine);
        EXPECT_EQ(viewport, (std::array<float, 4> {}));
        RefPtr<CameraInfoRecord> camera(new CameraInfoRecord());
        CameraInfo filled;
        // An angle of 2 goes in and 0 has to come out, so a failed read does not leave the camera
        // of an earlier one in the record.
        filled.angle = 2;
        camera->Set(filled);
        browser->GetCameraInfo(*camera);
        EXPECT_EQ(camera->Get().angle, 0.0f);
        RefPtr<PickRecord> pick(new PickRecord());
        pick->SetPoint(Vec3f(1, 2, 3));
        browser->GetPickerProxy().Pick(1, 1, *pick);
        EXPECT_EQ(pick->GetPoint().x, 0.0f);
        EXPECT_EQ(pick->GetNode(), nullptr);
        // Setting the description and showing the console wait for no reply, so a running engine
        // is enough for kOk even though nothing answers.
        EXPECT_EQ(
            browser->SetDescription("x"), engine ? BridgeStatus::kOk : BridgeStatus::kNoEngine);
        EXPECT_EQ(browser->GetUiProxy().ShowConsole(false),
            engine ? BridgeStatus::kOk : BridgeStatus::kNoEngine);
    }
}

// A node of another browser, or an object that is no node proxy, is refused before anything is
// held or posted.
TEST_F(BridgeProxyTest, ForeignNodesAreRefusedAndNothingIsPosted)
{
    RefPtr<NodeProxy> own = NodeOf(host, "Transform");
    RefPtr<NodeProxy> foreign = NodeOf(*m_otherPort, "Transform");
    // Clears whatever making the proxies sent, so that the count of zero further down speaks for
    // the refused calls alone.
    host.Forget();

    // The node of this browser comes first and the foreign one second: one bad entry refuses the
    // whole list, and the good entry before it is not sent on its own.
    NodeProxy* world[] = { own.Get(), foreign.Get() };
    EXPECT_EQ(browser->ReplaceWorld(world), BridgeStatus::kNoAnswer);
    EXPECT_EQ(browser->AddRoute(own.Get(), "translation_changed", foreign.Get(), "set_translation"),
        BridgeStatus::kNoAnswer);
    EXPECT_EQ(browser->GetPickerProxy().RegisterNode(foreign.Get()), BridgeStatus::kNoAnswer);

    RefPtr<FieldProxy> children = own->GetField("children", FieldAccessKind::kExposedField);
    auto* list = FieldProxyCast<MFNodeProxy>(children.Get());
    ASSERT_NE(list, nullptr);
    // The null entry is allowed, as the end of this test shows, so the refusal comes from the
    // foreign node alone.
    NodeProxy* mixed[] = { nullptr, foreign.Get() };
    EXPECT_EQ(list->SetValue(mixed), BridgeStatus::kNoAnswer);
    EXPECT_EQ(list->AddValue(foreign.Get()), BridgeStatus::kNoAnswer);
    RefPtr<FieldProxy> proxy
        = NodeOf(host, "Shape")->GetField("geometry", FieldAccessKind::kExposedField);
    EXPECT_EQ(
        FieldProxyCast<SFNodeProxy>(proxy.Get())->SetValue(foreign.Get()), BridgeStatus::kNoAnswer);
    // Covers all the refusals above, and also shows that looking up the two fields with GetField
    // sends nothing.
    EXPECT_EQ(host.CountRequests(), 0);

    // What the authoring layer hands back is taken only as the kind it is.
    EXPECT_EQ(BridgeCast<NodeProxy>(children.Get()), nullptr);
    EXPECT_EQ(BridgeCast<NodeProxy>(own.Get()), own.Get());
    EXPECT_EQ(BridgeCast<FieldProxy>(own.Get()), nullptr);

    // A null entry and a node of the same browser go out as they are.
    NodeProxy* nullFirst[] = { nullptr, own.Get() };
    EXPECT_EQ(list->SetValue(nullFirst), BridgeStatus::kOk);
    auto sent = host.Posted<SceneApi::SendEventIn>();
    ASSERT_EQ(sent.size(), 1u);
    // The arguments of SendEventIn are the target, the value and a flag, in that order. The cast
    // holds because the value sent to a children field is an MFNode.
    auto& value = static_cast<MFNode&>(*std::get<1>(sent[0]->GetArguments()));
    ASSERT_EQ(value.GetCount(), 2);
    EXPECT_EQ(value.Get1Value(0), nullptr);
    EXPECT_EQ(value.Get1Value(1), own->GetNode());
}

TEST_F(BridgeProxyTest, OneBrowserProxyPerRegisteredBrowserOnEveryThread)
{
    static int s_key;
    const test::FakeBrowser port(&s_key);
    // One element for each thread, sized before any thread starts. Each thread writes its own
    // index, so the vector needs no lock, and it is read after the joins.
    std::vector<BrowserProxy*> seen(8);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&seen, &port, i] { seen[i] = GetBrowserProxy(*port).Get(); });
    for (std::thread& thread : threads)
        thread.join();
    for (BrowserProxy* proxy : seen)
        EXPECT_EQ(proxy, seen[0]);
    // The browser keeps it after every caller let go.
    EXPECT_EQ(GetBrowserProxy(*port).Get(), seen[0]);
    // A second registered browser has a proxy of its own, so the sameness above is per browser and
    // not one proxy for the process.
    EXPECT_NE(GetBrowserProxy(*m_otherPort).Get(), seen[0]);
}

TEST_F(BridgeProxyTest, NodeProxiesAreKeptOncePerNode)
{
    RefPtr<Node> node = test::MakeNode("Group");
    // A lookup with kNo makes a proxy without entering it for later lookups: the next one returns
    // a different object although this one is still alive.
    RefPtr<NodeProxy> unkept = browser->GetNodeProxy(node.Get(), KeepNode::kNo);
    EXPECT_NE(browser->GetNodeProxy(node.Get(), KeepNode::kNo), unkept);
    RefPtr<NodeProxy> kept = browser->GetNodeProxy(node.Get(), KeepNode::kYes);
    // Once a keeping proxy exists, both kinds of lookup return it. A caller that asks with kNo can
    // therefore receive a proxy that does hold the node.
    EXPECT_EQ(browser->GetNodeProxy(node.Get(), KeepNode::kNo), kept);
    EXPECT_EQ(browser->GetNodeProxy(node.Get(), KeepNode::kYes), kept);
    EXPECT_EQ(browser->GetNodeProxy(nullptr, KeepNode::kYes), nullptr);
}

// The last reference of a kept proxy's node goes on the browser thread: the proxy hands it to a
// request.
TEST_F(BridgeProxyTest, ANodeProxyLetsGoOfItsNodeOnTheBrowserThread)
{
    RefPtr<Node> node = test::MakeNode("Group");
    Node* raw = node.Get();
    RefPtr<NodeProxy> proxy = browser->GetNodeProxy(raw, KeepNode::kYes);
    // The test gives up its own reference first, so that the proxy holds the last one when it goes
    // on the next line. In the other order the proxy's release would not be the node's last.
    node = nullptr;
    proxy = nullptr;
    auto drops = host.Posted<SceneApi::DropOnBrowserThread>();
    ASSERT_EQ(drops.size(), 1u);
    EXPECT_EQ(std::get<0>(drops[0]->GetArguments()).Get(), raw);
    // The one remaining reference is that of the posted request. It also keeps raw valid here, so
    // the request must not be forgotten before this line.
    EXPECT_EQ(raw->GetRefCount(), 1);
}

// A field proxy is found by name and access kind together, and the same pair gives the same proxy
// while one is alive. A name that does not exist with the wanted access gives null.
TEST_F(BridgeProxyTest, FieldProxiesByNameAndAccess)
{
    RefPtr<NodeProxy> move = NodeOf(host, "Transform");
    // One exposedField is asked for in three ways and gives three separate proxies. The eventIn
    // view has no eventOut to read from, while the other two do.
    RefPtr<FieldProxy> in = move->GetField("translation", FieldAccessKind::kEventIn);
    RefPtr<FieldProxy> out = move->GetField("translation", FieldAccessKind::kEventOut);
    RefPtr<FieldProxy> both = move->GetField("translation", FieldAccessKind::kExposedField);
    ASSERT_TRUE(in && out && both);
    EXPECT_NE(in, out);
    EXPECT_NE(in, both);
    EXPECT_NE(out, both);
    EXPECT_EQ(in->GetAccessKind(), FieldAccessKind::kEventIn);
    EXPECT_EQ(in->GetEventOut(), nullptr);
    EXPECT_NE(out->GetEventOut(), nullptr);
    EXPECT_NE(both->GetEventOut(), nullptr);
    EXPECT_EQ(move->GetField("translation", FieldAccessKind::kEventIn), in);
    EXPECT_EQ(move->GetField("translation", FieldAccessKind::kExposedField), both);
    EXPECT_EQ(in->GetEaiType(), 18);

    // Each lookup fails for its own reason: kOwned is no way to reach a node's field, the name is
    // unknown, an eventOut's name is asked for as an eventIn, and bboxSize is a plain field and
    // not an exposedField. The index one past the last eventIn gives an empty name.
    EXPECT_EQ(move->GetField("translation", FieldAccessKind::kOwned), nullptr);
    EXPECT_EQ(move->GetField("nothing", FieldAccessKind::kExposedField), nullptr);
    EXPECT_EQ(move->GetField("translation_changed", FieldAccessKind::kEventIn), nullptr);
    EXPECT_NE(move->GetField("bboxSize", FieldAccessKind::kField), nullptr);
    EXPECT_EQ(move->GetField("bboxSize", FieldAccessKind::kExposedField), nullptr);
    EXPECT_EQ(move->GetFieldName(move->GetEventInCount()), "");

    // After the last release a new proxy is made; the eventIn is the same.
    const EventInTarget* target = nullptr;
    // Sends once before the proxy goes, so that the target it used can be compared with the one
    // its successor uses.
    in->SendValue(std::make_unique<SFVec3f>());
    in = nullptr;
    RefPtr<FieldProxy> again = move->GetField("translation", FieldAccessKind::kEventIn);
    EXPECT_EQ(again->GetAccessKind(), FieldAccessKind::kEventIn);
    again->SendValue(std::make_unique<SFVec3f>());
    auto sent = host.Posted<SceneApi::SendEventIn>();
    ASSERT_EQ(sent.size(), 2u);
    // Equal target pointers show that the target belongs to the eventIn and not to a single field
    // proxy.
    target = std::get<0>(sent[0]->GetArguments()).Get();
    EXPECT_EQ(std::get<0>(sent[1]->GetArguments()).Get(), target);
    host.Forget();
    EXPECT_EQ(host.CountRequests(), 0);
}

// Writing through the eventIn and through the exposedField comes down to the same request to the
// same target. The third argument tells whether the writing thread was registered.
TEST_F(BridgeProxyTest, WritesPostTheValueToTheTarget)
{
    RefPtr<NodeProxy> move = NodeOf(host, "Transform");
    RefPtr<FieldProxy> in = move->GetField("set_translation", FieldAccessKind::kEventIn);
    RefPtr<FieldProxy> both = move->GetField("translation", FieldAccessKind::kExposedField);
    FieldProxyCast<SFVec3fProxy>(in.Get())->SetValue({ 1, 2, 3 });
    // Only the second write happens on a registered thread, which is why the flag is false in the
    // first request and true in the second.
    RegisterCurrentThread();
    FieldProxyCast<SFVec3fProxy>(both.Get())->SetValue({ 4, 5, 6 });
    UnregisterCurrentThread();

    auto sent = host.Posted<SceneApi::SendEventIn>();
    ASSERT_EQ(sent.size(), 2u);
    // Both proxies send to the one target of the eventIn, each with its thread's flag.
    EXPECT_EQ(
        std::get<0>(sent[0]->GetArguments()).Get(), std::get<0>(sent[1]->GetArguments()).Get());
    EXPECT_EQ(std::get<0>(sent[0]->GetArguments())->GetNode(), move->GetNode());
    EXPECT_FALSE(std::get<2>(sent[0]->GetArguments()));
    EXPECT_TRUE(std::get<2>(sent[1]->GetArguments()));
    auto& value = static_cast<SFVec3f&>(*std::get<1>(sent[1]->GetArguments()));
    EXPECT_EQ(value.GetY(), 5);

    // An eventIn has nothing to read: no request.
    EXPECT_EQ(FieldProxyCast<SFVec3fProxy>(in.Get())->GetValue(), (std::array<float, 3> {}));
    // The two writes above were posted and do not count as calls. A zero here therefore means that
    // the read of the eventIn asked the browser nothing.
    EXPECT_EQ(host.CountCalls(), 0);
}

TEST_F(BridgeProxyTest, ReadsTakeTheAnsweredValue)
{
    RefPtr<NodeProxy> timer = NodeOf(host, "TimeSensor");
    RefPtr<FieldProxy> enabled = timer->GetField("enabled", FieldAccessKind::kExposedField);
    RefPtr<FieldProxy> cycle = timer->GetField("cycleInterval", FieldAccessKind::kExposedField);
    // Both fields are read through the same kind of request, so the function looks up the declared
    // type of the eventOut and replies with a matching value: an SFBool for enabled, an SFTime for
    // cycleInterval.
    host.answer = [](MwSyncRequest& request) {
        auto* call = As<BrowserCall<SceneApi::GetFieldSlotValue>>(&request);
        if (!call)
            return;
        EventOutTarget* target = std::get<0>(call->GetArguments()).Get();
        if (target->GetNode()->GetNodeType()->GetEventOutDecl(target->GetEventOut())->GetFieldType()
            == kSFBool)
            call->SetReply(std::make_unique<SFBool>(true));
        else
            call->SetReply(std::make_unique<SFTime>(2.5));
    };
    EXPECT_TRUE(FieldProxyCast<SFBoolProxy>(enabled.Get())->GetValue());
    EXPECT_EQ(FieldProxyCast<SFTimeProxy>(cycle.Get())->GetValue(), 2.5);
    // A reply of another type than the field's is no value.
    EXPECT_EQ(FieldProxyCast<SFFloatProxy>(enabled.Get()), nullptr);
    // From here nothing replies, and the read falls back to false instead of returning the true it
    // received earlier.
    host.answer = nullptr;
    EXPECT_FALSE(FieldProxyCast<SFBoolProxy>(enabled.Get())->GetValue());
}

// Reads whose answers hold no nodes are offered to be answered on the reading thread: an
// eventOut's once the browser thread made its slot, a field's when its node is kept (the
// request's hold is never the node's last).
TEST_F(BridgeProxyTest, ReadsWithoutNodesMayBeAnsweredOnTheReadingThread)
{
    RefPtr<NodeProxy> timer = NodeOf(host, "TimeSensor");
    RefPtr<NodeProxy> group = NodeOf(host, "Transform");
    // The test holds this node itself, since a proxy made with kNo does not. Without this
    // reference the node would be gone before its field is read.
    RefPtr<Node> own = test::MakeNode("Transform");
    RefPtr<NodeProxy> unkept = browser->GetNodeProxy(own.Get(), KeepNode::kNo);
    // As the browser thread: looking an eventOut's slot up makes it.
    host.answer = [](MwSyncRequest& request) {
        if (auto* call = As<BrowserCall<SceneApi::GetFieldSlotValue>>(&request))
            (void)std::get<0>(call->GetArguments())->GetSlot();
    };
    struct Case {
        const char* what;
        RefPtr<FieldProxy> proxy;
        // Whether the reads of the first and of the second round may be answered in place. They
        // differ for eventOuts, whose slot does not exist until the browser thread has handled a
        // first read.
        bool firstInPlace;
        bool laterInPlace;
    };
    const Case cases[] = {
        { "exposedField", timer->GetField("cycleInterval", FieldAccessKind::kExposedField), false,
            true },
        { "eventOut", timer->GetField("fraction_changed", FieldAccessKind::kEventOut), false,
            true },
        { "nodes", group->GetField("children", FieldAccessKind::kExposedField), false, false },
        { "field of a kept node", group->GetField("bboxSize", FieldAccessKind::kField), true,
            true },
        { "field of a node not kept", unkept->GetField("bboxSize", FieldAccessKind::kField), false,
            false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(c.proxy, nullptr);
        // Two rounds on the same proxy. The order of the reads inside a round counts: the first
        // round expects none in place, so the slot must not have been made before that round's
        // last read.
        for (bool inPlace : { c.firstInPlace, c.laterInPlace }) {
            const int32_t before = host.CountReadsInPlace();
            (void)c.proxy->ToString();
            (void)c.proxy->GetCurrentValue();
            // Each round makes two reads, so the count rises by 2 when they may be answered in
            // place and by 0 otherwise. The difference is taken because the counter runs on
            // through all the cases.
            EXPECT_EQ(host.CountReadsInPlace() - before, inPlace ? 2 : 0);
        }
    }
}

TEST_F(BridgeProxyTest, AnImageRoundTripsWithItsByteOrder)
{
    RefPtr<FieldProxy> proxy = CreateFieldProxyForValue(std::make_unique<SFImage>());
    auto* image = FieldProxyCast<SFImageProxy>(proxy.Get());
    ASSERT_NE(image, nullptr);
    // Two pixels of three bytes each, for an image 2 wide and 1 high: 2 * 1 * 3 = 6 bytes.
    const uint8_t bytes[] = { 1, 2, 3, 4, 5, 6 };
    ASSERT_EQ(image->SetValue(2, 1, 3, bytes), BridgeStatus::kOk);
    auto value = proxy->GetCurrentValue();
    const auto& words = static_cast<SFImage&>(*value);
    // Width, height and component count take three words and each pixel takes one more: 3 + 2 = 5.
    ASSERT_EQ(words.GetWordCount(), 5);
    // The first byte of a pixel ends up highest in its word: 1, 2, 3 become 0x010203. Reading back
    // has to undo the same order to return the bytes as given.
    EXPECT_EQ(words.GetWords()[3], 0x010203);
    EXPECT_EQ(words.GetWords()[4], 0x040506);
    std::optional<SFImageProxy::Image> back = image->GetValue();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->pixels, std::vector<uint8_t>(std::begin(bytes), std::end(bytes)));
    EXPECT_EQ(back->width, 2);

    // Sizes that do not match the bytes given, or overflow, change nothing.
    EXPECT_EQ(image->SetValue(2, 2, 3, bytes), BridgeStatus::kOutOfRange);
    // 65536 * 65536 * 4 is 2 to the power of 34, which would wrap to 0 in 32 bits. The size has to
    // be worked out without that wrap for the call to be refused.
    EXPECT_EQ(image->SetValue(65536, 65536, 4, bytes), BridgeStatus::kOutOfRange);
    EXPECT_EQ(image->SetValue(1, 1, 5, bytes), BridgeStatus::kOutOfRange);
    // Still the six bytes of the first image, so a refused write leaves the old value whole.
    EXPECT_EQ(image->GetValue()->pixels.size(), 6u);

    // An image whose words do not hold its pixels reads as none.
    const int32_t short_[] = { 4, 4, 1, 0 };
    RefPtr<FieldProxy> broken = CreateFieldProxyForValue(std::make_unique<SFImage>(short_, 4));
    EXPECT_FALSE(FieldProxyCast<SFImageProxy>(broken.Get())->GetValue());
}

// Reads into a caller's buffer copy as much as fits and return how many items they wrote. For
// vectors the buffer is counted in floats, so a read can end in the middle of an element.
TEST_F(BridgeProxyTest, ArrayReadsStopAtTheCapacity)
{
    const float points[] = { 1, 2, 3, 4, 5, 6, 7, 8, 9 };
    // The nine floats make three vectors, so the valid indices below are 0 to 2.
    RefPtr<FieldProxy> proxy = CreateFieldProxyForValue(std::make_unique<MFVec3f>(points, 9));
    auto* list = FieldProxyCast<MFVec3fProxy>(proxy.Get());
    std::array<float, 8> buffer;
    buffer.fill(-1);
    // Room for 5 floats takes the first vector and two numbers of the second. The -1 that stays in
    // buffer[5] shows that nothing is written past the span, although the array itself goes on.
    EXPECT_EQ(list->GetValue(std::span<float>(buffer.data(), 5)), 5);
    EXPECT_EQ(buffer[4], 5);
    EXPECT_EQ(buffer[5], -1);
    EXPECT_EQ(list->GetValue(buffer), 8);

    std::array<float, 3> element { 9, 9, 9 };
    // One below the first index and one past the last. The 9s are replaced by zeros, so a failed
    // read does not leave the old element to be taken for a result.
    for (const int32_t index : { -1, 3 }) {
        EXPECT_EQ(list->Get1Value(index, element), BridgeStatus::kOutOfRange);
        EXPECT_EQ(element, (std::array<float, 3> {}));
    }
    // Element 2 starts at float 2 * 3 = 6, which gives 7, 8 and 9.
    EXPECT_EQ(list->Get1Value(2, element), BridgeStatus::kOk);
    EXPECT_EQ(element, (std::array<float, 3> { 7, 8, 9 }));
    EXPECT_EQ(list->Set1Value(-1, element), BridgeStatus::kOutOfRange);
    EXPECT_EQ(list->Delete(-2), BridgeStatus::kOutOfRange);

    // An owned value changes in place, without any request.
    EXPECT_EQ(list->AddValue({ 0, 0, 1 }), BridgeStatus::kOk);
    EXPECT_EQ(list->GetSize(), 4);
    EXPECT_EQ(list->Clear(), BridgeStatus::kOk);
    EXPECT_EQ(list->GetSize(), 0);
    EXPECT_EQ(host.CountRequests(), 0);

    const std::string texts[] = { "a", "b" };
    // The other way to an owned value: make an empty proxy by its type number, then attach the
    // value. Until then the proxy is unbound.
    RefPtr<FieldProxy> strings = CreateFieldProxy(15);
    strings->AttachValue(std::make_unique<MFString>());
    auto* words = FieldProxyCast<MFStringProxy>(strings.Get());
    words->SetValue(texts);
    std::string one[1];
    // The result counts strings here: two are held and one fits.
    EXPECT_EQ(words->GetValue(one), 1);
    EXPECT_EQ(one[0], "a");
    std::string text = "x";
    // With two strings held, index 2 is the first one out of range, and the text is emptied as the
    // vector element was.
    EXPECT_EQ(words->Get1Value(2, text), BridgeStatus::kOutOfRange);
    EXPECT_EQ(text, "");
}

TEST_F(BridgeProxyTest, TheTableMakesEveryTypedProxy)
{
    // Type numbers run from 1 to 20 without gaps. For each one the proxy has to report the same
    // number back and accept a default value of its own field type, which turns it from unbound
    // into owned.
    for (int32_t eaiType = 1; eaiType <= 20; ++eaiType) {
        SCOPED_TRACE(eaiType);
        RefPtr<FieldProxy> proxy = CreateFieldProxy(eaiType);
        ASSERT_NE(proxy, nullptr);
        EXPECT_EQ(proxy->GetEaiType(), eaiType);
        EXPECT_EQ(proxy->GetAccessKind(), FieldAccessKind::kUnbound);
        EXPECT_TRUE(proxy->AttachValue(CreateDefaultFieldValue(proxy->GetFieldType())));
        EXPECT_EQ(proxy->GetAccessKind(), FieldAccessKind::kOwned);
    }
    // The numbers directly outside the range at either end give null.
    EXPECT_EQ(CreateFieldProxy(0), nullptr);
    EXPECT_EQ(CreateFieldProxy(21), nullptr);
}

// A clone keeps the node proxy whose member it reads, so the member outlives the original.
TEST_F(BridgeProxyTest, AClonedFieldProxyHoldsItsNodeProxy)
{
    RefPtr<NodeProxy> move = NodeOf(host, "Transform");
    NodeProxy* raw = move.Get();
    // The original field proxy is a temporary that goes at the end of this statement. After the
    // next one, the clone is all that holds the node proxy.
    RefPtr<FieldProxy> clone
        = move->GetField("translation", FieldAccessKind::kExposedField)->Clone();
    move = nullptr;
    ASSERT_EQ(clone->GetNodeProxy(), raw);
    // Calling through raw relies on the hold of the clone, since the test's own reference is gone.
    EXPECT_EQ(raw->GetField("translation", FieldAccessKind::kExposedField)->GetAccessKind(),
        FieldAccessKind::kExposedField);
    EXPECT_EQ(clone->GetAccessKind(), FieldAccessKind::kExposedField);
}

TEST_F(BridgeProxyTest, UserDataIsACopy)
{
    RefPtr<NodeProxy> node = NodeOf(host, "Group");
    EXPECT_FALSE(node->GetUserData().has_value());
    node->SetUserData(std::string("kept"));
    // Taken before the data is replaced. It still reads as the string afterwards, even though the
    // node then holds an int.
    std::any copy = node->GetUserData();
    node->SetUserData(42);
    EXPECT_EQ(std::any_cast<std::string>(copy), "kept");
    EXPECT_EQ(std::any_cast<int>(node->GetUserData()), 42);
}

// A contents list keeps its positions: a missing name and a missing value stay as empty entries,
// so index 1 still means the second name asked for. An index past the end gives null as well.
TEST_F(BridgeProxyTest, ContentsKeepNullEntries)
{
    RefPtr<NodeProxy> move = NodeOf(host, "Transform");
    host.answer = [](MwSyncRequest& request) {
        std::vector<std::unique_ptr<FieldValue>> values;
        values.push_back(std::make_unique<SFVec3f>(1, 2, 3));
        values.push_back(nullptr);
        AnswerIf<SceneApi::GetNodeContents>(request, std::move(values));
    };
    const std::optional<std::string> names[] = { "translation", std::nullopt };
    RefPtr<NodeContentsList> contents = move->GetContents(names);
    ASSERT_NE(contents, nullptr);
    ASSERT_EQ(contents->GetCount(), 2);
    EXPECT_EQ(contents->GetName(0), "translation");
    EXPECT_EQ(contents->GetName(1), std::nullopt);
    EXPECT_EQ(FieldProxyCast<SFVec3fProxy>(contents->GetField(0))->GetValue()[2], 3);
    EXPECT_EQ(contents->GetField(1), nullptr);
    EXPECT_EQ(contents->GetField(2), nullptr);
    host.answer = nullptr;
    // With no reply there is no list at all, which a caller can tell from a list with empty
    // entries.
    EXPECT_EQ(move->GetContents(names), nullptr);
}

// Eight threads take and drop the one cached proxy of a field: a proxy whose count reached zero
// is never handed out again (under the sanitizers a revived proxy is a use after free).
TEST_F(BridgeProxyTest, ConcurrentLookupsNeverReviveADeadFieldProxy)
{
    RefPtr<NodeProxy> move = NodeOf(host, "Transform");
    std::atomic<int32_t> wrong { 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            // The proxy is released at the end of each pass, so its count keeps falling to zero
            // while other threads look the same field up. That is the moment this loop is meant to
            // hit.
            for (int i = 0; i < 20000; ++i) {
                RefPtr<FieldProxy> proxy
                    = move->GetField("translation", FieldAccessKind::kExposedField);
                if (!proxy || proxy->GetAccessKind() != FieldAccessKind::kExposedField
                    || proxy->GetNodeProxy() != move.Get())
                    ++wrong;
                // The node proxy is held by move throughout, so this lookup must return that very
                // object each time. A different one would mean that the lookup made a second proxy
                // for the node.
                RefPtr<NodeProxy> again
                    = move->GetBrowser().GetNodeProxy(move->GetNode(), KeepNode::kYes);
                if (again != move)
                    ++wrong;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // Failures are counted in an atomic and checked once after the joins, which keeps the
    // expectations out of the busy loop.
    EXPECT_EQ(wrong.load(), 0);
}

// The host's switches are the UI side's own operations, for this browser's window.
TEST_F(BridgeProxyTest, UiSwitchesPostTheUiSideOperations)
{
    UiProxy& ui = browser->GetUiProxy();
    EXPECT_EQ(ui.ShowConsole(true), BridgeStatus::kOk);
    EXPECT_EQ(ui.EnableToolbar(false), BridgeStatus::kOk);
    // A null filter is still sent on as a request, as the count further down shows, and is not
    // refused here.
    EXPECT_EQ(ui.RegisterInputFilter(nullptr), BridgeStatus::kOk);
    auto console = host.Posted<UISwitch::ShowConsole>();
    ASSERT_EQ(console.size(), 1u);
    // Each request carries the browser key first and then the switch, so the UI side can tell
    // which window is meant.
    EXPECT_EQ(console[0]->GetArguments(), std::make_tuple(m_port->GetBrowserKey(), true));
    auto toolbar = host.Posted<UISwitch::EnableToolbar>();
    ASSERT_EQ(toolbar.size(), 1u);
    EXPECT_EQ(toolbar[0]->GetArguments(), std::make_tuple(m_port->GetBrowserKey(), false));
    EXPECT_EQ(host.Posted<UISwitch::RegisterInputFilter>().size(), 1u);
    // No call asked for this operation, so a request of this type would mean that one switch had
    // set off another.
    EXPECT_TRUE(host.Posted<UISwitch::EnablePopupMenu>().empty());
    host.engineRunning = false;
    EXPECT_EQ(ui.EnableNavigation(true), BridgeStatus::kNoEngine);
}

// The requests posted to one browser from every thread wait for room together, bounded in number
// and in bytes: a poster past the bound waits until the engine lets go of some and then posts, so
// that a flood loses nothing and holds no more than the bound, however large its requests.
TEST_F(BridgeProxyTest, PostersWaitForRoomInTheirBrowser)
{
    RefPtr<NodeProxy> move = NodeOf(host, "Transform");
    RefPtr<FieldProxy> field = move->GetField("set_translation", FieldAccessKind::kEventIn);
    auto* translation = FieldProxyCast<SFVec3fProxy>(field.Get());
    ASSERT_NE(translation, nullptr);
    // The room is found through the port, which makes it the same object that the posters on all
    // threads wait for.
    const RefPtr<RequestRoom> room = host.FindSlot<RequestRoom>();
    ASSERT_NE(room, nullptr);
    host.Forget();
    struct Case {
        const char* what;
        size_t textBytes;
        // Chosen with the text size so that the small case meets the limit on the number of
        // requests: four threads post kMaxWaiting each, four times what may wait at once.
        int32_t postsPerThread;
    };
    for (const Case& c : { Case { "small", 1, RequestRoom::kMaxWaiting }, { "1 MB", 1 << 20, 12 },
             { "4 MB", 4 << 20, 6 } }) {
        SCOPED_TRACE(c.what);
        // Half the threads set the description, half write the translation.
        constexpr int32_t kThreads = 4;
        const std::string text(c.textBytes, 'd');
        std::atomic<int32_t> postersDone { 0 };
        std::atomic<int32_t> refused { 0 };
        std::vector<std::thread> posters;
        for (int32_t t = 0; t < kThreads; ++t) {
            // t is captured by value because the loop goes on changing it. Even threads set the
            // description and odd ones write the translation, so both kinds of request compete for
            // the same room.
            posters.emplace_back([&, t] {
                for (int32_t i = 0; i < c.postsPerThread; ++i) {
                    const BridgeStatus status = t % 2 == 0
                        ? browser->SetDescription(text)
                        : translation->SetValue({ static_cast<float>(i), 0, 0 });
                    refused += status == BridgeStatus::kOk ? 0 : 1;
                }
                ++postersDone;
            });
        }
        // The engine stands still until the next request no longer fits, then lets go of all.
        int32_t descriptions = 0;
        int32_t writes = 0;
        int32_t mostWaiting = 0;
        int64_t mostBytes = 0;
        // What one more description would take up: the fixed share of a request plus its text. The
        // loop below compares this with the room that is left.
        const int64_t next = kPostedRequestBytes + static_cast<int64_t>(c.textBytes);
        // Bounds the loop below, which would otherwise go on for as long as a poster had not
        // finished.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (postersDone < kThreads && std::chrono::steady_clock::now() < deadline) {
            const int32_t count = room->GetWaitingCount();
            const int64_t bytes = room->GetWaitingBytes();
            mostWaiting = std::max(mostWaiting, count);
            mostBytes = std::max(mostBytes, bytes);
            // While another description would still fit, the posters can go on by themselves and
            // nothing is taken. Taking requests earlier would keep the room from filling up, and
            // the limits would not be put to the test.
            if (count < RequestRoom::kMaxWaiting && bytes + next <= RequestRoom::kMaxWaitingBytes) {
                std::this_thread::yield();
                continue;
            }
            // The taken requests live until the end of this loop. Letting go of them there is what
            // frees the room and lets the waiting posters continue.
            for (const RefPtr<MwMessage>& posted : host.TakePosted()) {
                descriptions += As<MwCall<UINotice::Description>>(posted.Get()) ? 1 : 0;
                writes += As<BrowserCall<SceneApi::SendEventIn>>(posted.Get()) ? 1 : 0;
            }
        }
        for (std::thread& poster : posters)
            poster.join();
        // Collects what was posted after the last round. It runs after the joins, so nothing can
        // be added behind it.
        for (const RefPtr<MwMessage>& posted : host.TakePosted()) {
            descriptions += As<MwCall<UINotice::Description>>(posted.Get()) ? 1 : 0;
            writes += As<BrowserCall<SceneApi::SendEventIn>>(posted.Get()) ? 1 : 0;
        }
        EXPECT_EQ(refused, 0);
        EXPECT_LE(mostWaiting, RequestRoom::kMaxWaiting);
        EXPECT_LE(mostBytes, RequestRoom::kMaxWaitingBytes);
        // Half of the four threads post each kind. In the 1 MB case that is 2 * 12 = 24
        // descriptions and 24 writes, and a lower count would mean that a request was lost.
        EXPECT_EQ(descriptions, kThreads / 2 * c.postsPerThread);
        EXPECT_EQ(writes, kThreads / 2 * c.postsPerThread);
        // With every request let go, both counts have to return to zero. A remainder would shrink
        // the room a little with each case.
        EXPECT_EQ(room->GetWaitingCount(), 0);
        EXPECT_EQ(room->GetWaitingBytes(), 0);
    }
}

// A poster whose browser handles nothing gets the error once the wait budget is spent, with
// nothing posted, and the posters after it at once, until the browser hands back a request; one
// cut off while it waits, or one on a thread with a browser selected (the browser thread, which
// alone would make the room), at once. A request larger than the whole bound goes when nothing
// else waits. Another browser's room is its own.
TEST_F(BridgeProxyTest, APosterIsRefusedOnlyWhereNoRoomCanCome)
{
    using namespace std::chrono_literals;
    const RefPtr<RequestRoom> room = host.FindSlot<RequestRoom>();
    ASSERT_NE(room, nullptr);
    host.Forget();
    // Fills the room by number with one-byte texts. All of these are accepted, so the next request
    // is the first without a place.
    for (int32_t i = 0; i < RequestRoom::kMaxWaiting; ++i)
        ASSERT_EQ(browser->SetDescription("d"), BridgeStatus::kOk) << i;

    // The budget would not end these waits within the test.
    room->SetWaitBudget(std::chrono::hours(1));
    {
        SceneContext browserThread;
        // Selecting a context makes this thread count as a browser thread. Waiting here could not
        // end, because the thread that waits is the one that would have to free the room.
        const SceneContext::Selection selected(&browserThread);
        EXPECT_EQ(browser->SetDescription("d"), BridgeStatus::kNoAnswer);
    }
    const RefPtr<BridgeCaller> caller(new BridgeCaller);
    std::thread poster([&] {
        // The caller is set on the poster's own thread, so cutting it off does not affect what the
        // test's thread posts later.
        BridgeCaller::SetCurrent(caller.Get());
        EXPECT_EQ(browser->SetDescription("d"), BridgeStatus::kNoAnswer);
    });
    // This may come before the poster starts to wait or while it waits. Both have to end in a
    // refusal, or the join would last for the hour of the budget.
    caller->CutOff();
    poster.join();

    room->SetWaitBudget(100ms);
    const auto start = std::chrono::steady_clock::now();
    // First the whole budget passes, which the time check confirms, and then the error comes back.
    EXPECT_EQ(browser->SetDescription("d"), BridgeStatus::kNoAnswer);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);
    // Back to an hour, so the next call can only return quickly if the spent budget makes later
    // posters fail without waiting.
    room->SetWaitBudget(std::chrono::hours(1));
    EXPECT_EQ(browser->SetDescription("d"), BridgeStatus::kNoAnswer);
    // Still exactly the requests that filled the room: none of the refused ones was posted.
    EXPECT_EQ(host.CountRequests(), RequestRoom::kMaxWaiting);
    EXPECT_EQ(GetBrowserProxy(*m_otherPort)->SetDescription("e"), BridgeStatus::kOk);
    // The engine hands back one of them: the next poster takes its place, and the one after it
    // waits again.
    std::vector<RefPtr<MwMessage>> held = host.TakePosted();
    held.pop_back();
    EXPECT_EQ(browser->SetDescription("d"), BridgeStatus::kOk);
    room->SetWaitBudget(100ms);
    const auto again = std::chrono::steady_clock::now();
    // This call waits its 100 ms again instead of failing at once, which shows that the request
    // handed back ended the state of immediate refusal.
    EXPECT_EQ(browser->SetDescription("d"), BridgeStatus::kNoAnswer);
    EXPECT_GE(std::chrono::steady_clock::now() - again, 100ms);

    held.clear();
    host.Forget();
    // One byte more than the limit from the text alone. It is accepted because nothing else is
    // waiting; otherwise such a request could not be sent at all.
    const std::string large(RequestRoom::kMaxWaitingBytes + 1, 'l');
    EXPECT_EQ(browser->SetDescription(large), BridgeStatus::kOk);
    EXPECT_GT(room->GetWaitingBytes(), RequestRoom::kMaxWaitingBytes);
    // The large request now fills the room by its bytes, so even a tiny one has to wait and is
    // refused when the budget ends.
    EXPECT_EQ(browser->SetDescription("d"), BridgeStatus::kNoAnswer);
    host.Forget();
    EXPECT_EQ(browser->SetDescription("d"), BridgeStatus::kOk);
}

// A caller cut off from the engine is refused whatever it asks, with nothing posted or called;
// what its objects let go of still goes to the browser thread.
TEST_F(BridgeProxyTest, ACallerCutOffIsRefusedEverything)
{
    RefPtr<NodeProxy> move = NodeOf(host, "Transform");
    RefPtr<FieldProxy> field = move->GetField("translation", FieldAccessKind::kExposedField);
    auto* translation = FieldProxyCast<SFVec3fProxy>(field.Get());
    ASSERT_NE(translation, nullptr);
    host.answer = [](MwSyncRequest& request) {
        AnswerIf<SceneApi::GetWorldUrl>(request, std::string("file:///a.wrl"));
        AnswerIf<SceneApi::GetFieldValue>(request, std::make_unique<SFVec3f>(1, 2, 3));
    };
    host.Forget();
    // Runs on a separate thread because the current caller is set for each thread. The join at the
    // end keeps the captured locals alive for as long as the thread uses them.
    std::thread([&] {
        const RefPtr<BridgeCaller> caller(new BridgeCaller);
        BridgeCaller::SetCurrent(caller.Get());
        // The same calls work before the cut, so the refusals below come from the cut and not from
        // the setup.
        EXPECT_EQ(browser->GetWorldURL(), "file:///a.wrl");
        EXPECT_EQ(browser->Reach(), BridgeStatus::kOk);
        host.Forget();

        caller->CutOff();
        // Starts as kOk so that the first failed read has to change it. The answer function is
        // still in place, so an empty result means that the request was not made.
        BridgeStatus status = BridgeStatus::kOk;
        EXPECT_EQ(browser->GetWorldURL(&status), "");
        EXPECT_EQ(status, BridgeStatus::kNoAnswer);
        EXPECT_EQ(translation->GetValue(&status), (SFVec3fProxy::Element {}));
        EXPECT_EQ(status, BridgeStatus::kNoAnswer);
        EXPECT_EQ(translation->SetValue({ 1, 2, 3 }), BridgeStatus::kNoAnswer);
        EXPECT_EQ(browser->SetDescription("d"), BridgeStatus::kNoAnswer);
        EXPECT_EQ(browser->Sync(), BridgeStatus::kNoAnswer);
        EXPECT_EQ(browser->CreateNode(1, nullptr), nullptr);
        EXPECT_EQ(browser->Reach(), BridgeStatus::kNoAnswer);
        EXPECT_EQ(host.CountRequests(), 0);

        // Taken while the proxy still exists, to be compared with the node in the request below.
        Node* node = move->GetNode();
        // The field proxy holds its node proxy, so both have to go before the node is released.
        field = nullptr;
        move = nullptr;
        // A release is not refused like the other calls. It still has to reach the browser thread,
        // where the node's last reference belongs.
        auto drops = host.Posted<SceneApi::DropOnBrowserThread>();
        ASSERT_EQ(drops.size(), 1u);
        EXPECT_EQ(std::get<0>(drops[0]->GetArguments()).Get(), node);
    }).join();
}

// Records offered to a host's filters are taken only as what they are.
TEST_F(BridgeProxyTest, FilterRecordsAreTakenOnlyAsWhatTheyAre)
{
    RefPtr<InputRecord> input(new InputRecord(1, 2, 3, 4));
    input->SetY(40);
    EXPECT_EQ(input->GetY(), 40);
    // The cast goes by what the record really is: asking an input record for a cursor record gives
    // null, and asking for its own kind gives the same object back.
    EXPECT_EQ(BridgeCast<CursorRecord>(input.Get()), nullptr);
    EXPECT_EQ(BridgeCast<InputRecord>(input.Get()), input.Get());
}

TEST_F(BridgeProxyTest, CreateNodeTakesTheNamedValuesOfAContentsList)
{
    std::vector<std::string> seen;
    host.answer = [&](MwSyncRequest& request) {
        auto* call = As<MwCall<CompileRequests::CreateNode>>(&request);
        if (!call)
            return;
        auto& [typeIndex, settings] = call->GetArguments();
        // Notes each setting as its name and type number, so the check below covers which entries
        // arrive, their order and their types.
        for (const SceneBuilder::FieldSetting& field : settings.Get())
            seen.push_back(
                std::string(field.name.View()) + "=" + std::to_string(field.value->GetType()));
        // Type index 5 gets a node and any other goes unanswered, which is how the call with 6 at
        // the end comes back as null.
        if (typeIndex == 5)
            call->SetReply(test::MakeNode("Transform"));
    };
    // Together with the fields below this makes four entries, of which two are complete. The
    // second has a value but no name and the last a name but no value; both are left out, so the
    // request carries translation and scale.
    std::vector<std::optional<std::string>> names { "translation", std::nullopt, "scale", "gone" };
    std::vector<RefPtr<FieldProxy>> fields { CreateFieldProxyForValue(
                                                 std::make_unique<SFVec3f>(1.0f, 2.0f, 3.0f)),
        CreateFieldProxyForValue(std::make_unique<SFVec3f>()),
        CreateFieldProxyForValue(std::make_unique<SFVec3f>(2.0f, 2.0f, 2.0f)), nullptr };
    RefPtr<NodeContentsList> list(new NodeContentsList(names, fields));
    RefPtr<NodeProxy> made = browser->CreateNode(5, list.Get());
    ASSERT_NE(made, nullptr);
    // A node made this way comes with a keeping proxy that is entered for its node, so looking the
    // node up afterwards finds the same proxy.
    EXPECT_TRUE(made->IsKept());
    EXPECT_EQ(browser->GetNodeProxy(made->GetNode(), KeepNode::kYes), made);
    EXPECT_EQ(seen,
        (std::vector<std::string> {
            "translation=" + std::to_string(kSFVec3f), "scale=" + std::to_string(kSFVec3f) }));
    EXPECT_EQ(browser->CreateNode(6, nullptr), nullptr);
    EXPECT_EQ(BrowserProxy::GetName(), "Orbisk for Developers");
}

// A node proxy that does not keep its node, once detached from it (the node went), sends nothing
// more, and every writer says so; before that the same writes go out.
TEST_F(BridgeProxyTest, WritesThroughADetachedNodeAreRefused)
{
    using Kind = FieldAccessKind;
    // One way of writing a field: which field of which node type, the access used to reach it, and
    // the typed call that writes it.
    struct Write {
        const char* type;
        const char* field;
        Kind access;
        // A std::function because some of the lambdas capture the arrays declared below, while
        // others capture nothing.
        std::function<BridgeStatus(FieldProxy&)> write;
    };
    const uint8_t pixel[] = { 7 };
    const std::string texts[] = { "a" };
    const std::array<float, 3> point {};
    // The rows cover single values, images, nodes and lists, and for lists also the calls that
    // set, add, delete or clear. They include fields reached as an eventOut or a plain field,
    // whose writes go out as well.
    const Write writes[] = {
        { "TimeSensor", "enabled", Kind::kExposedField,
            [](FieldProxy& f) { return FieldProxyCast<SFBoolProxy>(&f)->SetValue(true); } },
        { "TimeSensor", "set_startTime", Kind::kEventIn,
            [](FieldProxy& f) { return FieldProxyCast<SFTimeProxy>(&f)->SetValue(1.0); } },
        { "Switch", "whichChoice", Kind::kExposedField,
            [](FieldProxy& f) { return FieldProxyCast<SFInt32Proxy>(&f)->SetValue(1); } },
        { "Transform", "translation_changed", Kind::kEventOut,
            [](FieldProxy& f) {
                return FieldProxyCast<SFVec3fProxy>(&f)->SetValue({ 1, 2, 3 });
            } },
        { "Transform", "bboxSize", Kind::kField,
            [](FieldProxy& f) {
                return FieldProxyCast<SFVec3fProxy>(&f)->SetValue({ 1, 1, 1 });
            } },
        { "WorldInfo", "title", Kind::kField,
            [](FieldProxy& f) { return FieldProxyCast<SFStringProxy>(&f)->SetValue("t"); } },
        { "PixelTexture", "image", Kind::kExposedField,
            [&](FieldProxy& f) {
                return FieldProxyCast<SFImageProxy>(&f)->SetValue(1, 1, 1, pixel);
            } },
        { "Shape", "geometry", Kind::kExposedField,
            [](FieldProxy& f) { return FieldProxyCast<SFNodeProxy>(&f)->SetValue(nullptr); } },
        { "Coordinate", "point", Kind::kExposedField,
            [](FieldProxy& f) {
                const float items[] = { 1, 2, 3 };
                return FieldProxyCast<MFVec3fProxy>(&f)->SetValue(items);
            } },
        { "Coordinate", "point", Kind::kExposedField,
            [&](FieldProxy& f) { return FieldProxyCast<MFVec3fProxy>(&f)->Set1Value(0, point); } },
        { "Coordinate", "point", Kind::kExposedField,
            [](FieldProxy& f) { return FieldProxyCast<MFVec3fProxy>(&f)->Clear(); } },
        { "Text", "string", Kind::kExposedField,
            [&](FieldProxy& f) { return FieldProxyCast<MFStringProxy>(&f)->SetValue(texts); } },
        { "Text", "string", Kind::kExposedField,
            [](FieldProxy& f) { return FieldProxyCast<MFStringProxy>(&f)->AddValue("b"); } },
        { "Group", "children", Kind::kExposedField,
            [](FieldProxy& f) { return FieldProxyCast<MFNodeProxy>(&f)->AddValue(nullptr); } },
        { "Group", "children", Kind::kExposedField,
            [](FieldProxy& f) { return FieldProxyCast<MFNodeProxy>(&f)->Delete(0); } },
    };
    for (const Write& write : writes) {
        SCOPED_TRACE(std::string(write.type) + "." + write.field);
        // The test keeps the node alive through both writes, so the refusal of the second comes
        // from DetachNode and not from a node that is gone.
        RefPtr<Node> node = test::MakeNode(write.type);
        RefPtr<NodeProxy> own = browser->GetNodeProxy(node.Get(), KeepNode::kNo);
        RefPtr<FieldProxy> field = own->GetField(write.field, write.access);
        ASSERT_NE(field, nullptr);
        host.Forget();
        EXPECT_EQ(write.write(*field), BridgeStatus::kOk);
        // Exactly one request for each write, whichever kind it is.
        EXPECT_EQ(host.CountRequests(), 1);
        own->DetachNode();
        // Removes the request of the first write, so the zero below counts the second one alone.
        host.Forget();
        EXPECT_EQ(write.write(*field), BridgeStatus::kNoAnswer);
        EXPECT_EQ(host.CountRequests(), 0);
    }
}

// A node proxy that does not keep its node (a Script node's own) holds it through none of its
// fields, so a script's object keeping one does not keep its own node for ever; once detached,
// what was queued for the node finds none. An observer's record alone holds the node, while it
// observes.
TEST_F(BridgeProxyTest, FieldsOfAProxyThatDoesNotKeepItsNodeDoNotHoldIt)
{
    RefPtr<Node> node = test::MakeNode("Transform");
    // Taken before any proxy exists. The later checks compare with it, so they do not depend on
    // how many references the node starts with.
    const int32_t references = node->GetRefCount();
    RefPtr<NodeProxy> own = browser->GetNodeProxy(node.Get(), KeepNode::kNo);
    RefPtr<FieldProxy> in = own->GetField("set_translation", FieldAccessKind::kEventIn);
    RefPtr<FieldProxy> out = own->GetField("translation_changed", FieldAccessKind::kEventOut);
    RefPtr<FieldProxy> both = own->GetField("rotation", FieldAccessKind::kExposedField);
    ASSERT_TRUE(in && out && both);
    // Neither the node proxy nor its three field proxies added a reference.
    EXPECT_EQ(node->GetRefCount(), references);

    FieldProxyCast<SFVec3fProxy>(in.Get())->SetValue({ 1, 2, 3 });
    auto sent = host.Posted<SceneApi::SendEventIn>();
    ASSERT_EQ(sent.size(), 1u);
    EventInTarget* queued = std::get<0>(sent[0]->GetArguments()).Get();
    EXPECT_EQ(queued->GetNode(), node.Get());

    class Observer final : public EventOutObserver {
        // Nothing needs to be delivered; the test is about what registering the observer holds.
        void Deliver(EventOutTarget&, double, void*) override { }
    };
    RefPtr<EventOutObserver> observer(new Observer);
    EXPECT_EQ(out->AddObserver(observer.Get(), nullptr), BridgeStatus::kOk);
    auto advised = host.Posted<SceneApi::AdviseEventOut>();
    ASSERT_EQ(advised.size(), 1u);
    EXPECT_EQ(std::get<0>(advised[0]->GetArguments())->GetNode(), node.Get());
    // The one extra reference comes from the observer's registration. The write queued earlier
    // added none, although its target can still find the node.
    EXPECT_EQ(node->GetRefCount(), references + 1);
    // Dropping the posted requests drops the registration with them, and the node is back to its
    // first count.
    host.Forget();
    EXPECT_EQ(node->GetRefCount(), references);

    own->DetachNode();
    // The target still exists but no longer leads to the node, so a write that is handled late
    // finds null instead of a node that may be gone.
    EXPECT_EQ(queued->GetNode(), nullptr);
    EXPECT_EQ(out->GetEventOut()->GetNode(), nullptr);
    EXPECT_EQ(both->GetEventOut()->GetNode(), nullptr);
    EXPECT_EQ(out->AddObserver(observer.Get(), nullptr), BridgeStatus::kNoAnswer);
    in = out = both = nullptr;
    own = nullptr;
    // Letting go of the proxies releases nothing on the node either, since they took no reference
    // to it.
    EXPECT_EQ(node->GetRefCount(), references);
}

} // namespace
} // namespace orbisk

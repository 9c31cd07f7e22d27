#include "bridge/NodeProxy.h"
#include "bridge/RequestRoom.h"
#include "eai/VrmlNode.h"
#include "eai/VrmlObjectLookup.h"
#include "engine/VrmlHeadlessHost.h"
#include "tests/eai/HostObjects.h"
#include "tests/support/TestEngine.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestHttpServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <limits>
#include <numeric>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace orbisk {
namespace {

using namespace std::chrono_literals;
using test::MovingFilter;
using test::Text;

// A letter's world as the alphabet program drives it: a script that takes the program's volume
// to the world's sound, a touchable shape filling the middle of a 96-pixel view, and an empty
// group for nodes made later.
std::string LetterWorld(const std::string& geometry)
{
    return R"(#VRML V2.0 utf8
Viewpoint { position 0 0 10 }
DEF Snd Sound { intensity 1 }
DEF VolControlScript Script {
  eventIn SFFloat volume
  eventOut SFFloat intensity
  url "vrmlscript: function volume(value) { intensity = value; }"
}
ROUTE VolControlScript.intensity TO Snd.set_intensity
DEF Letter Transform {
  children [ DEF Touch TouchSensor { } Shape { geometry )"
        + geometry + R"( } ]
}
DEF Holder Group { }
)";
}

// The host's thread is the UI thread of a headless instance of the engine, with its renderer, so
// the pointer picks what is shown.
class VrmlBrowserRoadTest : public testing::Test {
protected:
    void SetUp() override
    {
        test::ReportLog::Clear();
        AssembleEngine({ &test::KeepReports });
    }
    void TearDown() override { test::g_engine->Assemble(); }

    RefPtr<IVrmlNode> Node(IVrmlBrowser& browser, const char* name)
    {
        IVrmlNode* node = nullptr;
        EXPECT_EQ(browser.GetNode(Text(name), &node), S_OK) << name;
        return RefPtr<IVrmlNode>::Adopt(node);
    }

    float Intensity(IVrmlBrowser& browser)
    {
        IVrmlField* field = nullptr;
        EXPECT_EQ(Node(browser, "Snd")->GetExposedField(Text("intensity"), &field), S_OK);
        RefPtr<IVrmlSFFloat> intensity = QueryAs<IVrmlSFFloat>(field);
        field->Release();
        float value = -1;
        EXPECT_EQ(intensity->GetValue(&value), S_OK);
        return value;
    }

    // The host's world of one Transform T about a box, once shown: the host's browser object.
    RefPtr<IVrmlBrowser> LoadTransformWorld(VrmlHeadlessHost& host)
    {
        const std::string path = m_directory.Write(
            "t.wrl", "#VRML V2.0 utf8\nDEF T Transform { children Shape { geometry Box { } } }\n");
        if (!host.LoadWorldAndWait(path)) {
            ADD_FAILURE() << host.GetLoadFailure();
            return {};
        }
        IVrmlBrowser* raw = nullptr;
        EXPECT_EQ(host.GetBrowser(&raw), S_OK);
        return RefPtr<IVrmlBrowser>::Adopt(raw);
    }

    test::TemporaryDirectory m_directory;
};

TEST_F(VrmlBrowserRoadTest, TheAlphabetProgramsRoadThroughTwoWorlds)
{
    VrmlHeadlessHost host;
    ASSERT_TRUE(
        host.LoadWorldAndWait(m_directory.Write("a.wrl", LetterWorld("Box { size 4 4 4 }"))));
    IVrmlBrowser* raw = nullptr;
    ASSERT_EQ(host.GetBrowser(&raw), S_OK);
    RefPtr<IVrmlBrowser> browser = RefPtr<IVrmlBrowser>::Adopt(raw);
    IVrmlBrowser* again = nullptr;
    ASSERT_EQ(host.GetBrowser(&again), S_OK);
    EXPECT_EQ(again, browser.Get());
    again->Release();

    IVrmlNode* oldLetter = nullptr;
    for (const char* geometry : { "Box { size 4 4 4 }", "Sphere { radius 2 }" }) {
        SCOPED_TRACE(geometry);
        if (std::string(geometry).starts_with("Sphere")) {
            ASSERT_TRUE(host.LoadWorldAndWait(m_directory.Write("b.wrl", LetterWorld(geometry))));
        }

        // The volume reaches the sound through the world's script.
        RefPtr<IVrmlNode> script = Node(*browser, "VolControlScript");
        ASSERT_NE(script, nullptr);
        EXPECT_EQ(Node(*browser, "VolControlScript"), script);
        IVrmlField* volume = nullptr;
        ASSERT_EQ(script->GetEventIn(Text("volume"), &volume), S_OK);
        ASSERT_EQ(QueryAs<IVrmlSFFloat>(volume)->SetValue(0.5f), S_OK);
        volume->Release();
        ASSERT_EQ(QueryAs<IVrmlSimulationControl>(browser.Get())->Sync(), S_OK);
        EXPECT_TRUE(host.RunUntil([&] { return Intensity(*browser) == 0.5f; }, 5s));

        // A touch of the letter calls the observer once, on the host's thread, with its data.
        RefPtr<IVrmlNode> touch = Node(*browser, "Touch");
        IVrmlConstField* touchTime = nullptr;
        ASSERT_EQ(touch->GetEventOut(Text("touchTime"), &touchTime), S_OK);
        RefPtr<test::CountingObserver> observer(new test::CountingObserver());
        VARIANT userData;
        VariantInit(&userData);
        userData.vt = VT_I4;
        userData.lVal = 42;
        ASSERT_EQ(touchTime->Advise(observer.Get(), &userData), S_OK);
        // The subscription reaches the browser before the press does.
        ASSERT_EQ(QueryAs<IVrmlSimulationControl>(browser.Get())->Sync(), S_OK);
        host.Click(48, 48);
        EXPECT_TRUE(host.RunUntil([&] { return observer->Calls() > 0; }, 10s));
        host.RunUntil([] { return false; }, 200ms);
        EXPECT_EQ(observer->Calls(), 1);
        EXPECT_EQ(observer->Thread(), std::this_thread::get_id());
        EXPECT_EQ(observer->UserData(), 42);
        touchTime->Release();

        // Names are exact.
        for (const char* name : { "Nothing", "volcontrolscript", " VolControlScript" }) {
            IVrmlNode* node = reinterpret_cast<IVrmlNode*>(1);
            EXPECT_EQ(browser->GetNode(Text(name), &node), INVALIDNODE) << name;
            EXPECT_EQ(node, nullptr);
        }

        if (!oldLetter) {
            oldLetter = Node(*browser, "Letter").Detach();
            // Held by the cache and by us.
            oldLetter->AddRef();
            EXPECT_EQ(oldLetter->Release(), 2u);
        }
    }
    // The first world's node objects left the cache when their world went.
    oldLetter->AddRef();
    EXPECT_EQ(oldLetter->Release(), 1u);
    oldLetter->Release();
    browser = nullptr;
}

// A world that could not be read answers false, and the host learns why from the console's
// report of the load; a world that loads after it answers true with no reason left over.
TEST_F(VrmlBrowserRoadTest, AWorldThatDidNotLoadAnswersFalseWithTheReason)
{
    // The reports go to the console, where the host hears them.
    AssembleEngine();
    const std::string good = m_directory.Write("good.wrl", LetterWorld("Box { }"));
    VrmlHeadlessHost host;
    struct Case {
        std::string world;
        const char* reason;
    };
    for (const Case& c : {
             Case { good.substr(0, good.rfind('/')) + "/missing.wrl", "Unable to open input file" },
             Case { m_directory.Write("empty.wrl", ""), "Unrecognized header string" },
             Case { m_directory.Write("broken.wrl", "#VRML V2.0 utf8\nShape { geometry Box { }\n"),
                 "Syntax error" },
         }) {
        SCOPED_TRACE(c.world);
        EXPECT_FALSE(host.LoadWorldAndWait(c.world, 30s));
        EXPECT_NE(host.GetLoadFailure().find(c.reason), std::string::npos) << host.GetLoadFailure();
        EXPECT_TRUE(host.LoadWorldAndWait(good, 30s));
        EXPECT_EQ(host.GetLoadFailure(), "");
    }

    // A server that takes the connection and never answers: the time runs out first.
    int port = 0;
    const int listener = test::ListenOnLoopback(1, port);
    EXPECT_FALSE(
        host.LoadWorldAndWait("http://127.0.0.1:" + std::to_string(port) + "/letter.wrl", 300ms));
    EXPECT_NE(host.GetLoadFailure().find("still loading"), std::string::npos)
        << host.GetLoadFailure();
    EXPECT_TRUE(host.LoadWorldAndWait(good, 30s));
    close(listener);
}

TEST_F(VrmlBrowserRoadTest, NodesMadeFromTextJoinTheWorldAndRoutesStayWithinOneInstance)
{
    VrmlHeadlessHost first;
    VrmlHeadlessHost second;
    ASSERT_TRUE(
        first.LoadWorldAndWait(m_directory.Write("a.wrl", LetterWorld("Box { size 4 4 4 }"))));
    ASSERT_TRUE(second.LoadWorldAndWait(m_directory.Write("b.wrl", LetterWorld("Box { }"))));
    IVrmlBrowser* raw = nullptr;
    ASSERT_EQ(first.GetBrowser(&raw), S_OK);
    RefPtr<IVrmlBrowser> browser = RefPtr<IVrmlBrowser>::Adopt(raw);
    ASSERT_EQ(second.GetBrowser(&raw), S_OK);
    RefPtr<IVrmlBrowser> other = RefPtr<IVrmlBrowser>::Adopt(raw);

    // A red wall in front of everything, made from text and added to the world's group.
    const std::vector<uint32_t> before = first.Snapshot(32, 32);
    ASSERT_FALSE(before.empty());
    IVrmlConstMFNode* made = nullptr;
    ASSERT_EQ(browser->CreateVrmlFromString(
                  Text("Shape { appearance Appearance { material "
                       "Material { diffuseColor 0 0 0 emissiveColor 1 0 0 } } geometry "
                       "Box { size 40 40 0.1 } }"),
                  &made),
        S_OK);
    int32_t size = 0;
    ASSERT_EQ(made->GetSize(&size), S_OK);
    ASSERT_EQ(size, 1);
    IVrmlBaseNode* wall = nullptr;
    ASSERT_EQ(made->Get1Value(0, &wall), S_OK);
    IVrmlField* addChildren = nullptr;
    ASSERT_EQ(Node(*browser, "Holder")->GetEventIn(Text("addChildren"), &addChildren), S_OK);
    IVrmlBaseNode* const nodes[] = { wall };
    ASSERT_EQ(QueryAs<IVrmlMFNode>(addChildren)->SetValue(1, nodes), S_OK);
    addChildren->Release();
    ASSERT_EQ(QueryAs<IVrmlSimulationControl>(browser.Get())->Sync(), S_OK);
    const std::vector<uint32_t> after = first.Snapshot(32, 32);
    ASSERT_EQ(after.size(), before.size());
    const auto red = [](uint32_t pixel) {
        return (pixel >> 16 & 0xFF) > 0xE0 && (pixel >> 8 & 0xFF) < 0x20 && (pixel & 0xFF) < 0x20;
    };
    EXPECT_FALSE(red(before[0]));
    EXPECT_TRUE(red(after[0])) << std::hex << after[0];

    // A node of a type index, with the values of a contents list; indices outside the table
    // make none.
    RefPtr<IVrmlObjectFactory> factory = QueryAs<IVrmlObjectFactory>(browser.Get());
    IVrmlNodeContents* contents = nullptr;
    ASSERT_EQ(factory->CreateVrmlNodeContents(0, {}, {}, &contents), S_OK);
    IVrmlNode* createdNode = nullptr;
    for (int32_t type : { 0, -1, 100000 }) {
        EXPECT_EQ(factory->CreateVrmlNode(type, contents, &createdNode), S_FALSE) << type;
        EXPECT_EQ(createdNode, nullptr);
    }
    ASSERT_EQ(factory->CreateVrmlNode(1, contents, &createdNode), S_OK);
    BSTR createdType = nullptr;
    EXPECT_EQ(createdNode->GetType(&createdType), S_OK);
    EXPECT_FALSE(test::TextOf(createdType).empty());
    createdNode->Release();
    contents->Release();

    IVrmlConstMFNode* broken = reinterpret_cast<IVrmlConstMFNode*>(1);
    EXPECT_EQ(browser->CreateVrmlFromString(Text("Shape { geometry"), &broken), INVALIDVRMLSYNTAX);
    EXPECT_EQ(broken, nullptr);

    // A route between two instances' nodes is refused; within one it is made.
    RefPtr<IVrmlNode> script = Node(*browser, "VolControlScript");
    RefPtr<IVrmlNode> foreignSound = Node(*other, "Snd");
    EXPECT_EQ(browser->AddRoute(
                  script.Get(), Text("intensity"), foreignSound.Get(), Text("set_intensity")),
        ILLEGALARGUMENT);
    EXPECT_EQ(
        other->AddRoute(script.Get(), Text("intensity"), foreignSound.Get(), Text("set_intensity")),
        ILLEGALARGUMENT);
    EXPECT_EQ(browser->AddRoute(script.Get(), Text("intensity"), wall, Text("set_intensity")),
        INVALIDNODE);
    EXPECT_EQ(browser->AddRoute(script.Get(), Text("intensity"), Node(*browser, "Snd").Get(),
                  Text("set_intensity")),
        S_OK);
    wall->Release();
    made->Release();
}

TEST_F(VrmlBrowserRoadTest, ACallbackThatCallsInWhileAWorldLoadsIsAnsweredAtOnce)
{
    VrmlHeadlessHost host;
    ASSERT_TRUE(
        host.LoadWorldAndWait(m_directory.Write("a.wrl", LetterWorld("Box { size 4 4 4 }"))));
    const std::string next = m_directory.Write("b.wrl", LetterWorld("Sphere { }"));
    IVrmlBrowser* raw = nullptr;
    ASSERT_EQ(host.GetBrowser(&raw), S_OK);
    RefPtr<IVrmlBrowser> browser = RefPtr<IVrmlBrowser>::Adopt(raw);
    IVrmlConstField* touchTime = nullptr;
    ASSERT_EQ(Node(*browser, "Touch")->GetEventOut(Text("touchTime"), &touchTime), S_OK);
    RefPtr<test::CountingObserver> observer(new test::CountingObserver());
    HRESULT inside = S_OK;
    observer->onCall = [&](IVrmlConstField*) {
        // The alphabet program switches worlds from a touch and asks for the new world's nodes.
        host.LoadWorld(next);
        IVrmlNode* node = reinterpret_cast<IVrmlNode*>(1);
        inside = browser->GetNode(Text("Touch"), &node);
        EXPECT_EQ(node, nullptr);
    };
    ASSERT_EQ(touchTime->Advise(observer.Get(), nullptr), S_OK);
    ASSERT_EQ(QueryAs<IVrmlSimulationControl>(browser.Get())->Sync(), S_OK);
    host.Click(48, 48);
    ASSERT_TRUE(host.RunUntil([&] { return observer->Calls() > 0; }, 10s));
    EXPECT_EQ(inside, E_PENDING);
    // Outside the callback the same call waits for the new world.
    EXPECT_NE(Node(*browser, "Touch"), nullptr);
    EXPECT_TRUE(host.IsWorldReady());
    touchTime->Release();
}

TEST_F(VrmlBrowserRoadTest, NodeObjectsShareWhatBelongsToTheirNode)
{
    VrmlHeadlessHost host;
    ASSERT_TRUE(host.LoadWorldAndWait(m_directory.Write("a.wrl", R"(#VRML V2.0 utf8
DEF Outer Transform { translation 10 0 0 children DEF Inner Transform { translation 1 2 3 } }
DEF Touch TouchSensor { }
DEF Echo Script { eventOut SFFloat out url "vrmlscript: function initialize() { }" }
)")));
    IVrmlBrowser* raw = nullptr;
    ASSERT_EQ(host.GetBrowser(&raw), S_OK);
    RefPtr<IVrmlBrowser> browser = RefPtr<IVrmlBrowser>::Adopt(raw);
    RefPtr<IVrmlNode> touch = Node(*browser, "Touch");
    BSTR text = nullptr;
    ASSERT_EQ(touch->GetType(&text), S_OK);
    EXPECT_EQ(test::TextOf(text), "TouchSensor");

    // One field object per eventOut of a node object; another browser object's node object has
    // its own, over the same field proxy.
    const auto eventOut = [](IVrmlNode& node, const char* name) {
        IVrmlConstField* field = nullptr;
        EXPECT_EQ(node.GetEventOut(Text(name), &field), S_OK) << name;
        return RefPtr<IVrmlConstField>::Adopt(field);
    };
    RefPtr<IVrmlConstField> touchTime = eventOut(*touch, "touchTime");
    EXPECT_EQ(eventOut(*touch, "touchTime"), touchTime);
    IVrmlBrowser* second = nullptr;
    ASSERT_EQ(touch->GetBrowser(&second), S_OK);
    IVrmlBrowser* third = nullptr;
    ASSERT_EQ(touch->GetBrowser(&third), S_OK);
    EXPECT_NE(second, browser.Get());
    EXPECT_NE(second, third);
    third->Release();
    RefPtr<IVrmlNode> sameNode = Node(*second, "Touch");
    EXPECT_NE(sameNode, touch);
    RefPtr<IVrmlConstField> otherTouchTime = eventOut(*sameNode, "touchTime");
    EXPECT_NE(otherTouchTime, touchTime);
    VrmlBoundObject* proxy = nullptr;
    VrmlBoundObject* otherProxy = nullptr;
    EXPECT_EQ(QueryAs<IVrmlProxy>(touchTime.Get())->Get(&proxy), S_OK);
    EXPECT_EQ(QueryAs<IVrmlProxy>(otherTouchTime.Get())->Get(&otherProxy), S_OK);
    EXPECT_EQ(proxy, otherProxy);
    IVrmlField* wrongKind = reinterpret_cast<IVrmlField*>(1);
    EXPECT_EQ(touch->GetEventIn(Text("touchTime"), &wrongKind), S_FALSE);
    EXPECT_EQ(wrongKind, nullptr);

    // User data belongs to the node: every node object of it sees it.
    RefPtr<IVrmlNodeUserData> data = QueryAs<IVrmlNodeUserData>(touch.Get());
    VARIANT read;
    VariantInit(&read);
    read.vt = VT_I4;
    EXPECT_EQ(data->GetUserData(&read), S_OK);
    EXPECT_EQ(read.vt, VT_EMPTY);
    VARIANT written;
    VariantInit(&written);
    written.vt = VT_I4;
    written.lVal = 5;
    EXPECT_EQ(data->SetUserData(&written), S_OK);
    EXPECT_EQ(QueryAs<IVrmlNodeUserData>(sameNode.Get())->GetUserData(&read), S_OK);
    EXPECT_EQ(read.vt, VT_I4);
    EXPECT_EQ(read.lVal, 5);
    second->Release();

    // The definition lists the node's interface.
    IVrmlNodeDefinition* definition = nullptr;
    ASSERT_EQ(QueryAs<IVrmlNodeInfo>(touch.Get())->GetDefinition(&definition), S_OK);
    int32_t count = 0;
    EXPECT_EQ(definition->GetCount(&count), S_OK);
    bool found = false;
    for (int32_t i = 0; i < count; ++i) {
        IVrmlFieldDefinition* field = nullptr;
        ASSERT_EQ(definition->GetFieldDefinition(i, &field), S_OK);
        int32_t access = 0;
        int32_t type = 0;
        BSTR name = nullptr;
        EXPECT_EQ(field->GetAccess(&access), S_OK);
        EXPECT_EQ(field->GetType(&type), S_OK);
        EXPECT_EQ(field->GetName(&name), S_OK);
        if (test::TextOf(name) == "touchTime") {
            found = true;
            EXPECT_EQ(access, 3);
            EXPECT_EQ(type, SFTIME);
        }
        field->Release();
    }
    EXPECT_TRUE(found);
    IVrmlFieldDefinition* none = nullptr;
    EXPECT_EQ(definition->GetFieldDefinition(count, &none), S_FALSE);
    definition->Release();

    // Contents: one value per name, none for a name the node does not have.
    const Text enabled("enabled");
    const Text nothing("nothing");
    const BSTR names[] = { enabled, nothing };
    IVrmlNodeContents* contents = nullptr;
    ASSERT_EQ(QueryAs<IVrmlNodeInfo>(touch.Get())->GetContents(names, 2, &contents), S_OK);
    IVrmlConstField* value = nullptr;
    ASSERT_EQ(contents->GetField(0, &value), S_OK);
    VARIANT_BOOL on = 0;
    EXPECT_EQ(QueryAs<IVrmlConstSFBool>(value)->GetValue(&on), S_OK);
    EXPECT_TRUE(on);
    value->Release();
    EXPECT_EQ(contents->GetField(1, &value), S_FALSE);
    contents->Release();
    EXPECT_EQ(QueryAs<IVrmlNodeInfo>(touch.Get())->GetContents(names, 3, &contents), E_INVALIDARG);

    // Only a flag whose low 16 bits are all set (VARIANT_TRUE) asks for the world's matrix; 1,
    // like any other value, asks for the node's own.
    RefPtr<IVrmlNodeTransform> inner = QueryAs<IVrmlNodeTransform>(Node(*browser, "Inner").Get());
    struct MatrixCase {
        int32_t global;
        float x;
    };
    for (const MatrixCase& c : { MatrixCase { 0, 1 }, { 1, 1 }, { 2, 1 }, { -2, 1 }, { 0xFFFE, 1 },
             { 0x10000, 1 }, { -1, 11 }, { 0xFFFF, 11 }, { 0x1FFFF, 11 } }) {
        SCOPED_TRACE(c.global);
        float matrix[16] = {};
        EXPECT_EQ(inner->GetMatrix(matrix, c.global), S_OK);
        EXPECT_EQ(matrix[3], c.x);
    }
    float small[4] = {};
    EXPECT_EQ(inner->GetMatrix(small, -1), S_OK);
    EXPECT_EQ(small[3], 11);

    // A Script node's own view makes a new writable field object every time.
    RefPtr<NodeProxy> echo = BoundOf<NodeProxy>(Node(*browser, "Echo").Get());
    RefPtr<IVrmlScriptNode> script = CreateVrmlScriptNodeObject(echo.Get());
    IVrmlField* first = nullptr;
    IVrmlField* again = nullptr;
    ASSERT_EQ(script->GetEventOut(Text("out"), &first), S_OK);
    ASSERT_EQ(script->GetEventOut(Text("out"), &again), S_OK);
    EXPECT_NE(first, again);
    EXPECT_NE(QueryAs<IVrmlSFFloat>(first), nullptr);
    first->Release();
    again->Release();
}

// loadURL shows its first URL, createVrmlFromURL sends the nodes of the first of its URLs that
// loads to the eventIn named; relative URLs resolve against the shown world, or against the base
// that the private interface's forms are given. The host's next LoadWorldAndWait, while the
// notice of the world loadURL showed may still be on its way, waits for its own world.
TEST_F(VrmlBrowserRoadTest, UrlsLoadAgainstTheWorldOrTheGivenBase)
{
    const std::string start = m_directory.Write("a.wrl", LetterWorld("Box { }"));
    const std::filesystem::path other = std::filesystem::path(start).parent_path() / "other";
    std::filesystem::create_directory(other);
    m_directory.Write("b.wrl", "#VRML V2.0 utf8\nDEF Here Group { }\n");
    m_directory.Write("other/b.wrl", "#VRML V2.0 utf8\nDEF There Group { } Group { }\n");
    const Text base(FileUrlOf((other / "base.wrl").string()));

    VrmlHeadlessHost host;
    ASSERT_TRUE(host.LoadWorldAndWait(start));
    IVrmlBrowser* raw = nullptr;
    ASSERT_EQ(host.GetBrowser(&raw), S_OK);
    RefPtr<IVrmlBrowser> browser = RefPtr<IVrmlBrowser>::Adopt(raw);
    const RefPtr<IVrmlBrowserInternal> internal = QueryAs<IVrmlBrowserInternal>(browser.Get());
    const auto strings = [&](const std::vector<const char*>& texts) {
        IVrmlMFString* list = nullptr;
        EXPECT_EQ(QueryAs<IVrmlObjectFactory>(browser.Get())->CreateVrmlMFString(&list), S_OK);
        for (const char* text : texts)
            EXPECT_EQ(list->AddValue(Text(text)), S_OK);
        return RefPtr<IVrmlMFString>::Adopt(list);
    };
    const RefPtr<IVrmlMFString> noParameters = strings({});
    const auto shows = [&](const char* name) {
        IVrmlNode* node = nullptr;
        if (browser->GetNode(Text(name), &node) != S_OK)
            return false;
        node->Release();
        return true;
    };
    RefPtr<IVrmlNode> holder;
    const auto children = [&] {
        IVrmlField* field = nullptr;
        int32_t size = -1;
        if (holder->GetExposedField(Text("children"), &field) == S_OK) {
            (void)QueryAs<IVrmlMFNode>(field)->GetSize(&size);
            field->Release();
        }
        return size;
    };

    struct Case {
        const char* what;
        std::vector<const char*> urls;
        std::function<HRESULT(IVrmlMFString* urls)> call;
        std::function<bool()> done;
    };
    const Case cases[] = {
        { "LoadURL", { "b.wrl", "missing.wrl" },
            [&](IVrmlMFString* urls) { return browser->LoadURL(urls, noParameters.Get()); },
            [&] { return shows("Here"); } },
        { "LoadURLWithBase", { "b.wrl", "missing.wrl" },
            [&](IVrmlMFString* urls) {
                return internal->LoadURLWithBase(urls, base, noParameters.Get());
            },
            [&] { return shows("There"); } },
        { "CreateVrmlFromURL", { "missing.wrl", "b.wrl" },
            [&](IVrmlMFString* urls) {
                return browser->CreateVrmlFromURL(urls, holder.Get(), Text("addChildren"));
            },
            [&] { return children() == 1; } },
        { "CreateVrmlFromURLWithBase", { "missing.wrl", "b.wrl" },
            [&](IVrmlMFString* urls) {
                return internal->CreateVrmlFromURLWithBase(
                    urls, base, holder.Get(), Text("addChildren"));
            },
            [&] { return children() == 2; } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(host.LoadWorldAndWait(start));
        holder = Node(*browser, "Holder");
        ASSERT_NE(holder, nullptr);
        ASSERT_EQ(children(), 0);
        EXPECT_EQ(c.call(strings(c.urls).Get()), S_OK);
        EXPECT_TRUE(host.RunUntil(c.done, 10s));
    }
}

class DataFilter final : public test::HostObject<IVrmlCursorFilter> {
public:
    HRESULT Notify(IVrmlCursor* cursor, int32_t* prevent) override
    {
        VARIANT data;
        VariantInit(&data);
        data.vt = VT_I4;
        data.lVal = 7;
        (void)cursor->SetData(&data);
        VariantInit(&seen);
        (void)cursor->GetData(&seen);
        return S_OK;
    }
    VARIANT seen {};
};

TEST_F(VrmlBrowserRoadTest, PicksCameraAndFiltersGoThroughTheBrowserObject)
{
    VrmlHeadlessHost host;
    ASSERT_TRUE(
        host.LoadWorldAndWait(m_directory.Write("a.wrl", LetterWorld("Box { size 4 4 4 }"))));
    IVrmlBrowser* raw = nullptr;
    ASSERT_EQ(host.GetBrowser(&raw), S_OK);
    RefPtr<IVrmlBrowser> browser = RefPtr<IVrmlBrowser>::Adopt(raw);

    // One pick result per browser object, holding the latest pick.
    RefPtr<IVrmlPicker> picker = QueryAs<IVrmlPicker>(browser.Get());
    EXPECT_EQ(picker->RegisterNode(Node(*browser, "Letter").Get()), S_OK);
    EXPECT_EQ(picker->RegisterNode(nullptr), S_FALSE);
    IVrmlPickResult* hit = nullptr;
    ASSERT_EQ(picker->Pick(48, 48, &hit), S_OK);
    IVrmlNode* node = nullptr;
    ASSERT_EQ(hit->GetNode(&node), S_OK);
    ASSERT_NE(node, nullptr);
    BSTR type = nullptr;
    EXPECT_EQ(node->GetType(&type), S_OK);
    EXPECT_EQ(test::TextOf(type), "Transform");
    float point[3] = {};
    EXPECT_EQ(hit->GetWorldCoordinates(point), S_OK);
    EXPECT_NEAR(point[0], 0, 0.05);
    EXPECT_NEAR(point[1], 0, 0.05);
    // In the world's own coordinates: the front face of the box, facing the camera.
    EXPECT_NEAR(point[2], 2, 0.05);
    float normal[3] = {};
    EXPECT_EQ(hit->GetNormal(normal), S_OK);
    EXPECT_NEAR(normal[2], 1, 0.05);
    node->Release();
    IVrmlPickResult* miss = nullptr;
    ASSERT_EQ(picker->Pick(1, 1, &miss), S_OK);
    EXPECT_EQ(miss, hit);
    EXPECT_EQ(hit->GetNode(&node), S_OK);
    EXPECT_EQ(node, nullptr);
    miss->Release();
    hit->Release();

    IVrmlCameraInfo* camera = nullptr;
    ASSERT_EQ(QueryAs<IVrmlCamera>(browser.Get())->GetCameraInfo(&camera), S_OK);
    float position[3] = {};
    EXPECT_EQ(camera->GetPosition(position), S_OK);
    EXPECT_EQ(position[2], 10);
    camera->Release();

    // The filters are called on the host's thread with what the view window offers.
    RefPtr<IVrmlUI> ui = QueryAs<IVrmlUI>(browser.Get());
    RefPtr<MovingFilter> input(new MovingFilter());
    input->answer = 1;
    RefPtr<DataFilter> cursor(new DataFilter());
    EXPECT_EQ(ui->RegisterInputFilter(input.Get()), S_OK);
    EXPECT_EQ(ui->RegisterCursorFilter(cursor.Get()), S_OK);
    UIInputRecord record { 1, 0, 10, 20 };
    EXPECT_TRUE(host.RunUntil([&] { return host.OfferInput(record) == 1; }, 5s));
    EXPECT_GE(record.x, 11);
    EXPECT_EQ(record.y, 20);
    // The object a filter kept reads the latest input, not a record gone with its call.
    int32_t y = 0;
    EXPECT_EQ(input->kept->GetY(&y), S_OK);
    EXPECT_EQ(y, 20);
    UICursorRecord change { 3, 0 };
    EXPECT_TRUE(
        host.RunUntil([&] { return host.OfferCursor(change) == 0 && change.data == 7; }, 5s));
    EXPECT_EQ(cursor->seen.vt, VT_EMPTY);
    EXPECT_EQ(cursor->seen.lVal, 7);
}

// Objects a host keeps after its headless instance went, and after another host started the
// engine again: every method of the browser, a node and its fields answers the error of a browser
// that is not running, never S_OK with nothing done or something dead handed out. What needs no
// engine stays out: the module's name and version, the filters, and the free-standing values the
// browser's factory makes (VrmlBrowserObjectTest).
// A host that sets the description over and over without running its thread's queue, where the
// descriptions wait to be shown: once the browser's room is full its calls wait, running that
// queue meanwhile, and every one is taken; its reads are answered between them.
TEST_F(VrmlBrowserRoadTest, AHostThatFloodsTheBrowserWaitsAndLosesNothing)
{
    const std::string path = m_directory.Write("a.wrl", LetterWorld("Box { }"));
    VrmlHeadlessHost host;
    ASSERT_TRUE(host.LoadWorldAndWait(path));
    IVrmlBrowser* raw = nullptr;
    ASSERT_EQ(host.GetBrowser(&raw), S_OK);
    const RefPtr<IVrmlBrowser> browser = RefPtr<IVrmlBrowser>::Adopt(raw);
    struct Case {
        const char* what;
        size_t textBytes;
        int32_t calls;
    };
    for (const Case& c :
        { Case { "small", 5, 3 * RequestRoom::kMaxWaiting }, { "1 MB", 1 << 20, 48 } }) {
        SCOPED_TRACE(c.what);
        const Text text(std::string(c.textBytes, 'd'));
        for (int32_t i = 0; i < c.calls; ++i)
            ASSERT_EQ(browser->SetDescription(text), S_OK) << i;
        EXPECT_EQ(Intensity(*browser), 1);
    }
}

// A host that writes once to each of many nodes in one loop, as fast as it can: every write is
// taken and applied, whatever the browser thread had still to do.
TEST_F(VrmlBrowserRoadTest, EveryWriteOfAHostLoopIsApplied)
{
    constexpr int32_t kNodes = 100000;
    std::string world = "#VRML V2.0 utf8\nDEF Holder Group { children [\n";
    for (int32_t i = 0; i < kNodes; ++i)
        world += "Transform { }\n";
    world += "] }\n";
    const std::string path = m_directory.Write("many.wrl", world);
    VrmlHeadlessHost host;
    ASSERT_TRUE(host.LoadWorldAndWait(path));
    IVrmlBrowser* raw = nullptr;
    ASSERT_EQ(host.GetBrowser(&raw), S_OK);
    const RefPtr<IVrmlBrowser> browser = RefPtr<IVrmlBrowser>::Adopt(raw);
    IVrmlField* field = nullptr;
    ASSERT_EQ(Node(*browser, "Holder")->GetExposedField(Text("children"), &field), S_OK);
    const RefPtr<IVrmlMFNode> children = QueryAs<IVrmlMFNode>(field);
    field->Release();
    std::vector<IVrmlBaseNode*> nodes(kNodes, nullptr);
    ASSERT_EQ(children->GetValue(nodes), S_OK);

    std::vector<RefPtr<IVrmlSFVec3f>> translations;
    translations.reserve(kNodes);
    const Text name("translation");
    for (int32_t i = 0; i < kNodes; ++i) {
        ASSERT_NE(nodes[i], nullptr) << i;
        IVrmlField* translation = nullptr;
        ASSERT_EQ(QueryAs<IVrmlNode>(nodes[i])->GetExposedField(name, &translation), S_OK) << i;
        translations.push_back(QueryAs<IVrmlSFVec3f>(translation));
        translation->Release();
        nodes[i]->Release();
        ASSERT_EQ(translations.back()->SetValue(static_cast<float>(i), 1, 2), S_OK) << i;
    }
    host.RunPending();
    int32_t applied = 0;
    for (int32_t i = 0; i < kNodes; ++i) {
        float x = -1;
        EXPECT_EQ(translations[i]->GetX(&x), S_OK);
        applied += x == static_cast<float>(i) ? 1 : 0;
    }
    EXPECT_EQ(applied, kNodes);
}

// A host that writes one field over and over in a loop, with no sync between the writes: every
// value reaches the node in the order written, the field ends at the last one, an observer of its
// eventOut sees each value, and a Script's eventIn function runs for each.
TEST_F(VrmlBrowserRoadTest, EveryValueAHostWritesToOneFieldArrivesInOrder)
{
    const std::string path = m_directory.Write("one.wrl", R"(#VRML V2.0 utf8
DEF T Transform {
  children Shape { appearance Appearance { material DEF M Material { } } geometry Box { } }
}
DEF Pool Group { children [ Transform { } Transform { } Transform { } Transform { } ] }
DEF G Group { }
DEF S Script {
  eventIn SFInt32 take
  eventOut SFInt32 inOrder
  field SFInt32 count 0
  url "vrmlscript: function take(value) { if (value == count + 1) count = value; inOrder = count; }"
}
)");
    VrmlHeadlessHost host;
    ASSERT_TRUE(host.LoadWorldAndWait(path));
    IVrmlBrowser* raw = nullptr;
    ASSERT_EQ(host.GetBrowser(&raw), S_OK);
    const RefPtr<IVrmlBrowser> browser = RefPtr<IVrmlBrowser>::Adopt(raw);
    IVrmlField* poolChildren = nullptr;
    ASSERT_EQ(Node(*browser, "Pool")->GetExposedField(Text("children"), &poolChildren), S_OK);
    std::vector<IVrmlBaseNode*> pool(4, nullptr);
    ASSERT_EQ(QueryAs<IVrmlMFNode>(poolChildren)->GetValue(pool), S_OK);
    poolChildren->Release();

    // Value i of each field, and what is read of it: i itself, or for the children the size of
    // the i-th value.
    using Writable = HRESULT (IVrmlNode::*)(BSTR, IVrmlField**);
    struct Case {
        const char* node;
        Writable writable;
        const char* field;
        const char* eventOut;
        std::function<HRESULT(IVrmlField&, int32_t)> write;
        std::function<int32_t(IVrmlConstField&)> read;
        int32_t (*mark)(int32_t);
    };
    constexpr float kRedSteps = 8192;
    const auto same = [](int32_t i) { return i; };
    const Case cases[] = {
        { "T", &IVrmlNode::GetExposedField, "translation", "translation_changed",
            [](IVrmlField& field, int32_t i) {
                return QueryAs<IVrmlSFVec3f>(&field)->SetValue(static_cast<float>(i), 0, 0);
            },
            [](IVrmlConstField& field) {
                float x = -1;
                (void)QueryAs<IVrmlConstSFVec3f>(&field)->GetX(&x);
                return static_cast<int32_t>(x);
            },
            same },
        { "M", &IVrmlNode::GetExposedField, "diffuseColor", "diffuseColor_changed",
            [&](IVrmlField& field, int32_t i) {
                return QueryAs<IVrmlSFColor>(&field)->SetValue(i / kRedSteps, 0, 0);
            },
            [&](IVrmlConstField& field) {
                float red = -1;
                (void)QueryAs<IVrmlConstSFColor>(&field)->GetRed(&red);
                return static_cast<int32_t>(red * kRedSteps);
            },
            same },
        { "G", &IVrmlNode::GetExposedField, "children", "children_changed",
            [&](IVrmlField& field, int32_t i) {
                const int32_t size = i % 4 + 1;
                return QueryAs<IVrmlMFNode>(&field)->SetValue(
                    size, std::span<IVrmlBaseNode* const>(pool.data(), size));
            },
            [](IVrmlConstField& field) {
                int32_t size = -1;
                (void)QueryAs<IVrmlConstMFNode>(&field)->GetSize(&size);
                return size;
            },
            [](int32_t i) { return i % 4 + 1; } },
        { "S", &IVrmlNode::GetEventIn, "take", "inOrder",
            [](IVrmlField& field, int32_t i) { return QueryAs<IVrmlSFInt32>(&field)->SetValue(i); },
            [](IVrmlConstField& field) {
                int32_t count = -1;
                (void)QueryAs<IVrmlConstSFInt32>(&field)->GetValue(&count);
                return count;
            },
            same },
    };
    for (const Case& c : cases) {
        // Values go on counting from one run to the next, so that each differs from the last.
        int32_t last = 0;
        for (const int32_t writes : { 2, 3, 3000 }) {
            SCOPED_TRACE(std::string(c.node) + "." + c.field + " written " + std::to_string(writes)
                + " times");
            const RefPtr<IVrmlNode> node = Node(*browser, c.node);
            IVrmlField* written = nullptr;
            ASSERT_EQ(((*node).*c.writable)(Text(c.field), &written), S_OK);
            IVrmlConstField* sent = nullptr;
            ASSERT_EQ(node->GetEventOut(Text(c.eventOut), &sent), S_OK);
            std::vector<int32_t> seen;
            RefPtr<test::CountingObserver> observer(new test::CountingObserver());
            observer->onCall = [&](IVrmlConstField* value) { seen.push_back(c.read(*value)); };
            ASSERT_EQ(sent->Advise(observer.Get(), nullptr), S_OK);

            std::vector<int32_t> expected;
            for (int32_t i = last + 1; i <= last + writes; ++i) {
                ASSERT_EQ(c.write(*written, i), S_OK) << i;
                expected.push_back(c.mark(i));
            }
            last += writes;
            EXPECT_TRUE(host.RunUntil([&] { return seen.size() >= expected.size(); }, 10s));
            EXPECT_EQ(seen, expected);
            EXPECT_EQ(c.read(*sent), expected.back());
            EXPECT_EQ(sent->Unadvise(observer.Get()), S_OK);
            sent->Release();
            written->Release();
        }
    }
    for (IVrmlBaseNode* node : pool)
        node->Release();
}

// A host's writes to a field routed to a wide fan: each write reaches the end of the fan in order,
// the last one too, and a second browser's clock keeps ticking while they are handled, a write
// with all it causes at a time.
TEST_F(VrmlBrowserRoadTest, WritesToAFieldRoutedToAWideFanAllArrive)
{
    constexpr int32_t kFan = 10000;
    constexpr int32_t kWrites = 100;
    std::string world = "#VRML V2.0 utf8\nDEF T Transform { }\nGroup { children [\n";
    for (int32_t i = 0; i < kFan; ++i)
        world += "DEF F" + std::to_string(i) + " Transform { }\n";
    world += "] }\n";
    for (int32_t i = 0; i < kFan; ++i)
        world += "ROUTE T.translation_changed TO F" + std::to_string(i) + ".set_translation\n";
    VrmlHeadlessHost host;
    VrmlHeadlessHost other;
    ASSERT_TRUE(host.LoadWorldAndWait(m_directory.Write("fan.wrl", world)));
    ASSERT_TRUE(other.LoadWorldAndWait(m_directory.Write("clock.wrl",
        "#VRML V2.0 utf8\nDEF Clock TimeSensor { loop TRUE }\nShape { geometry Box { } }\n")));
    IVrmlBrowser* raw = nullptr;
    ASSERT_EQ(host.GetBrowser(&raw), S_OK);
    const RefPtr<IVrmlBrowser> browser = RefPtr<IVrmlBrowser>::Adopt(raw);
    ASSERT_EQ(other.GetBrowser(&raw), S_OK);
    const RefPtr<IVrmlBrowser> otherBrowser = RefPtr<IVrmlBrowser>::Adopt(raw);

    IVrmlField* written = nullptr;
    ASSERT_EQ(Node(*browser, "T")->GetExposedField(Text("translation"), &written), S_OK);
    IVrmlConstField* last = nullptr;
    ASSERT_EQ(Node(*browser, ("F" + std::to_string(kFan - 1)).c_str())
                  ->GetEventOut(Text("translation_changed"), &last),
        S_OK);
    IVrmlConstField* clock = nullptr;
    ASSERT_EQ(Node(*otherBrowser, "Clock")->GetEventOut(Text("time"), &clock), S_OK);
    std::vector<int32_t> seen;
    RefPtr<test::CountingObserver> arrivals(new test::CountingObserver());
    arrivals->onCall = [&](IVrmlConstField* value) {
        float x = -1;
        (void)QueryAs<IVrmlConstSFVec3f>(value)->GetX(&x);
        seen.push_back(static_cast<int32_t>(x));
    };
    RefPtr<test::CountingObserver> ticks(new test::CountingObserver());
    ASSERT_EQ(last->Advise(arrivals.Get(), nullptr), S_OK);
    ASSERT_EQ(clock->Advise(ticks.Get(), nullptr), S_OK);

    std::vector<int32_t> expected;
    for (int32_t i = 1; i <= kWrites; ++i) {
        ASSERT_EQ(QueryAs<IVrmlSFVec3f>(written)->SetValue(static_cast<float>(i), 0, 0), S_OK);
        expected.push_back(i);
    }
    const int ticksBefore = ticks->Calls();
    EXPECT_TRUE(host.RunUntil([&] { return seen.size() >= expected.size(); }, 300s));
    EXPECT_EQ(seen, expected);
    EXPECT_TRUE(host.RunUntil([&] { return ticks->Calls() > ticksBefore; }, 10s));
    EXPECT_EQ(last->Unadvise(arrivals.Get()), S_OK);
    EXPECT_EQ(clock->Unadvise(ticks.Get()), S_OK);
    last->Release();
    clock->Release();
    written->Release();
}

TEST_F(VrmlBrowserRoadTest, ObjectsKeptAfterTheHostWentAnswerErrors)
{
    const std::string path = m_directory.Write("a.wrl", LetterWorld("Box { }"));
    enum class After { kHostWent, kAnotherHostRestarted };
    for (const After after : { After::kHostWent, After::kAnotherHostRestarted }) {
        SCOPED_TRACE(after == After::kHostWent ? "host went" : "another host restarted");
        RefPtr<IVrmlBrowser> browser;
        RefPtr<IVrmlNode> letter;
        RefPtr<IVrmlNode> script;
        RefPtr<IVrmlSFVec3f> translation;
        RefPtr<IVrmlMFNode> children;
        RefPtr<IVrmlSFFloat> volume;
        RefPtr<IVrmlConstSFFloat> intensity;
        {
            VrmlHeadlessHost host;
            ASSERT_TRUE(host.LoadWorldAndWait(path));
            IVrmlBrowser* raw = nullptr;
            ASSERT_EQ(host.GetBrowser(&raw), S_OK);
            browser = RefPtr<IVrmlBrowser>::Adopt(raw);
            letter = Node(*browser, "Letter");
            script = Node(*browser, "VolControlScript");
            ASSERT_TRUE(letter && script);
            IVrmlField* field = nullptr;
            ASSERT_EQ(letter->GetExposedField(Text("translation"), &field), S_OK);
            translation = QueryAs<IVrmlSFVec3f>(field);
            field->Release();
            ASSERT_EQ(letter->GetExposedField(Text("children"), &field), S_OK);
            children = QueryAs<IVrmlMFNode>(field);
            field->Release();
            ASSERT_EQ(script->GetEventIn(Text("volume"), &field), S_OK);
            volume = QueryAs<IVrmlSFFloat>(field);
            field->Release();
            IVrmlConstField* eventOut = nullptr;
            ASSERT_EQ(script->GetEventOut(Text("intensity"), &eventOut), S_OK);
            intensity = QueryAs<IVrmlConstSFFloat>(eventOut);
            eventOut->Release();
            float values[3] = { 7, 7, 7 };
            ASSERT_EQ(translation->GetValue(values), S_OK);
            EXPECT_EQ(values[0], 0);
        }
        std::optional<VrmlHeadlessHost> other;
        if (after == After::kAnotherHostRestarted) {
            other.emplace();
            ASSERT_TRUE(other->LoadWorldAndWait(path));
        }

        struct Case {
            const char* what;
            std::function<HRESULT()> call;
        };
        float values[16] = {};
        const float point[4] = { 0, 0, 0, 1 };
        int32_t number = 0;
        BSTR text = nullptr;
        IVrmlBaseNode* nodes[2] = {};
        // Whatever a call hands out lands here, and must stay empty.
        IUnknown* handedOut = nullptr;
        auto out = [&handedOut]<typename T>(T** slot) {
            return [slot, &handedOut](HRESULT result) {
                handedOut = *slot;
                return result;
            };
        };
        IVrmlField* field = nullptr;
        IVrmlConstField* constField = nullptr;
        IVrmlNode* node = nullptr;
        IVrmlBrowser* browserOut = nullptr;
        IVrmlConstMFNode* madeNodes = nullptr;
        IVrmlCameraInfo* camera = nullptr;
        IVrmlPickResult* pick = nullptr;
        IVrmlNodeDefinition* definition = nullptr;
        IVrmlNodeContents* contents = nullptr;
        VARIANT data;
        VariantInit(&data);
        RefPtr<test::CountingObserver> observer(new test::CountingObserver());
        const RefPtr<IVrmlBrowserInternal> internal = QueryAs<IVrmlBrowserInternal>(browser.Get());
        const RefPtr<IVrmlUI> ui = QueryAs<IVrmlUI>(browser.Get());
        const RefPtr<IVrmlPicker> picker = QueryAs<IVrmlPicker>(browser.Get());
        const RefPtr<IVrmlViewport> viewport = QueryAs<IVrmlViewport>(browser.Get());
        const RefPtr<IVrmlRenderControl> render = QueryAs<IVrmlRenderControl>(browser.Get());
        const RefPtr<IVrmlNodeInfo> info = QueryAs<IVrmlNodeInfo>(letter.Get());
        const RefPtr<IVrmlNodeUserData> userData = QueryAs<IVrmlNodeUserData>(letter.Get());
        const RefPtr<IVrmlNodeTransform> transform = QueryAs<IVrmlNodeTransform>(letter.Get());
        const Text translationName("translation");
        const BSTR names[1] = { translationName };
        const Case cases[] = {
            // The browser.
            { "speed", [&] { return browser->GetCurrentSpeed(values); } },
            { "frame rate", [&] { return browser->GetCurrentFrameRate(values); } },
            { "world URL", [&] { return browser->GetWorldURL(&text); } },
            { "replace world", [&] { return browser->ReplaceWorld(children.Get()); } },
            { "from string",
                [&] {
                    return out(&madeNodes)(
                        browser->CreateVrmlFromString(Text("Group { }"), &madeNodes));
                } },
            { "add route",
                [&] {
                    return browser->AddRoute(
                        letter.Get(), Text("translation"), letter.Get(), Text("set_scale"));
                } },
            { "delete route",
                [&] {
                    return browser->DeleteRoute(
                        letter.Get(), Text("translation"), letter.Get(), Text("set_scale"));
                } },
            { "description", [&] { return browser->SetDescription(Text("d")); } },
            { "node by name", [&] { return out(&node)(browser->GetNode(Text("Letter"), &node)); } },
            { "from string with base",
                [&] {
                    return out(&madeNodes)(internal->CreateVrmlFromStringWithBase(
                        Text("Group { }"), Text("file:///"), &madeNodes));
                } },
            { "wait until ready", [&] { return internal->WaitUntilReady(); } },
            { "console", [&] { return ui->ShowConsole(1); } },
            { "navigation", [&] { return ui->EnableNavigation(0); } },
            { "register pickable", [&] { return picker->RegisterNode(letter.Get()); } },
            { "pick", [&] { return out(&pick)(picker->Pick(48, 48, &pick)); } },
            { "world to viewport",
                [&] { return viewport->WorldToViewport(std::span(point, 3), values); } },
            { "viewport to world",
                [&] { return viewport->ViewportToWorld(point, std::span(values, 3)); } },
            { "disable rendering", [&] { return render->DisableRendering(); } },
            { "enable rendering", [&] { return render->EnableRendering(); } },
            { "sync", [&] { return QueryAs<IVrmlSimulationControl>(browser.Get())->Sync(); } },
            { "camera",
                [&] {
                    return out(&camera)(
                        QueryAs<IVrmlCamera>(browser.Get())->GetCameraInfo(&camera));
                } },
            // A node.
            { "node type", [&] { return letter->GetType(&text); } },
            { "node's browser", [&] { return out(&browserOut)(letter->GetBrowser(&browserOut)); } },
            { "node text", [&] { return letter->ToString(&text); } },
            { "eventIn", [&] { return out(&field)(script->GetEventIn(Text("volume"), &field)); } },
            { "eventOut",
                [&] {
                    return out(&constField)(script->GetEventOut(Text("intensity"), &constField));
                } },
            { "exposedField",
                [&] { return out(&field)(letter->GetExposedField(Text("translation"), &field)); } },
            { "definition", [&] { return out(&definition)(info->GetDefinition(&definition)); } },
            { "contents", [&] { return out(&contents)(info->GetContents(names, 1, &contents)); } },
            { "user data read", [&] { return userData->GetUserData(&data); } },
            { "user data write", [&] { return userData->SetUserData(&data); } },
            { "node matrix", [&] { return transform->GetMatrix(values, 1); } },
            { "node bounds",
                [&] {
                    return transform->GetBoundingBox(
                        values, values, values, values, values, values);
                } },
            { "local to world",
                [&] { return transform->LocalToWorld(0, 0, 0, values, values + 1, values + 2); } },
            { "world to local",
                [&] { return transform->WorldToLocal(0, 0, 0, values, values + 1, values + 2); } },
            // Its fields.
            { "field type", [&] { return translation->GetType(&number); } },
            { "advise", [&] { return translation->Advise(observer.Get(), nullptr); } },
            { "unadvise", [&] { return translation->Unadvise(observer.Get()); } },
            { "clone", [&] { return out(&field)(translation->Clone(&field)); } },
            { "eventIn clone", [&] { return out(&field)(volume->Clone(&field)); } },
            { "eventOut clone", [&] { return out(&field)(intensity->Clone(&field)); } },
            { "field text", [&] { return translation->ToString(&text); } },
            { "SFVec3f read", [&] { return translation->GetValue(std::span(values, 3)); } },
            { "SFVec3f component", [&] { return translation->GetX(values); } },
            { "SFVec3f write", [&] { return translation->SetValue(1, 2, 3); } },
            { "SFFloat eventIn write", [&] { return volume->SetValue(0.5f); } },
            { "SFFloat eventOut read", [&] { return intensity->GetValue(values); } },
            { "MFNode size", [&] { return children->GetSize(&number); } },
            { "MFNode read", [&] { return children->GetValue(nodes); } },
            { "MFNode element", [&] { return children->Get1Value(0, nodes); } },
            { "MFNode clear", [&] { return children->Clear(); } },
            { "MFNode delete", [&] { return children->Delete(0); } },
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            EXPECT_EQ(c.call(), ILLEGALARGUMENT);
            EXPECT_EQ(text, nullptr);
            EXPECT_EQ(nodes[0], nullptr);
            EXPECT_EQ(handedOut, nullptr);
            if (handedOut)
                handedOut->Release();
            handedOut = nullptr;
        }
    }
}

// A transform whose translation a host writes and observes.
class ObservedTranslation {
public:
    ObservedTranslation(IVrmlNode& node)
    {
        IVrmlField* field = nullptr;
        EXPECT_EQ(node.GetExposedField(Text("translation"), &field), S_OK);
        written = QueryAs<IVrmlSFVec3f>(field);
        field->Release();
        IVrmlConstField* eventOut = nullptr;
        EXPECT_EQ(node.GetEventOut(Text("translation_changed"), &eventOut), S_OK);
        sent = RefPtr<IVrmlConstField>::Adopt(eventOut);
        EXPECT_EQ(sent->Advise(observer.Get(), nullptr), S_OK);
    }
    ~ObservedTranslation() { EXPECT_EQ(sent->Unadvise(observer.Get()), S_OK); }

    float Read() const
    {
        float x = std::numeric_limits<float>::quiet_NaN();
        EXPECT_EQ(written->GetX(&x), S_OK);
        return x;
    }

    RefPtr<IVrmlSFVec3f> written;
    RefPtr<IVrmlConstField> sent;
    RefPtr<test::CountingObserver> observer { new test::CountingObserver() };
};

// A host that observes the field it writes: the browser thread waits for the observer's calls
// in the middle of its cascades, and a read still sees every write sent before it, whether it
// comes after a sync or right after the write, from the host's thread or another while the host's
// thread runs the observer's calls.
TEST_F(VrmlBrowserRoadTest, AHostThatObservesTheFieldItWritesReadsItsLastWrite)
{
    VrmlHeadlessHost host;
    const RefPtr<IVrmlBrowser> browser = LoadTransformWorld(host);
    ASSERT_TRUE(browser);
    const RefPtr<IVrmlSimulationControl> simulation
        = QueryAs<IVrmlSimulationControl>(browser.Get());
    ObservedTranslation t(*Node(*browser, "T"));
    int32_t sent = 0;

    for (const int32_t writes : { 3, 3000 }) {
        SCOPED_TRACE(std::to_string(writes) + " writes, then a sync");
        for (int32_t i = 0; i < writes; ++i)
            ASSERT_EQ(t.written->SetValue(static_cast<float>(++sent), 0, 0), S_OK);
        ASSERT_EQ(simulation->Sync(), S_OK);
        EXPECT_EQ(t.Read(), static_cast<float>(sent));
    }

    constexpr int32_t kPairs = 2000;
    const auto pairs = [&](const char* who, int32_t first) {
        int32_t stale = 0;
        for (int32_t i = first; i < first + kPairs; ++i) {
            if (t.written->SetValue(static_cast<float>(i), 0, 0) != S_OK) {
                ADD_FAILURE() << who << " write " << i;
                return;
            }
            stale += t.Read() == static_cast<float>(i) ? 0 : 1;
        }
        EXPECT_EQ(stale, 0) << who << ": stale reads of " << kPairs;
    };
    pairs("the host's thread", 10000);
    std::atomic<bool> done { false };
    std::thread other([&] {
        pairs("another thread", 20000);
        done = true;
    });
    EXPECT_TRUE(host.RunUntil([&] { return done.load(); }, 60s));
    other.join();
    // Each write was observed once.
    const int32_t calls = sent + 2 * kPairs;
    EXPECT_TRUE(host.RunUntil([&] { return t.observer->Calls() >= calls; }, 20s));
    EXPECT_EQ(t.observer->Calls(), calls);
}

// An observer that reads the field it observes and writes it anew: the browser thread waits for
// it, and answers its read at once, with the value the observer was called for; its write
// arrives after the call, and the calls go on until the last one.
TEST_F(VrmlBrowserRoadTest, AnObserverThatReadsAndWritesItsFieldCompletes)
{
    VrmlHeadlessHost host;
    const RefPtr<IVrmlBrowser> browser = LoadTransformWorld(host);
    ASSERT_TRUE(browser);
    ObservedTranslation t(*Node(*browser, "T"));
    // What each call was given, and what it read.
    std::vector<std::pair<float, float>> seen;
    constexpr float kEcho = 1000;
    t.observer->onCall = [&](IVrmlConstField* value) {
        float given = -1;
        (void)QueryAs<IVrmlConstSFVec3f>(value)->GetX(&given);
        seen.emplace_back(given, t.Read());
        if (given < kEcho) {
            EXPECT_EQ(t.written->SetValue(given + kEcho, 0, 0), S_OK);
        }
    };
    constexpr int32_t kWrites = 50;
    for (int32_t i = 1; i <= kWrites; ++i)
        ASSERT_EQ(t.written->SetValue(static_cast<float>(i), 0, 0), S_OK);
    EXPECT_TRUE(host.RunUntil([&] { return seen.size() >= 2 * kWrites; }, 20s));
    ASSERT_EQ(seen.size(), 2u * kWrites);
    std::vector<float> given;
    for (const auto& [value, read] : seen) {
        EXPECT_EQ(read, value);
        given.push_back(value);
    }
    std::sort(given.begin(), given.end());
    for (int32_t i = 0; i < kWrites; ++i) {
        EXPECT_EQ(given[i], static_cast<float>(i + 1));
        EXPECT_EQ(given[kWrites + i], static_cast<float>(i + 1) + kEcho);
    }
    // The observer's writes came after every one of the host's.
    EXPECT_EQ(t.Read(), kWrites + kEcho);
}

// An observer whose callback starts a thread that reads the field and waits for it: the browser
// thread, which waits for the callback, answers the other thread's read at once, since nothing
// that thread wrote waits, with the value the callback was called for.
TEST_F(VrmlBrowserRoadTest, AnObserverThatWaitsForAnotherThreadsReadCompletes)
{
    VrmlHeadlessHost host;
    const RefPtr<IVrmlBrowser> browser = LoadTransformWorld(host);
    ASSERT_TRUE(browser);
    ObservedTranslation t(*Node(*browser, "T"));
    std::vector<std::pair<float, float>> seen;
    t.observer->onCall = [&](IVrmlConstField* value) {
        float given = -1;
        (void)QueryAs<IVrmlConstSFVec3f>(value)->GetX(&given);
        float read = -1;
        std::thread other([&] { read = t.Read(); });
        other.join();
        seen.emplace_back(given, read);
    };
    constexpr int32_t kWrites = 3;
    for (int32_t i = 1; i <= kWrites; ++i)
        ASSERT_EQ(t.written->SetValue(static_cast<float>(i), 0, 0), S_OK);
    EXPECT_TRUE(host.RunUntil([&] { return seen.size() >= kWrites; }, 60s));
    const std::vector<std::pair<float, float>> expected { { 1, 1 }, { 2, 2 }, { 3, 3 } };
    EXPECT_EQ(seen, expected);
}

// A host that fills its browser's room with writes to a field it observes, whose observer writes
// another field: the browser waits for the observer, so the room cannot empty while it runs, and
// the observer's writes are taken at once all the same.
TEST_F(VrmlBrowserRoadTest, AnObserverWritesWhileItsHostsWritesFillTheRoom)
{
    const std::string path = m_directory.Write(
        "two.wrl", "#VRML V2.0 utf8\nDEF T Transform { }\nDEF U Transform { }\n");
    VrmlHeadlessHost host;
    ASSERT_TRUE(host.LoadWorldAndWait(path));
    IVrmlBrowser* raw = nullptr;
    ASSERT_EQ(host.GetBrowser(&raw), S_OK);
    const RefPtr<IVrmlBrowser> browser = RefPtr<IVrmlBrowser>::Adopt(raw);
    ObservedTranslation t(*Node(*browser, "T"));
    ObservedTranslation u(*Node(*browser, "U"));
    int32_t refused = 0;
    t.observer->onCall = [&](IVrmlConstField* value) {
        float x = -1;
        (void)QueryAs<IVrmlConstSFVec3f>(value)->GetX(&x);
        refused += u.written->SetValue(x, 0, 0) == S_OK ? 0 : 1;
    };
    constexpr int32_t kWrites = 3 * RequestRoom::kMaxWaiting;
    for (int32_t i = 1; i <= kWrites; ++i)
        ASSERT_EQ(t.written->SetValue(static_cast<float>(i), 0, 0), S_OK) << i;
    EXPECT_TRUE(host.RunUntil([&] { return u.observer->Calls() >= kWrites; }, 120s));
    EXPECT_EQ(refused, 0);
    EXPECT_EQ(u.Read(), static_cast<float>(kWrites));
}

// A host's writes to a Script whose code has not come wait with the Script's events, not among
// the host's requests: however many it writes, its writes to other nodes go on and read back, and
// once the code comes the Script answers every one, in order, to the host that observes it.
TEST_F(VrmlBrowserRoadTest, WritesToAScriptWaitingForItsCodeLeaveTheHostsRoom)
{
    test::TestHttpServer server;
    test::TestHttpServer::Resource code(
        "function f(v) { if (v == n + 1) n = v; seen = n; }\n", "application/x-javascript");
    code.held = true;
    server.Serve("/h.js", code);
    const std::string path = m_directory.Write("late.wrl",
        R"(#VRML V2.0 utf8
DEF T Transform { children Shape { geometry Box { } } }
DEF S Script {
  eventIn SFFloat f
  eventOut SFInt32 seen
  field SFInt32 n 0
  url ")" + server.Url("/h.js")
            + R"("
}
)");
    VrmlHeadlessHost host;
    ASSERT_TRUE(host.LoadWorldAndWait(path)) << host.GetLoadFailure();
    IVrmlBrowser* raw = nullptr;
    ASSERT_EQ(host.GetBrowser(&raw), S_OK);
    const RefPtr<IVrmlBrowser> browser = RefPtr<IVrmlBrowser>::Adopt(raw);
    const RefPtr<IVrmlNode> script = Node(*browser, "S");
    IVrmlField* field = nullptr;
    ASSERT_EQ(script->GetEventIn(Text("f"), &field), S_OK);
    const RefPtr<IVrmlSFFloat> f = QueryAs<IVrmlSFFloat>(field);
    field->Release();
    IVrmlConstField* eventOut = nullptr;
    ASSERT_EQ(script->GetEventOut(Text("seen"), &eventOut), S_OK);
    const RefPtr<IVrmlConstField> seen = RefPtr<IVrmlConstField>::Adopt(eventOut);
    std::vector<int32_t> answers;
    RefPtr<test::CountingObserver> observer(new test::CountingObserver());
    observer->onCall = [&](IVrmlConstField* value) {
        int32_t n = -1;
        (void)QueryAs<IVrmlConstSFInt32>(value)->GetValue(&n);
        answers.push_back(n);
    };
    ASSERT_EQ(seen->Advise(observer.Get(), nullptr), S_OK);

    constexpr int32_t kWrites = 3 * RequestRoom::kMaxWaiting;
    for (int32_t i = 1; i <= kWrites; ++i)
        ASSERT_EQ(f->SetValue(static_cast<float>(i)), S_OK) << i;
    ObservedTranslation t(*Node(*browser, "T"));
    ASSERT_EQ(t.written->SetValue(5, 0, 0), S_OK);
    EXPECT_EQ(t.Read(), 5.0f);

    server.Release();
    EXPECT_TRUE(
        host.RunUntil([&] { return static_cast<int32_t>(answers.size()) >= kWrites; }, 60s));
    std::vector<int32_t> expected(kWrites);
    std::iota(expected.begin(), expected.end(), 1);
    EXPECT_EQ(answers, expected);
    EXPECT_EQ(seen->Unadvise(observer.Get()), S_OK);
}

} // namespace
} // namespace orbisk

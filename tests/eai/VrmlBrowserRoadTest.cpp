#include "eai/VrmlHeadlessHost.h"
#include "tests/eai/HostObjects.h"
#include "tests/support/TestEngine.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace orbisk {
namespace {

using namespace std::chrono_literals;
using test::Query;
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
        RefPtr<IVrmlSFFloat> intensity = Query<IVrmlSFFloat>(field);
        field->Release();
        float value = -1;
        EXPECT_EQ(intensity->GetValue(&value), S_OK);
        return value;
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
        ASSERT_EQ(Query<IVrmlSFFloat>(volume)->SetValue(0.5f), S_OK);
        volume->Release();
        ASSERT_EQ(Query<IVrmlSimulationControl>(browser.Get())->Sync(), S_OK);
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
        ASSERT_EQ(Query<IVrmlSimulationControl>(browser.Get())->Sync(), S_OK);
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
    ASSERT_EQ(Query<IVrmlMFNode>(addChildren)->SetValue(1, nodes), S_OK);
    addChildren->Release();
    ASSERT_EQ(Query<IVrmlSimulationControl>(browser.Get())->Sync(), S_OK);
    const std::vector<uint32_t> after = first.Snapshot(32, 32);
    ASSERT_EQ(after.size(), before.size());
    const auto red = [](uint32_t pixel) {
        return (pixel >> 16 & 0xFF) > 0xE0 && (pixel >> 8 & 0xFF) < 0x20 && (pixel & 0xFF) < 0x20;
    };
    EXPECT_FALSE(red(before[0]));
    EXPECT_TRUE(red(after[0])) << std::hex << after[0];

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
    ASSERT_EQ(Query<IVrmlSimulationControl>(browser.Get())->Sync(), S_OK);
    host.Click(48, 48);
    ASSERT_TRUE(host.RunUntil([&] { return observer->Calls() > 0; }, 10s));
    EXPECT_EQ(inside, E_PENDING);
    // Outside the callback the same call waits for the new world.
    EXPECT_NE(Node(*browser, "Touch"), nullptr);
    EXPECT_TRUE(host.IsWorldReady());
    touchTime->Release();
}

class MovingFilter final : public test::HostObject<IVrmlInputFilter> {
public:
    HRESULT Notify(IVrmlInput* input, int32_t* prevent) override
    {
        int32_t x = 0;
        (void)input->GetX(&x);
        (void)input->SetX(x + 1);
        *prevent = 1;
        kept = input;
        return S_OK;
    }
    IVrmlInput* kept = nullptr;
};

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
    RefPtr<IVrmlPicker> picker = Query<IVrmlPicker>(browser.Get());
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
    node->Release();
    IVrmlPickResult* miss = nullptr;
    ASSERT_EQ(picker->Pick(1, 1, &miss), S_OK);
    EXPECT_EQ(miss, hit);
    EXPECT_EQ(hit->GetNode(&node), S_OK);
    EXPECT_EQ(node, nullptr);
    miss->Release();
    hit->Release();

    IVrmlCameraInfo* camera = nullptr;
    ASSERT_EQ(Query<IVrmlCamera>(browser.Get())->GetCameraInfo(&camera), S_OK);
    float position[3] = {};
    EXPECT_EQ(camera->GetPosition(position), S_OK);
    EXPECT_EQ(position[2], 10);
    camera->Release();

    // The filters are called on the host's thread with what the view window offers.
    RefPtr<IVrmlUI> ui = Query<IVrmlUI>(browser.Get());
    RefPtr<MovingFilter> input(new MovingFilter());
    RefPtr<DataFilter> cursor(new DataFilter());
    EXPECT_EQ(ui->RegisterInputFilter(input.Get()), S_OK);
    EXPECT_EQ(ui->RegisterCursorFilter(cursor.Get()), S_OK);
    InputRecord record { 1, 0, 10, 20 };
    EXPECT_TRUE(host.RunUntil([&] { return host.OfferInput(record) == 1; }, 5s));
    EXPECT_GE(record.x, 11);
    EXPECT_EQ(record.y, 20);
    // The object a filter kept reads the latest input, not a record gone with its call.
    int32_t y = 0;
    EXPECT_EQ(input->kept->GetY(&y), S_OK);
    EXPECT_EQ(y, 20);
    CursorRecord change { 3, 0 };
    EXPECT_TRUE(
        host.RunUntil([&] { return host.OfferCursor(change) == 0 && change.data == 7; }, 5s));
    EXPECT_EQ(cursor->seen.vt, VT_EMPTY);
    EXPECT_EQ(cursor->seen.lVal, 7);
}

} // namespace
} // namespace orbisk

#include "core/FieldSlot.h"
#include "core/MFNode.h"
#include "core/Node.h"
#include "core/SFInt32.h"
#include "engine/HeadlessBrowser.h"
#include "runtime/BrowserApi.h"
#include "runtime/BrowserContext.h"
#include "runtime/MwSystem.h"
#include "runtime/WorldState.h"
#include "tests/support/TestEngine.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <string>

namespace orbisk {
namespace {

// A box filling the middle of a 96-pixel view under a TouchSensor. Its isActive fans out to P and
// Q, which both pass it on to R: one event of R per pointer event. T hears touchTime and isActive
// and sends once when either arrives.
constexpr const char* kClickWorld = R"(#VRML V2.0 utf8
Viewpoint { position 0 0 10 }
Group { children [
  DEF TS TouchSensor {}
  Shape { appearance Appearance { material Material {} } geometry Box { size 4 4 4 } }
] }
DEF P Script { eventIn SFBool inp eventOut SFBool o url "vrmlscript: function inp(v) { o = v; }" }
DEF Q Script { eventIn SFBool inp eventOut SFBool o url "vrmlscript: function inp(v) { o = v; }" }
DEF R Script { eventIn SFBool inp eventOut SFBool out url "vrmlscript: function inp(v) { out = v; }" }
DEF RC Script { eventIn SFBool inp field SFInt32 count 0
  url "vrmlscript: function inp(v) { count = count + 1; }" }
DEF T Script { eventIn SFTime touch eventIn SFBool active eventOut SFInt32 sent field SFInt32 n 0
  url "vrmlscript:
    function touch(v) { n = n + 1; sent = n; }
    function active(v) { if (!v) { n = n + 1; sent = n; } }" }
DEF TC Script { eventIn SFInt32 inp field SFInt32 count 0
  url "vrmlscript: function inp(v) { count = count + 1; }" }
ROUTE TS.isActive TO P.inp
ROUTE TS.isActive TO Q.inp
ROUTE P.o TO R.inp
ROUTE Q.o TO R.inp
ROUTE R.out TO RC.inp
ROUTE TS.touchTime TO T.touch
ROUTE TS.isActive TO T.active
ROUTE T.sent TO TC.inp
)";

class OutsideStepTest : public testing::Test {
protected:
    void SetUp() override
    {
        test::ReportLog::Clear();
        AssembleEngine({ &test::KeepReports });
    }
    void TearDown() override { AssembleEngine({ &test::KeepReports, &test::NoRenderer }); }

    static int32_t IntField(HeadlessBrowser& browser, const char* defName, const char* field)
    {
        int32_t value = -1;
        browser.Visit([&](Node*) {
            Node* node = BrowserContext::Current()->GetWorldState().FindDefNode(defName);
            if (const FieldValue* held = node ? node->GetFieldByName(field) : nullptr)
                value = static_cast<const SFInt32*>(held)->GetValue();
        });
        return value;
    }

    test::TemporaryDirectory m_directory;
};

// One pointer press or release is one step with all the sensor events it makes: a fan-out that
// meets again sends once per pointer event, and a Script that hears touchTime and isActive sends
// once per release.
TEST_F(OutsideStepTest, APointerEventIsOneStepWithEverythingItCauses)
{
    HeadlessBrowser browser;
    browser.AttachView(96, 96);
    ASSERT_TRUE(browser.Load(m_directory.Write("click.wrl", kClickWorld), [](Node&) {}));
    BrowserComponent& component = *MwSystem::Instance()->GetBrowserComponent();
    const BrowserKey key = browser.GetBrowserKey();
    for (int32_t click = 1; click <= 3; ++click) {
        SCOPED_TRACE(click);
        component.Post<ViewInput::MouseMove>(key, 48, 48, 0);
        browser.Visit([](Node*) {});
        component.Post<ViewInput::MouseDown>(key, 48, 48, 0);
        component.Post<ViewInput::MouseUp>(key, 48, 48);
        browser.Visit([](Node*) {});
        EXPECT_EQ(IntField(browser, "RC", "count"), 2 * click);
        EXPECT_EQ(IntField(browser, "TC", "count"), click);
    }
}

// Every createVrmlFromURL result delivered to one Group takes effect, however many arrive in one
// pass: the Group holds them all, and its children_changed, a Script reading the Group's field
// and a route all agree with it.
TEST_F(OutsideStepTest, EveryCreatedResultForOneGroupIsSeen)
{
    constexpr int32_t kCopies = 60;
    m_directory.Write(
        "piece.wrl", "#VRML V2.0 utf8\nTransform { children Shape { geometry Box {} } }\n");
    const std::string world = R"(#VRML V2.0 utf8
DEF G Group {}
DEF S Script {
  field SFNode g USE G
  field SFInt32 asked 0
  eventIn MFNode changed
  field SFInt32 events 0
  field SFInt32 routed 0
  field SFInt32 read 0
  url "vrmlscript:
    function initialize() {
      for (var i = 0; i < )"
        + std::to_string(kCopies) + R"(; i++)
        Browser.createVrmlFromURL(new MFString('piece.wrl'), g, 'addChildren');
    }
    function changed(v) { events = events + 1; routed = v.length; read = g.children.length; }"
}
ROUTE G.children_changed TO S.changed
)";
    HeadlessBrowser browser;
    browser.AttachView(64, 64);
    ASSERT_TRUE(browser.Load(m_directory.Write("many.wrl", world), [](Node&) {}));
    const auto held = [&] {
        int32_t count = -1;
        int32_t slotCount = -1;
        browser.Visit([&](Node*) {
            Node* g = BrowserContext::Current()->GetWorldState().FindDefNode("G");
            if (const auto* children
                = g ? static_cast<const MFNode*>(g->GetFieldByName("children")) : nullptr)
                count = children->GetCount();
            const FieldSlot* slot = g ? g->FindEventOutSlot("children_changed") : nullptr;
            if (const auto* sent = slot ? static_cast<const MFNode*>(slot->GetValue()) : nullptr)
                slotCount = sent->GetCount();
        });
        return std::pair { count, slotCount };
    };
    EXPECT_TRUE(HeadlessBrowser::RunUntil([&] { return held().first == kCopies; }, 30000));
    EXPECT_TRUE(HeadlessBrowser::RunUntil(
        [&] { return IntField(browser, "S", "routed") == kCopies; }, 10000));
    EXPECT_EQ(held(), (std::pair { kCopies, kCopies }));
    EXPECT_EQ(IntField(browser, "S", "read"), kCopies);
    EXPECT_EQ(IntField(browser, "S", "events"), kCopies);
}

} // namespace
} // namespace orbisk

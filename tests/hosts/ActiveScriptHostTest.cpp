#include "hosts/ActiveScriptHost.h"

#include "core/MFFloat.h"
#include "core/MFString.h"
#include "core/MFVec3f.h"
#include "core/SFFloat.h"
#include "core/SFInt32.h"
#include "core/SFString.h"
#include "core/SFTime.h"
#include "core/SFVec3f.h"
#include "core/String.h"
#include "core/VisitedNodeSet.h"
#include "hosts/ActiveScriptImplementation.h"
#include "hosts/ScriptFieldObject.h"
#include "runtime/BrowserAccount.h"
#include "runtime/BrowserContext.h"
#include "tests/script/ScriptWorldTest.h"

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace orbisk {
namespace {

using test::ScriptWorldTest;

// What an eventOut sends, with the eventOut's name.
struct SendLog {
    std::vector<std::pair<std::string, std::string>> sends;
    struct Tap {
        SendLog* log;
        std::string name;
    };
    std::vector<std::unique_ptr<Tap>> taps;
    void Listen(Node& node, const char* eventOut)
    {
        const EventDecl* decl = node.GetNodeType()->FindEventOut(eventOut);
        ASSERT_NE(decl, nullptr) << eventOut;
        taps.push_back(std::make_unique<Tap>(Tap { this, eventOut }));
        node.AddEventOutListener(decl->GetIndex(), &Record, taps.back().get());
    }
    static void Record(FieldSlot& slot, void* data)
    {
        auto* tap = static_cast<Tap*>(data);
        String text;
        VisitedNodeSet written;
        slot.GetValue()->FormatText(text, written);
        tap->log->sends.emplace_back(tap->name, std::string(text.View()));
    }
};

class ActiveScriptHostTest : public ScriptWorldTest {
protected:
    // A Script beside the one a test puts under strain: it counts and traces its "go" events.
    static constexpr const char* kGood = R"(DEF GOOD Script {
  eventIn SFInt32 go
  field SFInt32 count 0
  url "jscript: function go(v) { count = count + 1; trace('tick ' + count); }"
}
)";

    static ActiveScriptHost* HostOf(Node& node)
    {
        auto* implementation = dynamic_cast<ActiveScriptImplementation*>(
            As<ScriptNode>(&node)->GetScriptImplementation());
        return implementation ? static_cast<ActiveScriptHost*>(implementation->GetHost()) : nullptr;
    }
};

// A TimeSensor drives a JScript Script whose eventOut moves a Transform: the function receives
// the fraction and then the event's time.
TEST_F(ActiveScriptHostTest, ATimeSensorDrivesATransformThroughJScript)
{
    const std::string console = Run(R"(#VRML V2.0 utf8
DEF T Transform { children Shape { geometry Box { } } }
DEF CLOCK TimeSensor { cycleInterval 4 loop TRUE }
DEF S Script {
  eventIn SFFloat set_fraction
  eventOut SFVec3f position_changed
  field SFTime stamp 0
  field SFFloat fraction -1
  url "jscript:
    function set_fraction(f, t) {
      fraction = f;
      stamp = t;
      position_changed = new SFVec3f(f * 8, 1, 0);
    }"
}
ROUTE CLOCK.fraction_changed TO S.set_fraction
ROUTE S.position_changed TO T.set_translation
)",
        [&](WorldState& world) {
            Node& script = Def(world, "S");
            ASSERT_NE(HostOf(script), nullptr);
            const double start = std::ceil(world.GetEventManager().GetNow() / 4) * 4 + 4;
            for (double at : { 1.0, 3.0 }) {
                SCOPED_TRACE(at);
                Frame(world, start + at);
                const float fraction = Field<SFFloat>(script, "fraction")->GetValue();
                EXPECT_NEAR(fraction, at / 4, 1e-5);
                EXPECT_DOUBLE_EQ(Field<SFTime>(script, "stamp")->GetValue(), start + at);
                const auto* translation = Field<SFVec3f>(Def(world, "T"), "translation");
                EXPECT_NEAR(translation->GetX(), fraction * 8, 1e-5);
                EXPECT_EQ(translation->GetY(), 1);
            }
        });
    EXPECT_EQ(Count(console, "JScript error"), 0) << console;
}

// Within one event each eventOut goes out once, with its last value, in the order of its first
// assignment; what initialize assigned goes out with the next event.
TEST_F(ActiveScriptHostTest, EventOutsGoOutOncePerEventInFirstAssignmentOrder)
{
    const std::string console = Run(R"(#VRML V2.0 utf8
DEF S Script {
  eventIn SFInt32 go
  eventIn SFInt32 nothing
  eventOut SFInt32 a
  eventOut SFInt32 b
  url "jscript:
    function initialize() { b = 7; }
    function go(v) { a = 1; b = 2; a = v; }"
}
)",
        [&](WorldState& world) {
            Node& script = Def(world, "S");
            SendLog log;
            log.Listen(script, "a");
            log.Listen(script, "b");
            // Each event at a time of its own: an eventOut goes out once per time stamp.
            const double now = world.GetEventManager().GetNow();
            Send(script, "nothing", std::make_unique<SFInt32>(0));
            Frame(world, now + 1);
            using Sends = std::vector<std::pair<std::string, std::string>>;
            EXPECT_EQ(log.sends, (Sends { { "b", "7" } }));
            log.sends.clear();
            world.GetEventManager().UpdateTime(now + 2);
            Send(script, "go", std::make_unique<SFInt32>(5));
            Frame(world, now + 2);
            EXPECT_EQ(log.sends, (Sends { { "a", "5" }, { "b", "2" } }));
        });
    EXPECT_EQ(Count(console, "JScript error"), 0) << console;
}

// Components written through a bound object: on a field at once, on an eventOut into one pending
// value that keeps every component written in the call.
TEST_F(ActiveScriptHostTest, BoundObjectsWriteTheirFieldOrPendingEventOut)
{
    const std::string console = Run(R"(#VRML V2.0 utf8
DEF S Script {
  eventIn SFInt32 go
  eventOut SFVec3f out
  field SFVec3f kept 0 0 0
  field MFFloat list [ 1 2 ]
  field SFInt32 length 0
  field SFString text ""
  url "jscript:
    function go() {
      var v = out; v.x = 1; v.y = 2;
      kept.z = 3;
      var l = list; l[4] = 9; length = l.length;
      text = kept.toString() + '|' + l[1];
    }"
}
)",
        [&](WorldState& world) {
            Node& script = Def(world, "S");
            SendLog log;
            log.Listen(script, "out");
            Send(script, "go", std::make_unique<SFInt32>(1));
            Cascade(world);
            using Sends = std::vector<std::pair<std::string, std::string>>;
            EXPECT_EQ(log.sends, (Sends { { "out", "1 2 0" } }));
            EXPECT_EQ(Field<SFVec3f>(script, "kept")->GetZ(), 3);
            const auto* list = Field<MFFloat>(script, "list");
            ASSERT_EQ(list->GetCount(), 5);
            EXPECT_EQ(list->Get1Value(2), 0);
            EXPECT_EQ(list->Get1Value(4), 9);
            EXPECT_EQ(IntField(script, "length"), 5);
            EXPECT_EQ(Field<SFString>(script, "text")->GetValue().View(), "0 0 3|2");
        });
    EXPECT_EQ(Count(console, "JScript error"), 0) << console;
}

// Each way a script can fail gives one script-error line and leaves the node inert, and the
// browser goes on: a syntax error, reading an eventIn, a run-time error, a loop without end.
TEST_F(ActiveScriptHostTest, AScriptErrorIsReportedOnceAndLeavesTheNodeInert)
{
    const struct {
        const char* name;
        const char* function;
    } cases[] = {
        { "syntax", "function go( { count = count + 1; }" },
        { "readEventIn", "function go(v) { count = count + 1; var x = other; }" },
        { "thrown", "function go(v) { count = count + 1; undefinedFunction(); }" },
        { "runaway", "function go(v) { count = count + 1; while (true) { } }" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string world = std::string(R"(#VRML V2.0 utf8
DEF S Script {
  eventIn SFInt32 go
  eventIn SFInt32 other
  field SFInt32 count 0
  url "jscript: )")
            + c.function + "\"\n}\n";
        const std::string console = Run(world, [&](WorldState& world) {
            Node& script = Def(world, "S");
            ActiveScriptHost* host = HostOf(script);
            ASSERT_NE(host, nullptr);
            for (int i = 0; i < 3; ++i) {
                Send(script, "go", std::make_unique<SFInt32>(i));
                Cascade(world);
            }
            EXPECT_FALSE(host->IsRunning());
            EXPECT_LE(IntField(script, "count"), 1);
        });
        EXPECT_EQ(Count(console, "JScript error"), 1) << console;
        EXPECT_EQ(Count(console, "in Script node"), 1) << console;
    }
}

// The script sees its item and the language's own objects, nothing of the engine or the
// system: no way to load code, files, processes or objects.
TEST_F(ActiveScriptHostTest, TheScriptReachesOnlyItsItem)
{
    const std::string console = Run(R"(#VRML V2.0 utf8
DEF S Script {
  field SFString seen ""
  url "jscript:
    var names = ['Duktape', 'require', 'ActiveXObject', 'GetObject', 'CreateObject', 'WScript',
      'Proxy', 'Reflect', 'Script', 'print', 'process', 'XMLHttpRequest', 'CBOR'];
    var found = [];
    for (var i = 0; i < names.length; ++i)
      if (eval('typeof ' + names[i]) != 'undefined') found.push(names[i]);
    seen = found.join(',') + '|' + typeof Math + typeof SFVec3f + typeof trace;"
}
)",
        [&](WorldState& world) {
            EXPECT_EQ(Field<SFString>(Def(world, "S"), "seen")->GetValue().View(),
                "|objectfunctionfunction");
        });
    EXPECT_EQ(Count(console, "JScript error"), 0) << console;
}

// Strings cross as UTF-16: text outside the Basic Multilingual Plane keeps its characters.
TEST_F(ActiveScriptHostTest, StringsKeepEveryCharacter)
{
    const std::string console = Run(R"(#VRML V2.0 utf8
DEF S Script {
  field SFString text "hé€"
  field MFString list [ "a" ]
  field SFInt32 units 0
  url "jscript:
    text = text + '\ud834\udd1e';
    units = text.length;
    list[1] = text;
    trace('traced ' + text);"
}
)",
        [&](WorldState& world) {
            Node& script = Def(world, "S");
            EXPECT_EQ(
                Field<SFString>(script, "text")->GetValue().View(), "h\u00e9\u20ac\U0001D11E");
            EXPECT_EQ(IntField(script, "units"), 5);
            const auto* list = Field<MFString>(script, "list");
            ASSERT_EQ(list->GetCount(), 2);
            EXPECT_STREQ(list->Get1Value(1), "h\u00e9\u20ac\U0001D11E");
        });
    EXPECT_EQ(Count(console, "JScript error"), 0) << console;
}

// Element indices stay within the field limit: a huge index is no member, and fails.
TEST_F(ActiveScriptHostTest, ElementIndicesAreBounded)
{
    const std::string console = Run(R"(#VRML V2.0 utf8
DEF S Script {
  field SFString result ""
  url "jscript:
    var m = new MFVec3f(new SFVec3f(1, 2, 3));
    var outcome = [];
    var indices = [4294967297, 16777216, 2147483648, 1048576];
    for (var i = 0; i < indices.length; ++i) {
      try { m[indices[i]] = new SFVec3f(0, 0, 0); outcome.push('stored'); }
      catch (e) { outcome.push('refused'); }
    }
    outcome.push(typeof m[4294967296], m.length, m[0].y);
    result = outcome.join(',');"
}
)",
        [&](WorldState& world) {
            EXPECT_EQ(Field<SFString>(Def(world, "S"), "result")->GetValue().View(),
                "refused,refused,refused,refused,undefined,1,2");
        });
    EXPECT_EQ(Count(console, "JScript error"), 0) << console;
}

// Field objects hold their values outside the engine's heap: a script that keeps making huge
// ones is stopped by its host's byte budget with a script error, while a Script beside it goes on.
TEST_F(ActiveScriptHostTest, FieldObjectsAreBoundedByTheHostsBudget)
{
    const struct {
        const char* name;
        const char* grow;
    } cases[] = {
        { "length", "m.length = 1048576;" },
        { "element", "m[1048575] = new SFVec3f(1, 2, 3);" },
        { "constructed",
            "m = new MFVec3f(); m.length = 1048576; m = new MFVec3f(m[0], m[1]);"
            "m.length = 1048576;" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string world = std::string(R"(#VRML V2.0 utf8
DEF HOG Script {
  eventIn SFInt32 go
  field SFInt32 made 0
  url "jscript:
    var kept = [];
    function go(v) { var m = new MFVec3f(); )")
            + c.grow + R"( kept.push(m); made = kept.length; }"
}
)" + kGood;
        const std::string console = Run(world, [&](WorldState& world) {
            Node& hog = Def(world, "HOG");
            Node& good = Def(world, "GOOD");
            ActiveScriptHost* host = HostOf(hog);
            ASSERT_NE(host, nullptr);
            for (int i = 0; i < 12; ++i) {
                Send(hog, "go", std::make_unique<SFInt32>(i));
                Send(good, "go", std::make_unique<SFInt32>(i));
                Cascade(world);
            }
            EXPECT_FALSE(host->IsRunning());
            // 12 MB each: the budget held a few of them, never more than its bound.
            EXPECT_GE(IntField(hog, "made"), 3);
            EXPECT_LT(IntField(hog, "made"), 12);
            EXPECT_LE(host->GetValueBudget()->GetUsed(), ScriptValueBudget::kMaxBytes);
            EXPECT_TRUE(HostOf(good)->IsRunning());
            EXPECT_EQ(IntField(good, "count"), 12);
        });
        EXPECT_EQ(Count(console, "JScript error"), 1) << console;
        EXPECT_EQ(Count(console, "tick 12"), 1) << console;
    }
}

// Events a script sends to other nodes hold their bytes against its budget until the node has
// handled them: a script that sends a lot in each event goes on, one that sends past its budget
// is stopped by it, and the Script beside them goes on either way.
TEST_F(ActiveScriptHostTest, SentEventsAreHeldAgainstTheBudgetUntilHandled)
{
    const struct {
        int perEvent;
        bool stopped;
    } cases[] = { { 40, false }, { 100, true } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.perEvent);
        const std::string world = R"(#VRML V2.0 utf8
DEF A Anchor { }
DEF HOG Script {
  eventIn SFInt32 go
  field SFNode target USE A
  field SFInt32 sent 0
  url "jscript:
    var s = 'x'; while (s.length < 1048576) s = s + s;
    function go(v) { var m = new MFString(); m[0] = s; var i;
      for (i = 0; i < )"
            + std::to_string(c.perEvent) + R"(; i++) { target.set_url = m; sent = sent + 1; } }"
}
)" + kGood;
        const std::string console = Run(world, [&](WorldState& world) {
            Node& hog = Def(world, "HOG");
            Node& good = Def(world, "GOOD");
            for (int i = 0; i < 3; ++i) {
                Send(hog, "go", std::make_unique<SFInt32>(i));
                Send(good, "go", std::make_unique<SFInt32>(i));
                Cascade(world);
            }
            EXPECT_EQ(HostOf(hog)->IsRunning(), !c.stopped);
            if (c.stopped)
                EXPECT_LT(IntField(hog, "sent"), 64);
            else
                EXPECT_EQ(IntField(hog, "sent"), 3 * c.perEvent);
            EXPECT_EQ(IntField(good, "count"), 3);
        });
        EXPECT_EQ(Count(console, "out of memory"), c.stopped ? 1 : 0) << console;
        EXPECT_EQ(Count(console, "tick 3"), 1) << console;
    }
}

// A crowd of Scripts that each keep what one may, in the engine's heap or in field objects,
// shares the browser's account with every other script: those that would pass it are stopped
// with a script error and give back what they held at once, the others keep theirs, and the
// Script beside them goes on. In the engine's heap each keeps its share over several frames, as a
// world that grows does: the bound of one pass's work is not what stops them, even where memory
// is slow to fill (under the thread sanitizer a megabyte takes several milliseconds).
TEST_F(ActiveScriptHostTest, ACrowdOfScriptsSharesTheBrowsersAccount)
{
    const struct {
        const char* name;
        int scripts;
        const char* keep;
    } cases[] = {
        { "heap", 12,
            "if (typeof part == 'undefined') part = [];"
            "for (var i = 0; i < 4; i++) part.push(new ArrayBuffer(1048576));"
            "if (part.length == 24) kept = part;" },
        { "fieldObjects", 24, "kept = new MFVec3f(); kept.length = 1000000;" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string world = HostileBesideGood("jscript",
            std::string("if (typeof kept == 'undefined') { ") + c.keep
                + " if (typeof kept != 'undefined') trace('keeps'); }",
            { c.scripts, 1 });
        int stopped = 0;
        int64_t accountBytes = 0;
        const std::string console = Run(world, [&](WorldState& world) {
            const double now = world.GetEventManager().GetNow();
            for (int frame = 1; frame <= 8; ++frame)
                Frame(world, now + frame);
            for (int i = 0; i < c.scripts; ++i) {
                const std::string name = "BAD" + (i ? std::to_string(i) : "");
                ActiveScriptHost* host = HostOf(Def(world, name.c_str()));
                ASSERT_NE(host, nullptr);
                if (!host->IsRunning()) {
                    ++stopped;
                    EXPECT_EQ(host->GetEngine(), nullptr);
                    EXPECT_EQ(host->GetValueBudget()->GetUsed(), 0);
                }
            }
            accountBytes = BrowserContext::Current()->GetAccount()->GetBytes();
        });
        EXPECT_GE(stopped, 1);
        EXPECT_EQ(Count(console, "JScript error"), stopped) << console;
        EXPECT_EQ(Count(console, "keeps"), c.scripts - stopped) << console;
        // Each script alone keeps far less than the account holds: the crowd fills most of it.
        EXPECT_GE(c.scripts - stopped, 8) << console;
        EXPECT_LE(accountBytes, BrowserAccount::kMaxBytes);
        EXPECT_EQ(Count(console, "good 8"), 1) << console;
    }
}

} // namespace
} // namespace orbisk

#include "control/COrbiskCtrl.h"

#include "ControlTestSupport.h"
#include "control/OrbiskModule.h"
#include "control/ui/UIOptions.h"
#include "control/ui/UIWindow.h"
#include "eai/VrmlTypeLibrary.h"
#include "platform/com/Bstr.h"
#include "platform/com/ComModule.h"
#include "platform/com/TypeInfo.h"
#include "platform/sys/SyncHandle.h"
#include "runtime/BrowserApi.h"
#include "runtime/BrowserSlots.h"
#include "runtime/MwSystem.h"
#include "tests/eai/HostObjects.h"
#include "tests/support/TypeInfoReader.h"

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace orbisk::control::test {
namespace {

VARIANT Short(int16_t value)
{
    VARIANT variant;
    VariantInit(&variant);
    variant.vt = VT_I2;
    variant.iVal = value;
    return variant;
}

VARIANT Flag(bool value)
{
    VARIANT variant;
    VariantInit(&variant);
    variant.vt = VT_BOOL;
    variant.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    return variant;
}

int32_t ReadNumber(COrbiskCtrl& control, DISPID id)
{
    VARIANT value;
    VariantInit(&value);
    EXPECT_EQ(control.GetProperty(id, &value), S_OK);
    EXPECT_EQ(value.vt == VT_BOOL ? VT_BOOL : VT_I2, value.vt);
    return value.vt == VT_BOOL ? (value.boolVal ? 1 : 0) : value.iVal;
}

using ControlLifeTest = ControlTest;
using AutomationTest = ControlTest;

TEST_F(ControlLifeTest, TwoControlsStartTheEngineOnceAndStopItOnce)
{
    ASSERT_EQ(MwSystem::Instance(), nullptr);
    RefPtr<COrbiskCtrl> first = MakeControl();
    MwSystem* engine = MwSystem::Instance();
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(first->GetReadyState(), READYSTATE_LOADED);
    RefPtr<COrbiskCtrl> second = MakeControl();
    EXPECT_EQ(MwSystem::Instance(), engine);
    EXPECT_EQ(COrbiskCtrl::LiveControlCount(), 2);

    // Each has its own options.
    first->SetGraphicsMode(WIREFRAME);
    EXPECT_EQ(second->GetGraphicsMode(), SMOOTHSHADING);

    first = nullptr;
    EXPECT_EQ(MwSystem::Instance(), engine);
    second = nullptr;
    EXPECT_EQ(MwSystem::Instance(), nullptr);
    EXPECT_FALSE(IsEngineRunning());

    // A later first control starts a new engine.
    RefPtr<COrbiskCtrl> again = MakeControl();
    EXPECT_NE(MwSystem::Instance(), nullptr);
}

// Everything a control keeps per browser goes with it. A hundred controls come and go beside one
// that stays, each with its browser object, a host's input filter and a node made through it:
// afterwards only the slots of the one that stays are alive and no filter is held. A control made
// where a gone one was finds nothing of it: the gone one's node is foreign to its browser.
TEST_F(ControlLifeTest, ControlsLeaveNothingOfTheirBrowserBehind)
{
    RefPtr<COrbiskCtrl> staying = MakeControl();
    const int32_t perBrowser = BrowserSlot::LiveCount();
    ASSERT_GT(perBrowser, 0);
    const RefPtr<orbisk::test::MovingFilter> filter(new orbisk::test::MovingFilter);
    const auto makeNode = [](IVrmlBrowser& browser) {
        BSTR text = StringToBstr("Group { }");
        IVrmlConstMFNode* made = nullptr;
        EXPECT_EQ(browser.CreateVrmlFromString(text, &made), S_OK);
        SysFreeString(text);
        IVrmlBaseNode* node = nullptr;
        if (made) {
            EXPECT_EQ(made->Get1Value(0, &node), S_OK);
            made->Release();
        }
        return RefPtr<IVrmlBaseNode>::Adopt(node);
    };
    const void* goneAddress = nullptr;
    RefPtr<IVrmlBaseNode> goneNode;
    int reused = 0;
    for (int i = 0; i < 100; ++i) {
        RefPtr<COrbiskCtrl> control = MakeControl();
        EXPECT_EQ(BrowserSlot::LiveCount(), 2 * perBrowser);
        IVrmlBrowser* browser = nullptr;
        ASSERT_EQ(control->GetBrowser(&browser), S_OK);
        RefPtr<IVrmlBrowser> held = RefPtr<IVrmlBrowser>::Adopt(browser);
        EXPECT_EQ(QueryAs<IVrmlUI>(browser)->RegisterInputFilter(filter.Get()), S_OK);
        RefPtr<IVrmlBaseNode> node = makeNode(*browser);
        ASSERT_NE(node, nullptr);
        if (control.Get() == goneAddress) {
            ++reused;
            BSTR from = StringToBstr("children_changed");
            BSTR to = StringToBstr("set_children");
            EXPECT_EQ(browser->AddRoute(goneNode.Get(), from, node.Get(), to), ILLEGALARGUMENT);
            EXPECT_EQ(browser->AddRoute(node.Get(), from, node.Get(), to), S_OK);
            SysFreeString(from);
            SysFreeString(to);
        }
        goneAddress = control.Get();
        goneNode = node;
        node = nullptr;
        held = nullptr;
        control = nullptr;
        EXPECT_EQ(BrowserSlot::LiveCount(), perBrowser);
        EXPECT_EQ(filter->Count(), 1u);
    }
    // Whether the allocator gave a gone control's place to a new one is its choice.
    if (reused == 0)
        std::printf("no control was made where a gone one was\n");
    goneNode = nullptr;
    staying = nullptr;
    EXPECT_EQ(BrowserSlot::LiveCount(), 0);
}

// A control let go of inside an observer's callback, of its own browser or of another's, closes
// as a window closed on an event of a world does: the release returns at once, none of its
// observers is called again, and its browser goes, with its slots, once the run of the UI-side
// queue that made the callback has ended. The other control's calls answer as before. The last
// control takes the engine with it once the UI thread has left the run, and the next control
// starts another; one made in the same callback in place of the last keeps the engine, and its
// world and observers work. Before, the release waited for the browser thread, which waited for
// the callback, for good.
TEST_F(ControlLifeTest, AControlLetGoOfInsideACallbackCloses)
{
    const std::filesystem::path file = m_directory / "clock.wrl";
    std::ofstream(file) << "#VRML V2.0 utf8\nDEF T TimeSensor { loop TRUE cycleInterval 0.5 }\n";
    // A release that never returns fails the test at the deadline instead of holding the program.
    struct Watchdog {
        WaitableEvent finished;
        std::thread thread { [this] {
            if (finished.WaitTimeout(120000, false))
                return;
            ADD_FAILURE() << "a control's release never returned";
            std::abort(); // the UI thread cannot be joined
        } };
        ~Watchdog()
        {
            finished.Set();
            thread.join();
        }
    } watchdog;
    // A control in a window, with an observer of its clock.
    struct Placed {
        QWidget container;
        RefPtr<COrbiskCtrl> control;
        RefPtr<IVrmlBrowser> browser;
        RefPtr<IVrmlConstField> fraction;
        RefPtr<orbisk::test::CountingObserver> observer { new orbisk::test::CountingObserver() };

        // Made and shown its world, which is not waited for.
        void Make(const std::filesystem::path& world)
        {
            control = RefPtr<COrbiskCtrl>(new COrbiskCtrl());
            container.resize(160, 120);
            EXPECT_TRUE(control->CreateControlWindow(&container, QRect(0, 0, 160, 120)));
            control->SetWorld(world.string());
        }
        // The browser's clock observed, once the world is shown.
        void Observe()
        {
            IVrmlBrowser* raw = nullptr;
            ASSERT_EQ(control->GetBrowser(&raw), S_OK);
            browser = RefPtr<IVrmlBrowser>::Adopt(raw);
            IVrmlNode* clock = nullptr;
            ASSERT_EQ(browser->GetNode(orbisk::test::Text("T"), &clock), S_OK);
            IVrmlConstField* changed = nullptr;
            EXPECT_EQ(clock->GetEventOut(orbisk::test::Text("fraction_changed"), &changed), S_OK);
            clock->Release();
            ASSERT_NE(changed, nullptr);
            fraction = RefPtr<IVrmlConstField>::Adopt(changed);
            ASSERT_EQ(fraction->Advise(observer.Get(), nullptr), S_OK);
        }
        // What the control handed out goes first.
        void LetGo()
        {
            fraction = nullptr;
            browser = nullptr;
            control = nullptr;
        }
    };
    struct Case {
        const char* name;
        int controls;
        // The control that the first control's observer lets go of.
        int closed;
        // Whether the callback makes another control in its place.
        bool replaced;
    };
    const Case cases[] = {
        { "another control", 2, 1, false },
        { "its own control", 2, 0, false },
        { "the last control", 1, 0, false },
        { "the last control, replaced", 1, 0, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::unique_ptr<Placed>> placed;
        for (int i = 0; i < c.controls; ++i) {
            Placed& next = *placed.emplace_back(std::make_unique<Placed>());
            next.Make(file);
            ASSERT_TRUE(RunUntil([&] { return next.control->IsWorldShown(); }));
            next.Observe();
        }
        const int32_t perBrowser = BrowserSlot::LiveCount() / c.controls;
        Placed& first = *placed[0];
        Placed& closed = *placed[c.closed];
        const void* closedKey = closed.control.Get();
        Placed replacement;
        bool released = false;
        int closedCalls = 0;
        first.observer->onCall = [&](IVrmlConstField*) {
            if (released || first.observer->Calls() < 10)
                return;
            EXPECT_TRUE(IsInsideUIQueueRun());
            closedCalls = closed.observer->Calls();
            closed.LetGo();
            released = true;
            if (c.replaced)
                replacement.Make(file);
        };
        ASSERT_TRUE(RunUntil([&] { return released; }));
        const int living = c.controls - 1 + (c.replaced ? 1 : 0);
        if (living == 0) {
            EXPECT_FALSE(IsEngineRunning());
            EXPECT_EQ(BrowserSlot::LiveCount(), 0);
        }
        EXPECT_TRUE(RunUntil([&] { return BrowserSlot::LiveCount() == living * perBrowser; }));
        if (c.controls == 2) {
            Placed& survivor = *placed[1 - c.closed];
            const int survivorCalls = survivor.observer->Calls();
            EXPECT_TRUE(RunUntil([&] { return survivor.observer->Calls() > survivorCalls + 5; }));
            IVrmlNode* node = nullptr;
            EXPECT_EQ(survivor.browser->GetNode(orbisk::test::Text("T"), &node), S_OK);
            if (node)
                node->Release();
            survivor.LetGo();
        }
        if (c.replaced) {
            // The key of a control still closing is nobody else's.
            EXPECT_NE(static_cast<const void*>(replacement.control.Get()), closedKey);
            ASSERT_TRUE(RunUntil([&] { return replacement.control->IsWorldShown(); }));
            replacement.Observe();
            EXPECT_TRUE(RunUntil([&] { return replacement.observer->Calls() > 5; }));
            replacement.LetGo();
        }
        EXPECT_EQ(closed.observer->Calls(), closedCalls) << "called after its control went";
        EXPECT_FALSE(IsEngineRunning());
    }
    Placed next;
    next.Make(file);
    EXPECT_TRUE(RunUntil([&] { return next.control->IsWorldShown(); }));
    next.LetGo();
}

TEST_F(ControlLifeTest, ControlsAreMadeByClassIdThroughTheClassRegistry)
{
    ASSERT_EQ(DllRegisterServer(), S_OK);
    RegisterClassObjects();
    IDispatch* dispatch = nullptr;
    ASSERT_EQ(CoCreateInstance(
                  CLSID_OrbiskCtrl, nullptr, IID_DOrbisk, reinterpret_cast<void**>(&dispatch)),
        S_OK);
    IOrbisk* custom = nullptr;
    ASSERT_EQ(dispatch->QueryInterface(IID_IOrbisk, reinterpret_cast<void**>(&custom)), S_OK);
    IUnknown* a = nullptr;
    IUnknown* b = nullptr;
    ASSERT_EQ(dispatch->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&a)), S_OK);
    ASSERT_EQ(custom->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&b)), S_OK);
    EXPECT_EQ(a, b);
    a->Release();
    b->Release();
    custom->Release();
    EXPECT_EQ(dispatch->Release(), 0u);
    EXPECT_EQ(MwSystem::Instance(), nullptr);
    RevokeClassObjects();
}

TEST_F(AutomationTest, EveryPropertyMapsToItsOptionAndMarksTheControlModified)
{
    struct Case {
        std::string_view name;
        VARIANT value;
        int32_t (UIOptions::*option)() const;
        int32_t optionValue;
        int32_t readBack;
        bool marksModified;
    };
    const Case cases[] = {
        { "NavigationSpeed", Short(4), &UIOptions::GetNavigationSpeed, 4, 4, true },
        { "NavigationSpeed", Short(9), &UIOptions::GetNavigationSpeed, 4, 4, true },
        { "GraphicsMode", Short(FLATSHADING), &UIOptions::GetRenderQuality, 1, FLATSHADING, true },
        { "GraphicsMode", Short(WIREFRAME), &UIOptions::GetRenderQuality, 0, WIREFRAME, true },
        { "GraphicsMode", Short(3), &UIOptions::GetRenderQuality, 2, SMOOTHSHADING, true },
        { "GraphicsModeWhenMoving", Short(NOCHANGE), &UIOptions::GetRenderQualityWhenMoving, 3,
            NOCHANGE, true },
        { "GraphicsModeWhenMoving", Short(WIREFRAME), &UIOptions::GetRenderQualityWhenMoving, 0,
            WIREFRAME, true },
        { "GraphicsModeWhenMoving", Short(7), &UIOptions::GetRenderQualityWhenMoving, 2,
            SMOOTHSHADING, true },
        { "HeadlightOn", Flag(false), &UIOptions::GetHeadlight, 0, 0, true },
        { "PreventCollisions", Flag(false), &UIOptions::GetPreventCollisions, 0, 0, true },
        { "FullColor", Flag(true), &UIOptions::GetFullColor, 1, 1, true },
        { "Dithering", Flag(true), &UIOptions::GetDithering, 1, 1, true },
        { "LoadTextures", Flag(false), &UIOptions::GetLoadTextures, 0, 0, true },
        { "AutoRotate", Flag(true), &UIOptions::GetAutoRotate, 1, 1, true },
        { "UseAcceleration", Flag(true), &UIOptions::GetUseAcceleration, 1, 1, true },
        { "SplashScreenEnabled", Flag(false), &UIOptions::GetSplashScreenEnabled, 0, 0, true },
        { "PopupMenuEnabled", Flag(false), &UIOptions::GetPopupMenuEnabled, 0, 0, false },
        { "DashboardEnabled", Flag(false), &UIOptions::GetDashboardEnabledByHost, 0, 0, true },
        { "DashboardOn", Flag(false), &UIOptions::GetDashboardOn, 0, 0, true },
        { "HighQualityText", Flag(true), &UIOptions::GetHighQualityText, 1, 1, true },
    };
    RefPtr<COrbiskCtrl> control = MakeControl();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ControlDispatchEntry* entry = control->FindEntry(c.name);
        ASSERT_NE(entry, nullptr);
        control->SetModifiedFlag(false);
        ASSERT_EQ(control->PutProperty(entry->id, c.value), S_OK);
        EXPECT_EQ((control->GetOptions().*c.option)(), c.optionValue);
        EXPECT_EQ(ReadNumber(*control, entry->id), c.readBack);
        EXPECT_EQ(control->IsModified(), c.marksModified);
    }
}

TEST_F(AutomationTest, NavigationModeNumberingCrossesStudyAndRoll)
{
    struct Case {
        int16_t set;
        int32_t optionMode;
        int32_t forced;
        int32_t readBack;
    };
    const Case cases[] = {
        { WALK, 0, 1, WALK },
        { PAN, 1, 1, PAN },
        { TURN, 2, 1, TURN },
        { ROLL, 4, 1, ROLL },
        { STUDY, 3, 1, STUDY },
        { JUMP, 5, 1, JUMP },
        // Lifted: the mode stays, the user may change it.
        { NAVIGATIONMODE_DEFAULT, 5, 0, NAVIGATIONMODE_DEFAULT },
    };
    RefPtr<COrbiskCtrl> control = MakeControl();
    const DISPID id = DISPID(DOrbiskId::NavigationMode);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set);
        ASSERT_EQ(control->PutProperty(id, Short(c.set)), S_OK);
        EXPECT_EQ(control->GetOptions().GetCurrentMode(), c.optionMode);
        EXPECT_EQ(control->GetOptions().IsNavigationModeForced(), c.forced);
        EXPECT_EQ(ReadNumber(*control, id), c.readBack);
    }
    // Out of range: nothing changes, but the control is marked.
    control->SetModifiedFlag(false);
    ASSERT_EQ(control->PutProperty(id, Short(7)), S_OK);
    EXPECT_EQ(control->GetOptions().GetCurrentMode(), 5);
    EXPECT_EQ(control->GetOptions().GetNavigationModeProperty(), -1);
    EXPECT_TRUE(control->IsModified());

    // The type library's enumeration against the options' numbering.
    static_assert(WALK == 0 && PAN == 1 && TURN == 2 && ROLL == 3 && STUDY == 4 && JUMP == 5);
}

TEST_F(AutomationTest, DashboardOnIsRefusedWhileTheHostDisablesIt)
{
    RefPtr<COrbiskCtrl> control = MakeControl();
    const DISPID enabled = DISPID(DOrbiskId::DashboardEnabled);
    const DISPID on = DISPID(DOrbiskId::DashboardOn);
    ASSERT_EQ(control->PutProperty(on, Flag(false)), S_OK);
    ASSERT_EQ(control->PutProperty(enabled, Flag(false)), S_OK);
    ASSERT_EQ(control->PutProperty(on, Flag(true)), S_OK);
    EXPECT_EQ(ReadNumber(*control, on), 0);
}

TEST_F(AutomationTest, UserHelpFileAndLinkAndWorld)
{
    RefPtr<COrbiskCtrl> control = MakeControl();
    control->SetUserHelpFile("docs/guide.html");
    EXPECT_EQ(control->GetUserHelpFile(), "docs/guide.html");
    control->SetUserHelpFile("guide.html");
    const std::string beside = control->GetUserHelpFile();
    EXPECT_TRUE(beside.ends_with("/guide.html")) << beside;
    EXPECT_GT(beside.size(), std::string("/guide.html").size());

    control->SetModifiedFlag(false);
    control->SetVerandelLinkEnabled(false);
    EXPECT_EQ(control->GetOptions().linkEnabled, 0);
    EXPECT_TRUE(control->IsModified());

    // Without a window the world is only stored.
    control->SetWorld("file:///nowhere/world.wrl");
    VARIANT world;
    VariantInit(&world);
    ASSERT_EQ(control->GetProperty(DISPID(DOrbiskId::World), &world), S_OK);
    ASSERT_EQ(world.vt, VT_BSTR);
    EXPECT_EQ(BstrToString(world.bstrVal), "file:///nowhere/world.wrl");
    (void)VariantClear(&world);

    // Late binding by name, as script hosts do: a name is a plain zero-terminated text, not a
    // BSTR, so what lies before it is no length to read.
    char16_t written[] = { 0xFFFF, 0x7FFF, u'g', u'r', u'a', u'p', u'h', u'i', u'c', u's', u'm',
        u'o', u'd', u'e', 0 };
    char16_t* names[] = { written + 2 };
    DISPID id = 0;
    ASSERT_EQ(control->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
    EXPECT_EQ(id, 502);
    // ReadyState is read-only.
    VARIANT two = Short(2);
    EXPECT_EQ(control->PutProperty(DISPID_READYSTATE, two), DISP_E_MEMBERNOTFOUND);
}

TEST_F(AutomationTest, TheCustomInterfacesSeeTheSameProperties)
{
    RefPtr<COrbiskCtrl> control = MakeControl();
    IOrbiskDeveloper* developer = nullptr;
    ASSERT_EQ(
        control->QueryInterface(IID_IOrbiskDeveloper, reinterpret_cast<void**>(&developer)), S_OK);
    VARIANT_BOOL headlight = 0;
    ASSERT_EQ(developer->get_HeadlightOn(&headlight), S_OK);
    EXPECT_EQ(headlight, VARIANT_TRUE);
    ASSERT_EQ(developer->put_NavigationMode(STUDY), S_OK);
    EXPECT_EQ(control->GetOptions().GetCurrentMode(), 3);
    // A text too long for the interface's buffer is refused, not cut into another URL.
    BstrHolder longUrl(StringToBstr(std::string(600, 'a')));
    EXPECT_EQ(developer->put_World(longUrl.Get()), E_INVALIDARG);
    EXPECT_EQ(developer->Reserved1(), S_OK);
    developer->Release();
}

TEST_F(AutomationTest, GetBrowserGivesTheAuthoringInterfacesBrowserObject)
{
    RefPtr<COrbiskCtrl> control = MakeControl();
    VARIANT first;
    VariantInit(&first);
    ASSERT_EQ(control->CallMethod(DISPID(DOrbiskId::GetBrowser), &first), S_OK);
    ASSERT_EQ(first.vt, VT_DISPATCH);
    ASSERT_NE(first.pdispVal, nullptr);
    IVrmlBrowser* browser = nullptr;
    ASSERT_EQ(
        first.pdispVal->QueryInterface(IVrmlBrowser::kIid, reinterpret_cast<void**>(&browser)),
        S_OK);
    IVrmlBrowser* again = nullptr;
    ASSERT_EQ(control->GetBrowser(&again), S_OK);
    EXPECT_EQ(again, browser);
    BSTR name = nullptr;
    ASSERT_EQ(browser->GetName(&name), S_OK);
    EXPECT_EQ(BstrToString(name), "Orbisk for Developers");
    SysFreeString(name);
    again->Release();
    browser->Release();
    (void)VariantClear(&first);
}

// A container's own menu item or key sends the control a command, which the control routes as its
// own menu does: the Options sheet, which nothing of the control offers, is opened that way.
TEST_F(AutomationTest, AContainerSendsTheControlTheCommandsOfItsSheets)
{
    RefPtr<COrbiskCtrl> control = MakeControl();
    EXPECT_FALSE(control->OnCommand(UIWindow::kOptionsCommand));
    QWidget container;
    container.resize(320, 240);
    ASSERT_TRUE(control->CreateControlWindow(&container, QRect(0, 0, 320, 240)));
    container.show();
    struct Case {
        int32_t id;
        QString title;
    };
    for (const Case& c : { Case { UIWindow::kOptionsCommand, "Orbisk Options" },
             { 40025, "Properties for object" } }) {
        SCOPED_TRACE(c.id);
        // The sheet is modal: it is closed from inside its own loop.
        QString shown;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (auto* sheet = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                shown = sheet->windowTitle();
                sheet->reject();
            }
        });
        poll.start(10);
        EXPECT_TRUE(control->OnCommand(c.id));
        EXPECT_EQ(shown, c.title);
    }
    EXPECT_FALSE(control->OnCommand(1));
    control->DestroyControlWindow();
}

TEST_F(AutomationTest, TypeInformationListsTheAutomationInterface)
{
    RefPtr<COrbiskCtrl> control = MakeControl();
    uint32_t count = 0;
    ASSERT_EQ(control->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    ITypeInfo* raw = nullptr;
    ASSERT_EQ(control->GetTypeInfo(0, 0, &raw), S_OK);
    const RefPtr<ITypeInfo> info = RefPtr<ITypeInfo>::Adopt(raw);
    const TYPEATTR* attributes = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attributes), S_OK);
    EXPECT_EQ(attributes->guid, IID_DOrbisk);

    // The methods take no parameters; GetBrowser alone returns something.
    struct Method {
        const char* name;
        DISPID id;
        VARTYPE result;
    };
    const std::vector<Method> expected { { "GetBrowser", 129, VT_DISPATCH },
        { "NextViewpoint", 525, VT_EMPTY }, { "PreviousViewpoint", 526, VT_EMPTY },
        { "AboutBox", -552, VT_EMPTY }, { "Reload", 520, VT_EMPTY },
        { "RestoreView", 528, VT_EMPTY }, { "StraightenUp", 522, VT_EMPTY },
        { "ViewAll", 521, VT_EMPTY } };
    const auto methods = orbisk::test::ListMethods(*info);
    EXPECT_EQ(methods.size(), expected.size());
    for (const Method& m : expected) {
        SCOPED_TRACE(m.name);
        const auto found = methods.find(m.name);
        ASSERT_NE(found, methods.end());
        EXPECT_EQ(found->second.id, m.id);
        EXPECT_TRUE(found->second.params.empty());
        EXPECT_EQ(found->second.result, m.result);
    }

    // The properties with their types; the ready state cannot be written.
    struct Property {
        const char* name;
        DISPID id;
        VARTYPE type;
        bool readOnly;
    };
    const std::vector<Property> properties { { "ReadyState", -525, VT_I4, true },
        { "NavigationMode", 501, VT_I2, false }, { "Viewpoint", 500, VT_BSTR, false },
        { "ConsoleVisible", 527, VT_BOOL, false }, { "World", 100, VT_BSTR, false } };
    EXPECT_EQ(attributes->cVars, 22);
    for (const Property& p : properties) {
        SCOPED_TRACE(p.name);
        std::u16string name(p.name, p.name + std::strlen(p.name));
        char16_t* names[] = { name.data() };
        DISPID id = DISPID_UNKNOWN;
        EXPECT_EQ(info->GetIDsOfNames(names, 1, &id), S_OK);
        EXPECT_EQ(id, p.id);
        const VARDESC* found = nullptr;
        for (uint32_t i = 0; i < attributes->cVars && !found; ++i) {
            const VARDESC* variable = nullptr;
            ASSERT_EQ(info->GetVarDesc(i, &variable), S_OK);
            if (variable->memid == p.id)
                found = variable;
        }
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->elemdescVar.vt, p.type);
        EXPECT_EQ((found->wVarFlags & VARFLAG_FREADONLY) != 0, p.readOnly);
    }
}

TEST_F(ControlLifeTest, ADrawIntoAnImageScalesTheViewsSnapshot)
{
    RefPtr<COrbiskCtrl> control = MakeControl();
    QImage before(64, 32, QImage::Format_RGB32);
    before.fill(Qt::magenta);
    {
        QPainter painter(&before);
        control->Draw(painter, QRect(0, 0, 64, 32));
    }
    // No window: nothing is drawn.
    EXPECT_EQ(before.pixelColor(10, 10), QColor(Qt::magenta));

    QWidget container;
    container.resize(200, 100);
    ASSERT_TRUE(control->CreateControlWindow(&container, QRect(0, 0, 200, 100)));
    // The view the UI window gives the browser, here without a window of its own.
    MwSystem::Instance()->GetBrowserComponent()->Post<BrowserControl::AttachView>(
        control.Get(), nullptr, 200, 100, nullptr);
    QImage image(64, 32, QImage::Format_RGB32);
    image.fill(Qt::magenta);
    {
        QPainter painter(&image);
        control->Draw(painter, QRect(0, 0, 64, 32));
    }
    // The empty world's picture covers the whole bounds, whatever their shape.
    EXPECT_NE(image.pixelColor(1, 1), QColor(Qt::magenta));
    EXPECT_NE(image.pixelColor(62, 30), QColor(Qt::magenta));
    control->DestroyControlWindow();
}

using ObserverWakeTest = ControlTest;

// A post to the UI-side queue wakes the event loop: an observer's callback arrives while only
// posted events are delivered, which never include the queue's timer.
TEST_F(ObserverWakeTest, ACallbackArrivesWithoutTheQueueTimer)
{
    const std::filesystem::path file = m_directory / "echo.wrl";
    std::ofstream(file) << R"(#VRML V2.0 utf8
DEF Echo Script {
  eventIn SFFloat set_value
  eventOut SFFloat value_changed
  url "vrmlscript: function set_value(v) { value_changed = v; }"
}
)";
    QWidget container;
    container.resize(160, 120);
    RefPtr<COrbiskCtrl> control = MakeControl();
    control->CreateControlWindow(&container, QRect(0, 0, 160, 120));
    control->SetWorld(file.string());
    IVrmlBrowser* raw = nullptr;
    ASSERT_EQ(control->GetBrowser(&raw), S_OK);
    RefPtr<IVrmlBrowser> browser = RefPtr<IVrmlBrowser>::Adopt(raw);
    IVrmlNode* echoRaw = nullptr;
    ASSERT_EQ(browser->GetNode(orbisk::test::Text("Echo"), &echoRaw), S_OK);
    RefPtr<IVrmlNode> echo = RefPtr<IVrmlNode>::Adopt(echoRaw);
    IVrmlField* in = nullptr;
    IVrmlConstField* out = nullptr;
    ASSERT_EQ(echo->GetEventIn(orbisk::test::Text("set_value"), &in), S_OK);
    ASSERT_EQ(echo->GetEventOut(orbisk::test::Text("value_changed"), &out), S_OK);
    RefPtr<orbisk::test::CountingObserver> observer(new orbisk::test::CountingObserver());
    ASSERT_EQ(out->Advise(observer.Get(), nullptr), S_OK);

    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(QueryAs<IVrmlSFFloat>(in)->SetValue(float(round)), S_OK);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (observer->Calls() < round && std::chrono::steady_clock::now() < deadline) {
            QCoreApplication::sendPostedEvents();
            std::this_thread::yield();
        }
        EXPECT_EQ(observer->Calls(), round);
    }
    EXPECT_EQ(out->Unadvise(observer.Get()), S_OK);
    in->Release();
    out->Release();
    echo = nullptr;
    browser = nullptr;
    control->DestroyControlWindow();
}

} // namespace
} // namespace orbisk::control::test

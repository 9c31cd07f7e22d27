/*
 * Puts a real UIControlWindow, with its two dashboard bars and its view window, inside a plain
 * parent widget and checks the geometry, button states, options and console lines that result. The
 * fixture's Make builds the window; a test then calls it directly or, in the notice tests, queues
 * notices on a UIComponent with Post and delivers them with Run. What the window asks of the
 * engine goes to a fake browser and is read back through WindowRequests. The address of the
 * fixture's host member ties window, fake browser and notices together.
 */
#include "UITestSupport.h"
#include "control/ui/UIConsoleDialog.h"
#include "control/ui/UIControlWindow.h"
#include "control/view/UIBottomDashboard.h"
#include "control/view/UICommands.h"
#include "control/view/UIDashboardButton.h"
#include "control/view/UILeftDashboard.h"
#include "render/RenderSettings.h"
#include "runtime/BrowserComponent.h"
#include "runtime/UIApi.h"
#include "runtime/UIComponent.h"

#include <QImage>
#include <QPointer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

namespace orbisk::control {
namespace {

// The order of the members matters: they are destroyed in reverse, so options and engine outlive
// the window that was given them, and host exists before engine takes its address.
class UIWindowTest : public ::testing::Test {
protected:
    void SetUp() override { test::ClearSettingsStore(); }
    void TearDown() override
    {
        if (window)
            window->DestroyContents();
        // A QWidget deletes its children, so the window has to go before the parent it was built
        // on; in the other order the unique_ptr would delete it a second time.
        window.reset();
        parent.reset();
    }

    // The options are attached before CreateContents and announced after it, so that the view and
    // the bars exist when NotifyAll runs. The parent is shown last, because Qt counts a child as
    // visible only when its ancestors are. With ui left null, a test drives the window by direct
    // calls.
    void Make(int width, int height, UIComponent* ui = nullptr)
    {
        // Replacing the parent deletes the previous one with its children, so a second call within
        // one test needs window to be null already.
        parent = std::make_unique<QWidget>();
        parent->resize(width, height);
        UIWindow::Services services { engine.browser.Get() };
        services.view.ui = ui;
        window = std::make_unique<UIControlWindow>(&host, parent.get(), services);
        window->resize(width, height);
        window->SetOptions(&options);
        window->CreateContents();
        options.NotifyAll();
        parent->show();
    }

    QRect ViewRect() const { return window->GetViewWindow()->geometry(); }
    // The id has to belong to the bar given: FindButton can answer null, and its result is used
    // unchecked.
    bool Enabled(UIDashboard* bar, int32_t id) const { return bar->FindButton(id)->isEnabled(); }

    int host = 0;
    UIOptions options;
    test::WindowRequests engine { &host };
    std::unique_ptr<QWidget> parent;
    std::unique_ptr<UIControlWindow> window;
};

// Full size survives only when both bars ask for it, and a hidden left bar takes the bottom bar
// with it. In these rows kMiniAlone on either side ends as a mini left bar without a bottom bar,
// so it is something a bar can ask for but not a mode that gets applied.
TEST(UIWindowLayoutTest, BarModesCombineByTheTable)
{
    using D = UIDashboard;
    struct Case {
        int32_t left, bottom, appliedLeft, appliedBottom;
    };
    for (const Case& c : {
             Case { D::kFull, D::kFull, D::kFull, D::kFull },
             { D::kFull, D::kMini, D::kMini, D::kMini },
             { D::kFull, D::kMiniAlone, D::kMini, D::kHidden },
             { D::kFull, D::kHidden, D::kMini, D::kHidden },
             { D::kMini, D::kFull, D::kMini, D::kMini },
             { D::kMini, D::kMini, D::kMini, D::kMini },
             { D::kMini, D::kHidden, D::kMini, D::kHidden },
             { D::kMiniAlone, D::kFull, D::kMini, D::kHidden },
             { D::kMiniAlone, D::kMini, D::kMini, D::kHidden },
             { D::kHidden, D::kFull, D::kHidden, D::kHidden },
             { D::kHidden, D::kMini, D::kHidden, D::kHidden },
         }) {
        SCOPED_TRACE(testing::Message() << c.left << " " << c.bottom);
        auto [left, bottom] = CombineDashboardSizeModes(c.left, c.bottom);
        EXPECT_EQ(left, c.appliedLeft);
        EXPECT_EQ(bottom, c.appliedBottom);
    }
}

TEST_F(UIWindowTest, TheBarsAppearOnlyOnceAWorldHasLoaded)
{
    Make(800, 600);
    EXPECT_EQ(engine.Attached(), QSize(800, 600));
    // Attaching the view already accounts for one record, so a count of one shows that NotifyAll
    // in Make posted no further render settings.
    ASSERT_EQ(engine.Records().size(), 1u);
    EXPECT_FALSE(window->GetLeftBar()->isVisible());
    EXPECT_FALSE(window->GetBottomBar()->isVisible());
    EXPECT_EQ(ViewRect(), QRect(0, 0, 800, 600));
    EXPECT_FALSE(window->IsDashboardActive());

    window->OnWorldLoaded();
    EXPECT_TRUE(window->IsDashboardActive());
    UILeftDashboard* left = window->GetLeftBar();
    UIBottomDashboard* bottom = window->GetBottomBar();
    ASSERT_TRUE(left->isVisible());
    ASSERT_TRUE(bottom->isVisible());
    EXPECT_EQ(left->GetCurrentSizeMode(), UIDashboard::kFull);
    EXPECT_EQ(bottom->GetCurrentSizeMode(), UIDashboard::kFull);
    // The view gets what is left to the right of one bar and above the other. With full-size bars
    // 31 wide and 26 high that is (31, 0, 769, 574).
    EXPECT_EQ(ViewRect(), QRect(left->width(), 0, 800 - left->width(), 600 - bottom->height()));
    EXPECT_EQ(bottom->geometry().bottom(), 599);
    test::SaveScreenshot(window.get(), "ui-window-dashboard");

    window->OnToggleDashboard();
    EXPECT_EQ(options.GetDashboardOn(), 0);
    EXPECT_FALSE(left->isVisible());
    EXPECT_EQ(ViewRect(), QRect(0, 0, 800, 600));
}

TEST_F(UIWindowTest, AnAreaTooSmallForTheBarsGivesTheViewEverythingButKeepsTheDashboardActive)
{
    Make(40, 30);
    window->OnWorldLoaded();
    EXPECT_FALSE(window->GetLeftBar()->isVisible());
    EXPECT_FALSE(window->GetBottomBar()->isVisible());
    EXPECT_EQ(ViewRect(), QRect(0, 0, 40, 30));
    // Active means that the dashboard is switched on, whether or not there is room to draw it.
    // That is why the toggle below turns the option off instead of trying to show the bars.
    EXPECT_TRUE(window->IsDashboardActive());
    window->OnToggleDashboard();
    EXPECT_EQ(options.GetDashboardOn(), 0);
    EXPECT_FALSE(window->IsDashboardActive());
}

TEST_F(UIWindowTest, TheHostsDashboardSwitchHoldsBeforeTheFirstWorld)
{
    Make(800, 600);
    // The host's switch and the on/off option are separate values: disabling the first leaves the
    // second at 1, and the bars need both.
    options.SetDashboardEnabled(0);
    EXPECT_EQ(options.GetDashboardOn(), 1);
    window->OnWorldLoaded();
    EXPECT_FALSE(window->GetLeftBar()->isVisible());
    EXPECT_FALSE(window->IsDashboardActive());
    window->ShowDashboard(true);
    EXPECT_FALSE(window->GetLeftBar()->isVisible());

    options.SetDashboardEnabled(1);
    window->ShowDashboard(true);
    EXPECT_TRUE(window->GetLeftBar()->isVisible());
}

TEST_F(UIWindowTest, AWorldWithoutNavigationKeepsTheDashboardAway)
{
    Make(800, 600);
    window->OnWorldLoaded();
    ASSERT_TRUE(window->GetLeftBar()->isVisible());
    window->SetNavigationTypes(false, false, false, true, false);
    EXPECT_FALSE(window->GetLeftBar()->isVisible());
    window->OnToggleDashboard();
    EXPECT_FALSE(window->GetLeftBar()->isVisible());
    EXPECT_FALSE(Enabled(window->GetBottomBar(), 40160));

    window->SetNavigationTypes(false, false, true, false, false);
    window->OnToggleDashboard();
    EXPECT_TRUE(window->GetLeftBar()->isVisible());
    // Of these three buttons only 40156 goes with the third navigation flag, so 40151 and 40152
    // stay disabled although their bar is shown.
    EXPECT_FALSE(Enabled(window->GetLeftBar(), 40151));
    EXPECT_FALSE(Enabled(window->GetLeftBar(), 40152));
    EXPECT_TRUE(Enabled(window->GetLeftBar(), 40156));
}

TEST_F(UIWindowTest, ACopyToATypedPathIsABmpOfTheWindowsOwnPicture)
{
    Make(320, 240);
    QTemporaryDir dir;
    QString path = dir.filePath("copy.bmp");
    window->OnPrintOrCopy(path);
    QImage copy(path);
    ASSERT_FALSE(copy.isNull());
    EXPECT_EQ(copy.size(), QSize(320, 240));
}

TEST_F(UIWindowTest, TheControlWindowLaysOutForNoMoreThanItsParent)
{
    Make(640, 480);
    window->resize(800, 600);
    EXPECT_EQ(ViewRect(), QRect(0, 0, 640, 480));
}

// A program that ends while a dialog of the window is up (its main window closed, a termination
// signal) destroys the window from within the dialog's loop: the dialog goes with the window, and
// what opened it touches neither once the loop is left.
TEST_F(UIWindowTest, AWindowDestroyedUnderItsDialogTakesTheDialogWithIt)
{
    struct Case {
        const char* name;
        std::function<void(UIWindow&)> open;
    };
    for (const Case& c : {
             Case { "Options", [](UIWindow& w) { w.OnCommand(UIWindow::kOptionsCommand); } },
             Case { "World Properties", [](UIWindow& w) { w.OnCommand(kWorldProperties); } },
             Case { "About", [](UIWindow& w) { w.ShowAbout(); } },
         }) {
        SCOPED_TRACE(c.name);
        Make(400, 300);
        QPointer<QWidget> dialog;
        // The work runs from a timer inside the dialog's own event loop, before the call to open
        // below returns, so the locals it captures by reference are still alive.
        test::WithNextModal([&](QWidget* modal) {
            dialog = modal;
            window->DestroyContents();
            window.reset();
        });
        // Blocks until the dialog's loop ends. The window passed in is gone by then, so the checks
        // look only at the two smart pointers, of which the QPointer turns null when its widget is
        // deleted.
        c.open(*window);
        EXPECT_FALSE(window);
        EXPECT_TRUE(dialog.isNull());
    }
}

// Each notice of the engine, through the UI-side component as the engine sends it.
class UIWindowNoticeTest : public UIWindowTest {
protected:
    void SetUp() override
    {
        UIWindowTest::SetUp();
        ui.SetBrowserComponent(&browser);
        Make(800, 600, &ui);
    }
    void TearDown() override
    {
        UIWindowTest::TearDown();
        browser.DispatchAll();
    }

    // Members of a derived class are destroyed before those of its base. The window was given the
    // address of ui, so TearDown has to destroy the window before these two go.
    BrowserComponent browser;
    UIComponent ui;
};

TEST_F(UIWindowNoticeTest, ViewpointNoticesDriveTheViewpointButtonsAndMenu)
{
    UIBottomDashboard* bottom = window->GetBottomBar();
    EXPECT_FALSE(Enabled(bottom, 40162));
    for (std::string_view name : { "Entry", "Tower", "Garden" })
        ui.Post<UINotice::ViewpointAdded>(&host, name);
    // Post only queues a notice; the window learns of the three names when Run delivers them, so
    // the checks have to follow a Run.
    ui.Run();
    EXPECT_EQ(window->GetViewpointCount(), 3);
    EXPECT_EQ(window->GetViewWindow()->GetViewpointCount(), 3);
    EXPECT_TRUE(Enabled(bottom, 40162));
    EXPECT_TRUE(Enabled(bottom, 40163));

    ui.Post<UINotice::CurrentViewpointChanged>(&host, "Tower", "Garden");
    ui.Run();
    window->OnButtonHover(40162);

    ui.Post<UINotice::ViewpointsCleared>(&host);
    ui.Run();
    EXPECT_EQ(window->GetViewpointCount(), 0);
    EXPECT_FALSE(Enabled(bottom, 40162));
    EXPECT_FALSE(Enabled(bottom, 40163));
}

TEST_F(UIWindowNoticeTest, WorldAndNavigationNoticesChangeWhatTheWindowShows)
{
    ui.Post<UINotice::WorldTitle>(&host, "Alphabet Land");
    ui.Post<UINotice::Description>(&host, "A place for letters");
    ui.Post<UINotice::WorldLoaded>(&host);
    ui.Post<UINotice::NavigationTypesChanged>(&host, false, false, true, false, false);
    ui.Post<UINotice::NavigationModeChanged>(&host, 3);
    ui.Post<UINotice::LogoAnimation>(&host, true);
    ui.Run();
    EXPECT_EQ(window->GetWorldTitle(), "Alphabet Land");
    EXPECT_EQ(window->GetDescription(), "A place for letters");
    EXPECT_TRUE(window->IsWorldLoaded());
    EXPECT_TRUE(window->IsWorldReady());
    EXPECT_TRUE(window->GetLeftBar()->isVisible());
    EXPECT_EQ(options.GetCurrentMode(), 3);
    EXPECT_EQ(window->GetLeftBar()->FindButton(40156)->GetState(), UIDashboardButton::kChecked);
    EXPECT_EQ(window->GetLeftBar()->FindButton(40151)->GetState(), UIDashboardButton::kNormal);
    EXPECT_FALSE(Enabled(window->GetLeftBar(), 40151));

    ui.Post<UISwitch::EnableSplashScreen>(&host, false);
    ui.Post<UINotice::SplashReset>(&host);
    ui.Post<UINotice::AnchorHoverChanged>(&host, true);
    ui.Run();
    EXPECT_EQ(window->GetViewWindow()->GetCurrentCursor(), kCursorAnchor);
}

TEST_F(UIWindowNoticeTest, BrowserSettingsAndHostSwitchesReachTheOptions)
{
    struct Case {
        BrowserSetting setting;
        int32_t value;
        std::function<int32_t()> read;
    };
    for (const Case& c : {
             Case { BrowserSetting::kQuality, 0, [&] { return options.GetRenderQuality(); } },
             { BrowserSetting::kQualityWhenMoving, 1,
                 [&] { return options.GetRenderQualityWhenMoving(); } },
             { BrowserSetting::kFullColor, 1, [&] { return options.GetFullColor(); } },
             { BrowserSetting::kDithering, 1, [&] { return options.GetDithering(); } },
             { BrowserSetting::kPopupMenu, 0, [&] { return options.GetPopupMenuEnabled(); } },
             { BrowserSetting::kAutoRotate, 1, [&] { return options.GetAutoRotate(); } },
             { BrowserSetting::kHighQualityText, 1, [&] { return options.GetHighQualityText(); } },
             { BrowserSetting::kPreventCollisions, 0,
                 [&] { return options.GetPreventCollisions(); } },
         }) {
        SCOPED_TRACE(static_cast<int>(c.setting));
        ui.Post<UINotice::BrowserSettingChanged>(&host, c.setting, c.value);
        ui.Run();
        EXPECT_EQ(c.read(), c.value);
    }

    ui.Post<UISwitch::EnableSplashScreen>(&host, false);
    ui.Post<UISwitch::ShowConsole>(&host, true);
    ui.Run();
    EXPECT_EQ(options.GetSplashScreenEnabled(), 0);
    EXPECT_TRUE(UIConsoleDialog::IsConsoleVisible());
    ui.Post<UISwitch::ShowConsole>(&host, false);
    ui.Run();
    EXPECT_FALSE(UIConsoleDialog::IsConsoleVisible());

    options.SetNavigationModeProperty(2);
    // Posts() rebuilds its list from all messages so far, so back() is the latest option request.
    // It needs the list to hold at least one.
    EXPECT_EQ(engine.Posts().back(), "reapply");
    EXPECT_TRUE(window->IsNavigationModeForced());
    options.SetUseAcceleration(1);
    EXPECT_EQ(engine.Posts().back(), "accel 1");
}

TEST_F(UIWindowNoticeTest, AWorldsHeadlightCountsOnlyWhileTheOptionHoldsNoChoice)
{
    ASSERT_FALSE(options.IsHeadlightExplicit());
    // The option holds no choice yet, so the world's value is taken, and taking it makes the
    // option explicit in turn.
    window->OnWorldHeadlight(false);
    EXPECT_EQ(options.GetHeadlight(), 0);
    EXPECT_TRUE(options.IsHeadlightExplicit());

    options.SetHeadlight(1);
    window->OnWorldHeadlight(false);
    EXPECT_EQ(options.GetHeadlight(), 1);
}

TEST_F(UIWindowNoticeTest, PumpUntilReadyRunsTheQueueUntilTheWorldHasLoaded)
{
    window->ClearReady();
    // Nothing here calls Run: PumpUntilReady has to process Qt's events itself, or the timer would
    // not fire, and the notice queue as well, or the posted notice would go unseen. ClearReady
    // comes first so that there is something to wait for.
    QTimer::singleShot(30, [&] { ui.Post<UINotice::WorldLoaded>(&host); });
    window->PumpUntilReady();
    EXPECT_TRUE(window->IsWorldReady());
}

TEST_F(UIWindowNoticeTest, ReportsBecomeConsoleLinesBySeverity)
{
    UIConsoleDialog* console = UIConsoleDialog::Instance();
    ASSERT_NE(console, nullptr);
    console->OnClear();
    const std::string_view url = "http://example.org/w.wrl";
    struct Case {
        // In these rows the lowest digit is the severity, 0x0100 goes with the script wording and
        // script line, 0x0200 with the address and line, and 0x8000 with opening the console. So
        // 0x0303 has severity 3 and both kinds of detail, while 0x8002 leaves out the address it
        // was given but shows the console.
        int32_t flags;
        std::string_view url;
        int32_t line, scriptLine;
        const char* text;
        std::string expected;
        int severity;
        bool shown;
    };
    for (const Case& c :
        {
            Case { 0x0001, url, 0, 0, "plain information", "plain information", 1, false },
            { 0x0102, {}, 0, 12, "x is undefined",
                "Script execution error: x is undefined in Script node starting at or near line 12",
                2, false },
            { 0x0203, url, 7, 0, "bad field",
                "[ http://example.org/w.wrl ] : bad field, at or near line 7", 3, false },
            { 0x0303, url, 9, 4, "oops",
                "[ http://example.org/w.wrl ] : Script execution error: oops, at or near line 9 "
                "in Script node starting at or near line 4",
                3, false },
            { 0x8002, url, 0, 0, "look here", "look here", 2, true },
        }) {
        SCOPED_TRACE(c.expected);
        // Hidden again before each report, so that the visibility checked below is the effect of
        // this row alone.
        UIConsoleDialog::Show(false);
        window->ReportMessage(c.flags, c.url, c.line, c.scriptLine, 0, c.text);
        int last = console->GetLineCount() - 1;
        EXPECT_EQ(console->GetLineText(last), c.expected);
        EXPECT_EQ(console->GetLineSeverity(last), c.severity);
        EXPECT_EQ(UIConsoleDialog::IsConsoleVisible(), c.shown);
    }
}

} // namespace
} // namespace orbisk::control

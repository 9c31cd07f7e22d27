/*
 * Drives the view window's right-button menu and its commands, and checks the outcome on recording
 * doubles. Commands enter by id, menu action, key or mouse; they come out as text posts on the
 * engine, entries on the owner and changed values in the shared options object. Check marks and
 * graying are brought up to date when a menu is about to show, so a test that changes options or
 * the world must prepare the menus again before reading them. Taking the engine's posts also
 * empties them, so each check covers what happened since the previous take.
 */
#include "control/ui/UIOptions.h"
#include "control/view/UIViewWindow.h"
#include "tests/control/view/ViewTestDoubles.h"

#include <QApplication>
#include <QMenu>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace orbisk::control {
namespace {

using Posts = std::vector<std::string>;

// The console's word that a help file has no viewer here.
std::string HelpFile(const std::string& path)
{
    // Posts are compared as whole strings, so this text has to match the console message character
    // for character, including the path exactly as it was configured.
    return "Console(There is no viewer for the help file " + path
        + "; HTML help pages open in the web browser.)";
}

// GoogleTest builds a new fixture for each test, so options, viewpoints and recorded posts start
// from their defaults and nothing carries over between tests.
class ViewMenuTest : public testing::Test {
protected:
    void SetUp() override
    {
        view = std::make_unique<UIViewWindow>(
            owner, nullptr, options, engine.Services(&joysticks, &timers));
        view->Initialize("/opt/orbisk/help", &owner, this);
        view->resize(200, 100);
        view->show();
        // Showing and sizing the window may already post to the engine; dropping those posts lets
        // a test compare the full list of its own.
        engine.Take();
    }

    // Prepares the right-button menu and all its submenus as opening them does.
    void OpenMenus()
    {
        QMenu* popup = view->GetPopupMenu();
        // Emitting the signal by hand runs the same update as a real opening but puts no popup on
        // the screen, which would grab the mouse and keyboard.
        emit popup->aboutToShow();
        // findChildren searches recursively, so submenus nested inside submenus are prepared too.
        for (QMenu* submenu : popup->findChildren<QMenu*>())
            emit submenu->aboutToShow();
    }
    // The action is dereferenced without a check, so an id passed here must belong to an existing
    // menu item; the same holds for Enabled.
    bool Checked(int32_t id) { return view->FindMenuAction(id)->isChecked(); }
    bool Enabled(int32_t id) { return view->FindMenuAction(id)->isEnabled(); }
    // The texts of a menu's items, separators as "-".
    static std::vector<std::string> Items(QMenu* menu)
    {
        // The texts are raw: an ampersand marks a mnemonic, a doubled one shows a literal
        // ampersand, and a tab sets off the shortcut.
        std::vector<std::string> texts;
        for (QAction* action : menu->actions())
            texts.push_back(action->isSeparator() ? "-" : action->text().toStdString());
        return texts;
    }

    // Members are destroyed in reverse order, so the window, declared last, goes before the
    // doubles and the options it was given. Keep it last.
    ViewRecorder engine;
    RecordingOwner owner;
    ManualTimers timers;
    FakeJoysticks joysticks;
    UIOptions options;
    std::unique_ptr<UIViewWindow> view;
};

TEST_F(ViewMenuTest, OpeningTheMenuChecksAndEnablesItemsFromOptionsAndWorld)
{
    OpenMenus();
    struct State {
        int32_t id;
        bool checked;
        bool enabled;
    };
    // These rows are the state of untouched options with no viewpoint added. Among the mode items
    // 40151 is checked, and the two viewpoint steps, 40162 and 40163, are grayed because there is
    // nothing to step to.
    const State defaults[] = {
        { 32826, true, true },
        { 32827, false, true },
        { 32828, false, true },
        { 32838, false, true },
        { 32850, true, true },
        { 40019, true, true },
        { 40020, false, true },
        { 40021, false, true },
        { 40027, false, true },
        { 32816, false, true },
        { 32818, true, true },
        { 40151, true, true },
        { 40152, false, true },
        { 40156, false, true },
        { 40162, false, false },
        { 40163, false, false },
        { 32837, true, true },
        { 40001, false, true },
    };
    for (const State& s : defaults) {
        // Puts the command id into the failure message; without it a failing row of the table
        // could not be told from the others.
        SCOPED_TRACE(s.id);
        EXPECT_EQ(Checked(s.id), s.checked);
        EXPECT_EQ(Enabled(s.id), s.enabled);
    }

    // A walk-only world without a headlight switch, the options changed meanwhile.
    view->SetNavigationTypes(true, false, false, false, false);
    view->EnableHeadlightControl(false);
    // One viewpoint is enough to enable both 40162 and 40163 in the next table.
    view->AddViewpointMenuItem("Entrance");
    options.SetRenderQuality(0);
    options.SetRenderQualityWhenMoving(1);
    options.SetHeadlight(0);
    options.SetDithering(1);
    options.SetNavigationSpeed(4);
    // The current mode moves the check mark from 40151 to 40153. Graying is separate from it:
    // 40152, 40154 and 40156 are disabled because this world does not allow them.
    options.SetCurrentMode(2);
    owner.dashboardVisible = true;
    OpenMenus();
    // The option values set above pick one item of a group: quality 0 checks 32828 instead of
    // 32826, quality 1 when moving checks 32839 instead of 32850, and speed 4 checks 32820 instead
    // of 32818. Item 40019 is grayed as well as unchecked, since the headlight control was turned
    // off.
    const State walkOnly[] = {
        { 32826, false, true },
        { 32828, true, true },
        { 32839, true, true },
        { 32850, false, true },
        { 40019, false, false },
        { 40021, true, true },
        { 32820, true, true },
        { 32818, false, true },
        { 40151, false, true },
        { 40153, true, true },
        { 40155, false, true },
        { 40152, false, false },
        { 40154, false, false },
        { 40156, false, false },
        { 40162, false, true },
        { 40163, false, true },
        { 32837, true, false },
        { 40001, true, true },
    };
    for (const State& s : walkOnly) {
        SCOPED_TRACE(s.id);
        EXPECT_EQ(Checked(s.id), s.checked);
        EXPECT_EQ(Enabled(s.id), s.enabled);
    }
    // No navigation at all, or a host that forbids the dashboard: its switch is grayed.
    view->SetNavigationTypes(false, false, false, true, false);
    OpenMenus();
    EXPECT_FALSE(Enabled(40001));
    // The third flag alone allows mode item 40156 and brings back 32837, so the dashboard switch
    // is now grayed by the option and not for lack of navigation.
    view->SetNavigationTypes(false, false, true, false, false);
    options.SetDashboardEnabled(0);
    OpenMenus();
    EXPECT_FALSE(Enabled(40001));
    EXPECT_TRUE(Enabled(40156));
    EXPECT_TRUE(Enabled(32837));
}

TEST_F(ViewMenuTest, CommandsChangeOptionsAndPostToTheEngine)
{
    struct Case {
        int32_t id;
        Posts posts;
    };
    // The rows run in order on one window and build on each other: 32827 sets quality 1 and 32828
    // then sets it to 0, which is the value checked after the loop. Switches such as 40019 post
    // the value they have just changed to, so the expected number depends on the default.
    const Case cases[] = {
        { 40152, { "Mode(1)" } },
        { 40156, { "Mode(3)" } },
        { 32827, { "GraphicsMode(1)" } },
        { 32828, { "GraphicsMode(0)" } },
        { 32839, { "GraphicsModeWhenMoving(1)" } },
        { 32850, { "GraphicsModeWhenMoving(3)" } },
        { 32816, { "Speed(0.050000)" } },
        { 32819, { "Speed(5.000000)" } },
        { 40019, { "Headlight(0)" } },
        { 40020, { "FullColor(1)" } },
        { 40021, { "Dithering(1)" } },
        { 40027, { "HighQualityText(1)" } },
        { 32837, { "PreventCollisions(0)" } },
        { 32836, { "LoadTextures(0)" } },
        { 40160, { "StraightenUp()" } },
        { 40161, { "Restore()" } },
        { 32779, { "ViewAll()" } },
        { 40162, { "Next()" } },
        { 40163, { "Previous()" } },
        { 32780, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // Handled and posting are different things: 32780 returns true with no post. The viewpoint
        // steps post although no viewpoint was added, so OnCommand does not depend on an item's
        // gray state there.
        EXPECT_TRUE(view->OnCommand(c.id));
        EXPECT_EQ(engine.Take(), c.posts);
    }
    EXPECT_EQ(options.GetCurrentMode(), 3);
    EXPECT_EQ(options.GetRenderQuality(), 0);
    EXPECT_EQ(options.GetRenderQualityWhenMoving(), 3);
    // The option keeps the index of the speed, here 3 from command 32819, while the engine was
    // sent the speed itself, 5.0.
    EXPECT_EQ(options.GetNavigationSpeed(), 3);
    EXPECT_EQ(options.GetHeadlight(), 0);
    EXPECT_EQ(options.GetFullColor(), 1);
    EXPECT_EQ(options.GetPreventCollisions(), 0);
    EXPECT_EQ(options.GetLoadTextures(), 0);
    // Two of the rows changed the mode, 40152 and 40156, and each had the owner update its mode
    // buttons once.
    EXPECT_EQ(owner.modeButtonUpdates, 2);
    // A switch toggles back.
    view->OnCommand(40019);
    EXPECT_EQ(engine.Take(), (Posts { "Headlight(1)" }));

    // Modes the world does not allow do nothing.
    view->SetNavigationTypes(false, false, true, false, false);
    view->OnCommand(40151);
    view->OnCommand(40154);
    EXPECT_TRUE(engine.Take().empty());
    EXPECT_EQ(options.GetCurrentMode(), 3);

    // The UI window's windows and the commands it handles itself.
    for (int32_t id : { 40024, 40023, 40013, 40028 })
        view->OnCommand(id);
    // The list was not cleared before, so this equality also shows that none of the earlier
    // commands made a recorded call on the owner.
    EXPECT_EQ(owner.calls,
        (std::vector<std::string> { "ToggleConsole", "ShowConsole", "About", "Print" }));
    for (int32_t id : { 40001, 40022, 40025 })
        view->OnCommand(id);
    EXPECT_EQ(owner.commands, (std::vector<int32_t> { 40001, 40022, 40025 }));
}

TEST_F(ViewMenuTest, ChoosingAMenuItemRunsItsCommand)
{
    // Goes through the action's own signal, which covers the connection from item to command that
    // direct OnCommand calls skip.
    view->FindMenuAction(32840)->trigger();
    EXPECT_EQ(engine.Take(), (Posts { "GraphicsModeWhenMoving(0)" }));
    view->PostCommand(40161);
    // Gives the event loop a turn so that the posted command has been delivered before the posts
    // are read.
    QApplication::processEvents();
    EXPECT_EQ(engine.Take(), (Posts { "Restore()" }));
}

TEST_F(ViewMenuTest, TheViewpointMenusFollowTheWorldsViewpoints)
{
    // Relies on the viewpoint submenu being the first entry of the popup; putting another item
    // before it would make menu() return null here.
    QMenu* submenu = view->GetPopupMenu()->actions().front()->menu();
    // The placeholder stands below the separator until the first viewpoint is added, and then
    // gives way to it.
    EXPECT_EQ(Items(submenu),
        (std::vector<std::string> { "&Previous Viewpoint\tPageUp", "&Next Viewpoint\tPageDown", "-",
            "(No defined viewpoints)" }));
    std::string name;
    EXPECT_FALSE(view->GetCurrentViewpointName(name));
    for (const char* description : { "Entrance", "Tower & Bridge", "Entrance", "Roof" })
        view->AddViewpointMenuItem(description);
    EXPECT_EQ(Items(submenu),
        (std::vector<std::string> { "&Previous Viewpoint\tPageUp", "&Next Viewpoint\tPageDown", "-",
            "Entrance", "Tower && Bridge", "Entrance", "Roof" }));
    // The separate viewpoint menu holds the viewpoints alone, without the two step commands and
    // the separator.
    EXPECT_EQ(view->GetViewpointMenu()->actions().size(), 4);

    // By name: the first of two equal names; an ampersand is no mnemonic.
    EXPECT_TRUE(view->SelectViewpointByName("Entrance"));
    EXPECT_TRUE(view->SelectViewpointByName("Tower & Bridge"));
    EXPECT_FALSE(view->SelectViewpointByName("Cellar"));
    EXPECT_EQ(engine.Take(), (Posts { "Bind(Entrance)", "Bind(Tower & Bridge)" }));
    // The failed search for a missing name left the current viewpoint where the last successful
    // selection put it.
    ASSERT_TRUE(view->GetCurrentViewpointName(name));
    EXPECT_EQ(name, "Tower & Bridge");

    // The current viewpoint is the one before the next; before the first comes the last.
    view->SetViewpointNeighbours("Entrance", "Tower & Bridge");
    view->GetCurrentViewpointName(name);
    EXPECT_EQ(name, "Roof");
    view->SetViewpointNeighbours("Roof", "Tower & Bridge");
    view->GetCurrentViewpointName(name);
    EXPECT_EQ(name, "Entrance");
    // A name that is not in the list leaves the current viewpoint as it was.
    view->SetViewpointNeighbours("Cellar", "");
    view->GetCurrentViewpointName(name);
    EXPECT_EQ(name, "Entrance");

    // Items of either menu bind their viewpoint; ids past the items are ignored.
    view->GetViewpointMenu()->actions().at(3)->trigger();
    // With four viewpoints the indexes run from 0 to 3, so 50004 is the first id past them: it
    // counts as handled but binds nothing.
    EXPECT_TRUE(view->OnCommand(50004));
    EXPECT_EQ(engine.Take(), (Posts { "Bind(Roof)" }));

    view->ClearViewpointMenu();
    // Clearing does not bring the placeholder back; the submenu ends at its separator.
    EXPECT_EQ(Items(submenu),
        (std::vector<std::string> {
            "&Previous Viewpoint\tPageUp", "&Next Viewpoint\tPageDown", "-" }));
    EXPECT_TRUE(view->GetViewpointMenu()->actions().isEmpty());
    EXPECT_FALSE(view->GetCurrentViewpointName(name));
    // The name still held "Entrance" from the last query, so a failed query has to empty the
    // caller's string.
    EXPECT_TRUE(name.empty());
    view->OnCommand(50000);
    EXPECT_TRUE(engine.Take().empty());
}

TEST_F(ViewMenuTest, HelpOpensTheHelpFileOrPagesAndLinksFollowTheirOption)
{
    // Design mode: the developer's help file, whatever the page.
    view->OnCommand(57666);
    EXPECT_EQ(engine.Take(), (Posts { HelpFile("/opt/orbisk/help/OrbiskHelp.hlp") }));
    view->SetUserMode(true);
    view->OnCommand(32807);
    EXPECT_EQ(engine.Take(), (Posts { "Navigate(file:///opt/orbisk/help/faq.html)" }));
    // The user's help file serves every help command.
    options.userHelpFile = "/srv/Guide.HlP";
    view->OnCommand(57666);
    view->OnCommand(32813);
    options.userHelpFile = "http://example.com/help/index.html";
    view->OnCommand(32815);
    EXPECT_EQ(engine.Take(),
        (Posts { HelpFile("/srv/Guide.HlP"), HelpFile("/srv/Guide.HlP"),
            "Navigate(http://example.com:80/help/index.html)" }));
    // The F1 accelerator is the help index.
    QTest::keyClick(view.get(), Qt::Key_F1);
    EXPECT_EQ(engine.Take(), (Posts { "Navigate(http://example.com:80/help/index.html)" }));

    options.linkEnabled = 0;
    view->OnCommand(40183);
    EXPECT_TRUE(engine.Take().empty());
    // This command posts its page although links are switched off: the option governs 40183 but
    // not 40186.
    view->OnCommand(40186);
    options.linkEnabled = 1;
    view->OnCommand(40183);
    // The maker's pages are the viewer's own texts, the same the About box opens.
    EXPECT_EQ(engine.Take(),
        (Posts { "Navigate(https://www.verandel.example/orbisk/hardware/)",
            "Navigate(https://www.verandel.example/orbisk/)" }));
}

TEST_F(ViewMenuTest, TheRightButtonEndsADragAndOpensTheMenuWhenEnabled)
{
    options.SetPopupMenuEnabled(0);
    QTest::mousePress(view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    // Built by hand because the event has to report both buttons down, as it would during a left
    // drag.
    QMouseEvent right(QEvent::MouseButtonPress, QPointF(12, 14), view->mapToGlobal(QPointF(12, 14)),
        Qt::RightButton, Qt::LeftButton | Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(view.get(), &right);
    // The drag ends at the position of the right press, 12,14, and not at its own start; this
    // happens even with the menu disabled.
    EXPECT_EQ(engine.Take(), (Posts { "MouseDown(10,10,0)", "MouseUp(12,14)" }));
    EXPECT_FALSE(view->GetPopupMenu()->isVisible());

    options.SetPopupMenuEnabled(1);
    QTest::mouseClick(view.get(), Qt::RightButton, Qt::NoModifier, QPoint(30, 30));
    EXPECT_TRUE(view->GetPopupMenu()->isVisible());
    // An open menu would make the closed-menu check below fail for the wrong reason.
    view->GetPopupMenu()->hide();

    // A filter that takes the right button keeps the menu closed.
    class TakeRight : public InputFilter {
        // Code 2 is the right button's press in the input record, and the answer 1 takes it.
        int32_t Filter(UIInputRecord& input) override { return input.code == 2 ? 1 : 0; }
    } filter;
    view->SetInputFilter(&filter);
    // Drops whatever the click and the opening menu posted, so the last check sees the taken press
    // alone.
    engine.Take();
    QMouseEvent taken(QEvent::MouseButtonPress, QPointF(30, 30), view->mapToGlobal(QPointF(30, 30)),
        Qt::RightButton, Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(view.get(), &taken);
    EXPECT_FALSE(view->GetPopupMenu()->isVisible());
    EXPECT_TRUE(engine.Take().empty());
}

} // namespace
} // namespace orbisk::control

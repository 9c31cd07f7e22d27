#include "control/ui/UIOptions.h"
#include "control/view/UIBottomDashboard.h"
#include "control/view/UIDashboardButton.h"
#include "control/view/UIDashboardListener.h"
#include "control/view/UILeftDashboard.h"
#include "control/view/UIViewWindow.h"
#include "engine/Engine.h"
#include "engine/HeadlessBrowser.h"
#include "runtime/BrowserApi.h"
#include "runtime/MwSystem.h"
#include "tests/control/view/ViewTestDoubles.h"
#include "tests/support/TestPaths.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMenu>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

namespace orbisk::control {
namespace {

// Where the pictures of the view go to be looked at: the build tree's screenshots folder.
QString ShotFolder()
{
    const QString folder = QString::fromStdString(orbisk::test::BuildPath("screenshots"));
    QDir().mkpath(folder);
    return folder;
}

class NoJoysticks : public JoystickSource {
public:
    int AxisCount(int) override { return 0; }
    bool Read(int, Position&) override { return false; }
};

// What the UI window does with the bars' buttons: their commands go to the view.
class ButtonsToView : public UIDashboardListener {
public:
    UIViewWindow* view = nullptr;
    void OnButtonHover(int32_t) override { }
    void OnButtonLeave(int32_t) override { }
    int32_t OnButtonCommand(int32_t id, int32_t) override
    {
        view->PostCommand(id);
        return 1;
    }
};

bool Near(const QColor& actual, const QColor& expected, int tolerance = 8)
{
    return std::abs(actual.red() - expected.red()) <= tolerance
        && std::abs(actual.green() - expected.green()) <= tolerance
        && std::abs(actual.blue() - expected.blue()) <= tolerance;
}

// The view window on the running engine with a real world, the bars around it as the UI window
// lays them out and their buttons wired to the view as it wires them: the engine's frames on
// screen, a drag that turns the view, a press that fires a TouchSensor, the dashboard and the menu
// driven by pointer and keys as a person uses them, checked by what the window shows. Pictures go
// to screenshots/ in the build tree.
class ViewEndToEndTest : public testing::Test {
protected:
    virtual const char* World() const { return "touch-box.wrl"; }

    void SetUp() override
    {
        AssembleEngine();
        browser = std::make_unique<HeadlessBrowser>();
        host.resize(640, 480);
        left = new UILeftDashboard(&host);
        bottom = new UIBottomDashboard(&host);
        view = new UIViewWindow(
            owner, &host, options, { .port = &browser->GetPort(), .joysticks = &joysticks });
        view->Initialize("", &owner, browser->GetBrowserKey());
        buttons.view = view;
        left->AddListener(&buttons);
        bottom->AddListener(&buttons);
        Layout();
        host.show();
        BrowserComponent* component = MwSystem::Instance()->GetBrowserComponent();
        component->Post<BrowserControl::AttachView>(browser->GetBrowserKey(),
            view->GetPresentTarget(), view->width(), view->height(), nullptr);
        options.SetCurrentMode(3);
        component->Post<ViewOptions::SetNavigationMode>(browser->GetBrowserKey(), 3);
        ASSERT_TRUE(
            browser->Load(orbisk::test::DataDir() + "/control/view/" + World(), [](Node&) {}));
        view->EndSplash();
        Settle();
    }
    void TearDown() override
    {
        left->RemoveListener(&buttons);
        bottom->RemoveListener(&buttons);
        delete view;
        delete left;
        delete bottom;
        browser.reset();
    }

    // The UI window's layout: the bars in the mode both fit, the view in what is left.
    void Layout()
    {
        const QRect all = host.rect();
        const int32_t mode
            = std::max(left->GetSizeMode(all), bottom->GetSizeMode(all)) >= 2 ? 2 : 1;
        bottom->SetLayout(all, mode);
        bottom->show();
        left->SetCornerVisible(true);
        left->SetLayout(all, mode);
        left->show();
        const int x = left->width();
        bottom->SetLayout(QRect(x, 0, all.width() - x, all.height()), mode);
        view->setGeometry(x, 0, all.width() - x, all.height() - bottom->height());
        view->show();
        left->SetViewRect(view->geometry());
        bottom->SetViewRect(view->geometry());
    }
    // Runs the UI thread until the engine's frames have stopped coming.
    void Settle()
    {
        QElapsedTimer clock;
        clock.start();
        uint64_t seen = ~uint64_t(0);
        while (clock.elapsed() < 20000) {
            QTest::qWait(400);
            const uint64_t now = view->GetFramesPresented();
            if (now == seen && now > 0 && !view->IsSplashShowing())
                break;
            seen = now;
        }
        host.repaint();
    }
    QImage Shot(const char* name)
    {
        const QImage picture = host.grab().toImage();
        picture.save(ShotFolder() + "/" + name);
        return picture;
    }
    // Settles and pictures the window until the picture shows what an input should bring, for
    // 20 s at most: on a loaded machine the engine's answer can begin after a quiet spell longer
    // than Settle's (the shaders of a new lighting compiled anew, say).
    QImage ShotOnceShown(const char* name, const std::function<bool(const QImage&)>& shown)
    {
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            Settle();
            const QImage picture = Shot(name);
            if (shown(picture) || clock.elapsed() > 20000)
                return picture;
        }
    }
    // The picture's colour at a point of the view given as fractions of its width and height.
    QColor At(const QImage& picture, double x, double y) const
    {
        const QRect area = view->geometry();
        return picture.pixelColor(
            area.left() + int(x * (area.width() - 1)), area.top() + int(y * (area.height() - 1)));
    }
    // Clicks a bar's button where it shows in the window, through whatever widget is there: a
    // button covered by another window is not clicked.
    void ClickButton(UIDashboard* bar, int32_t id)
    {
        UIDashboardButton* button = nullptr;
        for (const auto& candidate : bar->GetButtons()) {
            if (candidate->GetId() == id)
                button = candidate.get();
        }
        ASSERT_NE(button, nullptr) << id;
        ASSERT_TRUE(button->isVisible()) << id;
        const QPoint at = button->mapTo(&host, button->rect().center());
        QWidget* there = host.childAt(at);
        ASSERT_EQ(there, button) << id << " is covered by "
                                 << (there ? there->metaObject()->className() : "nothing");
        QTest::mouseClick(there, Qt::LeftButton, Qt::NoModifier, there->mapFrom(&host, at));
    }
    // Chooses a menu item by clicking it where it shows, opening the submenu of each step first.
    void ChooseFromMenu(QMenu* menu, const std::vector<QString>& path)
    {
        for (const QString& text : path) {
            ASSERT_TRUE(QTest::qWaitFor([menu] { return menu->isVisible(); }))
                << text.toStdString();
            QAction* chosen = nullptr;
            for (QAction* action : menu->actions()) {
                if (action->text().remove('&').section('\t', 0, 0) == text)
                    chosen = action;
            }
            ASSERT_NE(chosen, nullptr) << text.toStdString();
            ASSERT_TRUE(chosen->isEnabled()) << text.toStdString();
            QTest::mouseClick(
                menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(chosen).center());
            if (chosen->menu())
                menu = chosen->menu();
        }
    }
    // Mean grey-level difference of the view's part of two pictures.
    double Difference(const QImage& a, const QImage& b) const
    {
        const QRect area = view->geometry();
        double sum = 0;
        for (int y = area.top(); y <= area.bottom(); y += 2) {
            for (int x = area.left(); x <= area.right(); x += 2)
                sum += std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y)));
        }
        return sum / (area.width() * area.height() / 4.0);
    }

    RecordingOwner owner;
    NoJoysticks joysticks;
    ButtonsToView buttons;
    UIOptions options;
    std::unique_ptr<HeadlessBrowser> browser;
    QWidget host;
    UILeftDashboard* left = nullptr;
    UIBottomDashboard* bottom = nullptr;
    UIViewWindow* view = nullptr;
};

TEST_F(ViewEndToEndTest, ADragTurnsTheViewAndAPressFiresTheTouchSensor)
{
    const QImage before = Shot("e2e-before.png");
    ASSERT_GT(view->GetFramesPresented(), 0u);
    // The world is on screen: the blue box lit from above and in front fills the middle, the green
    // floor the bottom, and the sky without a Background is black.
    const QColor box = At(before, 0.5, 0.5);
    EXPECT_TRUE(box.blue() > box.red() + 40 && box.blue() > box.green() + 30)
        << box.name().toStdString();
    const QColor floor = At(before, 0.5, 0.97);
    EXPECT_TRUE(floor.green() > floor.red() + 15 && floor.green() > floor.blue() + 15)
        << floor.name().toStdString();
    EXPECT_TRUE(Near(At(before, 0.02, 0.02), Qt::black))
        << At(before, 0.02, 0.02).name().toStdString();

    // A press on the box: its TouchSensor switches the yellow lamp on while held, which adds red
    // and green to the box's face, and off again at the release.
    const QPoint centre(view->width() / 2, view->height() / 2);
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, centre);
    const QImage pressed = ShotOnceShown("e2e-touch-pressed.png", [&](const QImage& picture) {
        const QColor middle = At(picture, 0.5, 0.5);
        return middle.red() > box.red() + 50 && middle.green() > box.green() + 50;
    });
    const QColor lit = At(pressed, 0.5, 0.5);
    EXPECT_GT(lit.red(), box.red() + 50) << lit.name().toStdString();
    EXPECT_GT(lit.green(), box.green() + 50) << lit.name().toStdString();
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, centre);
    // The box is blue again: the lamp's red and green are gone.
    const QColor released = At(
        ShotOnceShown("e2e-touch-released.png",
            [&](const QImage& picture) { return At(picture, 0.5, 0.5).red() < lit.red() - 50; }),
        0.5, 0.5);
    EXPECT_LT(released.red(), lit.red() - 50) << released.name().toStdString();
    EXPECT_LT(released.green(), lit.green() - 50) << released.name().toStdString();
    EXPECT_GT(released.blue(), released.red() + 40) << released.name().toStdString();

    // A drag beside the box in study mode turns the world about its centre.
    const QPoint start(view->width() / 8, view->height() / 8);
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, start);
    for (int step = 1; step <= 10; ++step) {
        QTest::mouseMove(view, start + QPoint(step * 15, 0));
        QTest::qWait(60);
    }
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, start + QPoint(150, 0));
    const QImage after = ShotOnceShown("e2e-after-drag.png",
        [&](const QImage& picture) { return Difference(before, picture) > 1.0; });
    EXPECT_GT(Difference(before, after), 1.0);
}

// The panels of colour-posts.wrl: red in the middle from the front with blue to its right, green
// from behind with blue to its left, on a grey sky.
class ViewCommandsEndToEndTest : public ViewEndToEndTest {
protected:
    const char* World() const override { return "colour-posts.wrl"; }

    void SetUp() override
    {
        ViewEndToEndTest::SetUp();
        // The world's viewpoints, as the UI window lists them in the menu when the engine names
        // them.
        view->AddViewpointMenuItem("Front");
        view->AddViewpointMenuItem("Back");
    }

    // What the view shows now: the middle, beside it on the left and right, and the sky.
    void ExpectShown(const char* name, const QColor& middle, bool blueOnTheRight)
    {
        SCOPED_TRACE(name);
        const QImage picture = ShotOnceShown(
            name, [&](const QImage& shot) { return Near(At(shot, 0.5, 0.5), middle); });
        const QColor blue(0, 0, 255), sky(128, 128, 128);
        EXPECT_TRUE(Near(At(picture, 0.5, 0.5), middle))
            << At(picture, 0.5, 0.5).name().toStdString();
        const QColor right = At(picture, 0.5 + kBeside, 0.5),
                     left = At(picture, 0.5 - kBeside, 0.5);
        EXPECT_TRUE(Near(blueOnTheRight ? right : left, blue))
            << right.name().toStdString() << " " << left.name().toStdString();
        EXPECT_TRUE(Near(blueOnTheRight ? left : right, sky))
            << right.name().toStdString() << " " << left.name().toStdString();
        EXPECT_TRUE(Near(At(picture, 0.5, 0.05), sky))
            << At(picture, 0.5, 0.05).name().toStdString();
    }

    // Where the blue box shows, as a fraction of the view's width from the middle.
    static constexpr double kBeside = 0.3;
    static constexpr int32_t kNextViewpoint = 40162;
};

TEST_F(ViewCommandsEndToEndTest, TheDashboardsButtonsKeysAndMenuChangeWhatTheViewShows)
{
    ExpectShown("e2e-front.png", QColor(255, 0, 0), true);
    // The bar's next-viewpoint button goes round to the back.
    ClickButton(bottom, kNextViewpoint);
    Settle();
    ExpectShown("e2e-button-back.png", QColor(0, 255, 0), false);

    // The right button opens the menu at the pointer; the front viewpoint chosen from it comes
    // back.
    QTest::mouseClick(view, Qt::RightButton, Qt::NoModifier, QPoint(40, 40));
    QMenu* menu = view->GetPopupMenu();
    ASSERT_TRUE(menu->isVisible());
    menu->grab().save(ShotFolder() + "/e2e-menu.png");
    ChooseFromMenu(menu, { "Viewpoints", "Front" });
    Settle();
    EXPECT_FALSE(menu->isVisible());
    ExpectShown("e2e-menu-front.png", QColor(255, 0, 0), true);

    // Page Down, the next viewpoint's key.
    view->setFocus();
    QTest::keyClick(view, Qt::Key_PageDown);
    Settle();
    ExpectShown("e2e-key-back.png", QColor(0, 255, 0), false);

    // Wire frame from the menu: the panels are drawn as outlines, the sky shows through.
    QTest::mouseClick(view, Qt::RightButton, Qt::NoModifier, QPoint(40, 40));
    ChooseFromMenu(view->GetPopupMenu(), { "Graphics", "Wire Frame" });
    const QImage wire = ShotOnceShown("e2e-menu-wireframe.png",
        [&](const QImage& shot) { return Near(At(shot, 0.45, 0.45), QColor(128, 128, 128)); });
    EXPECT_TRUE(Near(At(wire, 0.45, 0.45), QColor(128, 128, 128)))
        << At(wire, 0.45, 0.45).name().toStdString();
}

// The acceleration option, as the control's property and the options dialog post it, makes the
// device again on every change; the window goes on showing the same world.
TEST_F(ViewCommandsEndToEndTest, SwitchingTheAccelerationKeepsTheWorldOnScreen)
{
    ExpectShown("e2e-front.png", QColor(255, 0, 0), true);
    for (const bool on : { true, false, true }) {
        const uint64_t frames = view->GetFramesPresented();
        MwSystem::Instance()->GetBrowserComponent()->Post<ViewOptions::SetUseAcceleration>(
            browser->GetBrowserKey(), on);
        // Making the device again can take longer than Settle's quiet spell on a busy machine.
        EXPECT_TRUE(QTest::qWaitFor([&] { return view->GetFramesPresented() > frames; }, 20000));
        Settle();
        ExpectShown(
            on ? "e2e-acceleration-on.png" : "e2e-acceleration-off.png", QColor(255, 0, 0), true);
    }
}

TEST_F(ViewEndToEndTest, TheDashboardInFullAndMiniForms)
{
    Shot("e2e-dashboard-full.png");
    EXPECT_EQ(left->GetCurrentSizeMode(), UIDashboard::kFull);
    host.resize(330, 220);
    Layout();
    MwSystem::Instance()->GetBrowserComponent()->Post<ViewInput::Resize>(
        browser->GetBrowserKey(), view->width(), view->height());
    // The view took the new size: the box still fills its middle.
    const auto boxInTheMiddle = [&](const QImage& shot) {
        const QColor box = At(shot, 0.5, 0.5);
        return box.blue() > box.red() + 40 && box.blue() > box.green() + 30;
    };
    const QImage mini = ShotOnceShown("e2e-dashboard-mini.png", boxInTheMiddle);
    EXPECT_EQ(left->GetCurrentSizeMode(), UIDashboard::kMini);
    EXPECT_TRUE(boxInTheMiddle(mini)) << At(mini, 0.5, 0.5).name().toStdString();
}

} // namespace
} // namespace orbisk::control

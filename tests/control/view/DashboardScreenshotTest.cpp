/*
 * Renders the dashboard bars and the view's popup menu without a UI window around them and saves
 * the pictures as PNG files. For the bars, Compose repeats the window's layout steps around a
 * painted backdrop, hover and button states are set by direct calls, and the owner widget is
 * grabbed with everything in it. The menu comes from a real UIViewWindow fed by test doubles, and
 * is grabbed once it has popped up.
 */
#include "control/ui/UIOptions.h"
#include "control/view/UIBottomDashboard.h"
#include "control/view/UIDashboardButton.h"
#include "control/view/UILeftDashboard.h"
#include "control/view/UIViewWindow.h"
#include "tests/control/view/ViewTestDoubles.h"
#include "tests/support/TestPaths.h"

#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QPainter>
#include <gtest/gtest.h>

namespace orbisk::control {
namespace {

// Pictures of the dashboard and the menu as a person sees them, kept in the build tree
// (screenshots/) to be looked at; the checks here are only that they show something.
class DashboardScreenshotTest : public testing::Test {
protected:
    static QString ShotPath(const char* name)
    {
        const QString folder = QString::fromStdString(orbisk::test::BuildPath("screenshots"));
        QDir().mkpath(folder);
        return folder + "/" + name;
    }

    // Lays the bars out around a stand-in view the way the UI window does.
    void Compose(QWidget& owner, UILeftDashboard& left, UIBottomDashboard& bottom, QWidget& view)
    {
        const QRect all(0, 0, owner.width(), owner.height());
        const int32_t bottomMode = bottom.GetSizeMode(all);
        const int32_t leftMode = left.GetSizeMode(all);
        // The bars share one mode, so the worse of the two decides. At 640 by 420 both report 1
        // and stay full; at 330 by 200 both report 2, which gives mini bars.
        const int32_t mode = std::max(bottomMode, leftMode) >= 2 ? 2 : 1;
        int height = owner.height();
        bottom.SetLayout(all, mode);
        bottom.show();
        height -= bottom.height();
        left.SetCornerVisible(true);
        left.SetLayout(all, mode);
        left.show();
        const int x = left.width();
        // The bottom bar is laid out twice: first across the whole width to learn its height, then
        // again beside the left bar, whose width is known only by now. In the 640 by 420 picture
        // it ends up at x 31 and 609 wide, and the view is 609 by 394.
        bottom.SetLayout(QRect(x, 0, owner.width() - x, owner.height()), mode);
        view.setGeometry(x, 0, owner.width() - x, height);
        left.SetViewRect(view.geometry());
        bottom.SetViewRect(view.geometry());
    }
};

// A stand-in for the engine's picture: sky and ground.
class SceneStandIn : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        QLinearGradient sky(0, 0, 0, height());
        sky.setColorAt(0, QColor(110, 160, 220));
        sky.setColorAt(0.6, QColor(200, 225, 245));
        sky.setColorAt(0.61, QColor(90, 140, 70));
        sky.setColorAt(1, QColor(50, 90, 40));
        p.fillRect(rect(), sky);
    }
};

TEST_F(DashboardScreenshotTest, TheDashboardInFullAndMiniSize)
{
    struct Shot {
        const char* name;
        QSize size;
        const char* hovered;
    };
    for (const Shot& shot : { Shot { "dashboard-full.png", { 640, 420 }, "TURN" },
             Shot { "dashboard-mini.png", { 330, 200 }, "PAN" } }) {
        SCOPED_TRACE(shot.name);
        // Declared before its children so that they are destroyed first; otherwise it would try to
        // delete widgets that live on the stack.
        QWidget owner;
        owner.resize(shot.size);
        SceneStandIn view(&owner);
        UILeftDashboard left(&owner);
        UIBottomDashboard bottom(&owner);
        Compose(owner, left, bottom, view);
        owner.show();
        left.CheckButton(40151, true);
        // Hovering is set by a direct call, so the picture does not depend on where the mouse
        // pointer is.
        for (const auto& button : left.GetButtons()) {
            if (button->GetImageName() == shot.hovered)
                left.TrackHoverAt(button.get(), false);
        }
        bottom.EnableButton(40162, false);
        bottom.EnableButton(40163, false);
        QApplication::processEvents();
        const QImage picture = owner.grab().toImage();
        ASSERT_TRUE(picture.save(ShotPath(shot.name)));
        // The bars are painted: their corner is no stand-in sky.
        EXPECT_NE(picture.pixelColor(2, shot.size.height() - 2), QColor(50, 90, 40));
    }
}

TEST_F(DashboardScreenshotTest, TheRightButtonMenu)
{
    ViewRecorder engine;
    RecordingOwner owner;
    ManualTimers timers;
    FakeJoysticks joysticks;
    UIOptions options;
    UIViewWindow view(owner, nullptr, options, engine.Services(&joysticks, &timers));
    view.Initialize("", &owner, this);
    view.resize(300, 200);
    view.show();
    view.AddViewpointMenuItem("Entrance");
    view.AddViewpointMenuItem("Tower");
    QMenu* menu = view.GetPopupMenu();
    // popup() returns at once, where exec() would block the test until the menu closed; the events
    // are then processed so that the menu is up before it is grabbed.
    menu->popup(view.mapToGlobal(QPoint(20, 20)));
    QApplication::processEvents();
    QImage picture = menu->grab().toImage();
    ASSERT_TRUE(picture.save(ShotPath("view-menu.png")));
    QMenu* movement = nullptr;
    for (QMenu* submenu : menu->findChildren<QMenu*>()) {
        if (submenu->title() == "&Movement")
            movement = submenu;
    }
    // The submenu is found by its title, including the & that marks the shortcut letter, so a
    // changed title stops the test here before the pointer is used.
    ASSERT_NE(movement, nullptr);
    movement->popup(view.mapToGlobal(QPoint(120, 40)));
    QApplication::processEvents();
    ASSERT_TRUE(movement->grab().toImage().save(ShotPath("view-menu-movement.png")));
    EXPECT_GT(picture.width(), 50);
    menu->hide();
    movement->hide();
}

} // namespace
} // namespace orbisk::control

#include "control/ui/UIOptions.h"
#include "control/view/UIBottomDashboard.h"
#include "control/view/UILeftDashboard.h"
#include "control/view/UIViewWindow.h"
#include "engine/Engine.h"
#include "engine/HeadlessBrowser.h"
#include "runtime/BrowserApi.h"
#include "runtime/MwSystem.h"
#include "tests/control/view/ViewTestDoubles.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMenu>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>

namespace orbisk::control {
namespace {

class NoJoysticks : public JoystickSource {
public:
    int AxisCount(int) override { return 0; }
    bool Read(int, Position&) override { return false; }
};

// The view window on the running engine with a real world, the bars around it as the UI window
// lays them out: the engine's frames on screen, a drag that turns the view, a press that fires a
// TouchSensor, the dashboard and the menu as a person sees them. Pictures go to screenshots/ in
// the build tree.
class ViewEndToEndTest : public testing::Test {
protected:
    void SetUp() override
    {
        AssembleEngine();
        browser = std::make_unique<HeadlessBrowser>();
        host.resize(640, 480);
        left = new UILeftDashboard(&host);
        bottom = new UIBottomDashboard(&host);
        view = new UIViewWindow(
            owner, &host, options, { nullptr, &joysticks, nullptr, &browser->GetPort() });
        view->Initialize("", &owner, browser->GetBrowserKey());
        Layout();
        host.show();
        BrowserComponent* component = MwSystem::Instance()->GetBrowserComponent();
        component->Post<BrowserControl::AttachView>(browser->GetBrowserKey(),
            view->GetPresentTarget(), view->width(), view->height(), nullptr);
        options.SetCurrentMode(3);
        component->Post<ViewOptions::SetNavigationMode>(browser->GetBrowserKey(), 3);
        ASSERT_TRUE(browser->Load(ORBISK_VIEW_DATA_DIR "/touch-box.wrl", [](Node&) {}));
        view->EndSplash();
        Settle();
    }
    void TearDown() override
    {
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
        QDir().mkpath(ORBISK_VIEW_SHOT_DIR);
        const QImage picture = host.grab().toImage();
        picture.save(QString(ORBISK_VIEW_SHOT_DIR) + "/" + name);
        return picture;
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
    // The world is on screen, not the black of an empty view.
    const QPoint centre(view->width() / 2, view->height() / 2);
    EXPECT_NE(before.pixelColor(view->geometry().center()), QColor(Qt::black));

    // A press on the box: its TouchSensor switches the yellow lamp on while held.
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, centre);
    Settle();
    const QImage pressed = Shot("e2e-touch-pressed.png");
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, centre);
    Settle();
    EXPECT_GT(Difference(before, pressed), 0.5);

    // A drag beside the box in study mode turns the world about its centre.
    const QPoint start(view->width() / 8, view->height() / 8);
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, start);
    for (int step = 1; step <= 10; ++step) {
        QTest::mouseMove(view, start + QPoint(step * 15, 0));
        QTest::qWait(60);
    }
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, start + QPoint(150, 0));
    Settle();
    const QImage after = Shot("e2e-after-drag.png");
    EXPECT_GT(Difference(before, after), 1.0);
}

TEST_F(ViewEndToEndTest, TheDashboardInFullAndMiniFormsAndTheMenu)
{
    left->CheckButton(40156, true);
    Shot("e2e-dashboard-full.png");
    EXPECT_EQ(left->GetCurrentSizeMode(), UIDashboard::kFull);
    host.resize(330, 220);
    Layout();
    MwSystem::Instance()->GetBrowserComponent()->Post<ViewInput::Resize>(
        browser->GetBrowserKey(), view->width(), view->height());
    Settle();
    Shot("e2e-dashboard-mini.png");
    EXPECT_EQ(left->GetCurrentSizeMode(), UIDashboard::kMini);
    QTest::mouseClick(view, Qt::RightButton, Qt::NoModifier, QPoint(40, 40));
    QMenu* menu = view->GetPopupMenu();
    ASSERT_TRUE(menu->isVisible());
    QTest::qWait(100);
    menu->grab().save(QString(ORBISK_VIEW_SHOT_DIR) + "/e2e-menu.png");
    menu->hide();
}

} // namespace
} // namespace orbisk::control

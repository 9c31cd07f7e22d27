// TindleBlocks end to end with the real viewer control, engine and content, under a display
// (xvfb-run -a): the start, a click on a star in the alphabet world, the levels, an activity per
// level, an information page, the volume window, the coloring book printed to PDF and the exit.
// Screenshots of each step go to ORBISK_APP_SHOTS (the build tree's app-shots folder).

#include "app/ActivityDialogs.h"
#include "app/ColoringBook.h"
#include "app/ContentPath.h"
#include "app/ExitAbout.h"
#include "app/Forms.h"
#include "app/InfoPages.h"
#include "app/LevelPages.h"
#include "app/MainWindow.h"
#include "app/ModMain.h"
#include "app/OrbiskViewer.h"
#include "app/StartupWindows.h"
#include "app/VolumeWindow.h"
#include "app/Windows.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>

namespace orbisk::app {
namespace {

struct Fatal {
    std::string message;
};
struct Ended {
    int code;
};

const QString kShots = QStringLiteral(ORBISK_APP_SHOTS);

void Shot(const QString& name)
{
    QDir().mkpath(kShots);
    QScreen* screen = QGuiApplication::primaryScreen();
    QPixmap picture = screen->grabWindow(0);
    if (picture.isNull() || QGuiApplication::platformName() == QLatin1String("offscreen"))
        picture = QApplication::activeWindow() ? QApplication::activeWindow()->grab()
                                               : frmMain().grab();
    EXPECT_TRUE(picture.save(kShots + QLatin1Char('/') + name + QStringLiteral(".png")))
        << name.toStdString();
}

// Waits, running the event loop, until done holds or the time is up.
bool WaitFor(const std::function<bool()>& done, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

void Settle(int ms)
{
    (void)WaitFor([] { return false; }, ms);
}

void Drive(std::function<bool()> step)
{
    auto done = std::make_shared<bool>(false);
    auto tick = std::make_shared<std::function<void()>>();
    *tick = [done, tick, step] {
        if (*done)
            return;
        QTimer::singleShot(20, [tick] {
            if (*tick)
                (*tick)();
        });
        if (step()) {
            *done = true;
            QTimer::singleShot(0, [tick] { *tick = nullptr; });
        }
    };
    QTimer::singleShot(20, [tick] {
        if (*tick)
            (*tick)();
    });
}

TEST(EndToEndTest, ATourThroughTheProgramWithTheRealViewer)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs a display: run under xvfb-run -a";
    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
    SetProgramFolder(QStringLiteral(ORBISK_TINDLEBLOCKS_DIR));
    SetViewerControlFactory(CreateOrbiskViewer);
    SetFatalErrorHandler([](const QString& message) { throw Fatal { message.toStdString() }; });
    SetProgramEndHandler([](int code) { throw Ended { code }; });
    QTemporaryDir out;

    // A later start: the child's name is known.
    QDir().mkpath(QFileInfo(NameFilePath()).absolutePath());
    QFile name(NameFilePath());
    ASSERT_TRUE(name.open(QIODevice::WriteOnly));
    name.write("Robin\r\n");
    name.close();

    const double start = SteadySeconds();
    double firstWorld = 0;
    // Each step moves the phase on before it waits, since waiting runs the next tick.
    int phase = 0;
    Drive([&] {
        if (phase == 0 && frmWelcome().IsLoaded() && frmWelcome().isVisible()) {
            phase = 1;
            firstWorld = SteadySeconds() - start;
            Settle(500);
            Shot("01-welcome");
            QTest::keyClick(&frmWelcome(), Qt::Key_Space);
            return false;
        }
        if (phase == 1 && frmWait().IsLoaded()) {
            phase = 2;
            Settle(300);
            for (int tick = 0; tick < 5; ++tick)
                frmWait().Timer1_Timer();
            Settle(200);
            Shot("02-alphabet-wait");
            while (frmWait().IsLoaded())
                frmWait().Timer1_Timer();
            return true;
        }
        return false;
    });
    Main();
    std::printf("start to the first world shown: %.2f s on %d cores\n", firstWorld,
        QThread::idealThreadCount());
    ASSERT_TRUE(frmMain().isVisible());
    Settle(2500);
    Shot("03-alphabet-world");

    // A click on a star in the world opens the level page through the world's TouchSensor, the
    // observer and the UI thread. The stars lie in the lower part of the view: try points there.
    QWidget* view = frmMain().Orbisk1()->Widget();
    QWidget* target = view->childAt(view->width() / 2, view->height() / 2);
    if (!target)
        target = view;
    bool opened = false;
    for (int row = 0; row < 12 && !opened; ++row) {
        for (int column = 0; column < 16 && !opened; ++column) {
            const QPoint point(
                target->width() * (column + 0.5) / 16, target->height() * (0.45 + row * 0.045));
            QTest::mouseMove(target, point);
            QTest::mouseClick(target, Qt::LeftButton, {}, point);
            opened = WaitFor(
                [] {
                    return frmLevel1().IsLoaded() || frmLevel2().IsLoaded()
                        || frmLevel3().IsLoaded();
                },
                150);
            if (opened)
                std::printf(
                    "a star at %d, %d of the view opened a level page\n", point.x(), point.y());
        }
    }
    ASSERT_TRUE(opened) << "no star click opened a level page";
    // A click on the way may have hit one of the world's toys: its dialog goes first.
    for (int number = 3; number <= 10; ++number)
        frmLauncher(number).Unload();
    Settle(300);
    Shot("04-level-page-from-star");
    for (FrmLevel* page : { &frmLevel1(), &frmLevel2(), &frmLevel3() })
        page->Unload();

    // Level 1: the page, then its world.
    frmLevel1().Show();
    Settle(300);
    Shot("05-level1-page");
    frmLevel1().LoadLevelWorld();
    std::printf("level 1: World to ConnectScene returning %.2f s\n", Mod().lastSwitchSeconds);
    Settle(1500);
    Shot("06-level1-world");

    // An activity per level, each opened as the world's launch event opens it.
    ShowSceneWindow(SceneWindow::LS003);
    Settle(300);
    Shot("07-activity-ls003");
    frmLauncher(3).btnPlay_Click();
    std::printf("activity 3: World to ConnectScene returning %.2f s\n", Mod().lastSwitchSeconds);
    Settle(1500);
    Shot("08-activity-ls003-world");

    // Level 2 behind its wait (the ticks hurried along).
    frmLevel2().Show();
    Settle(300);
    Shot("09-level2-page");
    bool waited2 = false;
    Drive([&] {
        if (waited2 || !frmWait2().IsLoaded())
            return false;
        waited2 = true;
        for (int tick = 0; tick < 3; ++tick)
            frmWait2().Timer_Timer();
        Settle(200);
        Shot("10-level2-wait");
        while (frmWait2().IsLoaded())
            frmWait2().Timer_Timer();
        return true;
    });
    frmLevel2().LoadLevelWorld();
    std::printf("level 2: World to ConnectScene returning %.2f s\n", Mod().lastSwitchSeconds);
    Settle(1500);
    Shot("11-level2-world");
    ShowSceneWindow(SceneWindow::Dart);
    Settle(300);
    Shot("12-dart-dialog");
    frmDart().btnPlay_Click();
    Settle(1500);
    Shot("13-dart-world");

    // Level 3.
    frmLevel3().Show();
    bool waited3 = false;
    Drive([&] {
        if (waited3 || !frmWait3().IsLoaded())
            return false;
        waited3 = true;
        for (int tick = 0; tick < 2; ++tick)
            frmWait3().Timer_Timer();
        Settle(200);
        Shot("14-level3-wait");
        while (frmWait3().IsLoaded())
            frmWait3().Timer_Timer();
        return true;
    });
    frmLevel3().LoadLevelWorld();
    std::printf("level 3: World to ConnectScene returning %.2f s\n", Mod().lastSwitchSeconds);
    Settle(1500);
    Shot("15-level3-world");
    ShowSceneWindow(SceneWindow::LS008);
    Settle(300);
    Shot("16-activity-ls008");
    frmLauncher(8).btnPlay_Click();
    Settle(1500);
    Shot("17-activity-ls008-world");

    // An information page.
    frmInfo(InfoPage::UserGuide).Show();
    Settle(300);
    Shot("18-user-guide");
    frmInfo(InfoPage::UserGuide).btnPlay_Click();

    // The volume window.
    bool volumeSet = false;
    Drive([&] {
        if (volumeSet || !frmVolume().IsLoaded())
            return false;
        volumeSet = true;
        Settle(200);
        frmVolume().Picture_DragDrop(2);
        Settle(200);
        Shot("19-volume");
        frmVolume().Unload();
        return true;
    });
    frmVolume().ShowModal();
    EXPECT_EQ(Mod().volume, 0.7);

    // The coloring book, printed to a PDF file.
    frmColoringBook().Show();
    Settle(300);
    Shot("20-coloring-book");
    frmColoringBook().Block_Click(PrintGroup::MNOP);
    Settle(300);
    Shot("21-coloring-page");
    SetPrintToPdfFile(kShots + QStringLiteral("/coloring-MNOP.pdf"));
    frmPrint(PrintGroup::MNOP).btnPrint_Click();
    SetPrintToPdfFile({});
    EXPECT_GT(QFileInfo(kShots + QStringLiteral("/coloring-MNOP.pdf")).size(), 1000);
    frmPrint(PrintGroup::MNOP).Unload();
    frmPrntConf().Unload();

    // The exit window, and leaving.
    frmExit().Show();
    Settle(300);
    Shot("22-exit");
    EXPECT_THROW(frmExit().btnExit_Click(), Ended);
    frmMain().DestroyViewer();
    DestroyWindows();
}

} // namespace
} // namespace orbisk::app

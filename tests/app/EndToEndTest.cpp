// TindleBlocks end to end with the real viewer control, engine and content, under a display
// (xvfb-run -a, which runs no window manager): the start, a click on a star in the alphabet
// world, the levels, an activity per level, an information page, the volume window, the coloring
// book printed to PDF and the exit, driven by the pointer and the keys on the real windows. What
// the program plays goes through OpenAL's wave driver into a file, and every world must be heard
// within two seconds of showing. Screenshots of each step go to the build
// tree's app-shots folder.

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
#include "tests/support/SoundAnalysis.h"
#include "tests/support/TestPaths.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <set>

namespace orbisk::app {
namespace {

struct Fatal {
    std::string message;
};
struct Ended {
    int code;
};

const QString kShots = QString::fromStdString(orbisk::test::BuildPath("app-shots"));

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

// What the program played, as OpenAL's wave driver records it in real time: chosen before the
// first sound is made. The device is made anew when a world's last sound goes, which starts the
// file again.
class HeardSound {
public:
    static constexpr int kRate = 44100;

    explicit HeardSound(const QString& folder)
        : m_path(folder + QStringLiteral("/heard.wav"))
    {
        QFile config(folder + QStringLiteral("/alsoft.conf"));
        if (config.open(QIODevice::WriteOnly)) {
            config.write("[general]\ndrivers=wave\nchannels=stereo\nsample-type=int16\n"
                         "frequency=44100\n[wave]\nfile=");
            config.write(m_path.toUtf8() + "\n");
        }
        qputenv("ALSOFT_CONF", config.fileName().toUtf8());
        qputenv("ALSOFT_DRIVERS", "wave");
    }

    // The frames recorded so far, 16-bit stereo.
    std::vector<int16_t> Samples() const
    {
        QFile file(m_path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        const QByteArray bytes = file.readAll();
        const qsizetype data = bytes.indexOf("data", 12);
        if (data < 0 || data > 200)
            return {};
        const qsizetype start = data + 8;
        const qsizetype frames = (bytes.size() - start) / 4;
        std::vector<int16_t> samples(size_t(frames) * 2);
        std::memcpy(samples.data(), bytes.constData() + start, samples.size() * 2);
        return samples;
    }

    // Seconds from now until the program is heard, waiting at most limit seconds of sound; -1
    // when it stays silent.
    double SecondsUntilHeard(double limit) const
    {
        size_t mark = Samples().size() / 2;
        double heard = -1;
        QElapsedTimer wall;
        wall.start();
        (void)WaitFor(
            [&] {
                const std::vector<int16_t> samples = Samples();
                // A new device started a new file.
                if (samples.size() / 2 < mark)
                    mark = 0;
                const std::vector<int16_t> since(
                    samples.begin() + ptrdiff_t(2 * mark), samples.end());
                const test::AudibleSpan span = test::FindAudible(since);
                if (span.Frames() > 0) {
                    heard = double(span.first) / kRate;
                    return true;
                }
                return since.size() / 2 > size_t(limit * kRate);
            },
            int(limit * 1000) + 8000);
        return heard <= limit ? heard : -1;
    }

private:
    QString m_path;
};

// Every world must be heard soon after it shows.
void ExpectHeard(const HeardSound& sound, const char* world)
{
    const double seconds = sound.SecondsUntilHeard(2.0);
    EXPECT_GE(seconds, 0) << world << " was not heard within 2 s of showing";
    std::printf("%s heard after %.2f s\n", world, seconds);
}

// A press and release of the left button in the middle of a widget, once it is the one under
// that point in its window: a covered button fails here.
void Click(QWidget* widget)
{
    ASSERT_NE(widget, nullptr);
    ASSERT_TRUE(widget->isVisible()) << widget->objectName().toStdString();
    const QPoint centre = widget->rect().center();
    QWidget* top = widget->window()->childAt(widget->mapTo(widget->window(), centre));
    EXPECT_TRUE(top == widget || widget->isAncestorOf(top))
        << widget->objectName().toStdString() << " is covered";
    QTest::mouseClick(widget, Qt::LeftButton, {}, centre);
}

// The window's shown button of that name: the controls of an unloaded window wait for their
// deletion beside those of its next load.
ImageButton* ButtonOf(QWidget& window, const char* name)
{
    for (ImageButton* button : window.findChildren<ImageButton*>(QString::fromLatin1(name))) {
        if (button->isVisible())
            return button;
    }
    return nullptr;
}

// Chooses an item of the main window's menu bar with the pointer.
void ChooseMenu(const QString& menuTitle, const QString& itemText)
{
    QMenuBar* bar = frmMain().MenuBar();
    ASSERT_NE(bar, nullptr);
    QAction* menuAction = nullptr;
    for (QAction* action : bar->actions()) {
        if (action->text() == menuTitle)
            menuAction = action;
    }
    ASSERT_NE(menuAction, nullptr) << menuTitle.toStdString();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menuAction).center());
    QMenu* menu = menuAction->menu();
    ASSERT_TRUE(WaitFor([menu] { return menu->isVisible(); }, 3000)) << menuTitle.toStdString();
    QAction* item = nullptr;
    for (QAction* action : menu->actions()) {
        if (action->text() == itemText)
            item = action;
    }
    ASSERT_NE(item, nullptr) << itemText.toStdString();
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
}

// The main window's picture: red around the viewer, and a world in it, not one colour.
void ExpectMainWindowShowsAWorld(const char* step)
{
    const QImage picture = frmMain().grab().toImage();
    const QRect viewer = frmMain().Orbisk1()->Widget()->geometry().translated(
        frmMain().Orbisk1()->Widget()->parentWidget()->mapTo(&frmMain(), QPoint(0, 0)));
    EXPECT_EQ(picture.pixelColor(3, picture.height() - 3), kFormRed) << step;
    std::set<QRgb> colours;
    for (int y = viewer.top() + 4; y < viewer.bottom() - 4; y += 5) {
        for (int x = viewer.left() + 4; x < viewer.right() - 4; x += 5)
            colours.insert(picture.pixel(x, y) & 0xF0F0F0);
    }
    EXPECT_GT(colours.size(), 30u) << step << ": the viewer shows nearly one colour";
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
    qputenv("XDG_CONFIG_HOME", data.path().toLocal8Bit());
    SetProgramFolder(QString::fromStdString(orbisk::test::BuildPath("tindleblocks")));
    SetViewerControlFactory(CreateOrbiskViewer);
    SetFatalErrorHandler([](const QString& message) { throw Fatal { message.toStdString() }; });
    SetProgramEndHandler([](int code) { throw Ended { code }; });
    QTemporaryDir out;
    const HeardSound sound(out.path());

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
    ExpectHeard(sound, "the alphabet world");
    Settle(2500);
    Shot("03-alphabet-world");
    ExpectMainWindowShowsAWorld("the alphabet world");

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

    // Level 1 from the menu: the page, then its world from the page's own star.
    ChooseMenu("Play and Learn", "TindleBlocks");
    ASSERT_TRUE(WaitFor([] { return frmLevel1().isVisible(); }, 3000));
    Settle(300);
    Shot("05-level1-page");
    Click(frmLevel1().Star(1));
    std::printf("level 1: World to ConnectScene returning %.2f s\n", Mod().lastSwitchSeconds);
    ExpectHeard(sound, "the level 1 world");
    Settle(1500);
    Shot("06-level1-world");
    ExpectMainWindowShowsAWorld("the level 1 world");

    // An activity per level, each opened as the world's launch event opens it, played with its
    // own button.
    ShowSceneWindow(SceneWindow::LS003);
    Settle(300);
    Shot("07-activity-ls003");
    Click(ButtonOf(frmLauncher(3), "btnPlay"));
    std::printf("activity 3: World to ConnectScene returning %.2f s\n", Mod().lastSwitchSeconds);
    ExpectHeard(sound, "activity 3");
    Settle(1500);
    Shot("08-activity-ls003-world");

    // Level 2 behind its wait (the ticks hurried along).
    ChooseMenu("Play and Learn", "TindleVowels");
    ASSERT_TRUE(WaitFor([] { return frmLevel2().isVisible(); }, 3000));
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
    Click(frmLevel2().Star(2));
    std::printf("level 2: World to ConnectScene returning %.2f s\n", Mod().lastSwitchSeconds);
    ExpectHeard(sound, "the level 2 world");
    Settle(1500);
    Shot("11-level2-world");
    ExpectMainWindowShowsAWorld("the level 2 world");
    ShowSceneWindow(SceneWindow::Dart);
    Settle(300);
    Shot("12-dart-dialog");
    Click(ButtonOf(frmDart(), "btnPlay"));
    ExpectHeard(sound, "the dart game");
    Settle(1500);
    Shot("13-dart-world");

    // Level 3.
    ChooseMenu("Play and Learn", "TindlePhonemes");
    ASSERT_TRUE(WaitFor([] { return frmLevel3().isVisible(); }, 3000));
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
    Click(frmLevel3().Star(3));
    std::printf("level 3: World to ConnectScene returning %.2f s\n", Mod().lastSwitchSeconds);
    ExpectHeard(sound, "the level 3 world");
    Settle(1500);
    Shot("15-level3-world");
    ExpectMainWindowShowsAWorld("the level 3 world");
    ShowSceneWindow(SceneWindow::LS008);
    Settle(300);
    Shot("16-activity-ls008");
    Click(ButtonOf(frmLauncher(8), "btnPlay"));
    ExpectHeard(sound, "activity 8");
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

    // The exit window, and leaving. The program's end throws here, which must not cross Qt's
    // event delivery: the button's handler is called once the button is seen uncovered.
    frmExit().Show();
    Settle(300);
    Shot("22-exit");
    ImageButton* exit = ButtonOf(frmExit(), "btnExit");
    ASSERT_NE(exit, nullptr);
    EXPECT_EQ(frmExit().childAt(exit->mapTo(&frmExit(), exit->rect().center())), exit);
    EXPECT_THROW(frmExit().btnExit_Click(), Ended);
    frmMain().DestroyViewer();
    DestroyWindows();
}

} // namespace
} // namespace orbisk::app

#include "app/StartupWindows.h"

#include "AppTestSupport.h"
#include "app/InfoPages.h"
#include "app/MainWindow.h"
#include "app/RtfReader.h"
#include "tests/support/OtherUser.h"
#include "tests/support/TestPaths.h"

#include <QFile>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <string_view>

namespace orbisk::app::test {
namespace {

// Runs step every few milliseconds, through every modal loop, until it answers true. The next
// run is scheduled before step runs, since step may open a modal window and wait in it.
void Drive(std::function<bool()> step)
{
    auto done = std::make_shared<bool>(false);
    auto tick = std::make_shared<std::function<void()>>();
    *tick = [done, tick, step] {
        if (*done)
            return;
        QTimer::singleShot(5, [tick] {
            if (*tick)
                (*tick)();
        });
        if (step()) {
            *done = true;
            // Break the cycle of the function holding itself.
            QTimer::singleShot(0, [tick] { *tick = nullptr; });
        }
    };
    QTimer::singleShot(5, [tick] {
        if (*tick)
            (*tick)();
    });
}

QString ReadAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<missing>";
    return QString::fromUtf8(file.readAll());
}

using StartupWindowsTest = AppTest;

TEST_F(StartupWindowsTest, TheFirstStartAsksForTheNameAndWritesTheNameFile)
{
    ASSERT_FALSE(QFile::exists(NameFilePath()));
    // The name is the user's setting, kept in the user's configuration folder.
    EXPECT_TRUE(NameFilePath().startsWith(m_config.path() + "/tindleblocks/"));
    int step = 0;
    bool gettingStartedSeen = false;
    Drive([&] {
        if (step == 0 && frmReg().IsLoaded() && frmReg().IsModal()) {
            // The world is loaded and connected before the name is asked for.
            EXPECT_EQ(Mod().subscriptions.size(), 18u);
            // A blank name is no name: the arrow and Enter leave the window waiting for one.
            auto* arrow = frmReg().findChild<ImageButton*>("btnRight");
            EXPECT_TRUE(arrow);
            QTest::keyClicks(frmReg().UserName(), "   ");
            if (arrow)
                QTest::mouseClick(arrow, Qt::LeftButton);
            QTest::keyClick(frmReg().UserName(), Qt::Key_Return);
            EXPECT_FALSE(QFile::exists(NameFilePath()));
            EXPECT_TRUE(frmReg().IsLoaded());
            EXPECT_FALSE(frmInfo(InfoPage::GettingStarted).IsLoaded());
            frmReg().UserName()->clear();
            QTest::keyClicks(frmReg().UserName(), "Tindle Kid");
            // Enter does what the arrow does; it waits in the getting-started page until that
            // is closed.
            step = 1;
            QTest::keyClick(frmReg().UserName(), Qt::Key_Return);
            return false;
        }
        if (step == 1 && frmInfo(InfoPage::GettingStarted).IsLoaded()) {
            gettingStartedSeen = true;
            EXPECT_FALSE(Mod().started);
            frmInfo(InfoPage::GettingStarted).btnRight_Click();
            return true;
        }
        return false;
    });
    Main();
    EXPECT_TRUE(gettingStartedSeen);
    EXPECT_EQ(ReadAll(NameFilePath()), "Tindle Kid\r\n");
    ASSERT_EQ(m_log->worlds.size(), 1u);
    EXPECT_EQ(QString::fromStdString(m_log->worlds[0]),
        Root() + "/tindleblocks/alphabet/letters1/dw_anim_p.wrl");
    EXPECT_TRUE(frmMain().isVisible());
    EXPECT_FALSE(Mod().started);
    EXPECT_TRUE(frmSplash().isVisible());
    EXPECT_TRUE(frmSplash().FirstStartRan());
    // A first start sends no volume: nothing was ducked.
    EXPECT_TRUE(m_log->volumes.empty());
}

// A start that finds the name file without a name (left so by a first start that was quit, or
// emptied by hand) asks for the name again instead of greeting nobody.
TEST_F(StartupWindowsTest, AStartWithABlankNameAsksForItAgain)
{
    for (const char* stored : { "\r\n", "  \r\n", "" }) {
        SCOPED_TRACE(stored);
        QDir().mkpath(QFileInfo(NameFilePath()).absolutePath());
        QFile file(NameFilePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(stored);
        file.close();
        EXPECT_FALSE(HasStoredName());
        bool asked = false;
        Drive([&] {
            if (!frmReg().IsLoaded() || !frmReg().IsModal())
                return false;
            asked = true;
            QTest::keyClicks(frmReg().UserName(), "Sam");
            QTest::mouseClick(frmReg().findChild<ImageButton*>("btnRight"), Qt::LeftButton);
            return true;
        });
        Drive([&] {
            if (!frmInfo(InfoPage::GettingStarted).IsLoaded())
                return false;
            frmInfo(InfoPage::GettingStarted).btnRight_Click();
            return true;
        });
        Main();
        EXPECT_TRUE(asked);
        EXPECT_EQ(ReadAll(NameFilePath()), "Sam\r\n");
        EXPECT_TRUE(HasStoredName());
        DestroyWindows();
        ResetModule();
    }
}

TEST_F(StartupWindowsTest, ALaterStartGreetsWithTheNameAndRunsTheAlphabet)
{
    QDir().mkpath(QFileInfo(NameFilePath()).absolutePath());
    QFile file(NameFilePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("Ann  Lee\r\nignored\r\n");
    file.close();

    QString greeting;
    std::vector<QString> letters;
    bool waited = false;
    Drive([&] {
        if (frmWelcome().IsLoaded() && frmWelcome().isVisible()) {
            greeting = frmWelcome().Greeting();
            EXPECT_TRUE(Mod().started);
            QTest::keyClick(&frmWelcome(), Qt::Key_X);
            return false;
        }
        if (frmWait().IsLoaded()) {
            EXPECT_FALSE(frmStart().IsLoaded());
            for (int tick = 1; tick <= 26; ++tick) {
                frmWait().Timer1_Timer();
                letters.push_back(frmWait().Letter());
            }
            EXPECT_TRUE(m_log->volumes.empty());
            frmWait().Timer1_Timer();
            waited = true;
            return true;
        }
        return false;
    });
    Main();
    EXPECT_EQ(greeting, "This alphabet belongs to Ann  Lee .");
    ASSERT_TRUE(waited);
    ASSERT_EQ(letters.size(), 26u);
    EXPECT_EQ(letters.front(), "A");
    EXPECT_EQ(letters.back(), "Z");
    EXPECT_FALSE(frmWait().IsLoaded());
    EXPECT_EQ(frmWait().Ticks(), 0);
    // The end of the animation puts the user's volume into the world, started being true.
    ASSERT_EQ(m_log->volumes.size(), 1u);
    EXPECT_FLOAT_EQ(m_log->volumes[0].second, 1.0f);
    EXPECT_TRUE(Mod().started);
    EXPECT_TRUE(frmMain().isVisible());
    EXPECT_FALSE(frmSplash().FirstStartRan());
    // A click on the red around the viewer once started restores the volume.
    QTest::mouseClick(&frmMain(), Qt::LeftButton, {}, QPoint(5, frmMain().height() - 5));
    EXPECT_EQ(m_log->volumes.size(), 2u);
}

// The Support page tells a parent where the name really is: the file NameFilePath names, under
// the configuration folder's variable and under its default.
TEST_F(StartupWindowsTest, TheSupportPageNamesTheNameFile)
{
    QFile page(QString::fromStdString(
        orbisk::test::BuildPath("tindleblocks/Tindleblocks/Info/_7Support.rtf")));
    if (!page.open(QIODevice::ReadOnly))
        GTEST_SKIP() << "the content is not built";
    RtfDocument document;
    ASSERT_TRUE(ReadRtf(page.readAll().toStdString(), document));
    std::string text;
    for (const RtfParagraph& paragraph : document.paragraphs) {
        for (const RtfRun& run : paragraph.runs)
            text += run.text;
    }
    const QString relative = NameFilePath().mid(m_config.path().size());
    EXPECT_EQ(relative, "/tindleblocks/imgName.bmp");
    EXPECT_NE(text.find("$XDG_CONFIG_HOME" + relative.toStdString()), std::string::npos) << text;
    EXPECT_NE(text.find("~/.config" + relative.toStdString()), std::string::npos) << text;
    qunsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(NameFilePath(), QDir::homePath() + "/.config" + relative);
}

TEST_F(StartupWindowsTest, ALaterStartWithoutItsNameFileIsFatal)
{
    // The welcome window reads the name file when it is made.
    EXPECT_THROW(frmWelcome().Load(), FatalErrorRaised);
}

// A pipe or a folder in the name file's place is no name file: reading it never waits for a
// writer, and the name entry's write says why it cannot keep the name there.
TEST_F(StartupWindowsTest, ANameFileThatIsNotARegularFileIsNoName)
{
    const QByteArray path = QFile::encodeName(NameFilePath());
    QDir().mkpath(QFileInfo(NameFilePath()).absolutePath());
    for (const char* kind : { "pipe", "folder" }) {
        SCOPED_TRACE(kind);
        ASSERT_EQ(kind == std::string_view("pipe") ? mkfifo(path.constData(), 0600)
                                                   : mkdir(path.constData(), 0700),
            0);
        EXPECT_FALSE(HasStoredName());
        EXPECT_THROW(frmWelcome().Load(), FatalErrorRaised);
        frmReg().Load();
        frmReg().UserName()->setText(QStringLiteral("Sam"));
        try {
            frmReg().btnRight_Click();
            ADD_FAILURE() << "the name was taken";
        } catch (const FatalErrorRaised& raised) {
            EXPECT_NE(
                std::string(raised.what()).find("it is not a regular file"), std::string::npos)
                << raised.what();
        }
        DestroyWindows();
        ResetModule();
        ::remove(path.constData());
    }
}

// A configuration folder the user may not write gives the name entry's write the real reason: the
// program's folder in it could not be made, not that no file was there.
TEST_F(StartupWindowsTest, AReadOnlyConfigurationFolderGivesTheRealReason)
{
    const QFile::Permissions readable = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup
        | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    ASSERT_TRUE(QFile::setPermissions(m_config.path(), readable));
    frmReg().Load();
    frmReg().UserName()->setText(QStringLiteral("Sam"));
    std::string message;
    {
        orbisk::test::OtherUser user;
        if (!user.HasOrdinaryRights()) {
            QFile::setPermissions(m_config.path(), readable | QFile::WriteOwner);
            GTEST_SKIP() << "the system's own account could not give up its rights";
        }
        try {
            frmReg().btnRight_Click();
            ADD_FAILURE() << "the name was taken";
        } catch (const FatalErrorRaised& raised) {
            message = raised.what();
        }
    }
    QFile::setPermissions(m_config.path(), readable | QFile::WriteOwner);
    EXPECT_NE(message.find("Cannot write the name file"), std::string::npos) << message;
    EXPECT_NE(message.find("Permission denied"), std::string::npos) << message;
    EXPECT_FALSE(QFile::exists(NameFilePath()));
}

TEST_F(StartupWindowsTest, TheMainWindowKeepsTheViewerCentredAtItsAspect)
{
    BindAndConnect();
    FrmMain& main = frmMain();
    main.Show();
    main.resize(900, 700);
    QWidget* viewer = main.Orbisk1()->Widget();
    const double sh = main.ScaleHeight();
    const double sw = main.ScaleWidth();
    EXPECT_NEAR(viewer->height(), ToPixels(sh * 2 / 3), 1);
    EXPECT_NEAR(viewer->width(), ToPixels(0.96 * sh), 1);
    EXPECT_NEAR(viewer->x(), ToPixels(sw / 2 - 0.48 * sh), 1);
}

} // namespace
} // namespace orbisk::app::test

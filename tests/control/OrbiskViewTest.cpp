#include "tests/support/TestPaths.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// orbisk-view as the build made it, and the world it is shown.
QString ViewProgram()
{
    return QString::fromStdString(orbisk::test::BuildPath(ORBISK_VIEW_PROGRAM));
}

QString ColourPosts()
{
    return QString::fromStdString(orbisk::test::DataDir() + "/control/view/colour-posts.wrl");
}

bool Near(const QColor& actual, const QColor& expected, int tolerance = 8)
{
    return std::abs(actual.red() - expected.red()) <= tolerance
        && std::abs(actual.green() - expected.green()) <= tolerance
        && std::abs(actual.blue() - expected.blue()) <= tolerance;
}

// orbisk-view's screenshot shows the world, not the splash that the view keeps for at least 2 s
// after it was last painted, however soon after the start it is asked for: the world's red panel
// fills the middle of the view, its grey sky the rest.
TEST(OrbiskViewTest, TheScreenshotWaitsForTheWorldOnScreen)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    for (const char* after : { "500", "2000" }) {
        SCOPED_TRACE(after);
        const QString picture = folder.filePath(QStringLiteral("view-%1.png").arg(after));
        QProcess view;
        view.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        view.start(ViewProgram(), { "--screenshot", picture, "--after", after, ColourPosts() });
        ASSERT_TRUE(view.waitForFinished(60000));
        EXPECT_EQ(view.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(view.exitCode(), 0);
        const QImage shot(picture);
        ASSERT_FALSE(shot.isNull());
        const int x = shot.width() / 2;
        const int y = shot.height() / 2;
        EXPECT_TRUE(Near(shot.pixelColor(x, y), QColor(255, 0, 0)))
            << shot.pixelColor(x, y).name().toStdString();
        EXPECT_TRUE(Near(shot.pixelColor(x, 20), QColor(128, 128, 128), 12))
            << shot.pixelColor(x, 20).name().toStdString();
    }
}

// A bad option value ends the viewer at once with its usage and exit code 2; a picture that
// cannot be written ends it with 1, naming the file and why.
TEST(OrbiskViewTest, BadOptionValuesAndUnwritablePicturesEndItWithTheReason)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString world = ColourPosts();
    const QString picture = folder.filePath(QStringLiteral("view.png"));
    struct Case {
        QStringList arguments;
        int exitCode;
        const char* says;
    };
    for (const Case& c : {
             Case { { "--screenshot", picture, "--after", "-1", world }, 2, "usage:" },
             Case { { "--screenshot", picture, "--after", "abc", world }, 2, "usage:" },
             Case { { "--screenshot", picture, "--after", "99999999999", world }, 2, "usage:" },
             Case { { "--screenshot", "", world }, 2, "usage:" },
             Case { { "--screenshot", "/proc/orbisk/view.png", "--after", "0", world }, 1,
                 "/proc/orbisk/view.png: No such file or directory" },
         }) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        QProcess view;
        view.start(ViewProgram(), c.arguments);
        ASSERT_TRUE(view.waitForFinished(60000));
        EXPECT_EQ(view.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(view.exitCode(), c.exitCode);
        const QString errors = QString::fromLocal8Bit(view.readAllStandardError());
        EXPECT_TRUE(errors.contains(QLatin1String(c.says))) << errors.toStdString();
        EXPECT_FALSE(QFile::exists(picture));
    }
}

} // namespace

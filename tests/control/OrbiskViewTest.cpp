#include "tests/support/RegistryStore.h"
#include "tests/support/TestPaths.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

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

// A line of text wider than a text bitmap may be at its size (360 letters) is drawn in the
// viewer's own form of text, a bitmap, at a lower resolution: from its start to the window's
// right edge, where it runs on, with no gap. The viewer reads a registry of its own, with the
// options as a new user has them.
using OrbiskViewTextTest = orbisk::test::RegistryStoreTest;

TEST_F(OrbiskViewTextTest, ALineWiderThanATextBitmapIsOnTheScreen)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QString line;
    for (int i = 0; i < 8; ++i)
        line += QLatin1String("The quick brown fox jumps over the lazy dog. ");
    const QString world = folder.filePath(QStringLiteral("line.wrl"));
    {
        QFile file(world);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("#VRML V2.0 utf8\nViewpoint { position 30 0 60 }\n"
                                  "Shape { geometry Text { string \"%1\" } }\n")
                       .arg(line)
                       .toUtf8());
    }
    const QString picture = folder.filePath(QStringLiteral("line.png"));
    QProcess view;
    view.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    view.start(ViewProgram(), { "--screenshot", picture, "--after", "0", world });
    ASSERT_TRUE(view.waitForFinished(60000));
    EXPECT_EQ(view.exitCode(), 0);
    const QImage shot(picture);
    ASSERT_FALSE(shot.isNull());
    QDir().mkpath(QString::fromStdString(orbisk::test::ImageDir()));
    shot.save(QString::fromStdString(orbisk::test::ImageDir() + "/orbisk-view-long-line.png"));

    // The columns with white ink in the view, above the bar at the foot and right of the
    // dashboard at the side.
    std::vector<bool> inked(size_t(shot.width()), false);
    for (int y = 0; y < shot.height() * 9 / 10; ++y) {
        for (int x = shot.width() / 16; x < shot.width(); ++x) {
            const QColor colour = shot.pixelColor(x, y);
            if (colour.red() + colour.green() + colour.blue() >= 450)
                inked[size_t(x)] = true;
        }
    }
    const int first = int(std::find(inked.begin(), inked.end(), true) - inked.begin());
    ASSERT_LT(first, shot.width() / 3) << "the line starts on the left";
    EXPECT_TRUE(inked[size_t(shot.width() - 2)]) << "the line runs on past the right edge";
    int bare = 0;
    for (int part = 0; part < 40; ++part) {
        const auto from = inked.begin() + first + (shot.width() - first) * part / 40;
        const auto to = inked.begin() + first + (shot.width() - first) * (part + 1) / 40;
        bare += std::find(from, to, true) == to ? 1 : 0;
    }
    EXPECT_EQ(bare, 0);
}

} // namespace

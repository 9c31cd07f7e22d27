/*
 * Checks the built content against a list of the paths the program asks for. The test gathers
 * worlds, information pages and pictures into one list, in deliberately mixed letter cases and
 * separators, then resolves each through ResolveContentPath. Pictures must also be readable as
 * images; for other files it is enough that they are found.
 */
#include "app/ContentPath.h"
#include "tests/support/TestPaths.h"

#include <QFileInfo>
#include <QImageReader>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

namespace orbisk::app {
namespace {

// Every file the windows read, spelt as they spell it, is found in the content the build makes.
TEST(ContentFilesTest, EveryPathTheWindowsReadResolvesInTheBuiltContent)
{
    const QString root = QString::fromStdString(orbisk::test::BuildPath("tindleblocks"));
    // Without built content the test is skipped, not failed, so a build that leaves the content
    // out still passes.
    if (!QFileInfo(root).isDir())
        GTEST_SKIP() << "the content is not built";
    QStringList paths = {
        "/TindleBlocks/Alphabet/Letters1/dw_anim_p.wrl",
        "/TindleBlocks/Vowels/vowel_animation/wh_anim_p.wrl",
        "/TindleBlocks/Phonemes/letters_ffb/lr_anim_p.wrl",
        "/TindleBlocks/common/Dart_Game/Fdg.wrl",
        "/TindleBlocks/Wyn/LS_003.wrl",
        "/TindleBlocks/Wyn/LS_004.wrl",
        "/Tindleblocks/Info/_1UserGuide.rtf",
        "/Tindleblocks/Info/_2GettingStarted.rtf",
        "/Tindleblocks/Info/_3TindleAlphabet.rtf",
        "/Tindleblocks/Info/_4AboutTindleVowels.rtf",
        "/Tindleblocks/Info/_5AboutTindlePhonemes.rtf",
        "/Tindleblocks/Info/_6AboutTindleTales.rtf",
        "/Tindleblocks/Info/_7Support.rtf",
    };
    for (const char* game : { "Vowels/Games/LS_005", "Vowels/Games/LS_006", "Vowels/Games/LS_007",
             "Phonemes/Games/LS_008", "Phonemes/Games/LS_009", "Phonemes/Games/LS_010" })
        paths << QStringLiteral("/TindleBlocks/") + game + ".wrl";
    // Each button needs two pictures, the plain one and the one with H added to its name.
    for (const char* button : { "btnPlay", "btnLeft", "btnRight", "btnClose", "btnCancel",
             "btnExit", "btnPrint", "btnOneStar", "btnTwoStars", "btnThreeStars" }) {
        paths << QStringLiteral("/Tindleblocks/bmps/") + button + ".bmp";
        paths << QStringLiteral("/Tindleblocks/bmps/") + button + "H.bmp";
    }
    for (const char* slider :
        { "imgSliderLeft.bmp", "imgSliderLefth.bmp", "imgSlider1.bmp", "imgSlider1h.bmp",
            "imgSlider2.bmp", "imgSlider2h.bmp", "imgSliderRight.bmp", "imgSliderRighth.bmp" }) {
        // The same picture is asked for under two spellings of the top folder, and both must
        // resolve.
        paths << QStringLiteral("/Tindleblocks/bmps/") + slider;
        paths << QStringLiteral("/tindleblocks/bmps/") + slider;
    }
    // The print page is listed with forward and with backward slashes, so both separators are
    // covered; the img picture of the same group is a separate file.
    for (const char* group : { "ABCD", "EFGH", "IJKL", "MNOP", "QRS", "TUVW", "XYZ" }) {
        paths << QStringLiteral("/Tindleblocks/Bmps/prnt") + group + ".bmp";
        paths << QStringLiteral("\\TindleBlocks\\Bmps\\prnt") + group + ".bmp";
        paths << QStringLiteral("/Tindleblocks/bmps/img") + group + ".bmp";
    }
    // Both ends of a range count: 3 to 4, 5 to 7 and 8 to 10 make eight games, each with an img
    // and a txt picture.
    const struct {
        const char* folder;
        int first;
        int last;
    } games[] = { { "/Tindleblocks/Wyn/", 3, 4 }, { "/Tindleblocks/Vowels/Games/", 5, 7 },
        { "/Tindleblocks/Phonemes/Games/", 8, 10 } };
    for (const auto& game : games) {
        for (int i = game.first; i <= game.last; ++i) {
            // Gives 003 for 3. The picture names have no underscore, as in imgLS003.bmp, while the
            // worlds above are spelt LS_003.wrl.
            const QString number = QStringLiteral("%1").arg(i, 3, 10, QLatin1Char('0'));
            paths << game.folder + QStringLiteral("imgLS") + number + ".bmp";
            paths << game.folder + QStringLiteral("txtLS") + number + ".bmp";
        }
    }
    for (const char* design : { "imgCube", "imgAlphabet", "imgVowels", "imgTwo", "imgLogo",
             "imgDart", "imgPrinter", "imgVolume", "iconTindleBlocks" })
        paths << QStringLiteral("/Tindleblocks/bmps/") + design + ".bmp";
    paths << QStringLiteral("/Tindleblocks/bmps/cursorHand.png");
    for (const QString& path : paths) {
        // Adds the path to any failure message, since the assertions below do not name it.
        SCOPED_TRACE(path.toStdString());
        const QString resolved = ResolveContentPath(root, path);
        // The first path that cannot be found ends the test, whereas an unreadable picture is
        // reported and the loop goes on.
        ASSERT_FALSE(resolved.isEmpty());
        if (resolved.endsWith(".bmp", Qt::CaseInsensitive) || resolved.endsWith(".png")) {
            EXPECT_TRUE(QImageReader(resolved).canRead());
        }
    }
}

} // namespace
} // namespace orbisk::app

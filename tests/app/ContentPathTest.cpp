/*
 * Tests how content paths are resolved, using small folder trees made in temporary directories.
 * They cover letter case, both separators, missing files and the program folder.
 */
#include "app/ContentPath.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace orbisk::app {
namespace {

// Opening for writing is enough to create an empty file.
void Touch(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

TEST(ContentPathTest, FindsFilesSpeltInOtherCasesWithEitherSeparator)
{
    QTemporaryDir root;
    // The two folders differ only in case, which needs a case-sensitive file system. A request for
    // bmps matches neither exactly, yet must find the button in BMPS.
    Touch(root.path() + "/TindleBlocks/BMPS/btnplayh.bmp");
    Touch(root.path() + "/TindleBlocks/Bmps/prntABCD.bmp");
    const QString play = root.path() + "/TindleBlocks/BMPS/btnplayh.bmp";
    struct Case {
        const char* relative;
        QString expected;
    };
    // An empty expected path means nothing is found: a missing file, or a path that climbs out
    // with two dots.
    for (const Case& c : { Case { "/Tindleblocks/bmps/btnPlayH.bmp", play },
             Case { "\\TINDLEBLOCKS\\bmps\\BTNPLAYH.BMP", play },
             Case { "/TindleBlocks//BMPS/./btnplayh.bmp", play },
             Case { "\\TindleBlocks\\Bmps\\prntABCD.bmp",
                 root.path() + "/TindleBlocks/Bmps/prntABCD.bmp" },
             Case { "/Tindleblocks/bmps/missing.bmp", QString() },
             Case { "/Tindleblocks/../../etc/passwd", QString() } }) {
        SCOPED_TRACE(c.relative);
        EXPECT_EQ(ResolveContentPath(root.path(), QString::fromLatin1(c.relative)), c.expected);
    }
}

TEST(ContentPathTest, PrefersTheExactSpellingAndNamesTheMissingFile)
{
    QTemporaryDir root;
    Touch(root.path() + "/Info/page.rtf");
    Touch(root.path() + "/INFO/page.rtf");
    EXPECT_EQ(ResolveContentPath(root.path(), "/INFO/page.rtf"), root.path() + "/INFO/page.rtf");
    // The trailing slash is dropped. ContentPath still names a missing file, with its separators
    // turned, where ResolveContentPath gives an empty string.
    SetProgramFolder(root.path() + "/");
    EXPECT_EQ(ProgramFolder(), root.path());
    EXPECT_EQ(ContentPath("\\Tindleblocks\\Gone.bmp"), root.path() + "/Tindleblocks/Gone.bmp");
}

} // namespace
} // namespace orbisk::app

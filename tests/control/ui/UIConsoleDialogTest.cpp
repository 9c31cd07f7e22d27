#include "control/ui/UIConsoleDialog.h"

#include "UITestSupport.h"
#include "control/ui/UIOptions.h"

#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace orbisk::control {
namespace {

constexpr std::string_view kKeyPath = "software\\Test\\Main";

// The console's lines among what went to the standard error stream (Qt's own notes left out).
std::string ConsoleLinesOf(const std::string& errors)
{
    std::string lines;
    std::istringstream stream(errors);
    for (std::string line; std::getline(stream, line);) {
        if (line.starts_with('['))
            lines += line + '\n';
    }
    return lines;
}

class UIConsoleDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::ClearSettingsStore();
        UIConsoleDialog::LoadConsoleRect(kKeyPath);
        UIConsoleDialog::AddRef();
        console = UIConsoleDialog::Instance();
        ASSERT_NE(console, nullptr);
    }
    void TearDown() override { UIConsoleDialog::Release(); }

    QByteArray SavedLog()
    {
        QString path = dir.filePath("console.log");
        EXPECT_TRUE(console->SaveToFile(path));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }

    QTemporaryDir dir;
    UIConsoleDialog* console = nullptr;
};

TEST_F(UIConsoleDialogTest, ListsSavesAndClearsLinesOfEverySeverity)
{
    EXPECT_FALSE(console->isVisible());
    UIConsoleDialog::AddMessage(1, "world loaded", false);
    UIConsoleDialog::AddMessage(3, "cannot open x.wrl", false);
    UIConsoleDialog::AddMessage(2, "draft header", false);
    UIConsoleDialog::AddMessage(7, "odd severity", false);
    EXPECT_FALSE(console->isVisible());
    ASSERT_EQ(console->GetLineCount(), 4);
    EXPECT_EQ(console->GetLineText(1), "cannot open x.wrl");
    EXPECT_EQ(console->GetLineSeverity(2), 2);
    EXPECT_EQ(UIConsoleDialog::GetHighestSeverity(), 7);
    EXPECT_EQ(SavedLog(),
        "[ Info] world loaded\r\n[Error] cannot open x.wrl\r\n[ Warn] draft header\r\n"
        "[ Info] odd severity\r\n");
    test::SaveScreenshot(console, "console");

    console->findChild<QPushButton*>("clearButton")->click();
    EXPECT_EQ(console->GetLineCount(), 0);
    EXPECT_EQ(UIConsoleDialog::GetHighestSeverity(), 0);
    UIConsoleDialog::AddMessage(2, "after clear", false);
    EXPECT_EQ(console->GetLastItem(), 0);
    EXPECT_EQ(SavedLog(), "[ Warn] after clear\r\n");
}

// A world that reports every frame goes on adding lines: the console keeps the newest, in order,
// and saves those.
TEST_F(UIConsoleDialogTest, KeepsTheNewestLinesOnly)
{
    constexpr int kPast = 25;
    for (int i = 0; i < UIConsoleDialog::kMaxLines + kPast; ++i)
        UIConsoleDialog::AddMessage(i % 3 + 1, "line " + std::to_string(i), false);
    ASSERT_EQ(console->GetLineCount(), UIConsoleDialog::kMaxLines);
    EXPECT_EQ(console->GetLineText(0), "line " + std::to_string(kPast));
    EXPECT_EQ(console->GetLineSeverity(0), kPast % 3 + 1);
    const int last = UIConsoleDialog::kMaxLines - 1;
    EXPECT_EQ(console->GetLineText(last), "line " + std::to_string(last + kPast));
    EXPECT_EQ(console->GetLastItem(), last);
    const QByteArray log = SavedLog();
    EXPECT_TRUE(log.startsWith("[ Warn] line 25\r\n[Error] line 26\r\n")) << log.left(60).data();
    EXPECT_EQ(log.count("\r\n"), UIConsoleDialog::kMaxLines);
}

// Long lines (a script printing a long string every frame) make the oldest go sooner: what the
// lines' texts take stays within the console's bound, the newest kept whole and in order.
TEST_F(UIConsoleDialogTest, KeepsTheNewestLinesWithinItsBytes)
{
    constexpr int kAdded = 1000;
    constexpr int kLength = 8000;
    const auto lineText = [](int i) {
        const std::string head = "line " + std::to_string(i) + " ";
        return head + std::string(kLength - head.size(), 'x');
    };
    for (int i = 0; i < kAdded; ++i)
        UIConsoleDialog::AddMessage(1, lineText(i), false);
    const int kept = int(UIConsoleDialog::kMaxTextBytes / (2 * kLength));
    ASSERT_EQ(console->GetLineCount(), kept);
    EXPECT_EQ(console->GetTextBytes(), qsizetype(kept) * 2 * kLength);
    for (int i = 0; i < kept; ++i) {
        ASSERT_EQ(console->GetLineText(i), lineText(kAdded - kept + i));
    }
    EXPECT_EQ(console->GetLastItem(), kept - 1);
    EXPECT_EQ(SavedLog().count("\r\n"), kept);
    console->OnClear();
    EXPECT_EQ(console->GetTextBytes(), 0);
}

// A line past the bound of one line shows its start and its length, in the list, on the standard
// error stream and in the saved log alike.
TEST_F(UIConsoleDialogTest, ALongLineIsShownByItsStartAndLength)
{
    const std::string printed = "\xC3\xA9" + std::string(131070, 'p');
    const std::string shown = printed.substr(0, 8000) + "... (131,071 characters)";
    testing::internal::CaptureStderr();
    UIConsoleDialog::AddMessage(3, printed, true);
    EXPECT_EQ(ConsoleLinesOf(testing::internal::GetCapturedStderr()), "[Error] " + shown + "\n");
    EXPECT_EQ(console->GetLineText(0), shown);
    EXPECT_EQ(SavedLog(), QByteArray("[Error] ") + QByteArray::fromStdString(shown) + "\r\n");
}

TEST_F(UIConsoleDialogTest, ASavedLogKeepsWholeLines)
{
    std::string longLine(1200, 'x');
    longLine += "end \xC3\xA9";
    UIConsoleDialog::AddMessage(3, longLine, false);
    EXPECT_EQ(SavedLog(), QByteArray("[Error] ") + QByteArray::fromStdString(longLine) + "\r\n");
}

TEST_F(UIConsoleDialogTest, ShowFlagBringsItUpAndCloseOrEscapeOnlyHide)
{
    UIConsoleDialog::AddMessage(2, "quiet", false);
    EXPECT_FALSE(UIConsoleDialog::IsConsoleVisible());
    UIConsoleDialog::AddMessage(3, "loud", true);
    EXPECT_TRUE(UIConsoleDialog::IsConsoleVisible());

    console->findChild<QPushButton*>("closeButton")->click();
    EXPECT_FALSE(UIConsoleDialog::IsConsoleVisible());
    UIConsoleDialog::Toggle();
    EXPECT_TRUE(UIConsoleDialog::IsConsoleVisible());
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(console, &escape);
    EXPECT_FALSE(UIConsoleDialog::IsConsoleVisible());
    EXPECT_EQ(console->GetLineCount(), 2);
}

TEST_F(UIConsoleDialogTest, TabMovesForwardAndShiftTabBack)
{
    UIConsoleDialog::Show(true);
    auto* clear = console->findChild<QPushButton*>("clearButton");
    auto* save = console->findChild<QPushButton*>("saveButton");
    clear->setFocus();
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QApplication::sendEvent(console->focusWidget(), &tab);
    EXPECT_EQ(console->focusWidget(), save);
    QKeyEvent backTab(QEvent::KeyPress, Qt::Key_Backtab, Qt::ShiftModifier);
    QApplication::sendEvent(console->focusWidget(), &backTab);
    EXPECT_EQ(console->focusWidget(), clear);
}

TEST_F(UIConsoleDialogTest, ButtonsSitInTheBottomRowInOrder)
{
    UIConsoleDialog::Show(true);
    console->resize(500, 220);
    auto* clear = console->findChild<QPushButton*>("clearButton");
    auto* save = console->findChild<QPushButton*>("saveButton");
    auto* close = console->findChild<QPushButton*>("closeButton");
    EXPECT_LT(clear->x(), save->x());
    EXPECT_LT(save->x(), close->x());
    EXPECT_EQ(clear->y(), close->y());
    EXPECT_LT(close->geometry().right(), 500);
    EXPECT_LT(close->geometry().bottom(), 220);
}

// The last control going while the console's Save To File dialog is up (its program ends) takes
// the dialog with the console, and the console's rectangle is stored.
TEST(UIConsoleDialogLifeTest, TheLastReleaseUnderTheSaveDialogTakesTheDialogWithTheConsole)
{
    test::ClearSettingsStore();
    UIConsoleDialog::LoadConsoleRect(kKeyPath);
    UIConsoleDialog::AddRef();
    UIConsoleDialog* console = UIConsoleDialog::Instance();
    console->setGeometry(40, 50, 420, 180);
    QPointer<QWidget> dialog;
    test::WithNextModal([&](QWidget* modal) {
        dialog = modal;
        UIConsoleDialog::Release();
    });
    console->OnSaveToFile();
    EXPECT_EQ(UIConsoleDialog::Instance(), nullptr);
    EXPECT_TRUE(dialog.isNull());
    EXPECT_EQ(Registry::GetString(RegistryRoot::CurrentUser, kKeyPath, "ConsoleLeft"), "40");
}

TEST(UIConsoleDialogLifeTest, TheLastReleaseStoresTheRectangleAndTheNextConsoleTakesIt)
{
    test::ClearSettingsStore();
    UIConsoleDialog::LoadConsoleRect(kKeyPath);
    UIConsoleDialog::AddRef();
    UIConsoleDialog::AddRef();
    UIConsoleDialog::Instance()->setGeometry(40, 50, 420, 180);
    UIConsoleDialog::AddMessage(1, "kept", false);
    UIConsoleDialog::Release();
    ASSERT_NE(UIConsoleDialog::Instance(), nullptr);
    UIConsoleDialog::Release();
    EXPECT_EQ(UIConsoleDialog::Instance(), nullptr);
    EXPECT_EQ(Registry::GetString(RegistryRoot::CurrentUser, kKeyPath, "ConsoleLeft"), "40");
    EXPECT_EQ(Registry::GetString(RegistryRoot::CurrentUser, kKeyPath, "ConsoleBottom"), "230");

    // Nothing exists to take lines now: they go to the error stream, and nothing breaks.
    UIConsoleDialog::AddMessage(3, "nobody listens", true);
    UIConsoleDialog::Show(true);
    EXPECT_FALSE(UIConsoleDialog::IsConsoleVisible());
    EXPECT_EQ(UIConsoleDialog::GetHighestSeverity(), 0);

    UIConsoleDialog::SetConsoleRect({});
    UIConsoleDialog::LoadConsoleRect(kKeyPath);
    UIConsoleDialog::AddRef();
    EXPECT_EQ(UIConsoleDialog::Instance()->geometry(), QRect(40, 50, 420, 180));
    EXPECT_EQ(UIConsoleDialog::Instance()->GetLineCount(), 0);
    UIConsoleDialog::Release();
}

TEST(UIConsoleDialogLifeTest, ARectangleBeyondTheRightOrBottomEdgeComesBack)
{
    QRect screen = QApplication::primaryScreen()->geometry();
    test::ClearSettingsStore();
    UIConsoleDialog::SetConsoleRect(QRect(screen.width() + 100, screen.height() - 50, 300, 200));
    UIConsoleDialog::AddRef();
    QRect placed = UIConsoleDialog::Instance()->geometry();
    EXPECT_EQ(placed.x() + placed.width(), screen.width());
    EXPECT_EQ(placed.y() + placed.height(), screen.height());
    UIConsoleDialog::Release();
    UIConsoleDialog::SetConsoleRect({});
}

// What a save of the settings loses is not lost without a word: the console comes up, and it and
// the standard error stream say once which file it was and what became of it, however many saves
// meet it. A file that cannot be written loses the settings; a file with lines that could not be
// read is written all the same, without those lines.
TEST(UIConsoleDialogLifeTest, WhatASaveOfTheSettingsLosesIsReportedOnce)
{
    const QByteArray store = qgetenv("ORBISK_REGISTRY");
    QTemporaryDir folder;
    const QString blocked = folder.filePath(QStringLiteral("blocked.ini"));
    ASSERT_TRUE(QDir().mkpath(blocked));
    const QString corrupt = folder.filePath(QStringLiteral("corrupt.ini"));
    struct Case {
        QString path;
        QByteArray text;
        RegistrySave saved;
        std::string line;
    };
    for (const Case& c : {
             Case { blocked, {}, RegistrySave::NotWritten,
                 "The settings could not be saved to " + blocked.toStdString()
                     + ": Is a directory" },
             Case { corrupt, QByteArray("[HKEY_CURRENT_USER]\n\x01\x02\xff junk\n[broken\n"),
                 RegistrySave::WrittenDroppingUnreadableLines,
                 "The settings file " + corrupt.toStdString()
                     + " had lines that could not be read; they were dropped when the settings "
                       "were saved" },
         }) {
        SCOPED_TRACE(c.line);
        if (!c.text.isEmpty()) {
            QFile file(c.path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.text);
        }
        qputenv("ORBISK_REGISTRY", c.path.toUtf8());
        UIConsoleDialog::SetConsoleRect(QRect(10, 20, 300, 200));
        UIConsoleDialog::AddRef();
        EXPECT_FALSE(UIConsoleDialog::IsConsoleVisible());
        testing::internal::CaptureStderr();
        UIConsoleDialog::ReportSettingsSave(UIOptions().SaveToRegistry(kKeyPath));
        UIConsoleDialog::SaveConsoleRect(kKeyPath);
        UIConsoleDialog::ReportSettingsSave(c.saved);
        const std::string errors = testing::internal::GetCapturedStderr();

        const UIConsoleDialog* console = UIConsoleDialog::Instance();
        int listed = 0;
        for (int i = 0; i < console->GetLineCount(); ++i)
            listed += console->GetLineText(i) == c.line;
        EXPECT_EQ(listed, 1);
        EXPECT_TRUE(UIConsoleDialog::IsConsoleVisible());
        EXPECT_EQ(ConsoleLinesOf(errors), "[ Warn] " + c.line + "\n") << errors;
        UIConsoleDialog::Release();
    }
    // The file was written, with the options and without the lines it could not read.
    QFile written(corrupt);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray text = written.readAll();
    EXPECT_FALSE(text.contains("junk")) << text.toStdString();
    EXPECT_TRUE(text.contains("Test\\Main\\Joystick=")) << text.toStdString();
    qputenv("ORBISK_REGISTRY", store);
    UIConsoleDialog::SetConsoleRect({});
}

// A warning or an error that brings the console up goes to the standard error stream too, for a
// user who started the program from a terminal; the saved console says which lines went there.
TEST_F(UIConsoleDialogTest, LinesThatBringItUpGoToStandardErrorUnlessTheyOnlyInform)
{
    struct Case {
        int severity;
        bool show;
        bool printed;
    };
    const Case cases[] = {
        { 3, true, true },
        { 2, true, true },
        { 1, true, false },
        { 3, false, false },
        { 2, false, false },
    };
    testing::internal::CaptureStderr();
    for (const Case& c : cases)
        UIConsoleDialog::AddMessage(c.severity,
            "severity " + std::to_string(c.severity) + (c.show ? " shown" : " quiet"), c.show);
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(ConsoleLinesOf(errors), "[Error] severity 3 shown\n[ Warn] severity 2 shown\n");
    ASSERT_EQ(console->GetLineCount(), int(std::size(cases)));
    for (int i = 0; i < console->GetLineCount(); ++i) {
        SCOPED_TRACE(console->GetLineText(i));
        EXPECT_EQ(console->IsLinePrinted(i), cases[i].printed);
    }
}

} // namespace
} // namespace orbisk::control

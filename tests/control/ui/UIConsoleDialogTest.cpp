#include "control/ui/UIConsoleDialog.h"

#include "UITestSupport.h"
#include "control/ui/UIOptions.h"

#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace orbisk::control {
namespace {

constexpr std::string_view kKeyPath = "software\\Test\\Main";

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

// Settings that cannot be saved are not lost without a word: the console and the standard error
// stream say once which file could not be written and why, however many saves fail.
TEST(UIConsoleDialogLifeTest, SettingsThatCannotBeSavedAreReportedOnce)
{
    const QByteArray store = qgetenv("ORBISK_REGISTRY");
    QTemporaryDir folder;
    const QString blocked = folder.filePath(QStringLiteral("registry.ini"));
    ASSERT_TRUE(QDir().mkpath(blocked));
    qputenv("ORBISK_REGISTRY", blocked.toUtf8());
    UIConsoleDialog::SetConsoleRect(QRect(10, 20, 300, 200));
    UIConsoleDialog::AddRef();
    testing::internal::CaptureStderr();
    UIConsoleDialog::SaveConsoleRect(kKeyPath);
    UIConsoleDialog::SaveConsoleRect(kKeyPath);
    EXPECT_FALSE(UIOptions().SaveToRegistry(kKeyPath));
    const std::string errors = testing::internal::GetCapturedStderr();

    const std::string line
        = "The settings could not be saved to " + blocked.toStdString() + ": Is a directory";
    const UIConsoleDialog* console = UIConsoleDialog::Instance();
    int listed = 0;
    for (int i = 0; i < console->GetLineCount(); ++i)
        listed += console->GetLineText(i) == line;
    EXPECT_EQ(listed, 1);
    const size_t first = errors.find(line);
    EXPECT_NE(first, std::string::npos) << errors;
    EXPECT_EQ(errors.find(line, first + 1), std::string::npos) << errors;
    UIConsoleDialog::Release();
    qputenv("ORBISK_REGISTRY", store);
    UIConsoleDialog::SetConsoleRect({});
}

} // namespace
} // namespace orbisk::control

#include "control/HostServices.h"

#include "ControlTestSupport.h"
#include "control/OrbiskModule.h"
#include "control/ui/UIAboutDialog.h"
#include "control/ui/UIConsoleDialog.h"
#include "control/ui/UIOptions.h"
#include "control/ui/UIStrings.h"
#include "control/ui/UIWindow.h"
#include "control/view/UIViewWindow.h"
#include "tests/support/TestPaths.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace orbisk::control::test {
namespace {

// The help pages the build copied into the build tree.
std::string BuildHelpDirectory()
{
    return orbisk::test::BuildPath("control/help");
}

using ForegroundTest = ControlTest;
using HelpTest = ControlTest;

// The program is heard while it is the active application: the window that stands for it is the
// control's window whether that window, a dialog of the program or nothing of the program is
// active.
TEST_F(ForegroundTest, TheControlsWindowStandsForTheProgramWhileAnyOfItsWindowsIsActive)
{
    RefPtr<COrbiskCtrl> control = MakeControl();
    QWidget page;
    page.resize(160, 120);
    ASSERT_TRUE(control->CreateControlWindow(&page, QRect(0, 0, 160, 120)));
    page.show();
    QDialog dialog;
    dialog.resize(100, 80);
    dialog.show();
    QWidget otherPage;
    otherPage.show();
    ControlHost* host = GetControlHost();
    ASSERT_NE(host, nullptr);

    struct Case {
        const char* what;
        QWidget* active;
        WindowHandle front;
    };
    for (const Case& c : { Case { "the control's page", &page, &page },
             Case { "a dialog without a control", &dialog, &page },
             Case { "another window without a control", &otherPage, &page },
             Case { "the page again", &page, &page } }) {
        SCOPED_TRACE(c.what);
        QApplication::setActiveWindow(c.active);
        EXPECT_EQ(QApplication::activeWindow(), c.active);
        EXPECT_EQ(host->GetForegroundWindow(), c.front);
    }
    // With a window manager, no active window means another application is in front.
    ASSERT_TRUE(HasWindowManager());
    QApplication::setActiveWindow(nullptr);
    EXPECT_EQ(host->GetForegroundWindow(), nullptr);

    // A control's page that is hidden does not stand for the program.
    page.hide();
    QApplication::setActiveWindow(&dialog);
    EXPECT_NE(host->GetForegroundWindow(), &page);
    control->DestroyControlWindow();
}

// The programs that open pages, as the test sets them: the search path holds only a folder of the
// test's own and no browser is named, until the test puts a stand-in there or names one. A
// stand-in notes its arguments, one line per call.
class PageOpeners {
public:
    explicit PageOpeners(const std::filesystem::path& folder)
        : m_folder(folder)
    {
        for (const char* name : { "PATH", "BROWSER", "DEFAULT_BROWSER" }) {
            const char* value = std::getenv(name);
            m_saved.push_back({ name, value ? std::optional<std::string>(value) : std::nullopt });
            unsetenv(name);
        }
        std::filesystem::create_directories(m_folder);
        setenv("PATH", m_folder.c_str(), 1);
    }
    ~PageOpeners()
    {
        for (const auto& [name, value] : m_saved) {
            if (value)
                setenv(name, value->c_str(), 1);
            else
                unsetenv(name);
        }
    }

    // A stand-in program of that name in the folder on the search path; answers its path.
    std::string StandIn(const char* name) const
    {
        const std::filesystem::path program = m_folder / name;
        std::ofstream(program) << "#!/bin/sh\necho \"$*\" >>'" << (m_folder / "opened").string()
                               << "'\n";
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
        return program.string();
    }

    // What the stand-ins were handed, one call a line.
    QStringList Opened() const
    {
        QFile file(QString::fromStdString((m_folder / "opened").string()));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private:
    std::filesystem::path m_folder;
    std::vector<std::pair<const char*, std::optional<std::string>>> m_saved;
};

QAction* FindAction(QMenu* menu, const QString& text)
{
    for (QAction* action : menu->actions()) {
        if (action->text().startsWith(text))
            return action;
    }
    return nullptr;
}

// What a reader of the help finds: F1 in the view and the menu's Help Index open the index page
// of the help folder, and that page is on disk with the pages it links to.
TEST_F(HelpTest, F1AndTheHelpMenuOpenTheHelpIndexOnDisk)
{
    RefPtr<COrbiskCtrl> control = MakeControl();
    QWidget page;
    page.resize(320, 240);
    ASSERT_TRUE(control->CreateControlWindow(&page, QRect(0, 0, 320, 240)));
    page.show();
    UIViewWindow* view = page.findChild<UIViewWindow*>();
    ASSERT_NE(view, nullptr);
    // The build tree's copy of the pages, since the control runs from the build tree.
    EXPECT_EQ(DefaultHelpDirectory(), BuildHelpDirectory());
    EXPECT_EQ(HelpDirectory(), BuildHelpDirectory());
    PageOpeners openers(m_directory / "openers");
    openers.StandIn("xdg-open");

    qsizetype seen = 0;
    auto expectIndexOpened = [&] {
        ASSERT_TRUE(RunUntil([&] { return openers.Opened().size() > seen; }, 5000));
        const QUrl url(openers.Opened().at(seen++));
        EXPECT_TRUE(url.isLocalFile()) << url.toString().toStdString();
        QFile index(url.toLocalFile());
        EXPECT_EQ(
            url.toLocalFile(), QString::fromStdString(BuildHelpDirectory() + "/helpindex.html"));
        ASSERT_TRUE(index.open(QIODevice::ReadOnly)) << url.toString().toStdString();
        const QString text = QString::fromUtf8(index.readAll());
        EXPECT_TRUE(text.contains("<title>Orbisk Help: Help index</title>"));
        for (const char* linked : { "moving.html", "dashboard.html", "menu.html", "options.html",
                 "keyboard.html", "console.html" }) {
            EXPECT_TRUE(text.contains(linked)) << linked;
            EXPECT_TRUE(QFile::exists(QString::fromStdString(BuildHelpDirectory() + "/" + linked)))
                << linked;
        }
    };

    QTest::keyClick(view, Qt::Key_F1);
    expectIndexOpened();

    // The right button's menu, Help, Help Index, by the pointer.
    QTest::mouseClick(view, Qt::RightButton, {}, QPoint(100, 100));
    ASSERT_TRUE(RunUntil([] { return QApplication::activePopupWidget() != nullptr; }, 5000));
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    QAction* help = FindAction(menu, "&Help");
    ASSERT_NE(help, nullptr);
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(help).center());
    ASSERT_TRUE(RunUntil([&] { return help->menu()->isVisible(); }, 5000));
    QAction* index = FindAction(help->menu(), "&Help Index");
    ASSERT_NE(index, nullptr);
    QTest::mouseClick(
        help->menu(), Qt::LeftButton, {}, help->menu()->actionGeometry(index).center());
    expectIndexOpened();
    EXPECT_EQ(openers.Opened().size(), seen);
    control->DestroyControlWindow();
}

// Presses F1 in a control's view and the About box's home-page button.
void OpenTheHelpIndexAndTheHomePage(COrbiskCtrl& control, QWidget& page)
{
    UIViewWindow* view = page.findChild<UIViewWindow*>();
    UIWindow* window = nullptr;
    for (QWidget* child : page.findChildren<QWidget*>())
        window = window ? window : dynamic_cast<UIWindow*>(child);
    ASSERT_NE(view, nullptr);
    ASSERT_NE(window, nullptr);
    QTest::keyClick(view, Qt::Key_F1);
    // The box is modal: its button is pressed from inside its own loop.
    bool pressed = false;
    QTimer::singleShot(0, [&] {
        auto* about = dynamic_cast<UIAboutDialog*>(QApplication::activeModalWidget());
        if (!about)
            return;
        QAbstractButton* button = about->GetHomePageButton();
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        pressed = true;
        about->accept();
    });
    window->ShowAbout();
    ASSERT_TRUE(pressed);
}

// Where nothing opens pages (no opener, a $BROWSER that is not there), F1 and the About box's
// home-page button each bring the console up with the address that could not be opened, and say
// it on standard error, instead of doing nothing.
TEST_F(HelpTest, APageNothingCouldOpenBringsTheConsoleUpWithItsAddress)
{
    PageOpeners noOpeners(m_directory / "empty-path");
    setenv("BROWSER", "/nonexistent/firefox", 1);
    RefPtr<COrbiskCtrl> control = MakeControl();
    QWidget page;
    page.resize(320, 240);
    ASSERT_TRUE(control->CreateControlWindow(&page, QRect(0, 0, 320, 240)));
    page.show();
    ASSERT_NE(UIConsoleDialog::Instance(), nullptr);
    EXPECT_FALSE(UIConsoleDialog::IsConsoleVisible());
    testing::internal::CaptureStderr();
    OpenTheHelpIndexAndTheHomePage(*control, page);
    const std::string index = BuildHelpDirectory() + "/helpindex.html";
    const std::string home = LoadUIString(kStrHomePageUrl);
    // The home page's server is asked about it first, for up to five seconds.
    const bool listed = RunUntil([&] { return ConsoleHas(index) && ConsoleHas(home); }, 20000);
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(listed);
    EXPECT_TRUE(UIConsoleDialog::IsConsoleVisible());
    for (const std::string& address : { "file://" + index, home })
        EXPECT_NE(errors.find("[ Warn] No program on this desktop could open " + address),
            std::string::npos)
            << errors;
    control->DestroyControlWindow();
}

// Without the desktop's opener, a local help page and a web page alike open through the programs
// $BROWSER names, in turn: the first that starts takes the address where its "%s" is.
TEST_F(HelpTest, WithoutTheDesktopsOpenerEveryPageOpensThroughTheNamedBrowser)
{
    PageOpeners openers(m_directory / "openers");
    const std::string browser = openers.StandIn("browser");
    setenv("BROWSER", ("no-such-browser:" + browser + " --new-window %s").c_str(), 1);
    RefPtr<COrbiskCtrl> control = MakeControl();
    QWidget page;
    page.resize(320, 240);
    ASSERT_TRUE(control->CreateControlWindow(&page, QRect(0, 0, 320, 240)));
    page.show();
    OpenTheHelpIndexAndTheHomePage(*control, page);
    // The home page's server is asked about it first, for up to five seconds.
    ASSERT_TRUE(RunUntil([&] { return openers.Opened().size() >= 2; }, 20000))
        << openers.Opened().join(' ').toStdString();
    QStringList opened = openers.Opened();
    opened.sort();
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(QUrl(opened[0].section(' ', 1)).toLocalFile(),
        QString::fromStdString(BuildHelpDirectory() + "/helpindex.html"))
        << opened[0].toStdString();
    EXPECT_EQ(opened[1], "--new-window " + QString::fromStdString(LoadUIString(kStrHomePageUrl)));
    control->DestroyControlWindow();
}

} // namespace
} // namespace orbisk::control::test

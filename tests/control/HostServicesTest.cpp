#include "control/HostServices.h"

#include "ControlTestSupport.h"
#include "control/OrbiskModule.h"
#include "control/ui/UIAboutDialog.h"
#include "control/ui/UIConsoleDialog.h"
#include "control/ui/UIOptions.h"
#include "control/ui/UIStrings.h"
#include "control/ui/UIWindow.h"
#include "control/view/UIViewWindow.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QFile>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <cstdlib>
#include <optional>

namespace orbisk::control::test {
namespace {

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

// Catches what the program hands the desktop's URL opener.
class OpenedUrls : public QObject {
    Q_OBJECT
public:
    OpenedUrls() { QDesktopServices::setUrlHandler("file", this, "Open"); }
    ~OpenedUrls() override { QDesktopServices::unsetUrlHandler("file"); }
    QList<QUrl> urls;
public slots:
    void Open(const QUrl& url) { urls.push_back(url); }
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
    EXPECT_EQ(DefaultHelpDirectory(), ORBISK_BUILD_HELP_DIR);
    EXPECT_EQ(HelpDirectory(), ORBISK_BUILD_HELP_DIR);
    OpenedUrls opened;

    auto expectIndexOpened = [&] {
        ASSERT_TRUE(RunUntil([&] { return !opened.urls.isEmpty(); }, 5000));
        const QUrl url = opened.urls.takeFirst();
        EXPECT_TRUE(url.isLocalFile()) << url.toString().toStdString();
        QFile index(url.toLocalFile());
        EXPECT_EQ(url.toLocalFile(), QStringLiteral(ORBISK_BUILD_HELP_DIR "/helpindex.html"));
        ASSERT_TRUE(index.open(QIODevice::ReadOnly)) << url.toString().toStdString();
        const QString text = QString::fromUtf8(index.readAll());
        EXPECT_TRUE(text.contains("<title>Orbisk Help: Help index</title>"));
        for (const char* linked : { "moving.html", "dashboard.html", "menu.html", "options.html",
                 "keyboard.html", "console.html" }) {
            EXPECT_TRUE(text.contains(linked)) << linked;
            EXPECT_TRUE(QFile::exists(QStringLiteral(ORBISK_BUILD_HELP_DIR "/") + linked))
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
    EXPECT_TRUE(opened.urls.isEmpty());
    control->DestroyControlWindow();
}

// Whether a console line holds the text.
bool ConsoleHas(std::string_view text)
{
    const UIConsoleDialog* console = UIConsoleDialog::Instance();
    for (int i = 0; console && i < console->GetLineCount(); ++i) {
        if (console->GetLineText(i).find(text) != std::string::npos)
            return true;
    }
    return false;
}

// A desktop without any program that opens pages: the search path holds nothing, and no
// browser is named.
class NoUrlOpeners {
public:
    explicit NoUrlOpeners(const std::filesystem::path& emptyFolder)
    {
        for (const char* name : { "PATH", "BROWSER", "DEFAULT_BROWSER" }) {
            const char* value = std::getenv(name);
            m_saved.push_back({ name, value ? std::optional<std::string>(value) : std::nullopt });
            unsetenv(name);
        }
        std::filesystem::create_directories(emptyFolder);
        setenv("PATH", emptyFolder.c_str(), 1);
    }
    ~NoUrlOpeners()
    {
        for (const auto& [name, value] : m_saved) {
            if (value)
                setenv(name, value->c_str(), 1);
            else
                unsetenv(name);
        }
    }

private:
    std::vector<std::pair<const char*, std::optional<std::string>>> m_saved;
};

// Where nothing opens pages, F1 and the About box's home-page button each leave a console line
// with the address that could not be opened, instead of doing nothing.
TEST_F(HelpTest, APageNothingCouldOpenIsAConsoleLineWithItsAddress)
{
    NoUrlOpeners noOpeners(m_directory / "empty-path");
    RefPtr<COrbiskCtrl> control = MakeControl();
    QWidget page;
    page.resize(320, 240);
    ASSERT_TRUE(control->CreateControlWindow(&page, QRect(0, 0, 320, 240)));
    page.show();
    UIViewWindow* view = page.findChild<UIViewWindow*>();
    UIWindow* window = nullptr;
    for (QWidget* child : page.findChildren<QWidget*>())
        window = window ? window : dynamic_cast<UIWindow*>(child);
    ASSERT_NE(view, nullptr);
    ASSERT_NE(window, nullptr);
    ASSERT_NE(UIConsoleDialog::Instance(), nullptr);

    const std::string index = std::string(ORBISK_BUILD_HELP_DIR) + "/helpindex.html";
    QTest::keyClick(view, Qt::Key_F1);
    EXPECT_TRUE(RunUntil([&] { return ConsoleHas(index); }, 5000)) << index;

    // The box is modal: its button is pressed from inside its own loop.
    const std::string home = LoadUIString(kStrHomePageUrl);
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
    EXPECT_TRUE(RunUntil([&] { return ConsoleHas(home); }, 5000)) << home;
    control->DestroyControlWindow();
}

} // namespace
} // namespace orbisk::control::test

#include "HostServicesTest.moc"

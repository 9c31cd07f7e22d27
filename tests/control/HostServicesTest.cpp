#include "control/HostServices.h"

#include "ControlTestSupport.h"
#include "control/OrbiskModule.h"
#include "control/ui/UIOptions.h"
#include "control/view/UIViewWindow.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QFile>
#include <QMenu>
#include <QTest>
#include <QUrl>
#include <QWidget>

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

} // namespace
} // namespace orbisk::control::test

#include "HostServicesTest.moc"

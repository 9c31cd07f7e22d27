/*
 * Builds the main window: its menu bar, the viewer control in its client area and the link from
 * that control to the shared module state. A viewer factory has to be registered through
 * SetViewerControlFactory before the window creates its controls, because CreateViewerControl
 * treats a missing factory as fatal. CreateControls publishes the control's automation interface
 * in Mod().viewer, and Form_Load then hands that interface to InitBrowser, which fills the browser
 * and object factory. Form_Resize keeps the viewer centred, and DestroyViewer takes back the
 * shared reference before the control goes.
 */
#include "app/MainWindow.h"

#include "app/ActivityDialogs.h"
#include "app/ColoringBook.h"
#include "app/ExitAbout.h"
#include "app/InfoPages.h"
#include "app/LevelPages.h"
#include "app/ModMain.h"
#include "app/StartupWindows.h"
#include "app/VolumeWindow.h"
#include "app/WebPageWindow.h"
#include "app/Windows.h"
#include "platform/com/ComTypes.h"

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QMenuBar>

namespace orbisk::app {

namespace {

// Holding the factory in a function-local static means it is constructed on first use, whatever
// the order in which other globals start.
ViewerControlFactory& Factory()
{
    static ViewerControlFactory factory;
    return factory;
}

} // namespace

void SetViewerControlFactory(ViewerControlFactory factory)
{
    Factory() = std::move(factory);
}

std::unique_ptr<ViewerControl> CreateViewerControl(QWidget* parent)
{
    // An unset factory tests false and ends here with a clear message instead of being called
    // empty.
    if (!Factory())
        RaiseFatalError(QStringLiteral("The viewer control is not available."));
    auto control = Factory()(parent, kMainViewerState);
    // A control without an automation interface counts as a failure too, since CreateControls
    // stores that interface for SetWorld and InitBrowser to call.
    if (!control || !control->Automation())
        RaiseFatalError(QStringLiteral("The viewer control could not be created."));
    return control;
}

FrmMain::FrmMain()
    : Form(QStringLiteral("frmMain"), FormFrame::Sizable)
{
    setWindowTitle(QStringLiteral("TindleBlocks"));
    setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    const QPixmap icon = DesignPicture(QStringLiteral("/Tindleblocks/bmps/iconTindleBlocks.bmp"),
        QSize(32, 32), QStringLiteral("T"));
    setWindowIcon(QIcon(icon));
    SetFullScreen(true);
    BuildMenu();
}

FrmMain::~FrmMain()
{
    DestroyViewer();
}

// The shared reference is dropped first, so that Mod().viewer does not keep pointing at a control
// whose owner is gone. Calling it again is harmless: the destructor repeats it on empty pointers.
void FrmMain::DestroyViewer()
{
    Mod().viewer = nullptr;
    m_orbisk1.reset();
}

void FrmMain::BuildMenu()
{
    m_menuBar = new QMenuBar(this);
    // The action itself is the context object of the connection, so the connection ends when the
    // menu item is destroyed.
    auto add = [](QMenu* menu, const QString& caption, std::function<void()> action,
                   QKeySequence shortcut = {}) {
        QAction* item = menu->addAction(caption);
        item->setShortcut(shortcut);
        QObject::connect(item, &QAction::triggered, item, std::move(action));
        return item;
    };
    QMenu* information = m_menuBar->addMenu(QStringLiteral("&Information"));
    information->setObjectName(QStringLiteral("tindleBlocksMenu"));
    QMenu* gettingStarted = information->addMenu(QStringLiteral("Getting Started"));
    add(
        gettingStarted, QStringLiteral("TindleBlocks"),
        [] { frmInfo(InfoPage::GettingStarted1).Show(); }, QKeySequence(Qt::Key_F1));
    add(
        gettingStarted, QStringLiteral("TindleVowels"),
        [] { frmInfo(InfoPage::TindleVowels).Show(); }, QKeySequence(Qt::Key_F2));
    add(
        gettingStarted, QStringLiteral("TindlePhonemes"),
        [] { frmInfo(InfoPage::TindlePhonemes).Show(); }, QKeySequence(Qt::Key_F3));
    add(information, QStringLiteral("User Guide"), [] { frmInfo(InfoPage::UserGuide).Show(); });
    add(information, QStringLiteral("TindleAlphabet"),
        [] { frmInfo(InfoPage::TindleAlphabet).Show(); });
    information->addSeparator();
    add(information, QStringLiteral("TindleTales"), [] { frmInfo(InfoPage::TindleTales).Show(); });
    add(information, QStringLiteral("Support"), [] { frmInfo(InfoPage::Support).Show(); });
    add(information, QStringLiteral("Credits"), [] { frmAboutTB().ShowModal(); });
    information->addSeparator();
    add(information, QStringLiteral("TindleTales Home Page"), [] {
        // Unlike the neighbouring entries, which go through accessor functions, each click makes a
        // new browser window; its address is set before it is shown.
        auto* browser = new FrmBrowser();
        browser->StartingAddress = QString::fromLatin1(kHomePageAddress);
        browser->Show();
    });

    QMenu* learn = m_menuBar->addMenu(QStringLiteral("Play and Learn"));
    add(learn, QStringLiteral("TindleBlocks"), [] { frmLevel1().Show(); });
    add(learn, QStringLiteral("TindleVowels"), [] { frmLevel2().Show(); });
    add(learn, QStringLiteral("TindlePhonemes"), [] { frmLevel3().Show(); });

    QMenu* print = m_menuBar->addMenu(QStringLiteral("Coloring Book"));
    add(print, QStringLiteral("Print the Alphabet"), [] { frmColoringBook().Show(); });

    QMenu* sound = m_menuBar->addMenu(QStringLiteral("Volume"));
    add(sound, QStringLiteral("Set Volume"), [] { frmVolume().ShowModal(); });

    QMenu* file = m_menuBar->addMenu(QStringLiteral("Exit"));
    add(file, QStringLiteral("E&xit"), [] { frmExit().ShowModal(); });
}

QRect FrmMain::ClientRect() const
{
    // The menu bar is still null until the constructor reaches BuildMenu, and then the whole
    // window is the client area. Form_Resize uses the same size hint for the bar's height, so the
    // two agree.
    const int top = m_menuBar ? m_menuBar->sizeHint().height() : 0;
    return rect().adjusted(0, top, 0, 0);
}

void FrmMain::CreateControls()
{
    m_orbisk1 = CreateViewerControl(Client());
    m_orbisk1->Widget()->setObjectName(QStringLiteral("Orbisk1"));
    // This is only the starting place; Form_Resize computes a new one from the client size. The
    // width and height match those CreateOrbiskViewer activates its control with.
    Move(m_orbisk1->Widget(), 1230, 390, 6990, 5220);
    m_orbisk1->Widget()->show();
    Mod().viewer = m_orbisk1->Automation();
}

void FrmMain::Form_Load()
{
    // Pending events are handled for 2001 rounds before the browser object is requested.
    for (int i = 0; i <= 2000; ++i)
        DoEvents();
    (void)InitBrowser(Mod().viewer.Get(), Mod().browser, Mod().objectFactory);
    if (!Mod().started)
        frmSplash().Show();
}

void FrmMain::Form_Resize()
{
    if (m_menuBar)
        m_menuBar->setGeometry(0, 0, width(), m_menuBar->sizeHint().height());
    // Before the program has started, the splash window is left to Form_Load.
    if (Mod().started) {
        if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) {
            frmSplash().setVisible(false);
        } else {
            frmSplash().setVisible(true);
            Show();
        }
    }
    const float sh = static_cast<float>(ScaleHeight());
    const float sw = static_cast<float>(ScaleWidth());
    // The height is two thirds of the client height and the width 1.44 times that. With a client
    // area 12000 wide and 9000 high, h is about 6000 and w about 8640, which puts the left edge at
    // 1680 and the top at 1500. The client width affects the position but not the size.
    const float h = (1000.0f / 1500.0f) * sh;
    const float w = (1440.0f / 2160.0f) * sh * 1.44f;
    const float l = sw / 2 - w / 2;
    const float t = sh / 2 - h / 2;
    if (m_orbisk1)
        Move(m_orbisk1->Widget(), l, t, w, h);
}

void FrmMain::Form_Click()
{
    // RestoreVolume ends in a fatal error when no volume field is connected, so clicks before the
    // start are ignored.
    if (Mod().started)
        RestoreVolume();
}

void FrmMain::Form_Unload()
{
    EndProgram(0);
}

} // namespace orbisk::app

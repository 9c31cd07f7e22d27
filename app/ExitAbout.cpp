/*
 * Holds the two windows that close a session or credit its makers. FrmExit offers leaving the
 * program, going back or opening the home page; FrmAboutTB only shows text and closes. In both,
 * CreateControls makes most labels empty and Form_Load fills them afterwards, so the texts are set
 * anew on each load. The file-local helpers give both windows the same label font, the same cube
 * picture and the same component credit.
 */
#include "app/ExitAbout.h"

#include "app/MainWindow.h"
#include "app/ModMain.h"
#include "app/WebPageWindow.h"

#include <QLabel>
#include <QStringList>

namespace orbisk::app {

namespace {

// Shared by both windows, so a change here shows in each of them.
const QString kComponentCredit = QStringLiteral("3-D viewer: Orbisk by Verandel.");
// This is only the text on display. The link opens kHomePageAddress, so the two have to be kept in
// step by hand.
const QString kWebAddress = QStringLiteral("www.example.com/tindletales");

// Each entry becomes one line, and an empty string in the list leaves a blank line.
QString Lines(const QStringList& lines)
{
    return lines.join(QStringLiteral("\r\n"));
}

QLabel* Label(QWidget* parent, double points, bool bold = false)
{
    return MakeLabel(parent, QString(), QStringLiteral("MS Sans Serif"), points, bold);
}

ImageControl* Cube(QWidget* parent, std::function<void()> click)
{
    auto* cube = new ImageControl(parent, true);
    cube->setObjectName(QStringLiteral("imgCube"));
    // The cube is placed at 1875 x 1875 twips in both windows, which is 125 x 125 pixels at 96
    // dpi, so the drawn substitute is shown at its own size there.
    cube->SetPicture(DesignPicture(
        QStringLiteral("/Tindleblocks/bmps/imgCube.bmp"), QSize(125, 125), QStringLiteral("ABC")));
    cube->setCursor(HandCursor());
    cube->onClick = std::move(click);
    return cube;
}

} // namespace

FrmExit::FrmExit()
    : Form(QStringLiteral("frmExit"), FormFrame::Dialog)
{
    SetClientSize(10410, 7305);
}

void FrmExit::CreateControls()
{
    // This control never gets a picture and so paints nothing. It is a clickable area over the web
    // address text, which cannot take clicks itself because MakeLabel lets the mouse through.
    auto* www = new ImageControl(Client());
    www->setObjectName(QStringLiteral("imgWWW"));
    www->setCursor(HandCursor());
    www->onClick = [this] { imgWWW_Click(); };
    m_lblCredit = Label(Client(), 9.75);
    m_lblText = Label(Client(), 9.75, true);
    m_lblCopyright = Label(Client(), 9.75);
    Move(m_lblCredit, 1080, 4560, 4335, 735);
    Move(m_lblText, 1080, 3360, 4575, 855);
    Move(m_lblCopyright, 6240, 2400, 3855, 3015);
    // The area covers 3360 to 4455 twips from the top. That takes in the whole height of
    // m_lblText, 3360 to 4215, and ends above the credit line at 4560.
    Move(www, 720, 3360, 4455, 1095);
    // The labels were created later and would otherwise lie above it.
    www->raise();
    ImageControl* cube = Cube(Client(), [this] { imgCube_Click(); });
    Move(cube, 2040, 960, 1875, 1875);
    auto* cancel = new ImageButton(Client(), QStringLiteral("btnCancel"), QSize(96, 50));
    Move(cancel, 2160, 6000, 1440, 750);
    cancel->onClick = [this] { btnCancel_Click(); };
    auto* exit = new ImageButton(Client(), QStringLiteral("btnExit"), QSize(96, 50));
    Move(exit, 6840, 6000, 1440, 750);
    exit->onClick = [this] { btnExit_Click(); };
}

void FrmExit::Form_Load()
{
    DuckVolume();
    // The labels exist by now, because Load calls CreateControls before Form_Load.
    m_lblCredit->setText(kComponentCredit);
    m_lblText->setText(
        Lines({ QStringLiteral("For more information visit:"), QString(), kWebAddress }));
    m_lblCopyright->setText(Lines({ QStringLiteral("Copyright \u00A9 TindleTales."),
        QStringLiteral("TindleTales."), QStringLiteral("All rights reserved."), QString(),
        QStringLiteral("TindleTales"), QStringLiteral("1 Alphabet Lane"),
        QStringLiteral("Letterville, CA 90000"), QString(), QStringLiteral("Telephone: 555-0100"),
        QStringLiteral("Fax: 555-0101"), QStringLiteral("E-mail: hello@example.com") }));
}

void FrmExit::btnExit_Click()
{
    // EndProgram ends the process directly, so nothing is unloaded here first.
    EndProgram(0);
}

void FrmExit::btnCancel_Click()
{
    Unload();
}

void FrmExit::imgCube_Click()
{
    RestoreVolume();
    Unload();
}

void FrmExit::imgWWW_Click()
{
    auto* browser = new FrmBrowser();
    // The address is set before ShowModal, which keeps control until the browser window is done.
    browser->StartingAddress = QString::fromLatin1(kHomePageAddress);
    browser->ShowModal();
    // The browser window is made anew for each click and has no parent, so it must be disposed of
    // here. Deferring the deletion lets events still on their way to it finish first.
    browser->deleteLater();
}

void FrmExit::Form_LostFocus()
{
    RestoreVolume();
}

FrmAboutTB::FrmAboutTB()
    : Form(QStringLiteral("frmAboutTB"), FormFrame::Dialog)
{
    SetClientSize(10410, 7305);
}

void FrmAboutTB::CreateControls()
{
    m_label1 = MakeLabel(Client(), QStringLiteral("TindleBlocks Version 1.01"),
        QStringLiteral("MS Sans Serif"), 8.25);
    // This label has its final text from the start, unlike the two that Form_Load fills.
    Move(m_label1, 960, 6360, 3015, 255);
    m_lblCopyright = Label(Client(), 9.75);
    Move(m_lblCopyright, 960, 2640, 3735, 3375);
    ImageControl* cube = Cube(Client(), [this] { imgCube_Click(); });
    Move(cube, 4320, 360, 1875, 1875);
    m_lblCredit = Label(Client(), 9.75);
    Move(m_lblCredit, 5520, 2640, 4335, 3375);
    auto* close = new ImageButton(Client(), QStringLiteral("btnClose"), QSize(96, 50));
    Move(close, 4440, 6120, 1440, 750);
    close->onClick = [this] { btnClose_Click(); };
}

void FrmAboutTB::Form_Load()
{
    DuckVolume();
    m_lblCopyright->setText(
        Lines({ QStringLiteral("Copyright \u00A9 TindleTales."), QStringLiteral("TindleTales"),
            QStringLiteral("All rights reserved."), QString(), QStringLiteral("TindleTales"),
            QStringLiteral("1 Alphabet Lane"), QStringLiteral("Letterville, CA 90000"), QString(),
            QStringLiteral("Telephone: 555-0100"), QStringLiteral("Fax: 555-0101"), kWebAddress }));
    m_lblCredit->setText(Lines({ QStringLiteral("Executive Producer: A. Tindle"),
        QStringLiteral("Producer and Art Director: B. Block"),
        QStringLiteral("Creative Director: C. Cube"), QStringLiteral("Sound Design: D. Drum"),
        QStringLiteral("Voice: E. Echo"), QStringLiteral("Programming Consultant: F. Frame"),
        QStringLiteral("Editor: G. Glyph"), QStringLiteral("Writer: H. Hand"), QString(), QString(),
        kComponentCredit }));
}

void FrmAboutTB::btnClose_Click()
{
    // The volume is restored here by hand: Unload clears the loaded flag before hiding the window,
    // and NotifyDeactivated does nothing for a form that is not loaded.
    RestoreVolume();
    Unload();
}

void FrmAboutTB::imgCube_Click()
{
    RestoreVolume();
    Unload();
}

void FrmAboutTB::Form_LostFocus()
{
    RestoreVolume();
}

} // namespace orbisk::app

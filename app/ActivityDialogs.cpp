/*
 * Shows the dialogs that introduce an activity and start its world: the dart game, two information
 * pages and the game launchers 3 to 10. Form::Load calls CreateControls and then Form_Load, where
 * each of these forms calls DuckVolume. The Play handlers of the dart form and the launchers meet
 * in PlayWorld, which sets the world, calls RestoreVolume and unloads the dialog. The launchers
 * share one class; their number picks a row of kLaunchers and is also part of their file names.
 */
#include "app/ActivityDialogs.h"

#include "app/InfoPages.h"
#include "app/LevelPages.h"
#include "app/ModMain.h"
#include "app/Windows.h"

#include <QLabel>
#include <QLineEdit>
#include <QTextEdit>

namespace orbisk::app {

namespace {

// One row per launcher. The four positions are in twips, the unit Form::Move takes, and they place
// the preview on the right and the instruction picture on the left.
struct LauncherDesign {
    const char* folder; // below the program folder, for the pictures
    const char* worldFolder;
    double rightLeft;
    double rightTop;
    double leftLeft;
    double leftTop;
    // True gives the whole window the hand pointer; false gives it to the preview picture alone.
    // Either way, only a click on the preview or on Play starts the game.
    bool handOnWindow;
};

// Launchers 3 to 10.
constexpr LauncherDesign kLaunchers[8] = {
    { "/Tindleblocks/Wyn/", "/TindleBlocks/Wyn/", 3960, 1080, 480, 720, false },
    { "/Tindleblocks/Wyn/", "/TindleBlocks/Wyn/", 3840, 1080, 360, 720, false },
    { "/Tindleblocks/Vowels/Games/", "/TindleBlocks/Vowels/Games/", 3840, 960, 360, 600, true },
    { "/Tindleblocks/Vowels/Games/", "/TindleBlocks/Vowels/Games/", 3960, 960, 480, 600, false },
    { "/Tindleblocks/Vowels/Games/", "/TindleBlocks/Vowels/Games/", 3960, 1080, 480, 720, false },
    { "/Tindleblocks/Phonemes/Games/", "/TindleBlocks/Phonemes/Games/", 3960, 1080, 480, 720,
        false },
    { "/Tindleblocks/Phonemes/Games/", "/TindleBlocks/Phonemes/Games/", 3960, 1080, 480, 720,
        true },
    { "/Tindleblocks/Phonemes/Games/", "/TindleBlocks/Phonemes/Games/", 3960, 1080, 480, 720,
        false },
};

// Pads with zeros to three digits, as the form and file names need: 5 gives "005" and 10 gives
// "010".
QString Number3(int number)
{
    return QStringLiteral("%1").arg(number, 3, 10, QLatin1Char('0'));
}

// A text box just beyond the right edge takes the first focus.
void HiddenFocus(QWidget* parent, double left, double top, double width, double height)
{
    // Form::NotifyDeactivated skips Form_LostFocus while a child widget holds the form's focus, so
    // giving this box the focus also affects when the dialog's Form_LostFocus runs.
    auto* text = new QLineEdit(parent);
    text->setObjectName(QStringLiteral("Text2"));
    Form::Move(text, left, top, width, height);
    text->setFocus();
}

} // namespace

void PlayWorld(const QString& relativePath, Form& dialog)
{
    // The world is set before the scene is connected, and the wait pointer covers both steps.
    SetBusyPointer(true);
    SetWorld(WorldPath(relativePath));
    ConnectScene();
    RestoreVolume();
    SetBusyPointer(false);
    // Unloading comes last. The click that led here may still be running on a button of this
    // dialog, which is possible because Unload only schedules the controls for deletion.
    dialog.Unload();
}

FrmDart::FrmDart()
    : Form(QStringLiteral("frmDart"), FormFrame::Dialog)
{
    SetClientSize(10410, 7305);
}

void FrmDart::CreateControls()
{
    // At 96 dpi the box starts at pixel 696 (10440 / 15), while the client area set in the
    // constructor is 694 pixels wide (10410 / 15), so it is never seen.
    HiddenFocus(Client(), 10440, 0, 135, 285);
    auto* text1 = new QTextEdit(Client());
    text1->setObjectName(QStringLiteral("Text1"));
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPointSizeF(9.75);
    font.setBold(true);
    text1->setFont(font);
    text1->setReadOnly(true);
    text1->setPlainText(
        QStringLiteral("In the Dart Game click and \r\ndrag each dart. When you \r\nlet go it will "
                       "fly to its very \r\nown target. You can also \r\nsimply click on a dart "
                       "\r\nwithout dragging and it will \r\nstill pop its target balloon.\r\n"));
    QPalette palette = text1->palette();
    palette.setColor(QPalette::Base, kFormRed);
    text1->setPalette(palette);
    Move(text1, 480, 3480, 2895, 2175);
    auto* dart = new ImageControl(Client(), true);
    dart->setObjectName(QStringLiteral("imgDart"));
    dart->SetPicture(DesignPicture(QStringLiteral("/Tindleblocks/bmps/imgDart.bmp"),
        QSize(369, 254), QStringLiteral("Dart Game")));
    dart->setCursor(HandCursor());
    // The picture is a second Play button: both call the same handler.
    dart->onClick = [this] { btnPlay_Click(); };
    Move(dart, 3720, 1320, 5595, 3870);
    auto* play = new ImageButton(Client(), QStringLiteral("btnPlay"), QSize(96, 50));
    Move(play, 7920, 5760, 1440, 750);
    play->onClick = [this] { btnPlay_Click(); };
    auto* cancel = new ImageButton(Client(), QStringLiteral("btnCancel"), QSize(96, 50));
    Move(cancel, 3720, 5760, 1440, 750);
    cancel->onClick = [this] { btnCancel_Click(); };
}

void FrmDart::Form_Load()
{
    DuckVolume();
}

void FrmDart::btnPlay_Click()
{
    PlayWorld(QStringLiteral("/TindleBlocks/common/Dart_Game/") + Mod().dartWorldFile, *this);
}

void FrmDart::btnCancel_Click()
{
    RestoreVolume();
    Unload();
}

void FrmDart::Form_LostFocus()
{
    RestoreVolume();
}

FrmActivityInfo::FrmActivityInfo(int number)
    : Form(QStringLiteral("frmLS") + Number3(number), FormFrame::Dialog)
    , m_number(number)
{
    // Information page 2 is 30 twips narrower than the other dialogs here, which is two pixels at
    // 96 dpi.
    SetClientSize(number == 2 ? 10380 : 10410, 7305);
}

void FrmActivityInfo::CreateControls()
{
    m_txt1 = MakeRichTextBox(Client());
    Move(m_txt1, 720, 840, 9015, 5055);
    // Only 1 is tested for, here and in Form_Load, so any other number gets the second page.
    // Headline and file must follow the same test to stay in step.
    QLabel* headline = MakeLabel(Client(),
        m_number == 1 ? QStringLiteral("About TindleVowels(TM)")
                      : QStringLiteral("About TindlePhonemes(TM)"),
        QStringLiteral("MS Sans Serif"), 13.5);
    headline->setObjectName(QStringLiteral("lblHeadline"));
    Move(headline, 720, 240, 8655, 495);
    auto* close = new ImageButton(Client(), QStringLiteral("btnClose"), QSize(96, 50));
    Move(close, 4440, 6240, 1440, 750);
    close->onClick = [this] { btnClose_Click(); };
}

void FrmActivityInfo::Form_Load()
{
    LoadRichTextFile(*m_txt1,
        m_number == 1 ? QStringLiteral("/Tindleblocks/Info/_4AboutTindleVowels.rtf")
                      : QStringLiteral("/Tindleblocks/Info/_5AboutTindlePhonemes.rtf"));
    DuckVolume();
}

void FrmActivityInfo::btnClose_Click()
{
    // Level one is shown before this dialog goes away, so the user is never left without a window
    // in between.
    frmLevel1().Show();
    Unload();
}

void FrmActivityInfo::Form_LostFocus()
{
    RestoreVolume();
}

FrmLauncher::FrmLauncher(int number)
    : Form(QStringLiteral("frmLS") + Number3(number), FormFrame::Dialog)
    , m_number(number)
{
    SetClientSize(10410, 7305);
}

QString FrmLauncher::WorldRelativePath() const
{
    // Launcher 5 reads row 2 and gives "/TindleBlocks/Vowels/Games/LS_005.wrl".
    return QString::fromLatin1(kLaunchers[m_number - 3].worldFolder) + QStringLiteral("LS_")
        + Number3(m_number) + QStringLiteral(".wrl");
}

void FrmLauncher::CreateControls()
{
    // Row 0 belongs to launcher 3, hence the subtraction. A number outside 3 to 10 would read past
    // the table, because nothing checks it here, in Form_Load or in WorldRelativePath.
    const LauncherDesign& design = kLaunchers[m_number - 3];
    m_imgRight = new ImageControl(Client());
    m_imgRight->setObjectName(QStringLiteral("imgRight"));
    // The preview is not stretched, so a picture smaller than the control leaves an area that this
    // background fills.
    m_imgRight->setAutoFillBackground(true);
    Move(m_imgRight, design.rightLeft, design.rightTop, 5535, 3855);
    m_imgRight->onClick = [this] { btnPlay_Click(); };
    if (design.handOnWindow)
        setCursor(HandCursor());
    else
        m_imgRight->setCursor(HandCursor());
    m_imgLeft = new ImageControl(Client());
    m_imgLeft->setObjectName(QStringLiteral("imgLeft"));
    // With automatic size on, the width and height given to Move below hold only until Form_Load
    // sets the picture; then the control takes the picture's own size.
    m_imgLeft->SetAutoSize(true);
    Move(m_imgLeft, design.leftLeft, design.leftTop, 3255, 6015);
    auto* cancel = new ImageButton(Client(), QStringLiteral("btnCancel"), QSize(96, 50));
    Move(cancel, 3960, 5880, 1440, 750);
    cancel->onClick = [this] { btnCancel_Click(); };
    auto* play = new ImageButton(Client(), QStringLiteral("btnPlay"), QSize(96, 50));
    Move(play, 8040, 5880, 1440, 750);
    play->onClick = [this] { btnPlay_Click(); };
}

void FrmLauncher::Form_Load()
{
    const QString folder = QString::fromLatin1(kLaunchers[m_number - 3].folder);
    // Launcher 10 loads imgLS010.bmp as the preview and txtLS010.bmp as the instructions.
    // LoadPicture raises a fatal error when a file cannot be read, so both must exist for every
    // launcher.
    m_imgRight->SetPicture(
        LoadPicture(folder + QStringLiteral("imgLS") + Number3(m_number) + QStringLiteral(".bmp")));
    m_imgLeft->SetPicture(
        LoadPicture(folder + QStringLiteral("txtLS") + Number3(m_number) + QStringLiteral(".bmp")));
    DuckVolume();
}

void FrmLauncher::btnPlay_Click()
{
    PlayWorld(WorldRelativePath(), *this);
}

void FrmLauncher::btnCancel_Click()
{
    RestoreVolume();
    Unload();
}

void FrmLauncher::Form_LostFocus()
{
    RestoreVolume();
}

} // namespace orbisk::app

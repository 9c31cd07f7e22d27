/*
 * Runs the program from its first window to the end of the alphabet display. Main sets the shared
 * module state and shows frmStart and frmMain, while FrmSplash branches on the name file. With no
 * name stored it loads the alphabet world and opens FrmReg, which writes the name and goes on to
 * an information page. With a name it opens FrmWelcome, whose dismissal leads to FrmWait and its
 * letters. The windows share the name file and Mod().started.
 */
#include "app/StartupWindows.h"

#include "app/ContentPath.h"
#include "app/InfoPages.h"
#include "app/MainWindow.h"
#include "app/ModMain.h"
#include "app/Windows.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>

namespace orbisk::app {

namespace {

const QString kLegalNotice = QStringLiteral("Copyright \u00A9 TindleTales. All rights reserved.");
const QString kAlphabetFolder = QStringLiteral("/TindleBlocks/Alphabet/Letters1/");

QLabel* Label(QWidget* parent, const QString& text, double points, bool bold = false,
    const QString& family = QStringLiteral("MS Sans Serif"))
{
    return MakeLabel(parent, text, family, points, bold, Qt::AlignHCenter | Qt::AlignTop);
}

// Centre horizontally, vertical centre at height / k.
void Centre(Form& form, QWidget* control, double k, double width, double height)
{
    // A larger k puts the control higher. On a form of 12000 by 9000 the logo (11820 by 900, k =
    // 2) gets left 90 and top 4050; with k = 1.5 its top would be 5550.
    const double sw = form.ScaleWidth();
    const double sh = form.ScaleHeight();
    Form::Move(control, sw / 2 - width / 2, sh / k - height / 2, width, height);
}

ImageControl* Logo(QWidget* parent)
{
    auto* logo = new ImageControl(parent, true);
    // 788 by 60 pixels is 11820 by 900 at 15 twips to a pixel, the size the Form_Resize methods
    // give the logo; change them together.
    logo->SetPicture(DesignPicture(QStringLiteral("/Tindleblocks/bmps/imgLogo.bmp"), QSize(788, 60),
        QStringLiteral("TindleBlocks")));
    return logo;
}

ImageControl* Cube(QWidget* parent)
{
    auto* cube = new ImageControl(parent, true);
    cube->SetPicture(DesignPicture(
        QStringLiteral("/Tindleblocks/bmps/imgCube.bmp"), QSize(125, 125), QStringLiteral("ABC")));
    return cube;
}

// Needs Mod().alphabetWorldFile, which Main sets before it shows the first form.
void LoadAlphabetWorld()
{
    SetWorld(WorldPath(kAlphabetFolder + Mod().alphabetWorldFile));
    ConnectScene();
}

} // namespace

QString NameFilePath()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (folder.isEmpty())
        folder = QDir::homePath() + QStringLiteral("/.config");
    return folder + QStringLiteral("/tindleblocks/imgName.bmp");
}

namespace {

// Opens the name file into file only when it is a regular file: a pipe or a device in its place
// would hold the program up at its start (or never end), so it counts as no file. why says what
// failed.
bool OpenNameFile(QFile& file, int flags, QIODevice::OpenMode mode, QString& why)
{
    const QByteArray path = QFile::encodeName(NameFilePath());
    struct stat status { };
    // stat follows links, so a link to a regular file passes. When nothing is there stat fails and
    // the open below decides: it creates the file if flags hold O_CREAT, or else reports the
    // error.
    if (::stat(path.constData(), &status) == 0 && !S_ISREG(status.st_mode)) {
        why = QStringLiteral("it is not a regular file");
        return false;
    }
    // Without waiting, should a pipe have taken the file's place since.
    const int descriptor = ::open(path.constData(), flags | O_NONBLOCK | O_CLOEXEC, 0644);
    if (descriptor < 0) {
        // errno is read at once, before another library call can change it.
        why = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // Checks the descriptor itself, so what counts is the object really opened, whatever the path
    // named a moment before.
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        why = QStringLiteral("it is not a regular file");
        return false;
    }
    // Once this succeeds the QFile owns the descriptor and closes it; if it fails, the descriptor
    // still belongs to this function and is closed by hand.
    if (!file.open(descriptor, mode, QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        why = file.errorString();
        return false;
    }
    return true;
}

// No value means that the file could not be opened, with the reason in why; an empty file gives an
// empty string instead.
std::optional<QString> ReadStoredName(QString& why)
{
    QFile file;
    if (!OpenNameFile(file, O_RDONLY, QIODevice::ReadOnly, why))
        return std::nullopt;
    // The first line, up to the first carriage return or line feed; a name is short.
    const QString text = QString::fromUtf8(file.read(4096));
    // A file holding Ann, CR, LF gives end = 3 and so the name Ann; text without a line end is
    // returned whole.
    const qsizetype end = text.indexOf(QRegularExpression(QStringLiteral("[\r\n]")));
    return end < 0 ? text : text.left(end);
}

} // namespace

bool HasStoredName()
{
    QString why;
    const std::optional<QString> name = ReadStoredName(why);
    // A file that cannot be opened counts the same as a blank one and why is dropped: in both
    // cases FrmSplash asks for a name.
    return name && !name->trimmed().isEmpty();
}

void Main()
{
    Module& module = Mod();
    // These values are set before any form is shown, because the forms read them:
    // LoadAlphabetWorld takes the world file, and FrmVolume lights the segment that equals volume.
    module.started = false;
    module.alphabetWorldFile = QStringLiteral("dw_anim_p.wrl");
    module.dartWorldFile = QStringLiteral("Fdg.wrl");
    module.volume = 1.0;
    module.duckVolume = 0.4;
    const QScreen* screen = QGuiApplication::primaryScreen();
    // At 15 twips to a pixel, a width of 640 gives 9600 and the message, 800 gives 12000 and none.
    // The program starts either way.
    if (screen && ToTwips(screen->geometry().width()) < 10000) {
        QMessageBox::information(nullptr, QStringLiteral("TindleBlocks"),
            QStringLiteral("For optimal viewing your display resolution should be 800 by 600 "
                           "pixel or higher.\r\n\r\nTo change your settings choose  Start | "
                           "Settings | Control Panel | Display from the Windows taskbar."));
    }
    // FrmWait::Form_Load unloads this window later.
    frmStart().Show();
    frmMain().Show();
}

FrmStart::FrmStart()
    : Form(QStringLiteral("frmStart"), FormFrame::None)
{
    setWindowTitle(QStringLiteral("Form1"));
    SetFullScreen(true);
    SetWaitPointer();
}

void FrmStart::CreateControls()
{
    m_lblPleaseWait = Label(Client(), QStringLiteral("Please wait while the product loads."), 13.5);
    m_lblCopyright
        = Label(Client(), kLegalNotice + QStringLiteral("\nTindleBlocks Version 1.01"), 8);
    m_imgLogo = Logo(Client());
}

void FrmStart::Form_Resize()
{
    Centre(*this, m_imgLogo, 2, 11820, 900);
    Centre(*this, m_lblPleaseWait, 1.5, 11655, 1095);
    Centre(*this, m_lblCopyright, 1.1, 4935, 615);
}

FrmSplash::FrmSplash()
    : Form(QStringLiteral("frmSplash"), FormFrame::None)
{
    SetFullScreen(true);
}

void FrmSplash::CreateControls()
{
    m_lblCopyright = Label(Client(), kLegalNotice, 8);
    m_lblCopyright->setAutoFillBackground(true);
}

void FrmSplash::Form_Initialize()
{
    // The first start is the one that finds no name yet; a start after one that was left without
    // a name asks again.
    if (HasStoredName())
        return;
    for (int i = 0; i <= 2000; ++i)
        DoEvents();
    // Set before the modal window opens, for Form_Load to test. Once frmReg has stored a name,
    // HasStoredName can no longer tell a first start from a later one.
    m_firstStartRan = true;
    LoadAlphabetWorld();
    frmReg().ShowModal();
}

void FrmSplash::Form_Load()
{
    // Without this return a first start would load the world a second time and go on to the
    // greeting as well.
    if (m_firstStartRan)
        return;
    LoadAlphabetWorld();
    // Must come before frmWelcome: that window leads to FrmWait, which at its end restores the
    // volume only if started is already true.
    Mod().started = true;
    frmWelcome().ShowModal();
    frmBlankRed().Unload();
}

void FrmSplash::Form_Resize()
{
    Centre(*this, m_lblCopyright, 1.1, 6405, 405);
}

void FrmSplash::Form_MouseDown()
{
    frmMain().Show();
}

void FrmSplash::Form_MouseUp()
{
    frmMain().Show();
}

void FrmSplash::Form_KeyPress(QChar)
{
    frmMain().Show();
}

FrmReg::FrmReg()
    : Form(QStringLiteral("frmReg"), FormFrame::Dialog)
{
    SetFullScreen(true);
}

void FrmReg::CreateControls()
{
    m_imgCube = Cube(Client());
    m_userName = new QLineEdit(Client());
    m_userName->setObjectName(QStringLiteral("UserName"));
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPointSizeF(24);
    font.setBold(true);
    m_userName->setFont(font);
    m_lblUserName = Label(Client(), QStringLiteral("Please enter your child's name!"), 13.5);
    m_lblCopyright = MakeLabel(Client(), kLegalNotice, QStringLiteral("MS Sans Serif"), 8);
    m_btnRight = new ImageButton(Client(), QStringLiteral("btnRight"), QSize(50, 50));
    m_btnRight->SetSwapFiles(QStringLiteral("/Tindleblocks/bmps/btnRightH.bmp"),
        QStringLiteral("/Tindleblocks/bmps/btnRight.bmp"));
    m_btnRight->onClick = [this] { btnRight_Click(); };
    // A parent who types the name and presses Enter means what the arrow means.
    QObject::connect(m_userName, &QLineEdit::returnPressed, this, [this] { btnRight_Click(); });
    m_userName->setFocus();
}

void FrmReg::btnRight_Click()
{
    // A blank name would greet the child as nobody for good: the window waits for a real one.
    const QString text = m_userName ? m_userName->text().trimmed() : QString();
    if (text.isEmpty()) {
        // The field is null until CreateControls has run; the name then counts as blank and there
        // is nothing to focus.
        if (m_userName)
            m_userName->setFocus();
        return;
    }
    const QString path = NameFilePath();
    QFile file;
    QString why;
    // A folder that cannot be made is the reason; the open would only find no such file.
    std::error_code folderError;
    // The error_code overload reports a failure instead of throwing for it, and a folder that
    // already exists is no error.
    std::filesystem::create_directories(
        QFile::encodeName(QFileInfo(path).absolutePath()).toStdString(), folderError);
    bool written = !folderError;
    if (!written)
        why = QString::fromLocal8Bit(folderError.message().c_str());
    else
        written = OpenNameFile(file, O_WRONLY | O_CREAT | O_TRUNC, QIODevice::WriteOnly, why);
    // The write may only fill QFile's buffer, so the flush is what brings out an error such as a
    // full disk while it can still be reported. ReadStoredName cuts the line end off again.
    if (written && (file.write((text + QStringLiteral("\r\n")).toUtf8()) < 0 || !file.flush())) {
        written = false;
        why = file.errorString();
    }
    // The steps below take the name as stored, so they rely on this call not returning.
    if (!written)
        RaiseFatalError(QStringLiteral("Cannot write the name file \"%1\": %2").arg(path, why));
    file.close();
    Mod().started = true;
    Unload();
    frmInfo(InfoPage::GettingStarted).ShowModal();
}

// The prompt (2.2) sits just above the field (1.8) and the arrow (1.4) below it: on a height of
// 9000 their centres are at about 4091, 5000 and 6429.
void FrmReg::Form_Resize()
{
    Centre(*this, m_imgCube, 4, 1875, 1875);
    Centre(*this, m_userName, 1.8, 6015, 675);
    Centre(*this, m_lblUserName, 2.2, 4815, 615);
    Centre(*this, m_btnRight, 1.4, 750, 750);
    Centre(*this, m_lblCopyright, 1.1, 5175, 450);
}

FrmWelcome::FrmWelcome()
    : Form(QStringLiteral("frmWelcome"), FormFrame::None)
{
    SetFullScreen(true);
}

// Has to run before CreateControls, which copies m_greeting into the label.
void FrmWelcome::Form_Initialize()
{
    QString why;
    const std::optional<QString> name = ReadStoredName(why);
    // Reading *name below needs a value, so this call must not return. The name is used untrimmed:
    // Ann gives "This alphabet belongs to Ann ."
    if (!name)
        RaiseFatalError(
            QStringLiteral("Cannot open the name file \"%1\": %2").arg(NameFilePath(), why));
    m_greeting = QStringLiteral("This alphabet belongs to ") + *name + QStringLiteral(" .");
}

void FrmWelcome::CreateControls()
{
    m_imgCube = Cube(Client());
    m_imgCube->setCursor(HandCursor());
    m_imgCube->onClick = [this] { Dismiss(); };
    m_imgLogo = Logo(Client());
    m_imgLogo->setCursor(HandCursor());
    m_imgLogo->onClick = [this] { Dismiss(); };
    m_lblUserName = Label(Client(), m_greeting, 15.75, false, QStringLiteral("Arial"));
    m_lblCopyright = Label(Client(), kLegalNotice, 8);
}

// Clicks on the pictures, clicks on the form and key presses all end here. The IsLoaded test lets
// only the first one through, so frmWait is not opened again by a late event.
void FrmWelcome::Dismiss()
{
    if (!IsLoaded())
        return;
    Unload();
    frmWait().ShowModal();
}

void FrmWelcome::Form_Resize()
{
    Centre(*this, m_imgCube, 4, 1875, 1875);
    Centre(*this, m_imgLogo, 2, 11820, 900);
    Centre(*this, m_lblUserName, 1.5, 11655, 1095);
    Centre(*this, m_lblCopyright, 1.1, 5175, 450);
}

FrmWait::FrmWait()
    : Form(QStringLiteral("frmWait"), FormFrame::None)
{
    SetFullScreen(true);
    SetWaitPointer();
}

void FrmWait::CreateControls()
{
    // Empty until the first tick, half a second after the timer starts.
    m_label1 = Label(Client(), QString(), 216, true, QStringLiteral("Arial"));
    m_label1->setAlignment(Qt::AlignCenter);
    m_label1->setWordWrap(false);
    m_label1->setAutoFillBackground(true);
    MakeTimer(Client(), 500, [this] { Timer1_Timer(); });
}

// Empty before the label exists and once the window is unloaded, even if the label still holds a
// letter.
QString FrmWait::Letter() const
{
    return m_label1 && IsLoaded() ? m_label1->text() : QString();
}

// frmSplash is hidden rather than unloaded: on a start with a stored name this runs inside its
// Form_Load, which is still waiting for frmWelcome's ShowModal.
void FrmWait::Form_Load()
{
    frmStart().Unload();
    frmSplash().setVisible(false);
}

void FrmWait::Timer1_Timer()
{
    ++m_ticks;
    // Tick 1 gives 'A' + 0 = A and tick 26 gives 'A' + 25 = Z. Tick 27 ends the run, so Z also
    // stays up for its half second; the whole takes 27 * 500 ms = 13.5 seconds.
    if (m_ticks >= 1 && m_ticks <= 26) {
        if (m_label1)
            m_label1->setText(QString(QChar('A' + m_ticks - 1)));
    } else if (m_ticks == 27) {
        // Back to zero, so that another showing begins at A again.
        m_ticks = 0;
        // Tested before it is set below: a run that finds started false leaves the volume alone.
        if (Mod().started)
            RestoreVolume();
        Mod().started = true;
        Unload();
    }
}

void FrmWait::Form_Resize()
{
    Centre(*this, m_label1, 2, 5295, 4815);
}

// Restores the volume without waiting for Z and without looking at started.
void FrmWait::Form_LostFocus()
{
    RestoreVolume();
}

FrmBlankRed::FrmBlankRed()
    : Form(QStringLiteral("frmBlankRed"), FormFrame::None)
{
    setWindowTitle(QStringLiteral("Form1"));
    SetFullScreen(true);
    SetWaitPointer();
}

void FrmBlankRed::CreateControls()
{
    QLabel* label = MakeLabel(
        Client(), QStringLiteral("TindleBlocks Version 1.01"), QStringLiteral("MS Sans Serif"), 8);
    Move(label, 480, 480, 2655, 255);
}

} // namespace orbisk::app

/*
 * Lets the user pick a group of letters, look at its page and print it. The chooser opens a
 * FrmPrintPage for the clicked block and closes itself; the page can step to its neighbours,
 * return to the chooser or print. Printing takes the printer from MakeCurrentPrinter, falls back
 * to a PDF file the user names, and shows FrmPrntConf, which closes itself by a timer. The table
 * kGroups ties it together: its rows are looked up by the value of PrintGroup, and the letters in
 * them form object names and picture file names.
 */
#include "app/ColoringBook.h"

#include "app/ModMain.h"

#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPageLayout>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>

namespace orbisk::app {

namespace {

// An empty path means that no PDF file was chosen, so MakeCurrentPrinter looks for the default
// printer.
QString& PdfFile()
{
    static QString file;
    return file;
}

// Positions and heights are in twips. The letters go into names such as "imgQRS" and
// "prntQRS.bmp", so they must match the files on disk; the label is only shown.
struct Group {
    PrintGroup group;
    const char* letters; // file stem
    const char* label;
    double imageLeft;
    double imageTop;
    double labelLeft;
    double labelTop;
    double labelHeight;
};

// The rows must stand in the order of the PrintGroup values, starting at 0, because Of uses the
// value as the index without a check. A new group needs its row at the matching place and a new
// array size.
constexpr Group kGroups[7] = {
    { PrintGroup::ABCD, "ABCD", "A  B  C  D", 720, 1320, 840, 3360, 495 },
    { PrintGroup::EFGH, "EFGH", "E  F  G  H", 3120, 1320, 3360, 3360, 375 },
    { PrintGroup::IJKL, "IJKL", "I  J  K  L", 5520, 1320, 5760, 3360, 375 },
    { PrintGroup::MNOP, "MNOP", "M  N  O  P", 7920, 1320, 8280, 3360, 375 },
    { PrintGroup::QRS, "QRS", "Q  R  S", 600, 4320, 840, 6360, 375 },
    { PrintGroup::TUVW, "TUVW", "T  U  V  W", 3120, 4320, 3480, 6360, 495 },
    { PrintGroup::XYZ, "XYZ", "X  Y  Z  ", 5640, 4320, 6000, 6360, 375 },
};

const Group& Of(PrintGroup group)
{
    return kGroups[static_cast<int>(group)];
}

// Without a printer the page still reaches paper later: it goes into a PDF file that the user
// names. Null when the user cancels.
std::unique_ptr<QPrinter> AskForPdfPrinter(QWidget* parent, const QString& letters)
{
    // The third argument holds a folder and a file name, so the dialog opens in the home folder
    // with a name already suggested, for example "Coloring page QRS.pdf".
    QFileDialog dialog(parent, QStringLiteral("No Printer: Save the Page as a PDF File"),
        QDir::homePath() + QStringLiteral("/Coloring page ") + letters + QStringLiteral(".pdf"),
        QStringLiteral("PDF files (*.pdf)"));
    dialog.setObjectName(QStringLiteral("pdfFileDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // A name typed without an extension gets ".pdf" added.
    dialog.setDefaultSuffix(QStringLiteral("pdf"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return nullptr;
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(dialog.selectedFiles().first());
    return printer;
}

} // namespace

void SetPrintToPdfFile(const QString& path)
{
    PdfFile() = path;
}

std::unique_ptr<QPrinter> MakeCurrentPrinter()
{
    // A path given to SetPrintToPdfFile wins over the default printer, even when there is one.
    if (!PdfFile().isEmpty()) {
        auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(PdfFile());
        return printer;
    }
    // The result is null when the system has no default printer. Callers must handle that null;
    // btnPrint_Click then asks for a PDF file.
    const QPrinterInfo info = QPrinterInfo::defaultPrinter();
    if (info.isNull())
        return nullptr;
    return std::make_unique<QPrinter>(info, QPrinter::HighResolution);
}

FrmColoringBook::FrmColoringBook()
    : Form(QStringLiteral("frmColoringBook"), FormFrame::Dialog)
{
    SetClientSize(10410, 7305);
    setWindowFlag(Qt::Tool, false);
}

void FrmColoringBook::CreateControls()
{
    QLabel* title
        = MakeLabel(Client(), QStringLiteral("Select a Block to print and color the letters"),
            QStringLiteral("Arial"), 15.75, false, Qt::AlignHCenter | Qt::AlignTop);
    title->setObjectName(QStringLiteral("lblPrint"));
    Move(title, 840, 360, 8775, 615);
    for (const Group& group : kGroups) {
        const QString letters = QString::fromLatin1(group.letters);
        auto* image = new ImageControl(Client(), true);
        image->setObjectName(QStringLiteral("img") + letters);
        image->SetPicture(DesignPicture(
            QStringLiteral("/Tindleblocks/bmps/img") + letters + QStringLiteral(".bmp"),
            QSize(125, 125), letters));
        image->setCursor(HandCursor());
        // The handler keeps its own copy of the value, since the loop variable is gone by the time
        // a block is clicked.
        const PrintGroup which = group.group;
        image->onClick = [this, which] { Block_Click(which); };
        Move(image, group.imageLeft, group.imageTop, 1875, 1875);
        QLabel* label = MakeLabel(Client(), QString::fromLatin1(group.label),
            QStringLiteral("Arial"), 12, true,
            group.group == PrintGroup::ABCD ? Qt::AlignRight | Qt::AlignTop
                                            : Qt::AlignHCenter | Qt::AlignTop);
        label->setObjectName(QStringLiteral("lbl") + letters);
        Move(label, group.labelLeft, group.labelTop, 1335, group.labelHeight);
    }
    auto* close = new ImageButton(Client(), QStringLiteral("btnClose"), QSize(96, 50));
    Move(close, 8280, 4920, 1440, 750);
    close->onClick = [this] { btnClose_Click(); };
}

void FrmColoringBook::Form_Load()
{
    DuckVolume();
}

void FrmColoringBook::Block_Click(PrintGroup group)
{
    SetBusyPointer(true);
    // Showing the page can already deactivate the chooser, so Form_LostFocus may have unloaded it
    // when this call returns. That is why IsLoaded is asked next, and why the Unload at the end
    // usually finds nothing left to do.
    frmPrint(group).Show();
    // Showing the page takes the focus from the chooser, which then closes; without a window
    // manager that hand-over may not come, so the chooser's own steps run here.
    if (IsLoaded())
        Form_LostFocus();
    SetBusyPointer(false);
    Unload();
}

void FrmColoringBook::btnClose_Click()
{
    RestoreVolume();
    Unload();
}

void FrmColoringBook::Form_LostFocus()
{
    // Unlike the other dialogs, the chooser closes as soon as it loses activation. Unload clears
    // the loaded flag before it hides the window, so hiding it does not bring control back here.
    RestoreVolume();
    Unload();
}

FrmPrintPage::FrmPrintPage(PrintGroup group)
    : Form(QStringLiteral("frmPrint") + QString::fromLatin1(Of(group).letters), FormFrame::Dialog)
    , m_group(group)
{
    SetClientSize(10410, 7305);
}

void FrmPrintPage::CreateControls()
{
    m_imgDisplay = new ImageControl(Client(), true);
    m_imgDisplay->setObjectName(QStringLiteral("imgDisplay"));
    m_imgDisplay->SetBorder(true);
    Move(m_imgDisplay, 1560, 600, 7335, 5175);
    // The first group has no left button and, further down, the last has no right one, so the user
    // cannot step off either end.
    if (m_group != PrintGroup::ABCD) {
        auto* left = new ImageButton(Client(), QStringLiteral("btnLeft"), QSize(50, 50));
        Move(left, 1560, 6240, 750, 750);
        left->onClick = [this] { btnLeft_Click(); };
    }
    auto* close = new ImageButton(Client(), QStringLiteral("btnClose"), QSize(96, 50));
    close->setCursor(Qt::ArrowCursor);
    Move(close, 3480, 6240, 1440, 750);
    close->onClick = [this] { btnClose_Click(); };
    auto* print = new ImageButton(Client(), QStringLiteral("btnPrint"), QSize(96, 50));
    Move(print, 5400, 6240, 1440, 750);
    print->onClick = [this] { btnPrint_Click(); };
    if (m_group != PrintGroup::XYZ) {
        auto* right = new ImageButton(Client(), QStringLiteral("btnRight"), QSize(50, 50));
        Move(right, 8160, 6240, 750, 750);
        right->onClick = [this] { btnRight_Click(); };
    }
}

void FrmPrintPage::Form_Load()
{
    const QString letters = QString::fromLatin1(Of(m_group).letters);
    m_imgDisplay->SetPicture(
        LoadPicture(QStringLiteral("/Tindleblocks/Bmps/prnt") + letters + QStringLiteral(".bmp")));
    m_imgDisplay->SetPicture(LoadPicture(
        QStringLiteral("\\TindleBlocks\\Bmps\\prnt") + letters + QStringLiteral(".bmp")));
    // The printer is not chosen by walking the queues for one set to landscape: the job itself is
    // set to landscape, and the user's default printer stays the default.
}

void FrmPrintPage::btnPrint_Click()
{
    // The printer is declared before the painter and so outlives it, as a painter needs its device
    // until it has ended.
    std::unique_ptr<QPrinter> printer = MakeCurrentPrinter();
    if (!printer) {
        printer = AskForPdfPrinter(this, QString::fromLatin1(Of(m_group).letters));
        if (!printer)
            return;
    }
    SetBusyPointer(true);
    frmPrntConf().Show();
    // The page layout has to be settled before the painter begins, since begin starts the job with
    // it.
    printer->setPageOrientation(QPageLayout::Landscape);
    // With full page off, the painter's origin is the corner of the printable area, not of the
    // paper.
    printer->setFullPage(false);
    QPainter painter;
    // Only a failed PDF file is handled here. A real printer that fails goes on to the isActive
    // test below and ends in a fatal error.
    if (!painter.begin(printer.get()) && printer->outputFormat() == QPrinter::PdfFormat) {
        // A file the user named that cannot be written is the user's to choose again, not the
        // end of the program.
        SetBusyPointer(false);
        frmPrntConf().Unload();
        QMessageBox::warning(this, QStringLiteral("TindleBlocks"),
            QStringLiteral("The file \"%1\" cannot be written.").arg(printer->outputFileName()));
        return;
    }
    if (!painter.isActive()) {
        SetBusyPointer(false);
        RaiseFatalError(
            QStringLiteral("The printer \"%1\" cannot print.").arg(printer->printerName()));
    }
    // 15000 x 11600 twips at 10, 10 from the printable area's corner, whatever the picture's size.
    const double unitX = printer->logicalDpiX() / 1440.0;
    const double unitY = printer->logicalDpiY() / 1440.0;
    const QRectF target(10 * unitX, 10 * unitY, 15000 * unitX, 11600 * unitY);
    // An empty source rectangle stands for the whole picture, which is scaled to fill the target
    // whatever its proportions.
    painter.drawPixmap(target, m_imgDisplay ? m_imgDisplay->Picture() : QPixmap(), QRectF());
    painter.end();
    SetBusyPointer(false);
}

void FrmPrintPage::btnClose_Click()
{
    frmColoringBook().Show();
    Unload();
}

void FrmPrintPage::btnLeft_Click()
{
    // The end groups are tested here as well, because this method is public and can be called
    // without the button. Stepping below the first value would index kGroups out of range.
    if (m_group == PrintGroup::ABCD)
        return;
    // Groups are neighbours by value, so EFGH minus one is ABCD. The new page is shown before this
    // one unloads.
    frmPrint(static_cast<PrintGroup>(static_cast<int>(m_group) - 1)).Show();
    Unload();
}

void FrmPrintPage::btnRight_Click()
{
    if (m_group == PrintGroup::XYZ)
        return;
    frmPrint(static_cast<PrintGroup>(static_cast<int>(m_group) + 1)).Show();
    Unload();
}

FrmPrntConf::FrmPrntConf()
    : Form(QStringLiteral("frmPrntConf"), FormFrame::FixedWithCaption)
{
    setWindowTitle(QStringLiteral("Printing File"));
    SetClientSize(4710, 2775);
    // MakeVisible then leaves the position of the notice to the window system.
    SetCentred(false);
}

void FrmPrntConf::CreateControls()
{
    QLabel* label = MakeLabel(Client(), QStringLiteral("Printing Page"),
        QStringLiteral("MS Sans Serif"), 18, false, Qt::AlignHCenter | Qt::AlignTop);
    label->setObjectName(QStringLiteral("lblPrinting"));
    Move(label, 360, 600, 3975, 735);
    auto* printer = new ImageControl(Client(), true);
    printer->setObjectName(QStringLiteral("Image1"));
    printer->SetPicture(DesignPicture(QStringLiteral("/Tindleblocks/bmps/imgPrinter.bmp"),
        QSize(66, 58), QStringLiteral("Print")));
    Move(printer, 1920, 1440, 990, 870);
    // The timer belongs to the client widget, so it goes when Unload disposes of that widget, and
    // the next Load makes a new one.
    MakeTimer(Client(), 2000, [this] { Timer1_Timer(); });
}

void FrmPrntConf::Timer1_Timer()
{
    ++m_ticks;
    // Six ticks of 2000 ms keep the notice up for about 12 seconds, however long the print job
    // takes. The count goes back to zero because the form object may be loaded again.
    if (m_ticks == 6) {
        m_ticks = 0;
        Unload();
    }
}

} // namespace orbisk::app

/*
 * Turns a window's picture into a packed bitmap, which is a header, an optional palette and the
 * pixel rows in one block, and prints that block or saves it as a file. CaptureWindowDib grabs the
 * widget and hands the image to ImageToDib; PrintWindowImage takes such a block, turns it back
 * into an image with DibToImage and draws it in the rectangle from CalculatePrintRect. When the
 * user's chosen output ends in .bmp, the block goes to SaveDibToFile instead and no print job is
 * started. The small Dib functions work out palette and row sizes, and the conversions and the
 * file writer rely on them for their bounds.
 */
#include "control/ui/UIPrint.h"

#include "control/ui/UIDialogUnits.h"
#include "control/ui/UIModal.h"
#include "control/ui/UIStrings.h"
#include "runtime/DibSnapshot.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScopeGuard>
#include <QWidget>

#include <algorithm>
#include <cstring>

namespace orbisk::control {

namespace {

constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kCoreHeaderSize = 12;
constexpr uint32_t kFileHeaderSize = 14;
constexpr uint32_t kRgb = 0;
constexpr uint32_t kRle8 = 1;
constexpr uint32_t kRle4 = 2;

// Reads the size field that starts the header, which also tells the header kinds apart. The value
// is returned as stored, so a caller must still compare it with the block's length; 0 means the
// block is under four bytes.
uint32_t HeaderSize(const PackedDib& dib)
{
    if (dib.size() < 4)
        return 0;
    uint32_t size;
    std::memcpy(&size, dib.data(), 4);
    return size;
}

// The info header of a DIB that has one; none for a core header or a short block.
std::optional<BitmapInfoHeader> InfoHeader(const PackedDib& dib)
{
    // The check uses kInfoHeaderSize while the copy uses sizeof, so the struct has to stay exactly
    // 40 bytes.
    if (HeaderSize(dib) != kInfoHeaderSize || dib.size() < kInfoHeaderSize)
        return std::nullopt;
    BitmapInfoHeader header;
    std::memcpy(&header, dib.data(), sizeof header);
    return header;
}

// Falls back to the 16-bit field at offset 10 of the older core header. Any other header kind
// gives 0, which DibNumColors takes as no palette.
int BitCountOf(const PackedDib& dib)
{
    if (auto header = InfoHeader(dib))
        return header->biBitCount;
    if (HeaderSize(dib) == kCoreHeaderSize && dib.size() >= kCoreHeaderSize) {
        uint16_t bitCount;
        std::memcpy(&bitCount, dib.data() + 10, 2);
        return bitCount;
    }
    return 0;
}

// Writes byte by byte, so the result depends on neither the host's byte order nor the target's
// alignment.
void PutLe16(uint8_t* to, uint16_t value)
{
    to[0] = value & 0xFF;
    to[1] = value >> 8;
}

void PutLe32(uint8_t* to, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        to[i] = (value >> (8 * i)) & 0xFF;
}

// The progress dialog of a print: three lines and Cancel, which raises the abort flag.
class PrintProgressDialog : public QDialog {
public:
    PrintProgressDialog(const QString& documentName, const QString& device, const QString& port)
        : QDialog(QApplication::focusWidget())
    {
        setObjectName(QStringLiteral("PRINTING"));
        setWindowTitle(QStringLiteral("Print Bitmap"));
        setFont(DialogFont());
        setFixedSize(DialogUnitsToPixels(210, 80));
        // The height of 8 dialog units serves as the line height. With 16 pixels, the rows start
        // at 16, 36 and 56 and are 20 high, so each begins where the previous one ends.
        QSize unit = DialogUnitsToPixels(4, 8);
        auto place = [&](QLabel* label, int row) {
            label->setAlignment(Qt::AlignHCenter);
            label->setGeometry(0, unit.height() * (1 + row) + row * 4, width(), unit.height() + 4);
        };
        m_first = new QLabel(QString::fromStdString(
                                 FormatUIString(kStrPrinting, documentName.left(31).toStdString())),
            this);
        // The string needs two markers, printer first and port second: each search takes the first
        // marker still left.
        QString second = QString::fromStdString(LoadUIString(kStrToPrinterOnPort));
        second.replace(second.indexOf(QLatin1String("%s")), 2, device);
        second.replace(second.indexOf(QLatin1String("%s")), 2, port);
        m_second = new QLabel(second, this);
        m_third = new QLabel(QStringLiteral("Spooling..."), this);
        place(m_first, 0);
        place(m_second, 1);
        place(m_third, 2);
        auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
        cancel->setObjectName(QStringLiteral("Cancel"));
        cancel->resize(cancel->sizeHint());
        cancel->move((width() - cancel->width()) / 2, height() - cancel->height() - unit.height());
        connect(cancel, &QPushButton::clicked, this, [this] { m_aborted = true; });
        cancel->setFocus();
    }

    // QDialog also routes Escape and closing the window here. Only the flag is raised, so the
    // dialog stays up until the print function sees it and deletes the dialog.
    void reject() override { m_aborted = true; }
    void SetStatus(const QString& text) { m_third->setText(text); }
    // Lets the dialog take the user's Cancel; true once the job is to be aborted, or the dialog
    // went with the window it belongs to (the host ends).
    static bool Aborted(const QPointer<PrintProgressDialog>& dialog)
    {
        // Events run before the test, so a click already waiting counts. They may also delete the
        // dialog, which is why the pointer is checked afterwards.
        QApplication::processEvents();
        return !dialog || dialog->m_aborted;
    }

private:
    QLabel* m_first;
    QLabel* m_second;
    QLabel* m_third;
    bool m_aborted = false;
};

// Takes the block by value because SaveDibToFile rewrites its header, while the print function's
// caller passed a const one.
PrintResult SaveAfterPrintDialog(PackedDib dib, const QString& path)
{
    return SaveDibToFile(dib, path) ? PrintResult::kSavedToFile : PrintResult::kFailed;
}

} // namespace

// An explicit biClrUsed wins over the bit depth, capped at 256: an 8-bit bitmap with biClrUsed 16
// has 16 entries, with 0 it has 256.
int DibNumColors(const PackedDib& dib)
{
    if (auto header = InfoHeader(dib); header && header->biClrUsed != 0)
        return static_cast<int>(std::min<uint32_t>(header->biClrUsed, 256));
    switch (BitCountOf(dib)) {
    case 1:
        return 2;
    case 4:
        return 16;
    case 8:
        return 256;
    default:
        return 0;
    }
}

// Core header palettes hold three bytes per entry, the others four.
int DibPaletteSize(const PackedDib& dib)
{
    return DibNumColors(dib) * (HeaderSize(dib) == kCoreHeaderSize ? 3 : 4);
}

// Offset of the first pixel row: an 8-bit bitmap with an info header and a full palette gives 40 +
// 256 * 4 = 1064.
int FindDibBits(const PackedDib& dib)
{
    return static_cast<int>(HeaderSize(dib)) + DibPaletteSize(dib);
}

// Rows are padded to a multiple of four bytes: 5 pixels of 24 bits are 15 bytes, and (120 + 31) /
// 32 * 4 gives 16.
int DibRowSize(int width, int bitCount)
{
    return ((width * bitCount + 31) / 32) * 4;
}

std::optional<PackedDib> ImageToDib(const QImage& image)
{
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        return std::nullopt;
    QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    int width = rgb.width();
    int height = rgb.height();
    int rowSize = DibRowSize(width, 24);
    // The zero fill also sets the padding at the end of each row, which the pixel loop never
    // touches.
    PackedDib dib(kInfoHeaderSize + static_cast<size_t>(rowSize) * height, 0);
    BitmapInfoHeader header {};
    header.biSize = kInfoHeaderSize;
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biCompression = kRgb;
    header.biSizeImage = static_cast<uint32_t>(rowSize) * height;
    std::memcpy(dib.data(), &header, sizeof header);
    for (int y = 0; y < height; ++y) {
        // Bottom row first.
        auto* source = reinterpret_cast<const QRgb*>(rgb.constScanLine(height - 1 - y));
        uint8_t* row = dib.data() + kInfoHeaderSize + static_cast<size_t>(y) * rowSize;
        for (int x = 0; x < width; ++x) {
            row[3 * x] = qBlue(source[x]);
            row[3 * x + 1] = qGreen(source[x]);
            row[3 * x + 2] = qRed(source[x]);
        }
    }
    return dib;
}

// Accepts only uncompressed 24 and 32-bit blocks with an info header; anything else gives a null
// image, which the print function reports as a failure.
QImage DibToImage(const PackedDib& dib)
{
    auto header = InfoHeader(dib);
    if (!header || header->biCompression != kRgb
        || (header->biBitCount != 24 && header->biBitCount != 32) || header->biWidth <= 0
        || header->biHeight == 0)
        return {};
    int width = header->biWidth;
    int height = header->biHeight < 0 ? -header->biHeight : header->biHeight;
    int bytesPerPixel = header->biBitCount / 8;
    int rowSize = DibRowSize(width, header->biBitCount);
    size_t bits = static_cast<size_t>(FindDibBits(dib));
    // Pixels are read only once the block is known to hold every row.
    if (width > 32768 || height > 32768
        || dib.size() < bits + static_cast<size_t>(rowSize) * height)
        return {};
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        // A positive height means the bottom row is stored first: with height 3, image row 0 comes
        // from stored row 2. A negative height means top row first.
        int sourceRow = header->biHeight > 0 ? height - 1 - y : y;
        const uint8_t* row = dib.data() + bits + static_cast<size_t>(sourceRow) * rowSize;
        auto* target = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const uint8_t* pixel = row + x * bytesPerPixel;
            // Stored order is blue, green, red; the fourth byte of a 32-bit pixel is ignored and
            // the result is opaque.
            target[x] = qRgb(pixel[2], pixel[1], pixel[0]);
        }
    }
    return image;
}

// Mode 1 takes the whole widget, mode 2 only its contents rectangle. Another mode, no window or an
// empty grab gives none.
std::optional<PackedDib> CaptureWindowDib(QWidget* window, int mode)
{
    if (!window)
        return std::nullopt;
    QImage image;
    if (mode == 1) {
        // The frame belongs to the window system; what the window draws is its client area.
        image = window->window() == window ? window->grab().toImage()
                                           : window->grab(window->rect()).toImage();
    } else if (mode == 2) {
        image = window->grab(window->contentsRect()).toImage();
    } else {
        return std::nullopt;
    }
    return ImageToDib(image);
}

// Updates biSizeImage in the caller's block, then writes a file header and the block. Blocks
// without an info header are refused.
bool SaveDibToFile(PackedDib& dib, const QString& path)
{
    auto header = InfoHeader(dib);
    if (!header)
        return false;
    int height = header->biHeight < 0 ? -header->biHeight : header->biHeight;
    // Run-length rows vary in length, so only the stored size can tell how long they are. For the
    // rest the size is computed, as biSizeImage may be zero. 64 bits keep the sum from wrapping
    // before it is compared with the 32-bit limit.
    uint64_t imageSize;
    if (header->biCompression == kRle8 || header->biCompression == kRle4) {
        imageSize = header->biSizeImage;
    } else {
        imageSize = static_cast<uint64_t>(DibRowSize(header->biWidth, header->biBitCount)) * height;
        header->biSizeImage = static_cast<uint32_t>(imageSize);
    }
    uint64_t dibBytes = kInfoHeaderSize + DibPaletteSize(dib) + imageSize;
    // Never write beyond what the DIB holds.
    if (header->biWidth <= 0 || dibBytes > dib.size() || dibBytes + kFileHeaderSize > UINT32_MAX)
        return false;
    // Stored only after the checks, so a refused block stays unchanged.
    std::memcpy(dib.data(), &*header, sizeof *header);

    uint8_t fileHeader[kFileHeaderSize] = {};
    PutLe16(fileHeader, 0x4D42);
    // A 2 by 2 bitmap of 24 bits has 8-byte rows, so the block is 40 + 16 = 56 bytes, the file 70,
    // and the pixels start at 54.
    PutLe32(fileHeader + 2, static_cast<uint32_t>(kFileHeaderSize + dibBytes));
    PutLe32(fileHeader + 10, kFileHeaderSize + kInfoHeaderSize + DibPaletteSize(dib));

    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    bool written
        = file.write(reinterpret_cast<const char*>(fileHeader), kFileHeaderSize) == kFileHeaderSize
        && file.write(reinterpret_cast<const char*>(dib.data()), static_cast<qint64>(dibBytes))
            == static_cast<qint64>(dibBytes);
    // QFile buffers its writes, so an error such as a full disk may show only at the flush.
    return file.flush() && written;
}

// Returns printer pixels from the page's top left corner. Scaled placement may run past the page,
// and the default stretches the picture over the whole page without keeping its proportions.
QRect CalculatePrintRect(PrintPlacement placement, int width, int height, int pageWidth,
    int pageHeight, int dpiX, int dpiY, double xScale, double yScale)
{
    switch (placement) {
    case PrintPlacement::kBestFit: {
        if (width <= 0 || height <= 0 || dpiX <= 0 || dpiY <= 0)
            return {};
        // The picture's height in printer pixels per printer pixel of its width.
        double aspect = static_cast<double>(height) * dpiY / (static_cast<double>(width) * dpiX);
        // Fits the width first, then the height if that is too tall. At equal resolutions on a
        // 4800 by 6600 page, an 800 by 600 picture becomes 4800 by 3600; a 600 by 1200 one would
        // be 9600 high, so it becomes 3300 by 6600.
        int fitWidth = pageWidth;
        int fitHeight = static_cast<int>(pageWidth * aspect);
        if (fitHeight > pageHeight) {
            fitHeight = pageHeight;
            fitWidth = static_cast<int>(pageHeight / aspect);
        }
        return { 0, 0, fitWidth, fitHeight };
    }
    case PrintPlacement::kScaled:
        return { 0, 0, static_cast<int>(width * xScale), static_cast<int>(height * yScale) };
    default:
        return { 0, 0, pageWidth, pageHeight };
    }
}

// A given printer is used without asking; without one, the print dialog sets up a printer that
// lives until this function returns.
PrintResult PrintWindowImage(const PackedDib& dib, PrintPlacement placement, double xScale,
    double yScale, const QString& documentName, QPrinter* printer)
{
    QImage image = DibToImage(dib);
    if (image.isNull())
        return PrintResult::kFailed;
    std::unique_ptr<QPrinter> ownPrinter;
    if (!printer) {
        ownPrinter = std::make_unique<QPrinter>(QPrinter::HighResolution);
        const auto dialog
            = RunModal(new QPrintDialog(ownPrinter.get(), QApplication::focusWidget()));
        if (!dialog || dialog->result() != QDialog::Accepted)
            return PrintResult::kCancelled;
        printer = ownPrinter.get();
        QString output = printer->outputFileName();
        if (output.endsWith(QLatin1String(".bmp"), Qt::CaseInsensitive))
            return SaveAfterPrintDialog(dib, output);
    }
    QString device = printer->printerName();
    QString port = printer->outputFileName();
    if (port.isEmpty() || port.compare(device, Qt::CaseInsensitive) == 0)
        port = QStringLiteral("net:");

    // Measured after the dialog, because the page size and resolution depend on what was chosen
    // there.
    QRect target = CalculatePrintRect(placement, image.width(), image.height(), printer->width(),
        printer->height(), printer->logicalDpiX(), printer->logicalDpiY(), xScale, yScale);
    printer->setDocName(documentName);

    // On the heap, as a modal dialog is (RunModal): the loop runs while the job is drawn.
    const QPointer<PrintProgressDialog> progress = new PrintProgressDialog(
        documentName, device.isEmpty() ? QStringLiteral("PDF") : device, port);
    // Covers every return below; if the parent window already took the dialog along, the pointer
    // is null and the delete does nothing.
    const auto dropProgress = qScopeGuard([&progress] { delete progress.data(); });
    progress->show();
    if (PrintProgressDialog::Aborted(progress))
        return PrintResult::kCancelled;
    QPainter painter;
    if (!painter.begin(printer))
        return PrintResult::kFailed;
    progress->SetStatus(QString::fromStdString(LoadUIString(kStrSendingBitmap)));
    painter.drawImage(target, image);
    if (PrintProgressDialog::Aborted(progress)) {
        // The job goes, not only its dialog: nothing of it may reach the printer or the file.
        printer->abort();
        // The painter must end before the removal, so that nothing is still writing to the file.
        painter.end();
        if (printer->outputFormat() == QPrinter::PdfFormat && !printer->outputFileName().isEmpty())
            QFile::remove(printer->outputFileName());
        return PrintResult::kCancelled;
    }
    // Ending the painter finishes the job, so a failure there counts as a failed print.
    return painter.end() ? PrintResult::kPrinted : PrintResult::kFailed;
}

} // namespace orbisk::control

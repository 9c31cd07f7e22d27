/*
 * Checks the path of a captured window picture from packed bitmap to BMP file or printed page. The
 * first tests cover the arithmetic and the file format: colour tables, row sizes, header fields,
 * refusal of broken input, and placement on the page. The last two print to PDF, one reading the
 * file back for its pages and pictures, the other cancelling from the progress window. Files go to
 * temporary directories, so nothing outlasts a test.
 */
#include "control/ui/UIPrint.h"

#include "UITestSupport.h"

#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPrinter>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cstring>
#include <gtest/gtest.h>

namespace orbisk::control {
namespace {

// Copies four bytes instead of casting the pointer, since fields of a BMP file, such as the size
// at offset 2, are not aligned.
uint32_t Le32(const QByteArray& bytes, int at)
{
    uint32_t value = 0;
    std::memcpy(&value, bytes.constData() + at, 4);
    return value;
}

// A capture with a known picture: red left half, blue right half, a green bottom row.
QImage TestPicture(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(0, 0, width / 2, height, Qt::red);
    painter.fillRect(width / 2, 0, width - width / 2, height, Qt::blue);
    painter.fillRect(0, height - 1, width, 1, Qt::green);
    return image;
}

TEST(UIPrintTest, ColourTablesFollowTheBitCountOrTheUsedCount)
{
    struct Case {
        uint32_t headerSize;
        uint16_t bitCount;
        uint32_t used;
        int colors;
        int paletteBytes;
    };
    // With no used count the table has 2 to the power of the bit count entries, and none at 24 or
    // 32 bits. A used count replaces that: 20 entries of 4 bytes make 80. The 12-byte header has
    // 3-byte entries, so 256 of them take 768.
    for (const Case& c : { Case { 40, 1, 0, 2, 8 }, { 40, 4, 0, 16, 64 }, { 40, 8, 0, 256, 1024 },
             { 40, 8, 20, 20, 80 }, { 40, 24, 0, 0, 0 }, { 40, 32, 0, 0, 0 }, { 12, 8, 0, 256, 768 },
             { 12, 4, 0, 16, 48 } }) {
        SCOPED_TRACE(testing::Message() << c.headerSize << " " << c.bitCount << " " << c.used);
        // Forty zero bytes are room for either header, and fields not set below read as 0.
        PackedDib dib(40, 0);
        std::memcpy(dib.data(), &c.headerSize, 4);
        if (c.headerSize == 40) {
            // The bit count lies at offset 14 in the 40-byte header but at 10 in the 12-byte one,
            // which has no used count at all.
            std::memcpy(dib.data() + 14, &c.bitCount, 2);
            std::memcpy(dib.data() + 32, &c.used, 4);
        } else {
            std::memcpy(dib.data() + 10, &c.bitCount, 2);
        }
        EXPECT_EQ(DibNumColors(dib), c.colors);
        EXPECT_EQ(DibPaletteSize(dib), c.paletteBytes);
        EXPECT_EQ(FindDibBits(dib), static_cast<int>(c.headerSize) + c.paletteBytes);
    }
    // Rows are padded to 4 bytes: 301 pixels of 24 bits take 903 bytes and become 904, and 3
    // pixels of 1 bit become 4.
    EXPECT_EQ(DibRowSize(301, 24), 904);
    EXPECT_EQ(DibRowSize(3, 1), 4);
}

TEST(UIPrintTest, ABmpFileHeaderMatchesTheFileAndThePicture)
{
    QTemporaryDir dir;
    // The odd width forces a padding byte into each row, so a writer that forgot it would fail the
    // size checks.
    QImage picture = TestPicture(301, 7);
    std::optional<PackedDib> dib = ImageToDib(picture);
    ASSERT_TRUE(dib);
    QString path = dir.filePath("shot.bmp");
    ASSERT_TRUE(SaveDibToFile(*dib, path));

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray bytes = file.readAll();
    // 54 bytes are the 14-byte file header plus the 40-byte picture header; the fields read below
    // all lie within them.
    ASSERT_GE(bytes.size(), 54);
    EXPECT_EQ(bytes.left(2), "BM");
    EXPECT_EQ(Le32(bytes, 2), static_cast<uint32_t>(bytes.size()));
    EXPECT_EQ(Le32(bytes, 6), 0u);
    // The pixels start right after both headers, 14 + 40, because a 24-bit picture has no colour
    // table.
    EXPECT_EQ(Le32(bytes, 10), 54u);
    EXPECT_EQ(Le32(bytes, 14), 40u);
    EXPECT_EQ(Le32(bytes, 34), static_cast<uint32_t>(904 * 7));
    EXPECT_EQ(bytes.size(), 54 + 904 * 7);

    // Another reader sees the same picture.
    QImage read(path);
    ASSERT_EQ(read.size(), picture.size());
    // The points fall in the red half, the blue half and the green bottom row, so a picture stored
    // upside down or mirrored would be noticed.
    for (QPoint p : { QPoint(0, 0), QPoint(300, 0), QPoint(150, 6), QPoint(200, 3) })
        EXPECT_EQ(read.pixel(p), picture.pixel(p)) << p.x() << "," << p.y();
}

TEST(UIPrintTest, NothingIsWrittenForABrokenDib)
{
    QTemporaryDir dir;
    // A bitmap with only the 12-byte header is refused by the saver.
    PackedDib core(12, 0);
    core[0] = 12;
    EXPECT_FALSE(SaveDibToFile(core, dir.filePath("core.bmp")));
    std::optional<PackedDib> dib = ImageToDib(TestPicture(10, 10));
    // One byte is taken off the end, so the header promises more pixels than there are. The
    // refusal must come without leaving a file behind.
    dib->resize(dib->size() - 1);
    EXPECT_FALSE(SaveDibToFile(*dib, dir.filePath("short.bmp")));
    EXPECT_FALSE(QFile::exists(dir.filePath("short.bmp")));
}

TEST(UIPrintTest, BestFitKeepsTheProportionsInsideThePage)
{
    struct Case {
        int width, height, pageWidth, pageHeight, dpiX, dpiY;
        QRect expected;
    };
    for (const Case& c : {
             // At 2400 wide the height is 2400 * 200 / 300 = 1600. The tall capture would need
             // 7200 at full width, so the height of 3000 decides and the width is 3000 * 200 / 600
             // = 1000. With twice the vertical resolution, 1600 becomes 3200.
             Case { 300, 200, 2400, 3300, 300, 300, QRect(0, 0, 2400, 1600) },
             // A tall capture fits the page's height, not its width.
             Case { 200, 600, 2400, 3000, 300, 300, QRect(0, 0, 1000, 3000) },
             // Pixels twice as tall as wide on the printer.
             Case { 300, 200, 2400, 3300, 300, 600, QRect(0, 0, 2400, 3200) },
         }) {
        QRect rect = CalculatePrintRect(PrintPlacement::kBestFit, c.width, c.height, c.pageWidth,
            c.pageHeight, c.dpiX, c.dpiY);
        EXPECT_EQ(rect, c.expected);
        EXPECT_LE(rect.width(), c.pageWidth);
        EXPECT_LE(rect.height(), c.pageHeight);
    }
    // Scaling multiplies the capture's own size, 300 * 2 by 200 * 0.5, and does not fit it to the
    // page.
    EXPECT_EQ(CalculatePrintRect(PrintPlacement::kScaled, 300, 200, 2400, 3300, 300, 300, 2, 0.5),
        QRect(0, 0, 600, 100));
    EXPECT_EQ(CalculatePrintRect(PrintPlacement::kStretch, 300, 200, 2400, 3300, 300, 300),
        QRect(0, 0, 2400, 3300));
}

// The pages of a PDF file and the sizes of its pictures.
struct PdfContents {
    int pages = 0;
    std::vector<QSize> images;
};

// Searches the raw bytes for the page and image dictionaries, which are plain text in the file.
// Latin-1 maps each byte to one character, so binary parts do no harm. A file that cannot be
// opened gives no pages and no images.
PdfContents ReadPdf(const QString& path)
{
    QFile file(path);
    PdfContents contents;
    if (!file.open(QIODevice::ReadOnly))
        return contents;
    QString text = QString::fromLatin1(file.readAll());
    // The last character class keeps the page tree's /Pages node out of the count.
    contents.pages = static_cast<int>(text.count(QRegularExpression("/Type\\s*/Page[^s]")));
    // Excluding ">" keeps a match inside one dictionary; the width is expected before the height.
    QRegularExpression image("/Subtype\\s*/Image[^>]*?/Width\\s+(\\d+)[^>]*?/Height\\s+(\\d+)");
    for (auto match = image.globalMatch(text); match.hasNext();) {
        auto found = match.next();
        contents.images.emplace_back(found.captured(1).toInt(), found.captured(2).toInt());
    }
    return contents;
}

TEST(UIPrintTest, ACapturePrintsOnOnePageAsAWhole)
{
    QTemporaryDir dir;
    QWidget window;
    window.resize(300, 200);
    window.setAutoFillBackground(true);
    window.setPalette(QPalette(Qt::darkCyan));
    std::optional<PackedDib> capture = CaptureWindowDib(&window, 2);
    ASSERT_TRUE(capture);
    EXPECT_EQ(DibToImage(*capture).size(), QSize(300, 200));

    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    QString path = dir.filePath("world.pdf");
    printer.setOutputFileName(path);
    EXPECT_EQ(PrintWindowImage(*capture, PrintPlacement::kBestFit, 1, 1, "World", &printer),
        PrintResult::kPrinted);
    EXPECT_EQ(printer.docName(), "World");
    PdfContents pdf = ReadPdf(path);
    EXPECT_EQ(pdf.pages, 1);
    // One picture of the capture's own size means it was neither cut into strips nor resampled
    // before it was put on the page.
    ASSERT_EQ(pdf.images.size(), 1u);
    EXPECT_EQ(pdf.images[0], QSize(300, 200));
}

TEST(UIPrintTest, ACancelledPrintLeavesNoJob)
{
    QTemporaryDir dir;
    std::optional<PackedDib> capture = ImageToDib(TestPicture(40, 30));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    QString path = dir.filePath("cancelled.pdf");
    printer.setOutputFileName(path);
    QString firstLine;
    // Queued before the print call, which returns only when printing has ended. The callback runs
    // once events are processed during it, finds the visible progress window and presses its
    // button.
    QTimer::singleShot(0, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->objectName() == "PRINTING" && widget->isVisible()) {
                for (QLabel* label : widget->findChildren<QLabel*>()) {
                    // Keeps the first label text that is not empty, to be checked after the print
                    // call has returned.
                    if (firstLine.isEmpty())
                        firstLine = label->text();
                }
                widget->findChild<QPushButton*>("Cancel")->click();
            }
        }
    });
    EXPECT_EQ(PrintWindowImage(*capture, PrintPlacement::kBestFit, 1, 1, "World", &printer),
        PrintResult::kCancelled);
    EXPECT_EQ(firstLine, "Printing 'World'");
    EXPECT_FALSE(QFile::exists(path));
}

} // namespace
} // namespace orbisk::control

#pragma once

#include <QRect>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

class QImage;
class QPrinter;
class QWidget;

namespace orbisk::control {

// A packed device-independent bitmap: a 40-byte info header (or a 12-byte core header), its
// colour table and the pixel rows, bottom row first, as the clipboard's DIB format lays it out.
using PackedDib = std::vector<uint8_t>;

// Entries of the colour table: the info header's used-colour count when it has one, else 2, 16
// or 256 for 1, 4 or 8 bits per pixel and none for more.
int DibNumColors(const PackedDib& dib);
// Bytes of the colour table: 4 per entry after an info header, 3 after a core header.
int DibPaletteSize(const PackedDib& dib);
// Where the pixel rows start.
int FindDibBits(const PackedDib& dib);
// Bytes of one row, padded to 4.
int DibRowSize(int width, int bitCount);

// What a window shows, as a 24-bit DIB: mode 1 the window with its frame, mode 2 its client
// area; none for other modes or an empty window. The window paints itself into the capture, so
// what covers it on the screen is not captured.
std::optional<PackedDib> CaptureWindowDib(QWidget* window, int mode);
// A picture as a 24-bit DIB (none for an empty picture), and back.
std::optional<PackedDib> ImageToDib(const QImage& image);
QImage DibToImage(const PackedDib& dib);

// Writes a standard BMP file: the 14-byte file header, then the DIB. False when the DIB is not
// one with an info header, or when the file cannot be written.
bool SaveDibToFile(PackedDib& dib, const QString& path);

enum class PrintPlacement { kBestFit = 1, kScaled = 3, kStretch = 0 };

// The rectangle from (0, 0) on a page of pageWidth by pageHeight printer pixels at dpiX by dpiY
// that a DIB of width by height is drawn into. Best fit keeps the picture's proportions at the
// largest size that fits both ways.
QRect CalculatePrintRect(PrintPlacement placement, int width, int height, int pageWidth,
    int pageHeight, int dpiX, int dpiY, double xScale = 1, double yScale = 1);

enum class PrintResult { kPrinted, kSavedToFile, kCancelled, kFailed };

// Prints the DIB on one page of a job named documentName, with a progress dialog whose Cancel
// aborts the job. Without a printer the print dialog asks for one; a file name ending in ".bmp"
// chosen there saves the DIB as a BMP file instead.
PrintResult PrintWindowImage(const PackedDib& dib, PrintPlacement placement, double xScale,
    double yScale, const QString& documentName, QPrinter* printer = nullptr);

} // namespace orbisk::control

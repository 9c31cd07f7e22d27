/*
 * Turns the bytes of a pixmap file into one pixel record in a single pass. Decode checks the two
 * signature characters, takes width, height and maximum from ReadNumber, then fills the rows from
 * ReadSample, which goes back to ReadNumber when the samples are text. Both readers report trouble
 * through m_error, and Decode answers null when it finds that set.
 */
#include "loading/PpmDecoder.h"

#include "loading/ByteReader.h"

namespace orbisk {

namespace {

bool IsBlank(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool IsDigit(int c)
{
    return c >= '0' && c <= '9';
}

} // namespace

int64_t PpmDecoder::ReadNumber()
{
    int c = m_input->GetChar();
    for (;;) {
        if (c == '#') {
            while (c >= 0 && c != '\n' && c != '\r')
                c = m_input->GetChar();
        } else if (IsBlank(c)) {
            c = m_input->GetChar();
        } else {
            break;
        }
    }
    if (!IsDigit(c)) {
        m_error = true;
        return -1;
    }
    int64_t value = 0;
    // The character that ends the number is consumed with it.
    for (; IsDigit(c); c = m_input->GetChar()) {
        // Digits past the limit are read but not added: the value stays below 10 * INT32_MAX, well
        // inside int64_t, so 3 * width in Decode cannot overflow.
        if (value < INT32_MAX)
            value = value * 10 + (c - '0');
    }
    return value;
}

int PpmDecoder::ReadSample()
{
    int64_t value;
    if (m_text) {
        value = ReadNumber();
    } else {
        value = m_input->GetChar();
        if (m_maximum > 255 && value >= 0) {
            const int low = m_input->GetChar();
            value = low < 0 ? -1 : value << 8 | low;
        }
        if (value < 0)
            m_error = true;
    }
    if (value < 0)
        return 0xFF;
    if (value >= m_maximum)
        return 0xFF;
    // Adding half the maximum rounds to nearest: with a maximum of 100, sample 50 gives (12750 +
    // 50) / 100 = 128.
    return static_cast<int>((value * 255 + m_maximum / 2) / m_maximum);
}

ImagePtr PpmDecoder::Decode(ByteReader& input, ImageSink* partials)
{
    m_input = &input;
    const int first = input.GetChar();
    const int second = input.GetChar();
    if (first != 'P' || (second != '3' && second != '6'))
        return nullptr;
    m_text = second == '3';
    const int64_t width = ReadNumber();
    const int64_t height = ReadNumber();
    // ReadNumber swallows the one character after the maximum, so binary samples start at the very
    // next byte.
    const int64_t maximum = ReadNumber();
    if (m_error || width <= 0 || height <= 0 || maximum <= 0 || maximum > 65535)
        return nullptr;
    m_maximum = static_cast<int32_t>(maximum);

    // Rows are padded to a multiple of four bytes: width 5 needs 15 and gets 16.
    const int64_t stride = (3 * width + 3) & ~int64_t(3);
    const std::size_t pixelBytes = ImageRecord::PixelBytes(stride, height);
    ImagePtr record = pixelBytes ? ImageRecord::Allocate(pixelBytes) : nullptr;
    if (!record)
        return nullptr;
    record->width = static_cast<int32_t>(width);
    record->height = static_cast<int32_t>(height);
    record->depth = 24;
    record->trueColor = 1;
    record->stride = static_cast<int32_t>(stride);
    record->pixels = record->Data();
    record->redMask = 0xFF;
    record->greenMask = 0xFF00;
    record->blueMask = 0xFF0000;

    const int64_t partialStep = height / 5;
    for (int64_t y = 0; y < height; ++y) {
        uint8_t* out = record->Data() + y * stride;
        for (int64_t x = 0; x < 3 * width; ++x) {
            out[x] = static_cast<uint8_t>(ReadSample());
            // A file cut short fails at once, however many samples its header promised.
            if (m_error)
                return nullptr;
        }
        // Under five rows the step is 0; testing that first keeps the remainder from dividing by
        // zero.
        if (partials && partialStep != 0 && y % partialStep == 0)
            partials->OfferRows(*record, y + 1);
    }
    return record;
}

} // namespace orbisk

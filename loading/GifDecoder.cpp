/*
 * Decodes a GIF stream into one record of 8-bit frames stacked from top to bottom. Decode walks
 * the blocks of the file; ReadImage makes room with AddFrame, then ReadPixels draws palette
 * indices one at a time from the LZW decoder, which in turn pulls codes out of the data
 * sub-blocks. Palette, size, flags and delay are gathered in members and reach the record only
 * through UpdatedRecord, so that has to run before a record is shown or handed out. The members
 * are not reset between calls, so a decoder object serves for one file.
 */
#include "loading/GifDecoder.h"

#include "loading/ByteReader.h"

#include <algorithm>
#include <cstring>

namespace orbisk {

namespace {

// The record has room for a full palette whatever the file's count, so the pixels start at a fixed
// offset.
constexpr std::size_t kPaletteBytes = 256 * sizeof(RmPaletteEntry);

int ReadLittle16(const uint8_t* bytes)
{
    // The low byte comes first: 0x34, 0x12 gives 0x1234.
    return bytes[0] | bytes[1] << 8;
}

} // namespace

ImagePtr GifDecoder::Decode(ByteReader& input, ImageSink* partials)
{
    m_input = &input;
    if (!ReadHeader())
        return nullptr;
    // Running out of input before the trailer fails the whole file, even when frames were decoded.
    // A Stop from ReadImage ends the loop but keeps the frames so far.
    for (;;) {
        const int introducer = input.GetChar();
        if (introducer < 0)
            return nullptr; // no trailer
        if (introducer == ';')
            break;
        if (introducer == '!') {
            const int label = input.GetChar();
            if (label < 0)
                return nullptr;
            ReadExtension(label);
        } else if (introducer == ',') {
            const ImageResult result = ReadImage(partials);
            if (result == ImageResult::Failed)
                return nullptr;
            if (result == ImageResult::Stop)
                break;
        }
        // Any other byte is ignored.
    }
    // Without a frame there is no record, and UpdatedRecord would write through a null pointer.
    if (m_frames == 0)
        return nullptr;
    UpdatedRecord();
    // m_record is a member, so it has to be moved explicitly; the decoder gives up the record
    // here.
    return std::move(m_record);
}

bool GifDecoder::ReadHeader()
{
    uint8_t signature[6];
    if (!m_input->ReadExactly(signature, 6) || std::memcmp(signature, "GIF", 3) != 0
        || (std::memcmp(signature + 3, "87a", 3) != 0 && std::memcmp(signature + 3, "89a", 3) != 0))
        return false;
    uint8_t screen[7];
    if (!m_input->ReadExactly(screen, 7))
        return false;
    m_screenWidth = ReadLittle16(screen);
    m_screenHeight = ReadLittle16(screen + 2);
    m_hasGlobalTable = (screen[4] & 0x80) != 0;
    // The low three bits give the table size: 0 means 2 entries and 7 means 256, which just fills
    // the buffer in ReadColorTable.
    return !m_hasGlobalTable || ReadColorTable(2 << (screen[4] & 7), true);
}

bool GifDecoder::ReadColorTable(int32_t entries, bool usedAsPalette)
{
    uint8_t table[256 * 3];
    // The table is read even when it is not wanted, since the input must move past it to the next
    // block.
    if (!m_input->ReadExactly(table, entries * 3))
        return false;
    if (usedAsPalette) {
        for (int32_t i = 0; i < entries; ++i)
            m_palette[i] = RmPaletteEntry { table[3 * i], table[3 * i + 1], table[3 * i + 2], 1 };
        m_paletteCount = entries;
        m_paletteChosen = true;
    }
    return true;
}

int GifDecoder::ReadSubBlock()
{
    const int length = m_input->GetChar();
    // Passes on both the terminator's 0 and the negative value at the end of the input. A length
    // byte is at most 255, so the block always fits in m_block.
    if (length <= 0)
        return length;
    return m_input->ReadExactly(m_block, length) ? length : -1;
}

void GifDecoder::SkipSubBlocks()
{
    while (ReadSubBlock() > 0) { }
}

void GifDecoder::ReadExtension(int label)
{
    if (label == 0xF9) {
        // Graphic control: only the delay and the transparent index are used.
        const int length = ReadSubBlock();
        // The terminator has been read already in this case; skipping further would swallow the
        // blocks that follow.
        if (length <= 0)
            return;
        if (length >= 4) {
            // The delay stays negative until such a block is read, which ReadPixels takes as the
            // sign of a still picture.
            m_delay = ReadLittle16(m_block + 1);
            if (m_block[0] & 1)
                m_transparentIndex = m_block[3];
        }
    }
    SkipSubBlocks();
}

GifDecoder::ImageResult GifDecoder::ReadImage(ImageSink* partials)
{
    uint8_t descriptor[9];
    if (!m_input->ReadExactly(descriptor, 9))
        return ImageResult::Failed;
    const int32_t imageWidth = ReadLittle16(descriptor + 4);
    const int32_t imageHeight = ReadLittle16(descriptor + 6);
    const uint8_t packed = descriptor[8];

    if (m_frames == 0) {
        // The picture is the first image, cut to the logical screen.
        m_width = std::min(imageWidth, m_screenWidth);
        m_height = std::min(imageHeight, m_screenHeight);
        // Rows are padded to a multiple of four bytes: a width of 5 gives a stride of 8.
        m_stride = (m_width + 3) & ~3;
        if (m_width <= 0 || m_height <= 0)
            return ImageResult::Failed;
    } else if (imageWidth != m_width || imageHeight != m_height) {
        // All frames share one size within the record, so an image of another size ends the
        // animation with the frames it has.
        return ImageResult::Stop;
    }

    if (packed & 0x80) {
        // A local table becomes the palette only if the file has no global one and no earlier
        // image supplied one. Otherwise its colours are dropped and the indices are looked up in
        // the first palette.
        const bool usedAsPalette = !m_hasGlobalTable && !m_paletteChosen;
        if (!ReadColorTable(1 << ((packed & 7) + 1), usedAsPalette))
            return ImageResult::Failed;
    }

    if (!AddFrame())
        return m_frames == 0 ? ImageResult::Failed : ImageResult::Stop;

    if (m_transparentIndex >= 0) {
        const RmPaletteEntry key = ImageRecord::ChooseKeyReplacement(
            std::span(m_palette.data(), static_cast<std::size_t>(m_paletteCount)));
        // The transparent entry takes on the replacement colour, so pixels with this index show
        // exactly the key colour.
        m_palette[m_transparentIndex] = key;
        m_keyColor = key;
        m_flags |= ImageRecord::kTransparentKey;
    }

    const int minimumCodeSize = m_input->GetChar();
    // 11 is the largest size that works with the table: the clear code is then 2048 and codes
    // start at 12 bits, enough for 4096 entries.
    if (minimumCodeSize < 0 || minimumCodeSize > 11)
        return ImageResult::Failed;
    StartLzw(minimumCodeSize);
    if (!ReadPixels(imageWidth, imageHeight, (packed & 0x40) != 0, partials))
        return ImageResult::Failed;
    // Whatever is left of the image data, up to its terminator.
    if (!m_blocksEnded) {
        // Only when the terminator has not been met yet; a second skip would eat into the next
        // block of the file.
        SkipSubBlocks();
        m_blocksEnded = true;
    }
    return ImageResult::Decoded;
}

bool GifDecoder::ReadPixels(int32_t width, int32_t height, bool interlaced, ImageSink* partials)
{
    static constexpr int32_t kPassStart[] = { 0, 4, 2, 1 };
    static constexpr int32_t kPassStep[] = { 8, 8, 4, 2 };
    // AddFrame has already counted this frame, hence the minus one: with a stride of 8 and a
    // height of 10 the third frame starts at byte 160. The pointer is taken after AddFrame because
    // growing moves the pixels.
    uint8_t* frame
        = static_cast<uint8_t*>(m_record->pixels) + std::size_t(m_frames - 1) * m_stride * m_height;
    // A picture 100 rows high is offered after rows 20, 40, 60 and 80. One of fewer than five rows
    // has a step of 0 and is not offered.
    const int32_t partialStep = height / 5;
    int32_t x = 0;
    int32_t y = 0;
    int32_t pass = 0;
    int32_t rows = 0;
    while (y < height) {
        const int value = ReadLzwByte();
        // Tested before the general negative check, because broken codes fail the image while data
        // that merely ends keeps its rows.
        if (value == kBrokenData)
            return false;
        if (value < 0)
            break; // the data ended early: keep what was decoded
        // Pixels beyond the cut-down frame must still be decoded to stay in step with the data,
        // but are not stored.
        if (x < m_width && y < m_height)
            frame[std::size_t(y) * m_stride + x] = static_cast<uint8_t>(value);
        if (++x < width)
            continue;
        x = 0;
        ++rows;
        if (!interlaced) {
            ++y;
        } else {
            // Ten rows come in the order 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9. The loop
            // skips passes that have no row in a low picture; after the last pass y stays at or
            // beyond the height and ends the decoding.
            y += kPassStep[pass];
            while (y >= height && pass < 3)
                y = kPassStart[++pass];
        }
        // Interlaced rows are scattered over the frame, so the whole height is offered; otherwise
        // only the rows above y are.
        if (partials && partialStep != 0 && m_delay < 0 && rows != height
            && rows % partialStep == 0)
            partials->OfferRows(UpdatedRecord(),
                int64_t(m_frames - 1) * m_height + (interlaced ? m_height : std::min(y, m_height)));
    }
    return true;
}

void GifDecoder::StartLzw(int minimumCodeSize)
{
    m_minimumCodeSize = minimumCodeSize;
    m_clearCode = 1 << minimumCodeSize;
    m_endCode = m_clearCode + 1;
    // Bytes and bits left from the previous image or an extension must not leak into this one.
    m_blockLength = 0;
    m_blockPosition = 0;
    m_blocksEnded = false;
    m_bits = 0;
    m_bitCount = 0;
    m_fresh = true;
    for (int i = 0; i < kTableSize; ++i) {
        m_prefix[i] = 0;
        m_suffix[i] = i < m_clearCode ? static_cast<uint8_t>(i) : 0;
    }
    ResetTable();
}

void GifDecoder::ResetTable()
{
    // The two codes after the literals are clear and end, so new strings start at clear + 2. A
    // minimum size of 2 gives clear 4, end 5, first free 6, and 3-bit codes up to the limit of 8.
    m_codeSize = m_minimumCodeSize + 1;
    m_codeLimit = 2 * m_clearCode;
    m_nextFree = m_clearCode + 2;
    m_stackSize = 0;
}

int GifDecoder::ReadCode()
{
    // Codes run across sub-blocks of any length, least significant bit first.
    while (m_bitCount < m_codeSize) {
        if (m_blockPosition == m_blockLength) {
            if (m_blocksEnded)
                return -1;
            const int length = ReadSubBlock();
            if (length <= 0) {
                // Remembered so that later calls do not read past the terminator into the next
                // block.
                m_blocksEnded = true;
                return -1;
            }
            m_blockLength = length;
            m_blockPosition = 0;
        }
        m_bits |= uint64_t(m_block[m_blockPosition++]) << m_bitCount;
        m_bitCount += 8;
    }
    // With 3-bit codes the byte 0x8C yields 4, then 1, and leaves two bits for the following code.
    const int code = static_cast<int>(m_bits & ((1u << m_codeSize) - 1));
    m_bits >>= m_codeSize;
    m_bitCount -= m_codeSize;
    return code;
}

int GifDecoder::Push(int value)
{
    if (m_stackSize >= kStackSize)
        return kBrokenData;
    m_stack[m_stackSize++] = static_cast<uint8_t>(value);
    return 0;
}

int GifDecoder::ReadLzwByte()
{
    // A string unwinds from its last byte to its first, so popping the stack returns it in reading
    // order. No new code is read until it is empty.
    if (m_stackSize > 0)
        return m_stack[--m_stackSize];

    int code = ReadCode();
    if (m_fresh || code == m_clearCode) {
        // After a clear code (and at the start) the next code must be a literal.
        while (code == m_clearCode) {
            ResetTable();
            code = ReadCode();
        }
        m_fresh = false;
        if (code < 0)
            return code;
        if (code == m_endCode)
            return kEndOfImage;
        if (code > m_clearCode)
            return kBrokenData;
        // The first literal only becomes the previous string; there is nothing before it to build
        // a table entry from.
        m_first = m_old = code;
        return code;
    }
    if (code < 0)
        return code;
    if (code == m_endCode)
        return kEndOfImage;

    const int incoming = code;
    // A code may be at most the next free one, and that only while the table has room. Anything
    // higher refers to a string that does not exist yet.
    if (code > m_nextFree || (code == m_nextFree && m_nextFree >= kTableSize))
        return kBrokenData;
    if (code == m_nextFree) {
        // The code about to be defined: the previous string and its own first byte.
        if (Push(m_first) < 0)
            return kBrokenData;
        // With a minimum size of 2, the codes 4, 1, 6 take this path: 6 is still undefined, so it
        // stands for string 1 followed by its first byte 1, and the output is 1, 1, 1.
        code = m_old;
    }
    while (code >= m_clearCode) {
        if (code >= kTableSize || Push(m_suffix[code]) < 0)
            return kBrokenData;
        code = m_prefix[code];
    }
    // The chain has reached a literal, which is the string's first byte and also the last byte of
    // the new entry.
    m_first = m_suffix[code];
    if (Push(m_first) < 0)
        return kBrokenData;
    // A full table stops growing and its entries stay in use until a clear code comes.
    if (m_nextFree < kTableSize) {
        m_prefix[m_nextFree] = static_cast<uint16_t>(m_old);
        m_suffix[m_nextFree] = static_cast<uint8_t>(m_first);
        ++m_nextFree;
        // Codes widen as soon as the next free one would not fit: when it reaches 8, 3-bit codes
        // become 4-bit ones. At 4096 entries the width stays at 12.
        if (m_nextFree >= m_codeLimit && m_codeLimit < kTableSize) {
            m_codeLimit *= 2;
            ++m_codeSize;
        }
    }
    m_old = incoming;
    return m_stack[--m_stackSize];
}

bool GifDecoder::AddFrame()
{
    if (m_frames >= kMaxFrames)
        return false;
    const auto pixelBytes = [this](int32_t frames) {
        return ImageRecord::PixelBytes(m_stride, int64_t(m_height) * frames);
    };
    if (m_frames == m_capacity) {
        // Doubling keeps long animations from copying their frames over and over.
        int32_t capacity = std::max(1, 2 * m_capacity);
        // If doubling from 8 frames asks for 16 but only 11 fit the limit, 11 are taken. The
        // search stops at the one extra frame needed now.
        while (capacity > m_frames + 1
            && (pixelBytes(capacity) == 0
                || pixelBytes(capacity) + kPaletteBytes > ImageRecord::kMaxDataBytes))
            --capacity;
        const std::size_t bytes = pixelBytes(capacity);
        if (bytes == 0)
            return false;
        ImagePtr grown = ImageRecord::Allocate(kPaletteBytes + bytes);
        if (!grown)
            return false;
        // Both pointers lead into the record's own data block, palette first, so they must be set
        // anew for each allocation.
        grown->palette = reinterpret_cast<RmPaletteEntry*>(grown->Data());
        grown->pixels = grown->Data() + kPaletteBytes;
        // Frames are stacked, so the old ones keep their offsets and one copy moves them all.
        if (m_record)
            std::memcpy(grown->pixels, m_record->pixels, pixelBytes(m_frames));
        m_record = std::move(grown);
        m_capacity = capacity;
    }
    ++m_frames;
    if (m_frames > 1)
        m_flags |= ImageRecord::kAnimated;
    return true;
}

// Needs a record from AddFrame. It may run repeatedly, since it only copies the current members
// over the header and the palette.
ImageRecord& GifDecoder::UpdatedRecord()
{
    ImageRecord& record = *m_record;
    record.width = m_width;
    record.height = m_height;
    record.depth = 8;
    record.stride = m_stride;
    record.redMask = record.greenMask = record.blueMask = 0xFF;
    record.paletteCount = m_paletteCount;
    std::memcpy(record.palette, m_palette.data(), kPaletteBytes);
    record.flags = m_flags;
    record.keyColor = m_keyColor;
    record.frameCount = m_frames;
    record.delay = m_delay;
    return record;
}

} // namespace orbisk

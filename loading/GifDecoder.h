#pragma once

#include "loading/ImageDecoder.h"

#include <array>
#include <cstdint>

namespace orbisk {

// GIF87a and GIF89a files: every image of the file into one 8-bit palettised record whose frames
// are stacked vertically, with the first palette for all of them; a transparent colour index
// becomes a key colour. Snapshots are published while a plain (not animated) image decodes.
// One thread.
class GifDecoder final : public ImageDecoder {
public:
    // Far beyond real animations; a file of countless tiny frames stops here with what it has.
    static constexpr int32_t kMaxFrames = 4096;

    ImagePtr Decode(ByteReader& input, ImageSink* partials) override;

private:
    static constexpr int32_t kTableSize = 4096;
    // With every code checked against the table, a chain is never longer than the table.
    static constexpr int32_t kStackSize = kTableSize + 1;
    static constexpr int kEndOfImage = -2;
    static constexpr int kBrokenData = -3;

    bool ReadHeader();
    bool ReadColorTable(int32_t entries, bool usedAsPalette);
    void ReadExtension(int label);
    // Reads one data sub-block into m_block; its length, 0 for the terminator, -1 at the end of
    // the input.
    int ReadSubBlock();
    void SkipSubBlocks();

    enum class ImageResult { Decoded, Stop, Failed };
    ImageResult ReadImage(ImageSink* partials);
    bool ReadPixels(int32_t width, int32_t height, bool interlaced, ImageSink* partials);

    void StartLzw(int minimumCodeSize);
    void ResetTable();
    // The next code, or -1 when the image data has ended.
    int ReadCode();
    // The next pixel index; kEndOfImage, -1 at the end of the data or kBrokenData.
    int ReadLzwByte();
    int Push(int value);

    // Room for one more frame in m_record; false when the limits allow none.
    bool AddFrame();
    // m_record's header brought up to date with the frames decoded so far.
    ImageRecord& UpdatedRecord();

    ByteReader* m_input = nullptr;
    int32_t m_screenWidth = 0;
    int32_t m_screenHeight = 0;
    bool m_hasGlobalTable = false;
    bool m_paletteChosen = false;
    std::array<RmPaletteEntry, 256> m_palette {};
    int32_t m_paletteCount = 0;
    int32_t m_transparentIndex = -1;
    int32_t m_delay = -1;

    // The picture: frames of m_stride × m_height bytes in a record with room for m_capacity
    // frames, which grows by doubling.
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_stride = 0;
    int32_t m_frames = 0;
    int32_t m_capacity = 0;
    uint32_t m_flags = 0;
    RmPaletteEntry m_keyColor {};
    ImagePtr m_record;

    // Sub-block reader.
    uint8_t m_block[256] = {};
    int32_t m_blockLength = 0;
    int32_t m_blockPosition = 0;
    bool m_blocksEnded = false;
    uint64_t m_bits = 0;
    int32_t m_bitCount = 0;

    // LZW decoder.
    int m_minimumCodeSize = 0;
    int m_codeSize = 0;
    int m_clearCode = 0;
    int m_endCode = 0;
    int m_nextFree = 0;
    int m_codeLimit = 0;
    int m_first = 0;
    int m_old = 0;
    bool m_fresh = true;
    std::array<uint16_t, kTableSize> m_prefix {};
    std::array<uint8_t, kTableSize> m_suffix {};
    std::array<uint8_t, kStackSize> m_stack {};
    int32_t m_stackSize = 0;
};

} // namespace orbisk

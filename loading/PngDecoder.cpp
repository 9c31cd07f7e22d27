#include "loading/PngDecoder.h"

#include "loading/ByteReader.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <memory>

namespace orbisk {

namespace {

// The palette and the transparency chunk as the file gives them, taken before the transforms
// are set: the library drops the chunk from its description once samples are expanded.
struct FileColors {
    RmPaletteEntry palette[256] = {};
    int paletteCount = 0;
    uint8_t alpha[256] = {};
    int alphaCount = 0;
    bool hasKey = false;
    png_color_16 key {};
};

// Everything the decoding touches lives here, on the heap, so that the library's jump back into
// ReadPicture leaves no local of ours half made.
struct PngRun {
    png_structp png = nullptr;
    png_infop info = nullptr;
    png_infop endInfo = nullptr;
    ByteReader* input = nullptr;
    ImagePtr record;
    ImageSink* partials = nullptr;
    FileColors colors;
};

[[noreturn]] void OnError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

// Warnings are not printed: the engine reports a failed image itself.
void OnWarning(png_structp, png_const_charp)
{
}

void ReadCallback(png_structp png, png_bytep data, png_size_t length)
{
    auto* run = static_cast<PngRun*>(png_get_io_ptr(png));
    if (length > INT32_MAX || !run->input->ReadExactly(data, static_cast<int32_t>(length)))
        png_error(png, "read Error");
}

// A transparent sample of the file's depth as the 8-bit sample the pixels get.
uint8_t ScaledSample(png_uint_16 value, int bitDepth)
{
    if (bitDepth == 16)
        return static_cast<uint8_t>(value >> 8);
    if (bitDepth < 8)
        return static_cast<uint8_t>((value & ((1 << bitDepth) - 1)) * 255 / ((1 << bitDepth) - 1));
    return static_cast<uint8_t>(value);
}

void ReadFileColors(PngRun& run, FileColors& colors)
{
    png_colorp palette = nullptr;
    int count = 0;
    if (png_get_PLTE(run.png, run.info, &palette, &count) && palette) {
        colors.paletteCount = std::clamp(count, 0, 256);
        for (int i = 0; i < colors.paletteCount; ++i)
            colors.palette[i]
                = RmPaletteEntry { palette[i].red, palette[i].green, palette[i].blue, 1 };
    }
    png_bytep alpha = nullptr;
    png_color_16p key = nullptr;
    count = 0;
    if (png_get_tRNS(run.png, run.info, &alpha, &count, &key) && count > 0) {
        if (alpha) {
            colors.alphaCount = std::clamp(count, 0, 256);
            std::memcpy(colors.alpha, alpha, static_cast<std::size_t>(colors.alphaCount));
        }
        if (key) {
            colors.hasKey = true;
            colors.key = *key;
        }
    }
}

void SetPalette(const FileColors& colors, ImageRecord& record)
{
    record.redMask = record.greenMask = record.blueMask = record.alphaMask = 0xFF;
    record.paletteCount = colors.paletteCount;
    std::memcpy(record.palette, colors.palette, sizeof colors.palette);
    bool grey = colors.paletteCount > 0;
    for (int i = 0; i < colors.paletteCount; ++i) {
        const RmPaletteEntry& entry = colors.palette[i];
        grey = grey && entry.red == entry.green && entry.green == entry.blue;
    }
    if (grey)
        record.flags |= ImageRecord::kGreyOnly;
    if (colors.alphaCount == 0)
        return;
    // Entries mostly transparent take a colour far from every entry.
    const RmPaletteEntry key = record.ChooseKeyReplacement();
    for (int i = 0; i < std::min(colors.alphaCount, colors.paletteCount); ++i)
        if (colors.alpha[i] < 128)
            record.palette[i] = key;
    record.flags |= ImageRecord::kTransparentKey;
    record.keyColor = key;
}

void SetTrueColorMasks(const FileColors& colors, ImageRecord& record, bool grey, int bitDepth)
{
    record.redMask = 0xFF;
    record.greenMask = 0xFF00;
    record.blueMask = 0xFF0000;
    record.alphaMask = record.depth == 32 ? 0xFF000000 : 0;
    if (grey)
        record.flags |= ImageRecord::kGreyOnly;
    if (!colors.hasKey)
        return;
    if (grey) {
        const uint8_t value = ScaledSample(colors.key.gray, bitDepth);
        record.keyColor = RmPaletteEntry { value, value, value, 1 };
    } else {
        record.keyColor = RmPaletteEntry { ScaledSample(colors.key.red, bitDepth),
            ScaledSample(colors.key.green, bitDepth), ScaledSample(colors.key.blue, bitDepth), 1 };
    }
    record.flags |= ImageRecord::kTransparentKey;
}

void ReadRows(PngRun& run, int passes)
{
    ImageRecord& record = *run.record;
    const int32_t partialStep = record.height > 64 ? record.height / 5 : 0;
    for (int pass = 0; pass < passes; ++pass) {
        for (int32_t y = 0; y < record.height; ++y) {
            // Rows of earlier passes are completed in place.
            png_read_row(run.png, static_cast<uint8_t*>(record.pixels) + int64_t(y) * record.stride,
                nullptr);
            if (run.partials && partialStep != 0 && y % partialStep == 0)
                run.partials->OfferRows(record, passes > 1 ? record.height : y + 1);
        }
    }
}

// False after any error of the library, which jumps back here.
bool ReadPicture(PngRun& run)
{
    if (setjmp(png_jmpbuf(run.png)))
        return false;
    png_set_read_fn(run.png, &run, ReadCallback);
    // Only the header, the palette, the transparency chunk and the image data are read; every
    // other chunk is skipped unread, so a text or profile chunk whose length says 2 GB costs
    // nothing but the bytes the file really has.
    png_set_keep_unknown_chunks(run.png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_set_chunk_malloc_max(run.png, PngDecoder::kMaxChunkBytes);
    png_read_info(run.png, run.info);
    ReadFileColors(run, run.colors);

    const png_uint_32 width = png_get_image_width(run.png, run.info);
    const png_uint_32 height = png_get_image_height(run.png, run.info);
    const int bitDepth = png_get_bit_depth(run.png, run.info);
    const int colorType = png_get_color_type(run.png, run.info);
    const bool palettised = colorType == PNG_COLOR_TYPE_PALETTE;
    const bool grey = (colorType & PNG_COLOR_MASK_COLOR) == 0;
    if (bitDepth == 16)
        png_set_strip_16(run.png);
    if (bitDepth < 8) {
        // Palette indices one per byte; greys spread over the full range, so 15 of 4 bits is
        // white.
        if (palettised)
            png_set_packing(run.png);
        else
            png_set_expand_gray_1_2_4_to_8(run.png);
    }
    if (grey)
        png_set_gray_to_rgb(run.png);
    const int passes = png_set_interlace_handling(run.png);
    png_read_update_info(run.png, run.info);

    const int channels = (palettised ? 1 : 3) + ((colorType & PNG_COLOR_MASK_ALPHA) ? 1 : 0);
    const int64_t stride = int64_t(width) * channels;
    if (png_get_rowbytes(run.png, run.info) != static_cast<png_size_t>(stride))
        png_error(run.png, "unexpected row size");
    const std::size_t pixelBytes = ImageRecord::PixelBytes(stride, height);
    const int paletteEntries = palettised ? 256 : 0;
    run.record = pixelBytes
        ? ImageRecord::Allocate(paletteEntries * sizeof(RmPaletteEntry) + pixelBytes)
        : nullptr;
    if (!run.record)
        png_error(run.png, "image too large");

    ImageRecord& record = *run.record;
    record.width = static_cast<int32_t>(width);
    record.height = static_cast<int32_t>(height);
    record.depth = 8 * channels;
    record.trueColor = !palettised;
    record.stride = static_cast<int32_t>(stride);
    record.palette = palettised ? reinterpret_cast<RmPaletteEntry*>(record.Data()) : nullptr;
    record.pixels = record.Data() + paletteEntries * sizeof(RmPaletteEntry);
    if (palettised)
        SetPalette(run.colors, record);
    else
        SetTrueColorMasks(run.colors, record, grey, bitDepth);

    ReadRows(run, passes);
    png_read_end(run.png, run.endInfo);
    return true;
}

} // namespace

ImagePtr PngDecoder::Decode(ByteReader& input, ImageSink* partials)
{
    auto run = std::make_unique<PngRun>();
    run->input = &input;
    run->partials = partials;
    run->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
    if (!run->png)
        return nullptr;
    // Destroyed however the decoding ends: what the rows are handed to may throw (a job that
    // quits, a snapshot that finds no memory).
    struct Destroyer {
        PngRun& run;
        ~Destroyer() { png_destroy_read_struct(&run.png, &run.info, &run.endInfo); }
    } destroyer { *run };
    run->info = png_create_info_struct(run->png);
    run->endInfo = png_create_info_struct(run->png);
    const bool decoded = run->info && run->endInfo && ReadPicture(*run);
    return decoded ? std::move(run->record) : nullptr;
}

} // namespace orbisk

#include "loading/JpegDecoder.h"

#include "loading/ByteReader.h"

#include <csetjmp>
#include <cstdio>
// libjpeg's headers need the size types first.
#include <jerror.h>
#include <jpeglib.h>

#include <memory>

namespace orbisk {

namespace {

constexpr int32_t kInputBlock = 4096;

struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

struct Source {
    jpeg_source_mgr base;
    ByteReader* input;
    bool startOfFile;
    JOCTET buffer[kInputBlock];
};

// Everything the decompression touches lives here, on the heap, so that the library's jump back
// into Decompress leaves no local of ours half made.
struct JpegRun {
    jpeg_decompress_struct info {};
    ErrorManager error {};
    Source source {};
    jpeg_progress_mgr progress {};
    ImagePtr record;
    ImageSink* partials = nullptr;
};

[[noreturn]] void OnError(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

// Warnings are not printed: the engine reports a failed image itself.
void OnMessage(j_common_ptr)
{
}

void OnProgress(j_common_ptr info)
{
    if (info->is_decompressor
        && reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > JpegDecoder::kMaxScans)
        ERREXIT(info, JERR_NOT_COMPILED);
}

void InitSource(j_decompress_ptr info)
{
    reinterpret_cast<Source*>(info->src)->startOfFile = true;
}

boolean FillInputBuffer(j_decompress_ptr info)
{
    Source* source = reinterpret_cast<Source*>(info->src);
    int32_t count = source->input->Read(source->buffer, kInputBlock);
    if (count <= 0) {
        if (source->startOfFile)
            ERREXIT(info, JERR_INPUT_EMPTY);
        // A file cut short: an end-of-image marker lets the library finish with what it has.
        WARNMS(info, JWRN_JPEG_EOF);
        source->buffer[0] = 0xFF;
        source->buffer[1] = JPEG_EOI;
        count = 2;
    }
    source->base.next_input_byte = source->buffer;
    source->base.bytes_in_buffer = static_cast<std::size_t>(count);
    source->startOfFile = false;
    return TRUE;
}

void SkipInputData(j_decompress_ptr info, long count)
{
    if (count <= 0)
        return;
    jpeg_source_mgr* source = info->src;
    while (count > static_cast<long>(source->bytes_in_buffer)) {
        count -= static_cast<long>(source->bytes_in_buffer);
        FillInputBuffer(info);
    }
    source->next_input_byte += count;
    source->bytes_in_buffer -= static_cast<std::size_t>(count);
}

void TermSource(j_decompress_ptr)
{
}

void BuildRecord(JpegRun& run)
{
    jpeg_decompress_struct& info = run.info;
    const int components = info.output_components;
    if (components != 1 && components != 3)
        ERREXIT(&info, JERR_CONVERSION_NOTIMPL);
    const int64_t stride = (int64_t(components) * info.output_width + 3) & ~int64_t(3);
    const std::size_t pixelBytes = ImageRecord::PixelBytes(stride, info.output_height);
    run.record = pixelBytes ? ImageRecord::Allocate(pixelBytes) : nullptr;
    if (!run.record)
        ERREXIT(&info, JERR_OUT_OF_MEMORY);
    ImageRecord& record = *run.record;
    record.width = static_cast<int32_t>(info.output_width);
    record.height = static_cast<int32_t>(info.output_height);
    record.depth = 8 * components;
    record.trueColor = 1;
    record.stride = static_cast<int32_t>(stride);
    record.pixels = record.Data();
    record.redMask = components == 3 ? 0xFF0000 : 0xFF;
    record.greenMask = components == 3 ? 0xFF00 : 0xFF;
    record.blueMask = 0xFF;

    const int64_t height = record.height;
    int64_t k = 1;
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = record.Data() + int64_t(info.output_scanline) * stride;
        jpeg_read_scanlines(&info, &row, 1);
        if ((k * height) / 5 < info.output_scanline) {
            if (run.partials)
                run.partials->OfferRows(record, info.output_scanline);
            ++k;
        }
    }
}

// False after any error of the library, which jumps back here.
bool Decompress(JpegRun& run)
{
    if (setjmp(run.error.jump))
        return false;
    jpeg_decompress_struct& info = run.info;
    jpeg_create_decompress(&info);
    info.mem->max_memory_to_use = JpegDecoder::kMaxWorkingMemory;
    run.progress.progress_monitor = OnProgress;
    info.progress = &run.progress;
    info.src = &run.source.base;
    run.source.base.init_source = InitSource;
    run.source.base.fill_input_buffer = FillInputBuffer;
    run.source.base.skip_input_data = SkipInputData;
    run.source.base.resync_to_restart = jpeg_resync_to_restart;
    run.source.base.term_source = TermSource;

    jpeg_read_header(&info, TRUE);
    // Colour pixels in memory order blue, green, red, as the record's masks describe them.
    if (info.out_color_space == JCS_RGB)
        info.out_color_space = JCS_EXT_BGR;
    jpeg_calc_output_dimensions(&info);
    const int64_t stride = (int64_t(info.out_color_components) * info.output_width + 3) & ~3;
    if (ImageRecord::PixelBytes(stride, info.output_height) == 0)
        ERREXIT(&info, JERR_IMAGE_TOO_BIG);
    jpeg_start_decompress(&info);
    BuildRecord(run);
    jpeg_finish_decompress(&info);
    return true;
}

} // namespace

ImagePtr JpegDecoder::Decode(ByteReader& input, ImageSink* partials)
{
    auto run = std::make_unique<JpegRun>();
    run->info.err = jpeg_std_error(&run->error.base);
    run->error.base.error_exit = OnError;
    run->error.base.output_message = OnMessage;
    run->source.input = &input;
    run->partials = partials;
    // Destroyed however the decoding ends: what the rows are handed to may throw (a job that
    // quits, a snapshot that finds no memory).
    struct Destroyer {
        JpegRun& run;
        ~Destroyer() { jpeg_destroy_decompress(&run.info); }
    } destroyer { *run };
    const bool decoded = Decompress(*run);
    return decoded ? std::move(run->record) : nullptr;
}

} // namespace orbisk

// Decoding a 2048 x 2048 picture as PNG and as JPEG: from an image request to the decode
// component until its final record has arrived (a local file served in 4096-byte pieces by the
// headless host, as a texture asks for it), through the decoders alone (with a snapshot at every
// point where one could be published, and without), and by calling libpng and libjpeg directly
// on the same file into one buffer. Reports megapixels per second.

#include "engine/Engine.h"
#include "engine/HeadlessBrowser.h"
#include "loading/ByteReader.h"
#include "loading/DecodeComponent.h"
#include "loading/ImageDecoder.h"
#include "platform/sys/SyncHandle.h"
#include "runtime/LoadMessages.h"
#include "runtime/MwSystem.h"
#include "runtime/RuntimeHooks.h"
#include "tests/support/ImageFiles.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <csetjmp>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace orbisk {
namespace {

constexpr int kSide = 2048;

// Smooth shading with some texture, like a photograph or a painted texture.
std::vector<uint8_t> Picture()
{
    std::vector<uint8_t> pixels(std::size_t(kSide) * kSide * 3);
    uint32_t noise = 12345;
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            // The fixed seed and the wrapping unsigned arithmetic give the same picture on every
            // run. The grain comes from bits 16 to 19 because the lowest bits of such a generator
            // repeat after a few steps.
            noise = noise * 1103515245u + 12345u;
            uint8_t* pixel = &pixels[(std::size_t(y) * kSide + x) * 3];
            const int grain = static_cast<int>((noise >> 16) & 15);
            // x / 8 reaches 255 and the grain 15, so the sum can pass a byte: 255 + 15 = 270 wraps
            // to 14. The third channel has no grain and peaks at 4094 / 16 = 255, so it does not
            // wrap.
            pixel[0] = static_cast<uint8_t>((x / 8 + grain) & 0xFF);
            pixel[1] = static_cast<uint8_t>((y / 8 + grain) & 0xFF);
            pixel[2] = static_cast<uint8_t>(((x + y) / 16) & 0xFF);
        }
    }
    return pixels;
}

const std::string& PngFile()
{
    // Encoded on the first call only; later calls return the same string, which lives until the
    // program ends.
    static const std::string s_file = [] {
        test::PngPicture picture;
        picture.width = kSide;
        picture.height = kSide;
        picture.rows = Picture();
        return test::EncodePng(picture);
    }();
    return s_file;
}

const std::string& JpegFile()
{
    static const std::string s_file = test::EncodeJpeg(kSide, kSide, 3, Picture(), 90);
    return s_file;
}

// The snapshot arrives by value and is not stored, so the sink itself holds no picture after the
// call.
struct DroppingSink : ImageSink {
    void OnPartialImage(ImagePtr snapshot) override { benchmark::DoNotOptimize(snapshot.get()); }
};

void DecodeThroughEngine(benchmark::State& state, ContentType type, const std::string& file)
{
    DroppingSink sink;
    const bool snapshots = state.range(0) != 0;
    for (auto _ : state) {
        // Reading moves through the source, so each iteration needs a new source and reader to
        // start at the first byte again.
        MemoryByteSource source(file);
        ByteReader reader(source);
        ImagePtr image = ImageDecoder::Create(type)->Decode(reader, snapshots ? &sink : nullptr);
        if (!image)
            state.SkipWithError("decoding failed");
        benchmark::DoNotOptimize(image.get());
    }
    // The library multiplies this value by the iterations and divides by the time: 10 pictures in
    // 0.5 s give 4.194304 * 10 / 0.5, about 83.9 Mpixel/s.
    state.counters["Mpixel/s"] = benchmark::Counter(
        double(kSide) * kSide / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

// Where the answers of the image requests go, as a browser's textures get them.
class ImageReceiver : public MwComponent {
public:
    ImageReceiver();

    void OnResult(DecodeResult* result)
    {
        // A partial result is only counted; it must not set the event, or Decode would return
        // before the final picture.
        if (result->IsPartial()) {
            ++partials;
            return;
        }
        // Stored before the event is set, so that the thread woken by it reads the outcome of this
        // request.
        decoded = result->GetImage() != nullptr;
        done.Set();
    }

    WaitableEvent done;
    // Not reset between requests: it adds up the partial results of all the iterations that one
    // rig serves.
    std::atomic<int> partials { 0 };
    std::atomic<bool> decoded { false };

private:
    static const HandlerEntry kHandlers[];
};

const MwComponent::HandlerEntry ImageReceiver::kHandlers[] = {
    { &DecodeResult::kTypeId, MwHandlerOf<&ImageReceiver::OnResult> },
};

ImageReceiver::ImageReceiver()
{
    SetHandlerTable(kHandlers);
}

// The engine without a renderer, one headless browser whose host serves local files, and the
// pictures as files.
class DecodeComponentRig {
public:
    DecodeComponentRig()
    {
        // The engine is assembled before the browser is created and the receiver started. The
        // renderer's start hook reports success without doing anything.
        AssembleEngine({ [](EngineAssembly& engine) {
            RuntimeHooks::Renderer renderer;
            renderer.start = [] { return true; };
            renderer.end = [] {};
            engine.Hooks<RuntimeHooks>().SetRenderer(renderer);
        } });
        // The process id keeps two benchmark processes running at once out of each other's folder.
        m_folder = std::filesystem::temp_directory_path()
            / ("orbisk-image-benchmark-" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_folder);
        m_browser = std::make_unique<HeadlessBrowser>();
        m_receiver.Start();
    }
    ~DecodeComponentRig()
    {
        // The receiver is told to quit and joined before the browser goes, so no handler of it
        // still runs while the rest is torn down. The error_code overload reports a failed removal
        // without throwing, which would end the program from a destructor.
        m_receiver.PostQuit();
        m_receiver.Join();
        m_browser.reset();
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

    std::string FileUrl(const std::string& name, const std::string& bytes)
    {
        const std::filesystem::path path = m_folder / name;
        std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
        return "file://" + path.string();
    }

    // Asks for the image and serves its download until the final record has come.
    bool Decode(const std::string& url)
    {
        // Both resets come before the request is posted. Left set from the previous picture, the
        // event would end the wait at once; reset after posting, it could lose an early answer.
        m_receiver.done.Reset();
        m_receiver.decoded = false;
        PostOpForAnswers<DecodeRequests::Decode>(*MwSystem::Instance()->Get<DecodeComponent>(),
            &m_receiver, nullptr, m_browser.get(), url, DecodeUsage::Image);
        // The calling thread is the UI thread: its wait serves the host's download.
        return m_receiver.done.WaitTimeout(60000, true) && m_receiver.decoded;
    }
    int Partials() const { return m_receiver.partials; }

private:
    std::filesystem::path m_folder;
    std::unique_ptr<HeadlessBrowser> m_browser;
    ImageReceiver m_receiver;
};

void DecodeThroughComponent(
    benchmark::State& state, const std::string& name, const std::string& file)
{
    // One rig serves all iterations, and its setup and the writing of the file stay outside the
    // timed loop.
    DecodeComponentRig rig;
    const std::string url = rig.FileUrl(name, file);
    for (auto _ : state) {
        if (!rig.Decode(url))
            state.SkipWithError("decoding failed");
    }
    state.counters["Mpixel/s"] = benchmark::Counter(
        double(kSide) * kSide / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    // Divided by the iterations: 30 partial results over 10 pictures are shown as 3.
    state.counters["partials"]
        = benchmark::Counter(rig.Partials(), benchmark::Counter::kAvgIterations);
}

void BM_PngDecodeComponent(benchmark::State& state)
{
    DecodeThroughComponent(state, "picture.png", PngFile());
}
// Measured in wall-clock time, since the processor time counted by default is that of the calling
// thread, which here waits for the component's answer.
BENCHMARK(BM_PngDecodeComponent)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_JpegDecodeComponent(benchmark::State& state)
{
    DecodeThroughComponent(state, "picture.jpg", JpegFile());
}
BENCHMARK(BM_JpegDecodeComponent)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PngDecoder(benchmark::State& state)
{
    DecodeThroughEngine(state, ContentType::Png, PngFile());
}
BENCHMARK(BM_PngDecoder)->Arg(0)->Arg(1)->ArgName("snapshots")->Unit(benchmark::kMillisecond);

void BM_JpegDecoder(benchmark::State& state)
{
    DecodeThroughEngine(state, ContentType::Jpeg, JpegFile());
}
BENCHMARK(BM_JpegDecoder)->Arg(0)->Arg(1)->ArgName("snapshots")->Unit(benchmark::kMillisecond);

// The read callback's cursor: position is the offset in the file of the next byte to hand to
// libpng.
struct PngMemory {
    const std::string* file;
    std::size_t position;
};

bool PngDirect(const std::string& file, std::vector<uint8_t>& pixels)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    PngMemory memory { &file, 0 };
    // With no error handler given, libpng reports a fatal error by jumping back here, so this must
    // stand before the first read. No local with a destructor is declared below it, and png and
    // info keep their values, so the cleanup can use them after the jump.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &memory, [](png_structp p, png_bytep data, png_size_t length) {
        auto* in = static_cast<PngMemory*>(png_get_io_ptr(p));
        std::memcpy(data, in->file->data() + in->position, length);
        in->position += length;
    });
    png_read_info(png, info);
    // The row size is known only after png_read_info. Rows are stored without padding, row y
    // starting at y * stride.
    const std::size_t stride = png_get_rowbytes(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    pixels.resize(stride * height);
    for (png_uint_32 y = 0; y < height; ++y)
        png_read_row(png, pixels.data() + y * stride, nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

// With fresh_buffer each picture is decoded into memory of its own, as a decoder that hands its
// picture over must; otherwise into the same buffer every time.
void BM_PngDirect(benchmark::State& state)
{
    std::vector<uint8_t> pixels;
    for (auto _ : state) {
        // Swapping with an empty vector gives the memory back, which clear() would not. The resize
        // in PngDirect then allocates and zeroes the buffer again; without the swap, it changes
        // nothing from the second picture on.
        if (state.range(0) != 0)
            std::vector<uint8_t>().swap(pixels);
        if (!PngDirect(PngFile(), pixels))
            state.SkipWithError("decoding failed");
        benchmark::DoNotOptimize(pixels.data());
    }
    state.counters["Mpixel/s"] = benchmark::Counter(
        double(kSide) * kSide / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_PngDirect)->Arg(0)->Arg(1)->ArgName("fresh_buffer")->Unit(benchmark::kMillisecond);

void BM_JpegDirect(benchmark::State& state)
{
    std::vector<uint8_t> pixels;
    for (auto _ : state) {
        if (state.range(0) != 0)
            std::vector<uint8_t>().swap(pixels);
        jpeg_decompress_struct info {};
        jpeg_error_mgr error {};
        // The error manager has to be in place before jpeg_create_decompress, which already
        // reports its errors through it.
        info.err = jpeg_std_error(&error);
        jpeg_create_decompress(&info);
        // libjpeg reads straight from these bytes without copying them, so they must outlive the
        // decoding; the static string does.
        jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(JpegFile().data()),
            static_cast<unsigned long>(JpegFile().size()));
        jpeg_read_header(&info, TRUE);
        // jpeg_read_header fills in a default colour space, so the choice must follow it, and it
        // must precede jpeg_start_decompress, which fixes the output format. This one gives 3
        // bytes a pixel, a stride of 2048 * 3 = 6144.
        info.out_color_space = JCS_EXT_BGR;
        jpeg_start_decompress(&info);
        const std::size_t stride = std::size_t(info.output_width) * 3;
        pixels.resize(stride * info.output_height);
        // jpeg_read_scanlines advances output_scanline itself. The loop must take every row,
        // because jpeg_finish_decompress raises an error when some are left.
        while (info.output_scanline < info.output_height) {
            JSAMPROW row = pixels.data() + info.output_scanline * stride;
            jpeg_read_scanlines(&info, &row, 1);
        }
        jpeg_finish_decompress(&info);
        jpeg_destroy_decompress(&info);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.counters["Mpixel/s"] = benchmark::Counter(
        double(kSide) * kSide / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_JpegDirect)->Arg(0)->Arg(1)->ArgName("fresh_buffer")->Unit(benchmark::kMillisecond);

} // namespace
} // namespace orbisk

BENCHMARK_MAIN();

#include "tools/orbisk-snapshot/WorldSnapshot.h"

#include "engine/HeadlessBrowser.h"
#include "platform/rm/RmDevice.h"
#include "render/DeviceObject.h"
#include "render/RenderView.h"
#include "runtime/BrowserApi.h"
#include "runtime/BrowserContext.h"
#include "runtime/BrowserPort.h"
#include "runtime/WorldState.h"

#include <png.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace orbisk {

namespace {

static_assert(WorldSnapshot::kMaxSceneSeconds <= kMaxSceneStepSeconds, "the engine steps that far");

// The longest the snapshot waits for the world and what it loads at start.
constexpr std::chrono::seconds kLoadTimeLimit { 30 };

// The selected browser's view; null without one.
RenderView* CurrentView()
{
    BrowserContext* browser = BrowserContext::Current();
    return browser ? dynamic_cast<RenderView*>(browser->GetView()) : nullptr;
}

RmDevice* DeviceOf(RenderView* view)
{
    return view && view->GetDevice() ? view->GetDevice()->GetDevice() : nullptr;
}

} // namespace

struct WorldSnapshot::State {
    State(int32_t width, int32_t height)
        : width(width)
        , height(height)
    {
    }
    HeadlessBrowser browser;
    const int32_t width;
    const int32_t height;
    double secondsRun = 0;
};

WorldSnapshot::WorldSnapshot(int32_t width, int32_t height)
    : m_state(std::make_unique<State>(width, height))
{
    m_state->browser.AttachView(width, height);
    // The picture is drawn once, by Draw: frames the browser would draw of its own accord while
    // the world loads would be thrown away, and a large world takes as long to draw as to build.
    m_state->browser.GetPort().Post<SceneApi::DisableRendering>();
}

WorldSnapshot::~WorldSnapshot() = default;

bool WorldSnapshot::CanDraw() const
{
    bool canDraw = false;
    m_state->browser.Visit([&](Node*) { canDraw = DeviceOf(CurrentView()) != nullptr; });
    return canDraw;
}

void WorldSnapshot::SetPolygonalText(bool on)
{
    m_state->browser.GetPort().Post<ViewOptions::SetHighQualityText>(on);
}

void WorldSnapshot::HoldClockUntilRun()
{
    m_state->browser.GetPort().Post<BrowserControl::HoldSceneClock>();
}

bool WorldSnapshot::Show(std::string_view pathOrUrl)
{
    const auto deadline = std::chrono::steady_clock::now() + kLoadTimeLimit;
    const auto left = [&deadline] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
    };
    if (!m_state->browser.Load(
            pathOrUrl, [](Node&) {}, left()))
        return false;
    // What the world asked for at start arrives (or fails) over the next passes.
    if (left().count() > 0)
        (void)m_state->browser.WaitForLoads(left());
    // Where the links it followed by then lead is found out; newer ones do not hold the picture.
    if (left().count() > 0)
        m_state->browser.WaitForLinks(left());
    return true;
}

std::vector<std::string> WorldSnapshot::StillLoading() const
{
    std::vector<std::string> urls;
    m_state->browser.Visit([&](Node*) {
        if (BrowserContext* browser = BrowserContext::Current())
            urls = browser->GetWorldState().GetPendingLoadUrls();
    });
    return urls;
}

std::vector<uint8_t> WorldSnapshot::Render()
{
    return Draw();
}

std::vector<uint8_t> WorldSnapshot::RenderAfter(double seconds, std::chrono::milliseconds runLimit)
{
    m_state->secondsRun = m_state->browser.RunScene(
        std::clamp(seconds, 0.0, kMaxSceneSeconds), std::chrono::steady_clock::now() + runLimit);
    return Draw();
}

double WorldSnapshot::GetSecondsRun() const
{
    return m_state->secondsRun;
}

std::vector<uint8_t> WorldSnapshot::Draw()
{
    BrowserPort& port = m_state->browser.GetPort();
    std::optional<std::unique_ptr<DibSnapshot>> drawn
        = port.Call<BrowserControl::DrawSnapshot>(m_state->width, m_state->height);
    std::vector<uint8_t> pixels;
    if (!drawn || !*drawn)
        return pixels;
    // Blue, green, red and alpha bytes to red, green, blue and alpha.
    const std::vector<uint8_t>& bits = (*drawn)->bits;
    pixels.resize(bits.size());
    for (size_t i = 0; i + 3 < bits.size(); i += 4) {
        pixels[i] = bits[i + 2];
        pixels[i + 1] = bits[i + 1];
        pixels[i + 2] = bits[i];
        pixels[i + 3] = bits[i + 3];
    }
    return pixels;
}

bool WriteRgbaPng(
    const std::string& path, const std::vector<uint8_t>& rgba, int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0 || rgba.size() < size_t(width) * size_t(height) * 4)
        return false;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool written = false;
    if (png && info && !setjmp(png_jmpbuf(png))) {
        png_init_io(png, file);
        png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
            PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int32_t y = 0; y < height; ++y)
            png_write_row(png, rgba.data() + size_t(y) * size_t(width) * 4);
        png_write_end(png, nullptr);
        written = true;
    }
    png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    return std::fclose(file) == 0 && written;
}

} // namespace orbisk

// The view window on the engine: frames per second while a drag moves the camera, and the time
// from a pointer move to the painted frame that shows it, for a 640 x 480 view of a world of
// 5,000 shapes and of a textured 100,000-triangle model, on the machine's GL.

#include "control/ui/UIOptions.h"
#include "control/view/UIViewOwner.h"
#include "control/view/UIViewWindow.h"
#include "engine/Engine.h"
#include "engine/HeadlessBrowser.h"
#include "platform/rm/RmPresentTarget.h"
#include "runtime/BrowserApi.h"
#include "runtime/MwSystem.h"

#include <QApplication>
#include <QImage>
#include <QTest>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace orbisk;
using namespace orbisk::control;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 640;
constexpr int kHeight = 480;

std::filesystem::path Folder()
{
    const std::filesystem::path folder
        = std::filesystem::temp_directory_path() / "orbisk-view-frame-benchmark";
    std::filesystem::create_directories(folder);
    return folder;
}

// 5,000 boxes and cones in a 100 x 50 grid, seen from one end.
std::string WriteShapes()
{
    const std::string path = (Folder() / "shapes-5000.wrl").string();
    std::ofstream out(path);
    out << "#VRML V2.0 utf8\nNavigationInfo { type \"WALK\" headlight TRUE }\n"
           "Viewpoint { position 0 12 80 orientation 1 0 0 -0.15 }\n";
    for (int i = 0; i < 100; ++i) {
        for (int j = 0; j < 50; ++j) {
            out << "Transform { translation " << (i - 50) * 2 << " 0 " << -j * 2
                << " children Shape { appearance Appearance { material Material { diffuseColor "
                << (i % 10) / 10.0 << " 0.5 " << (j % 10) / 10.0 << " } } geometry "
                << ((i + j) % 2 ? "Box { size 1 1 1 }" : "Cone { height 1.5 bottomRadius 0.6 }")
                << " } }\n";
        }
    }
    return path;
}

// A 225 x 225 height field (100,352 triangles) with a 256 x 256 texture.
std::string WriteTexturedModel()
{
    const std::filesystem::path folder = Folder();
    QImage texture(256, 256, QImage::Format_RGB32);
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x)
            texture.setPixel(
                x, y, ((x / 32 + y / 32) % 2) ? qRgb(220, 180, 60) : qRgb(40, 90, 160));
    }
    texture.save(QString::fromStdString((folder / "checker.png").string()));
    const std::string path = (folder / "textured-100k.wrl").string();
    std::ofstream out(path);
    constexpr int kSide = 225;
    out << "#VRML V2.0 utf8\nNavigationInfo { type \"EXAMINE\" headlight TRUE }\n"
           "Viewpoint { position 0 40 120 orientation 1 0 0 -0.35 }\n"
           "Shape { appearance Appearance { material Material { } texture ImageTexture { url "
           "\"checker.png\" } }\n"
           "geometry IndexedFaceSet { solid FALSE creaseAngle 1\ncoord Coordinate { point [\n";
    for (int z = 0; z < kSide; ++z) {
        for (int x = 0; x < kSide; ++x)
            out << (x - kSide / 2) * 0.5 << ' ' << 3 * std::sin(x * 0.1) * std::cos(z * 0.13) << ' '
                << (z - kSide / 2) * 0.5 << ",\n";
    }
    out << "] }\ncoordIndex [\n";
    for (int z = 0; z + 1 < kSide; ++z) {
        for (int x = 0; x + 1 < kSide; ++x) {
            const int a = z * kSide + x;
            out << a << ' ' << a + kSide << ' ' << a + 1 << " -1 " << a + 1 << ' ' << a + kSide
                << ' ' << a + kSide + 1 << " -1\n";
        }
    }
    out << "] } }\n";
    return path;
}

class QuietOwner : public UIViewOwner {
public:
    void UpdateModeButtons() override { }
    bool IsDashboardVisible() const override { return false; }
    bool OnViewCommand(int32_t) override { return false; }
    void PostPrint() override { }
    void ShowConsole(bool) override { }
    void ToggleConsole() override { }
    void ShowAbout() override { }
};

class NoJoysticks : public JoystickSource {
public:
    int AxisCount(int) override { return 0; }
    bool Read(int, Position&) override { return false; }
};

// Runs the UI thread (Qt's events, and with them the view window's timers) until done holds or
// the time is up. Between events the thread sleeps, as an application's does: a thread that polls
// takes a core from the renderer it measures. The ticker wakes it now and then to look at the
// clock.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    const auto deadline = Clock::now() + limit;
    QTimer ticker;
    ticker.start(5);
    while (!done()) {
        if (Clock::now() >= deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

void RunWorld(benchmark::State& state, const std::string& path, int32_t mode)
{
    AssembleEngine();
    HeadlessBrowser browser;
    QuietOwner owner;
    NoJoysticks joysticks;
    UIOptions options;
    options.SetCurrentMode(mode);
    // The pointer's requests reach the browser through its door, as the control's do.
    UIViewWindow view(
        owner, nullptr, options, { .port = &browser.GetPort(), .joysticks = &joysticks });
    view.Initialize("", &owner, browser.GetBrowserKey());
    view.resize(kWidth, kHeight);
    view.show();
    view.EndSplash();
    view.OnTimer(UIViewWindow::kSplashTimer);
    BrowserComponent* component = MwSystem::Instance()->GetBrowserComponent();
    component->Post<BrowserControl::AttachView>(
        browser.GetBrowserKey(), view.GetPresentTarget(), kWidth, kHeight, nullptr);
    component->Post<ViewOptions::SetNavigationMode>(browser.GetBrowserKey(), mode);
    if (!browser.Load(path, [](Node&) {})) {
        state.SkipWithError("the world could not be shown");
        return;
    }
    // At rest: whatever the load drew has arrived.
    const auto settle = [&view] {
        uint64_t seen = view.GetFramesPresented();
        PumpUntil(
            [&] {
                const uint64_t now = view.GetFramesPresented();
                return std::exchange(seen, now) == now;
            },
            std::chrono::milliseconds(3000));
        PumpUntil([] { return false; }, std::chrono::milliseconds(150));
    };
    settle();
    if (view.GetFramesPresented() == 0) {
        state.SkipWithError("no frame was drawn");
        return;
    }
    const QPoint centre(kWidth / 2, kHeight / 2);
    std::vector<double> latencies;
    double framesPerSecond = 0;
    for (auto _ : state) {
        // From rest, a press and a move: the first frame after them shows the move.
        for (int sample = 0; sample < 8; ++sample) {
            settle();
            const uint64_t before = view.GetFramesPresented();
            const auto start = Clock::now();
            QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, centre);
            QTest::mouseMove(&view, centre + QPoint(60, 20));
            if (!PumpUntil([&] { return view.GetFramesPresented() > before; },
                    std::chrono::milliseconds(5000)))
                break;
            // The frame event is handled and the window painted.
            view.repaint();
            latencies.push_back(
                std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, centre + QPoint(60, 20));
        }
        // A held drag keeps the camera moving: a frame each pass.
        settle();
        QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, centre);
        QTest::mouseMove(&view, centre + QPoint(40, 10));
        const uint64_t first = view.GetFramesPresented();
        const auto start = Clock::now();
        PumpUntil([] { return false; }, std::chrono::milliseconds(3000));
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        framesPerSecond = double(view.GetFramesPresented() - first) / seconds;
        QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, centre + QPoint(40, 10));
    }
    // A view that the pointer does not reach measures nothing: that is no figure of 0.
    if (latencies.empty() || framesPerSecond == 0) {
        state.SkipWithError("the pointer's moves drew no frame");
        return;
    }
    std::sort(latencies.begin(), latencies.end());
    state.counters["frames_per_second"] = framesPerSecond;
    if (!latencies.empty()) {
        state.counters["move_to_frame_ms_median"] = latencies[latencies.size() / 2];
        state.counters["move_to_frame_ms_max"] = latencies.back();
    }
    state.counters["cores"] = double(std::thread::hardware_concurrency());
}

void BM_ViewWindowFiveThousandShapes(benchmark::State& state)
{
    RunWorld(state, WriteShapes(), 0);
}
BENCHMARK(BM_ViewWindowFiveThousandShapes)->Iterations(1)->Unit(benchmark::kSecond);

void BM_ViewWindowTexturedModel(benchmark::State& state)
{
    RunWorld(state, WriteTexturedModel(), 3);
}
BENCHMARK(BM_ViewWindowTexturedModel)->Iterations(1)->Unit(benchmark::kSecond);

// The window's share of a frame: taking a presented 640 x 480 frame on the browser side, then
// the frame event and the paint on the UI thread.
void BM_ViewWindowPresentAndPaint(benchmark::State& state)
{
    // A browser without a view: what the window posts draws nothing.
    AssembleEngine();
    HeadlessBrowser browser;
    QuietOwner owner;
    NoJoysticks joysticks;
    UIOptions options;
    UIViewWindow view(
        owner, nullptr, options, { .port = &browser.GetPort(), .joysticks = &joysticks });
    view.Initialize("", &owner, browser.GetBrowserKey());
    view.resize(kWidth, kHeight);
    view.show();
    view.EndSplash();
    view.OnTimer(UIViewWindow::kSplashTimer);
    std::vector<uint8_t> rgba(size_t(kWidth) * kHeight * 4);
    uint8_t shade = 0;
    for (auto _ : state) {
        std::fill(rgba.begin(), rgba.end(), ++shade);
        view.GetPresentTarget()->Present(rgba.data(), kWidth, kHeight, kWidth * 4);
        QCoreApplication::processEvents();
        view.repaint();
    }
}
BENCHMARK(BM_ViewWindowPresentAndPaint)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

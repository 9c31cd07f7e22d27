#include "ControlTestSupport.h"
#include "bridge/RequestRoom.h"
#include "control/HostServices.h"
#include "control/OrbiskModule.h"
#include "control/ui/UIControlWindow.h"
#include "eai/VrmlTypeLibrary.h"
#include "platform/com/Bstr.h"
#include "platform/sys/SyncHandle.h"
#include "runtime/BrowserApi.h"
#include "runtime/BrowserContext.h"
#include "runtime/BrowserPort.h"
#include "runtime/MwSystem.h"
#include "runtime/WorldState.h"
#include "tests/eai/HostObjects.h"
#include "tests/support/ImageFiles.h"
#include "tests/support/TestHttpServer.h"

#include <QWidget>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <stop_token>
#include <thread>

namespace orbisk::control::test {
namespace {

using WorldLoadingTest = ControlTest;

// A world larger than one piece, so that it arrives in several.
std::string WorldText(std::string_view title)
{
    std::string text = "#VRML V2.0 utf8\n";
    for (int i = 0; i < 300; ++i)
        text += "# padding padding padding padding padding padding padding\n";
    text += "WorldInfo { title \"" + std::string(title) + "\" }\n";
    text += "Shape { geometry Box { } }\n";
    return text;
}

class PageSite final : public ControlSite {
public:
    explicit PageSite(std::string url)
        : m_url(std::move(url))
    {
    }
    std::string GetContainerUrl() const override { return m_url; }

private:
    std::string m_url;
};

std::string ShownWorld(COrbiskCtrl& control)
{
    std::optional<std::string> url
        = MwSystem::Instance()->GetBrowserComponent()->Call<SceneApi::GetWorldUrl>(&control);
    return url.value_or("");
}

// A control placed in a window, as a container holds it.
struct PlacedControl {
    explicit PlacedControl(ControlSite* site = nullptr)
        : control(new COrbiskCtrl())
    {
        container.resize(160, 120);
        control->SetClientSite(site);
        control->CreateControlWindow(&container, QRect(0, 0, 160, 120));
    }
    ~PlacedControl() { control->DestroyControlWindow(); }
    QWidget container;
    RefPtr<COrbiskCtrl> control;
};

TEST_F(WorldLoadingTest, AWorldComesOverHttpInPiecesWithItsContentType)
{
    orbisk::test::TestHttpServer server;
    const std::string world = WorldText("over http");
    ASSERT_GT(world.size(), 3u * 4096);
    server.Serve("/a.wrl", { world, "model/vrml" });
    PlacedControl placed;
    COrbiskCtrl& control = *placed.control;

    control.SetWorld(server.Url("/a.wrl"));
    EXPECT_EQ(control.GetWorld(), server.Url("/a.wrl"));
    EXPECT_TRUE(RunUntil([&] { return ShownWorld(control) == server.Url("/a.wrl"); }));
}

TEST_F(WorldLoadingTest, ARelativeWorldIsResolvedAgainstTheContainersUrl)
{
    orbisk::test::TestHttpServer server;
    server.Serve("/worlds/b.wrl", { WorldText("relative"), "x-world/x-vrml" });
    PageSite site(server.Url("/pages/index.html"));
    PlacedControl placed(&site);
    COrbiskCtrl& control = *placed.control;
    control.SetWorld("../worlds/b.wrl");
    EXPECT_EQ(control.GetWorld(), server.Url("/worlds/b.wrl"));
    EXPECT_TRUE(RunUntil([&] { return ShownWorld(control) == server.Url("/worlds/b.wrl"); }));

    // Without a container URL the text stays as it is.
    PlacedControl bare;
    bare.control->SetWorld("worlds/b.wrl");
    EXPECT_EQ(bare.control->GetWorld(), "worlds/b.wrl");
}

TEST_F(WorldLoadingTest, ASecondWorldBeforeTheFirstArrivedShowsOnlyTheSecond)
{
    orbisk::test::TestHttpServer server;
    const std::string slow = WorldText("first");
    server.Serve("/first.wrl", { slow, "model/vrml", 200, {}, 100 });
    server.Serve("/second.wrl", { WorldText("second"), "model/vrml" });
    PlacedControl placed;
    COrbiskCtrl& control = *placed.control;
    control.SetWorld(server.Url("/first.wrl"));
    RunUntil([&] { return server.RequestCount() >= 1; }, 5000);
    control.SetWorld(server.Url("/second.wrl"));
    std::vector<std::string> shown;
    EXPECT_TRUE(RunUntil([&] {
        shown.push_back(ShownWorld(control));
        return shown.back() == server.Url("/second.wrl");
    }));
    RunUntil(
        [&] {
            shown.push_back(ShownWorld(control));
            return false;
        },
        1000);
    for (const std::string& url : shown)
        EXPECT_NE(url, server.Url("/first.wrl"));
    EXPECT_EQ(shown.back(), server.Url("/second.wrl"));
    // The first world was left, not lost: no error says it could not be opened.
    EXPECT_FALSE(ConsoleHas("Compilation error"));
    EXPECT_FALSE(UIConsoleDialog::IsConsoleVisible());
}

// A world that cannot be read (a mistyped path, a folder, a FIFO nothing writes to, a page the
// server does not have) brings the console up with an error naming it, as a world that does not
// compile does, and the user who started the program from a terminal reads the error there.
TEST_F(WorldLoadingTest, AWorldThatCannotBeReadBringsTheConsoleUpAndSaysSoOnStandardError)
{
    orbisk::test::TestHttpServer server;
    server.Serve("/gone.wrl", { "no such page", "text/html", 404 });
    std::filesystem::create_directories(m_directory / "folder.wrl");
    ASSERT_EQ(mkfifo((m_directory / "fifo.wrl").c_str(), 0600), 0);
    for (const std::string& url : { "file://" + (m_directory / "nosuch.wrl").string(),
             "file://" + (m_directory / "folder.wrl").string(),
             "file://" + (m_directory / "fifo.wrl").string(), server.Url("/gone.wrl") }) {
        SCOPED_TRACE(url);
        PlacedControl placed;
        ASSERT_FALSE(UIConsoleDialog::IsConsoleVisible());
        testing::internal::CaptureStderr();
        placed.control->SetWorld(url);
        const std::string line = "Compilation error: Unable to open input file: " + url;
        const bool listed = RunUntil([&] { return ConsoleHas(line); });
        const std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(listed);
        EXPECT_TRUE(UIConsoleDialog::IsConsoleVisible());
        EXPECT_NE(errors.find("[Error] " + line), std::string::npos) << errors;
    }
}

// A link's world that cannot be read (not there, a FIFO nothing writes to, not a world) leaves
// the control with the world it shows: the World property still names it, the control is ready
// for its host, and the console says why.
TEST_F(WorldLoadingTest, ALinkWhoseWorldCannotBeReadLeavesTheWorldAndItsProperty)
{
    std::ofstream(m_directory / "note.wrl") << "a note, not a world\n";
    ASSERT_EQ(mkfifo((m_directory / "fifo.wrl").c_str(), 0600), 0);
    const std::string gone = "file://" + (m_directory / "gone.wrl").string();
    const std::string fifo = "file://" + (m_directory / "fifo.wrl").string();
    const std::string note = "file://" + (m_directory / "note.wrl").string();
    struct Case {
        std::string target;
        std::string line;
    };
    const Case cases[] = {
        { gone, "Link not followed: " + gone + " was not found" },
        { fifo, "Link not followed: no world could be read from " + fifo },
        { note, "Link not followed: no world could be read from " + note },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        const std::filesystem::path path = m_directory / "linking.wrl";
        std::ofstream(path) << WorldText("linking")
                            << "Script { url \"javascript: function initialize() { "
                               "Browser.loadURL('"
                            << c.target << "', ''); }\" }\n";
        PlacedControl placed;
        COrbiskCtrl& control = *placed.control;
        const std::string url = "file://" + path.string();
        control.SetWorld(url);
        EXPECT_TRUE(RunUntil([&] {
            return ConsoleHas(c.line) && control.GetWorld() == url
                && control.GetUIWindow()->IsWorldReady();
        }));
        EXPECT_EQ(ShownWorld(control), url);
        EXPECT_TRUE(control.IsWorldShown());
        EXPECT_TRUE(UIConsoleDialog::IsConsoleVisible());
    }
}

// The images of a world: six large Background faces in five formats, beside an Inline with
// textures of its own and many textures whose first URL is not there, all asked for at once.
struct ImageWorld {
    explicit ImageWorld(const std::filesystem::path& folder)
    {
        const int size = 512;
        std::vector<uint8_t> rgb(size_t(size) * size * 3);
        for (size_t i = 0; i < rgb.size(); ++i)
            rgb[i] = uint8_t(i * 7 / 5);
        orbisk::test::PngPicture png;
        png.width = png.height = size;
        png.rows = rgb;
        std::string bmpRows;
        for (int y = 0; y < size; ++y)
            bmpRows.append(reinterpret_cast<const char*>(rgb.data()) + y * size * 3, size * 3);
        std::vector<uint8_t> indices(size_t(size) * size);
        for (size_t i = 0; i < indices.size(); ++i)
            indices[i] = uint8_t(i % 251);
        std::vector<uint8_t> colors;
        for (int i = 0; i < 256; ++i)
            colors.insert(colors.end(), { uint8_t(i), uint8_t(255 - i), uint8_t(i / 2) });
        const std::string ppm = "P6\n" + std::to_string(size) + " " + std::to_string(size)
            + "\n255\n" + std::string(rgb.begin(), rgb.end());
        const std::pair<const char*, std::string> files[] = {
            { "front.png", orbisk::test::EncodePng(png) },
            { "back.jpg", orbisk::test::EncodeJpeg(size, size, 3, rgb) },
            { "left.ppm", ppm },
            { "right.gif", orbisk::test::MakeGif(size, size, colors, { { size, size, indices } }) },
            { "top.bmp", orbisk::test::MakeBmp(size, size, 24, bmpRows) },
            { "bottom.png", orbisk::test::EncodePng(png) },
            { "wall.ppm", ppm },
            { "roof.jpg", orbisk::test::EncodeJpeg(size, size, 3, rgb, 50) },
        };
        for (const auto& [name, bytes] : files) {
            std::ofstream(folder / name, std::ios::binary) << bytes;
            images.push_back("file://" + (folder / name).string());
        }
        std::string castle = "#VRML V2.0 utf8\n";
        for (const char* texture : { "wall.ppm", "roof.jpg", "front.png" })
            castle += std::string("Shape { appearance Appearance { texture ImageTexture { url \"")
                + texture + "\" } } geometry Box { } }\n";
        std::ofstream(folder / "castle.wrl") << castle;
        std::string world = "#VRML V2.0 utf8\nBackground { frontUrl \"front.png\" "
                            "backUrl \"back.jpg\" leftUrl \"left.ppm\" rightUrl \"right.gif\" "
                            "topUrl \"top.bmp\" bottomUrl \"bottom.png\" }\n"
                            "Inline { url \"castle.wrl\" }\n";
        for (int i = 0; i < 40; ++i)
            world += "Transform { translation " + std::to_string(i % 8) + " "
                + std::to_string(i / 8)
                + " 0 children Shape { appearance Appearance { texture ImageTexture { url [ "
                  "\"gone/"
                + std::to_string(i) + ".gif\" \"roof.jpg\" ] } } geometry Box { } } }\n";
        text = world;
    }
    // The world under a name of its own, so that each load shows a world of another URL.
    std::string Write(const std::filesystem::path& folder, int copy) const
    {
        const std::filesystem::path path = folder / ("images" + std::to_string(copy) + ".wrl");
        std::ofstream(path) << text;
        return "file://" + path.string();
    }
    std::string text;
    std::vector<std::string> images;
};

// The world's loads still under way; none once every image and the Inline has arrived or failed.
int32_t PendingLoads(COrbiskCtrl& control)
{
    int32_t pending = -1;
    (void)control.GetPort().Call<SceneApi::VisitWorld>(
        [](Node* root, void* data) {
            BrowserContext* browser = BrowserContext::Current();
            *static_cast<int32_t*>(data)
                = root && browser ? browser->GetWorldState().GetPendingLoadCount() : -1;
        },
        &pending);
    return pending;
}

// A world that asks for many images at once, some of them not there, has every image that is
// there decoded, every time it is loaded: a download that cannot be opened fails itself only.
TEST_F(WorldLoadingTest, EveryImageThatIsThereIsDecodedEveryTime)
{
    const ImageWorld world(m_directory);
    PlacedControl placed;
    COrbiskCtrl& control = *placed.control;
    const UIConsoleDialog* console = UIConsoleDialog::Instance();
    ASSERT_NE(console, nullptr);
    for (int load = 0; load < 8; ++load) {
        SCOPED_TRACE(load);
        const int linesBefore = console->GetLineCount();
        const std::string url = world.Write(m_directory, load);
        control.SetWorld(url);
        ASSERT_TRUE(RunUntil([&] { return ShownWorld(control) == url; }, 60000));
        ASSERT_TRUE(RunUntil([&] { return PendingLoads(control) == 0; }, 60000));
        for (int i = linesBefore; i < console->GetLineCount(); ++i) {
            const std::string line = console->GetLineText(i);
            EXPECT_EQ(line.find("Unable to load"), std::string::npos) << line;
            for (const std::string& image : world.images)
                EXPECT_EQ(line.find(image), std::string::npos) << line;
        }
    }
    // The race above is narrow; its cause is not: a download that cannot be opened has told the
    // loader its failure itself, so the host takes it rather than have it reported once more as
    // not started, which the loader would take for whatever download holds that record by then.
    ControlHost* host = GetControlHost();
    ASSERT_NE(host, nullptr);
    EXPECT_TRUE(
        host->FetchUrl(&control, "file://" + (m_directory / "gone.png").string(), true, &control));
}

// A host's calls on the UI thread wait for a world from a server that takes the request and never
// answers only as long as a call waits for its browser, then are answered from the world shown,
// and wait for that load no more; the world asked for next is waited for again.
TEST_F(WorldLoadingTest, AHostsCallsWaitForAWorldThatDoesNotComeOnlyTheirTime)
{
    orbisk::test::TestHttpServer server;
    orbisk::test::TestHttpServer::Resource never(WorldText("never"), "model/vrml");
    never.held = true;
    server.Serve("/never.wrl", never);
    server.Serve("/next.wrl", { "#VRML V2.0 utf8\nDEF Next Group { }\n", "model/vrml" });
    // Should the calls wait for the world after all, the server answers at a deadline, and the
    // test fails rather than hangs; however the test ends, the thread is told and joined.
    WaitableEvent answered;
    std::atomic<bool> releasedLate { false };
    const std::jthread deadline([&](std::stop_token stop) {
        const std::stop_callback leaving(stop, [&] { answered.Set(); });
        if (!answered.WaitTimeout(30000)) {
            releasedLate = true;
            server.Release();
        }
    });
    PlacedControl placed;
    COrbiskCtrl& control = *placed.control;
    const auto setBudget = [&](std::chrono::milliseconds budget) {
        (void)MwSystem::Instance()->GetBrowserComponent()->Call<SceneApi::VisitWorld>(
            &control,
            [](Node*, void* budget) {
                BrowserContext::Current()->GetPort()->FindSlot<RequestRoom>()->SetWaitBudget(
                    *static_cast<std::chrono::milliseconds*>(budget));
            },
            &budget);
    };
    setBudget(std::chrono::milliseconds(300));
    control.SetWorld(server.Url("/never.wrl"));
    EXPECT_TRUE(RunUntil([&] { return server.RequestCount() >= 1; }));
    // The first call waits for the world as long as the budget, and asks the browser nothing.
    IVrmlBrowser* raw = nullptr;
    ASSERT_EQ(control.GetBrowser(&raw), S_OK);
    const RefPtr<IVrmlBrowser> browser = RefPtr<IVrmlBrowser>::Adopt(raw);
    // The budget is the calls' for their browser's answers too, which a loaded machine may take
    // long to give; the next world is waited for as long as it takes to come from the server.
    setBudget(std::chrono::minutes(1));
    IVrmlNode* node = nullptr;
    EXPECT_NE(browser->GetNode(orbisk::test::Text("Next"), &node), S_OK);
    BstrHolder url;
    EXPECT_EQ(browser->GetWorldURL(url.Out()), S_OK);
    answered.Set();
    EXPECT_FALSE(releasedLate);

    control.SetWorld(server.Url("/next.wrl"));
    ASSERT_EQ(browser->GetNode(orbisk::test::Text("Next"), &node), S_OK);
    node->Release();
}

// A download that the engine lets go of is ended: a texture from a server that takes the
// connection and never answers, its world replaced, has its connection closed when its browser
// next asks for a load, long before the minute without a byte that the download would be given
// up after. The control let such downloads run on, each holding its connection: a url changed in
// a loop held one for each.
TEST_F(WorldLoadingTest, ADownloadLetGoOfIsEnded)
{
    int port = 0;
    const int listener = orbisk::test::ListenOnLoopback(16, port);
    const auto write = [&](const std::string& name, const std::string& text) {
        const std::filesystem::path path = m_directory / name;
        std::ofstream(path) << text;
        return "file://" + path.string();
    };
    const std::string silent = write("silent.wrl",
        "#VRML V2.0 utf8\nShape { appearance Appearance { texture ImageTexture { url "
        "\"http://127.0.0.1:"
            + std::to_string(port) + "/picture.png\" } } geometry Box { } }\n");
    const std::string first = write("first.wrl", WorldText("first"));
    const std::string second = write("second.wrl", WorldText("second"));
    PlacedControl placed;
    COrbiskCtrl& control = *placed.control;
    control.SetWorld(silent);
    ASSERT_TRUE(RunUntil([&] {
        pollfd waiting { listener, POLLIN, 0 };
        return poll(&waiting, 1, 0) == 1;
    }));
    const int connection = accept(listener, nullptr, nullptr);
    // The second world's load is the next the browser asks for once the first has replaced the
    // world with the texture.
    for (const std::string& url : { first, second }) {
        control.SetWorld(url);
        ASSERT_TRUE(RunUntil([&] { return ShownWorld(control) == url; }));
    }
    // The request, then the end.
    EXPECT_TRUE(RunUntil(
        [&] {
            char bytes[512];
            return recv(connection, bytes, sizeof bytes, MSG_DONTWAIT) == 0;
        },
        30000));
    close(connection);
    close(listener);
}

TEST_F(WorldLoadingTest, ALocalWorldIsReadFromItsFile)
{
    const std::filesystem::path path = m_directory / "local.wrl";
    std::ofstream(path) << WorldText("local");
    PlacedControl placed;
    COrbiskCtrl& control = *placed.control;
    const std::string url = "file://" + path.string();
    control.SetWorld(url);
    EXPECT_TRUE(RunUntil([&] { return ShownWorld(control) == url; }));
}

// A texture whose data: URL carries a broken picture of 133,000 characters, and a sound whose
// data: URL of 100,000 names a media type not known, fail with console lines that name each URL by
// its start and its length: the list, the standard error stream and the saved log alike hold no
// more of it.
TEST_F(WorldLoadingTest, AFailedDataUrlIsNamedByItsStartAndLength)
{
    const std::string image = "data:image/png;base64,iVBORw0KGgo" + std::string(132967, 'A');
    const std::string sound = "data:audio/wav;x=1;base64,UklGR" + std::string(99969, 'B');
    const std::filesystem::path path = m_directory / "broken-data.wrl";
    std::ofstream(path) << "#VRML V2.0 utf8\n"
                        << "Shape { appearance Appearance { texture ImageTexture { url \"" << image
                        << "\" } } geometry Box { } }\n"
                        << "Sound { source AudioClip { loop TRUE url \"" << sound << "\" } }\n";
    const std::string imageLine
        = "Unable to load ImageTexture URL (" + image.substr(0, 96) + "... (133,000 characters))";
    const std::string soundLine
        = "Unable to load AudioClip URL (" + sound.substr(0, 96) + "... (100,000 characters))";
    PlacedControl placed;
    testing::internal::CaptureStderr();
    placed.control->SetWorld("file://" + path.string());
    const bool listed = RunUntil([&] { return ConsoleHas(imageLine) && ConsoleHas(soundLine); });
    const std::string errors = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(listed) << errors;
    EXPECT_NE(errors.find("[Error] " + imageLine + "\n"), std::string::npos) << errors;
    EXPECT_NE(errors.find("[Error] " + soundLine + "\n"), std::string::npos) << errors;
    const UIConsoleDialog* console = UIConsoleDialog::Instance();
    for (int i = 0; i < console->GetLineCount(); ++i) {
        EXPECT_LT(console->GetLineText(i).size(), 300u) << console->GetLineText(i).substr(0, 300);
    }
    const std::filesystem::path log = m_directory / "console.log";
    ASSERT_TRUE(console->SaveToFile(QString::fromStdString(log.string())));
    std::ifstream saved(log);
    const std::string text((std::istreambuf_iterator<char>(saved)), {});
    EXPECT_NE(text.find("[Error] " + imageLine + "\r\n"), std::string::npos);
    EXPECT_NE(text.find("[Error] " + soundLine + "\r\n"), std::string::npos);
    EXPECT_LT(errors.size() + text.size(), 4000u) << errors;
}

// A local path's ".." after a symbolic link climbs from the folder the link leads to, as the file
// system takes it; its '#' still names a viewpoint, as in any URL the control is given.
TEST_F(WorldLoadingTest, ALocalPathTakesItsFoldersAsTheFileSystemDoes)
{
    const std::filesystem::path folder = std::filesystem::canonical(m_directory);
    std::filesystem::create_directories(folder / "far" / "inner");
    std::filesystem::create_directory_symlink("far/inner", folder / "link");
    std::ofstream(folder / "far" / "w.wrl") << WorldText("far");
    std::ofstream(folder / "w.wrl") << WorldText("near");
    PlacedControl placed;
    COrbiskCtrl& control = *placed.control;
    control.SetWorld((folder / "link" / ".." / "w.wrl").string() + "#Entry");
    const std::string url = "file://" + (folder / "far" / "w.wrl").string();
    EXPECT_EQ(control.GetWorld(), url + "#Entry");
    EXPECT_TRUE(RunUntil([&] { return ShownWorld(control).starts_with(url); }));
}

TEST_F(WorldLoadingTest, AWorldSetBeforeTheWindowLoadsWhenTheWindowIsMade)
{
    const std::filesystem::path path = m_directory / "early.wrl";
    std::ofstream(path) << WorldText("early");
    RefPtr<COrbiskCtrl> control = MakeControl();
    const std::string url = "file://" + path.string();
    control->SetWorld(url);
    RunUntil([] { return false; }, 300);
    EXPECT_EQ(ShownWorld(*control), "");
    QWidget container;
    ASSERT_TRUE(control->CreateControlWindow(&container, QRect(0, 0, 100, 100)));
    EXPECT_TRUE(RunUntil([&] { return ShownWorld(*control) == url; }));
    control->DestroyControlWindow();
}

class RecordingConsole final : public ConsoleSink {
public:
    void AddConsoleMessage(int severity, std::string_view text, bool bringUp) override
    {
        lines.emplace_back(text);
    }
    std::vector<std::string> lines;
};

class NavigatingSite final : public ControlSite {
public:
    bool NavigateHyperlink(std::string_view url, std::string_view targetFrame) override
    {
        links.emplace_back(url);
        return true;
    }
    std::vector<std::string> links;
};

TEST_F(WorldLoadingTest, HyperlinksGoToTheContainerOrAreRefused)
{
    RefPtr<COrbiskCtrl> control = MakeControl();
    ControlHost* host = GetControlHost();
    ASSERT_NE(host, nullptr);
    RecordingConsole console;
    host->SetConsoleSink(&console);
    // No container navigates, and these are no web pages: nothing opens, the console says so.
    control->SetWorld("http://example.org/world.wrl");
    for (std::string_view url : { "javascript:alert(1)", "file:///etc/passwd", "mailto:a@b" })
        host->NavigateHyperlink(control.Get(), url, "");
    EXPECT_EQ(console.lines.size(), 3u);
    // A container that navigates gets every link.
    NavigatingSite site;
    control->SetClientSite(&site);
    host->NavigateHyperlink(control.Get(), "http://example.org/page.html", "_top");
    EXPECT_EQ(site.links, (std::vector<std::string> { "http://example.org/page.html" }));
    host->SetConsoleSink(nullptr);
    control->SetClientSite(nullptr);
}

TEST_F(WorldLoadingTest, NormalizesFileUrls)
{
    EXPECT_EQ(NormalizeFileUrl("http://host/a.wrl"), "http://host/a.wrl");
    EXPECT_EQ(NormalizeFileUrl("file:///tmp/a.wrl"), "file:///tmp/a.wrl");
}

} // namespace
} // namespace orbisk::control::test

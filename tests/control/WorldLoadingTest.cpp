#include "ControlTestSupport.h"
#include "control/HostServices.h"
#include "control/OrbiskModule.h"
#include "control/ui/UIControlWindow.h"
#include "runtime/BrowserApi.h"
#include "runtime/MwSystem.h"
#include "tests/support/TestHttpServer.h"

#include <QWidget>

#include <filesystem>
#include <fstream>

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

// A world that cannot be read (a mistyped path, a folder, a page the server does not have) brings
// the console up with an error naming it, as a world that does not compile does, and the user who
// started the program from a terminal reads the error there.
TEST_F(WorldLoadingTest, AWorldThatCannotBeReadBringsTheConsoleUpAndSaysSoOnStandardError)
{
    orbisk::test::TestHttpServer server;
    server.Serve("/gone.wrl", { "no such page", "text/html", 404 });
    std::filesystem::create_directories(m_directory / "folder.wrl");
    for (const std::string& url : { "file://" + (m_directory / "nosuch.wrl").string(),
             "file://" + (m_directory / "folder.wrl").string(), server.Url("/gone.wrl") }) {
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

// A link's world that cannot be read (not there, not a world) leaves the control with the world
// it shows: the World property still names it, the control is ready for its host, and the
// console says why.
TEST_F(WorldLoadingTest, ALinkWhoseWorldCannotBeReadLeavesTheWorldAndItsProperty)
{
    std::ofstream(m_directory / "note.wrl") << "a note, not a world\n";
    const std::string gone = "file://" + (m_directory / "gone.wrl").string();
    const std::string note = "file://" + (m_directory / "note.wrl").string();
    struct Case {
        std::string target;
        std::string line;
    };
    const Case cases[] = {
        { gone, "Link not followed: " + gone + " was not found" },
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

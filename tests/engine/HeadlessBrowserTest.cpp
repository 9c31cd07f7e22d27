#include "engine/HeadlessBrowser.h"

#include "core/EventManager.h"
#include "core/FieldDecl.h"
#include "core/MFString.h"
#include "core/MFVec3f.h"
#include "core/MessageIds.h"
#include "core/NodeType.h"
#include "core/SFBool.h"
#include "core/SFFloat.h"
#include "core/SFInt32.h"
#include "core/SFNode.h"
#include "core/SFTime.h"
#include "engine/VrmlHeadlessHost.h"
#include "nodes/AudioClipNode.h"
#include "nodes/InlineNode.h"
#include "nodes/ShapeNode.h"
#include "platform/rm/RmContext.h"
#include "render/LoadedMeshObject.h"
#include "render/RenderSceneContext.h"
#include "render/RenderView.h"
#include "render/TextureResource.h"
#include "runtime/BrowserAccount.h"
#include "runtime/BrowserApi.h"
#include "runtime/BrowserContext.h"
#include "runtime/BrowserPort.h"
#include "runtime/DibSnapshot.h"
#include "runtime/MwComponent.h"
#include "runtime/WorldState.h"
#include "tests/support/AllocationBound.h"
#include "tests/support/Gzip.h"
#include "tests/support/PrivateTmpdir.h"
#include "tests/support/SoundFiles.h"
#include "tests/support/TestEngine.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestHttpServer.h"
#include "tests/support/TestPaths.h"
#include "tests/support/XFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace orbisk {
namespace {

// Shapes of every kind of geometry (one of them used twice, one a PROTO's), and an
// interpolator routed to the coordinates of a face set.
constexpr std::string_view kShapesWorld = R"(#VRML V2.0 utf8
PROTO Ball [ field SFFloat radius 1 ] { Sphere { radius IS radius } }
DEF Faces Shape {
  appearance Appearance { material Material { diffuseColor 1 0 0 } }
  geometry IndexedFaceSet {
    coord DEF C Coordinate { point [ 0 0 0, 1 0 0, 0 1 0 ] }
    coordIndex [ 0 1 2 -1 ]
  }
}
DEF Move CoordinateInterpolator {
  key [ 0 1 ] keyValue [ 0 0 0, 1 0 0, 0 1 0, 2 0 0, 3 0 0, 2 1 0 ]
}
ROUTE Move.value_changed TO C.set_point
Transform { translation 3 0 0 children [
  DEF Boxes Shape { geometry Box { } }
  DEF Ball Shape { geometry Ball { radius 0.5 } }
  DEF Grid Shape { geometry ElevationGrid { xDimension 2 zDimension 2 height [ 0 0 0 0 ] } }
  DEF Swept Shape { geometry Extrusion { } }
  DEF Lines Shape { geometry IndexedLineSet {
    coord Coordinate { point [ 0 0 0, 1 1 1 ] } coordIndex [ 0 1 ] } }
  DEF Points Shape { geometry PointSet { coord Coordinate { point [ 0 0 0 ] } } }
  DEF Words Shape { geometry Text { string "A" } }
  DEF Cone Shape { geometry Cone { } }
  DEF Can Shape { geometry Cylinder { } }
] }
Transform { translation -3 0 0 children USE Boxes }
)";

void SendEventIn(Node& node, const char* eventIn, std::unique_ptr<FieldValue> value)
{
    const FieldDecl* decl = node.GetNodeType()->FindDeclaration(eventIn);
    ASSERT_NE(decl, nullptr) << eventIn;
    const EventDecl* event = AsEventDecl(decl) ? AsEventDecl(decl) : decl->GetEvent(kEventIn);
    ASSERT_NE(event, nullptr) << eventIn;
    node.SendEvent(event->GetIndex(), std::move(value), true);
}

// A .x file of one mesh with as many vertices and faces as a file may have (less a little), its
// faces spread over the materials, in the format's compressed form. The text is some 40 MB; the
// file, about a hundred kilobytes.
std::string NearLimitMeshFile(int materials)
{
    const uint32_t count = std::min(RmContext::kMaxLoadVertices, RmContext::kMaxLoadFaces) - 1000;
    std::string text = "\nMesh {\n" + std::to_string(count) + ";\n";
    for (uint32_t i = 0; i < count; ++i)
        text += i + 1 < count ? "0;0;0;," : "0;0;0;;\n";
    text += std::to_string(count) + ";\n";
    for (uint32_t i = 0; i < count; ++i)
        text += i + 1 < count ? "3;0,1,2;," : "3;0,1,2;;\n";
    text += "MeshMaterialList {\n" + std::to_string(materials) + ";\n" + std::to_string(count)
        + ";\n";
    for (uint32_t i = 0; i < count; ++i)
        text += std::to_string(i % uint32_t(materials)) + (i + 1 < count ? "," : ";\n");
    for (int i = 0; i < materials; ++i)
        text += "Material { 0.5;0.5;0.5;1.0;; 1.0; 0.0;0.0;0.0;; 0.0;0.0;0.0;; }\n";
    text += "}\n}\n";
    return test::CompressedXFile(text);
}

// A side x side picture of one colour in the PPM format, a comment in its header when one is
// given.
std::string PpmPicture(char red, char green, std::string_view comment = {}, int side = 2)
{
    std::string picture = "P6\n";
    if (!comment.empty())
        picture += "#" + std::string(comment) + "\n";
    picture += std::to_string(side) + " " + std::to_string(side) + " 255\n";
    for (int i = 0; i < side * side; ++i)
        picture += { red, green, '\0' };
    return picture;
}

// The bytes as a data: URL of that media type, every byte escaped.
std::string DataUrlOf(std::string_view mediaType, std::string_view bytes)
{
    constexpr char kDigits[] = "0123456789ABCDEF";
    std::string url = "data:" + std::string(mediaType) + ",";
    for (const char c : bytes) {
        const auto byte = static_cast<uint8_t>(c);
        url += { '%', kDigits[byte >> 4], kDigits[byte & 15] };
    }
    return url;
}

// The texture cache of the selected browser's view; null before there is one.
const ResourceCache* CurrentTextureCache()
{
    auto* view = dynamic_cast<RenderView*>(BrowserContext::Current()->GetView());
    RenderSceneContext* scene = view ? view->GetSceneContext() : nullptr;
    return scene && scene->HasResourceCache() ? &scene->GetResourceCache() : nullptr;
}

// What the middle of a 32 x 32 picture of the browser's view shows.
enum class Shown { kRed, kGreen, kOther };
Shown ShownInTheMiddle(HeadlessBrowser& browser)
{
    std::optional<std::unique_ptr<DibSnapshot>> drawn
        = browser.GetPort().Call<BrowserControl::DrawSnapshot>(32, 32);
    if (!drawn || !*drawn || (*drawn)->bits.size() < 32u * 32u * 4u)
        return Shown::kOther;
    const uint8_t* pixel = (*drawn)->bits.data() + (16 * 32 + 16) * 4;
    if (pixel[2] > 200 && pixel[1] < 50 && pixel[0] < 50)
        return Shown::kRed;
    if (pixel[1] > 200 && pixel[2] < 50 && pixel[0] < 50)
        return Shown::kGreen;
    return Shown::kOther;
}

// A 32 x 32 picture of the browser's view is red in its middle.
void ExpectRedInTheMiddle(HeadlessBrowser& browser)
{
    std::optional<std::unique_ptr<DibSnapshot>> drawn
        = browser.GetPort().Call<BrowserControl::DrawSnapshot>(32, 32);
    ASSERT_TRUE(drawn && *drawn);
    const std::vector<uint8_t>& bits = (*drawn)->bits;
    ASSERT_GE(bits.size(), 32u * 32u * 4u);
    const size_t center = (16 * 32 + 16) * 4;
    EXPECT_GT(bits[center + 2], 200) << "red";
    EXPECT_LT(bits[center + 1], 50) << "green";
    EXPECT_LT(bits[center], 50) << "blue";
}

// Headless browsers on the engine's own renderer, so that a view can be attached.
class HeadlessBrowserTest : public testing::Test {
protected:
    void SetUp() override
    {
        test::ReportLog::Clear();
        AssembleEngine({ &test::KeepReports });
    }
    void TearDown() override { AssembleEngine({ &test::KeepReports, &test::NoRenderer }); }
};

// A browser without a view draws nothing, so its Shapes build no visuals and no meshes; its world
// still holds every node and field and runs its routes. With a view, every Shape has its visuals.
TEST_F(HeadlessBrowserTest, OnlyABrowserWithAViewBuildsVisuals)
{
    test::TemporaryDirectory directory;
    const std::string path = directory.Write("shapes.wrl", kShapesWorld);
    for (const bool withView : { false, true }) {
        SCOPED_TRACE(withView ? "with a view" : "without a view");
        HeadlessBrowser browser;
        if (withView)
            browser.AttachView(64, 48);
        ASSERT_TRUE(browser.Load(path, [&](Node&) {
            WorldState& world = BrowserContext::Current()->GetWorldState();
            const auto shape
                = [&world](const char* name) { return As<ShapeNode>(world.FindDefNode(name)); };
            for (const char* name :
                { "Faces", "Ball", "Grid", "Swept", "Lines", "Points", "Words", "Cone", "Can" }) {
                SCOPED_TRACE(name);
                ASSERT_NE(shape(name), nullptr);
                EXPECT_EQ(shape(name)->GetVisualCount(), withView ? 1 : 0);
                // The geometry is attached all the same: it knows its Shape.
                Node* geometry
                    = static_cast<SFNode*>(shape(name)->GetFieldByName("geometry"))->GetNode();
                ASSERT_NE(geometry, nullptr);
                EXPECT_EQ(geometry->GetParents().size(), 1u);
            }
            EXPECT_EQ(shape("Boxes")->GetVisualCount(), withView ? 2 : 0);

            // The route moves the points; the Shape takes the change with or without a visual.
            EventManager& events = world.GetEventManager();
            events.UpdateTime(events.GetNow() + 0.05);
            SendEventIn(
                *world.FindDefNode("Move"), "set_fraction", std::make_unique<SFFloat>(0.5f));
            events.ProcessPendingNodes();
            events.ProcessUpdates();
            const auto* points
                = static_cast<MFVec3f*>(world.FindDefNode("C")->GetFieldByName("point"));
            float x = 0, y = 0, z = 0;
            points->Get1Value(0, x, y, z);
            EXPECT_FLOAT_EQ(x, 1.0f);
            EXPECT_EQ(shape("Faces")->GetModified(), 0);
            EXPECT_EQ(shape("Faces")->GetVisualCount(), withView ? 1 : 0);
        }));
    }
    EXPECT_TRUE(test::ReportLog::Kept().empty());
}

// What the world asked for is listed by URL until it arrives or fails: Inlines and textures whose
// server takes the connection and never answers stay on the list, a local Inline and texture and
// a missing texture leave it. The server's loads fill every place the browser has for loads of
// their kinds from the network: the local ones never wait for them.
TEST_F(HeadlessBrowserTest, ListsTheUrlsStillLoading)
{
    int port = 0;
    const int listener = test::ListenOnLoopback(64, port);
    const std::string server = "http://127.0.0.1:" + std::to_string(port);
    test::TemporaryDirectory directory;
    directory.Write("part.wrl", "#VRML V2.0 utf8\nShape { geometry Box { } }\n");
    directory.Write("grey.png", test::ReadBytes(test::DataPath("images/grey4.png")));
    const auto textured = [](const std::string& url) {
        return "Shape { appearance Appearance { texture ImageTexture { url \"" + url
            + "\" } } geometry Box { } }\n";
    };
    std::string world = "#VRML V2.0 utf8\n";
    std::vector<std::string> stalled;
    for (int i = 0; i < 5; ++i) {
        stalled.push_back(server + "/never" + std::to_string(i) + ".wrl");
        stalled.push_back(server + "/never" + std::to_string(i) + ".png");
        world += "Inline { url \"" + stalled[stalled.size() - 2] + "\" }\n"
            + textured(stalled.back());
    }
    world += "Inline { url \"part.wrl\" }\n" + textured("grey.png") + textured("missing.png");
    const std::string path = directory.Write("world.wrl", world);
    std::sort(stalled.begin(), stalled.end());
    {
        HeadlessBrowser browser;
        browser.AttachView(64, 48);
        ASSERT_TRUE(browser.Load(path, [](Node&) {}));
        std::vector<std::string> pending;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        do {
            browser.Visit([&](Node*) {
                pending = BrowserContext::Current()->GetWorldState().GetPendingLoadUrls();
            });
            std::sort(pending.begin(), pending.end());
        } while (pending != stalled && std::chrono::steady_clock::now() < deadline);
        EXPECT_EQ(pending, stalled);
    }
    close(listener);
}

// The bytes of a browser's mesh files waiting for their imports are bounded: with all but ten of
// them taken, an Inline's mesh file is refused at once, with the warning that names the bound;
// once they are given back, the same world shows it.
TEST_F(HeadlessBrowserTest, MeshFilesPastTheBrowsersWaitingBoundAreRefused)
{
    test::TemporaryDirectory directory;
    directory.Write("square.x", test::ReadBytes(test::DataDir() + "/rm/red-square.x"));
    const std::string path
        = directory.Write("world.wrl", "#VRML V2.0 utf8\nInline { url \"square.x\" }\n");
    constexpr int64_t kBound = LoadedMeshObject::kMaxBrowserMeshFileBytes;
    HeadlessBrowser browser;
    browser.AttachView(32, 32);
    // The world's loads and imports have ended, and its meshes count as expected (the world
    // before gives its own back when it goes).
    const auto settles = [&browser](int64_t expected) {
        int32_t pending = 1;
        int64_t meshes = -1;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while ((pending > 0 || meshes != expected) && std::chrono::steady_clock::now() < deadline) {
            browser.Visit([&](Node*) {
                BrowserContext* context = BrowserContext::Current();
                pending = context->GetWorldState().GetPendingLoadCount();
                meshes = context->GetAccount()->GetMeshes();
            });
        }
        return pending == 0 && meshes == expected;
    };
    BrowserAccount* account = nullptr;
    ASSERT_TRUE(
        browser.Load(path, [&](Node&) { account = BrowserContext::Current()->GetAccount(); }));
    EXPECT_TRUE(settles(6));
    ASSERT_TRUE(account->TryChargeMeshFiles(kBound - 10, kBound));
    ASSERT_TRUE(browser.Load(path, [](Node&) {}));
    EXPECT_TRUE(settles(0));
    // The first world's mesh also asked for its texture file, which is not there.
    std::vector<test::KeptReport> reports = test::ReportLog::Kept();
    std::erase_if(
        reports, [](const test::KeptReport& report) { return report.id != kMsgMeshFileTooLarge; });
    ASSERT_EQ(reports.size(), 1u);
    ASSERT_EQ(reports[0].arguments.size(), 2u);
    EXPECT_TRUE(reports[0].arguments[1].starts_with(std::to_string(kBound) + " bytes"))
        << reports[0].arguments[1];
    account->RefundMeshFiles(kBound - 10);
    ASSERT_TRUE(browser.Load(path, [](Node&) {}));
    EXPECT_TRUE(settles(6));
}

// A Script that sets an Inline's url twenty thousand times, five hundred a tick, to local names
// that are not there: only the name the Inline has when its tick ends is asked for, and each url
// lets go of the load of the one before, stopped under way, so at most one name a tick is opened
// (each one opened is told as missing) and the last one's failure is told. Every name used to be
// opened, one after another, before it.
TEST_F(HeadlessBrowserTest, AnInlinesUrlSetInALoopOpensFewOfItsNames)
{
    // Set in ticks of 500, each call well within its time on a slow machine or under the thread
    // sanitizer.
    constexpr int kUrls = 20000;
    constexpr int kUrlsATick = 500;
    test::TemporaryDirectory directory;
    const std::string path = directory.Write("world.wrl",
        R"(#VRML V2.0 utf8
DEF TARGET Inline { }
DEF CLOCK TimeSensor { loop TRUE }
DEF LOOP Script {
  eventIn SFTime tick
  field SFNode target USE TARGET
  field SFInt32 n 0
  directOutput TRUE
  url "javascript: function tick(t) { n = n + 1; if (n >= 2 && n < 2 + )"
            + std::to_string(kUrls / kUrlsATick) + R"()
    for (i = 0; i < )"
            + std::to_string(kUrlsATick) + R"(; i++)
      target.set_url = new MFString('missing' + ((n - 2) * )"
            + std::to_string(kUrlsATick) + R"( + i) + '.wrl'); }"
}
ROUTE CLOCK.time TO LOOP.tick
)");
    const std::string last = "missing" + std::to_string(kUrls - 1) + ".wrl";
    const auto told = [&last](int32_t id) {
        int found = 0;
        for (const test::KeptReport& report : test::ReportLog::Kept()) {
            if (report.id != id)
                continue;
            if (id != kMsgCannotLoadInline)
                ++found;
            else if (!report.arguments.empty() && report.arguments[0] == last)
                ++found;
        }
        return found;
    };
    HeadlessBrowser browser;
    browser.AttachView(32, 32);
    ASSERT_TRUE(browser.Load(path, [](Node&) {}));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (told(kMsgCannotLoadInline) == 0 && std::chrono::steady_clock::now() < deadline)
        browser.Visit([](Node*) {});
    EXPECT_EQ(told(kMsgCannotLoadInline), 1) << "the last url's failure was not told";
    // A name is opened only when its load started before the next url reached the loaders.
    const int opened = told(kMsgCannotOpenInput);
    RecordProperty("opened", opened);
    EXPECT_GE(opened, 1);
    EXPECT_LE(opened, kUrls / kUrlsATick);
}

// Inlines whose urls a Script sets in a loop, to names that are not there, in passes that draw
// nothing (as the snapshot program's), then to a world that is: the browser keeps no more of the
// Inlines' loads than a tick's however many names are set, no name that a later one replaced in
// its tick is opened, and the world named last is shown. Each name's load used to be asked for
// when it was set, and most of them opened. (That the answers of a tick's loads are handled in the
// pass they come in, however idle, BrowserComponentPassTest shows.)
TEST_F(HeadlessBrowserTest, InlineUrlsSetInALoopHoldNothingAndShowTheLastWorld)
{
    constexpr int kInlines = 4;
    constexpr int kTicks = 200;
    constexpr int kUrlsATick = 50;
    test::TemporaryDirectory directory;
    directory.Write("box.wrl", R"(#VRML V2.0 utf8
Shape { appearance Appearance { material Material { diffuseColor 1 0 0 } }
  geometry Box { size 40 40 1 } }
)");
    std::string world = "#VRML V2.0 utf8\n";
    std::string targets;
    for (int i = 0; i < kInlines; ++i) {
        world += "DEF T" + std::to_string(i) + " Inline { }\n";
        targets += " USE T" + std::to_string(i);
    }
    world += R"(DEF CLOCK TimeSensor { loop TRUE }
DEF LOOP Script {
  eventIn SFTime tick
  field MFNode targets [)"
        + targets + R"( ]
  field SFInt32 ticks 0
  directOutput TRUE
  url "javascript: function tick(t) {
    if (ticks == )"
        + std::to_string(kTicks) + R"() return;
    ticks = ticks + 1;
    for (j = 0; j < targets.length; j++) {
      for (i = 0; i < )"
        + std::to_string(kUrlsATick) + R"(; i++)
        targets[j].set_url = new MFString('missing-' + j + '-' + ticks + '-' + i + '.wrl');
      if (ticks == )"
        + std::to_string(kTicks) + R"()
        targets[j].set_url = new MFString('box.wrl');
    } }"
}
ROUTE CLOCK.time TO LOOP.tick
)";
    const std::string path = directory.Write("world.wrl", world);
    HeadlessBrowser browser;
    browser.AttachView(32, 32);
    browser.GetPort().Post<SceneApi::DisableRendering>();
    ASSERT_TRUE(browser.Load(path, [](Node&) {}));
    struct Seen {
        int32_t ticks = 0;
        int shown = 0;
        size_t inlineRequests = 0;
    };
    auto look = [&browser] {
        Seen seen;
        browser.Visit([&](Node*) {
            BrowserContext* context = BrowserContext::Current();
            WorldState& world = context->GetWorldState();
            if (Node* loop = world.FindDefNode("LOOP"))
                seen.ticks = static_cast<SFInt32*>(loop->GetFieldByName("ticks"))->GetValue();
            for (int i = 0; i < kInlines; ++i) {
                auto* target = As<InlineNode>(world.FindDefNode("T" + std::to_string(i)));
                if (target && target->GetLoadedScene())
                    ++seen.shown;
            }
            seen.inlineRequests = context->GetInlineRequestCount();
        });
        return seen;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    Seen seen = look();
    size_t mostRequests = seen.inlineRequests;
    while (seen.shown < kInlines && std::chrono::steady_clock::now() < deadline) {
        seen = look();
        mostRequests = std::max(mostRequests, seen.inlineRequests);
    }
    ASSERT_EQ(seen.ticks, kTicks);
    EXPECT_EQ(seen.shown, kInlines) << "the world named last was not shown";
    // Each Inline's load asked for, the one it shares, and the one waiting for the pass's end.
    EXPECT_LE(mostRequests, size_t(3 * kInlines));
    EXPECT_EQ(seen.inlineRequests, 0u) << "the loads answered are still kept";

    // Each name opened was the last its Inline had in its tick.
    int opened = 0;
    std::vector<std::string> replaced;
    const std::string lastOfTick = "-" + std::to_string(kUrlsATick - 1) + ".wrl";
    for (const test::KeptReport& report : test::ReportLog::Kept()) {
        if (report.id != kMsgCannotOpenInput)
            continue;
        ++opened;
        if (report.arguments.empty() || !report.arguments[0].ends_with(lastOfTick))
            replaced.push_back(report.arguments.empty() ? "" : report.arguments[0]);
    }
    RecordProperty("opened", opened);
    ASSERT_TRUE(replaced.empty()) << replaced.size() << " names opened after a later one was "
                                  << "set in their tick, the first " << replaced.front();

    // The picture is the last world's: the box fills the view.
    ExpectRedInTheMiddle(browser);
}

// The url fields of media that a Script sets in a loop, to names that are not there, in passes
// that draw nothing, then to a file that is: no name that a later one replaced in its tick is
// opened, the world's texture cache keeps no more than the names being loaded, and the last is
// shown or heard. Each name's load used to
// be asked for when it was set, and most of them opened; every texture name stayed in the cache.
TEST_F(HeadlessBrowserTest, MediaUrlsSetInALoopHoldNothingAndShowTheLast)
{
    constexpr int kTicks = 100;
    constexpr int kUrlsATick = 50;
    enum class Last { kRedView, kDuration };
    struct Case {
        const char* node;
        const char* eventIn;
        const char* extension;
        const char* last;
        Last want;
    };
    for (const Case& c : {
             Case { "Shape { appearance Appearance { texture DEF T ImageTexture { } }\n"
                    "  geometry Box { size 40 40 1 } }",
                 "set_url", ".png", "red.ppm", Last::kRedView },
             { "DEF T Background { }", "set_frontUrl", ".png", "red.ppm", Last::kRedView },
             { "Sound { source DEF T AudioClip { } }", "set_url", ".wav", "chime.wav",
                 Last::kDuration },
         }) {
        SCOPED_TRACE(c.node);
        test::ReportLog::Clear();
        test::TemporaryDirectory directory;
        directory.Write("red.ppm", PpmPicture('\xFF', 0));
        std::filesystem::copy_file(test::DataDir() + "/sound/good/chime.wav",
            directory.Write("chime.wav", ""), std::filesystem::copy_options::overwrite_existing);
        const std::string ticks = std::to_string(kTicks);
        const std::string path = directory.Write("world.wrl",
            std::string("#VRML V2.0 utf8\n") + c.node + R"(
DEF CLOCK TimeSensor { loop TRUE }
DEF LOOP Script {
  eventIn SFTime tick
  eventIn SFTime duration
  field SFNode target USE T
  field SFInt32 ticks 0
  field SFTime loaded -1
  directOutput TRUE
  url "javascript: function tick(t) {
    if (ticks == )"
                + ticks + R"() return;
    ticks = ticks + 1;
    for (i = 0; i < )"
                + std::to_string(kUrlsATick) + R"(; i++)
      target.)" + c.eventIn
                + " = new MFString('missing-' + ticks + '-' + i + '" + c.extension + R"(');
    if (ticks == )"
                + ticks + R"()
      target.)" + c.eventIn
                + " = new MFString('" + c.last + R"(');
  }
  function duration(d) { loaded = d; }"
}
ROUTE CLOCK.time TO LOOP.tick
)" + (c.want == Last::kDuration ? "ROUTE T.duration_changed TO LOOP.duration\n" : ""));
        HeadlessBrowser browser;
        browser.AttachView(32, 32);
        browser.GetPort().Post<SceneApi::DisableRendering>();
        ASSERT_TRUE(browser.Load(path, [](Node&) {}));
        const std::string lastName = std::string("/") + c.last;
        // The last name's load has been answered: its texture arrived, its sound's length was
        // sent, or it was told missing.
        struct Seen {
            int32_t ticks = 0;
            int32_t textures = 0;
            bool lastAnswered = false;
        };
        auto look = [&] {
            Seen seen;
            browser.Visit([&](Node*) {
                BrowserContext* context = BrowserContext::Current();
                Node* loop = context->GetWorldState().FindDefNode("LOOP");
                if (!loop)
                    return;
                seen.ticks = static_cast<SFInt32*>(loop->GetFieldByName("ticks"))->GetValue();
                if (c.want == Last::kDuration)
                    seen.lastAnswered
                        = static_cast<SFTime*>(loop->GetFieldByName("loaded"))->GetValue() > 0;
                const ResourceCache* cache = CurrentTextureCache();
                if (!cache)
                    return;
                seen.textures = cache->Count();
                cache->ForEach([&](const ResourceCache::Entry& entry) {
                    if (entry.key.name.ends_with(lastName) && entry.value->GetTexture())
                        seen.lastAnswered = true;
                });
            });
            return seen;
        };
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        Seen seen = look();
        int32_t mostTextures = seen.textures;
        while (!(seen.ticks == kTicks && seen.lastAnswered)
            && std::chrono::steady_clock::now() < deadline) {
            seen = look();
            mostTextures = std::max(mostTextures, seen.textures);
        }
        ASSERT_EQ(seen.ticks, kTicks);
        ASSERT_TRUE(seen.lastAnswered) << "the last name's load was not answered";
        // The name being loaded, and the one it replaced until the pass's end.
        EXPECT_LE(mostTextures, 2) << "the texture cache keeps names no texture wants";

        // Each name opened was the last its node had in its tick.
        int opened = 0;
        std::vector<std::string> replaced;
        const std::string lastOfTick = "-" + std::to_string(kUrlsATick - 1) + c.extension;
        for (const test::KeptReport& report : test::ReportLog::Kept()) {
            if (report.id != kMsgCannotOpenInput || report.arguments.empty()
                || report.arguments[0].ends_with(lastName))
                continue;
            ++opened;
            if (!report.arguments[0].ends_with(lastOfTick))
                replaced.push_back(report.arguments[0]);
        }
        RecordProperty(std::string(c.eventIn) + c.extension + " opened", opened);
        ASSERT_TRUE(replaced.empty()) << replaced.size() << " names opened after a later one "
                                      << "was set in their tick, the first " << replaced.front();
        if (c.want != Last::kRedView)
            continue;
        // The picture is the last name's: red fills the view.
        ExpectRedInTheMiddle(browser);
    }
}

// The url fields of textures set again and again, each time to a new name that loads (a picture
// as a data: URL whose comment holds its number, as a camera's refreshed under a new name), each
// name shown before the next is set: the pictures no texture shows stay only within the cache's
// bound, charged to the browser, and the last is shown. Every picture that had come stayed in the
// cache, and the memory of a world that refreshed one grew without end.
TEST_F(HeadlessBrowserTest, TextureUrlsSetToNamesThatLoadKeepPicturesOnlyWithinABound)
{
    // Pictures of 256 x 256, some 2 MB each with their textures and names: the names pass the
    // bound.
    constexpr int kSide = 256;
    constexpr int kNames = 20;
    struct Case {
        const char* node;
        const char* eventIn;
    };
    for (const Case& c : {
             Case { "Shape { appearance Appearance { texture DEF T ImageTexture { } }\n"
                    "  geometry Box { size 40 40 1 } }",
                 "set_url" },
             { "DEF T Background { }", "set_frontUrl" },
         }) {
        SCOPED_TRACE(c.node);
        test::TemporaryDirectory directory;
        const std::string path
            = directory.Write("world.wrl", std::string("#VRML V2.0 utf8\n") + c.node + "\n");
        HeadlessBrowser browser;
        browser.AttachView(32, 32);
        browser.GetPort().Post<SceneApi::DisableRendering>();
        ASSERT_TRUE(browser.Load(path, [](Node&) {}));
        int32_t mostTextures = 0;
        for (int n = 0; n < kNames; ++n) {
            SCOPED_TRACE(n);
            // Green pictures, and a red one last.
            const bool last = n + 1 == kNames;
            const std::string url = DataUrlOf("image/ppm",
                PpmPicture(
                    last ? '\xFF' : 0, last ? 0 : '\xFF', "picture-" + std::to_string(n), kSide));
            browser.Visit([&](Node*) {
                Node* target = BrowserContext::Current()->GetWorldState().FindDefNode("T");
                ASSERT_NE(target, nullptr);
                const char* const texts[] = { url.c_str() };
                SendEventIn(*target, c.eventIn, std::make_unique<MFString>(texts, 1));
            });
            bool shown = false;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!shown && std::chrono::steady_clock::now() < deadline) {
                browser.Visit([&](Node*) {
                    const ResourceCache* cache = CurrentTextureCache();
                    if (!cache)
                        return;
                    mostTextures = std::max(mostTextures, cache->Count());
                    ASSERT_LE(cache->GetKeptBytes(), ResourceCache::kMaxKeptBytes);
                    EXPECT_GE(
                        BrowserContext::Current()->GetAccount()->GetBytes(), cache->GetKeptBytes());
                    cache->ForEach([&](const ResourceCache::Entry& entry) {
                        if (entry.key.name == url && entry.value->GetTexture())
                            shown = true;
                    });
                });
            }
            ASSERT_TRUE(shown) << "the name's picture did not come";
        }
        EXPECT_LT(mostTextures, kNames) << "the texture cache keeps pictures past its bound";
        ExpectRedInTheMiddle(browser);
    }
}

// A texture whose url is flipped between two pictures, as a flip-book's or a button's two states
// are: until the second picture has come the first stays shown, and from then on every picture of
// the view shows the one the url names, each loaded once. A picture no texture showed was dropped
// at the next pass: each flip loaded it again and showed a bare box until it came.
TEST_F(HeadlessBrowserTest, ATextureFlippedBetweenTwoPicturesShowsOneInEveryPicture)
{
    constexpr int kFlips = 20;
    for (const bool served : { false, true }) {
        SCOPED_TRACE(served ? "from a server" : "files beside the world");
        test::TemporaryDirectory directory;
        test::TestHttpServer server;
        std::string red = "red.ppm";
        std::string green = "green.ppm";
        if (served) {
            server.Serve("/red.ppm", { PpmPicture('\xFF', 0), "image/x-portable-pixmap" });
            // The second picture comes when the test lets it.
            test::TestHttpServer::Resource held(PpmPicture(0, '\xFF'), "image/x-portable-pixmap");
            held.held = true;
            server.Serve("/green.ppm", held);
            red = server.Url("/red.ppm");
            green = server.Url("/green.ppm");
        } else {
            directory.Write(red, PpmPicture('\xFF', 0));
            directory.Write(green, PpmPicture(0, '\xFF'));
        }
        const std::string path = directory.Write("world.wrl",
            R"(#VRML V2.0 utf8
Shape { appearance Appearance { texture DEF T ImageTexture { url ")"
                + red + R"(" } }
  geometry Box { size 40 40 1 } }
)");
        HeadlessBrowser browser;
        browser.AttachView(32, 32);
        browser.GetPort().Post<SceneApi::DisableRendering>();
        ASSERT_TRUE(browser.Load(path, [](Node&) {}));
        const auto setUrl = [&](const std::string& url) {
            browser.Visit([&](Node*) {
                Node* target = BrowserContext::Current()->GetWorldState().FindDefNode("T");
                ASSERT_NE(target, nullptr);
                const char* const texts[] = { url.c_str() };
                SendEventIn(*target, "set_url", std::make_unique<MFString>(texts, 1));
            });
        };
        // Pictures of the view until one shows something else.
        const auto pictureWhile = [&](Shown shown) {
            Shown now = shown;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (now == shown && std::chrono::steady_clock::now() < deadline)
                now = ShownInTheMiddle(browser);
            return now;
        };
        ASSERT_EQ(pictureWhile(Shown::kOther), Shown::kRed);

        setUrl(green);
        if (served) {
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(ShownInTheMiddle(browser), Shown::kRed);
            server.Release();
        }
        ASSERT_EQ(pictureWhile(Shown::kRed), Shown::kGreen) << "the last picture is not shown";

        for (int flip = 0; flip < kFlips; ++flip) {
            SCOPED_TRACE(flip);
            const bool toRed = flip % 2 == 0;
            setUrl(toRed ? red : green);
            EXPECT_EQ(ShownInTheMiddle(browser), toRed ? Shown::kRed : Shown::kGreen);
        }
        if (served) {
            EXPECT_EQ(server.RequestCount(), 2) << "a picture was loaded again";
        }
    }
}

// Inlines whose urls a Script sets to no URL and back while a host steps the world's time, the
// second time in the last piece of the run: the run ends with their worlds there and the texture
// in them on their boxes, as in a picture of the world without the change. The steps ran on ahead
// of what the change loaded, and the picture came without it.
TEST_F(HeadlessBrowserTest, InlinesSetToNoUrlAndBackWhileTheSceneRunsShowTheirTextures)
{
    constexpr int kInlines = 4;
    test::TemporaryDirectory directory;
    directory.Write("red.ppm", PpmPicture('\xFF', 0));
    directory.Write("box.wrl", R"(#VRML V2.0 utf8
Shape { appearance Appearance { texture ImageTexture { url "red.ppm" } }
  geometry Box { size 40 40 1 } }
)");
    std::string world = "#VRML V2.0 utf8\n";
    std::string targets;
    for (int i = 0; i < kInlines; ++i) {
        world += "DEF T" + std::to_string(i) + " Inline { url \"box.wrl\" }\n";
        targets += " USE T" + std::to_string(i);
    }
    world += R"(DEF CLOCK TimeSensor { loop TRUE }
DEF FLIP Script {
  eventIn SFBool arm
  eventIn SFTime tick
  field MFNode targets [)"
        + targets + R"( ]
  field SFTime armed -1
  field SFInt32 flips 0
  directOutput TRUE
  url "javascript:
  function arm(value, t) { armed = t; }
  function tick(t) {
    if (armed < 0) return;
    if (flips == 0 && t - armed >= 0.4) {
      flips = 1;
      for (i = 0; i < targets.length; i++) targets[i].url = new MFString();
    }
    if (flips == 1 && t - armed >= 0.9) {
      flips = 2;
      for (i = 0; i < targets.length; i++) targets[i].url = new MFString('box.wrl');
    }
  }"
}
ROUTE CLOCK.time TO FLIP.tick
)";
    const std::string path = directory.Write("world.wrl", world);
    HeadlessBrowser browser;
    browser.AttachView(32, 32);
    browser.GetPort().Post<SceneApi::DisableRendering>();
    ASSERT_TRUE(browser.Load(path, [](Node&) {}));
    // The world and its texture are there before the run, as a snapshot waits for them.
    const auto loading = [&browser] {
        int32_t count = 0;
        browser.Visit([&](Node*) {
            count = BrowserContext::Current()->GetWorldState().GetPendingLoadCount();
        });
        return count;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (loading() > 0 && std::chrono::steady_clock::now() < deadline) { }
    ASSERT_EQ(loading(), 0);
    browser.Visit([](Node*) {
        Node* flip = BrowserContext::Current()->GetWorldState().FindDefNode("FLIP");
        ASSERT_NE(flip, nullptr);
        SendEventIn(*flip, "arm", std::make_unique<SFBool>(true));
    });
    EXPECT_DOUBLE_EQ(browser.RunScene(1.0, deadline), 1.0);

    int32_t flips = 0;
    int shown = 0;
    size_t textured = 0;
    browser.Visit([&](Node*) {
        WorldState& state = BrowserContext::Current()->GetWorldState();
        flips
            = static_cast<SFInt32*>(state.FindDefNode("FLIP")->GetFieldByName("flips"))->GetValue();
        for (int i = 0; i < kInlines; ++i) {
            auto* target = As<InlineNode>(state.FindDefNode("T" + std::to_string(i)));
            if (target && target->GetLoadedScene())
                ++shown;
        }
        if (const ResourceCache* cache = CurrentTextureCache()) {
            cache->ForEach([&](const ResourceCache::Entry& entry) {
                if (entry.key.name.ends_with("/red.ppm") && entry.value->GetTexture())
                    textured = entry.value->GetUsers().size();
            });
        }
    });
    ASSERT_EQ(flips, 2) << "the Script did not set the urls back";
    EXPECT_EQ(shown, kInlines) << "the Inlines' worlds were not there";
    EXPECT_EQ(textured, size_t(kInlines)) << "the boxes were without their texture";
    ExpectRedInTheMiddle(browser);
}

// A world whose clock its host holds has no frame before the host's run, and a run whose
// deadline has passed begins none of the calls its frame brings: every Script's ticks wait for
// the next run, which makes the same number for each.
TEST_F(HeadlessBrowserTest, ARunPastItsDeadlineBeginsNoScriptCall)
{
    constexpr int kScripts = 10;
    std::string world = "#VRML V2.0 utf8\nDEF CLOCK TimeSensor { loop TRUE }\n";
    for (int i = 0; i < kScripts; ++i) {
        const std::string name = "S" + std::to_string(i);
        world += "DEF " + name
            + " Script { eventIn SFTime tick field SFInt32 ticks 0 url \"javascript: function "
              "tick(t) { ticks = ticks + 1; }\" }\nROUTE CLOCK.time TO "
            + name + ".tick\n";
    }
    test::TemporaryDirectory directory;
    const std::string path = directory.Write("world.wrl", world);
    HeadlessBrowser browser;
    browser.AttachView(32, 32);
    browser.GetPort().Post<SceneApi::DisableRendering>();
    browser.GetPort().Post<BrowserControl::HoldSceneClock>();
    ASSERT_TRUE(browser.Load(path, [](Node&) {}));
    const auto ticks = [&browser] {
        std::vector<int32_t> counts;
        browser.Visit([&](Node*) {
            WorldState& state = BrowserContext::Current()->GetWorldState();
            for (int i = 0; i < kScripts; ++i) {
                Node* script = state.FindDefNode("S" + std::to_string(i));
                counts.push_back(script
                        ? static_cast<SFInt32*>(script->GetFieldByName("ticks"))->GetValue()
                        : -1);
            }
        });
        return counts;
    };
    const std::vector<int32_t> none(kScripts, 0);
    EXPECT_EQ(ticks(), none) << "frames before the run";

    const auto now = std::chrono::steady_clock::now();
    EXPECT_EQ(browser.RunScene(1.0, now - std::chrono::seconds(1)), 0.0);
    EXPECT_EQ(ticks(), none) << "calls begun past the deadline";

    EXPECT_EQ(browser.RunScene(1.0, now + std::chrono::seconds(60)), 1.0);
    const std::vector<int32_t> after = ticks();
    ASSERT_GT(after[0], 1);
    EXPECT_EQ(after, std::vector<int32_t>(kScripts, after[0]));
}

// An Inline whose url is set to no URL while its world is on its way from a server that never
// answers lets go of that load, and the world waits for it no more.
TEST_F(HeadlessBrowserTest, AnInlineSetToNoUrlWaitsForNothing)
{
    int port = 0;
    const int listener = test::ListenOnLoopback(8, port);
    const std::string server = "http://127.0.0.1:" + std::to_string(port) + "/never.wrl";
    test::TemporaryDirectory directory;
    const std::string path = directory.Write(
        "world.wrl", "#VRML V2.0 utf8\nDEF TARGET Inline { url \"" + server + "\" }\n");
    {
        HeadlessBrowser browser;
        browser.AttachView(32, 32);
        ASSERT_TRUE(browser.Load(path, [](Node&) {}));
        const auto pending = [&browser] {
            std::vector<std::string> urls;
            browser.Visit([&](Node*) {
                urls = BrowserContext::Current()->GetWorldState().GetPendingLoadUrls();
            });
            return urls;
        };
        EXPECT_EQ(pending(), std::vector<std::string> { server });
        browser.Visit([](Node*) {
            auto* target
                = As<InlineNode>(BrowserContext::Current()->GetWorldState().FindDefNode("TARGET"));
            ASSERT_NE(target, nullptr);
            target->SetUrl(MFString());
        });
        EXPECT_TRUE(pending().empty());
    }
    close(listener);
}

// Two AudioClips whose url a Script sets at each pass, both to the same one of four data: sounds
// in turn and at last to a longer one, play it for its length from its bytes: the temporary
// folder holds no file of them, named or held. Each url set used to write a file that stayed for
// the browser's life, and then one held open while it played.
TEST_F(HeadlessBrowserTest, DataSoundsSetInALoopMakeNoFile)
{
    constexpr int kNames = 4;
    constexpr int kSets = 3 * kNames;
    test::TemporaryDirectory directory;
    const test::PrivateTmpdir folder;
    const test::FmtSpec mono { .channels = 1, .rate = 8000 };
    std::string names;
    for (int i = 0; i < kNames; ++i)
        names += " \"" + DataUrlOf("audio/wav", test::ToneWav(mono, 0.01, 200.0 + 10 * i)) + "\"";
    const std::string last = DataUrlOf("audio/wav", test::ToneWav(mono, 0.5, 440.0));
    const std::string sets = std::to_string(kSets);
    const std::string world = R"(#VRML V2.0 utf8
Sound { source DEF FIRST AudioClip { } }
Sound { source DEF SECOND AudioClip { } }
DEF CLOCK TimeSensor { loop TRUE }
DEF LOOP Script {
  eventIn SFTime tick
  eventIn SFTime duration
  field SFNode first USE FIRST
  field SFNode second USE SECOND
  field MFString names [)"
        + names + R"( ]
  field SFString last ")"
        + last + R"("
  field SFInt32 sets 0
  field SFInt32 playing 0
  directOutput TRUE
  url "javascript:
    function tick(t) {
      if (sets > )"
        + sets + R"() return;
      var url = sets < )"
        + sets + R"( ? names[sets % names.length] : last;
      first.url = new MFString(url);
      second.url = new MFString(url);
      sets = sets + 1;
    }
    function duration(d) { if (d > 0.4) playing = playing + 1; }"
}
ROUTE CLOCK.time TO LOOP.tick
ROUTE FIRST.duration_changed TO LOOP.duration
ROUTE SECOND.duration_changed TO LOOP.duration
)";
    const std::string path = directory.Write("world.wrl", world);
    {
        HeadlessBrowser browser;
        browser.AttachView(32, 32);
        browser.GetPort().Post<SceneApi::DisableRendering>();
        ASSERT_TRUE(browser.Load(path, [](Node&) {}));
        // What the temporary folder holds is counted at the end of the pass in which the second
        // clip got the last sound.
        int32_t playing = 0;
        int held = -1;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
        while (playing < 2 && std::chrono::steady_clock::now() < deadline) {
            browser.Visit([&](Node*) {
                Node* loop = BrowserContext::Current()->GetWorldState().FindDefNode("LOOP");
                ASSERT_NE(loop, nullptr);
                playing = static_cast<SFInt32*>(loop->GetFieldByName("playing"))->GetValue();
                if (playing >= 2)
                    held = folder.HeldFiles();
            });
        }
        ASSERT_EQ(playing, 2) << "the clips did not both get the last sound";
        EXPECT_EQ(held, 0);
        EXPECT_EQ(folder.Names(), 0);
    }
    EXPECT_EQ(folder.HeldFiles(), 0);
}

// A data: sound of each kind plays from its bytes and reports its length: a WAV and a MIDI song
// read from memory, a compressed WAV inflated into a temporary file without a name, held while
// its clip plays it and gone with the browser.
TEST_F(HeadlessBrowserTest, DataSoundsOfEachKindPlayFromTheirBytes)
{
    test::TemporaryDirectory directory;
    const test::PrivateTmpdir folder;
    const std::string wav = test::ToneWav({ .channels = 1, .rate = 8000 }, 1.5, 440.0);
    struct Case {
        const char* name;
        std::string url;
        double duration;
    };
    const Case cases[] = {
        { "WAV", DataUrlOf("audio/wav", wav), 1.5 },
        { "GZIP", DataUrlOf("audio/wav", test::Gzip(wav)), 1.5 },
        { "MIDI", DataUrlOf("audio/mid", test::TwoSecondSong()), 2.0 },
    };
    std::string world = "#VRML V2.0 utf8\n";
    for (const Case& c : cases)
        world += "Sound { source DEF " + std::string(c.name) + " AudioClip { url \"" + c.url
            + "\" } }\n";
    const std::string path = directory.Write("world.wrl", world);
    {
        HeadlessBrowser browser;
        browser.AttachView(32, 32);
        browser.GetPort().Post<SceneApi::DisableRendering>();
        ASSERT_TRUE(browser.Load(path, [](Node&) {}));
        std::vector<double> durations;
        int held = -1;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
        while (durations.empty() || std::ranges::count(durations, -1.0) != 0) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "a clip did not load";
            browser.Visit([&](Node*) {
                durations.clear();
                for (const Case& c : cases) {
                    auto* clip = As<AudioClipNode>(
                        BrowserContext::Current()->GetWorldState().FindDefNode(c.name));
                    ASSERT_NE(clip, nullptr);
                    durations.push_back(clip->GetUsers().GetDuration());
                }
                held = folder.HeldFiles();
            });
        }
        for (size_t i = 0; i < std::size(cases); ++i)
            EXPECT_NEAR(durations[i], cases[i].duration, 0.01) << cases[i].name;
        EXPECT_EQ(held, 1);
        EXPECT_EQ(folder.Names(), 0);
    }
    EXPECT_EQ(folder.HeldFiles(), 0);
}

// The waits of a browser without a window for what never comes (Script code, an Inline's world, an
// object a Script asked for, each from a server that takes the connection and never answers)
// sleep between their looks at the browser thread, each of them a message the thread handles: a
// wait of a second looks about a hundred times, where one that spins looks tens of thousands of
// times and takes the processor time of two threads.
TEST_F(HeadlessBrowserTest, WaitsForWhatNeverComesSleepBetweenTheirLooks)
{
    int port = 0;
    const int listener = test::ListenOnLoopback(16, port);
    const std::string server = "http://127.0.0.1:" + std::to_string(port);
    constexpr auto kWait = std::chrono::seconds(1);
    // A look each hundredth of a second, and the messages of the world's load.
    constexpr uint64_t kMostMessages = 300;
    struct Case {
        const char* what;
        std::string world;
        // Waits kWait; none for the wait of the load itself.
        std::function<void(HeadlessBrowser&)> wait;
    };
    const Case cases[] = {
        { "for Script code", "Script { url \"" + server + "/code.js\" }\n", {} },
        { "for what the world asked for", "Inline { url \"" + server + "/part.wrl\" }\n",
            [&](HeadlessBrowser& browser) { EXPECT_FALSE(browser.WaitForLoads(kWait)); } },
        { "for what a Script asked for",
            "DEF G Group { }\nScript { field SFNode g USE G url \"javascript: function "
            "initialize() { Browser.createVrmlFromURL(new MFString('"
                + server + "/object.wrl'), g, 'addChildren'); }\" }\n",
            [&](HeadlessBrowser& browser) {
                EXPECT_LT(browser.RunScene(10, std::chrono::steady_clock::now() + kWait), 10);
            } },
    };
    test::TemporaryDirectory directory;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = directory.Write("world.wrl", "#VRML V2.0 utf8\n" + c.world);
        HeadlessBrowser browser;
        // A view, so that the world's time can be stepped, that draws nothing.
        browser.AttachView(32, 32);
        browser.GetPort().Post<SceneApi::DisableRendering>();
        const auto handled = [&browser] {
            uint64_t count = 0;
            browser.Visit([&count](Node*) { count = MwComponent::DispatchedOnThisThread(); });
            return count;
        };
        uint64_t before = 0;
        if (c.wait) {
            ASSERT_TRUE(browser.Load(path, [](Node&) {}));
            before = handled();
            c.wait(browser);
        } else {
            before = handled();
            EXPECT_TRUE(browser.Load(
                path, [](Node&) {}, kWait));
        }
        EXPECT_LE(handled() - before, kMostMessages);
    }
    close(listener);
}

// A path's "." and ".." are taken as the file system takes them: after a symbolic link they
// climb from where the link leads, and after a folder that is not there they stay for the open to
// fail on. The names given are kept where they lead to the same place.
TEST(ResolveLocalPathTest, TakesDotSegmentsAsTheFileSystemDoes)
{
    test::TemporaryDirectory directory;
    const std::filesystem::path root
        = std::filesystem::canonical(std::filesystem::path(directory.Write("file.wrl", "")))
              .parent_path();
    std::filesystem::create_directories(root / "far" / "inner");
    std::filesystem::create_directories(root / "plain");
    std::filesystem::create_directory_symlink("far/inner", root / "link");
    struct Case {
        const char* path;
        const char* resolved;
    };
    for (const Case& c : {
             Case { "link/../w.wrl", "far/w.wrl" },
             { "link/./../w.wrl", "far/w.wrl" },
             { "link/..", "far" },
             { "link/../../far/inner/../w.wrl", "far/w.wrl" },
             { "plain/../w.wrl", "w.wrl" },
             { "./plain/w.wrl", "plain/w.wrl" },
             { "link/w.wrl", "link/w.wrl" },
             { "nosuch/../w.wrl", "nosuch/../w.wrl" },
             { "file.wrl/../w.wrl", "file.wrl/../w.wrl" },
         }) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ResolveLocalPath((root / c.path).string()), (root / c.resolved).string());
    }
}

// Eight Inlines of a mesh file at the load limits: the browser's meshes take one, and the others
// are not shown, each with the warning that names the bound. The imports run beside the world: a
// Script on its clock counts its ticks and keeps the longest time between two.
TEST_F(HeadlessBrowserTest, MeshesPastTheBrowsersBoundAreRefusedWhileTheWorldRuns)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "two imports at the limits take many minutes under the thread sanitizer; the "
                    "next test takes the same steps with small files";
#endif
    test::TemporaryDirectory directory;
    directory.Write("near.x", NearLimitMeshFile(4));
    std::string world = R"(#VRML V2.0 utf8
DEF CLOCK TimeSensor { loop TRUE }
DEF WATCH Script {
  eventIn SFTime tick
  field SFTime last 0
  field SFTime longest 0
  field SFInt32 ticks 0
  url "javascript: function tick(t) { if (last > 0 && t - last > longest) longest = t - last;
    last = t; ticks = ticks + 1; }"
}
ROUTE CLOCK.time TO WATCH.tick
)";
    for (int i = 0; i < 8; ++i)
        world += "Transform { translation " + std::to_string(i) + " 0 0 children Inline { url "
            + "\"near.x\" } }\n";
    const std::string path = directory.Write("world.wrl", world);
    HeadlessBrowser browser;
    browser.AttachView(32, 32);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(browser.Load(
        path, [](Node&) {}, std::chrono::seconds(60)));
    struct Seen {
        int32_t pending = 0;
        double longest = 0;
        int32_t ticks = 0;
    };
    auto look = [&browser] {
        Seen seen;
        browser.Visit([&](Node*) {
            WorldState& world = BrowserContext::Current()->GetWorldState();
            seen.pending = world.GetPendingLoadCount();
            if (Node* watch = world.FindDefNode("WATCH")) {
                seen.longest = static_cast<SFTime*>(watch->GetFieldByName("longest"))->GetValue();
                seen.ticks = static_cast<SFInt32*>(watch->GetFieldByName("ticks"))->GetValue();
            }
        });
        return seen;
    };
    const Seen first = look();
    // Two imports take seconds, many more under the sanitizers.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    Seen seen = first;
    while (seen.pending > 0 && std::chrono::steady_clock::now() < deadline)
        seen = look();
    ASSERT_EQ(seen.pending, 0) << "the imports did not end";
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    RecordProperty("longest_stop_ms", int(seen.longest * 1000));
    RecordProperty("settled_ms", int(took.count() * 1000));
    EXPECT_GT(seen.ticks, first.ticks) << "the world's events went on";
    // Imported on the browser thread, each of the two took more than a third of the time; what
    // stops the world now is drawing the meshes when they come, a small part of it, on a machine
    // of any speed.
    EXPECT_LT(seen.longest, took.count() / 4)
        << "the world's events stopped for " << seen.longest << " s of " << took.count() << " s";
    const std::string bound
        = std::to_string(LoadedMeshObject::kMaxBrowserMeshElements) + " vertices and faces";
    int refused = 0;
    for (const test::KeptReport& report : test::ReportLog::Kept()) {
        ASSERT_EQ(report.id, kMsgMeshFileTooLarge);
        ASSERT_EQ(report.arguments.size(), 2u);
        EXPECT_TRUE(report.arguments[0].ends_with("/near.x")) << report.arguments[0];
        EXPECT_TRUE(report.arguments[1].starts_with(bound)) << report.arguments[1];
        ++refused;
    }
    EXPECT_EQ(refused, 7);
    // What the shown meshes count stays with the browser until they go.
    int64_t counted = 0;
    browser.Visit([&](Node*) { counted = BrowserContext::Current()->GetAccount()->GetMeshes(); });
    EXPECT_GT(counted, LoadedMeshObject::kMaxBrowserMeshElements * 9 / 10);
}

// A browser's imports take turns among themselves, not with other browsers': beside a world of
// eight Inlines of a mesh file at the load limits, each read ahead and one imported in turn, a
// second browser's small mesh arrives while the first's are still under way.
TEST_F(HeadlessBrowserTest, OneBrowsersImportsNeverHoldAnothers)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "an import at the limits takes many minutes under the thread sanitizer";
#endif
    test::TemporaryDirectory directory;
    directory.Write("near.x", NearLimitMeshFile(4));
    directory.Write("square.x", test::ReadBytes(test::DataDir() + "/rm/red-square.x"));
    std::string heavy = "#VRML V2.0 utf8\n";
    for (int i = 0; i < 8; ++i)
        heavy += "Transform { translation " + std::to_string(i) + " 0 0 children Inline { url "
            + "\"near.x\" } }\n";
    const std::string heavyWorld = directory.Write("heavy.wrl", heavy);
    const std::string smallWorld
        = directory.Write("small.wrl", "#VRML V2.0 utf8\nInline { url \"square.x\" }\n");
    const auto pending = [](VrmlHeadlessHost& host) {
        int32_t count = 0;
        host.Visit([&](Node*) {
            count = BrowserContext::Current()->GetWorldState().GetPendingLoadCount();
        });
        return count;
    };
    const auto meshes = [](VrmlHeadlessHost& host) {
        int64_t counted = 0;
        host.Visit([&](Node*) { counted = BrowserContext::Current()->GetAccount()->GetMeshes(); });
        return counted;
    };
    VrmlHeadlessHost first(32, 32);
    VrmlHeadlessHost second(32, 32);
    ASSERT_TRUE(first.LoadWorldAndWait(heavyWorld)) << first.GetLoadFailure();
    ASSERT_TRUE(second.LoadWorldAndWait(smallWorld)) << second.GetLoadFailure();
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(second.RunUntil([&] { return pending(second) == 0; }, std::chrono::minutes(2)))
        << "the small mesh did not arrive";
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    RecordProperty("small_mesh_ms", int(took.count() * 1000));
    // Its four vertices and two faces, counted to its browser alone.
    EXPECT_EQ(meshes(second), 6);
    EXPECT_GT(pending(first), 0) << "the heavy imports ended before the small one";
    ASSERT_TRUE(first.RunUntil([&] { return pending(first) == 0; }, std::chrono::minutes(5)))
        << "the heavy imports did not end";
    EXPECT_EQ(meshes(first),
        2 * (std::min(RmContext::kMaxLoadVertices, RmContext::kMaxLoadFaces) - 1000));
}

// The same steps with small files, quick enough for the thread sanitizer: a browser whose meshes
// have all but ten vertices and faces of their bound imports the first of three Inlines of an
// eight-count file and refuses the others, and gives the count back when its world goes.
TEST_F(HeadlessBrowserTest, SmallMeshesPastTheBrowsersBoundAreRefused)
{
    test::TemporaryDirectory directory;
    directory.Write("frames.x", test::ReadBytes(test::DataDir() + "/rm/walking-frames.x"));
    const std::string path = directory.Write("world.wrl", R"(#VRML V2.0 utf8
DEF A Transform { children Inline { url "frames.x" } }
DEF B Transform { children Inline { url "frames.x" } }
DEF C Transform { children Inline { url "frames.x" } }
)");
    const std::string empty = directory.Write("empty.wrl", "#VRML V2.0 utf8\n");
    constexpr int64_t kBound = LoadedMeshObject::kMaxBrowserMeshElements;
    HeadlessBrowser browser;
    browser.AttachView(32, 32);
    ASSERT_TRUE(browser.Load(
        empty, [](Node&) {}, std::chrono::seconds(60)));
    browser.Visit([](Node*) {
        EXPECT_TRUE(BrowserContext::Current()->GetAccount()->TryChargeMeshes(kBound - 10, kBound));
    });
    ASSERT_TRUE(browser.Load(
        path, [](Node&) {}, std::chrono::seconds(60)));
    int32_t pending = 1;
    int64_t counted = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (pending > 0 && std::chrono::steady_clock::now() < deadline) {
        browser.Visit([&](Node*) {
            BrowserContext* context = BrowserContext::Current();
            pending = context->GetWorldState().GetPendingLoadCount();
            counted = context->GetAccount()->GetMeshes();
        });
    }
    ASSERT_EQ(pending, 0);
    EXPECT_EQ(counted, kBound - 2);
    std::vector<int32_t> ids = test::ReportLog::Ids();
    EXPECT_EQ(ids, std::vector<int32_t>(2, kMsgMeshFileTooLarge));
    ASSERT_TRUE(browser.Load(
        empty, [](Node&) {}, std::chrono::seconds(60)));
    const auto gone = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (counted != kBound - 10 && std::chrono::steady_clock::now() < gone)
        browser.Visit(
            [&](Node*) { counted = BrowserContext::Current()->GetAccount()->GetMeshes(); });
    EXPECT_EQ(counted, kBound - 10);
}

// A piece of a worker's work that finds no memory is refused with the console's line naming it,
// and the process goes on: a mesh file collected whole, one imported and an Inline's world
// compiled, each of them past the largest block left, are given up, their world waits for none of
// them, and the threads that ran them bring another browser its mesh. The same when the memory
// has run out for the report too, or for anything the worker would make after the failure: the
// line is dropped, the piece refused all the same with what was made for it beforehand.
TEST_F(HeadlessBrowserTest, AWorkerOutOfMemoryRefusesItsPieceAndTheProcessGoesOn)
{
    test::TemporaryDirectory directory;
    constexpr int kCount = 300000;
    const std::string mesh = test::FlatMeshBody(kCount);
    std::string numbers = "#VRML V2.0 utf8\nScalarInterpolator { key [";
    for (int i = 0; i < kCount; ++i)
        numbers += " 0";
    numbers += " ] }\n";
    const std::string collected = directory.Write("collected.x", "xof 0303txt 0032" + mesh);
    const std::string imported = directory.Write("imported.x", test::CompressedXFile(mesh));
    const std::string compiled = directory.Write("compiled.wrl", numbers);
    directory.Write("square.x", test::ReadBytes(test::DataDir() + "/rm/red-square.x"));
    const std::string heavy = directory.Write("heavy.wrl", R"(#VRML V2.0 utf8
Inline { url "collected.x" }
Inline { url "imported.x" }
Inline { url "compiled.wrl" }
)");
    const std::string small
        = directory.Write("small.wrl", "#VRML V2.0 utf8\nInline { url \"square.x\" }\n");
    const auto pending = [](VrmlHeadlessHost& host) {
        int32_t count = 0;
        host.Visit([&](Node*) {
            count = BrowserContext::Current()->GetWorldState().GetPendingLoadCount();
        });
        return count;
    };
    const auto url = [](const std::string& path) { return "file://" + path; };
    // The blocks refused after the first on a worker's thread: none, its report's, or all.
    for (const int refusedAfter : { 0, 1, test::AllocationBound::kEveryBlockAfter }) {
        SCOPED_TRACE(refusedAfter);
        test::ReportLog::Clear();
        VrmlHeadlessHost first(32, 32);
        VrmlHeadlessHost second(32, 32);
        const std::size_t refusedBefore = test::AllocationBound::Refused();
        {
            const test::AllocationBound bound(1u << 20, refusedAfter);
            ASSERT_TRUE(first.LoadWorldAndWait(heavy)) << first.GetLoadFailure();
            ASSERT_TRUE(
                first.RunUntil([&] { return pending(first) == 0; }, std::chrono::minutes(2)))
                << "the world still waits";
        }
        EXPECT_GT(test::AllocationBound::Refused(), refusedBefore);
        std::vector<std::string> given;
        for (const test::KeptReport& report : test::ReportLog::Kept()) {
            if (report.id != kMsgOutOfMemory)
                continue;
            ASSERT_EQ(report.arguments.size(), 1u);
            given.push_back(report.arguments[0]);
        }
        std::sort(given.begin(), given.end());
        // The import's line is said on the browser thread, whose memory did not run out.
        if (refusedAfter == 0) {
            EXPECT_EQ(given,
                (std::vector<std::string> { "the compile of " + url(compiled),
                    "the decoding of " + url(collected),
                    "the import of mesh file " + url(imported) }));
        } else {
            EXPECT_EQ(
                given, std::vector<std::string> { "the import of mesh file " + url(imported) });
        }
        ASSERT_TRUE(second.LoadWorldAndWait(small)) << second.GetLoadFailure();
        ASSERT_TRUE(second.RunUntil([&] { return pending(second) == 0; }, std::chrono::minutes(2)))
            << "the small mesh did not arrive";
        int64_t counted = 0;
        second.Visit(
            [&](Node*) { counted = BrowserContext::Current()->GetAccount()->GetMeshes(); });
        EXPECT_EQ(counted, 6);
    }
}

// A mesh file that cannot be read whole (its compressed data stops before the end) is refused
// with the console's line naming it.
TEST_F(HeadlessBrowserTest, AMeshFileThatCannotBeReadWholeIsRefusedNamingIt)
{
    test::TemporaryDirectory directory;
    const std::string cut
        = directory.Write("cut.x", test::ReadBytes(test::DataDir() + "/rm/no-final-block.tzip.x"));
    const std::string path
        = directory.Write("world.wrl", "#VRML V2.0 utf8\nInline { url \"cut.x\" }\n");
    VrmlHeadlessHost host(32, 32);
    ASSERT_TRUE(host.LoadWorldAndWait(path)) << host.GetLoadFailure();
    ASSERT_TRUE(host.RunUntil(
        [&] {
            int32_t pending = 0;
            host.Visit([&](Node*) {
                pending = BrowserContext::Current()->GetWorldState().GetPendingLoadCount();
            });
            return pending == 0;
        },
        std::chrono::minutes(1)));
    const std::vector<test::KeptReport> reports = test::ReportLog::Kept();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].id, kMsgCannotOpenInput);
    EXPECT_EQ(reports[0].arguments, std::vector<std::string> { "file://" + cut });
}

} // namespace
} // namespace orbisk

#include "engine/HeadlessBrowser.h"

#include "core/EventManager.h"
#include "core/FieldDecl.h"
#include "core/MFVec3f.h"
#include "core/NodeType.h"
#include "core/SFFloat.h"
#include "core/SFNode.h"
#include "nodes/ShapeNode.h"
#include "runtime/BrowserContext.h"
#include "runtime/WorldState.h"
#include "tests/support/TestEngine.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestHttpServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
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

// What the world asked for is listed by URL until it arrives or fails: an Inline and a texture
// whose server takes the connection and never answers stay on the list, a local Inline and a
// missing texture leave it.
TEST_F(HeadlessBrowserTest, ListsTheUrlsStillLoading)
{
    int port = 0;
    const int listener = test::ListenOnLoopback(8, port);
    const std::string server = "http://127.0.0.1:" + std::to_string(port);
    test::TemporaryDirectory directory;
    directory.Write("part.wrl", "#VRML V2.0 utf8\nShape { geometry Box { } }\n");
    const std::string world = directory.Write("world.wrl",
        "#VRML V2.0 utf8\nInline { url \"part.wrl\" }\nInline { url \"" + server
            + "/never.wrl\" }\n"
              "Shape { appearance Appearance { texture ImageTexture { url \"missing.png\" } }"
              " geometry Box { } }\n"
              "Shape { appearance Appearance { texture ImageTexture { url \""
            + server + "/never.png\" } } geometry Box { } }\n");
    {
        HeadlessBrowser browser;
        browser.AttachView(64, 48);
        ASSERT_TRUE(browser.Load(world, [](Node&) {}));
        const std::vector<std::string> stalled { server + "/never.png", server + "/never.wrl" };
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

} // namespace
} // namespace orbisk

#include "core/MessageIds.h"
#include "engine/HeadlessBrowser.h"
#include "nodes/MovieTextureNode.h"
#include "nodes/SoundListener3D.h"
#include "platform/rm/RmContext.h"
#include "platform/sound/SoundDevice.h"
#include "render/TextureResource.h"
#include "runtime/BrowserApi.h"
#include "runtime/BrowserComponent.h"
#include "runtime/BrowserContext.h"
#include "runtime/MwSystem.h"
#include "runtime/WorldState.h"
#include "tests/platform/media/MovieFiles.h"
#include "tests/support/ImageFiles.h"
#include "tests/support/SoundAnalysis.h"
#include "tests/support/TestEngine.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestHttpServer.h"
#include "tests/support/TestPaths.h"
#include "tools/orbisk-snapshot/WorldSnapshot.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace orbisk {
namespace {

constexpr int32_t kWidth = 240;
constexpr int32_t kHeight = 180;
// A pixel differs when a channel is this far from the reference; a picture matches while at most
// kMaxDifferingPercent of its pixels differ (edges move by a pixel between GL builds).
constexpr int kChannelTolerance = 40;
constexpr double kMaxDifferingPercent = 0.5;

// The pixels of two pictures of the same size with a channel further apart than the tolerance.
int DifferingPixels(const std::vector<uint8_t>& pixels, const std::vector<uint8_t>& expected)
{
    int differing = 0;
    for (size_t i = 0; i + 3 < std::min(pixels.size(), expected.size()); i += 4) {
        for (size_t c = 0; c < 3; ++c) {
            if (std::abs(int(pixels[i + c]) - int(expected[i + c])) > kChannelTolerance) {
                ++differing;
                break;
            }
        }
    }
    return differing;
}

// The program's other tests load worlds without a renderer; these draw them.
class GoldenImageTest : public testing::TestWithParam<const char*> {
protected:
    void SetUp() override { AssembleEngine({ &test::KeepReports }); }
    void TearDown() override { AssembleEngine({ &test::KeepReports, &test::NoRenderer }); }
};

// A picture compared with the reference picture kept beside the worlds, which a person looked at
// when it was made. ORBISK_UPDATE_GOLDEN=1 writes the references anew.
void ExpectMatchesReference(const std::vector<uint8_t>& pixels, const std::string& picture)
{
    ASSERT_EQ(pixels.size(), size_t(kWidth) * kHeight * 4);
    std::filesystem::create_directories(test::ImageDir());
    WriteRgbaPng(test::ImageDir() + "/" + picture + ".png", pixels, kWidth, kHeight);

    const std::string reference = test::DataDir() + "/nodes/golden/" + picture + ".png";
    if (const char* update = std::getenv("ORBISK_UPDATE_GOLDEN"); update && *update == '1') {
        ASSERT_TRUE(WriteRgbaPng(reference, pixels, kWidth, kHeight));
    }
    int32_t width = 0, height = 0;
    std::vector<uint8_t> expected = test::ReadRgbaPng(reference, width, height);
    ASSERT_EQ(width, kWidth);
    ASSERT_EQ(height, kHeight);
    EXPECT_LE(DifferingPixels(pixels, expected) * 100.0 / (kWidth * kHeight), kMaxDifferingPercent)
        << DifferingPixels(pixels, expected) << " pixels differ";
}

// The snapshot of a world compared with its reference picture.
void ExpectLooksAsReference(const std::string& world, const std::string& picture,
    bool polygonalText = true, const std::string& worldUrl = {})
{
    const std::string data = test::DataDir() + "/nodes/";
    WorldSnapshot snapshot(kWidth, kHeight);
    ASSERT_TRUE(snapshot.CanDraw());
    snapshot.SetPolygonalText(polygonalText);
    test::ReportLog::Clear();
    ASSERT_TRUE(snapshot.Show(worldUrl.empty() ? data + "worlds/" + world + ".wrl" : worldUrl));
    // Valid worlds read without errors (a missing texture is a warning).
    for (const test::KeptReport& report : test::ReportLog::Kept())
        EXPECT_NE(report.severity & 0xFF, 3) << "message " << report.id;
    ExpectMatchesReference(snapshot.Render(), picture);
}

TEST_P(GoldenImageTest, TheWorldLooksAsItsReference)
{
    ExpectLooksAsReference(GetParam(), GetParam());
}

// Text as glyph outlines and as bitmaps, as the view's polygonal-text option says.
TEST_F(GoldenImageTest, TextInBothForms)
{
    ExpectLooksAsReference("text", "text_outline", true);
    ExpectLooksAsReference("text", "text_bitmap", false);
}

// Which columns and rows of a picture hold bright pixels (the text's ink).
struct Ink {
    std::vector<bool> columns;
    std::vector<bool> rows;

    static int First(const std::vector<bool>& inked)
    {
        return int(std::find(inked.begin(), inked.end(), true) - inked.begin());
    }
    static int Last(const std::vector<bool>& inked)
    {
        return int(inked.rend() - std::find(inked.rbegin(), inked.rend(), true)) - 1;
    }
    // The parts of [first, last] split in count that hold no ink.
    static int BareParts(const std::vector<bool>& inked, int first, int last, int count)
    {
        int bare = 0;
        for (int part = 0; part < count; ++part) {
            const int from = first + (last + 1 - first) * part / count;
            const int to = first + (last + 1 - first) * (part + 1) / count;
            bare += std::find(inked.begin() + from, inked.begin() + to, true) == inked.begin() + to
                ? 1
                : 0;
        }
        return bare;
    }
};

Ink FindInk(const std::vector<uint8_t>& pixels, int32_t width, int32_t height)
{
    Ink ink { std::vector<bool>(size_t(width)), std::vector<bool>(size_t(height)) };
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = &pixels[(size_t(y) * width + x) * 4];
            if (p[0] + p[1] + p[2] >= 150)
                ink.columns[size_t(x)] = ink.rows[size_t(y)] = true;
        }
    }
    return ink;
}

// Text whose bitmap would pass a bitmap's bounds at its size (a line of 360 letters or of 180 Ws,
// 200 lines) is drawn as a bitmap all the same, at a lower resolution: its ink spans what its
// outlines span, without gaps, and no console message comes.
TEST_F(GoldenImageTest, TextPastTheBitmapBoundsIsDrawnAsABitmap)
{
    std::string sentences = "\"", lines;
    for (int i = 0; i < 8; ++i)
        sentences += "The quick brown fox jumps over the lazy dog. ";
    sentences += "\"";
    for (int i = 0; i < 200; ++i)
        lines += "\"Line " + std::to_string(i) + "\" ";
    const auto text = [](const std::string& viewpoint, const std::string& strings) {
        return "#VRML V2.0 utf8\nViewpoint { position " + viewpoint
            + " }\nShape { geometry Text { string [ " + strings + " ] } }\n";
    };
    struct Case {
        const char* name;
        std::string world;
        int32_t width, height;
    };
    for (const Case& c : {
             // As a viewer first shows it, and the whole line.
             Case { "sentences-near", text("30 0 60", sentences), 400, 300 },
             { "sentences", text("80 0.3 8.5", sentences), 1600, 64 },
             { "ws", text("80 0.3 8.5", "\"" + std::string(180, 'W') + "\""), 1600, 64 },
             { "lines", text("1.8 -99.2 10.6", lines), 64, 1600 },
         }) {
        SCOPED_TRACE(c.name);
        test::TemporaryDirectory files;
        const std::string path = files.Write("text.wrl", c.world);
        Ink forms[2];
        for (bool polygonal : { true, false }) {
            WorldSnapshot snapshot(c.width, c.height);
            ASSERT_TRUE(snapshot.CanDraw());
            snapshot.SetPolygonalText(polygonal);
            test::ReportLog::Clear();
            ASSERT_TRUE(snapshot.Show(path));
            const std::vector<uint8_t> pixels = snapshot.Render();
            ASSERT_EQ(pixels.size(), size_t(c.width) * c.height * 4);
            std::filesystem::create_directories(test::ImageDir());
            WriteRgbaPng(test::ImageDir() + "/long-text-" + c.name
                    + (polygonal ? "-outline.png" : "-bitmap.png"),
                pixels, c.width, c.height);
            for (const test::KeptReport& report : test::ReportLog::Kept())
                ADD_FAILURE() << "message " << report.id;
            forms[polygonal ? 0 : 1] = FindInk(pixels, c.width, c.height);
        }
        const Ink& outline = forms[0];
        const Ink& bitmap = forms[1];
        ASSERT_LT(Ink::First(outline.columns), c.width) << "the outlines are drawn";
        ASSERT_LT(Ink::First(bitmap.columns), c.width) << "the bitmap is drawn";
        EXPECT_NEAR(Ink::First(bitmap.columns), Ink::First(outline.columns), 3);
        EXPECT_NEAR(Ink::Last(bitmap.columns), Ink::Last(outline.columns), 3);
        EXPECT_NEAR(Ink::First(bitmap.rows), Ink::First(outline.rows), 3);
        EXPECT_NEAR(Ink::Last(bitmap.rows), Ink::Last(outline.rows), 3);
        const std::vector<bool>& along = c.width > c.height ? bitmap.columns : bitmap.rows;
        const std::vector<bool>& reference = c.width > c.height ? outline.columns : outline.rows;
        EXPECT_EQ(Ink::BareParts(along, Ink::First(reference), Ink::Last(reference), 40), 0);
    }
}

// The textured world from a web server, its pictures from there too, looks as it does from
// files.
TEST_F(GoldenImageTest, AWorldAndItsTexturesOverHttpLookAsFromFiles)
{
    const std::string data = test::DataDir() + "/";
    test::TestHttpServer server;
    server.Serve("/nodes/worlds/image_textures.wrl",
        { test::ReadBytes(data + "nodes/worlds/image_textures.wrl"), "model/vrml" });
    for (const char* image : { "scene-rgb.png", "scene.jpg", "scene.gif" }) {
        server.Serve(std::string("/loading/images/") + image,
            { test::ReadBytes(data + "loading/images/" + image), "" });
    }
    ExpectLooksAsReference(
        "image_textures", "image_textures", true, server.Url("/nodes/worlds/image_textures.wrl"));
}

INSTANTIATE_TEST_SUITE_P(Worlds, GoldenImageTest,
    testing::Values("primitives", "facesets", "grid_extrusion", "background_fog",
        "billboard_lod_switch", "image_textures",
        // Worlds as exporters and hand authors write them.
        "exported_model", "proto_street", "odd_forms", "inline"));

// A world given as a .x mesh file is pictured from the default view.
TEST_F(GoldenImageTest, AMeshFileIsAWorld)
{
    WorldSnapshot snapshot(kWidth, kHeight);
    ASSERT_TRUE(snapshot.CanDraw());
    ASSERT_TRUE(snapshot.Show(test::DataDir() + "/rm/red-square.x"));
    std::vector<uint8_t> pixels = snapshot.Render();
    ASSERT_EQ(pixels.size(), size_t(kWidth) * kHeight * 4);
    std::filesystem::create_directories(test::ImageDir());
    WriteRgbaPng(test::ImageDir() + "/red-square.png", pixels, kWidth, kHeight);
    // The red material with its blue emissive part and grey highlights: pink, and red first.
    int red = 0;
    for (size_t i = 0; i < pixels.size(); i += 4)
        red += pixels[i] > 150 && pixels[i] > pixels[i + 1] + 60;
    EXPECT_GT(red, kWidth * kHeight / 50) << "the square, two units wide, faces the viewer";
}

// A mesh file with more vertices than a mesh may have leaves its Inline empty, with a warning that
// names the file and the bound; the rest of the world is drawn.
TEST_F(GoldenImageTest, AMeshFileOverTheBoundIsNotShownAndTheWorldGoesOn)
{
    test::TemporaryDirectory directory;
    const std::string bound = std::to_string(RmContext::kMaxLoadVertices) + " vertices";
    // The count alone: the file is refused before anything is made room for.
    directory.Write("huge.x",
        "xof 0303txt 0032\nMesh { " + std::to_string(RmContext::kMaxLoadVertices + 1)
            + "; 0.0;0.0;0.0;; }\n");
    const std::string world = directory.Write("world.wrl", R"(#VRML V2.0 utf8
Inline { url "huge.x" }
Shape {
  appearance Appearance { material Material { diffuseColor 1 0 0 } }
  geometry Box { }
}
)");
    WorldSnapshot snapshot(kWidth, kHeight);
    ASSERT_TRUE(snapshot.CanDraw());
    test::ReportLog::Clear();
    ASSERT_TRUE(snapshot.Show(world));
    std::vector<uint8_t> pixels = snapshot.Render();
    ASSERT_EQ(pixels.size(), size_t(kWidth) * kHeight * 4);
    std::filesystem::create_directories(test::ImageDir());
    WriteRgbaPng(test::ImageDir() + "/mesh-over-bound.png", pixels, kWidth, kHeight);
    int red = 0;
    for (size_t i = 0; i < pixels.size(); i += 4)
        red += pixels[i] > 100 && pixels[i] > pixels[i + 1] + 60;
    EXPECT_GT(red, kWidth * kHeight / 20) << "the box beside the mesh is drawn";
    std::vector<test::KeptReport> reports = test::ReportLog::Kept();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].id, kMsgMeshFileTooLarge);
    ASSERT_EQ(reports[0].arguments.size(), 2u);
    EXPECT_TRUE(reports[0].arguments[0].ends_with("/huge.x")) << reports[0].arguments[0];
    EXPECT_EQ(reports[0].arguments[1], bound);
}

// A world that inlines a model as exporters write it (frames with their matrices, normals,
// texture coordinates, a textured material beside a plain one, the texture's file beside the
// model) shows it once imported: the checker's yellow and blue on the left panel, green on the
// right.
TEST_F(GoldenImageTest, AnInlinedModelIsPicturedWithItsTexture)
{
    test::TemporaryDirectory directory;
    constexpr int kSide = 16;
    std::vector<uint8_t> checker(kSide * kSide * 4);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            uint8_t* texel = &checker[size_t(y * kSide + x) * 4];
            const bool yellow = (x < kSide / 2) == (y < kSide / 2);
            texel[0] = yellow ? 255 : 0;
            texel[1] = yellow ? 255 : 0;
            texel[2] = yellow ? 0 : 255;
            texel[3] = 255;
        }
    }
    ASSERT_TRUE(WriteRgbaPng(directory.Write("checker.png", ""), checker, kSide, kSide));
    directory.Write("model.x", R"(xof 0303txt 0032
template Header { <3D82AB43-62DA-11cf-AB39-0020AF71E433> WORD major; WORD minor; DWORD flags; }
Header { 1; 0; 1; }
Material Checker {
 1.000000;1.000000;1.000000;1.000000;;
 8.000000;
 0.100000;0.100000;0.100000;;
 0.000000;0.000000;0.000000;;
 TextureFilename { "checker.png"; }
}
Material Leaf {
 0.000000;0.800000;0.000000;1.000000;;
 8.000000;
 0.000000;0.000000;0.000000;;
 0.000000;0.000000;0.000000;;
}
Frame Scene_Root {
 FrameTransformMatrix {
  1.000000,0.000000,0.000000,0.000000,0.000000,1.000000,0.000000,0.000000,
  0.000000,0.000000,1.000000,0.000000,0.000000,0.000000,0.000000,1.000000;;
 }
 Frame Panels {
  FrameTransformMatrix {
   2.000000,0.000000,0.000000,0.000000,0.000000,2.000000,0.000000,0.000000,
   0.000000,0.000000,2.000000,0.000000,0.000000,0.000000,0.000000,1.000000;;
  }
  Mesh PanelsShape {
   8;
   -1.500000;-1.000000;0.000000;, -1.500000;1.000000;0.000000;,
   -0.100000;1.000000;0.000000;, -0.100000;-1.000000;0.000000;,
   0.100000;-1.000000;0.000000;, 0.100000;1.000000;0.000000;,
   1.500000;1.000000;0.000000;, 1.500000;-1.000000;0.000000;;
   4;
   3;0,1,2;, 3;0,2,3;, 3;4,5,6;, 3;4,6,7;;
   MeshNormals {
    1;
    0.000000;0.000000;-1.000000;;
    4;
    3;0,0,0;, 3;0,0,0;, 3;0,0,0;, 3;0,0,0;;
   }
   MeshTextureCoords {
    8;
    0.000000;1.000000;, 0.000000;0.000000;, 1.000000;0.000000;, 1.000000;1.000000;,
    0.000000;1.000000;, 0.000000;0.000000;, 1.000000;0.000000;, 1.000000;1.000000;;
   }
   MeshMaterialList {
    2;
    4;
    0, 0, 1, 1;;
    { Checker }
    { Leaf }
   }
  }
 }
}
)");
    const std::string path = directory.Write("world.wrl", R"(#VRML V2.0 utf8
WorldInfo { title "Model" }
NavigationInfo { headlight TRUE type "EXAMINE" }
Viewpoint { position 0 0 12 description "Front" }
Transform { children Inline { url "model.x" } }
)");
    WorldSnapshot snapshot(kWidth, kHeight);
    ASSERT_TRUE(snapshot.CanDraw());
    test::ReportLog::Clear();
    ASSERT_TRUE(snapshot.Show(path));
    EXPECT_TRUE(snapshot.StillLoading().empty());
    EXPECT_TRUE(test::ReportLog::Kept().empty());
    std::vector<uint8_t> pixels = snapshot.Render();
    ASSERT_EQ(pixels.size(), size_t(kWidth) * kHeight * 4);
    std::filesystem::create_directories(test::ImageDir());
    WriteRgbaPng(test::ImageDir() + "/inlined-model.png", pixels, kWidth, kHeight);
    int yellow = 0, blue = 0, green = 0;
    for (size_t i = 0; i < pixels.size(); i += 4) {
        const int r = pixels[i], g = pixels[i + 1], b = pixels[i + 2];
        yellow += r > 150 && g > 150 && b < 80;
        blue += b > 150 && r < 80 && g < 80;
        green += g > 120 && r < 60 && b < 60;
    }
    // Each panel is about a sixth of the picture; each colour of the checker half of its panel.
    EXPECT_GT(yellow, kWidth * kHeight / 30);
    EXPECT_GT(blue, kWidth * kHeight / 30);
    EXPECT_GT(green, kWidth * kHeight / 15);
}

// Standard nodes named through their URNs draw as the built-in nodes: a red box on each side.
TEST_F(GoldenImageTest, StandardNodesNamedByUrnAreDrawn)
{
    WorldSnapshot snapshot(kWidth, kHeight);
    ASSERT_TRUE(snapshot.CanDraw());
    test::ReportLog::Clear();
    ASSERT_TRUE(snapshot.Show(test::DataDir() + "/loading/good/standard-urns.wrl"));
    EXPECT_TRUE(test::ReportLog::Kept().empty());
    std::vector<uint8_t> pixels = snapshot.Render();
    ASSERT_EQ(pixels.size(), size_t(kWidth) * kHeight * 4);
    std::filesystem::create_directories(test::ImageDir());
    WriteRgbaPng(test::ImageDir() + "/standard-urns.png", pixels, kWidth, kHeight);
    // The boxes stand at x = -2 and 2, ten units in front of the viewer: a quarter of the width
    // from the middle.
    for (int32_t x : { kWidth / 4, kWidth * 3 / 4, kWidth / 2 }) {
        const uint8_t* p = &pixels[(size_t(kHeight / 2) * kWidth + x) * 4];
        const bool red = p[0] > 150 && p[1] < 60 && p[2] < 60;
        EXPECT_EQ(red, x != kWidth / 2) << "column " << x;
    }
}

// A Background turns with the transforms above it: the sky stays above the viewer whose
// Viewpoint turns with it, and a background turned upside down shows its ground on top.
TEST_F(GoldenImageTest, ABackgroundTurnsWithTheTransformsAboveIt)
{
    // Blue sky above, green ground below the horizon; two sky colours need the background's own
    // pass.
    const std::string background = "Background { skyColor [ 0 0 1, 0 0 1 ] skyAngle [ 1.6 ] "
                                   "groundColor [ 0 1 0, 0 1 0 ] groundAngle [ 1.5 ] }\n";
    struct Case {
        const char* name;
        std::string world;
        bool skyAbove;
    };
    for (const Case& c : {
             Case { "upright", background + "Viewpoint { }\n", true },
             { "turned with its viewpoint",
                 "Transform { rotation 1 0 0 1.5708 children [\n" + background
                     + "Viewpoint { } ] }\n",
                 true },
             { "turned on its own",
                 "Viewpoint { }\nTransform { rotation 0 0 1 3.14159 children [\n" + background
                     + "] }\n",
                 false },
             { "in a turned PROTO instance",
                 "PROTO Sky [ ] { " + background + "}\n"
                     + "Viewpoint { }\nTransform { rotation 1 0 0 3.14159 children Sky { } }\n",
                 false },
         }) {
        SCOPED_TRACE(c.name);
        test::TemporaryDirectory files;
        const std::string path = files.Write("sky.wrl", "#VRML V2.0 utf8\n" + c.world);
        WorldSnapshot snapshot(kWidth, kHeight);
        ASSERT_TRUE(snapshot.CanDraw());
        ASSERT_TRUE(snapshot.Show(path));
        std::vector<uint8_t> pixels = snapshot.Render();
        ASSERT_EQ(pixels.size(), size_t(kWidth) * kHeight * 4);
        auto colourAt = [&](int row) {
            const uint8_t* p = &pixels[(size_t(row) * kWidth + kWidth / 2) * 4];
            if (p[2] > 150 && p[1] < 100)
                return 'b';
            if (p[1] > 150 && p[2] < 100)
                return 'g';
            return '?';
        };
        EXPECT_EQ(colourAt(4), c.skyAbove ? 'b' : 'g');
        EXPECT_EQ(colourAt(kHeight - 5), c.skyAbove ? 'g' : 'b');
    }
}

// An animated world drawn after its clock ran for 0 and for 1 second: a box that slides six units
// in four seconds and jumps back stands 1.5 units further on, or 4.5 back, a second later.
class AnimatedSnapshotTest : public GoldenImageTest { };

TEST_F(AnimatedSnapshotTest, TheSceneClockMovesInFrameStepsBeforeTheShot)
{
    WorldSnapshot snapshot(kWidth, kHeight);
    ASSERT_TRUE(snapshot.CanDraw());
    ASSERT_TRUE(snapshot.Show(test::DataDir() + "/nodes/worlds/time_sensor_path.wrl"));
    std::vector<uint8_t> before = snapshot.RenderAfter(0);
    std::vector<uint8_t> after = snapshot.RenderAfter(1);
    ASSERT_EQ(before.size(), size_t(kWidth) * kHeight * 4);
    ASSERT_EQ(after.size(), before.size());
    std::filesystem::create_directories(test::ImageDir());
    WriteRgbaPng(test::ImageDir() + "/time_sensor_path.0.png", before, kWidth, kHeight);
    WriteRgbaPng(test::ImageDir() + "/time_sensor_path.1.png", after, kWidth, kHeight);
    // The box's reddest column in the middle row.
    auto boxColumn = [](const std::vector<uint8_t>& pixels) {
        int best = -1, bestRed = 0;
        for (int x = 0; x < kWidth; ++x) {
            const uint8_t* p = &pixels[(size_t(kHeight / 2) * kWidth + x) * 4];
            const int red = int(p[0]) - int(p[1]);
            if (red > bestRed)
                best = x, bestRed = red;
        }
        return best;
    };
    ASSERT_GE(boxColumn(before), 0) << "the box is in view";
    ASSERT_GE(boxColumn(after), 0) << "the box is in view";
    EXPECT_GT(std::abs(boxColumn(after) - boxColumn(before)), 10);
}

// An animated GIF on a square steps on the world's clock: a snapshot after three and a half
// seconds of scene time shows its second picture, however little time the drawing took. The
// image starts at the world's first pass after it arrived, on the wall clock, and the first step
// starts at the present time (the next where it ended): pictures of three seconds leave two and a
// half seconds for the load to end on a busy machine before the red comes round again.
TEST_F(AnimatedSnapshotTest, AnAnimatedImageShowsThePictureOfItsTime)
{
    test::TemporaryDirectory files;
    // Red, then green, each for three seconds.
    const std::vector<uint8_t> colours = { 255, 0, 0, 0, 255, 0 };
    std::vector<test::GifFrame> frames;
    for (uint8_t index : { 0, 1 })
        frames.push_back(
            { .width = 8, .height = 8, .indices = std::vector<uint8_t>(64, index), .delay = 300 });
    files.Write("blink.gif", test::MakeGif(8, 8, colours, frames));
    const std::string world = files.Write("blink.wrl", R"(#VRML V2.0 utf8
Viewpoint { position 0 0 3 }
Shape {
  appearance Appearance { texture ImageTexture { url "blink.gif" } }
  geometry IndexedFaceSet {
    coord Coordinate { point [ -1 -1 0, 1 -1 0, 1 1 0, -1 1 0 ] }
    coordIndex [ 0 1 2 3 -1 ]
  }
}
)");
    WorldSnapshot snapshot(kWidth, kHeight);
    ASSERT_TRUE(snapshot.CanDraw());
    ASSERT_TRUE(snapshot.Show(world));
    auto centre = [](const std::vector<uint8_t>& pixels) {
        const uint8_t* p = &pixels[(size_t(kHeight / 2) * kWidth + kWidth / 2) * 4];
        return p[0] > 150 && p[1] < 100 ? 'r' : p[1] > 150 && p[0] < 100 ? 'g' : '?';
    };
    const std::vector<uint8_t> before = snapshot.RenderAfter(0);
    ASSERT_EQ(before.size(), size_t(kWidth) * kHeight * 4);
    EXPECT_EQ(centre(before), 'r');
    const std::vector<uint8_t> after = snapshot.RenderAfter(3.5);
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(centre(after), 'g');
}

// A world that asks for an object every second gets each one as its time passes when the
// snapshot steps its clock: seventy of them in seventy seconds, each within a second of its
// asking, with no script stopped for asking more than the browser's places hold at once.
TEST_F(AnimatedSnapshotTest, ObjectsAWorldAsksForArriveAsItsTimePasses)
{
    test::TemporaryDirectory files;
    files.Write("box.wrl", "#VRML V2.0 utf8\nShape { geometry Box { } }\n");
    const std::string world = files.Write("catalogue.wrl", R"(#VRML V2.0 utf8
DEF CLOCK TimeSensor { cycleInterval 1 loop TRUE }
DEF G Group { }
DEF S Script {
  eventIn SFTime cycle
  eventIn MFNode arrived
  field SFNode g USE G
  field SFTime askedAt 0
  url "javascript:
    function cycle(t) { askedAt = t;
      Browser.createVrmlFromURL(new MFString('box.wrl'), g, 'addChildren'); }
    function arrived(v, t) { if (t - askedAt > 0.9) print('late ' + v.length);
      print('got ' + v.length); }"
}
ROUTE CLOCK.cycleTime TO S.cycle
ROUTE G.children_changed TO S.arrived
)");
    testing::internal::CaptureStderr();
    {
        WorldSnapshot snapshot(kWidth, kHeight);
        EXPECT_TRUE(snapshot.Show(world));
        EXPECT_FALSE(snapshot.RenderAfter(70).empty());
    }
    const std::string console = testing::internal::GetCapturedStderr();
    EXPECT_NE(console.find("] got 70\n"), std::string::npos) << console.substr(0, 3000);
    EXPECT_EQ(console.find("late"), std::string::npos) << console.substr(0, 3000);
    EXPECT_EQ(console.find("Script stopped"), std::string::npos) << console.substr(0, 3000);
}

// A MovieTexture on a square, pictured after the clock ran for 0 and for 2 seconds: the movie's
// pictures grow brighter from black over its four seconds, and so does the square. The second
// picture is of two seconds of scene time later however long the host took between the two (as
// drawing the first takes on a busy machine): the host's own time is not the scene's.
TEST_F(AnimatedSnapshotTest, AMovieTextureShowsThePictureOfItsTime)
{
    test::TemporaryDirectory files;
    const std::string movie = files.Write("clip.avi", "");
    ASSERT_TRUE(test::WriteMovie(movie, { .seconds = 4.0, .width = 64, .height = 64 }));
    const std::string world = files.Write("movie.wrl", R"(#VRML V2.0 utf8
Viewpoint { position 0 0 3 }
Background { skyColor 0 0 0.4 }
Shape {
  appearance Appearance { texture MovieTexture { url "clip.avi" loop TRUE } }
  geometry IndexedFaceSet {
    coord Coordinate { point [ -1 -1 0, 1 -1 0, 1 1 0, -1 1 0 ] }
    coordIndex [ 0 1 2 3 -1 ]
  }
}
)");
    for (const auto hostTime : { std::chrono::milliseconds(0), std::chrono::milliseconds(2000) }) {
        SCOPED_TRACE(hostTime.count());
        WorldSnapshot snapshot(kWidth, kHeight);
        ASSERT_TRUE(snapshot.CanDraw());
        ASSERT_TRUE(snapshot.Show(world));
        std::vector<uint8_t> before = snapshot.RenderAfter(0);
        std::this_thread::sleep_for(hostTime);
        std::vector<uint8_t> after = snapshot.RenderAfter(2);
        ASSERT_EQ(before.size(), size_t(kWidth) * kHeight * 4);
        ASSERT_EQ(after.size(), before.size());
        std::filesystem::create_directories(test::ImageDir());
        WriteRgbaPng(test::ImageDir() + "/movie_texture.0.png", before, kWidth, kHeight);
        WriteRgbaPng(test::ImageDir() + "/movie_texture.2.png", after, kWidth, kHeight);
        auto centre = [](const std::vector<uint8_t>& pixels) {
            return int(pixels[(size_t(kHeight / 2) * kWidth + kWidth / 2) * 4 + 1]);
        };
        // Two seconds of a four-second rise from 0 to 255, and at most a few pictures late.
        EXPECT_LT(centre(before), 60);
        EXPECT_GT(centre(after), 100);
        EXPECT_LT(centre(after), 220);
    }
}

// Through the engine: the movie's pictures reach the texture as changes of one texture, brighter
// as the movie runs, and its sound is heard through the Sound that plays the movie: the movie's
// 440 Hz tone at one level, mixed by a loopback device as fast as the wall clock runs.
TEST_F(AnimatedSnapshotTest, MoviePicturesAndSoundReachTheTextureAndTheSound)
{
    constexpr int kMixRate = 44100;
    const SoundListener3D::DeviceOpener previousOpener
        = SoundListener3D::SetDeviceOpener([] { return SoundDevice::OpenLoopback(kMixRate); });
    test::TemporaryDirectory files;
    const std::string movie = files.Write("clip.avi", "");
    ASSERT_TRUE(test::WriteMovie(movie, { .seconds = 3.0 }));
    // Not spatialised: what is measured is the movie's sound itself, wherever the camera stands.
    const std::string world = files.Write("movie.wrl", R"(#VRML V2.0 utf8
Shape {
  appearance Appearance { texture DEF M MovieTexture { url "clip.avi" loop TRUE } }
  geometry Box { }
}
DEF Speaker Sound { source USE M spatialize FALSE minFront 50 minBack 50 maxFront 100 maxBack 100 }
)");
    HeadlessBrowser browser;
    // The browser the control's focus would make active is the one heard.
    MwSystem::Instance()->GetBrowserComponent()->Post<BrowserControl::SetActiveBrowser>(
        browser.GetBrowserKey());
    browser.AttachView(64, 48);
    ASSERT_TRUE(browser.Load(world, [](Node&) {}));
    struct Seen {
        RmTexture* texture = nullptr;
        int level = -1;
    };
    std::vector<int16_t> heard;
    auto lastMix = std::chrono::steady_clock::now();
    auto look = [&] {
        Seen seen;
        browser.Visit([&](Node*) {
            WorldState& state = BrowserContext::Current()->GetWorldState();
            auto* node = As<MovieTextureNode>(state.FindDefNode("M"));
            MovieTextureResource* resource = node ? node->GetTextureResource() : nullptr;
            if (resource && resource->GetImage()) {
                const ImageRecord& image = *resource->GetImage();
                seen.texture = resource->GetTexture();
                seen.level = static_cast<const uint8_t*>(
                    image.pixels)[(image.height / 2) * image.stride + image.width / 2 * 3 + 1];
            }
            // What a sound card would have played since the last look, however late the look
            // comes: a pass that the loaded machine runs late must find the voice still fed.
            const auto now = std::chrono::steady_clock::now();
            const int frames
                = static_cast<int>(std::chrono::duration<double>(now - lastMix).count() * kMixRate);
            SoundListener3D* listener = SoundListener3D::GetInstance();
            if (listener && listener->GetDevice() && frames > 0) {
                lastMix = now;
                std::vector<int16_t> mixed(2 * size_t(frames));
                listener->GetDevice()->Render(mixed.data(), frames);
                heard.insert(heard.end(), mixed.begin(), mixed.end());
            }
        });
        return seen;
    };
    Seen first;
    ASSERT_TRUE(browser.RunUntil([&] { return (first = look()).texture != nullptr; }, 10000));
    Seen later;
    EXPECT_TRUE(browser.RunUntil(
        [&] {
            later = look();
            return later.level > first.level + 40 && heard.size() / 2 > 2 * kMixRate;
        },
        20000))
        << "picture level " << first.level << " then " << later.level << ", " << heard.size() / 2
        << " frames heard";
    EXPECT_EQ(later.texture, first.texture) << "the pictures change one texture";
    SoundListener3D::SetDeviceOpener(previousOpener);

    // From where it was first heard, in tenths of a second for a second and a half: the tone at
    // its pitch and at one level throughout every tenth, the first second as much as the rest.
    const test::AudibleSpan span = test::FindAudible(heard);
    ASSERT_GT(span.Frames(), size_t(3 * kMixRate / 2)) << "the movie was not heard long enough";
    constexpr size_t kTenth = kMixRate / 10;
    // The longest stretch in the tenth where the tone broke off (near-silent samples in a row).
    auto longestSilence = [&](size_t from) {
        int silent = 0, longest = 0;
        for (size_t i = from; i < from + kTenth; ++i) {
            silent = std::abs(int(heard[2 * i])) < 64 ? silent + 1 : 0;
            longest = std::max(longest, silent);
        }
        return longest;
    };
    // Every 5 ms of the tenth reaches the tone's level: it did not break off or fade in it.
    auto quietestPiece = [&](size_t from) {
        int quietest = std::numeric_limits<int>::max();
        for (size_t piece = from; piece < from + kTenth; piece += kMixRate / 200) {
            int peak = 0;
            for (size_t i = 2 * piece; i < 2 * (piece + kMixRate / 200); ++i)
                peak = std::max(peak, std::abs(int(heard[i])));
            quietest = std::min(quietest, peak);
        }
        return quietest;
    };
    std::vector<double> levels;
    std::vector<std::string> faults;
    for (size_t from = span.first; from + kTenth <= span.first + 15 * kTenth; from += kTenth) {
        levels.push_back(test::Rms(heard, from, from + kTenth));
        const int crossings = test::RisingZeroCrossings(heard, from, from + kTenth);
        const int quietest = quietestPiece(from);
        if (std::abs(crossings - 44) > 1 || quietest < 2000)
            faults.push_back(std::to_string(crossings) + " crossings at "
                + std::to_string(double(from - span.first) / kMixRate) + " s, peak down to "
                + std::to_string(quietest) + ", silent for " + std::to_string(longestSilence(from))
                + " frames");
    }
    EXPECT_TRUE(faults.empty()) << "tenths where the tone broke off or changed pitch: "
                                << testing::PrintToString(faults);
    const auto [quietest, loudest] = std::minmax_element(levels.begin(), levels.end());
    EXPECT_GT(*quietest, 0.05);
    EXPECT_LT(*loudest / *quietest, 1.05);
}

// A #Grid and a #BillboardText as they stand, and once the clock has driven their fields: the
// grid's cells have doubled and the text is squeezed to half its extent. A ProximitySensor
// around the viewer starts the clock when the world is shown, so the end state is reached
// whatever the load took.
TEST_F(AnimatedSnapshotTest, GridAndBillboardTextFollowTheirFieldEvents)
{
    const std::string driven
        = test::ReadBytes(test::DataDir() + "/nodes/worlds/extension_geometry_driven.wrl");
    std::string still = driven;
    still.resize(still.find("ROUTE"));
    test::TemporaryDirectory files;
    std::vector<std::vector<uint8_t>> pictures;
    for (const auto& [text, picture] : { std::pair { still, "extension_geometry" },
             std::pair { driven, "extension_geometry_driven" } }) {
        SCOPED_TRACE(picture);
        WorldSnapshot snapshot(kWidth, kHeight);
        ASSERT_TRUE(snapshot.CanDraw());
        test::ReportLog::Clear();
        ASSERT_TRUE(snapshot.Show(files.Write(std::string(picture) + ".wrl", text)));
        EXPECT_TRUE(test::ReportLog::Kept().empty());
        pictures.push_back(snapshot.RenderAfter(1.5));
        ExpectMatchesReference(pictures.back(), picture);
    }
    EXPECT_GT(DifferingPixels(pictures[0], pictures[1]), kWidth * kHeight / 50)
        << "the events changed nothing";
}

} // namespace
} // namespace orbisk

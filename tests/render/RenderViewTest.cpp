/*
 * Drives a render view on a window-less device and checks what it draws and what it answers:
 * pixels read back, snapshots, coordinate and matrix queries, and the effect of changed settings.
 * The fixture creates the view with an empty world already marked ready; a test then adds boxes or
 * a node tree, and RenderAndRead updates bounds and camera before it draws. Pixel checks project a
 * scene point with WorldToScreen and divide by w to find where to look. The acceleration test also
 * changes state shared by the whole process, which it puts back at its end.
 */
#include "render/RenderView.h"

#include "core/GroupingNode.h"
#include "core/MFNode.h"
#include "core/Matrix4f.h"
#include "core/SceneContext.h"
#include "platform/rm/RmFrame.h"
#include "platform/rm/RmLight.h"
#include "platform/rm/RmMaterial.h"
#include "platform/rm/RmTexture.h"
#include "render/MaterialObject.h"
#include "render/ViewportObject.h"
#include "tests/core/SceneTestSupport.h"
#include "tests/render/RenderTestSupport.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace orbisk {

namespace {

// The browser's scene context as the runtime gives it: grouping nodes get the view's frames.
class ViewSceneContext final : public SceneContext {
public:
    explicit ViewSceneContext(RenderView* view)
        : m_view(view)
    {
    }
    // Hands the request to the view, so the frames made for a node tree belong to the view under
    // test and its SetWorld can hang them under its root object.
    std::unique_ptr<RenderObject> CreateFrameObject(Node& node, RenderObject* parent) override
    {
        return m_view->CreateFrameObject(node, parent);
    }

private:
    // Not owned: the view has to outlive this context, as the fixture's does.
    RenderView* m_view;
};

// Builds a grouping node through its "children" field. MFNode takes plain pointers, so they are
// gathered from the references; the by-value vector holds those references until the function
// returns. An empty list gives a field of count 0.
RefPtr<Node> GroupOf(const char* type, std::vector<RefPtr<Node>> children)
{
    RefPtr<Node> group = test::MakeNode(type);
    std::vector<Node*> nodes;
    for (const RefPtr<Node>& child : children)
        nodes.push_back(child.Get());
    group->GetFieldByName("children")
        ->Assign(MFNode(nodes.data(), static_cast<int32_t>(nodes.size())));
    return group;
}

} // namespace

class RenderViewTest : public test::ViewTest {
protected:
    void SetUp() override
    {
        // Has to come before the base SetUp, which builds the view from these settings. Red is in
        // the low byte here: 0x000080FF is red 255, green 128, blue 0, the orange the tests below
        // look for.
        m_settings.SetBackgroundColor(0x000080FF);
        test::ViewTest::SetUp();
    }
};

TEST_F(RenderViewTest, AViewShowsItsSceneOnTheOptionsBackground)
{
    RmVector background = m_view->GetBackgroundColor();
    EXPECT_FLOAT_EQ(background.x, 1);
    // Green 0x80 is 128, and 128 / 255 is about 0.502.
    EXPECT_NEAR(background.y, 0.502f, 1e-3f);
    EXPECT_FLOAT_EQ(background.z, 0);

    // Box colours have red in the third byte, unlike the background setting: 0xFFFF0000 is opaque
    // red on the left, 0xFF0000FF opaque blue on the right.
    AddBox(-2, 0, 0, 1.5f, 0xFFFF0000);
    AddBox(2, 0, 0, 1.5f, 0xFF0000FF);
    std::vector<uint8_t> pixels = RenderAndRead();
    EXPECT_TRUE(NearColor(PixelOf(pixels, 2, 2), { 255, 128, 0 }, 2));
    RmVector4 left, right;
    m_view->WorldToScreen({ -2, 0, 0 }, left);
    m_view->WorldToScreen({ 2, 0, 0 }, right);
    // WorldToScreen leaves the perspective division to the caller; without dividing by w the
    // position would not be in pixels.
    Rgb red = PixelOf(pixels, int(left.x / left.w), int(left.y / left.w));
    Rgb blue = PixelOf(pixels, int(right.x / right.w), int(right.y / right.w));
    // The boxes are lit, so their exact shade is not fixed; the bounds only tell red from blue and
    // from the orange background.
    EXPECT_GT(red.r, 150);
    EXPECT_LT(red.b, 40);
    EXPECT_GT(blue.b, 150);
    EXPECT_LT(blue.r, 40);
    // Two grey ambient lights on the scene frame: the first stays, the second follows the level.
    EXPECT_GE(m_view->GetSceneFrame()->GetLights().size(), 1u);
}

TEST_F(RenderViewTest, ANewWorldGetsFramesUnderTheRootAndNoWorldShowsTheBackground)
{
    ViewSceneContext scene(m_view.get());
    // Selected before SetWorld, so that the frames of the new tree are made through the context
    // above.
    SceneContext::Selection selection(&scene);
    RefPtr<Node> inner = GroupOf("Group", {});
    RefPtr<Node> root = GroupOf("Transform", { inner });
    m_view->SetWorld(root.Get());
    EXPECT_TRUE(m_view->IsSceneReady());
    auto* rootFrame = As<FrameObject>(root->GetRenderObject());
    ASSERT_NE(rootFrame, nullptr);
    EXPECT_EQ(rootFrame->GetParent(), m_view->GetRootObject());
    EXPECT_EQ(m_view->GetRootObject()->GetChildCount(), 1);
    EXPECT_EQ(rootFrame->GetChildCount(), 1);
    // The two hierarchies differ at the top: as a render object the frame's parent is the view's
    // root object, as a retained-mode frame it is the scene frame.
    EXPECT_EQ(rootFrame->GetFrame()->GetParent(), m_view->GetSceneFrame());
    EXPECT_EQ(m_view->GetRootObject()->GetNode(), m_view->GetSceneGroup());

    // The local references still hold both nodes, so their frames outlive the world and can be
    // inspected after it has gone.
    m_view->SetWorld(nullptr);
    EXPECT_FALSE(m_view->IsSceneReady());
    EXPECT_EQ(m_view->GetSceneGroup(), nullptr);
    EXPECT_EQ(m_view->GetRootObject()->GetChildCount(), 0);
    // A node still held elsewhere keeps its frame, which no longer names the root that went.
    EXPECT_EQ(rootFrame->GetParent(), nullptr);
    std::vector<uint8_t> pixels = RenderAndRead();
    EXPECT_TRUE(NearColor(PixelOf(pixels, kWidth / 2, kHeight / 2), { 255, 128, 0 }, 2));
}

TEST_F(RenderViewTest, NothingIsDrawnBeforeTheWorldIsReady)
{
    // The fixture has already marked the world ready, so that is taken back first.
    m_view->SetWorldReady(false);
    RmDevice* device = m_view->GetDevice()->GetDevice();
    std::vector<uint8_t> before;
    device->ReadPixels(before);
    AddBox(0, 0, 0, 3, 0xFFFFFFFF);
    // Render is called directly, and the pixels from before and after must match byte for byte:
    // the view leaves the old picture alone and does not even clear it to the background.
    m_view->Render();
    std::vector<uint8_t> after;
    device->ReadPixels(after);
    EXPECT_EQ(before, after);
}

// Follows the change flag through its cycle: set before the first frame, cleared by drawing, set
// again by a moved frame or a changed texture, and left alone by a camera update that moves
// nothing.
TEST_F(RenderViewTest, AFrameIsDueOnlyOnceWhatTheViewDrawsHasChanged)
{
    EXPECT_TRUE(m_view->SceneChangedSinceFrame()) << "no frame yet";
    FrameObject* box = AddBox(0, 0, 0, 1.5f, 0xFFFF0000);
    RenderAndRead();
    EXPECT_FALSE(m_view->SceneChangedSinceFrame());
    m_view->UpdateCamera();
    EXPECT_FALSE(m_view->SceneChangedSinceFrame()) << "the camera stood still";

    box->AddTranslation(1, 0, 0);
    EXPECT_TRUE(m_view->SceneChangedSinceFrame()) << "a frame moved";
    RenderAndRead();
    EXPECT_FALSE(m_view->SceneChangedSinceFrame());

    uint32_t pixel = 0xFF00FF00;
    // The image points at the local variable, so the new colour can be written straight into it
    // and then announced. The variable has to live as long as the texture uses it.
    RmImage image { 1, 1, 1, 1, 32, 1, 4, &pixel, nullptr, 0xFF0000, 0xFF00, 0xFF, 0, 0, nullptr };
    RmTexture* texture = D3drmCreateTexture(&image);
    ASSERT_NE(texture, nullptr);
    // Draws once with the texture already made, so that the flag checked below can come only from
    // the pixel change and not from creating the texture. No box wears the texture; the change
    // counts all the same.
    RenderAndRead();
    pixel = 0xFF0000FF;
    D3drmTextureChanged(texture, 1, 0);
    EXPECT_TRUE(m_view->SceneChangedSinceFrame()) << "a texture's pixels changed";
    D3drmObjectRelease(texture);
}

// Covers the three cases of Resize: an equal size, a zero side and a really new size.
TEST_F(RenderViewTest, ResizeOnlyForANewSizeAndKeepsTheReciprocalOfZero)
{
    float inverse = m_view->GetInvWidth();
    RmViewport* viewport = m_view->GetViewport()->GetViewport();
    m_view->Resize(kWidth, kHeight);
    // The same viewport object shows that an equal size did not rebuild it.
    EXPECT_EQ(m_view->GetViewport()->GetViewport(), viewport);
    m_view->Resize(0, 50);
    // The reciprocal of width 0 is not computed; the last good one stays, while the height still
    // takes its new value.
    EXPECT_FLOAT_EQ(m_view->GetInvWidth(), inverse);
    EXPECT_FLOAT_EQ(m_view->GetInvHeight(), 1.0f / 50);
    m_view->Resize(64, 48);
    EXPECT_EQ(m_view->GetDevice()->GetWidth(), 64);
    // The ratio is height over width: 48 / 64 = 0.75.
    EXPECT_FLOAT_EQ(m_view->GetViewport()->GetAspectRatio(), 0.75f);
}

TEST_F(RenderViewTest, ASnapshotIsATopDownThirtyTwoBitBitmapOfTheAskedSize)
{
    AddBox(0, 0, 0, 2, 0xFF00FF00);
    // A red box above the green one: the picture is not alike top to bottom.
    AddBox(0, 2, 0, 1, 0xFFFF0000);
    std::unique_ptr<DibSnapshot> snapshot = m_view->RenderToDib(40, 30);
    ASSERT_NE(snapshot, nullptr);
    EXPECT_EQ(snapshot->header.biSize, 40u);
    EXPECT_EQ(snapshot->header.biWidth, 40);
    // A negative height marks a bitmap whose first row is the top one.
    EXPECT_EQ(snapshot->header.biHeight, -30);
    EXPECT_EQ(snapshot->header.biBitCount, 32);
    EXPECT_EQ(snapshot->header.biCompression, DibSnapshot::kBitFields);
    EXPECT_EQ(snapshot->header.biSizeImage, 40u * 4 * 30);
    // Red in bits 16 to 23 means the third byte of a little-endian pixel, hence the index 2 for
    // red below.
    EXPECT_EQ(snapshot->masks[0], 0x00FF0000u);
    ASSERT_EQ(snapshot->bits.size(), 40u * 4 * 30);
    // Blue, green, red bytes: the background's orange in a corner, the green box in the middle.
    const uint8_t* corner = &snapshot->bits[0];
    EXPECT_EQ(corner[2], 255);
    EXPECT_NEAR(corner[1], 128, 1);
    EXPECT_EQ(corner[0], 0);
    // Row 15, column 20 of a 40 x 30 picture, at 4 bytes a pixel: byte 2480.
    const uint8_t* middle = &snapshot->bits[(15 * 40 + 20) * 4];
    EXPECT_GT(middle[1], 150);
    EXPECT_LT(middle[2], 40);
    // Top-down: the first rows show the red box, the last ones none of it.
    int redAbove = 0, redBelow = 0;
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 40; ++x) {
            const uint8_t* pixel = &snapshot->bits[(y * 40 + x) * 4];
            // Counts clearly red pixels in the upper and the lower half separately. A picture
            // stored bottom-up would put them in the wrong count.
            if (pixel[2] > 150 && pixel[1] < 60 && pixel[0] < 60)
                ++(y < 15 ? redAbove : redBelow);
        }
    }
    EXPECT_GT(redAbove, 4);
    EXPECT_EQ(redBelow, 0);
    // The window's own size comes back.
    EXPECT_EQ(m_view->GetDevice()->GetWidth(), kWidth);
    EXPECT_EQ(m_view->GetWidth(), kWidth);
}

TEST_F(RenderViewTest, CoordinateQueriesRoundTrip)
{
    // Turned about its own centre, then moved.
    FrameObject* frame = AddBox(0, 0, 0, 1, 0xFFFFFFFF);
    frame->AddRotation(0, 1, 0, 0.5f);
    frame->AddTranslation(1, 2, 3);
    frame->InvalidateBounds();

    m_context.UpdateFrame();
    m_view->UpdateCamera();
    RmVector4 screen;
    m_view->WorldToScreen({ 0.5f, -0.25f, 1 }, screen);
    RmVector back;
    // Goes back with w still in the vector: the undivided result of WorldToScreen is what
    // ScreenToWorld takes.
    m_view->ScreenToWorld(screen, back);
    EXPECT_NEAR(back.x, 0.5f, 1e-3f);
    EXPECT_NEAR(back.y, -0.25f, 1e-3f);
    EXPECT_NEAR(back.z, 1, 1e-3f);

    RmVector centre, size;
    m_view->GetNodeBounds(frame, centre, size);
    EXPECT_NEAR(centre.x, 1, 1e-5f);
    EXPECT_NEAR(centre.y, 2, 1e-5f);
    // The frame was moved by +3 along z, but the bounds come back with z negated.
    EXPECT_NEAR(centre.z, -3, 1e-5f);
    EXPECT_NEAR(size.y, 1, 1e-5f);
    // A unit box turned by 0.5 radians about y is cos 0.5 + sin 0.5, about 1.36, wide along x; its
    // height along y stays 1.
    EXPECT_GT(size.x, 1);

    MaterialObject material(nullptr);
    m_view->GetNodeBounds(&material, centre, size);
    // A material has no bounds. Both results still hold the box's values from above, which do not
    // sum to 0, so the query must have overwritten them.
    EXPECT_FLOAT_EQ(centre.x + centre.y + centre.z + size.x + size.y + size.z, 0);
}

TEST_F(RenderViewTest, NodeMatricesMultiplyUpThroughTheParents)
{
    auto outer = std::make_unique<FrameObject>(nullptr, m_view->GetRootObject());
    outer->AddTranslation(10, 0, 0);
    // Declared after its parent, so it is destroyed first.
    FrameObject inner(nullptr, outer.get());
    inner.AddScale(2, 2, 2);
    inner.AddTranslation(0, 1, 0);

    Matrix4f local, world;
    m_view->GetNodeMatrix(&inner, local, false);
    m_view->GetNodeMatrix(&inner, world, true);
    EXPECT_FLOAT_EQ(local.At(0, 0), 2);
    // Operations apply in the order they are added: the move by 1 comes after the scaling and is
    // not doubled. Translations sit in the fourth column.
    EXPECT_FLOAT_EQ(local.At(1, 3), 1);
    EXPECT_FLOAT_EQ(local.At(0, 3), 0);
    EXPECT_FLOAT_EQ(world.At(0, 3), 10);
    EXPECT_FLOAT_EQ(world.At(1, 3), 1);

    Vec3f point;
    m_view->LocalToWorld(&inner, { 1, 0, 0 }, point);
    // 1 scaled by 2 is 2, and the outer frame adds 10. The way back is (12 - 10) / 2 = 1.
    EXPECT_FLOAT_EQ(point.x, 12);
    EXPECT_FLOAT_EQ(point.y, 1);
    Vec3f back;
    m_view->WorldToLocal(&inner, point, back);
    EXPECT_NEAR(back.x, 1, 1e-5f);

    MaterialObject bare(nullptr);
    m_view->GetNodeMatrix(&bare, world, true);
    EXPECT_FLOAT_EQ(world.At(0, 3), 0);
    // An object without a frame gives the identity, replacing the offset of 10 left in the matrix
    // by the earlier query.
    EXPECT_FLOAT_EQ(world.At(0, 0), 1);
}

TEST_F(RenderViewTest, SettingsApplyOnlyWhatChanged)
{
    RenderSettings same;
    same.Assign(m_view->GetSettings());
    ViewportObject* viewport = m_view->GetViewport();
    // Equal settings must change nothing, so the viewport object stays the same one.
    m_view->ApplySettings(same);
    EXPECT_EQ(m_view->GetViewport(), viewport);
    EXPECT_TRUE(m_view->GetSettings() == same);

    RenderSettings changed;
    changed.Assign(same);
    changed.SetQuality(0);
    changed.SetHeadlight(0);
    changed.SetTextureLoading(0);
    m_view->ApplySettings(changed);
    EXPECT_EQ(m_view->GetDevice()->GetDevice()->GetQuality(), DeviceQualityOf(0));
    EXPECT_FALSE(m_view->GetCamera()->HasHeadlight());
    EXPECT_EQ(m_view->GetSettings().textureLoading, 0);

    changed.SetFullColor(1);
    m_view->ApplySettings(changed);
    EXPECT_NE(m_view->GetDevice()->GetDevice(), nullptr);
    // The copy still asks for quality 0, and the device must still have that quality after the
    // colour mode has changed.
    EXPECT_EQ(m_view->GetDevice()->GetDevice()->GetQuality(), DeviceQualityOf(0));
}

// Panels that no light reaches show their emissive colours, flat and in wire frame alike: a line
// takes the colour its face would have.
TEST_F(RenderViewTest, WireFrameLinesTakeTheColoursOfTheirFaces)
{
    struct Panel {
        float x;
        RmVector emissive;
        Rgb colour;
    };
    const Panel panels[]
        = { { -2, { 1, 0, 0 }, { 255, 0, 0 } }, { 2, { 0, 1, 0 }, { 0, 255, 0 } } };
    for (const Panel& panel : panels) {
        // Black, so light adds nothing and only the emissive colour shows.
        AddBox(panel.x, 0, 0, 1.5f, 0xFF000000);
        RmMeshBuilder* mesh = m_visuals.back()->GetMesh();
        RefPtr<RmMaterial> material = D3drmProcessObject()->CreateMaterial(0);
        material->SetEmissive(panel.emissive.x, panel.emissive.y, panel.emissive.z);
        mesh->SetMaterial(material.Get());
        // The mesh itself allows Gouraud shading, which leaves the choice between flat and wire
        // frame to the device's quality set below.
        mesh->SetQuality(kRmRenderGouraud);
    }
    const Rgb background { 255, 128, 0 };
    for (int32_t quality : { 1, 0 }) {
        SCOPED_TRACE(quality);
        m_view->GetDevice()->SetQuality(quality);
        std::vector<uint8_t> pixels = RenderAndRead(quality == 0 ? "wireframe" : "flat");
        ASSERT_FALSE(pixels.empty());
        for (const Panel& panel : panels) {
            RmVector4 centre;
            m_view->WorldToScreen({ panel.x, 0, 0 }, centre);
            const int cx = int(centre.x / centre.w), cy = int(centre.y / centre.w);
            // Checked for filled faces only: in wire frame the centre may lie between the lines
            // and show the background.
            if (quality == 1)
                EXPECT_TRUE(NearColor(PixelOf(pixels, cx, cy), panel.colour, 2));
            // Every drawn pixel around the panel is its colour; the lines are there.
            int drawn = 0;
            std::vector<Rgb> wrong;
            // A window of 40 x 40 pixels cut off at the view's edges. It must not reach the other
            // panel, whose colour would count as wrong.
            for (int y = std::max(cy - 20, 0); y < std::min(cy + 20, kHeight); ++y) {
                for (int x = std::max(cx - 20, 0); x < std::min(cx + 20, kWidth); ++x) {
                    const Rgb pixel = PixelOf(pixels, x, y);
                    if (NearColor(pixel, background, 8))
                        continue;
                    ++drawn;
                    if (!NearColor(pixel, panel.colour, 8))
                        wrong.push_back(pixel);
                }
            }
            EXPECT_GT(drawn, 20);
            // The message is built only when the check fails, so wrong[0] is not read while the
            // list is empty.
            EXPECT_TRUE(wrong.empty()) << wrong.size() << " pixels, the first " << wrong[0].r << " "
                                       << wrong[0].g << " " << wrong[0].b;
        }
    }
}

// The acceleration option re-makes the view's device on the driver it names each time it
// changes (the GL context with it); with the option off the software rasteriser draws, and a
// textured world looks the same after every change.
TEST_F(RenderViewTest, ChangingTheAccelerationRemakesTheDeviceOnItsDriverAndKeepsThePicture)
{
    // Red, green / blue, white on the faces of two boxes of one texture.
    uint8_t checker[] = { 255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255 };
    RmImage image = RgbImage(2, 2, checker);
    RmTexture* texture = D3drmCreateTexture(&image);
    ASSERT_NE(texture, nullptr);
    for (float x : { -1.6f, 1.6f }) {
        AddBox(x, 0, 0, 2.8f, 0xFFFFFFFF);
        RmMeshBuilder* mesh = m_visuals.back()->GetMesh();
        // The vertex number's bits give the corner, as in MakeBoxMesh: bit 4 is the right side (u
        // = 1), bit 2 the upper side (v = 0). The picture's first row so lands at the top of the
        // front face.
        for (uint32_t i = 0; i < 8; ++i)
            D3drmMeshBuilderSetTextureCoordinates(
                mesh, i, i & 4 ? 1.0f : 0.0f, i & 2 ? 0.0f : 1.0f);
        // Unlit, so the texels reach the screen unshaded and can be compared with a tolerance of
        // 2.
        D3drmMeshBuilderSetQuality(mesh, kRmRenderUnlitFlat);
        D3drmMeshBuilderSetTexture(mesh, texture);
    }
    // Gives up the test's own reference; the meshes go on using the texture.
    D3drmObjectRelease(texture);

    // One point in a quarter of a box for each of the four texels. They lie at z = 0, behind the
    // front face at 1.4, but perspective keeps them in their quarter: seen from z = 10, x = -2.3
    // meets the face at -2.3 * 0.86, about -1.98, still left of the box's middle at -1.6.
    const struct {
        RmVector at;
        Rgb colour;
    } kTexels[] = { { { -2.3f, 0.7f, 0 }, { 255, 0, 0 } }, { { -0.9f, 0.7f, 0 }, { 0, 255, 0 } },
        { { 0.9f, -0.7f, 0 }, { 0, 0, 255 } }, { { 2.3f, -0.7f, 0 }, { 255, 255, 255 } } };
    const auto expectTexels = [&](const std::vector<uint8_t>& pixels) {
        for (const auto& texel : kTexels) {
            RmVector4 screen;
            m_view->WorldToScreen(texel.at, screen);
            const int x = int(screen.x / screen.w), y = int(screen.y / screen.w);
            EXPECT_TRUE(NearColor(PixelOf(pixels, x, y), texel.colour, 2)) << x << ", " << y;
        }
    };
    RmContext* rm = D3drmProcessObject();
    ASSERT_EQ(rm->GetGlAcceleration(), RmAcceleration::Software);
    std::vector<uint8_t> software;
    // The second frame on draws the boxes as one merged run.
    for (int frame = 0; frame < 3; ++frame)
        software = RenderAndRead("software");
    expectTexels(software);

    uint32_t generation = rm->GetGlGeneration();
    // Starting from software, each of the three values is a real change, so the context's
    // generation must differ after every one.
    for (const bool on : { true, false, true }) {
        SCOPED_TRACE(on ? "on" : "off");
        m_view->SetHardwareAcceleration(on);
        EXPECT_EQ(m_view->GetDevice()->GetOptions().hardwareAcceleration, on ? 1 : 0);
        EXPECT_NE(rm->GetGlGeneration(), generation);
        generation = rm->GetGlGeneration();
        EXPECT_EQ(
            rm->GetGlAcceleration(), on ? RmAcceleration::Hardware : RmAcceleration::Software);
        if (!on) {
            // With the option off the driver must be one of Mesa's software rasterisers, not
            // merely report the software mode.
            const std::string renderer = rm->GetGlRenderer();
            EXPECT_TRUE(renderer.starts_with("llvmpipe") || renderer.starts_with("softpipe"))
                << renderer;
        }
        for (int frame = 0; frame < 3; ++frame) {
            const std::vector<uint8_t> pixels = RenderAndRead(on ? "on" : "off");
            expectTexels(pixels);
            // The same rasteriser draws the same pixels; a GPU may round a few edges otherwise.
            if (on)
                EXPECT_LE(DifferingPixels(software, pixels), kWidth * kHeight / 100);
            else
                EXPECT_EQ(DifferingPixels(software, pixels), 0);
        }
    }
    // The acceleration belongs to the process, not to the view. The loop ends with it on, and this
    // test itself expects to start in software mode.
    RmContext::SetAcceleration(RmAcceleration::Software);
}

} // namespace orbisk

/*
 * Renders VRML background and fog nodes into a view and checks the meshes, the scene state and the
 * pixels that result. Fields are set on a node by name, a background renderer is built from it and
 * bound to the view, and image requests are answered by hand so their timing is under the test's
 * control. Plain colours and a lone front image go to the scene background, while gradients and
 * panorama faces become meshes. Fog is applied straight through the view, and its effect is
 * measured on two boxes at different distances.
 */
#include "render/BackgroundRenderer.h"

#include "core/MFColor.h"
#include "core/MFFloat.h"
#include "core/MFString.h"
#include "core/SFColor.h"
#include "core/SFFloat.h"
#include "core/SFString.h"
#include "core/Url.h"
#include "platform/rm/RmFrame.h"
#include "platform/rm/RmMeshBuilder.h"
#include "platform/rm/RmTexture.h"
#include "render/ViewportObject.h"
#include "tests/core/SceneTestSupport.h"
#include "tests/render/RenderTestSupport.h"

#include <cmath>

namespace orbisk {

namespace {

// The length passed on counts floats, not colours: two colours are six values.
void SetColours(Node& node, const char* field, const std::vector<float>& rgb)
{
    node.GetFieldByName(field)->Assign(MFColor(rgb.data(), static_cast<int32_t>(rgb.size())));
}

void SetAngles(Node& node, const char* field, const std::vector<float>& angles)
{
    node.GetFieldByName(field)->Assign(MFFloat(angles.data(), static_cast<int32_t>(angles.size())));
}

void SetUrl(Node& node, const char* field, const char* url)
{
    const char* urls[1] = { url };
    node.GetFieldByName(field)->Assign(MFString(urls, 1));
}

RmVector ColourOf(RmColor color)
{
    return { RmColorGetRed(color), RmColorGetGreen(color), RmColorGetBlue(color) };
}

} // namespace

using BackgroundRendererTest = test::ViewTest;

TEST_F(BackgroundRendererTest, NoOrOneSkyColourIsThePlainBackground)
{
    RefPtr<Node> node = test::MakeNode("Background");
    SetColours(*node, "skyColor", {});
    {
        BackgroundRenderer renderer(node.Get());
        EXPECT_TRUE(renderer.IsPlain());
        EXPECT_EQ(renderer.GetSkyMesh(), nullptr);
        renderer.Bind();
        RmVector colour = ColourOf(D3drmFrameGetSceneBackground(m_view->GetSceneFrame()));
        // Three components that add up to 0 mean black.
        EXPECT_FLOAT_EQ(colour.x + colour.y + colour.z, 0);
    }
    SetColours(*node, "skyColor", { 0, 0.4f, 1 });
    BackgroundRenderer renderer(node.Get());
    renderer.Bind();
    EXPECT_TRUE(renderer.IsPlain());
    EXPECT_EQ(m_view->GetBackgroundRenderer(), &renderer);
    std::vector<uint8_t> pixels = RenderAndRead();
    // 0.4 of 255 is 102.
    EXPECT_TRUE(NearColor(PixelOf(pixels, 3, 3), { 0, 102, 255 }, 2));

    // Unbound, the scene is black, not the options' colour.
    renderer.Unbind();
    EXPECT_EQ(m_view->GetBackgroundRenderer(), nullptr);
    RmVector colour = ColourOf(D3drmFrameGetSceneBackground(m_view->GetSceneFrame()));
    EXPECT_FLOAT_EQ(colour.x + colour.y + colour.z, 0);
}

TEST_F(BackgroundRendererTest, SkyBandsCutTheirIntervalsIntoSteps)
{
    std::vector<float> angles { 1.57f };
    const std::vector<RmVector> colours { { 0, 0, 1 }, { 1, 1, 1 } };
    BackgroundRenderer::Bands bands
        = BackgroundRenderer::BuildColourBands(angles, colours, true, true);
    // Both intervals, from 0 to 1.57 and from there to pi, are cut into 8 steps: 1 + 8 + 8 angles.
    // The given angle therefore sits at index 8 and the end at 16.
    ASSERT_EQ(bands.angles.size(), 17u);
    EXPECT_FLOAT_EQ(bands.angles[0], 0);
    EXPECT_FLOAT_EQ(bands.angles[8], 1.57f);
    EXPECT_FLOAT_EQ(bands.angles[16], 3.1415927f);
    EXPECT_FLOAT_EQ(bands.colours[0].z, 1);
    EXPECT_FLOAT_EQ(bands.colours[8].x, 1);
    EXPECT_FLOAT_EQ(bands.colours[16].x, 1);
    RmMeshBuilder* mesh = BackgroundRenderer::BuildBandMesh(bands, true);
    ASSERT_NE(mesh, nullptr);
    // The 17 angles are two poles and 15 rings of 12 vertices: 2 + 15 * 12 = 182.
    EXPECT_EQ(mesh->GetVertexCount(), 182u);
    // Each pole is closed by 12 triangles, and each of the 14 gaps between rings takes 12 quads,
    // split into 24 triangles.
    EXPECT_EQ(mesh->GetFaceCount(), 12u + 24u * 14 + 12u);
    EXPECT_EQ(mesh->GetQuality(), kRmRenderUnlitGouraud);
    // The mesh belongs to the caller, who has to release it.
    D3drmObjectRelease(mesh);

    // A band list of one entry has no ring: nothing is built.
    std::vector<float> one { 0.0005f };
    BackgroundRenderer::Bands single
        = BackgroundRenderer::BuildColourBands(one, colours, false, false);
    EXPECT_EQ(single.angles.size(), 1u);
    EXPECT_EQ(BackgroundRenderer::BuildBandMesh(single, false), nullptr);
}

TEST_F(BackgroundRendererTest, SkyAndGroundWithoutAnglesAndWithTooLargeAngles)
{
    RefPtr<Node> node = test::MakeNode("Background");
    SetColours(*node, "skyColor", { 0, 0, 1, 1, 1, 1 });
    SetAngles(*node, "skyAngle", {});
    SetColours(*node, "groundColor", { 0.2f, 0.1f, 0, 0.5f, 0.4f, 0.3f });
    // Beyond the horizon at pi / 2. The renderer lowers it and writes the result back into the
    // node's own field, as checked below.
    SetAngles(*node, "groundAngle", { 2.0f });
    BackgroundRenderer renderer(node.Get());
    // Two sky colours without angles build nothing but still need the background pass.
    EXPECT_FALSE(renderer.IsPlain());
    EXPECT_EQ(renderer.GetSkyMesh(), nullptr);
    ASSERT_NE(renderer.GetGroundMesh(), nullptr);
    EXPECT_FLOAT_EQ(
        static_cast<MFFloat*>(node->GetFieldByName("groundAngle"))->Get1Value(0), 1.5707964f);

    // No ground angle: one band from the nadir to the horizon in seven steps.
    std::vector<float> horizon { 1.5707964f };
    BackgroundRenderer::Bands bands
        = BackgroundRenderer::BuildColourBands(horizon, { { 0, 0, 0 } }, true, false);
    EXPECT_EQ(bands.angles.size(), 9u);
}

TEST_F(BackgroundRendererTest, ASkyAndGroundGradientWithAPanoramaFace)
{
    RefPtr<Node> node = test::MakeNode("Background");
    SetColours(*node, "skyColor", { 0, 0, 0.6f, 0.5f, 0.7f, 1 });
    SetAngles(*node, "skyAngle", { 1.6f });
    SetColours(*node, "groundColor", { 0.1f, 0.3f, 0.1f, 0.4f, 0.6f, 0.2f });
    SetAngles(*node, "groundAngle", { 1.5f });
    SetUrl(*node, "backUrl", "file:///sky/back.png");
    BackgroundRenderer renderer(node.Get());
    // The request goes out during construction, before the renderer is bound, and only for the one
    // face that has a URL.
    ASSERT_EQ(m_images.requests.size(), 1u);
    // The lowest byte is red: 0xFF2040C0 is opaque with red C0, green 40 and blue 20, as the last
    // check of this test expects.
    ImagePtr image = test::MakeImage(300, 200, { 0xFF2040C0 });
    // A stripe down the middle to see the face's orientation.
    m_images.Answer(Url("file:///sky/back.png").GetText(), image);
    renderer.Bind();
    ASSERT_NE(renderer.GetFaceMesh(BackgroundRenderer::kBack), nullptr);
    RmMeshBuilder* face = renderer.GetFaceMesh(BackgroundRenderer::kBack);
    // 300 pixels do not fit one tile of 256, so a second quad takes the remaining 44.
    ASSERT_EQ(face->GetFaceCount(), 2u);
    float s1 = 0, t1 = 0;
    // Corners are listed face by face with four to a quad, so index 5 below is the second quad's
    // second corner.
    RefPtr<RmFace> second = face->GetFace(1);
    // The second quad covers x 256 to 300: its right edge samples 43 / 256 of the tile.
    face->GetTextureCoordinates(face->GetCorners()[5].vertex, s1, t1);
    EXPECT_NEAR(s1, 0.01f + 0.97f * 43 / 256, 1e-5f);

    // The camera looks along the scene's -z (the renderer's +z): the back face is behind, so
    // turn round to see it.
    std::vector<uint8_t> ahead = RenderAndRead("ahead");
    // Above the horizon the sky, lighter towards the horizon; below it the ground.
    Rgb top = PixelOf(ahead, kWidth / 2, 2), high = PixelOf(ahead, kWidth / 2, kHeight / 2 - 6);
    Rgb low = PixelOf(ahead, kWidth / 2, kHeight - 3);
    // The zenith colour is 0.6 blue without red, and red then climbs towards 0.5 at the horizon.
    EXPECT_GT(top.b, top.r + 80);
    EXPECT_GT(high.r, top.r);
    // The ground's green exceeds its blue by at least 0.2 in both colours, which is 51 of 255, so
    // a margin of 40 holds anywhere in the gradient.
    EXPECT_GT(low.g, low.b + 40);
    EXPECT_GT(low.g, low.r);
    // Looks along -z with +y still up, which is half a turn.
    m_view->GetCamera()->SetOrientation(0, 0, -1, 0, 1, 0);
    std::vector<uint8_t> behind = RenderAndRead("behind");
    EXPECT_TRUE(NearColor(PixelOf(behind, kWidth / 2, kHeight / 2), { 0xC0, 0x40, 0x20 }, 8));
}

TEST_F(BackgroundRendererTest, AFrontImageAloneBecomesTheSceneBackgroundImage)
{
    RefPtr<Node> node = test::MakeNode("Background");
    SetUrl(*node, "frontUrl", "file:///sky/front.png");
    BackgroundRenderer renderer(node.Get());
    renderer.Bind();
    EXPECT_TRUE(renderer.IsPlain());
    const std::string url = Url("file:///sky/front.png").GetText();
    // The same request is answered twice. The answer flagged true must leave the scene without a
    // background image, and only the one flagged false puts it there.
    m_images.Answer(url, test::MakeImage(40, 30, { 0xFF00FFFF }), true);
    renderer.Apply();
    EXPECT_EQ(m_view->GetSceneFrame()->GetSceneBackgroundImage(), nullptr);
    m_images.Answer(url, test::MakeImage(40, 30, { 0xFF00FFFF }), false);
    // An answer is carried over to the scene by this call, so it has to follow the answer.
    renderer.Apply();
    RmTexture* image = m_view->GetSceneFrame()->GetSceneBackgroundImage();
    ASSERT_NE(image, nullptr);
    // The 40 pixel wide image arrives as a texture of 32, a power of two.
    EXPECT_EQ(image->GetWidth(), 32);
    EXPECT_EQ(renderer.GetFaceMesh(BackgroundRenderer::kFront), nullptr);
    std::vector<uint8_t> pixels = RenderAndRead();
    // With red in the lowest byte, 0xFF00FFFF is yellow.
    EXPECT_TRUE(NearColor(PixelOf(pixels, 10, 10), { 255, 255, 0 }, 2));
}

using FogTest = test::ViewTest;

TEST_F(FogTest, LinearAndExponentialFogThickenWithDistance)
{
    RefPtr<Node> fog = test::MakeNode("Fog");
    fog->GetFieldByName("color")->Assign(SFColor(1, 1, 1));
    fog->GetFieldByName("visibilityRange")->Assign(SFFloat(20));
    // Two boxes, one near and one far, lit flat by the headlight.
    AddBox(-1.5f, 0, 5, 1.5f, 0xFFFF0000);
    // The camera looks along the scene's -z, so the box at z = -5 is the far one.
    AddBox(1.5f, 0, -5, 1.5f, 0xFFFF0000);
    // Pure red gives 255 and white or grey gives 0, so the value falls as white fog covers a red
    // box.
    auto redness = [](Rgb c) { return c.r - (c.g + c.b) / 2; };
    for (const char* type : { "LINEAR", "EXPONENTIAL" }) {
        SCOPED_TRACE(type);
        fog->GetFieldByName("fogType")->Assign(SFString(type));
        m_view->ApplyFog(fog.Get());
        EXPECT_TRUE(m_view->GetSceneFrame()->GetSceneFog().enabled);
        std::vector<uint8_t> pixels = RenderAndRead(type);
        int x = 0, y = 0;
        RmVector4 screen;
        // World coordinates here are the renderer's, with z reversed: the near box placed at z = 5
        // is looked up at -5.
        m_view->WorldToScreen({ -1.5f, 0, -5 }, screen);
        // The result is homogeneous, so x and y become pixels only after division by w.
        x = static_cast<int>(screen.x / screen.w), y = static_cast<int>(screen.y / screen.w);
        Rgb nearColour = PixelOf(pixels, x, y);
        m_view->WorldToScreen({ 1.5f, 0, 5 }, screen);
        x = static_cast<int>(screen.x / screen.w), y = static_cast<int>(screen.y / screen.w);
        Rgb farColour = PixelOf(pixels, x, y);
        EXPECT_GT(redness(nearColour), redness(farColour) + 30);
        // A red box has little green of its own, so this much of it comes from the white fog.
        EXPECT_GT(farColour.g, 60);
    }
    // Exponential fog has a density from the range, never 0.
    EXPECT_FLOAT_EQ(m_view->GetSceneFrame()->GetSceneFog().density, 1.0f / 20);

    // Each pair breaks one condition: the type name is matched by case, and a range of 0 means no
    // fog. The fog enabled by the loop above must be switched off again.
    for (auto [type, range] : { std::pair { "linear", 20.0f }, std::pair { "LINEAR", 0.0f } }) {
        fog->GetFieldByName("fogType")->Assign(SFString(type));
        fog->GetFieldByName("visibilityRange")->Assign(SFFloat(range));
        m_view->ApplyFog(fog.Get());
        EXPECT_FALSE(m_view->GetSceneFrame()->GetSceneFog().enabled) << type << range;
    }
    // Without a node the fog is off as well.
    m_view->ApplyFog(nullptr);
    EXPECT_FALSE(m_view->GetSceneFrame()->GetSceneFog().enabled);
}

} // namespace orbisk

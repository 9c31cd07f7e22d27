/*
 * Draws small scenes and checks the resulting pixels, pick hits and coordinate transforms against
 * values worked out by hand. A drawing test adds visuals, lights or fog to the scene of
 * RmSceneTest, calls RenderScene and then reads spots of the picture, often at pixels found with
 * Project. With the set-up values one world unit at z = 0 is 64 / 5 = 12.8 pixels. The lit tests
 * share a sheet and a light frame, and the pick tests share a mesh inside nested frames. Callback
 * tests pass a state struct through the user visual's argument, to record calls or to release
 * objects in mid-render.
 */
#include "RmTestScene.h"
#include "platform/rm/RmLight.h"
#include "platform/rm/RmMaterial.h"
#include "platform/rm/RmMath.h"
#include "platform/rm/RmTexture.h"
#include "platform/rm/RmUserVisual.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace orbisk {

namespace {

constexpr float kPi = 3.14159265f;

} // namespace

// Adds a looser check for points and lines, which may be drawn one pixel beside the spot that
// Project names.
class RmViewportTest : public RmSceneTest {
public:
    // Whether any pixel within one of (x, y) is brighter than black.
    bool LitNear(int x, int y) const
    {
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                // Clamping keeps the search on the device, where Pixel would otherwise throw or
                // read a neighbouring row. At a border the same pixel is simply looked at twice.
                int px = std::clamp(x + dx, 0, kSize - 1), py = std::clamp(y + dy, 0, kSize - 1);
                Rgb c = Pixel(px, py);
                // The sum of the channels has to pass 30 of 765, so (10, 10, 10) still counts as
                // black.
                if (c.r + c.g + c.b > 30)
                    return true;
            }
        }
        return false;
    }
};

TEST_F(RmViewportTest, ClearsToTheSceneBackground)
{
    // Each level is the fraction times 255: 0.2 gives 51, 0.4 gives 102 and 0.6 gives 153.
    m_scene->SetSceneBackgroundRGB(0.2f, 0.4f, 0.6f);
    RenderScene();
    for (auto [x, y] : { std::pair { 0, 0 }, { 63, 63 }, { 31, 17 } })
        EXPECT_TRUE(NearColor(Pixel(x, y), { 51, 102, 153 }, 1)) << x << ", " << y;
}

TEST_F(RmViewportTest, DrawsAnUnlitFaceInItsColourAndLeavesTheRestBackground)
{
    auto grid = MakeGrid(*m_context, -1, -1, 1, 1, 1);
    grid->SetQuality(kRmRenderUnlitFlat);
    grid->SetColorRGB(1, 0.5f, 0);
    m_scene->AddVisual(grid.Get());
    RenderScene();
    EXPECT_TRUE(NearColor(Pixel(32, 32), { 255, 128, 0 }, 1));
    // The background is exactly black, so no tolerance is given; a faint spill of the face would
    // fail.
    EXPECT_TRUE(NearColor(Pixel(2, 2), { 0, 0, 0 }, 0));
    // The square spans +-1 at distance 5 with field 0.5 at front 1: +-12.8 pixels.
    EXPECT_TRUE(NearColor(Pixel(32 + 11, 32 - 11), { 255, 128, 0 }, 1));
    // The right edge lies at 32 + 12.8 = 44.8, so column 43 is still inside and column 46 is
    // outside.
    EXPECT_TRUE(NearColor(Pixel(32 + 14, 32), { 0, 0, 0 }, 0));
}

TEST_F(RmViewportTest, CullsFacesTurnedAwayFromTheCamera)
{
    auto grid = MakeGrid(*m_context, -1, -1, 1, 1, 1);
    grid->SetQuality(kRmRenderUnlitFlat);
    auto turned = m_context->CreateFrame(m_scene.Get());
    // Half a turn about y points the face normal along +z, away from the camera. Unturned, the
    // same square would fill the centre pixel.
    turned->AddRotation(RmCombine::Replace, 0, 1, 0, kPi);
    turned->AddVisual(grid.Get());
    RenderScene();
    EXPECT_TRUE(NearColor(Pixel(32, 32), { 0, 0, 0 }, 0));
}

// A white box lit by one light at a time; its face towards the camera is checked.
class RmLitBoxTest : public RmViewportTest {
protected:
    // Only the side towards the camera is looked at, so a flat 4 x 4 sheet is enough. Gouraud
    // shading blends light between vertices; 16 cells a side put one every 0.25 units and one at
    // the centre, so the blended values stay close to the light at the point itself.
    void SetUp() override
    {
        RmViewportTest::SetUp();
        m_box = MakeGrid(*m_context, -2, -2, 2, 2, 16);
        m_box->SetQuality(kRmRenderGouraud);
        m_lightFrame = m_context->CreateFrame(m_scene.Get());
        m_scene->AddVisual(m_box.Get());
    }
    // The light takes its place and direction from m_lightFrame, which tests move or turn after
    // this call. The light is returned so that a test can tune its range, cone or scope.
    RefPtr<RmLight> AddLight(RmLightType type, float r, float g, float b)
    {
        auto light = m_context->CreateLightRGB(type, r, g, b);
        m_lightFrame->AddLight(light.Get());
        return light;
    }

    RefPtr<RmMeshBuilder> m_box;
    RefPtr<RmFrame> m_lightFrame;
};

TEST_F(RmLitBoxTest, AmbientLightScalesTheColour)
{
    // Light times colour per channel: blue is 0.6 * 0.5 * 255 = 76.5, hence 77.
    AddLight(RmLightType::Ambient, 0.2f, 0.4f, 0.6f);
    m_box->SetColorRGB(1, 1, 0.5f);
    RenderScene();
    EXPECT_TRUE(NearColor(Pixel(32, 32), { 51, 102, 77 }, 2));
}

TEST_F(RmLitBoxTest, DirectionalLightFollowsTheCosineOfItsAngle)
{
    AddLight(RmLightType::Directional, 1, 1, 1);
    // Shine along +z turned 60 degrees about y: the face normal is -z.
    m_lightFrame->SetOrientation(nullptr, { std::sin(kPi / 3), 0, std::cos(kPi / 3) }, { 0, 1, 0 });
    // The cosine of 60 degrees is 0.5, so white gives about 128. The second pixel, far off centre,
    // has to match because a directional light has the same angle everywhere on a flat sheet.
    RenderScene();
    EXPECT_TRUE(NearColor(Pixel(32, 32), { 128, 128, 128 }, 3));
    EXPECT_TRUE(NearColor(Pixel(10, 50), { 128, 128, 128 }, 3));
}

TEST_F(RmLitBoxTest, DirectionalLightFromBehindLeavesTheFaceDark)
{
    AddLight(RmLightType::Directional, 1, 1, 1);
    // The light travels the same way as the face normal points, so the cosine is -1 and has to
    // count as no light rather than a negative amount.
    m_lightFrame->SetOrientation(nullptr, { 0, 0, -1 }, { 0, 1, 0 });
    RenderScene();
    EXPECT_TRUE(NearColor(Pixel(32, 32), { 0, 0, 0 }, 1));
}

TEST_F(RmLitBoxTest, PointLightIsAttenuatedAndLimitedByItsRange)
{
    auto light = AddLight(RmLightType::Point, 1, 0.5f, 0.25f);
    // One unit in front of the centre the light falls straight on, so the pixel has the full light
    // colour: 0.5 gives 128 and 0.25 gives 64.
    m_lightFrame->SetPosition(nullptr, 0, 0, -1);
    RenderScene("plain");
    EXPECT_TRUE(NearColor(Pixel(32, 32), { 255, 128, 64 }, 3));
    // Off axis the cosine falls: at 1 unit aside, 45 degrees.
    int x, y;
    Project({ 1, 0, 0 }, x, y);
    // The cosine of 45 degrees is 0.707, so 255 falls to 180. The distance has grown to 1.41, but
    // without attenuation that must not dim it further.
    EXPECT_TRUE(NearColor(Pixel(x, y), { 180, 90, 45 }, 8));

    // The settings build on each other: this attenuation and the new position stay in force for
    // the range check below.
    light->SetQuadraticAttenuation(1);
    light->SetConstantAttenuation(0);
    m_lightFrame->SetPosition(nullptr, 0, 0, -2);
    RenderScene("attenuated");
    // 1 / max(0 + 0 + 4, 1) at the centre.
    EXPECT_TRUE(NearColor(Pixel(32, 32), { 64, 32, 16 }, 3));

    // The sheet is 2 units from the light, so a range of 1.5 ends before it and the light drops
    // out altogether.
    light->SetRange(1.5f);
    RenderScene("out-of-range");
    EXPECT_TRUE(NearColor(Pixel(32, 32), { 0, 0, 0 }, 1));
}

TEST_F(RmLitBoxTest, SpotLightLightsItsConeOnly)
{
    auto light = AddLight(RmLightType::Spot, 1, 1, 1);
    light->SetUmbra(0.2f);
    light->SetPenumbra(0.3f);
    m_lightFrame->SetPosition(nullptr, 0, 0, -2);
    RenderScene();
    // tan(0.2) * 2 = 0.41 units of full light; beyond tan(0.3) * 2 = 0.62 none.
    EXPECT_TRUE(NearColor(Pixel(32, 32), { 255, 255, 255 }, 3));
    int x, y;
    // At 1.2 units aside the angle is atan(1.2 / 2) = 0.54, well outside the penumbra's 0.3.
    Project({ 1.2f, 0, 0 }, x, y);
    EXPECT_TRUE(NearColor(Pixel(x, y), { 0, 0, 0 }, 1));
    // Half way through the penumbra: angle 0.25.
    Project({ 2 * std::tan(0.25f), 0, 0 }, x, y);
    Rgb middle = Pixel(x, y);
    // The wide bounds leave the shape of the falloff open; they just rule out full light and none.
    EXPECT_GT(middle.r, 40);
    EXPECT_LT(middle.r, 215);
}

TEST_F(RmLitBoxTest, OnlyTheEightNearestLightsLightAVisual)
{
    // Eight faint blue lights close to the face, and a red one further out.
    for (int i = 0; i < 8; ++i) {
        // The eight stand in a ring of radius 1, one unit in front of the sheet, so each is 1.41
        // from its centre. Each adds 0.1 * cos 45 degrees of blue, together 0.57 or about 144,
        // which clears the limit of 100 below.
        auto frame = m_context->CreateFrame(m_scene.Get());
        frame->SetPosition(nullptr, std::cos(i * kPi / 4), std::sin(i * kPi / 4), -1);
        auto light = m_context->CreateLightRGB(RmLightType::Point, 0, 0, 0.1f);
        frame->AddLight(light.Get());
    }
    auto red = AddLight(RmLightType::Point, 1, 0, 0);
    // At 3 units this is the farthest of the nine lights, so it is the one to be left out. Any
    // trace of red in the first picture means that nine were used.
    m_lightFrame->SetPosition(nullptr, 0, 0, -3);
    RenderScene("nine");
    Rgb nine = Pixel(32, 32);
    EXPECT_EQ(nine.r, 0);
    EXPECT_GT(nine.b, 100);

    // The light frame dates from SetUp, so the last child is the frame of the last blue light.
    // Without it red is the eighth light and shines straight on the centre.
    m_scene->DeleteChild(m_scene->GetChildren().back().Get());
    RenderScene("eight");
    EXPECT_GT(Pixel(32, 32).r, 200);
}

TEST_F(RmLitBoxTest, MaterialAddsEmissiveAndSpecular)
{
    AddLight(RmLightType::Directional, 1, 1, 1);
    m_box->SetColorRGB(0.5f, 0, 0);
    auto material = m_context->CreateMaterial(4);
    material->SetEmissive(0, 0, 0.25f);
    material->SetSpecular(0, 0.5f, 0);
    m_box->SetMaterial(material.Get());
    // The channels keep the three parts apart: red is the diffuse 0.5, green the specular 0.5 and
    // blue the emissive 0.25, which give 128, 128 and 64.
    RenderScene();
    // Light, eye and normal in line: full diffuse and full specular.
    EXPECT_TRUE(NearColor(Pixel(32, 32), { 128, 128, 64 }, 4));
}

TEST_F(RmLitBoxTest, ScopedLightLightsOnlyItsFrameAndBelow)
{
    auto light = AddLight(RmLightType::Directional, 1, 1, 1);
    auto group = m_context->CreateFrame(m_scene.Get());
    auto inside = MakeGrid(*m_context, -2, 0.5f, 2, 2, 4);
    // The mesh hangs one level below the group, so the test shows that the scope reaches down the
    // tree and not just to visuals of the named frame.
    auto child = m_context->CreateFrame(group.Get());
    child->AddTranslation(RmCombine::Replace, 0, 0, -0.5f);
    child->AddVisual(inside.Get());
    // The light itself stays on m_lightFrame, outside the group; what it lights follows from this
    // frame and not from where the light hangs.
    light->SetEnableFrame(group.Get());
    RenderScene();
    int x, y;
    Project({ 0, 1.2f, -0.5f }, x, y);
    EXPECT_TRUE(NearColor(Pixel(x, y), { 255, 255, 255 }, 3));
    // Here the large sheet shows. It hangs on the scene root, above the group, so it stays dark
    // though it faces the same light.
    EXPECT_TRUE(NearColor(Pixel(32, 40), { 0, 0, 0 }, 1));
}

TEST_F(RmLitBoxTest, BoxFacesFollowTheirNormals)
{
    m_scene->DeleteVisual(m_box.Get());
    auto box = MakeBox(*m_context);
    auto frame = m_context->CreateFrame(m_scene.Get());
    // The scale must not leak into the lighting: a normal left three times too long or too short
    // would change the 180 expected below.
    frame->AddScale(RmCombine::Replace, 3, 3, 3);
    // Turned so that the faces at -z and -x are both seen.
    frame->AddRotation(RmCombine::After, 0, 1, 0, kPi / 4);
    frame->AddVisual(box.Get());
    AddLight(RmLightType::Directional, 1, 1, 1);
    m_lightFrame->SetOrientation(nullptr, { 1, 0, 0 }, { 0, 1, 0 });
    RenderScene();
    // The light shines along +x: the face turned towards -x is lit at cos 45, the face
    // turned towards +x gets none.
    Rgb left = Pixel(24, 32), right = Pixel(40, 32);
    // The edge between the two faces runs down the middle of the picture, so columns 24 and 40
    // each lie on one of them.
    EXPECT_TRUE(NearColor(left, { 180, 180, 180 }, 4));
    EXPECT_TRUE(NearColor(right, { 0, 0, 0 }, 1));
}

} // namespace orbisk

namespace orbisk {

namespace {

// image points into the two vectors beside it. Moving the struct keeps their buffers and so the
// pointers, but a copy's image would still point at the buffers of the original.
struct TestImage {
    RmImage image {};
    std::vector<uint8_t> pixels;
    std::vector<RmPaletteEntry> palette;
};

// A true-colour image with red, green and blue bytes in memory order.
TestImage RgbImage(int width, int height, const std::vector<Rgb>& texels)
{
    TestImage result;
    for (const Rgb& t : texels) {
        // Channels have to lie in 0 to 255, since the cast drops higher bits, and texels has to
        // hold width * height entries in rows from the top.
        result.pixels.push_back(static_cast<uint8_t>(t.r));
        result.pixels.push_back(static_cast<uint8_t>(t.g));
        result.pixels.push_back(static_cast<uint8_t>(t.b));
    }
    RmImage& image = result.image;
    image.width = width, image.height = height, image.aspectX = image.aspectY = 1;
    image.depth = 24, image.trueColor = 1, image.stride = width * 3;
    // Taken after the last push_back, because a growing vector moves its buffer.
    image.pixels = result.pixels.data();
    image.redMask = 0xFF, image.greenMask = 0xFF00, image.blueMask = 0xFF0000;
    return result;
}

TestImage PaletteImage(
    int width, int height, std::vector<uint8_t> indices, std::vector<RmPaletteEntry> palette)
{
    TestImage result;
    result.pixels = std::move(indices);
    result.palette = std::move(palette);
    RmImage& image = result.image;
    image.width = width, image.height = height, image.aspectX = image.aspectY = 1;
    image.depth = 8, image.trueColor = 0, image.stride = width;
    // Both pointers are taken once the vectors have reached their final owner. With one byte per
    // pixel and no padding, indices has to hold width * height bytes.
    image.pixels = result.pixels.data();
    image.redMask = image.greenMask = image.blueMask = 0xFF;
    image.paletteCount = static_cast<int32_t>(result.palette.size());
    image.palette = result.palette.data();
    return result;
}

} // namespace

TEST_F(RmViewportTest, TexturedQuadShowsItsTexels)
{
    std::vector<Rgb> texels;
    for (int j = 0; j < 4; ++j) {
        for (int i = 0; i < 4; ++i)
            texels.push_back({ 40 + 60 * i, 40 + 60 * j, 200 - 40 * i });
    }
    // The 16 colours run from (40, 40, 200) to (220, 220, 80) and all differ, so a flipped or
    // swapped texture axis would show.
    TestImage image = RgbImage(4, 4, texels);
    auto texture = m_context->CreateTexture(&image.image);
    ASSERT_TRUE(texture);
    auto grid = MakeGrid(*m_context, -2, -2, 2, 2, 1);
    grid->SetQuality(kRmRenderUnlitFlat);
    grid->SetTexture(texture.Get());
    m_scene->AddVisual(grid.Get());
    RenderScene();
    // Texel (i, j) covers x from -2 + i, y from 2 - j downwards; row 0 is the top.
    for (int j = 0; j < 4; ++j) {
        for (int i = 0; i < 4; ++i) {
            int x, y;
            // Samples the middle of each texel, half a unit or 6.4 pixels from its borders. Texel
            // (0, 0) is looked up at (-1.5, 1.5), which is pixel (12, 12).
            Project({ -1.5f + i, 1.5f - j, 0 }, x, y);
            EXPECT_TRUE(NearColor(Pixel(x, y), texels[j * 4 + i], 1)) << "texel " << i << ", " << j;
        }
    }
}

TEST_F(RmViewportTest, TextureColourModulatesTheFaceColour)
{
    // A single texel covers the square, so each channel is texel times face colour: 128 * 1 in
    // green and 255 * 0.5 in blue, both about 128.
    TestImage image = RgbImage(1, 1, { { 255, 128, 255 } });
    auto texture = m_context->CreateTexture(&image.image);
    auto grid = MakeGrid(*m_context, -2, -2, 2, 2, 1);
    grid->SetQuality(kRmRenderUnlitFlat);
    grid->SetColorRGB(1, 1, 0.5f);
    grid->SetTexture(texture.Get());
    m_scene->AddVisual(grid.Get());
    RenderScene();
    EXPECT_TRUE(NearColor(Pixel(32, 32), { 255, 128, 128 }, 2));
}

TEST_F(RmViewportTest, ColourKeyLetsTheBackgroundThrough)
{
    m_scene->SetSceneBackgroundRGB(0, 0, 1);
    // Index 0 is magenta and 1 is green, so magenta lies at the top left and bottom right. The
    // blue background differs from both and tells a hole from a drawn texel.
    TestImage image = PaletteImage(2, 2, { 0, 1, 1, 0 }, { { 255, 0, 255, 0 }, { 0, 255, 0, 0 } });
    auto texture = m_context->CreateTexture(&image.image);
    auto grid = MakeGrid(*m_context, -2, -2, 2, 2, 1);
    grid->SetQuality(kRmRenderUnlitFlat);
    grid->SetTexture(texture.Get());
    m_scene->AddVisual(grid.Get());
    int left, top, right, bottom;
    // The points (-1, 1) and (1, -1) are the middles of two opposite texels; mixing their
    // coordinates reaches the other two.
    Project({ -1, 1, 0 }, left, top);
    Project({ 1, -1, 0 }, right, bottom);

    RenderScene("opaque");
    EXPECT_TRUE(NearColor(Pixel(left, top), { 255, 0, 255 }, 1));
    EXPECT_TRUE(NearColor(Pixel(right, top), { 0, 255, 0 }, 1));

    // Set after the texture has been drawn once, so the new alpha has to reach a texture already
    // in use. The magenta texels turn into holes and the green ones stay.
    texture->SetDecalTransparency(true);
    texture->SetDecalTransparentColor(RmCreateColorRGB(1, 0, 1));
    RenderScene("keyed");
    EXPECT_TRUE(NearColor(Pixel(left, top), { 0, 0, 255 }, 1));
    EXPECT_TRUE(NearColor(Pixel(right, bottom), { 0, 0, 255 }, 1));
    EXPECT_TRUE(NearColor(Pixel(right, top), { 0, 255, 0 }, 1));
    EXPECT_TRUE(NearColor(Pixel(left, bottom), { 0, 255, 0 }, 1));
}

TEST_F(RmViewportTest, FogBlendsByDistanceFromTheCamera)
{
    // The two squares do not overlap in the picture: the near one lies left of the centre and the
    // far one, 15 units from the camera in z, lies right of it.
    auto nearQuad = MakeGrid(*m_context, -2, -1, -0.2f, 1, 1);
    auto farQuad = MakeGrid(*m_context, 1, -3, 6, 3, 1);
    nearQuad->SetQuality(kRmRenderUnlitFlat);
    farQuad->SetQuality(kRmRenderUnlitFlat);
    m_scene->AddVisual(nearQuad.Get());
    auto farFrame = m_context->CreateFrame(m_scene.Get());
    farFrame->SetPosition(nullptr, 0, 0, 10);
    farFrame->AddVisual(farQuad.Get());
    m_scene->SetSceneFogEnable(true);
    m_scene->SetSceneFogColor(RmCreateColorRGB(0, 0, 1));
    // Fog runs from distance 0 to 20, so both squares lie between its ends.
    m_scene->SetSceneFogParams(0, 20, 0);

    struct Case {
        RmFogMode mode;
        const char* name;
    };
    for (const Case& c :
        { Case { RmFogMode::Linear, "linear" }, Case { RmFogMode::Exponential, "exponential" } }) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(m_scene->SetSceneFogMode(c.mode), kRmOk);
        RenderScene(c.name);
        for (RmVector point : { RmVector { -1, 0, 0 }, RmVector { 3, 0, 10 } }) {
            int x, y;
            Project(point, x, y);
            std::vector<RmPickHit> hits;
            // A pick gives the surface point seen through this very pixel, so the distance below
            // does not suffer from Project's rounding.
            ASSERT_EQ(m_viewport->Pick(x, y, hits), kRmOk);
            ASSERT_FALSE(hits.empty());
            RmVector eye;
            m_camera->GetPosition(nullptr, eye);
            // The straight distance to the eye, not the depth along the view axis: for (3, 0, 10)
            // about 15.3 instead of 15.
            float d = RmLength(hits[0].position - eye);
            // f is the share of the face's own colour that is left. At distance 5.1 it is about
            // 0.745 in linear and 0.71 in exponential fog, and at 15.3 about 0.235 and 0.04.
            float f = c.mode == RmFogMode::Linear ? (20 - d) / 20 : std::exp(-d / (20 - d));
            // White times f plus blue times 1 - f leaves red and green at 255 * f and blue at 255,
            // so linear fog gives about 190 near and 60 far.
            int level = static_cast<int>(std::lround(255 * f));
            EXPECT_TRUE(NearColor(Pixel(x, y), { level, level, 255 }, 3)) << "distance " << d;
        }
    }
}

TEST_F(RmViewportTest, QualityModesDrawPointsLinesFlatAndSmoothFaces)
{
    auto grid = MakeGrid(*m_context, -2, -2, 2, 2, 1);
    // Makes the colour come from the vertices. Four different corner colours show which corners a
    // flat or a smooth face draws on.
    grid->SetColorSource(RmColorSource::Vertex);
    // Vertices 0 to 3: bottom left, bottom right, top left, top right.
    grid->SetVertexColorRGB(0, 1, 0, 0);
    grid->SetVertexColorRGB(1, 0, 1, 0);
    grid->SetVertexColorRGB(2, 0, 0, 1);
    grid->SetVertexColorRGB(3, 1, 1, 1);
    m_scene->AddVisual(grid.Get());
    int left, top, right, bottom;
    Project({ -2, 2, 0 }, left, top);
    Project({ 2, -2, 0 }, right, bottom);
    int midX = (left + right) / 2, midY = (top + bottom) / 2;

    grid->SetQuality(kRmShadeFlat | kRmLightOff | kRmFillPoints);
    RenderScene("points");
    EXPECT_TRUE(LitNear(left, bottom));
    EXPECT_TRUE(LitNear(right, top));
    // The middle of an edge separates points from lines: it stays dark here and is lit in the
    // wireframe picture.
    EXPECT_FALSE(LitNear(left, midY));
    EXPECT_FALSE(LitNear(midX, midY));

    grid->SetQuality(kRmRenderWireframe);
    RenderScene("wireframe");
    EXPECT_TRUE(LitNear(left, midY));
    EXPECT_TRUE(LitNear(midX, top));
    // This spot lies on the line from the bottom left to the top right corner, where cutting the
    // quad into triangles from corner 0 puts an inner edge. Wireframe has to show the outline
    // without it.
    EXPECT_FALSE(LitNear(midX - 5, midY + 5));

    grid->SetQuality(kRmRenderUnlitFlat);
    RenderScene("flat");
    // Each face takes the colour of its first corner.
    EXPECT_TRUE(NearColor(Pixel(right - 2, top + 2), { 255, 0, 0 }, 1));
    EXPECT_TRUE(NearColor(Pixel(midX, midY), { 255, 0, 0 }, 1));

    grid->SetQuality(kRmRenderUnlitGouraud);
    RenderScene("gouraud");
    EXPECT_TRUE(NearColor(Pixel(right - 1, top + 1), { 255, 255, 255 }, 25));
    EXPECT_TRUE(NearColor(Pixel(right - 1, bottom - 1), { 0, 255, 0 }, 25));
    // The centre is the mean of red and white, the two ends of the cut from corner 0 to corner 3.
    // A mean of all four corners would be an even grey.
    EXPECT_TRUE(NearColor(Pixel(midX, midY), { 255, 128, 128 }, 12));
}

TEST_F(RmViewportTest, DeviceQualityCapsTheVisualQuality)
{
    auto grid = MakeGrid(*m_context, -2, -2, 2, 2, 1);
    grid->SetColorRGB(1, 1, 1);
    grid->SetQuality(kRmRenderGouraud);
    m_scene->AddVisual(grid.Get());
    // The visual asks for lit, smooth faces, but the lower device quality has to win, for the fill
    // as well as for the light.
    m_device->SetQuality(kRmRenderWireframe);
    RenderScene();
    // Unlit wireframe: the interior stays empty, the outline is white although no light shines.
    EXPECT_TRUE(NearColor(Pixel(32, 32), { 0, 0, 0 }, 0));
    int left, top;
    Project({ -2, 0, 0 }, left, top);
    EXPECT_TRUE(LitNear(left, top));
}

TEST_F(RmViewportTest, TransparentFacesBlendBackToFront)
{
    m_scene->SetSceneBackgroundRGB(0, 0, 1);
    auto nearQuad = MakeGrid(*m_context, -1, -1, 1, 1, 1);
    auto farQuad = MakeGrid(*m_context, -2, -2, 2, 2, 1);
    nearQuad->SetQuality(kRmRenderUnlitFlat);
    farQuad->SetQuality(kRmRenderUnlitFlat);
    // The alpha of 0.5 makes each face cover half of what lies behind it, so the result depends on
    // the order of drawing.
    nearQuad->SetColor(RmCreateColorRGBA(1, 0, 0, 0.5f));
    farQuad->SetColor(RmCreateColorRGBA(0, 1, 0, 0.5f));
    // Added nearest first: sorting must still draw the far one first.
    m_scene->AddVisual(nearQuad.Get());
    auto farFrame = m_context->CreateFrame(m_scene.Get());
    farFrame->SetPosition(nullptr, 0, 0, 1);
    farFrame->AddVisual(farQuad.Get());
    RenderScene();
    // Green over blue, then red over that.
    EXPECT_TRUE(NearColor(Pixel(32, 32), { 128, 64, 64 }, 3));
    int x, y;
    // At 1.5 units aside and one unit deeper the pixel is 48, past the near square's edge at 44.8,
    // so green over blue shows alone.
    Project({ 1.5f, 0, 1 }, x, y);
    EXPECT_TRUE(NearColor(Pixel(x, y), { 0, 128, 128 }, 3));
}

TEST_F(RmViewportTest, FramesWithoutDepthBufferDrawInOrder)
{
    auto group = m_context->CreateFrame(m_scene.Get());
    // Set on the group alone; the two frames below have to take it over from their parent.
    group->SetZbufferMode(RmZBufferMode::Disable);
    auto nearFrame = m_context->CreateFrame(group.Get());
    auto farFrame = m_context->CreateFrame(group.Get());
    farFrame->SetPosition(nullptr, 0, 0, 5);
    auto nearQuad = MakeGrid(*m_context, -1, -1, 1, 1, 1);
    auto farQuad = MakeGrid(*m_context, -3, -3, 3, 3, 1);
    nearQuad->SetQuality(kRmRenderUnlitFlat);
    farQuad->SetQuality(kRmRenderUnlitFlat);
    nearQuad->SetColorRGB(1, 0, 0);
    farQuad->SetColorRGB(0, 1, 0);
    nearFrame->AddVisual(nearQuad.Get());
    farFrame->AddVisual(farQuad.Get());
    RenderScene("disabled");
    // Without depth tests the last one drawn stays on top. The far frame was created second, so
    // green covers the nearer red.
    EXPECT_TRUE(NearColor(Pixel(32, 32), { 0, 255, 0 }, 1));

    // Back to the parent's setting, depth is tested again and the nearer red wins though it is
    // still drawn first.
    group->SetZbufferMode(RmZBufferMode::FromParent);
    RenderScene("enabled");
    EXPECT_TRUE(NearColor(Pixel(32, 32), { 255, 0, 0 }, 1));
}

TEST_F(RmViewportTest, MirroredFramesStillShowTheFrontOfTheirFaces)
{
    auto grid = MakeGrid(*m_context, 0.5f, -1, 2, 1, 1);
    grid->SetQuality(kRmRenderUnlitFlat);
    auto mirror = m_context->CreateFrame(m_scene.Get());
    // A negative scale on one axis turns clockwise corners anticlockwise on the screen. Culling
    // has to allow for that, or the face would vanish as a back face.
    mirror->AddScale(RmCombine::Replace, -1, 1, 1);
    mirror->AddVisual(grid.Get());
    RenderScene();
    int x, y;
    // The mirrored square runs from x = -2 to -0.5, so -1.2 lies well inside it and would be empty
    // without the mirror.
    Project({ -1.2f, 0, 0 }, x, y);
    EXPECT_TRUE(NearColor(Pixel(x, y), { 255, 255, 255 }, 1));
}

TEST_F(RmViewportTest, SceneBackgroundImageFillsTheViewport)
{
    // Two texels stretched over the whole picture: the left half is red and the right half green.
    TestImage image = RgbImage(2, 1, { { 255, 0, 0 }, { 0, 255, 0 } });
    auto texture = m_context->CreateTexture(&image.image);
    m_scene->SetSceneBackgroundImage(texture.Get());
    RenderScene();
    EXPECT_TRUE(NearColor(Pixel(5, 5), { 255, 0, 0 }, 1));
    EXPECT_TRUE(NearColor(Pixel(58, 60), { 0, 255, 0 }, 1));
}

namespace {

// Filled in by the callback through its argument pointer. drawResult starts as kRmOk, so it tells
// something just when renderCalls shows that a draw took place.
struct SquareOutline {
    int canSeeCalls = 0;
    int renderCalls = 0;
    RmResult drawResult = kRmOk;
};

// The renderer calls this with CanSee first, and with Render if the answer was not zero. The two
// counters let the test tell the calls apart.
int DrawSquareOutline(
    RmUserVisual*, void* argument, RmUserVisualReason reason, RmRenderContext& context)
{
    auto* state = static_cast<SquareOutline*>(argument);
    RmBox box { { -1, -1, 0 }, { 1, 1, 0 } };
    if (reason == RmUserVisualReason::CanSee) {
        ++state->canSeeCalls;
        // Drawing is refused while the renderer only asks.
        EXPECT_NE(context.DrawPoints(nullptr, 0), kRmOk);
        // The box has no thickness, since the square lies in z = 0. A true result becomes 1, which
        // asks for the Render call.
        return context.IsBoxVisible(box);
    }
    ++state->renderCalls;
    const RmColor yellow = RmCreateColorRGB(1, 1, 0);
    RmLineVertex vertices[4] = { { -1, -1, 0, yellow }, { -1, 1, 0, yellow }, { 1, 1, 0, yellow },
        { 1, -1, 0, yellow } };
    const uint32_t segments[8] = { 0, 1, 1, 2, 2, 3, 3, 0 };
    // The second count is in segments, not indices: 8 indices make 4 lines, and the pair 3, 0
    // closes the square.
    state->drawResult = context.DrawLines(vertices, 4, segments, 4, false);
    return kRmOk;
}

} // namespace

TEST_F(RmViewportTest, UserVisualDrawsImmediateLinesWhenItCanBeSeen)
{
    // The visual keeps just a pointer to this state, so it has to live until the last render of
    // the test.
    SquareOutline state;
    auto visual = m_context->CreateUserVisual(&DrawSquareOutline, &state);
    auto frame = m_context->CreateFrame(m_scene.Get());
    frame->AddVisual(visual.Get());
    RenderScene("seen");
    EXPECT_EQ(state.renderCalls, 1);
    EXPECT_EQ(state.drawResult, kRmOk);
    int left, top, right, bottom;
    Project({ -1, 1, 0 }, left, top);
    Project({ 1, -1, 0 }, right, bottom);
    EXPECT_TRUE(LitNear(left, (top + bottom) / 2));
    EXPECT_TRUE(LitNear((left + right) / 2, bottom));
    EXPECT_FALSE(LitNear(32, 32));
    // The line may fall on either of two neighbouring columns, so its full colour is accepted in
    // one or the other.
    EXPECT_TRUE(NearColor(Pixel(left, (top + bottom) / 2), { 255, 255, 0 }, 1)
        || NearColor(Pixel(left + 1, (top + bottom) / 2), { 255, 255, 0 }, 1));

    // Moved behind the camera it is asked, but not drawn.
    frame->SetPosition(nullptr, 0, 0, -20);
    RenderScene("unseen");
    // One CanSee call per render makes two, while the Render count stays at the one from the first
    // picture.
    EXPECT_EQ(state.canSeeCalls, 2);
    EXPECT_EQ(state.renderCalls, 1);
}

namespace {

// Says what BlitSquare draws. depth runs from 0 at the front to 1 at the back, and keyed makes the
// red pixels transparent.
struct BlitRequest {
    std::vector<uint8_t> rgba;
    float depth = 0;
    bool keyed = false;
};

int BlitSquare(RmUserVisual*, void* argument, RmUserVisualReason reason, RmRenderContext& context)
{
    // Claims to be visible without a test, so that the blit takes place in each render.
    if (reason == RmUserVisualReason::CanSee)
        return 1;
    auto* request = static_cast<BlitRequest*>(argument);
    // A 20 x 20 image at device pixel (-10, 22): the left half falls off the device.
    return context.BlitWithDepth(request->rgba.data(), 20, 20, 80, 0, 0, -10, 22, 20, 20,
        request->keyed, RmCreateColorRGB(1, 0, 0), request->depth);
}

} // namespace

TEST_F(RmViewportTest, BlitWithDepthHidesBehindNearerGeometry)
{
    BlitRequest request;
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 20; ++x) {
            // The upper ten rows are red, the key colour, and the lower ten blue. Image row = y -
            // 22, so y = 25 reads red and y = 35 reads blue.
            bool key = y < 10;
            request.rgba.insert(
                request.rgba.end(), { uint8_t(key ? 255 : 0), 0, uint8_t(key ? 0 : 255), 255 });
        }
    }
    auto visual = m_context->CreateUserVisual(&BlitSquare, &request);
    m_scene->AddVisual(visual.Get());
    // This face spans x = -3 to -2, a strip along the left border over the full height, so it
    // overlaps part of the image.
    auto grid = MakeGrid(*m_context, -3, -3, -2, 3, 1);
    grid->SetQuality(kRmRenderUnlitFlat);
    grid->SetColorRGB(0, 1, 0);
    m_scene->AddVisual(grid.Get());

    // Depth 0 puts the image in front of the green face, and with keying off the red half is drawn
    // like the rest.
    request.depth = 0;
    RenderScene("front");
    EXPECT_TRUE(NearColor(Pixel(2, 25), { 255, 0, 0 }, 0));
    EXPECT_TRUE(NearColor(Pixel(2, 35), { 0, 0, 255 }, 0));
    // The image ends at pixel 9 (-10 + 20 - 1), so column 12 stays empty.
    EXPECT_TRUE(NearColor(Pixel(12, 35), { 0, 0, 0 }, 0));

    // Depth 1 is the far end, where the image has to lose against the green face yet still show
    // over the bare background.
    request.depth = 1;
    request.keyed = true;
    RenderScene("behind");
    // The green face covers pixels 0 to 6: behind it nothing shows; beside it (pixels 7 to 9)
    // only the unkeyed half.
    EXPECT_TRUE(NearColor(Pixel(3, 35), { 0, 255, 0 }, 0));
    EXPECT_TRUE(NearColor(Pixel(3, 25), { 0, 255, 0 }, 0));
    EXPECT_TRUE(NearColor(Pixel(8, 25), { 0, 0, 0 }, 0));
    EXPECT_TRUE(NearColor(Pixel(8, 35), { 0, 0, 255 }, 0));
}

// Uses plain TEST because the fixture's SetUp demands a GL context. Without one, scenes can still
// be built, rendered without error and picked.
TEST(RmViewportWithoutGlTest, EverythingWorksButNothingIsDrawn)
{
    auto context = RmContext::Create(false);
    EXPECT_FALSE(context->HasGl());
    EXPECT_FALSE(context->GetGlError().empty());
    auto device = context->CreateDevice(32, 32, nullptr);
    ASSERT_TRUE(device);
    EXPECT_FALSE(device->CanDraw());
    EXPECT_EQ(device->GetWidth(), 32);
    auto scene = context->CreateFrame(nullptr);
    auto camera = context->CreateFrame(scene.Get());
    camera->SetPosition(nullptr, 0, 0, -5);
    auto viewport = context->CreateViewport(device.Get(), camera.Get(), 0, 0, 32, 32);
    auto grid = MakeGrid(*context, -1, -1, 1, 1, 1);
    scene->AddVisual(grid.Get());
    EXPECT_EQ(viewport->Clear(), kRmOk);
    EXPECT_EQ(viewport->Render(scene.Get()), kRmOk);
    EXPECT_EQ(device->Update(), kRmOk);
    std::vector<uint8_t> pixels;
    // Reading has to fail, since there is no picture that could be returned.
    EXPECT_NE(device->ReadPixels(pixels), kRmOk);
    // Picking needs no GL.
    std::vector<RmPickHit> hits;
    EXPECT_EQ(viewport->Pick(16, 16, hits), kRmOk);
    EXPECT_EQ(hits.size(), 1u);
}

} // namespace orbisk

namespace orbisk {

// Places a 4 x 4 unit grid about 8 units from the camera, under two frames with a turn, a shift
// and a scale, so that a pick has to carry its ray and its results through several transforms.
class RmViewportPickTest : public RmSceneTest {
protected:
    void SetUp() override
    {
        RmSceneTest::SetUp();
        // scene > turned (a turn about y, then about z, then moved) > scaled (x2) > 2 x 2 grid.
        m_turned = m_context->CreateFrame(m_scene.Get());
        // Replace sets the first step and After adds later ones behind it. The shift comes last,
        // so the turns do not swing it about.
        m_turned->AddRotation(RmCombine::Replace, 0, 1, 0, 0.5f);
        m_turned->AddRotation(RmCombine::After, 0, 0, 1, 0.3f);
        m_turned->AddTranslation(RmCombine::After, 0.5f, 0, 3);
        m_scaled = m_context->CreateFrame(m_turned.Get());
        m_scaled->AddScale(RmCombine::Replace, 2, 2, 2);
        m_grid = MakeGrid(*m_context, -1, -1, 1, 1, 2);
        m_scaled->AddVisual(m_grid.Get());
    }

    RefPtr<RmFrame> m_turned;
    RefPtr<RmFrame> m_scaled;
    RefPtr<RmMeshBuilder> m_grid;
};

TEST_F(RmViewportPickTest, HitsTheNearestFaceThroughNestedFrames)
{
    // A point off centre, so that face number and texture coordinates have one right answer each
    // and mixed-up axes would be noticed.
    RmVector local { 0.3f, 0.6f, 0 };
    RmVector world = m_scaled->Transform(local);
    int x, y;
    Project(world, x, y);

    // A nearer quad over the same pixel, in a frame of its own.
    auto nearFrame = m_context->CreateFrame(m_scene.Get());
    nearFrame->SetPosition(nullptr, 0, 0, 1);
    // At distance 6 this quad reaches 3 * 64 / 6 = 32 pixels to each side, so it covers the aimed
    // pixel wherever the grid puts it.
    auto nearQuad = MakeGrid(*m_context, -3, -3, 3, 3, 1);
    nearFrame->AddVisual(nearQuad.Get());

    std::vector<RmPickHit> hits;
    ASSERT_EQ(m_viewport->Pick(x, y, hits), kRmOk);
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].visual, nearQuad.Get());
    ASSERT_EQ(hits[0].framePath.size(), 2u);
    EXPECT_EQ(hits[0].framePath[1], nearFrame.Get());
    // Hits come nearest first, and a smaller screen z is nearer.
    EXPECT_LT(hits[0].screenPosition.z, hits[1].screenPosition.z);

    const RmPickHit& hit = hits[1];
    EXPECT_EQ(hit.visual, m_grid.Get());
    ASSERT_EQ(hit.framePath.size(), 3u);
    EXPECT_EQ(hit.framePath[0], m_scene.Get());
    EXPECT_EQ(hit.framePath[1], m_turned.Get());
    EXPECT_EQ(hit.framePath[2], m_scaled.Get());
    // Cell (1, 1) of the grid is its fourth face.
    EXPECT_EQ(hit.faceIndex, 3u);
    // Within a pixel of the point aimed at (a pixel is about 0.12 units there).
    EXPECT_LT(RmLength(hit.position - world), 0.15f);
    // The grid faces -z locally; the frames turn that about y by 0.5 (z then keeps it).
    RmVector expectedNormal
        = RmRotateVector(RmRotateVector({ 0, 0, -1 }, { 0, 1, 0 }, 0.5f), { 0, 0, 1 }, 0.3f);
    EXPECT_NEAR(hit.normal.x, expectedNormal.x, 1e-4f);
    EXPECT_NEAR(hit.normal.y, expectedNormal.y, 1e-4f);
    EXPECT_NEAR(hit.normal.z, expectedNormal.z, 1e-4f);
    // The point (0.3, 0.6) gives u = (0.3 + 1) / 2 = 0.65 and v = 1 - (0.6 + 1) / 2 = 0.2.
    EXPECT_NEAR(hit.u, 0.65f, 0.05f);
    EXPECT_NEAR(hit.v, 0.2f, 0.05f);
    // The screen position maps back onto the world position.
    RmVector back;
    ASSERT_EQ(m_viewport->InverseTransform(
                  back, { hit.screenPosition.x, hit.screenPosition.y, hit.screenPosition.z, 1 }),
        kRmOk);
    EXPECT_LT(RmLength(back - hit.position), 1e-3f);
    // The pick goes through the middle of the pixel, hence the half.
    EXPECT_NEAR(hit.screenPosition.x, x + 0.5f, 1e-3f);
}

TEST_F(RmViewportPickTest, InterpolatesCornerNormals)
{
    // One normal per vertex, leaning out towards the sides: (x, 0, -1).
    m_grid->GenerateNormals();
    for (uint32_t v = 0; v < m_grid->GetVertexCount(); ++v) {
        RmVector p = m_grid->GetPositions()[v];
        // At x = -1 the normal leans outwards by 45 degrees, and at x = 0 it points straight along
        // -z.
        m_grid->SetNormal(v, p.x, 0, -1);
    }
    // x = -0.5 lies half way between two columns of vertices. y does not matter, since the normals
    // depend on x alone.
    RmVector world = m_scaled->Transform({ -0.5f, 0.25f, 0 });
    int x, y;
    Project(world, x, y);
    std::vector<RmPickHit> hits;
    ASSERT_EQ(m_viewport->Pick(x, y, hits), kRmOk);
    ASSERT_FALSE(hits.empty());
    // Half way between the unit normals of the corners at x = -1 and x = 0, then turned.
    RmVector side { -1, 0, -1 };
    RmNormalize(side);
    // The mean of the two unit normals, made one unit long again, is (-0.38, 0, -0.92). Blending
    // (-1, 0, -1) at its full length would give x = -0.45, outside the tolerance after the turns.
    RmVector local = (side + RmVector { 0, 0, -1 }) * 0.5f;
    RmNormalize(local);
    RmVector expected = RmRotateVector(RmRotateVector(local, { 0, 1, 0 }, 0.5f), { 0, 0, 1 }, 0.3f);
    EXPECT_NEAR(hits[0].normal.x, expected.x, 0.02f);
    EXPECT_NEAR(hits[0].normal.z, expected.z, 0.02f);
}

TEST_F(RmViewportPickTest, MissesBackgroundBackFacesAndWhatLiesBeyondTheBackPlane)
{
    std::vector<RmPickHit> hits;
    ASSERT_EQ(m_viewport->Pick(1, 1, hits), kRmOk);
    EXPECT_TRUE(hits.empty());

    int x, y;
    Project(m_scaled->Transform({ 0.3f, 0.6f, 0 }), x, y);
    // From the camera at z = -5 this puts the back plane at z = -1, in front of the grid, which
    // lies around z = 3.
    m_viewport->SetBack(4);
    ASSERT_EQ(m_viewport->Pick(x, y, hits), kRmOk);
    EXPECT_TRUE(hits.empty());
    // Restored so that the next miss can come from nothing but the turned face.
    m_viewport->SetBack(50);

    // Swings the grid about the scene's origin, from z = 3 to z = -3. It is still in front of the
    // camera and over the centre pixel, but now shows its back.
    m_turned->AddRotation(RmCombine::After, 0, 1, 0, 3.14159265f);
    ASSERT_EQ(m_viewport->Pick(32, 32, hits), kRmOk);
    EXPECT_TRUE(hits.empty());
}

// Picks keep boxes of the frames between them: every kind of change must reach the next pick.
TEST_F(RmViewportPickTest, FollowsChangesMadeBetweenPicks)
{
    // The last case moves the mesh from m_scaled to m_turned, so the frame whose transform applies
    // has to be looked up each time.
    auto holder
        = [this] { return m_scaled->GetVisuals().empty() ? m_turned.Get() : m_scaled.Get(); };
    // The pixel over the middle of the grid, and whether a pick there hits the grid.
    auto middlePixel = [&](int& x, int& y) {
        RmBox box;
        ASSERT_TRUE(m_grid->GetBox(box));
        Project(holder()->Transform((box.min + box.max) * 0.5f), x, y);
    };
    // Uses EXPECT because ASSERT needs a function that returns nothing.
    auto hitsGrid = [this](int x, int y) {
        std::vector<RmPickHit> hits;
        EXPECT_EQ(m_viewport->Pick(x, y, hits), kRmOk);
        return std::any_of(hits.begin(), hits.end(),
            [&](const RmPickHit& hit) { return hit.visual == m_grid.Get(); });
    };
    auto away = m_context->CreateFrame(m_scene.Get());
    away->SetPosition(nullptr, 1.5f, -1, 6);

    struct Case {
        const char* change;
        std::function<void()> apply;
    };
    // The changes add up, each one starting where the last left off. After the vertices have moved
    // by -1.5, scaling by 0.25 shifts the middle of the mesh from -1.5 to -0.375 as well as
    // shrinking it.
    const Case cases[] = {
        { "an ancestor moves", [&] { m_turned->AddTranslation(RmCombine::After, 0, 2.5f, 0); } },
        { "the vertices move",
            [&] {
                for (uint32_t v = 0; v < m_grid->GetVertexCount(); ++v) {
                    RmVector p = m_grid->GetPositions()[v];
                    m_grid->SetVertex(v, p.x - 1.5f, p.y, p.z);
                }
            } },
        { "the mesh is scaled", [&] { m_grid->Scale(0.25f, 0.25f, 1); } },
        { "the frame moves to another parent", [&] { away->AddChild(m_scaled.Get()); } },
        { "the mesh moves to another frame",
            [&] {
                // m_grid keeps the mesh alive between leaving one frame and joining the other.
                m_scaled->DeleteVisual(m_grid.Get());
                m_turned->AddVisual(m_grid.Get());
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        int oldX, oldY;
        middlePixel(oldX, oldY);
        // Besides checking the start, this pick fills the kept boxes, so that the change has
        // something outdated to replace.
        ASSERT_TRUE(hitsGrid(oldX, oldY));
        c.apply();
        int x, y;
        middlePixel(x, y);
        // The new middle has to stay inside the picture, or the pick after it would prove nothing.
        ASSERT_TRUE(x > 0 && x < 63 && y > 0 && y < 63) << "the change leaves the view";
        EXPECT_TRUE(hitsGrid(x, y));
        // Where the grid no longer covers the old pixel, a pick there misses it.
        if (std::abs(x - oldX) + std::abs(y - oldY) > 24) {
            // Still hitting the old place would mean that a box from before the change was used.
            EXPECT_FALSE(hitsGrid(oldX, oldY));
        }
    }
}

TEST_F(RmViewportPickTest, TransformAndInverseTransformAgree)
{
    // A wider field and a turn about a slanted axis, so that the round trip is not tested on an
    // easy special case.
    m_viewport->SetField(0.7f);
    m_camera->AddRotation(RmCombine::Before, 1, 1, 0, 0.2f);
    for (RmVector world :
        { RmVector { 0, 0, 0 }, RmVector { 1, -2, 3 }, RmVector { -4, 0.5f, 20 } }) {
        RmVector4 screen;
        ASSERT_EQ(m_viewport->Transform(screen, world), kRmOk);
        RmVector back;
        // Passes the four values on as they came, without dividing by w.
        ASSERT_EQ(m_viewport->InverseTransform(back, screen), kRmOk);
        // The tolerance grows with the distance from the origin: about 0.02 for the point at z =
        // 20.
        EXPECT_LT(RmLength(back - world), 1e-3f * (1 + RmLength(world)));
    }
    // The camera's axis lands on the centre at depth 0 on the front plane and 1 on the back.
    m_camera->AddRotation(RmCombine::Replace, 0, 1, 0, 0);
    // Replacing with a turn of zero clears the whole transform, so the position has to be set
    // again, and after it.
    m_camera->SetPosition(nullptr, 0, 0, -5);
    RmVector4 screen;
    // Front distance 1 from z = -5 is z = -4, and back distance 50 is z = 45. The field of 0.7
    // still applies but does not move points on the axis.
    m_viewport->Transform(screen, { 0, 0, -4 });
    EXPECT_NEAR(screen.x / screen.w, 32, 1e-3f);
    EXPECT_NEAR(screen.y / screen.w, 32, 1e-3f);
    EXPECT_NEAR(screen.z / screen.w, 0, 1e-4f);
    m_viewport->Transform(screen, { 0, 0, 45 });
    EXPECT_NEAR(screen.z / screen.w, 1, 1e-4f);
    // y grows downwards.
    m_viewport->Transform(screen, { 0, 1, 0 });
    EXPECT_LT(screen.y / screen.w, 32);
}

} // namespace orbisk

namespace orbisk {

namespace {

// builder and visual hold the references that the callback drops. frame is a plain pointer,
// because the test itself keeps the frame alive.
struct SelfRemoval {
    RmFrame* frame = nullptr;
    RefPtr<RmMeshBuilder> builder;
    RefPtr<RmUserVisual> visual;
};

// Takes itself and the mesh beside it off the frame and drops the last references to both.
int RemoveEverything(
    RmUserVisual* visual, void* argument, RmUserVisualReason reason, RmRenderContext& context)
{
    auto* state = static_cast<SelfRemoval*>(argument);
    if (reason == RmUserVisualReason::Render && state->visual) {
        // Removes the visual whose callback is running. Once the two references below are gone as
        // well, the renderer has to hold whatever it still needs for this call and the rest of the
        // picture.
        state->frame->DeleteVisual(visual);
        state->frame->DeleteVisual(state->builder.Get());
        state->builder = nullptr;
        state->visual = nullptr;
        // The frame it is in is still there to ask.
        EXPECT_EQ(context.GetFrame(), state->frame);
    }
    // In the CanSee call this says yes, without which the Render call would not come.
    return 1;
}

} // namespace

TEST_F(RmViewportTest, CallbacksMayTakeVisualsAwayWhileTheViewportRenders)
{
    SelfRemoval state;
    auto frame = m_context->CreateFrame(m_scene.Get());
    state.frame = frame.Get();
    // Stored straight in the state, with no local reference, so that the callback really does drop
    // the last one.
    state.visual = m_context->CreateUserVisual(&RemoveEverything, &state);
    state.builder = MakeGrid(*m_context, -1, -1, 1, 1, 1);
    state.builder->SetQuality(kRmRenderUnlitFlat);
    // Half-transparent faces are drawn in depth order, so the mesh may already be waiting its turn
    // when the callback takes it away.
    state.builder->SetColor(RmCreateColorRGBA(1, 1, 1, 0.5f));
    frame->AddVisual(state.visual.Get());
    frame->AddVisual(state.builder.Get());
    RenderScene("during");
    // An empty frame shows that the callback ran. What the first picture holds is left open; the
    // second has to be black.
    EXPECT_TRUE(frame->GetVisuals().empty());
    RenderScene("after");
    EXPECT_TRUE(NearColor(Pixel(32, 32), { 0, 0, 0 }, 0));
}

} // namespace orbisk

namespace orbisk {

namespace {

// Keeps the mesh but not its texture or material, which are to vanish while the mesh is still due
// to be drawn.
struct TextureSwap {
    RefPtr<RmMeshBuilder> builder;
    bool done = false;
};

// Takes the texture off the mesh beside it, dropping the texture's last reference.
int DropTexture(RmUserVisual*, void* argument, RmUserVisualReason reason, RmRenderContext&)
{
    auto* state = static_cast<TextureSwap*>(argument);
    if (reason == RmUserVisualReason::Render && !state->done) {
        // The mesh holds the last references to both, so clearing them here releases the objects
        // in mid-render.
        state->builder->SetTexture(nullptr);
        state->builder->SetMaterial(nullptr);
        state->done = true;
    }
    return 1;
}

} // namespace

TEST_F(RmViewportTest, CallbacksMayDropTexturesAndMaterialsOfMeshesStillToBeDrawn)
{
    TextureSwap state;
    {
        // Image and local texture reference end with this block, which leaves the mesh as the
        // texture's owner. Drawing then depends on the texels the texture keeps for itself.
        TestImage image = RgbImage(1, 1, { { 255, 255, 255 } });
        auto texture = m_context->CreateTexture(&image.image);
        state.builder = MakeGrid(*m_context, -1, -1, 1, 1, 1);
        state.builder->SetColor(RmCreateColorRGBA(1, 1, 1, 0.5f));
        state.builder->SetTexture(texture.Get());
        // The temporary reference ends with this statement, so the mesh alone keeps the material.
        state.builder->SetMaterial(m_context->CreateMaterial(5).Get());
    }
    auto visual = m_context->CreateUserVisual(&DropTexture, &state);
    // Added before the mesh, so that the callback comes while the mesh is still to be drawn.
    m_scene->AddVisual(visual.Get());
    m_scene->AddVisual(state.builder.Get());
    RenderScene();
    // Shows that the callback ran. Beyond that, the test passes if the render gets to its end
    // without error.
    EXPECT_TRUE(state.done);
}

} // namespace orbisk

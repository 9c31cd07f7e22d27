#include "RmTestScene.h"
#include "platform/rm/RmDrawChunks.h"
#include "platform/rm/RmGl.h"
#include "platform/rm/RmLight.h"
#include "platform/rm/RmMaterial.h"
#include "platform/rm/RmMeshCache.h"
#include "platform/rm/RmTexture.h"

#include <cmath>
#include <functional>

namespace orbisk {

// Many small boxes in rows under their own frames, with the states merged draws must keep
// apart or carry per shape: three materials, flat and smooth shading, a texture, a mirrored
// frame, a frame without depth buffer, a scoped light and one group of frames placed twice.
class RmDrawChunkTest : public RmSceneTest {
protected:
    static constexpr int kSide = 8;

    void SetUp() override
    {
        RmSceneTest::SetUp();
        if (HasFatalFailure())
            return;
        m_camera->SetPosition(m_scene.Get(), 0, 0, -9);
        m_scene->SetSceneBackgroundRGB(0.1f, 0.1f, 0.2f);
        for (int m = 0; m < 3; ++m) {
            m_materials.push_back(m_context->CreateMaterial(2.0f + 6 * m));
            m_materials[m]->SetEmissive(0.1f * m, 0, 0.05f);
            m_materials[m]->SetSpecular(0.3f, 0.3f * m, 0.2f);
        }
        m_image.assign({ 255, 255, 255, 40, 200, 90, 40, 200, 90, 255, 255, 255 });
        RmImage image = RgbImage(2, 2, m_image.data());
        m_texture = m_context->CreateTexture(&image);
        ASSERT_TRUE(m_texture);

        auto group = m_context->CreateFrame(m_scene.Get());
        for (int i = 0; i < kSide * kSide; ++i) {
            auto box = MakeBox(*m_context);
            box->SetColorRGB(0.3f + 0.1f * (i % 7), 0.8f - 0.1f * (i % 5), 0.5f);
            box->SetMaterial(m_materials[i % 3].Get());
            box->SetQuality(i % 11 == 4 ? kRmRenderFlat : kRmRenderGouraud);
            if (i % 13 == 6)
                box->SetTexture(m_texture.Get());
            auto frame = m_context->CreateFrame(group.Get());
            frame->AddScale(RmCombine::Replace, 0.45f, 0.45f, 0.45f);
            frame->AddRotation(RmCombine::After, 1, 1, 0, 0.4f + 0.05f * i);
            frame->AddTranslation(
                RmCombine::After, float(i % kSide) - 3.5f, float(i / kSide) - 3.5f, 0.3f * (i % 3));
            if (i == 20)
                frame->AddScale(RmCombine::Before, -1, 1, 1);
            if (i == 33)
                frame->SetZbufferMode(RmZBufferMode::Disable);
            frame->AddVisual(box.Get());
            m_frames.push_back(frame);
            m_boxes.push_back(box);
        }
        // The same two boxes in two places: two runs of the very same draws.
        for (int copy = 0; copy < 2; ++copy) {
            auto place = m_context->CreateFrame(m_scene.Get());
            place->AddTranslation(RmCombine::Replace, -4.5f + 9 * copy, 4.5f, 0);
            for (int b = 0; b < 2; ++b) {
                auto frame = m_context->CreateFrame(place.Get());
                frame->AddScale(RmCombine::Replace, 0.4f, 0.4f, 0.4f);
                frame->AddTranslation(RmCombine::After, 0, -1.0f * b, 0);
                frame->AddVisual(m_boxes[3 * b].Get());
            }
        }
        auto sun = m_context->CreateLightRGB(RmLightType::Directional, 0.7f, 0.7f, 0.6f);
        auto sunFrame = m_context->CreateFrame(m_scene.Get());
        sunFrame->AddRotation(RmCombine::Replace, 1, 0, 0, 0.5f);
        sunFrame->AddLight(sun.Get());
        auto lamp = m_context->CreateLightRGB(RmLightType::Point, 0.5f, 0.4f, 0.4f);
        m_frames[27]->AddLight(lamp.Get());
        auto spot = m_context->CreateLightRGB(RmLightType::Spot, 0.5f, 0.5f, 0.9f);
        spot->SetUmbra(0.3f);
        spot->SetPenumbra(0.5f);
        auto spotFrame = m_context->CreateFrame(m_scene.Get());
        spotFrame->SetPosition(nullptr, 1, 1, -4);
        spotFrame->AddLight(spot.Get());
        auto scoped = m_context->CreateLightRGB(RmLightType::Directional, 0, 0.6f, 0);
        scoped->SetEnableFrame(m_frames[50].Get());
        sunFrame->AddLight(scoped.Get());
    }

    std::vector<uint8_t> Render(RmViewport& viewport)
    {
        std::vector<uint8_t> pixels;
        EXPECT_EQ(viewport.Clear(), kRmOk);
        EXPECT_EQ(viewport.Render(m_scene.Get()), kRmOk);
        EXPECT_EQ(m_device->ReadPixels(pixels), kRmOk);
        return pixels;
    }
    // The picture of a viewport that has never drawn this scene, so draws every shape singly.
    std::vector<uint8_t> RenderSingly()
    {
        auto fresh = m_context->CreateViewport(m_device.Get(), m_camera.Get(), 0, 0, kSize, kSize);
        fresh->SetBack(50);
        return Render(*fresh);
    }

    std::vector<RefPtr<RmMaterial>> m_materials;
    std::vector<uint8_t> m_image;
    RefPtr<RmTexture> m_texture;
    std::vector<RefPtr<RmFrame>> m_frames;
    std::vector<RefPtr<RmMeshBuilder>> m_boxes;
};

TEST_F(RmDrawChunkTest, MergedDrawsShowExactlyWhatSingleDrawsShow)
{
    std::vector<uint8_t> single = Render(*m_viewport);
    const uint32_t singleCalls = m_viewport->GetLastStats().drawCalls;
    ASSERT_GT(singleCalls, 60u);
    Render(*m_viewport);
    std::vector<uint8_t> merged = Render(*m_viewport);
    WritePng("RmDrawChunkTest.merged", merged, kSize, kSize);
    EXPECT_LT(m_viewport->GetLastStats().drawCalls, singleCalls / 2);
    EXPECT_EQ(DifferingPixels(merged, single), 0);
}

// The lighting written out light by light for each set of lights draws exactly what the loop
// over the lights draws, for every kind of light and sets of up to the most lights a shape takes.
TEST_F(RmDrawChunkTest, LightsWrittenOutDrawWhatTheLightLoopDraws)
{
    auto parallel = m_context->CreateLightRGB(RmLightType::ParallelPoint, 0.3f, 0.2f, 0.5f);
    m_frames[45]->AddLight(parallel.Get());
    for (int i = 0; i < 4; ++i) {
        auto lamp = m_context->CreateLightRGB(RmLightType::Point, 0.2f, 0.1f * i, 0.3f);
        m_frames[8 + 13 * i]->AddLight(lamp.Get());
    }
    RmGl* gl = RmGl::Instance();
    ASSERT_TRUE(gl);
    struct Pictures {
        std::vector<uint8_t> single;
        std::vector<uint8_t> merged;
        uint32_t mergedCalls = 0;
    };
    auto draw = [&](bool writtenOut) {
        gl->SetLightsWrittenOut(writtenOut);
        Pictures pictures;
        pictures.single = RenderSingly();
        auto viewport
            = m_context->CreateViewport(m_device.Get(), m_camera.Get(), 0, 0, kSize, kSize);
        viewport->SetBack(50);
        Render(*viewport);
        pictures.merged = Render(*viewport);
        pictures.mergedCalls = viewport->GetLastStats().drawCalls;
        return pictures;
    };
    const Pictures loop = draw(false);
    const Pictures writtenOut = draw(true);
    WritePng("RmDrawChunkTest.lights", writtenOut.single, kSize, kSize);
    EXPECT_LT(writtenOut.mergedCalls, 40u);
    EXPECT_EQ(DifferingPixels(loop.merged, loop.single), 0);
    EXPECT_EQ(DifferingPixels(writtenOut.single, loop.single), 0);
    EXPECT_EQ(DifferingPixels(writtenOut.merged, loop.merged), 0);
}

// Merged draws leave out triangles that face away from the eye before the rasteriser sees
// them; from every side, near and far, edge-on to the rows and from inside the block, the
// picture is the one single draws give.
TEST_F(RmDrawChunkTest, BackFacesLeftOutChangeNoPixelFromAnySide)
{
    Render(*m_viewport);
    Render(*m_viewport);
    int places = 0;
    for (float distance : { 1.0f, 4.0f, 9.0f, 30.0f }) {
        for (float pitch : { -1.2f, -0.4f, 0.0f, 0.3f, 1.0f }) {
            for (int step = 0; step < 12; ++step) {
                const float yaw = 0.5236f * float(step);
                const RmVector at { distance * std::cos(pitch) * std::sin(yaw),
                    distance * std::sin(pitch), -distance * std::cos(pitch) * std::cos(yaw) };
                m_camera->SetPosition(m_scene.Get(), at.x, at.y, at.z);
                const float length = std::sqrt(at.x * at.x + at.y * at.y + at.z * at.z);
                ASSERT_EQ(m_camera->SetOrientation(m_scene.Get(),
                              { -at.x / length, -at.y / length, -at.z / length }, { 0, 1, 0 }),
                    kRmOk);
                std::vector<uint8_t> merged = Render(*m_viewport);
                ASSERT_LT(m_viewport->GetLastStats().drawCalls, 40u);
                SCOPED_TRACE(testing::Message()
                    << "distance " << distance << " pitch " << pitch << " yaw step " << step);
                EXPECT_EQ(DifferingPixels(merged, RenderSingly()), 0);
                ++places;
            }
        }
    }
    EXPECT_EQ(places, 240);
}

// The test behind it, on one box: the face turned away goes, the faces the eye sees or sees
// edge-on stay, and a box scaled unevenly or reaching behind the camera keeps every face.
TEST(RmDrawChunkFacingTest, LeavesOutOnlyFacesCertainlyTurnedAway)
{
    // A box of side 1 whose faces wind so that (b - a) x (c - a) points out, the way the
    // test counts a face as turned to an eye outside it; face f is triangles 2f and 2f + 1.
    std::vector<RmMeshVertex> vertices(8);
    for (int i = 0; i < 8; ++i) {
        vertices[i].position[0] = i & 1 ? 0.5f : -0.5f;
        vertices[i].position[1] = i & 2 ? 0.5f : -0.5f;
        vertices[i].position[2] = i & 4 ? 0.5f : -0.5f;
    }
    // Faces: -x, +x, -y, +y, -z, +z.
    const std::vector<uint32_t> indices = { 0, 4, 6, 0, 6, 2, 1, 3, 7, 1, 7, 5, 0, 1, 5, 0, 5, 4, 2,
        6, 7, 2, 7, 3, 0, 2, 3, 0, 3, 1, 4, 5, 7, 4, 7, 6 };
    RmDrawChunk chunk;
    chunk.members.push_back({ 1, 1, 0 });
    chunk.firstIndex = { 0 };
    chunk.indexCount = { 36 };
    chunk.triangleIndices = indices;
    chunk.MeasureTriangles(vertices, indices);
    chunk.slots.assign(RmDrawChunk::kSlotTexels * 4, std::nanf(""));
    chunk.inverses.assign(RmDrawChunk::kInverseFloats, 0);
    ASSERT_TRUE(chunk.CanLeaveOutBackFaces());

    // The camera at the origin looking along +z, 64 pixels across a 90-degree view.
    RmDrawChunk::Viewer viewer;
    viewer.depthAxis[2] = 1;
    viewer.screenError = 1.0f / (256 * 32);
    auto keptFaces = [&](const RmMatrix& world) {
        chunk.SetSlot(0, world, nullptr);
        std::vector<uint32_t> kept;
        chunk.AppendFacingTriangles(0, viewer, kept);
        std::vector<int> faces;
        for (size_t t = 0; t < kept.size(); t += 3) {
            for (size_t f = 0; f < 12; ++f) {
                if (std::equal(kept.begin() + t, kept.begin() + t + 3, indices.begin() + 3 * f)
                    && (faces.empty() || faces.back() != int(f / 2)))
                    faces.push_back(int(f / 2));
            }
        }
        return faces;
    };
    auto at = [](float x, float y, float z, float scale = 1) {
        RmMatrix m;
        m.m[0][0] = m.m[1][1] = m.m[2][2] = scale;
        m.m[3][0] = x, m.m[3][1] = y, m.m[3][2] = z;
        return m;
    };
    // Straight ahead: -z faces the eye; +z goes; the sides are seen at a slant from inside
    // their planes and go too.
    EXPECT_EQ(keptFaces(at(0, 0, 10)), std::vector<int>({ 4 }));
    // To the right: the -x side faces the eye too.
    EXPECT_EQ(keptFaces(at(3, 0, 10)), std::vector<int>({ 0, 4 }));
    // The eye on the plane of the +y face keeps it, and just off it on its back still does.
    EXPECT_EQ(keptFaces(at(0, -0.5f, 10)), std::vector<int>({ 3, 4 }));
    EXPECT_EQ(keptFaces(at(0, -0.5f + 1e-3f, 10)), std::vector<int>({ 3, 4 }));
    // A box a small fraction of a pixel across: any face could turn round on the screen.
    EXPECT_EQ(keptFaces(at(0, 0, 2000)), std::vector<int>({ 0, 1, 2, 3, 4, 5 }));
    // Scaled evenly, the same as unscaled.
    EXPECT_EQ(keptFaces(at(0, 0, 20, 2)), std::vector<int>({ 4 }));
    // Unevenly scaled, reaching behind the camera, or too near for its size: every face.
    RmMatrix uneven = at(0, 0, 10);
    uneven.m[0][0] = 2;
    const std::vector<int> all { 0, 1, 2, 3, 4, 5 };
    EXPECT_EQ(keptFaces(uneven), all);
    EXPECT_EQ(keptFaces(at(0, 0, 0.3f)), all);
    EXPECT_EQ(keptFaces(at(0, 0, -10)), all);
    EXPECT_EQ(keptFaces(at(5, 0, 0.2f)), all);
}

// Each change shows in the very next frame, and the frames after it merge again.
TEST_F(RmDrawChunkTest, ChangesShowInTheNextFrame)
{
    struct Change {
        const char* name;
        std::function<void()> apply;
    };
    const Change changes[] = {
        { "a frame moves", [&] { m_frames[10]->AddTranslation(RmCombine::After, 0.3f, 0.2f, 0); } },
        { "a frame turns round",
            [&] { m_frames[11]->AddRotation(RmCombine::Before, 0, 1, 0, 3.1416f); } },
        { "a material glows", [&] { m_materials[1]->SetEmissive(0.8f, 0.8f, 0); } },
        { "a material shines", [&] { m_materials[2]->SetSpecular(1, 1, 1); } },
        { "a mesh changes colour", [&] { m_boxes[12]->SetColorRGB(1, 0, 1); } },
        { "a mesh changes material", [&] { m_boxes[13]->SetMaterial(m_materials[0].Get()); } },
        { "a frame goes", [&] { m_frames[40]->GetParent()->DeleteChild(m_frames[40].Get()); } },
        { "a frame comes",
            [&] {
                auto frame = m_context->CreateFrame(m_frames[41]->GetParent());
                frame->AddTranslation(RmCombine::Replace, 0.5f, 0.5f, -1);
                frame->AddScale(RmCombine::Before, 0.3f, 0.3f, 0.3f);
                frame->AddVisual(m_boxes[2].Get());
            } },
        { "the camera turns", [&] { m_camera->AddRotation(RmCombine::Before, 0, 1, 0, 0.3f); } },
        { "a light moves", [&] { m_frames[27]->AddTranslation(RmCombine::After, -2, 0, -1); } },
    };
    Render(*m_viewport);
    Render(*m_viewport);
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        Render(*m_viewport);
        change.apply();
        std::vector<uint8_t> next = Render(*m_viewport);
        std::vector<uint8_t> single = RenderSingly();
        EXPECT_EQ(DifferingPixels(next, single), 0);
        Render(*m_viewport);
        std::vector<uint8_t> merged = Render(*m_viewport);
        EXPECT_LT(m_viewport->GetLastStats().drawCalls, 40u);
        EXPECT_EQ(DifferingPixels(merged, single), 0);
    }
    WritePng("RmDrawChunkTest.changed", Render(*m_viewport), kSize, kSize);
}

// Shapes that come into view while the camera stands still (the back plane moves away) are
// drawn whole in the next frame.
TEST_F(RmDrawChunkTest, ShapesReachedByAFartherBackPlaneShowInTheNextFrame)
{
    m_viewport->SetBack(8.9f);
    Render(*m_viewport);
    Render(*m_viewport);
    Render(*m_viewport);
    const uint32_t near = m_viewport->GetLastStats().visuals;
    m_viewport->SetBack(50);
    std::vector<uint8_t> farther = Render(*m_viewport);
    EXPECT_GT(m_viewport->GetLastStats().visuals, near);
    EXPECT_LT(m_viewport->GetLastStats().drawCalls, 40u);
    EXPECT_EQ(DifferingPixels(farther, RenderSingly()), 0);
}

// A view draws its background's own scene through the same viewport before the world.
TEST_F(RmDrawChunkTest, AViewportDrawingTwoScenesInTurnMergesBoth)
{
    auto background = m_context->CreateFrame(nullptr);
    for (int i = 0; i < 4; ++i) {
        auto frame = m_context->CreateFrame(background.Get());
        frame->AddTranslation(RmCombine::Replace, 1.5f * i - 2, 0, 20);
        frame->AddVisual(m_boxes[i].Get());
    }
    std::vector<uint8_t> single = Render(*m_viewport);
    const uint32_t singleCalls = m_viewport->GetLastStats().drawCalls;
    for (int frame = 0; frame < 3; ++frame) {
        ASSERT_EQ(m_viewport->Render(background.Get()), kRmOk);
        EXPECT_EQ(m_viewport->GetLastStats().drawCalls, frame == 0 ? 4u : 1u);
        Render(*m_viewport);
    }
    EXPECT_LT(m_viewport->GetLastStats().drawCalls, singleCalls / 2);
}

// A snapshot is a single picture: it merges nothing, so it copies no meshes.
TEST_F(RmDrawChunkTest, ASinglePictureMergesNothing)
{
    Render(*m_viewport);
    const uint32_t calls = m_viewport->GetLastStats().drawCalls;
    // Meshes drawn before by another view are settled, but this view meets their runs once.
    EXPECT_EQ(DifferingPixels(RenderSingly(), Render(*m_viewport)), 0);
    auto fresh = m_context->CreateViewport(m_device.Get(), m_camera.Get(), 0, 0, kSize, kSize);
    fresh->SetBack(50);
    Render(*fresh);
    EXPECT_EQ(fresh->GetLastStats().drawCalls, calls);
}

// Shapes out of view are left out of the merged draws; the frame that turns back to them shows
// them again, and a shape cut by the edge of the view, its centre outside, is drawn.
TEST_F(RmDrawChunkTest, ShapesOutOfViewComeBackAndShapesOnTheEdgeAreDrawn)
{
    const float y = -1, z = -3;
    int rows[2] = {};
    for (int side = 0; side < 2; ++side) {
        const float outward = side == 0 ? -1.0f : 1.0f;
        float x = 0;
        int px = kSize / 2;
        while (px >= 0 && px < kSize) {
            x += 0.05f * outward;
            Project({ x, y, z }, px, rows[side]);
        }
        const RmVector centre { x + 0.2f * outward, y, z };
        Project(centre, px, rows[side]);
        ASSERT_TRUE(px < 0 || px >= kSize);
        auto frame = m_context->CreateFrame(m_scene.Get());
        frame->AddScale(RmCombine::Replace, 1.2f, 1.2f, 1.2f);
        frame->AddTranslation(RmCombine::After, centre.x, centre.y, centre.z);
        frame->AddVisual(m_boxes[1].Get());
    }
    Render(*m_viewport);
    Render(*m_viewport);
    m_pixels = Render(*m_viewport);
    WritePng("RmDrawChunkTest.edges", m_pixels, kSize, kSize);
    const std::vector<uint8_t> ahead = m_pixels;
    const uint32_t shapes = m_viewport->GetLastStats().visuals;
    const Rgb background { 26, 26, 51 };
    EXPECT_FALSE(NearColor(Pixel(0, rows[0]), background, 8));
    EXPECT_FALSE(NearColor(Pixel(kSize - 1, rows[1]), background, 8));

    const RmMatrix pose = m_camera->GetTransform();
    struct Turn {
        const char* name;
        float angle;
    };
    for (const Turn turn : { Turn { "part of the shapes out of view", 0.6f },
             Turn { "every shape behind the camera", 3.1416f } }) {
        SCOPED_TRACE(turn.name);
        m_camera->AddRotation(RmCombine::Before, 0, 1, 0, turn.angle);
        std::vector<uint8_t> turned = Render(*m_viewport);
        const uint32_t inView = m_viewport->GetLastStats().visuals;
        EXPECT_LT(inView, shapes);
        EXPECT_EQ(DifferingPixels(turned, RenderSingly()), 0);
        Render(*m_viewport);
        EXPECT_EQ(DifferingPixels(Render(*m_viewport), turned), 0);
        if (turn.angle > 3)
            EXPECT_EQ(inView, 0u);
        else
            EXPECT_GT(inView, 0u);
        m_camera->AddTransform(RmCombine::Replace, pose);
        EXPECT_EQ(DifferingPixels(Render(*m_viewport), ahead), 0);
        EXPECT_EQ(m_viewport->GetLastStats().visuals, shapes);
    }
}

} // namespace orbisk

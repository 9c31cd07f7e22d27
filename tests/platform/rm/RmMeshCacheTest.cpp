/*
 * Checks that the vertex and index lists kept for a mesh give the right picture and are shared,
 * remade and released correctly. One bumpy grid serves as the test mesh throughout. The fixture
 * tests draw it under two lights and compare pixels, and some also compare the place or size of
 * the range a mesh uses in the shared buffers. The last test draws nothing: it compares the cached
 * lists themselves, freed of their buffer offsets, with lists built from scratch on another
 * thread. Two meshes made with the same arguments have equal content, and the sharing tests rest
 * on that.
 */
#include "platform/rm/RmMeshCache.h"

#include "RmTestScene.h"
#include "platform/rm/RmLight.h"
#include "platform/rm/RmMaterial.h"
#include "platform/rm/RmMath.h"
#include "platform/rm/RmTexture.h"

#include <cmath>
#include <functional>
#include <thread>
#include <vector>

namespace orbisk {

namespace {

// Six cells a side make 7 * 7 = 49 points. Of the 36 cells, 12 are split into two triangles and 24
// stay quads, giving 48 faces with 24 * 3 + 24 * 4 = 168 corners. That is the vertex count when
// each corner has its own point.
constexpr int kCells = 6;

// A bumpy square of quads and triangles facing the camera, its points with normals of their own
// (a few zero), face colours in two halves or a colour per point, and texture coordinates. With
// ownCorners every face gets copies of its points, so the renderer has nothing to share.
RefPtr<RmMeshBuilder> MakeBumps(RmContext& context, bool ownCorners, bool vertexColors)
{
    // Row by row numbering, which the loop that fills the shared points must follow: (2, 1) is 1 *
    // 7 + 2 = 9.
    auto index = [](int i, int j) { return uint32_t(j * (kCells + 1) + i); };
    auto point = [](int i, int j) -> RmVector {
        return { -1.8f + 3.6f * i / kCells, -1.8f + 3.6f * j / kCells,
            0.4f * std::sin(1.3f * i) * std::cos(0.9f * j) };
    };
    auto normal = [](int i, int j) -> RmVector {
        // Leaves a zero normal at places such as (3, 0) and (1, 1), so that vertices without a
        // usable normal are covered too.
        if ((i + 2 * j) % 7 == 3)
            return {};
        // The constant z keeps the length at 1.5 or more, so the division below cannot be by zero.
        RmVector n { std::sin(0.7f * i), std::cos(1.1f * j), -1.5f };
        return n * (1.0f / RmLength(n));
    };
    auto colour
        = [](int i, int j) { return RmCreateColorRGB(0.3f + 0.1f * i, 0.9f - 0.1f * j, 0.5f); };

    std::vector<RmVector> vertices, normals;
    // The grid place each vertex came from, in vertex order. Colours and texture coordinates are
    // set from it, so a copied corner gets the same values as the shared point it stands for.
    std::vector<std::pair<int, int>> sources;
    std::vector<uint32_t> faces;
    auto corner = [&](int i, int j) {
        uint32_t v = index(i, j);
        if (ownCorners) {
            // The number is taken before the push, so it is the index the new point is about to
            // get.
            v = uint32_t(vertices.size());
            vertices.push_back(point(i, j));
            normals.push_back(normal(i, j));
            sources.emplace_back(i, j);
        }
        // The face data names a vertex and a normal for each corner. Both lists are filled in
        // step, so one number serves for both.
        faces.insert(faces.end(), { v, v });
    };
    if (!ownCorners) {
        // j must be the outer loop, or the positions in the lists would no longer match index().
        for (int j = 0; j <= kCells; ++j) {
            for (int i = 0; i <= kCells; ++i) {
                vertices.push_back(point(i, j));
                normals.push_back(normal(i, j));
                sources.emplace_back(i, j);
            }
        }
    }
    for (int j = 0; j < kCells; ++j) {
        for (int i = 0; i < kCells; ++i) {
            // Clockwise as the camera sees it; every third cell as two triangles.
            if ((i + j) % 3 == 0) {
                faces.push_back(3);
                // Both triangles run along the diagonal from (i, j) to (i + 1, j + 1) and keep the
                // turning direction of the quads below.
                corner(i, j), corner(i, j + 1), corner(i + 1, j + 1);
                faces.push_back(3);
                corner(i, j), corner(i + 1, j + 1), corner(i + 1, j);
            } else {
                faces.push_back(4);
                corner(i, j), corner(i, j + 1), corner(i + 1, j + 1), corner(i + 1, j);
            }
        }
    }
    // A corner count of zero ends the face data, and the size passed below includes it.
    faces.push_back(0);
    auto builder = context.CreateMeshBuilder();
    EXPECT_EQ(builder->AddFaces(uint32_t(vertices.size()), vertices.data(),
                  uint32_t(normals.size()), normals.data(), faces.data(), faces.size()),
        kRmOk);
    // Relies on the new builder numbering its vertices in the order they were given. The colours
    // are set even when faces supply the colour, so that a later switch of the colour source alone
    // changes what the mesh holds.
    for (uint32_t v = 0; v < sources.size(); ++v) {
        auto [i, j] = sources[v];
        builder->SetTextureCoordinates(v, float(i) / kCells, float(j) / kCells);
        builder->SetVertexColor(v, colour(i, j));
    }
    if (vertexColors) {
        builder->SetColorSource(RmColorSource::Vertex);
    } else {
        for (uint32_t f = 0; f < builder->GetFaceCount(); ++f)
            builder->SetFaceColor(f, f < builder->GetFaceCount() / 2 ? 0xFFC08040 : 0xFF4080C0);
    }
    return builder;
}

} // namespace

// Lights the scene with a directional and a point light and keeps one tilted frame that is empty
// between pictures. Tests hang a mesh on it, so that meshes are compared in the same place under
// the same light.
class RmMeshCacheTest : public RmSceneTest {
protected:
    void SetUp() override
    {
        RmSceneTest::SetUp();
        // A fatal assertion in the base SetUp returns from that function alone, so without this
        // check the code below would go on with a half-made scene.
        if (HasFatalFailure())
            return;
        auto sun = m_context->CreateLightRGB(RmLightType::Directional, 0.7f, 0.7f, 0.6f);
        auto sunFrame = m_context->CreateFrame(m_scene.Get());
        sunFrame->AddRotation(RmCombine::Replace, 1, 1, 0, 0.6f);
        sunFrame->AddLight(sun.Get());
        auto lamp = m_context->CreateLightRGB(RmLightType::Point, 0.6f, 0.4f, 0.4f);
        auto lampFrame = m_context->CreateFrame(m_scene.Get());
        lampFrame->SetPosition(nullptr, 1, -1, -2);
        lampFrame->AddLight(lamp.Get());
        m_material = m_context->CreateMaterial(12);
        m_material->SetSpecular(0.5f, 0.5f, 0.4f);
        // Two by two pixels of three bytes each, white on one diagonal and green on the other. The
        // bytes are a member declared before the texture, so they outlive it.
        m_image.assign({ 255, 255, 255, 60, 200, 90, 60, 200, 90, 255, 255, 255 });
        RmImage image = RgbImage(2, 2, m_image.data());
        m_texture = m_context->CreateTexture(&image);
        ASSERT_TRUE(m_texture);
        m_frame = m_context->CreateFrame(m_scene.Get());
        m_frame->AddRotation(RmCombine::Replace, 1, 0.3f, 0, 0.5f);
    }

    std::vector<uint8_t> Picture(RmMeshBuilder& mesh, const std::string& name)
    {
        // The mesh hangs on the frame just for this one draw; left there, it would show up in the
        // next picture as well. The pixels are returned as a copy, since a later render replaces
        // them.
        m_frame->AddVisual(&mesh);
        RenderScene(name);
        m_frame->DeleteVisual(&mesh);
        return m_pixels;
    }

    RefPtr<RmMaterial> m_material;
    std::vector<uint8_t> m_image;
    RefPtr<RmTexture> m_texture;
    RefPtr<RmFrame> m_frame;
};

TEST_F(RmMeshCacheTest, SharedCornersDrawTheSamePixelsAsCornersOfTheirOwn)
{
    // Lit lines and points are combined by hand here, in smooth and flat shading. The two flat
    // ones are singled out again below, where the vertex counts are compared.
    constexpr RmQuality kLitWireframe = kRmShadeGouraud | kRmLightOn | kRmFillWireframe;
    constexpr RmQuality kLitPoints = kRmShadeGouraud | kRmLightOn | kRmFillPoints;
    constexpr RmQuality kFlatLitWireframe = kRmShadeFlat | kRmLightOn | kRmFillWireframe;
    constexpr RmQuality kFlatLitPoints = kRmShadeFlat | kRmLightOn | kRmFillPoints;
    struct Case {
        const char* name;
        RmQuality quality;
        bool vertexColors;
        bool textured;
    };
    for (const Case& c : { Case { "smooth", kRmRenderGouraud, false, false },
             { "flat", kRmRenderFlat, false, false }, { "flat-colors", kRmRenderFlat, true, false },
             { "smooth-colors", kRmRenderGouraud, true, true },
             { "smooth-textured", kRmRenderGouraud, false, true },
             { "unlit", kRmRenderUnlitGouraud, true, false },
             { "unlit-flat", kRmRenderUnlitFlat, true, true },
             { "wireframe", kRmRenderWireframe, true, false },
             { "lit-wireframe", kLitWireframe, false, false },
             { "lit-points", kLitPoints, true, false },
             { "flat-lit-wireframe", kFlatLitWireframe, false, false },
             { "flat-lit-points", kFlatLitPoints, true, false } }) {
        SCOPED_TRACE(c.name);
        auto shared = MakeBumps(*m_context, false, c.vertexColors);
        auto own = MakeBumps(*m_context, true, c.vertexColors);
        // Both meshes get the same settings, so the sharing of corners is the one thing that
        // differs between the two pictures.
        for (RmMeshBuilder* mesh : { shared.Get(), own.Get() }) {
            mesh->SetQuality(c.quality);
            mesh->SetMaterial(m_material.Get());
            if (c.textured)
                mesh->SetTexture(m_texture.Get());
        }
        std::vector<uint8_t> expected = Picture(*own, std::string(c.name) + ".own");
        std::vector<uint8_t> actual = Picture(*shared, std::string(c.name) + ".shared");
        // Must be fatal: the loop below indexes both pictures by the size of one.
        ASSERT_EQ(actual.size(), expected.size());
        size_t differing = 0;
        for (size_t i = 0; i < actual.size(); ++i)
            differing += actual[i] != expected[i];
        EXPECT_EQ(differing, 0u);
        // Only each face's first corner keeps a vertex of its own, except where every line or
        // point takes its colour from its own corner.
        const uint32_t sharedCount = shared->GetCache().blockVertexCount;
        // Read after both draws, so the counts belong to the lists those draws used. The stricter
        // check asks for less than three quarters, in whole numbers: against 168 vertices, 125
        // passes (500 < 504) and 126 fails (504 < 504).
        const uint32_t ownCount = own->GetCache().blockVertexCount;
        if (c.quality == kFlatLitWireframe || c.quality == kFlatLitPoints)
            EXPECT_LE(sharedCount, ownCount);
        else
            EXPECT_LT(sharedCount * 4, ownCount * 3);
    }
}

TEST_F(RmMeshCacheTest, OutlinesMadeAtTheirFirstDrawShowWhatOutlinesMadeAtOnceShow)
{
    // Outlines and points are made only when a draw first needs them: here when the device's
    // quality drops from filled to outlines or points after the mesh has been drawn filled.
    for (RmQuality fill : { kRmFillWireframe, kRmFillPoints }) {
        for (RmQuality shade : { kRmShadeGouraud, kRmShadeFlat }) {
            SCOPED_TRACE(testing::Message() << "fill " << fill << " shade " << shade);
            // Differs from the quality of the first draws in its fill part alone, so the change of
            // picture comes from the outlines or points and not from the shading.
            const RmQuality drawn = shade | kRmLightOn | fill;
            auto late = MakeBumps(*m_context, false, false);
            auto early = MakeBumps(*m_context, false, false);
            for (RmMeshBuilder* mesh : { late.Get(), early.Get() }) {
                mesh->SetMaterial(m_material.Get());
                mesh->SetTexture(m_texture.Get());
            }
            ASSERT_EQ(m_device->SetQuality(shade | kRmLightOn | kRmFillSolid), kRmOk);
            m_frame->AddVisual(late.Get());
            // Twice, so that the mesh counts as settled and its filled draw may be merged.
            RenderScene("filled");
            RenderScene("filled");
            // Copied, because the renders that follow overwrite m_pixels.
            const std::vector<uint8_t> filled = m_pixels;
            // Set on the device while the mesh stays in the scene untouched, so no change to the
            // mesh itself can prompt the making of its outlines.
            ASSERT_EQ(m_device->SetQuality(drawn), kRmOk);
            RenderScene("late");
            const std::vector<uint8_t> afterFilled = m_pixels;
            m_frame->DeleteVisual(late.Get());
            // Guards the comparison below: had the new quality no effect, two filled pictures
            // would match and prove nothing.
            EXPECT_NE(afterFilled, filled);

            std::vector<uint8_t> fromStart = Picture(*early, "early");
            EXPECT_EQ(afterFilled, fromStart);
            // Back to filled: the same picture as before.
            ASSERT_EQ(m_device->SetQuality(shade | kRmLightOn | kRmFillSolid), kRmOk);
            EXPECT_EQ(Picture(*late, "refilled"), filled);
        }
    }
    ASSERT_EQ(m_device->SetQuality(kRmRenderGouraud), kRmOk);
}

TEST_F(RmMeshCacheTest, MeshesOfEqualContentDrawFromOneRangeUntilTheLastLetsGo)
{
    auto first = MakeBumps(*m_context, false, false);
    auto second = MakeBumps(*m_context, false, false);
    auto other = MakeBumps(*m_context, false, false);
    // Face 3 lies in the first half of the 48 faces and so had the colour 0xFFC08040. This one
    // face is enough to make the content differ.
    other->SetFaceColor(3, 0xFF20A020);
    for (RmMeshBuilder* mesh : { first.Get(), second.Get(), other.Get() })
        mesh->SetMaterial(m_material.Get());
    const std::vector<uint8_t> picture = Picture(*first, "first");
    EXPECT_EQ(Picture(*second, "second"), picture);
    const std::vector<uint8_t> otherPicture = Picture(*other, "other");
    EXPECT_NE(otherPicture, picture);
    // A reference to the cache of the second mesh. The same block and the same first vertex mean
    // that both meshes draw from one range, not from two equal ones.
    const RmMeshCache& shared = second->GetCache();
    EXPECT_EQ(shared.block, first->GetCache().block);
    EXPECT_EQ(shared.blockVertex, first->GetCache().blockVertex);
    EXPECT_NE(other->GetCache().blockVertex, shared.blockVertex);

    // The range outlives the mesh that made it: meshes of its size made now may take only
    // ranges no one draws from.
    first = nullptr;
    // Keeps the new meshes alive together, so that none can take over a range given up by the one
    // before it.
    std::vector<RefPtr<RmMeshBuilder>> later;
    for (uint32_t colour : { 0xFF102030u, 0xFF405060u, 0xFF708090u }) {
        later.push_back(MakeBumps(*m_context, false, false));
        // A different colour for each, so that none matches the content of another and joins its
        // range. Had the range of the second mesh been reused, these colours would show in its
        // next picture.
        later.back()->SetColor(colour);
        Picture(*later.back(), "later");
    }
    EXPECT_EQ(Picture(*second, "second-alone"), picture);
    // A change moves only the changed mesh.
    second->SetFaceColor(3, 0xFF20A020);
    // The second mesh now equals the other one in content, so it must give the same picture and,
    // as the next check shows, move to the range already in use there.
    EXPECT_EQ(Picture(*second, "changed"), otherPicture);
    EXPECT_EQ(second->GetCache().blockVertex, other->GetCache().blockVertex);
    EXPECT_EQ(Picture(*other, "other-again"), otherPicture);
    // By now no living mesh holds the original content: the first is gone and the second has
    // changed. A new mesh of that content must still draw the original picture.
    auto again = MakeBumps(*m_context, false, false);
    again->SetMaterial(m_material.Get());
    EXPECT_EQ(Picture(*again, "again"), picture);
}

namespace {

// What a cache holds, without its place in the shared buffers.
struct CacheContent {
    std::vector<uint8_t> vertexBytes;
    std::vector<uint32_t> indices;
    std::vector<std::vector<uintptr_t>> batches;
    bool hasOutlines = false;
    std::vector<float> box;
    // Being defaulted, the comparison covers each field, and one added later joins it without
    // further work. It also supplies the inequality used by EXPECT_NE.
    bool operator==(const CacheContent&) const = default;
};

CacheContent ContentOf(const RmMeshCache& cache)
{
    CacheContent out;
    const auto* bytes = reinterpret_cast<const uint8_t*>(cache.vertices.data());
    // Vertices are compared byte for byte, so a difference in any part of one counts.
    out.vertexBytes.assign(bytes, bytes + cache.vertices.size() * sizeof(RmMeshVertex));
    // Cached indices count from the start of the shared buffer. Less the start of the range they
    // become comparable: with a range starting at 100, index 103 becomes 3.
    for (uint32_t index : cache.indices)
        out.indices.push_back(index - cache.blockVertex);
    // Textures and materials count as equal only when they are the same object, and the starts of
    // triangles, edges and points are taken relative to the cache's own index range.
    for (const RmMeshBatch& b : cache.batches)
        out.batches.push_back(
            { reinterpret_cast<uintptr_t>(b.texture), reinterpret_cast<uintptr_t>(b.material),
                b.transparent, b.firstTriangleIndex - cache.blockIndex, b.triangleIndexCount,
                b.firstEdgeIndex - cache.blockIndex, b.edgeIndexCount,
                b.firstPointIndex - cache.blockIndex, b.pointIndexCount });
    out.hasOutlines = cache.hasOutlines;
    out.box = { cache.box.min.x, cache.box.min.y, cache.box.min.z, cache.box.max.x, cache.box.max.y,
        cache.box.max.z, cache.radius };
    return out;
}

// Run on a thread of its own, which has built no mesh before, and without GL (the cache keeps
// its vertices and indices).
CacheContent OnNewThread(const std::function<CacheContent()>& build)
{
    CacheContent content;
    // Joining at once keeps the captured references valid while the thread runs, and makes its
    // results visible to the caller before they are read.
    std::thread([&] { content = build(); }).join();
    return content;
}

} // namespace

// Meshes made alike are built once for all their copies: whatever then changes in one copy, or
// in the one mesh left holding its lists, its cache is what a build from scratch makes.
TEST(RmMeshCacheCopiesTest, CopiesBuiltAlikeFollowEveryChangeOfTheirOwn)
{
    RefPtr<RmContext> context = RmContext::Create(false);
    auto material = context->CreateMaterial(5);
    uint8_t pixels[3] = { 255, 255, 255 };
    RmImage image = RgbImage(1, 1, pixels);
    RefPtr<RmTexture> texture = context->CreateTexture(&image);
    ASSERT_TRUE(texture);
    const RmVector square[4] = { { 0, 0, 0 }, { 0, 1, 0 }, { 1, 1, 0 }, { 1, 0, 0 } };
    // No normals go with these points, so each corner is a single index: four corners, 0 to 3,
    // then the closing zero.
    const uint32_t data[] = { 4, 0, 1, 2, 3, 0 };
    const int32_t list[] = { 0, 1, 2, 3, -1 };
    struct Change {
        const char* name;
        std::function<void(RmMeshBuilder&)> apply;
    };
    // Each entry must alter what the cache holds for a freshly made grid, since the test also
    // fails when the content stays as it was.
    const Change changes[] = {
        { "vertex", [](RmMeshBuilder& m) { m.SetVertex(1, 0, 2, 0); } },
        { "normal", [](RmMeshBuilder& m) { m.SetNormal(1, 1, 0, 0); } },
        { "texture coordinates", [](RmMeshBuilder& m) { m.SetTextureCoordinates(3, 1, 1); } },
        { "vertex colour",
            [](RmMeshBuilder& m) {
                // Needed as well as the new colour: the grid is made with face colours as its
                // source.
                m.SetColorSource(RmColorSource::Vertex);
                m.SetVertexColor(0, 0xFF0000FF);
            } },
        { "colour source", [](RmMeshBuilder& m) { m.SetColorSource(RmColorSource::Vertex); } },
        { "colour", [](RmMeshBuilder& m) { m.SetColor(0xFF00FF00); } },
        { "see-through colour", [](RmMeshBuilder& m) { m.SetColor(0x8000FF00); } },
        { "face colour", [](RmMeshBuilder& m) { m.SetFaceColor(0, 0xFF00FF00); } },
        { "face material", [](RmMeshBuilder& m) { m.SetFaceMaterial(0, nullptr); } },
        { "material", [](RmMeshBuilder& m) { m.SetMaterial(nullptr); } },
        { "texture", [&](RmMeshBuilder& m) { m.SetTexture(texture.Get()); } },
        { "face texture", [&](RmMeshBuilder& m) { m.SetFaceTexture(2, texture.Get()); } },
        { "quality", [](RmMeshBuilder& m) { m.SetQuality(kRmRenderWireframe); } },
        { "scale", [](RmMeshBuilder& m) { m.Scale(2, 3, 4); } },
        { "smooth normals", [](RmMeshBuilder& m) { m.GenerateNormals(); } },
        { "faces", [&](RmMeshBuilder& m) { m.AddFaces(4, square, 0, nullptr, data, 6); } },
        { "indexed faces", [&](RmMeshBuilder& m) { m.AddIndexedFaces(4, square, list, true); } },
        { "faces taken",
            [&](RmMeshBuilder& m) {
                m.AddFaces(std::vector<RmVector>(square, square + 4),
                    { { 0 }, { 1 }, { 2 }, { 3 } }, list);
            } },
        { "back faces", [](RmMeshBuilder& m) { m.AddBackFaces(); } },
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        // The copy changed; the source changed while the copy lives; the source changed alone,
        // in place.
        for (int who : { 0, 1, 2 }) {
            SCOPED_TRACE(who);
            const bool changeCopy = who == 0;
            // Made anew for each pass, so no change carries over into the next.
            auto source = MakeBumps(*context, false, false);
            source->SetMaterial(material.Get());
            auto copy = RefPtr<RmMeshBuilder>::Adopt(static_cast<RmMeshBuilder*>(source->Clone()));
            // When the copy is dropped below, this refers to the source, so the reference stays
            // valid.
            RmMeshBuilder& changed = changeCopy ? *copy : *source;
            CacheContent before;
            const CacheContent afterCopies = OnNewThread([&] {
                // Both caches are made on one thread and before the change, so that the lists can
                // be shared when it comes. Filled here, before is read by the caller after the
                // join.
                before = ContentOf(source->GetCache());
                EXPECT_EQ(ContentOf(copy->GetCache()), before);
                if (who == 2)
                    copy = nullptr;
                change.apply(changed);
                return ContentOf(changed.GetCache());
            });
            // The reference result comes from a second new thread and an empty cache built
            // directly from the changed mesh, so nothing kept by the mesh's own cache enters into
            // it.
            const CacheContent fromScratch = OnNewThread([&] {
                RmMeshCache cache;
                cache.Build(changed);
                return ContentOf(cache);
            });
            EXPECT_EQ(afterCopies, fromScratch);
            // Shows that the change reached the lists at all; otherwise a stale cache could match
            // a rebuild that came out the same.
            EXPECT_NE(afterCopies, before);
        }
    }
}

} // namespace orbisk

#include "render/TextureResource.h"

#include "core/EventManager.h"
#include "core/SceneContext.h"
#include "core/Url.h"
#include "platform/rm/RmMeshBuilder.h"
#include "platform/rm/RmTexture.h"
#include "render/LoadedMeshObject.h"
#include "runtime/BrowserAccount.h"
#include "tests/render/RenderTestSupport.h"
#include "tests/support/TestPaths.h"

#include <unordered_set>

namespace orbisk {

namespace {

// The texel at (x, y) of a texture as red, green, blue, alpha in the low bytes first.
uint32_t Texel(RmTexture* texture, int x, int y)
{
    const std::vector<uint8_t>& texels = texture->GetTexels();
    size_t i = (size_t(y) * texture->GetWidth() + x) * 4;
    return texels[i] | texels[i + 1] << 8 | texels[i + 2] << 16 | uint32_t(texels[i + 3]) << 24;
}

std::string Resolved(const std::string& url)
{
    return Url(url.c_str()).GetText();
}

// What an ImageTexture does when its url is set: the new resource takes over the picture shown
// before the old one goes.
void SetUrl(std::unique_ptr<ImageTextureResource>& texture, Node* user, const std::string& url)
{
    texture = std::make_unique<ImageTextureResource>(user, std::vector<std::string> { url },
        ImageUse::ImageTexture, texture ? texture->GetShown() : nullptr);
}

// The texel in the middle of what the texture shows; 0 when it shows nothing.
uint32_t ShownTexel(const ImageTextureResource& texture)
{
    const UrlTextureResource* shown = texture.GetShown();
    RmTexture* rm = shown ? shown->GetTexture() : nullptr;
    return rm ? Texel(rm, rm->GetWidth() / 2, rm->GetHeight() / 2) : 0;
}

} // namespace

class TextureResourceTest : public test::RenderTest {
protected:
    test::SelectedContext m_world;
};

TEST_F(TextureResourceTest, TwoUsersOfOneUrlShareOneTextureAndAreBothNotified)
{
    test::CountingNode first, second;
    ImageTextureResource a(&first, { "file:///textures/brick.png" }, ImageUse::ImageTexture);
    ImageTextureResource b(&second, { "file:///textures/brick.png" }, ImageUse::ImageTexture);
    ASSERT_EQ(m_world.images.requests.size(), 1u);
    EXPECT_EQ(a.GetShared(), b.GetShared());
    EXPECT_TRUE(a.GetShared()->IsPending());

    m_world.images.Answer(
        Resolved("file:///textures/brick.png"), test::MakeImage(64, 64, { 0xFF0000FF }));
    UrlTextureResource* shared = a.GetShared();
    ASSERT_NE(shared->GetTexture(), nullptr);
    EXPECT_EQ(first.updates, 1);
    EXPECT_EQ(second.updates, 1);
    EXPECT_EQ(shared->GetUsers().size(), 2u);
    EXPECT_TRUE(shared->IsFinal());
    EXPECT_EQ(Texel(shared->GetTexture(), 3, 3), 0xFF0000FFu);

    // A user that comes after the image is a user at once; a resample flag of its own is not
    // shared.
    test::CountingNode late;
    ImageTextureResource c(&late, { "file:///textures/brick.png" }, ImageUse::ImageTexture);
    EXPECT_EQ(c.GetShared(), shared);
    EXPECT_EQ(shared->GetUsers().size(), 3u);
    ImageTextureResource face(&late, { "file:///textures/brick.png" }, ImageUse::BackgroundFace);
    EXPECT_NE(face.GetShared(), shared);
    EXPECT_EQ(m_world.images.requests.size(), 2u);
}

TEST_F(TextureResourceTest, AFailedUrlMovesOnAndOnlyAllFailingReportOnce)
{
    test::CountingNode node;
    ImageTextureResource texture(
        &node, { "file:///a.png", "file:///b.png" }, ImageUse::ImageTexture);
    ASSERT_EQ(m_world.images.requests.size(), 1u);
    m_world.images.Answer(Resolved("file:///a.png"), nullptr);
    ASSERT_EQ(m_world.images.requests.size(), 2u);
    EXPECT_EQ(texture.GetIndex(), 1);
    m_world.images.Answer(Resolved("file:///b.png"), test::MakeImage(16, 16, { 0xFF00FF00 }));
    ASSERT_NE(texture.GetShared(), nullptr);
    EXPECT_EQ(texture.GetShared()->GetUrl(), Resolved("file:///b.png"));
    // The user looked again when a.png failed, and when b.png came.
    EXPECT_EQ(node.updates, 2);

    test::CountingNode other;
    test::CapturedConsole console;
    ImageTextureResource failing(
        &other, { "file:///a.png", "file:///c.png" }, ImageUse::ImageTexture);
    m_world.images.Answer(Resolved("file:///c.png"), nullptr);
    std::vector<std::string> lines = console.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "[Error] Unable to load ImageTexture URL (file:///a.png)");
    EXPECT_EQ(failing.GetShared(), nullptr);

    // A Background face says whose it is.
    test::CapturedConsole faceConsole;
    ImageTextureResource face(&other, { "file:///sky.png" }, ImageUse::BackgroundFace);
    m_world.images.Answer(Resolved("file:///sky.png"), nullptr);
    lines = faceConsole.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "[Error] Unable to load Background URL (file:///sky.png)");
}

TEST_F(TextureResourceTest, AReplyAfterTheWorldWentIsDropped)
{
    test::CountingNode node;
    auto texture = std::make_unique<ImageTextureResource>(
        &node, std::vector<std::string> { "file:///late.png" }, ImageUse::ImageTexture);
    ASSERT_EQ(m_world.images.requests.size(), 1u);
    texture.reset();
    m_world.context.Clear();
    EXPECT_EQ(m_world.images.requests[0].cookie->GetResource(), nullptr);
    m_world.images.Answer(Resolved("file:///late.png"), test::MakeImage(16, 16, { 0xFFFFFFFF }));
    EXPECT_EQ(node.updates, 0);
}

TEST_F(TextureResourceTest, PartialRepliesRebuildAndOnlyTheLastIsFinal)
{
    test::CountingNode node;
    ImageTextureResource texture(&node, { "file:///progressive.jpg" }, ImageUse::BackgroundFace);
    const std::string url = Resolved("file:///progressive.jpg");
    m_world.images.Answer(url, test::MakeImage(20, 10, { 0xFF000000 }), true);
    UrlTextureResource* shared = texture.GetShared();
    EXPECT_FALSE(shared->IsFinal());
    EXPECT_EQ(shared->GetTexture()->GetWidth(), 20);
    m_world.images.Answer(url, test::MakeImage(20, 10, { 0xFFFFFFFF }), false);
    EXPECT_TRUE(shared->IsFinal());
    EXPECT_EQ(Texel(shared->GetTexture(), 5, 5), 0xFFFFFFFFu);
    EXPECT_EQ(node.updates, 2);
}

// An animated image steps on the scene clock of its world: what the frames show follows the
// world's time, however fast or slow the passes come.
TEST_F(TextureResourceTest, AnAnimatedImageStepsItsFramesNoFasterThanItsDelay)
{
    EventManager clock;
    SceneContext world(nullptr, &clock, nullptr);
    SceneContext::Selection selected(&world);
    // One pass of the world's cascade at a scene time (milliseconds), ticked twice as a cascade
    // that delivers events does: the second tick of one frame time steps nothing.
    auto pass = [&clock](uint64_t ms) {
        clock.UpdateTime(static_cast<double>(ms) / 1000.0);
        clock.TickTimeDependents();
        clock.TickTimeDependents();
    };
    test::CountingNode node;
    ImageTextureResource texture(&node, { "file:///spinner.gif" }, ImageUse::ImageTexture);
    m_world.images.Answer(Resolved("file:///spinner.gif"),
        test::MakeImage(16, 16, { 0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFFFFFFFF }, 10));
    UrlTextureResource* shared = texture.GetShared();
    ASSERT_EQ(shared->GetAnimation(), TextureResource::Animation::kImage);
    RmTexture* rm = shared->GetTexture();
    EXPECT_EQ(Texel(rm, 0, 0), 0xFF0000FFu);

    struct Step {
        uint64_t now;
        uint32_t shown;
    };
    // Each step shows the frame it names; a step within 100 ms of the last one changes nothing.
    const Step steps[] = { { 1000, 0xFF0000FF }, { 1050, 0xFF0000FF }, { 1100, 0xFF00FF00 },
        { 1200, 0xFFFF0000 }, { 1299, 0xFFFF0000 }, { 1300, 0xFFFFFFFF }, { 1400, 0xFF0000FF } };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.now);
        pass(step.now);
        EXPECT_EQ(Texel(rm, 1, 1), step.shown);
    }
    EXPECT_TRUE(m_world.context.TakeDirty());

    // Without a delay every pass steps.
    ImageTextureResource fast(&node, { "file:///blink.gif" }, ImageUse::ImageTexture);
    m_world.images.Answer(
        Resolved("file:///blink.gif"), test::MakeImage(16, 16, { 0xFF000000, 0xFFFFFFFF }, 0));
    RmTexture* blink = fast.GetShared()->GetTexture();
    uint64_t ms = 5000;
    for (uint32_t expected : { 0xFF000000u, 0xFFFFFFFFu, 0xFF000000u }) {
        pass(ms += 16);
        EXPECT_EQ(Texel(blink, 0, 0), expected);
    }
    // A clock that stands still steps nothing.
    pass(ms);
    EXPECT_EQ(Texel(blink, 0, 0), 0xFF000000u);
}

TEST_F(TextureResourceTest, PixelTexturesRebuildOnlyForANewShape)
{
    const int32_t grey[4] = { 0x00, 0x40, 0x80, 0xFF };
    PixelTextureResource pixels(2, 2, 1, grey, 4, true);
    pixels.CreateTexture();
    ASSERT_NE(pixels.GetTexture(), nullptr);
    EXPECT_TRUE(pixels.IsIntensity());
    EXPECT_EQ(pixels.GetTexture()->GetWidth(), 16);
    RmTexture* before = pixels.GetTexture();

    const int32_t white[4] = { 0xFF, 0xFF, 0xFF, 0xFF };
    EXPECT_EQ(pixels.SetImage(2, 2, 1, white, 4), 0);
    EXPECT_EQ(pixels.GetTexture(), before);
    EXPECT_EQ(Texel(before, 0, 0) & 0xFFFFFF, 0xFFFFFFu);

    const int32_t rgb[3] = { 0xFF0000, 0x00FF00, 0x0000FF };
    EXPECT_EQ(pixels.SetImage(3, 1, 3, rgb, 3), 1);
    EXPECT_FALSE(pixels.IsIntensity());
    ASSERT_NE(pixels.GetTexture(), nullptr);
}

TEST_F(TextureResourceTest, PanoramasSplitIntoTilesWithTheRestZero)
{
    ImagePtr image = test::MakeImage(300, 100, { 0xFF336699 });
    std::unique_ptr<TiledTexture> tiles = TileLayout().Split(*image);
    ASSERT_EQ(tiles->rows, 1);
    ASSERT_EQ(tiles->columns, 2);
    const ImageRecord& second = *tiles->tiles[1].image;
    auto* pixels = static_cast<const uint32_t*>(second.pixels);
    EXPECT_EQ(pixels[43], 0xFF336699u);
    EXPECT_EQ(pixels[44], 0u);
    EXPECT_EQ(pixels[255], 0u);
    EXPECT_EQ(pixels[256 * 99 + 10], 0xFF336699u);
    EXPECT_EQ(pixels[256 * 100 + 10], 0u);
    ASSERT_NE(tiles->tiles[1].texture, nullptr);

    ImagePtr newer = test::MakeImage(300, 100, { 0xFF000000 });
    tiles->Refresh(*newer);
    EXPECT_EQ(pixels[43], 0xFF000000u);
    EXPECT_EQ(Texel(tiles->tiles[1].texture, 43, 0), 0xFF000000u);
}

TEST_F(TextureResourceTest, TextBitmapsKeyOutTheBackgroundWithOneThreshold)
{
    // Two pixels: set, then clear.
    const uint8_t bits[2] = { 0x80, 0x00 };
    MonoBitmap bitmap { 2, 1, 2, bits };
    struct Case {
        float r, g, b;
        uint32_t background;
    };
    const Case cases[] = {
        { 0.4f, 0, 0, 0xFFFFFF },
        { 1, 1, 0, 0x000000 },
        { 0.499f, 0.499f, 0.499f, 0xFFFFFF },
        { 0.5f, 0, 0, 0x000000 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.r);
        std::unique_ptr<TiledTexture> tiles = TileLayout().SplitBitmap(bitmap, c.r, c.g, c.b);
        ASSERT_EQ(tiles->tiles.size(), 1u);
        RmTexture* texture = tiles->tiles[0].texture;
        ASSERT_NE(texture, nullptr);
        EXPECT_TRUE(texture->GetDecalTransparency());
        EXPECT_EQ(texture->GetDecalTransparentColor() & 0xFFFFFF, c.background);
        // The text shows, the background does not.
        EXPECT_EQ(Texel(texture, 0, 0) >> 24, 0xFFu);
        EXPECT_EQ(Texel(texture, 1, 0) >> 24, 0u);
    }
}

// The texture a .x file names is asked for once, however many of its meshes load, and never
// waited for: the meshes take a blank texture at once (white, which leaves their colours as they
// are), and the picture goes into that same texture when it comes.
TEST_F(TextureResourceTest, MeshTexturesComeLaterIntoTheTextureTheMeshesHold)
{
    std::string file = test::ReadDataFile(test::DataDir() + "/rm/red-square.x");
    ASSERT_FALSE(file.empty());
    test::CountingNode node;
    RefPtr<Url> base(new Url("file:///models/square.x"));
    node.SetSourceUrl(base.Get());
    LoadedMeshObject first(&node, nullptr), second(&node, nullptr);
    first.Load(file.data(), file.size());
    second.Load(file.data(), file.size());
    const std::string url = Resolved("file:///models/checker.bmp");
    ASSERT_EQ(m_world.images.requests.size(), 1u);
    EXPECT_EQ(m_world.images.requests[0].url, url);
    auto* resource
        = static_cast<UrlTextureResource*>(m_world.context.GetResourceCache().Find(url, 1));
    ASSERT_NE(resource, nullptr);
    RmTexture* texture = resource->GetTexture();
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->GetWidth(), 1);
    EXPECT_EQ(Texel(texture, 0, 0), 0xFFFFFFFFu);
    for (const LoadedMeshObject* mesh : { &first, &second }) {
        auto* builder = static_cast<RmMeshBuilder*>(mesh->GetLoadedObject());
        ASSERT_NE(builder, nullptr);
        EXPECT_EQ(builder->GetFaceTexture(0), texture);
    }
    // An ImageTexture of the same URL that comes and goes meanwhile leaves the load to the meshes.
    {
        const ImageTextureResource passing(&node, { "checker.bmp" }, ImageUse::ImageTexture);
        EXPECT_EQ(passing.GetShared(), resource);
    }
    m_world.images.Answer(url, test::MakeImage(32, 32, { 0xFF808080 }));
    EXPECT_EQ(resource->GetTexture(), texture);
    ASSERT_EQ(texture->GetWidth(), 32);
    EXPECT_EQ(Texel(texture, 5, 5), 0xFF808080u);
}

// With texture loading off, a URL's texture is made and kept for the world but never asked for,
// an image's as a mesh's, and its users show none.
TEST_F(TextureResourceTest, TexturesStayUnrequestedWithTextureLoadingOff)
{
    for (const bool loading : { true, false }) {
        SCOPED_TRACE(loading ? "loading on" : "loading off");
        test::SelectedContext world;
        RenderView view(nullptr, 8, 8, nullptr);
        view.SetTextureLoading(loading);
        view.SetSceneContext(&world.context);
        test::CountingNode node;
        RefPtr<Url> base(new Url("file:///models/square.x"));
        node.SetSourceUrl(base.Get());

        ImageTextureResource texture(&node, { "brick.png" }, ImageUse::ImageTexture);
        RmTexture* meshTexture = LoadMeshTexture("checker.bmp", &node);
        EXPECT_EQ(world.images.requests.size(), loading ? 2u : 0u);
        EXPECT_EQ(meshTexture != nullptr, loading);
        if (meshTexture)
            D3drmObjectRelease(meshTexture);
        const std::string brick = Resolved("file:///models/brick.png");
        ASSERT_NE(texture.GetShared(), nullptr);
        EXPECT_EQ(world.context.GetResourceCache().Find(brick, 1), texture.GetShared());
        world.images.Answer(brick, test::MakeImage(8, 8, { 0xFF0000FF }));
        EXPECT_EQ(texture.GetShared()->GetTexture() != nullptr, loading);
        EXPECT_EQ(node.updates, loading ? 1 : 0);
    }
}

// A texture flipped between two pictures, as a flip-book or a button's two states are (a url set
// again and again, each time a new resource): until the second picture has come the first stays
// shown, and from then on every frame shows the picture of its url at once. Each picture is asked
// for once; the one not shown stays in the cache, its bytes charged to the browser's account, and
// goes back to it when it is shown again. A picture no texture showed was dropped at the next
// pass: every flip asked for it again and showed nothing until it came.
TEST_F(TextureResourceTest, AFlippedTextureShowsAPictureAtEveryFrameAndAsksForEachOnce)
{
    RefPtr<BrowserAccount> account(new BrowserAccount);
    m_world.context.SetAccount(account.Get());
    ResourceCache& cache = m_world.context.GetResourceCache();
    test::CountingNode node;
    const std::string urls[] = { "file:///red.png", "file:///blue.png" };
    const uint32_t colours[] = { 0xFF0000FF, 0xFFFF0000 };
    std::unique_ptr<ImageTextureResource> texture;
    SetUrl(texture, &node, urls[0]);
    m_world.images.Answer(Resolved(urls[0]), test::MakeImage(16, 16, { colours[0] }));
    SetUrl(texture, &node, urls[1]);
    for (int frame = 0; frame < 3; ++frame) {
        m_world.context.UpdateFrame();
        EXPECT_EQ(ShownTexel(*texture), colours[0]) << "the last picture stays until the next";
    }
    const int updates = node.updates;
    m_world.images.Answer(Resolved(urls[1]), test::MakeImage(16, 16, { colours[1] }));
    EXPECT_EQ(ShownTexel(*texture), colours[1]);
    EXPECT_EQ(node.updates, updates + 1);

    for (int frame = 0; frame < 20; ++frame) {
        SCOPED_TRACE(frame);
        SetUrl(texture, &node, urls[frame % 2]);
        EXPECT_EQ(ShownTexel(*texture), colours[frame % 2]);
        m_world.context.UpdateFrame();
        EXPECT_EQ(cache.Count(), 2);
        EXPECT_GT(cache.GetKeptBytes(), 0);
        EXPECT_EQ(account->GetBytes(), cache.GetKeptBytes());
    }
    EXPECT_EQ(m_world.images.requests.size(), 2u);

    // Shown again, a picture is the world's, not the account's; with its world it goes.
    ImageTextureResource other(&node, { urls[0] }, ImageUse::ImageTexture);
    EXPECT_EQ(cache.GetKeptBytes(), 0);
    texture.reset();
    m_world.context.UpdateFrame();
    EXPECT_GT(account->GetBytes(), 0);
    m_world.context.Clear();
    EXPECT_EQ(account->GetBytes(), 0);
}

// A url set to ever new names that load, as a camera's picture refreshed under a query string:
// the pictures no texture shows stay within the cache's bound, the oldest going first, charged to
// the browser's account while they stay; none stays while the scripts have filled the account.
TEST_F(TextureResourceTest, PicturesNoTextureShowsStayWithinABoundChargedToTheBrowser)
{
    RefPtr<BrowserAccount> account(new BrowserAccount);
    m_world.context.SetAccount(account.Get());
    ResourceCache& cache = m_world.context.GetResourceCache();
    test::CountingNode node;
    std::unique_ptr<ImageTextureResource> texture;
    int names = 0;
    // Pictures of 256 x 256, the most a texture's takes: about 800 KB each with their texels.
    const auto showNext = [&] {
        const std::string name = "file:///camera.png?" + std::to_string(names);
        const uint32_t colour = 0xFF000000u + names++;
        SetUrl(texture, &node, name);
        m_world.images.Answer(Resolved(name), test::MakeImage(256, 256, { colour }));
        EXPECT_EQ(ShownTexel(*texture), colour);
        m_world.context.UpdateFrame();
    };

    const int64_t room = account->GetRoom();
    ASSERT_TRUE(account->TryCharge(room));
    for (int i = 0; i < 3; ++i)
        showNext();
    EXPECT_EQ(cache.GetKeptBytes(), 0);
    EXPECT_EQ(cache.Count(), 1);
    account->Refund(room);

    constexpr int kNames = 64;
    for (int n = 0; n < kNames; ++n) {
        SCOPED_TRACE(n);
        showNext();
        ASSERT_LE(cache.GetKeptBytes(), ResourceCache::kMaxKeptBytes);
        ASSERT_EQ(account->GetBytes(), cache.GetKeptBytes());
    }
    EXPECT_GT(cache.GetKeptBytes(), ResourceCache::kMaxKeptBytes / 2);
    EXPECT_LT(cache.Count(), kNames);
    EXPECT_EQ(cache.Find(Resolved("file:///camera.png?3"), 1), nullptr);
    EXPECT_NE(cache.Find(Resolved("file:///camera.png?" + std::to_string(names - 2)), 1), nullptr);
}

// Names that differ only in a number (a query string set in a loop) or only far from their end
// spread over the buckets: a lookup walks a chain of a few entries however many names there are.
// The cache's hash kept the last 32 characters and never set the low bit: 486 values for 100,000
// such names.
TEST(ResourceCacheTest, NamesDifferingInANumberSpreadOverTheBuckets)
{
    constexpr int kNames = 100000;
    constexpr size_t kBuckets = size_t { 1 } << 16;
    const ResourceCache cache;
    struct Case {
        std::string before;
        std::string after;
    };
    for (const Case& c : {
             Case { "http://host/never.wrl?", "" },
             { "file:///pictures/", "/" + std::string(48, 'x') + ".png" },
         }) {
        for (const uint8_t flag : { 0, 1 }) {
            SCOPED_TRACE(c.before + "N" + c.after + (flag ? ", resampled" : ""));
            std::unordered_set<size_t> hashes;
            std::vector<int> chains(kBuckets);
            int longest = 0;
            for (int n = 0; n < kNames; ++n) {
                const size_t hash = cache.Hash({ c.before + std::to_string(n) + c.after, flag });
                hashes.insert(hash);
                longest = std::max(longest, ++chains[hash % kBuckets]);
            }
            EXPECT_EQ(hashes.size(), size_t(kNames));
            // About one and a half names a bucket.
            EXPECT_LE(longest, 12);
        }
    }
    EXPECT_NE(cache.Hash({ "a.png", 0 }), cache.Hash({ "a.png", 1 }));
}

// A pass looks only at the textures let go since the last, however many the world holds: a url
// set in a loop beside thousands of textures costs each pass what the loop let go. Every such
// pass walked the whole cache.
TEST_F(TextureResourceTest, APassLooksOnlyAtTheTexturesLetGo)
{
    constexpr int kHeld = 5000;
    constexpr int kSetsAPass = 3;
    test::CountingNode node;
    std::vector<std::unique_ptr<ImageTextureResource>> held;
    for (int i = 0; i < kHeld; ++i) {
        held.push_back(std::make_unique<ImageTextureResource>(&node,
            std::vector<std::string> { "file:///held-" + std::to_string(i) + ".png" },
            ImageUse::ImageTexture));
    }
    ResourceCache& cache = m_world.context.GetResourceCache();
    EXPECT_EQ(cache.DropUnheld(), 0);
    std::unique_ptr<ImageTextureResource> looping;
    for (int pass = 0; pass < 10; ++pass) {
        SCOPED_TRACE(pass);
        for (int k = 0; k < kSetsAPass; ++k)
            SetUrl(looping, &node, "file:///loop-" + std::to_string(pass * kSetsAPass + k));
        // The names this pass left, and the last pass's name.
        EXPECT_EQ(cache.DropUnheld(), pass == 0 ? kSetsAPass - 1 : kSetsAPass);
        EXPECT_EQ(cache.Count(), kHeld + 1);
    }
}

} // namespace orbisk

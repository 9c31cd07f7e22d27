/*
 * Turns pictures into retained-mode textures and tells the nodes that use them when one changes. A
 * picture comes from the image source, a movie player or a node's own pixels; it is stored,
 * resized and keyed by CreateTexture, and the users are then updated. ImageTextureResource walks a
 * list of URLs through the resource cache, waiting on one shared resource at a time and moving on
 * when it fails. A texture reads the pixels of its image record, so an image must outlive the
 * texture made from it. Large pictures and one-bit bitmaps can also be cut into tiles.
 */
#include "render/TextureResource.h"

#include "core/ErrorReporter.h"
#include "core/MessageIds.h"
#include "core/Node.h"
#include "core/Url.h"
#include "platform/rm/RmTexture.h"
#include "render/D3drm.h"
#include "render/RenderErrors.h"
#include "render/RenderSceneContext.h"
#include "render/RenderView.h"
#include "render/TimeHelperNode.h"

#include <algorithm>
#include <cstring>

namespace orbisk {

namespace {

template <typename T> void RemoveFirst(std::vector<T*>& list, T* item)
{
    // One entry goes per call, because the same item can be listed twice: an ImageTextureResource
    // may hold one resource both as the picture shown before and as the one it waits for, and
    // gives up the two holds separately.
    auto found = std::find(list.begin(), list.end(), item);
    if (found != list.end())
        list.erase(found);
}

RmColor KeyColorOf(const ImageRecord& image)
{
    // Packed as 0xRRGGBB: red 255, green 128, blue 0 gives 0xFF8000.
    return (RmColor(image.keyColor.red) << 16) | (RmColor(image.keyColor.green) << 8)
        | RmColor(image.keyColor.blue);
}

bool TextureLoadingOn(RenderSceneContext* context)
{
    RenderView* view = context ? context->GetView() : nullptr;
    // Without a context or a view there is no setting to ask, and loading counts as on.
    return !view || view->GetSettings().textureLoading != 0;
}

// A texture made from an image, with the image's key colour transparent.
RmTexture* MakeTexture(ImageRecord& image)
{
    RmTexture* texture = D3drmCreateTexture(&image);
    if (texture && (image.flags & ImageRecord::kTransparentKey)) {
        D3drmTextureSetDecalTransparency(texture, 1);
        D3drmTextureSetDecalTransparentColor(texture, KeyColorOf(image));
    }
    return texture;
}

// Copies the part of an image that a tile covers into the tile, clipped at the image's edges.
void CopyIntoTile(const ImageRecord& image, int32_t x0, int32_t y0, ImageRecord& tile)
{
    const int32_t pixelSize = std::max(image.BytesPerPixel(), 1);
    // A tile 256 wide at x0 512 of an image 600 wide gets min(256, 88) = 88 pixels a row. The rest
    // of the tile is left as it was.
    const int32_t width = std::min(tile.width, image.width - x0);
    const int32_t height = std::min(tile.height, image.height - y0);
    if (width <= 0 || height <= 0 || !image.pixels || !tile.pixels)
        return;
    for (int32_t y = 0; y < height; ++y) {
        // The offsets are worked out in 64 bits, so a large row number times the stride does not
        // overflow an int.
        const auto* source = static_cast<const uint8_t*>(image.pixels)
            + int64_t(y0 + y) * image.stride + int64_t(x0) * pixelSize;
        auto* target = static_cast<uint8_t*>(tile.pixels) + int64_t(y) * tile.stride;
        std::memcpy(target, source, size_t(width) * pixelSize);
    }
}

// Two pictures whose pixels can replace each other byte for byte: true colour without a key
// colour, of one size, depth, row length, frame count and masks.
bool IsSameTrueColorLayout(const ImageRecord& a, const ImageRecord& b)
{
    // Palettes are ruled out because a byte copy of the pixels would leave the old colours in
    // place.
    const auto plain = [](const ImageRecord& image) {
        return image.trueColor && image.pixels && image.paletteCount == 0
            && !(image.flags & ImageRecord::kTransparentKey);
    };
    return plain(a) && plain(b) && a.width == b.width && a.height == b.height && a.depth == b.depth
        && a.stride == b.stride && a.frameCount == b.frameCount && a.redMask == b.redMask
        && a.greenMask == b.greenMask && a.blueMask == b.blueMask && a.alphaMask == b.alphaMask
        && ImageRecord::PixelBytes(a.stride, a.TotalRows()) > 0;
}

int32_t DivideRoundUp(int32_t value, int32_t divisor)
{
    // 600 pixels in tiles of 256 give (600 + 255) / 256 = 3. A divisor of zero or less gives 0,
    // which the callers take as nothing to split.
    return divisor > 0 ? (value + divisor - 1) / divisor : 0;
}

} // namespace

TextureResource::TextureResource(bool resample, Animation animation)
    : m_animation(animation)
    , m_resample(resample)
{
}

TextureResource::~TextureResource()
{
    // The helper is counted and was given a pointer to this resource, so another holder could keep
    // it beyond this point.
    if (m_timeHelper)
        m_timeHelper->Forget();
    // The texture goes before the image whose pixels it reads.
    ReleaseTexture();
    m_image.reset();
}

RmTexture* TextureResource::GetTexture() const
{
    return static_cast<RmTexture*>(GetRmObject());
}

void TextureResource::ReleaseTexture()
{
    ReleaseRmObject();
}

void TextureResource::AddUser(Node* node)
{
    // The newest user goes to the front. Duplicates are kept, so each AddUser needs its own
    // RemoveUser.
    if (node)
        m_users.insert(m_users.begin(), node);
}

void TextureResource::RemoveUser(Node* node)
{
    RemoveFirst(m_users, node);
}

int32_t TextureResource::NotifyUsers()
{
    // The base CreateTexture needs an image already held; this helps a resource that can build one
    // itself, as from stored pixels. The result is 1 when there is still no image and 0 once the
    // users were updated.
    if (!m_image)
        CreateTexture();
    if (!m_image)
        return 1;
    // An update may add or remove users.
    std::vector<Node*> users = m_users;
    for (Node* user : users)
        user->Update();
    return 0;
}

void TextureResource::CreateTexture()
{
    if (!m_image)
        return;
    // Resizing may replace the record, so it comes before the steps that take pixels, stride or
    // key colour from it.
    if (m_resample)
        m_image = ImageRecord::ResizeToSquarePowerOfTwo(std::move(m_image));
    m_image->SetRandomKeyColor();
    if (m_animation == Animation::kImage) {
        m_frameCount = std::max(m_image->frameCount, 1);
        // The frames lie one after another in the pixel block. With a stride of 256 and a height
        // of 64 a frame takes 16384 bytes, and frame 2 starts at byte 32768. The start is
        // remembered because stepping moves the image's own pixel pointer.
        m_frameStride = int64_t(m_image->stride) * m_image->height;
        m_firstFrame = m_image->pixels;
        m_currentFrame = 0;
        if (!m_timeHelper)
            m_timeHelper = RefPtr<TimeHelperNode>(new TimeHelperNode(this));
    }
    // On failure the image is kept although there is no texture.
    if (!MakeTextureOf(*m_image))
        return;
    m_image->MoveKeyColorToIndexZero();
}

bool TextureResource::MakeTextureOf(ImageRecord& image)
{
    // The old texture is let go before the new one is tried, so a failure leaves the resource with
    // none.
    ReleaseTexture();
    RmTexture* texture = MakeTexture(image);
    if (!texture)
        return false;
    AttachRmObject(texture);
    return true;
}

void TextureResource::StepAnimation(uint64_t nowMs)
{
    if (!m_image || !(m_image->flags & ImageRecord::kAnimated) || m_frameCount < 1 || !m_firstFrame
        || !IsShown())
        return;
    auto now = static_cast<int64_t>(nowMs);
    // The delay counts in units of 10 ms: a delay of 5 holds a frame for 50 ms. A last step of -1
    // means none was made yet, so the first goes at once, and a delay of 0 steps on each call.
    if (m_image->delay > 0 && m_lastStep != -1 && now - m_lastStep < int64_t(m_image->delay) * 10)
        return;
    m_lastStep = now;
    // The current frame is shown first and the counter moved afterwards, so three frames run 0, 1,
    // 2, 0. No pixels are copied; the record just points further into its block.
    m_image->pixels = static_cast<uint8_t*>(m_firstFrame) + m_frameStride * m_currentFrame;
    if (++m_currentFrame >= m_frameCount)
        m_currentFrame = 0;
    if (RmTexture* texture = GetTexture())
        D3drmTextureChanged(texture, 1, m_image->trueColor);
    if (RenderSceneContext* context = RenderSceneContext::Current())
        context->MarkDirty();
}

void TextureDecodeCookie::Deliver(ImagePtr record, bool moreData)
{
    // A cookie can outlast its resource or be replaced by a newer one. A picture that then comes
    // late is freed with the parameter.
    if (m_resource)
        m_resource->OnData(std::move(record), moreData);
}

UrlTextureResource::UrlTextureResource(std::string url, bool resample, Animation animation)
    : TextureResource(resample, animation)
    , m_url(std::move(url))
{
}

UrlTextureResource::~UrlTextureResource()
{
    if (m_cookie)
        m_cookie->Forget();
    // The waiters hold plain pointers to this resource. ForgetShared just clears them and does not
    // touch the list, so it can be walked directly.
    for (ImageTextureResource* waiter : m_waiters)
        waiter->ForgetShared(this);
}

bool UrlTextureResource::IsIntensity() const
{
    const ImageRecord* image = GetImage();
    if (!image)
        return false;
    if (image->flags & ImageRecord::kGreyOnly)
        return true;
    // A palettised picture counts only with the grey flag, since its depth is that of the index
    // and says nothing of its colours.
    if (!image->trueColor)
        return false;
    return image->depth == 8 || image->depth == 16;
}

void UrlTextureResource::RequestLoad()
{
    if (m_url.empty())
        return;
    RenderSceneContext* context = RenderSceneContext::Current();
    ImageSource* source = context ? context->GetImageSource() : nullptr;
    if (!source)
        return;
    // A second request cuts off the first, so a late answer to the old one cannot replace the
    // newer picture.
    if (m_cookie)
        m_cookie->Forget();
    m_cookie
        = RefPtr<TextureDecodeCookie>(new TextureDecodeCookie(this, context->GetInstanceSerial()));
    // The load is started, and the cookie stored, before the request, because the source may
    // answer from within RequestImage and OnData then ends the load.
    m_load.Start(m_url);
    source->RequestImage(m_url, m_cookie.Get());
}

void UrlTextureResource::OnData(ImagePtr record, bool moreData)
{
    SetFinal(!moreData);
    if (!moreData)
        m_load.End();
    // A null record means failure. The flag stays set, so ImageTextureResource::Load passes over
    // this resource from then on.
    if (!record) {
        m_failed = true;
        NotifyWaiters(false);
        NoteIfUnheld();
        return;
    }
    // The waiters come before the image is stored: they make their nodes users here, and
    // NotifyUsers below then reaches those nodes too.
    NotifyWaiters(true);
    // Set before CreateTexture, which sets up the frames according to it.
    if (record->flags & ImageRecord::kAnimated)
        SetAnimation(Animation::kImage);
    if (record.get() == GetImage()) {
        // The record is the one already held.
        record.release();
        if (RmTexture* texture = GetTexture())
            D3drmTextureChanged(texture, 1, GetImage()->trueColor);
        if (!IsResampled())
            NotifyUsers();
        return;
    }
    // The old image is held until the function returns, as the old texture may read it until
    // CreateTexture has dealt with that texture.
    ImagePtr previous = TakeImage();
    SetImage(std::move(record));
    CreateTexture();
    NotifyUsers();
}

void UrlTextureResource::AddWaiter(ImageTextureResource* waiter)
{
    if (!waiter)
        return;
    m_waiters.push_back(waiter);
    // A resource the cache had noted as let go is in use again.
    if (m_cache)
        m_cache->TakeBack(*this);
}

void UrlTextureResource::RemoveWaiter(ImageTextureResource* waiter)
{
    RemoveFirst(m_waiters, waiter);
    // Nobody waits for the image any more (a texture whose url changed again): its load is let
    // go, and asked for anew by the next user.
    if (m_waiters.empty() && m_pending && m_cookie && !IsWantedWithoutWaiters()) {
        m_cookie->Forget();
        m_cookie = nullptr;
        // OnData would have ended the load, but the forgotten cookie no longer reaches it.
        m_load.End();
    }
    NoteIfUnheld();
}

bool UrlTextureResource::IsHeld() const
{
    // Waiters stay listed after success, so an ImageTextureResource holds the resource until it
    // goes or moves on, apart from its node being a user.
    return !m_waiters.empty() || !GetUsers().empty() || IsWantedWithoutWaiters();
}

void UrlTextureResource::NoteIfUnheld()
{
    if (m_cache && !IsHeld())
        m_cache->NoteLetGo(*this);
}

void UrlTextureResource::NotifyWaiters(bool success)
{
    // The first answer settles the wait; later deliveries of a picture arriving in parts stop
    // here.
    if (!m_pending)
        return;
    m_pending = false;
    // A waiter that fails moves on to its next URL, which may add waiters here.
    std::vector<ImageTextureResource*> waiters = m_waiters;
    // Cleared before the calls, so that waiters added during them stay listed.
    if (!success)
        m_waiters.clear();
    for (ImageTextureResource* waiter : waiters)
        waiter->OnTextureReady(success);
}

MeshTextureResource::MeshTextureResource(std::string url)
    : UrlTextureResource(std::move(url), true)
{
}

void MeshTextureResource::RequestLoad()
{
    if (GetUrl().empty())
        return;
    // LoadMeshTexture hands out the texture right after this call, before the picture need have
    // arrived. A white 1x1 texture gives the mesh something to hold, and m_blank keeps its pixels
    // alive. It comes before the request because an immediate answer is put into this same
    // texture.
    if (!GetTexture()) {
        constexpr int32_t kWhite = 0xFFFFFF;
        m_blank = AllocImageBuffer(1, 1, 3, &kWhite, 1);
        if (RmTexture* texture = m_blank ? D3drmCreateTexture(m_blank.get()) : nullptr)
            AttachRmObject(texture);
    }
    UrlTextureResource::RequestLoad();
}

bool MeshTextureResource::MakeTextureOf(ImageRecord& image)
{
    RmTexture* texture = GetTexture();
    if (!texture)
        return TextureResource::MakeTextureOf(image);
    // The mesh holds a reference to this very texture, so the picture is exchanged inside it; a
    // new texture object would not reach the mesh.
    if (!RmSucceeded(D3drmTextureSetImage(texture, &image)))
        return false;
    const bool keyed = image.flags & ImageRecord::kTransparentKey;
    // Set both ways, because the picture before may have had a key colour where this one has none.
    D3drmTextureSetDecalTransparency(texture, keyed ? 1 : 0);
    if (keyed)
        D3drmTextureSetDecalTransparentColor(texture, KeyColorOf(image));
    return true;
}

MovieTextureResource::MovieTextureResource(std::string url, bool resample)
    : UrlTextureResource(std::move(url), resample, Animation::kMovie)
{
}

void MovieTextureResource::SetFrame(ImagePtr record)
{
    if (!record)
        return;
    auto paletteBytes = [](const ImageRecord& image) {
        return image.palette && image.paletteCount > 0
            ? size_t(image.paletteCount) * sizeof(RmPaletteEntry)
            : size_t(0);
    };
    // The player changed the held record in place. Ownership is given up first, as the resource
    // has it already.
    if (record.get() == GetImage()) {
        record.release();
        ImageRecord& image = *GetImage();
        bool paletteChanged = false;
        if (size_t bytes = paletteBytes(image)) {
            // A copy of the last palette is compared byte for byte, so that the texture is told of
            // changed colours when they did change.
            paletteChanged = m_palette.size() != bytes
                || std::memcmp(m_palette.data(), image.palette, bytes) != 0;
            if (paletteChanged)
                m_palette.assign(reinterpret_cast<const uint8_t*>(image.palette),
                    reinterpret_cast<const uint8_t*>(image.palette) + bytes);
        }
        if (RmTexture* texture = GetTexture())
            D3drmTextureChanged(texture, 1, image.trueColor || paletteChanged);
        return;
    }
    // The player posts every picture as a record of its own: one of the same true-colour layout
    // is copied into the texture's image, so the texture is changed rather than made anew.
    ImageRecord* current = GetImage();
    RmTexture* texture = GetTexture();
    if (current && texture && IsSameTrueColorLayout(*current, *record)) {
        std::memcpy(current->pixels, record->pixels,
            ImageRecord::PixelBytes(current->stride, current->TotalRows()));
        D3drmTextureChanged(texture, 1, 1);
        return;
    }
    // A record of another layout replaces the image. Its palette is remembered for comparison with
    // later pictures delivered in the same record.
    m_palette.clear();
    if (size_t bytes = paletteBytes(*record))
        m_palette.assign(reinterpret_cast<const uint8_t*>(record->palette),
            reinterpret_cast<const uint8_t*>(record->palette) + bytes);
    // Keeps the old pixels until CreateTexture has released the texture that reads them.
    ImagePtr previous = TakeImage();
    SetImage(std::move(record));
    CreateTexture();
    // The colour limit belongs to the texture object, so it is set again on each new one.
    if (RmTexture* texture = GetTexture())
        D3drmTextureSetColors(texture, 256);
    NotifyUsers();
}

// Null pixels give an empty list whatever pixelCount says, and CreateTexture then makes no image.
PixelTextureResource::PixelTextureResource(int32_t width, int32_t height, int32_t components,
    const int32_t* pixels, size_t pixelCount, bool resample)
    : TextureResource(resample)
    , m_width(width)
    , m_height(height)
    , m_components(components)
    , m_pixels(pixels, pixels + (pixels ? pixelCount : 0))
{
}

void PixelTextureResource::CreateTexture()
{
    if (m_width > 0 && m_height > 0 && m_components >= 1 && m_components <= 4
        && !m_pixels.empty()) {
        TextureResource::SetImage(
            AllocImageBuffer(m_width, m_height, m_components, m_pixels.data(), m_pixels.size()));
        TextureResource::CreateTexture();
    } else {
        // A shape that cannot be drawn drops the image instead of leaving the former one in place.
        TextureResource::SetImage(nullptr);
    }
}

// Returns 1 when the shape changed and the texture was released and built again, 0 when the shape
// is the same. With an image held, the same shape is copied into it, which keeps the texture
// object.
int32_t PixelTextureResource::SetImage(
    int32_t width, int32_t height, int32_t components, const int32_t* pixels, size_t pixelCount)
{
    bool sameShape = width == m_width && height == m_height && components == m_components;
    m_pixels.assign(pixels, pixels + (pixels ? pixelCount : 0));
    if (sameShape && GetImage()) {
        ImagePtr fresh
            = AllocImageBuffer(width, height, components, m_pixels.data(), m_pixels.size());
        // The held image went through the same resizing, so the new one must too before stride and
        // height can be compared.
        if (fresh && IsResampled())
            fresh = ImageRecord::ResizeToSquarePowerOfTwo(std::move(fresh));
        ImageRecord& image = *GetImage();
        if (fresh && fresh->stride == image.stride && fresh->height == image.height && image.pixels
            && fresh->pixels) {
            std::memcpy(image.pixels, fresh->pixels, size_t(image.height) * image.stride);
            // The key colour is chosen again for the new pixels, and the texture must then be
            // given the same one.
            image.SetRandomKeyColor();
            if (RmTexture* texture = GetTexture()) {
                if (image.flags & ImageRecord::kTransparentKey) {
                    D3drmTextureSetDecalTransparency(texture, 1);
                    D3drmTextureSetDecalTransparentColor(texture, KeyColorOf(image));
                }
                D3drmTextureChanged(texture, 1, image.trueColor);
            }
        }
        return 0;
    }
    // No image exists yet; the stored pixels wait for the next CreateTexture.
    if (sameShape)
        return 0;
    // The texture is released before CreateTexture replaces the image under it.
    ReleaseTexture();
    m_width = width;
    m_height = height;
    m_components = components;
    CreateTexture();
    return 1;
}

ImageTextureResource::ImageTextureResource(
    Node* user, std::vector<std::string> urls, ImageUse use, UrlTextureResource* shownBefore)
    : RenderObject(user)
    , m_user(user)
    , m_urls(std::move(urls))
    , m_use(use)
{
    // Held as a wait of its own, so that the world's cache keeps it while it is shown.
    if (shownBefore && shownBefore->GetTexture()) {
        m_shownBefore = shownBefore;
        shownBefore->AddWaiter(this);
        shownBefore->AddUser(m_user);
    }
    // Comes last, because a cached picture can be ready within the call, which then lets go of the
    // one shown before.
    Load();
}

ImageTextureResource::~ImageTextureResource()
{
    LetGoOfShownBefore();
    // The user goes first: letting go of the last wait tells the world's cache whether anything
    // still holds the image.
    if (m_shared) {
        m_shared->RemoveUser(m_user);
        m_shared->RemoveWaiter(this);
    }
}

void ImageTextureResource::ForgetShared(const UrlTextureResource* shared)
{
    // Both pointers are compared, since one resource may be in both roles.
    if (m_shared == shared)
        m_shared = nullptr;
    if (m_shownBefore == shared)
        m_shownBefore = nullptr;
}

void ImageTextureResource::LetGoOfShownBefore()
{
    // The pointer is cleared first, so a call that comes back here finds nothing left to release.
    // The user goes before the wait because RemoveWaiter is what tells the cache.
    if (UrlTextureResource* shown = std::exchange(m_shownBefore, nullptr)) {
        shown->RemoveUser(m_user);
        shown->RemoveWaiter(this);
    }
}

void ImageTextureResource::Load()
{
    RenderSceneContext* context = RenderSceneContext::Current();
    if (m_urls.empty() || !context)
        return;
    Url* base = m_user ? m_user->GetSourceUrl() : nullptr;
    const bool resample = m_use == ImageUse::ImageTexture;
    // The flag is part of the cache key, so one URL can be held both resized, for an ImageTexture,
    // and unchanged, for other uses.
    const uint8_t flag = resample ? 1 : 0;
    ResourceCache& cache = context->GetResourceCache();
    // m_index keeps its value between calls: when the first of three URLs fails later on,
    // OnTextureReady raises it to 1 and the search goes on with the second.
    for (; m_index < static_cast<int32_t>(m_urls.size()); ++m_index) {
        Url resolved(m_urls[m_index], base);
        std::string key = resolved.GetText() ? resolved.GetText() : "";
        UrlTextureResource* shared = cache.Find(key, flag);
        if (!shared) {
            shared = new UrlTextureResource(key, resample);
            // Inserted before it is asked, as a failure may come at once and is passed on to the
            // cache.
            cache.Insert(key, flag, shared);
            if (TextureLoadingOn(context))
                shared->RequestLoad();
        } else if (shared->IsPending() && !shared->IsAsked() && TextureLoadingOn(context)) {
            // Held by the cache but not being loaded, for instance because loading was off when it
            // was made or its last waiter left.
            shared->RequestLoad();
        }
        // Failed before, or at once when asked.
        if (shared->HasFailed())
            continue;
        // Set before the calls below, since OnTextureReady makes the node a user through it.
        m_shared = shared;
        shared->AddWaiter(this);
        // A resource that arrived before this user came makes it a user at once.
        if (!shared->IsPending())
            OnTextureReady(true);
        return;
    }
    // Reached when no URL is left to try. The message names the first of them.
    LetGoOfShownBefore();
    ReportNodeMessage(m_user, kSeverityError | kSeverityBringUp,
        m_use == ImageUse::BackgroundFace ? kMsgCannotLoadBackground : kMsgCannotLoadImageTexture,
        { m_urls.front() });
}

void ImageTextureResource::OnTextureReady(bool success)
{
    if (success) {
        // The node becomes a user of the new picture before the old one is let go.
        if (m_shared)
            m_shared->AddUser(m_user);
        LetGoOfShownBefore();
        return;
    }
    if (m_shared)
        m_shared->RemoveWaiter(this);
    m_shared = nullptr;
    ++m_index;
    // Load passes over immediate failures in its own loop and does not call back with false, so a
    // run of bad URLs does not nest calls.
    Load();
    // The failed resource goes at the cache's next pass, the picture shown before too when no URL
    // could be had: an ImageTexture's Appearances look again at what it shows.
    if (m_use == ImageUse::ImageTexture && m_user)
        m_user->Update();
}

TiledTexture::~TiledTexture()
{
    for (Tile& tile : tiles) {
        // The texture goes before the image it reads.
        D3drmObjectRelease(tile.texture);
        tile.image.reset();
    }
}

// The image must have the size and pixel format that Split was given: the grid, strides and
// palettes of the tiles are not worked out again.
void TiledTexture::Refresh(const ImageRecord& image)
{
    for (int32_t r = 0; r < rows; ++r) {
        for (int32_t c = 0; c < columns; ++c) {
            Tile& tile = tiles[size_t(r) * columns + c];
            if (!tile.image)
                continue;
            CopyIntoTile(image, c * tileWidth, r * tileHeight, *tile.image);
            if (tile.texture)
                D3drmTextureChanged(tile.texture, 1, tile.image->trueColor);
        }
    }
}

std::unique_ptr<TiledTexture> TileLayout::Split(const ImageRecord& image) const
{
    auto tiled = std::make_unique<TiledTexture>();
    tiled->imageWidth = image.width;
    tiled->imageHeight = image.height;
    tiled->tileWidth = tileWidth;
    tiled->tileHeight = tileHeight;
    // An image of 600 by 300 in tiles of 256 by 256 gives 2 rows and 3 columns, so 6 tiles.
    tiled->rows = DivideRoundUp(image.height, tileHeight);
    tiled->columns = DivideRoundUp(image.width, tileWidth);
    const int32_t pixelSize = image.BytesPerPixel();
    if (tiled->rows <= 0 || tiled->columns <= 0 || pixelSize <= 0)
        return tiled;
    const bool palettised = image.palette && image.paletteCount > 0;
    const size_t paletteBytes
        = palettised ? size_t(std::min(image.paletteCount, 256)) * sizeof(RmPaletteEntry) : 0;
    // One block holds a tile's pixels and then its palette: at 256 by 256 with one byte a pixel,
    // the palette starts at byte 65536.
    const size_t pixelBytes = size_t(tileWidth) * pixelSize * tileHeight;
    tiled->tiles.resize(size_t(tiled->rows) * tiled->columns);
    for (int32_t r = 0; r < tiled->rows; ++r) {
        for (int32_t c = 0; c < tiled->columns; ++c) {
            TiledTexture::Tile& tile = tiled->tiles[size_t(r) * tiled->columns + c];
            tile.image = ImageRecord::Allocate(pixelBytes + paletteBytes);
            // A tile without memory stays empty and the others are still made.
            if (!tile.image)
                continue;
            ImageRecord& t = *tile.image;
            t.width = tileWidth;
            t.height = tileHeight;
            t.depth = image.depth;
            t.trueColor = image.trueColor;
            t.stride = tileWidth * pixelSize;
            t.pixels = t.Data();
            t.redMask = image.redMask;
            t.greenMask = image.greenMask;
            t.blueMask = image.blueMask;
            t.alphaMask = image.alphaMask;
            // A tile holds a single frame, so it must not pass for an animated image.
            t.flags = image.flags & ~uint32_t(ImageRecord::kAnimated);
            t.keyColor = image.keyColor;
            if (palettised) {
                t.palette = reinterpret_cast<RmPaletteEntry*>(t.Data() + pixelBytes);
                t.paletteCount = std::min(image.paletteCount, 256);
                std::memcpy(t.palette, image.palette, paletteBytes);
            }
            CopyIntoTile(image, c * tileWidth, r * tileHeight, t);
            tile.texture = MakeTexture(t);
        }
    }
    return tiled;
}

std::unique_ptr<TiledTexture> TileLayout::SplitBitmap(
    const MonoBitmap& bitmap, float red, float green, float blue) const
{
    auto tiled = std::make_unique<TiledTexture>();
    tiled->imageWidth = bitmap.width;
    tiled->imageHeight = bitmap.height;
    tiled->tileWidth = tileWidth;
    tiled->tileHeight = tileHeight;
    tiled->rows = DivideRoundUp(bitmap.height, tileHeight);
    tiled->columns = DivideRoundUp(bitmap.width, tileWidth);
    // A line must have room for its bits: a width of 10 needs (10 + 7) / 8 = 2 bytes.
    if (tiled->rows <= 0 || tiled->columns <= 0 || !bitmap.bits
        || bitmap.bytesPerLine < (bitmap.width + 7) / 8)
        return tiled;
    auto byteOf = [](float component) {
        return static_cast<uint8_t>(std::clamp(component, 0.0f, 1.0f) * 255);
    };
    // One threshold decides both the background and which colour is keyed out.
    const bool bright = red >= 0.5f || green >= 0.5f || blue >= 0.5f;
    // The background cannot equal the drawn colour: a bright colour has a component of at least
    // 127 and so is not black, and a dark one has none at 255 and so is not white.
    const RmPaletteEntry background
        = bright ? RmPaletteEntry { 0, 0, 0, 0 } : RmPaletteEntry { 255, 255, 255, 0 };
    // Rows are rounded up to 4 bytes: a width of 30 gives a stride of 32.
    const int32_t stride = (tileWidth + 3) & ~3;
    const size_t pixelBytes = size_t(stride) * tileHeight;
    tiled->tiles.resize(size_t(tiled->rows) * tiled->columns);
    for (int32_t r = 0; r < tiled->rows; ++r) {
        for (int32_t c = 0; c < tiled->columns; ++c) {
            TiledTexture::Tile& tile = tiled->tiles[size_t(r) * tiled->columns + c];
            tile.image = ImageRecord::Allocate(pixelBytes + 256 * sizeof(RmPaletteEntry));
            if (!tile.image)
                continue;
            ImageRecord& t = *tile.image;
            t.width = tileWidth;
            t.height = tileHeight;
            t.depth = 8;
            t.trueColor = 0;
            t.stride = stride;
            t.pixels = t.Data();
            t.redMask = t.greenMask = t.blueMask = 255;
            t.paletteCount = 256;
            t.palette = reinterpret_cast<RmPaletteEntry*>(t.Data() + pixelBytes);
            t.palette[0] = background;
            t.palette[1] = RmPaletteEntry { byteOf(red), byteOf(green), byteOf(blue), 0 };
            for (int32_t y = 0; y < tileHeight; ++y) {
                int32_t sourceY = r * tileHeight + y;
                if (sourceY >= bitmap.height)
                    break;
                const uint8_t* row = bitmap.bits + int64_t(sourceY) * bitmap.bytesPerLine;
                uint8_t* target = static_cast<uint8_t*>(t.pixels) + int64_t(y) * stride;
                for (int32_t x = 0; x < tileWidth; ++x) {
                    int32_t sourceX = c * tileWidth + x;
                    if (sourceX >= bitmap.width)
                        break;
                    // The highest bit is the leftmost pixel: x 10 is in byte 1, shifted right by
                    // 5. The result, 0 or 1, is the palette index for background or drawn colour.
                    target[x] = (row[sourceX / 8] >> (7 - sourceX % 8)) & 1;
                }
            }
            tile.texture = D3drmCreateTexture(&t);
            if (tile.texture) {
                // Must match palette entry 0, or the background would be drawn.
                D3drmTextureSetDecalTransparentColor(
                    tile.texture, bright ? RmColor(0) : RmColor(0xFFFFFF));
                D3drmTextureSetDecalTransparency(tile.texture, 1);
            }
        }
    }
    return tiled;
}

RmTexture* LoadMeshTexture(const char* name, Node* meshNode)
{
    RenderSceneContext* context = RenderSceneContext::Current();
    if (!name || !*name || !context)
        return nullptr;
    Url* base = meshNode ? meshNode->GetSourceUrl() : nullptr;
    Url resolved(name, base);
    std::string key = resolved.GetText() ? resolved.GetText() : "";
    ResourceCache& cache = context->GetResourceCache();
    // The same flag as for an ImageTexture, so a mesh may find a resource made for one. That
    // resource has no blank texture, and the result is null while its picture is pending.
    UrlTextureResource* resource = cache.Find(key, 1);
    if (!resource) {
        resource = new MeshTextureResource(key);
        cache.Insert(key, 1, resource);
        // With loading off the new resource gets no blank texture either, and the mesh gets null.
        if (TextureLoadingOn(context))
            resource->RequestLoad();
    }
    RmTexture* texture = resource->HasFailed() ? nullptr : resource->GetTexture();
    // The loader takes a reference of its own.
    if (texture)
        D3drmObjectAddRef(texture);
    return texture;
}

} // namespace orbisk

#pragma once

#include "core/HeldBytes.h"
#include "core/RenderObject.h"
#include "loading/ImageRecord.h"
#include "platform/sys/RefPtr.h"
#include "runtime/MwObject.h"
#include "runtime/WorldState.h"

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

namespace orbisk {

class ImageTextureResource;
class RenderSceneContext;
class ResourceCache;
class RmTexture;
class TimeHelperNode;
class UrlTextureResource;

// A decoded image turned into a retained-mode texture and kept up to date while a download fills
// it, an animated image steps through its frames, a movie plays or a PixelTexture changes. The
// nodes that show it are its users and are updated when it changes. Browser thread.
class TextureResource : public RenderObject {
public:
    enum class Animation { kStill = 0, kImage = 1, kMovie = 2 };

    explicit TextureResource(bool resample, Animation animation = Animation::kStill);
    ~TextureResource() override;

    RmTexture* GetTexture() const;
    ImageRecord* GetImage() const { return m_image.get(); }
    bool IsResampled() const { return m_resample; }
    // The decoder's last reply has arrived.
    bool IsFinal() const { return m_final; }
    Animation GetAnimation() const { return m_animation; }
    int32_t GetCurrentFrame() const { return m_currentFrame; }

    void AddUser(Node* node);
    void RemoveUser(Node* node);
    const std::vector<Node*>& GetUsers() const { return m_users; }
    // Updates every user; 1 when there is still no image, else 0.
    int32_t NotifyUsers();

    // A grey image: the geometry colours it with the material.
    virtual bool IsIntensity() const = 0;
    // A new texture from the image.
    virtual void CreateTexture();
    // The next frame of an animated image, unless its delay has not passed since the last step;
    // nowMs is the scene clock in milliseconds. Its TimeHelperNode calls it once per frame time.
    void StepAnimation(uint64_t nowMs);

protected:
    void SetImage(ImagePtr image) { m_image = std::move(image); }
    ImagePtr TakeImage() { return std::move(m_image); }
    // Makes the texture anew from the image; false when it cannot be made.
    virtual bool MakeTextureOf(ImageRecord& image);
    void SetAnimation(Animation animation) { m_animation = animation; }
    void SetFinal(bool final) { m_final = final; }
    void ReleaseTexture();
    // Whether anything shows the image: one that nothing shows steps no frames.
    virtual bool IsShown() const { return true; }

private:
    ImagePtr m_image;
    std::vector<Node*> m_users;
    Animation m_animation;
    bool m_resample;
    bool m_final = false;
    int32_t m_frameCount = 0;
    int64_t m_frameStride = 0;
    int32_t m_currentFrame = 0;
    void* m_firstFrame = nullptr;
    int64_t m_lastStep = -1;
    // Ticks an animated image on its world's clock, once one was made.
    RefPtr<TimeHelperNode> m_timeHelper;
};

// The request behind an image decode: its reply reaches the resource only while both live, the
// browser is still the same instance and the resource did not go with its world.
class TextureDecodeCookie final : public MwObject {
    ORBISK_TYPE(TextureDecodeCookie, MwObject)
public:
    TextureDecodeCookie(UrlTextureResource* resource, int64_t instanceSerial)
        : m_resource(resource)
        , m_instanceSerial(instanceSerial)
    {
    }

    // Browser thread.
    UrlTextureResource* GetResource() const { return m_resource; }
    int64_t GetInstanceSerial() const { return m_instanceSerial; }
    // The resource asked again or went: the load is wanted no more.
    void Forget()
    {
        m_resource = nullptr;
        m_want->LetGo();
    }
    const RefPtr<LoadWant>& GetWant() const { return m_want; }
    // Hands a reply to the resource while it lives; dropped otherwise.
    void Deliver(ImagePtr record, bool moreData);

private:
    UrlTextureResource* m_resource;
    int64_t m_instanceSerial;
    RefPtr<LoadWant> m_want { new LoadWant };
};

// Where a browser's texture images come from. The loading side fills it; requests answer later
// through TextureDecodeCookie::Deliver on the browser thread, in order, with partial replies
// before a final one and no record for a failure.
class ImageSource {
public:
    virtual void RequestImage(const std::string& url, TextureDecodeCookie* cookie) = 0;

protected:
    ~ImageSource() = default;
};

// An image named by URL, shared by every user of that URL (and resample flag) in the world
// through the scene context's resource cache. Pending until the first reply; a failed one stays
// failed and later users skip it.
class UrlTextureResource : public TextureResource {
public:
    UrlTextureResource(std::string url, bool resample, Animation animation = Animation::kStill);
    ~UrlTextureResource() override;

    const std::string& GetUrl() const { return m_url; }
    bool HasFailed() const { return m_failed; }
    bool IsPending() const { return m_pending; }
    // A load is on its way for it.
    bool IsAsked() const { return m_cookie != nullptr; }

    bool IsIntensity() const override;
    virtual void RequestLoad();
    // A reply of the decoder: a record (or the same one again) and whether more follows; no
    // record means the load failed.
    void OnData(ImagePtr record, bool moreData);

    void AddWaiter(ImageTextureResource* waiter);
    // A waiter that goes, or moves on from a failed load.
    void RemoveWaiter(ImageTextureResource* waiter);
    void NotifyWaiters(bool success);
    // Whether anything but the world's cache holds it: a texture that waits for it or shows it,
    // or a want without waiters. The cache learns of one without at once and decides at its next
    // pass (ResourceCache::DropUnheld): a picture that came stays a while for its url's return,
    // the rest goes, so that a URL never answered, or one that failed, is asked for anew by the
    // next texture that names it.
    bool IsHeld() const;

protected:
    // Whether the image is wanted while no waiter waits for it (another's texture shows it).
    virtual bool IsWantedWithoutWaiters() const { return false; }
    bool IsShown() const override { return !m_kept; }

private:
    friend class ResourceCache;

    std::string m_url;
    bool m_failed = false;
    bool m_pending = true;
    std::vector<ImageTextureResource*> m_waiters;
    RefPtr<TextureDecodeCookie> m_cookie;
    void NoteIfUnheld();
    // The world waits for the image from its request to its final reply.
    PendingLoad m_load;
    // The cache that owns it, from its insertion, and its place there.
    ResourceCache* m_cache = nullptr;
    bool m_letGo = false;
    bool m_kept = false;
    std::list<UrlTextureResource*>::iterator m_keptAt;
    HeldBytes m_keptBytes;
};

// A texture named inside a .x file. The meshes take it at once, a blank one (white, which leaves
// their colours as they are) that shows the picture when it comes: its load is asked for as an
// ImageTexture's is.
class MeshTextureResource final : public UrlTextureResource {
public:
    explicit MeshTextureResource(std::string url);
    void RequestLoad() override;

protected:
    // The picture goes into the texture the meshes hold, which want it whoever else waits: they
    // hold it for the world's life, loaded or failed.
    bool MakeTextureOf(ImageRecord& image) override;
    bool IsWantedWithoutWaiters() const override { return true; }

private:
    // What the texture shows until the picture comes, or for good when it cannot be had.
    ImagePtr m_blank;
};

// The frames of a movie, each replacing the texture's pixels.
class MovieTextureResource final : public UrlTextureResource {
public:
    MovieTextureResource(std::string url, bool resample);
    // A frame from the player: the same record refreshed in place, or a new one.
    void SetFrame(ImagePtr record);

private:
    std::vector<uint8_t> m_palette;
};

// A PixelTexture's SFImage.
class PixelTextureResource final : public TextureResource {
public:
    PixelTextureResource(int32_t width, int32_t height, int32_t components, const int32_t* pixels,
        size_t pixelCount, bool resample);

    bool IsIntensity() const override { return m_components == 1 || m_components == 2; }
    void CreateTexture() override;
    // 1 when the texture was made anew (another size or component count), else 0.
    int32_t SetImage(int32_t width, int32_t height, int32_t components, const int32_t* pixels,
        size_t pixelCount);

private:
    int32_t m_width;
    int32_t m_height;
    int32_t m_components;
    std::vector<int32_t> m_pixels;
};

// Who shows an image of URLs: an ImageTexture's is resampled to a square power of two; a
// Background face's keeps its size.
enum class ImageUse { ImageTexture, BackgroundFace };

// What an ImageTexture or a Background face holds: the shared resource of the first of its URLs
// that loads.
class ImageTextureResource final : public RenderObject {
public:
    // shownBefore: the picture its user showed before its url changed, shown until the new one
    // has come or none of the URLs can be had.
    ImageTextureResource(Node* user, std::vector<std::string> urls, ImageUse use,
        UrlTextureResource* shownBefore = nullptr);
    ~ImageTextureResource() override;

    void Load();
    void OnTextureReady(bool success);
    UrlTextureResource* GetShared() const { return m_shared; }
    // What the user shows: the picture shown before while that of its own URL has not come.
    UrlTextureResource* GetShown() const { return m_shownBefore ? m_shownBefore : m_shared; }
    // The resource is going with its world.
    void ForgetShared(const UrlTextureResource* shared);
    int32_t GetIndex() const { return m_index; }

private:
    void LetGoOfShownBefore();

    Node* m_user;
    std::vector<std::string> m_urls;
    int32_t m_index = 0;
    UrlTextureResource* m_shared = nullptr;
    UrlTextureResource* m_shownBefore = nullptr;
    ImageUse m_use;
};

// An image cut into tiles of 256 x 256, each a texture of its own.
class TiledTexture {
public:
    struct Tile {
        ImagePtr image;
        RmTexture* texture = nullptr;
    };

    TiledTexture() = default;
    ~TiledTexture();
    TiledTexture(const TiledTexture&) = delete;
    TiledTexture& operator=(const TiledTexture&) = delete;

    // Copies a newer version of the same image into the tiles.
    void Refresh(const ImageRecord& image);

    int32_t imageWidth = 0;
    int32_t imageHeight = 0;
    int32_t tileWidth = 0;
    int32_t tileHeight = 0;
    int32_t rows = 0;
    int32_t columns = 0;
    // Row by row.
    std::vector<Tile> tiles;
};

// A 1-bit bitmap, most significant bit first, rows top to bottom.
struct MonoBitmap {
    int32_t width = 0;
    int32_t height = 0;
    int32_t bytesPerLine = 0;
    const uint8_t* bits = nullptr;
};

class TileLayout {
public:
    static constexpr int32_t kDefaultTileSide = 256;

    std::unique_ptr<TiledTexture> Split(const ImageRecord& image) const;
    // Text drawn as a bitmap: set bits in the text colour on a transparent background, white
    // behind dark text and black behind bright text.
    std::unique_ptr<TiledTexture> SplitBitmap(
        const MonoBitmap& bitmap, float red, float green, float blue) const;

    int32_t tileWidth = kDefaultTileSide;
    int32_t tileHeight = kDefaultTileSide;
};

// The texture for a name found in a .x file, resolved against the mesh node's URL and shared
// through the current scene context; null when it cannot be had (or texture loading is off).
RmTexture* LoadMeshTexture(const char* name, Node* meshNode);

} // namespace orbisk

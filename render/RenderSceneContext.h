#pragma once

#include "core/HashMap.h"
#include "platform/rm/RmTypes.h"
#include "platform/sys/RefPtr.h"

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace orbisk {

class BillboardObject;
class BrowserAccount;
class HeldByteCount;
class HeldBytes;
class ImageSource;
class FrameObject;
class LODObject;
class RenderObject;
class RenderView;
class SceneRenderObject;
class UrlTextureResource;

// The key of a shared texture: the resolved URL and the resample flag.
struct ResourceKey {
    std::string name;
    uint8_t flag = 0;
};

// The shared texture resources of one world, by (resolved URL, resample flag); it owns them and
// deletes them when it goes. A resource that nothing holds any more (UrlTextureResource::IsHeld)
// tells the cache, which decides at its next pass: a picture that came is kept for its url's
// return, its bytes charged to the browser's account within kMaxKeptBytes, the oldest let go
// first; the rest is deleted. Browser thread.
class ResourceCache final : public HashMap<ResourceKey, UrlTextureResource*> {
public:
    // A flip-book, a button's two states or a slide show come back to their pictures: room for
    // some forty pictures of an ImageTexture (256 x 256 at most once resampled) or two or three
    // Background pictures of 1024 x 1024, and a url set to ever new names keeps no more.
    static constexpr int64_t kMaxKeptBytes = int64_t { 32 } << 20;

    // account: where the kept pictures are charged; none counts them against the cache's bound
    // alone.
    explicit ResourceCache(BrowserAccount* account = nullptr);
    ~ResourceCache() override;

    size_t Hash(const ResourceKey& key) const override;
    int Compare(const ResourceKey& a, const ResourceKey& b) const override;

    // The resource stored under (name, flag), or null.
    UrlTextureResource* Find(const std::string& name, uint8_t flag) const;
    // No check for an equal key: the caller finds first.
    void Insert(const std::string& name, uint8_t flag, UrlTextureResource* resource);

    // Nothing holds the resource any more; it is looked at in the next DropUnheld.
    void NoteLetGo(UrlTextureResource& resource);
    // A kept resource is held again: its bytes go back.
    void TakeBack(UrlTextureResource& resource);
    // Keeps or deletes each resource let go since the last pass that nothing took back; answers
    // how many it looked at.
    int32_t DropUnheld();
    // The bytes of the pictures kept that nothing holds.
    int64_t GetKeptBytes() const;

private:
    bool Keep(UrlTextureResource& resource);
    bool TryHoldKept(int64_t bytes, HeldBytes& held);
    void Delete(UrlTextureResource& resource);

    RefPtr<BrowserAccount> m_account;
    RefPtr<HeldByteCount> m_keptBytes;
    std::vector<UrlTextureResource*> m_letGo;
    // Oldest first.
    std::list<UrlTextureResource*> m_kept;
};

// What the renderer revisits every pass or on option changes for one browser: the scene root and
// its bounds, the registered lights, levels of detail, billboards and colour-per-vertex shapes,
// the avatar's collision radius, the ambient level and the world's shared textures. Made with the
// view, cleared at every new world. Browser thread.
class RenderSceneContext {
public:
    RenderSceneContext();
    ~RenderSceneContext();
    RenderSceneContext(const RenderSceneContext&) = delete;
    RenderSceneContext& operator=(const RenderSceneContext&) = delete;

    // The context of the browser being worked on, selected by the browser thread; null when none.
    static RenderSceneContext* Current();
    class Selection {
    public:
        explicit Selection(RenderSceneContext* context);
        ~Selection();
        Selection(const Selection&) = delete;
        Selection& operator=(const Selection&) = delete;

    private:
        RenderSceneContext* m_previous;
    };

    RenderView* GetView() const { return m_view; }
    void SetView(RenderView* view) { m_view = view; }
    FrameObject* GetRootObject() const { return m_rootObject; }
    void SetRootObject(FrameObject* root) { m_rootObject = root; }
    // Where the browser's texture images come from; null loads nothing.
    ImageSource* GetImageSource() const { return m_imageSource; }
    void SetImageSource(ImageSource* source) { m_imageSource = source; }
    // The account of the browser whose world it shows, charged for the pictures its textures
    // keep (ResourceCache); taken by the next world's cache.
    void SetAccount(BrowserAccount* account);
    int64_t GetInstanceSerial() const { return m_instanceSerial; }
    void SetInstanceSerial(int64_t serial) { m_instanceSerial = serial; }
    // Something changed outside the event cascade (a texture arrived or stepped): the next pass
    // renders. Taking the flag clears it.
    void MarkDirty() { m_dirty = true; }
    bool TakeDirty() { return std::exchange(m_dirty, false); }

    // Drops the world's textures and its billboard and level-of-detail registrations.
    void Clear();
    void ResetBounds();
    void UpdateBounds();
    // Bounds, levels of detail and billboards, and the textures let go of, every pass.
    void UpdateFrame();
    void UpdateLODs();
    void UpdateBillboards();
    // Colour-per-vertex shapes are drawn unlit in full colour, lit otherwise.
    void UpdateShapeQuality(bool fullColor);
    // The grey of the view's ambient light: 0.2 x the ambientIntensity of every light that is on.
    void UpdateAmbient();

    ResourceCache& GetResourceCache();
    bool HasResourceCache() const { return m_resourceCache != nullptr; }

    const RmVector& GetBoundsMin() const { return m_boundsMin; }
    const RmVector& GetBoundsMax() const { return m_boundsMax; }
    const RmVector& GetBoundsCentre() const { return m_boundsCentre; }
    float GetBoundsSize() const { return m_boundsSize; }
    float GetCollisionRadius() const { return m_collisionRadius; }
    void SetCollisionRadius(float radius) { m_collisionRadius = radius; }
    float GetAmbientLevel() const { return m_ambientLevel; }

    // Registrations; each object adds itself when made and leaves when it goes. A light's node
    // gives its ambientIntensity and on fields; the level follows every change of the list.
    void AddLight(RenderObject* light);
    void RemoveLight(RenderObject* light);
    void AddLOD(LODObject* lod);
    void RemoveLOD(LODObject* lod);
    void AddBillboard(BillboardObject* billboard);
    void RemoveBillboard(BillboardObject* billboard);
    void AddColourShape(SceneRenderObject* shape, bool flatShaded);
    void RemoveColourShape(SceneRenderObject* shape);
    const std::vector<LODObject*>& GetLODs() const { return m_lods; }
    const std::vector<BillboardObject*>& GetBillboards() const { return m_billboards; }
    const std::vector<RenderObject*>& GetLights() const { return m_lights; }
    std::size_t GetColourShapeCount() const { return m_colourShapes.size(); }

private:
    RenderView* m_view = nullptr;
    FrameObject* m_rootObject = nullptr;
    ImageSource* m_imageSource = nullptr;
    RefPtr<BrowserAccount> m_account;
    int64_t m_instanceSerial = 0;
    bool m_dirty = false;
    RmVector m_boundsMax;
    RmVector m_boundsMin;
    RmVector m_boundsCentre;
    float m_boundsSize = 1.0f;
    float m_collisionRadius = -1.0f;
    std::unique_ptr<ResourceCache> m_resourceCache;
    std::vector<RenderObject*> m_lights;
    std::vector<LODObject*> m_lods;
    std::vector<BillboardObject*> m_billboards;
    struct ColourShape {
        SceneRenderObject* shape;
        bool flatShaded;
    };
    std::vector<ColourShape> m_colourShapes;
    float m_ambientLevel = 0.2f;
};

} // namespace orbisk

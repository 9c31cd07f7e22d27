#pragma once

#include "core/HashMap.h"
#include "platform/rm/RmTypes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace orbisk {

class BillboardObject;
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
// deletes them when it goes. Browser thread.
class ResourceCache final : public HashMap<ResourceKey, UrlTextureResource*> {
public:
    ResourceCache();
    ~ResourceCache() override;

    size_t Hash(const ResourceKey& key) const override;
    int Compare(const ResourceKey& a, const ResourceKey& b) const override;

    // The resource stored under (name, flag), or null.
    UrlTextureResource* Find(const std::string& name, uint8_t flag) const;
    // No check for an equal key: the caller finds first.
    void Insert(const std::string& name, uint8_t flag, UrlTextureResource* resource);
    // Deletes the resources that nothing but the cache holds (UrlTextureResource::IsHeld).
    void DropUnheld();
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
    // A texture let go of a shared resource: the next UpdateFrame drops the resources that
    // nothing holds any more, so a url set in a loop leaves none of its names behind.
    void NoteTextureLetGo() { m_texturesLetGo = true; }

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
    int64_t m_instanceSerial = 0;
    bool m_dirty = false;
    RmVector m_boundsMax;
    RmVector m_boundsMin;
    RmVector m_boundsCentre;
    float m_boundsSize = 1.0f;
    float m_collisionRadius = -1.0f;
    std::unique_ptr<ResourceCache> m_resourceCache;
    bool m_texturesLetGo = false;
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

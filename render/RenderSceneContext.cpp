/*
 * Keeps what one browser's renderer goes back to between frames: a cache of textures shared by
 * URL, the scene's bounds, and lists of objects that register themselves. UpdateFrame is the pass:
 * it settles the textures let go of, measures the scene, and hands the new size and the camera's
 * position to the levels of detail and billboards. A resource nothing holds waits in m_letGo until
 * DropUnheld moves it to the kept list or deletes it. The cache owns its resources, but the lists
 * hold plain pointers, so an object must remove itself before it goes.
 */
#include "render/RenderSceneContext.h"

#include "core/HeldBytes.h"
#include "core/Node.h"
#include "core/SFBool.h"
#include "core/SFFloat.h"
#include "platform/rm/RmFrame.h"
#include "platform/rm/RmMath.h"
#include "platform/rm/RmMeshBuilder.h"
#include "platform/rm/RmTexture.h"
#include "render/BillboardObject.h"
#include "render/CameraObject.h"
#include "render/D3drm.h"
#include "render/FrameObject.h"
#include "render/LODObject.h"
#include "render/MaterialObject.h"
#include "render/NodeFields.h"
#include "render/RenderView.h"
#include "render/TextureResource.h"
#include "runtime/BrowserAccount.h"
#include "runtime/BrowserContext.h"

#include <algorithm>
#include <cmath>

namespace orbisk {

namespace {

constexpr BuiltinType kLights[]
    = { BuiltinType::DirectionalLight, BuiltinType::PointLight, BuiltinType::SpotLight };

// One selection for each thread, set for a scope by Selection; work on one browser thread does not
// disturb another's.
thread_local RenderSceneContext* t_current = nullptr;

template <typename T> void RemoveFrom(std::vector<T*>& list, T* item)
{
    auto found = std::find(list.begin(), list.end(), item);
    if (found != list.end())
        list.erase(found);
}

template <typename T> void AddOnce(std::vector<T*>& list, T* item)
{
    if (item && std::find(list.begin(), list.end(), item) == list.end())
        list.push_back(item);
}

CameraObject* ViewCamera(RenderSceneContext& context)
{
    RenderView* view = context.GetView();
    return view ? view->GetCamera() : nullptr;
}

} // namespace

ResourceCache::ResourceCache(BrowserAccount* account)
    // Grown early: a world may name many thousands of textures (a url set in a loop), and each
    // is looked up among them.
    : HashMap(128, 2, GrowMode::kMultiply, 2.0)
    , m_account(account)
    , m_keptBytes(new HeldByteCount(account ? &account->GetHeldCount() : nullptr))
{
}

// The pointers are copied out and the map is emptied before the first delete, so a resource's
// destructor does not meet entries of resources already gone. The members, m_keptBytes among them,
// outlive this body, so the charges of kept resources still have their counter.
ResourceCache::~ResourceCache()
{
    std::vector<UrlTextureResource*> resources;
    resources.reserve(Count());
    ForEach([&resources](const Entry& entry) { resources.push_back(entry.value); });
    Clear();
    for (RenderObject* resource : resources)
        delete resource;
}

// FNV-1a over every byte, the flag as one more: the names of one world share long beginnings and
// differ in their last characters (a number in a query string), and a world may name many
// thousands of them. The high half is folded in, as the buckets take the low bits.
size_t ResourceCache::Hash(const ResourceKey& key) const
{
    uint64_t h = 14695981039346656037u;
    const auto mix = [&h](uint8_t byte) { h = (h ^ byte) * 1099511628211u; };
    for (const char c : key.name)
        mix(static_cast<uint8_t>(c));
    mix(key.flag);
    return static_cast<size_t>(h ^ (h >> 32));
}

int ResourceCache::Compare(const ResourceKey& a, const ResourceKey& b) const
{
    // The flag is compared first because it is cheap; the names, which may be long, are read only
    // when the flags agree.
    if (a.flag != b.flag)
        return a.flag < b.flag ? -1 : 1;
    return a.name.compare(b.name);
}

UrlTextureResource* ResourceCache::Find(const std::string& name, uint8_t flag) const
{
    Entry* entry = FindEntry(ResourceKey { name, flag });
    return entry ? entry->value : nullptr;
}

void ResourceCache::Insert(const std::string& name, uint8_t flag, UrlTextureResource* resource)
{
    HashMap::Insert(ResourceKey { name, flag }, resource);
    resource->m_cache = this;
}

void ResourceCache::NoteLetGo(UrlTextureResource& resource)
{
    // The resource's own m_letGo flag says that it is listed already. Without it, a resource let
    // go twice between two passes would be listed twice, and the second visit would touch it after
    // the first had deleted it.
    if (!resource.m_kept && !std::exchange(resource.m_letGo, true))
        m_letGo.push_back(&resource);
}

void ResourceCache::TakeBack(UrlTextureResource& resource)
{
    if (!std::exchange(resource.m_kept, false))
        return;
    // m_keptAt is the list position stored by Keep. A std::list iterator stays valid while other
    // elements come and go, so this needs no search.
    m_kept.erase(resource.m_keptAt);
    resource.m_keptBytes = HeldBytes();
}

int32_t ResourceCache::DropUnheld()
{
    // Only what was let go is looked at: the cache may hold many thousands of names.
    const std::vector<UrlTextureResource*> letGo = std::exchange(m_letGo, {});
    // The list was swapped out above, so a resource let go while others are deleted here waits for
    // the next pass and does not grow the vector being walked.
    for (UrlTextureResource* resource : letGo) {
        // Cleared before the resource is judged: one that is held again stays alive and must be
        // able to enter the list the next time it is let go.
        resource->m_letGo = false;
        if (!resource->IsHeld() && !resource->m_kept && !Keep(*resource))
            Delete(*resource);
    }
    return static_cast<int32_t>(letGo.size());
}

int64_t ResourceCache::GetKeptBytes() const
{
    return m_keptBytes->GetBytes();
}

bool ResourceCache::Keep(UrlTextureResource& resource)
{
    const ImageRecord* image = resource.GetImage();
    const RmTexture* texture = resource.GetTexture();
    if (!image || !texture || !resource.IsFinal() || resource.HasFailed())
        return false;
    // The image, the texture's texels and as many again where the driver keeps them, and the
    // name twice, the key's and the resource's: a data: URL is as large as its picture.
    const int64_t bytes = static_cast<int64_t>(image->ByteSize())
        + 2 * static_cast<int64_t>(texture->GetTexels().size())
        + 2 * static_cast<int64_t>(resource.GetUrl().size());
    HeldBytes held;
    // Pictures are given up oldest first until the new one fits. With an image of 200,000 bytes, a
    // texel array of 262,144 and a URL of 50 characters, bytes is 200,000 + 524,288 + 100 =
    // 724,388. If it does not fit even with nothing else kept, the answer is false and DropUnheld
    // deletes the resource.
    while (!TryHoldKept(bytes, held)) {
        if (m_kept.empty())
            return false;
        UrlTextureResource* oldest = m_kept.front();
        TakeBack(*oldest);
        Delete(*oldest);
    }
    resource.m_kept = true;
    resource.m_keptAt = m_kept.insert(m_kept.end(), &resource);
    resource.m_keptBytes = std::move(held);
    return true;
}

bool ResourceCache::TryHoldKept(int64_t bytes, HeldBytes& held)
{
    // Subtracting from the bound avoids an overflow that adding to a huge request could cause.
    // With 30 MiB kept, a request of 2 MiB still passes and one byte more is refused. The account
    // may refuse as well.
    if (bytes > kMaxKeptBytes - m_keptBytes->GetBytes())
        return false;
    if (m_account)
        return m_account->TryHold(*m_keptBytes, bytes, held);
    held = HeldBytes(*m_keptBytes, bytes);
    return true;
}

void ResourceCache::Delete(UrlTextureResource& resource)
{
    // The key's flag is the resample flag.
    const uint8_t flag = resource.IsResampled() ? 1 : 0;
    // Insert does not check for an equal key, so the name may lead to another resource; only an
    // entry that points to this one is removed. The lookup reads the resource's URL, so it has to
    // come before the delete.
    if (Entry* entry = FindEntry(ResourceKey { resource.GetUrl(), flag });
        entry && entry->value == &resource)
        RemoveEntry(entry);
    delete &resource;
}

RenderSceneContext::RenderSceneContext()
{
    ResetBounds();
}

RenderSceneContext::~RenderSceneContext()
{
    // The selection must not outlive the context. Clear selects this context once more and then
    // restores the null set here.
    if (t_current == this)
        t_current = nullptr;
    Clear();
}

RenderSceneContext* RenderSceneContext::Current()
{
    if (t_current)
        return t_current;
    // A browser selected by the engine brings its view's context.
    BrowserContext* browser = BrowserContext::Current();
    auto* view = browser ? dynamic_cast<RenderView*>(browser->GetView()) : nullptr;
    return view ? view->GetSceneContext() : nullptr;
}

// Selections nest: each remembers the one before it and puts it back, so they must end in the
// reverse order of their making. Selecting null makes Current fall back to the engine's browser.
RenderSceneContext::Selection::Selection(RenderSceneContext* context)
    : m_previous(t_current)
{
    t_current = context;
}

RenderSceneContext::Selection::~Selection()
{
    t_current = m_previous;
}

// Lights and colour shapes stay listed until they remove themselves, and the bounds stay until
// they are next updated. The cache is made again by GetResourceCache when first asked for, with
// the account set by then.
void RenderSceneContext::Clear()
{
    // Resources find the context through the selection while they go.
    Selection selection(this);
    m_resourceCache.reset();
    m_billboards.clear();
    m_lods.clear();
    m_collisionRadius = -1.0f;
}

void RenderSceneContext::ResetBounds()
{
    m_boundsMax = m_boundsMin = m_boundsCentre = {};
    m_boundsSize = 1.0f;
}

void RenderSceneContext::UpdateBounds()
{
    if (!m_rootObject) {
        ResetBounds();
        return;
    }
    RmBox box;
    m_rootObject->GetBoundingBox(nullptr, box);
    // A root without a box counts as an empty scene and gets size 1 at the origin, the same as no
    // root at all.
    if (!m_rootObject->HasBox()) {
        ResetBounds();
        return;
    }
    m_boundsMin = box.min;
    m_boundsMax = box.max;
    RmVector diagonal = box.max - box.min;
    // The size is the length of the box's diagonal: a box from (0, 0, 0) to (3, 4, 12) gives 13,
    // with its centre at (1.5, 2, 6).
    m_boundsSize = std::sqrt(RmDot(diagonal, diagonal));
    m_boundsCentre = (box.min + box.max) * 0.5f;
}

// The bounds come before the levels of detail, which take their automatic ranges from
// m_boundsSize. The selection is needed only while resources are deleted.
void RenderSceneContext::UpdateFrame()
{
    if (m_resourceCache) {
        Selection selection(this);
        m_resourceCache->DropUnheld();
    }
    UpdateBounds();
    UpdateLODs();
    UpdateBillboards();
}

void RenderSceneContext::UpdateLODs()
{
    CameraObject* camera = ViewCamera(*this);
    RmFrame* cameraFrame = camera ? camera->GetFrame() : nullptr;
    // A level switch may add or remove levels of detail.
    std::vector<LODObject*> lods = m_lods;
    for (LODObject* lod : lods) {
        lod->SetAutomaticRanges(m_boundsSize);
        RmVector position;
        // The camera's position is asked for relative to this object's own frame, so it differs
        // from one object to the next. Without a camera or frame, SelectLevel is still called with
        // the position as constructed.
        if (cameraFrame && lod->GetFrame())
            D3drmFrameGetPosition(cameraFrame, lod->GetFrame(), &position);
        lod->SelectLevel(position);
    }
}

void RenderSceneContext::UpdateBillboards()
{
    if (m_billboards.empty())
        return;
    CameraObject* camera = ViewCamera(*this);
    RmFrame* cameraFrame = camera ? camera->GetFrame() : nullptr;
    RmVector eye;
    // One position, relative to the root frame, serves all billboards.
    if (cameraFrame && m_rootObject && m_rootObject->GetFrame())
        D3drmFrameGetPosition(cameraFrame, m_rootObject->GetFrame(), &eye);
    std::vector<BillboardObject*> billboards = m_billboards;
    for (BillboardObject* billboard : billboards)
        billboard->FaceViewer(eye);
}

void RenderSceneContext::UpdateShapeQuality(bool fullColor)
{
    for (const ColourShape& entry : m_colourShapes) {
        RmObject* mesh = entry.shape->GetRmObject();
        if (!mesh || !D3drmIsMeshBuilder(mesh))
            continue;
        // Full colour wins over the shape's own flat or smooth choice, which is kept in the entry
        // so that it can be brought back when full colour is turned off.
        uint32_t quality = fullColor ? kRmRenderUnlitGouraud
            : entry.flatShaded       ? kRmRenderFlat
                                     : kRmRenderGouraud;
        D3drmMeshBuilderSetQuality(static_cast<RmMeshBuilder*>(mesh), quality);
    }
}

void RenderSceneContext::UpdateAmbient()
{
    // Without lights the level is 0.2. Otherwise each lit light adds its share: ambientIntensity
    // 0.5 and 1 give 0.1 + 0.2 = 0.3. A light without an "on" field counts as lit, one without an
    // intensity adds nothing, and lights that are all off give 0.
    float level = 0.2f;
    if (!m_lights.empty()) {
        level = 0;
        for (RenderObject* light : m_lights) {
            Node* node = light->GetNode();
            const auto* on = NodeField<SFBool>(node, { kLights, "on" });
            if (on && !on->GetValue())
                continue;
            const auto* intensity = NodeField<SFFloat>(node, { kLights, "ambientIntensity" });
            level += 0.2f * ClampUnit(intensity ? intensity->GetValue() : 0);
        }
    }
    m_ambientLevel = level;
    if (m_view)
        m_view->SetAmbientLevel(level);
}

void RenderSceneContext::SetAccount(BrowserAccount* account)
{
    m_account = account;
}

ResourceCache& RenderSceneContext::GetResourceCache()
{
    if (!m_resourceCache)
        m_resourceCache = std::make_unique<ResourceCache>(m_account.Get());
    return *m_resourceCache;
}

void RenderSceneContext::AddLight(RenderObject* light)
{
    AddOnce(m_lights, light);
    UpdateAmbient();
}

void RenderSceneContext::RemoveLight(RenderObject* light)
{
    RemoveFrom(m_lights, light);
    UpdateAmbient();
}

void RenderSceneContext::AddLOD(LODObject* lod)
{
    AddOnce(m_lods, lod);
}

void RenderSceneContext::RemoveLOD(LODObject* lod)
{
    RemoveFrom(m_lods, lod);
}

void RenderSceneContext::AddBillboard(BillboardObject* billboard)
{
    AddOnce(m_billboards, billboard);
}

void RenderSceneContext::RemoveBillboard(BillboardObject* billboard)
{
    RemoveFrom(m_billboards, billboard);
}

void RenderSceneContext::AddColourShape(SceneRenderObject* shape, bool flatShaded)
{
    if (!shape)
        return;
    // An earlier entry is replaced, so a shape is listed once and its latest flatShaded value
    // counts.
    RemoveColourShape(shape);
    m_colourShapes.push_back({ shape, flatShaded });
}

void RenderSceneContext::RemoveColourShape(SceneRenderObject* shape)
{
    auto found = std::find_if(m_colourShapes.begin(), m_colourShapes.end(),
        [shape](const ColourShape& entry) { return entry.shape == shape; });
    if (found != m_colourShapes.end())
        m_colourShapes.erase(found);
}

} // namespace orbisk

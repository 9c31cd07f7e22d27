#pragma once

#include "platform/rm/RmDrawChunks.h"
#include "platform/rm/RmFrameTree.h"
#include "platform/rm/RmObject.h"
#include "platform/rm/RmTypes.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace orbisk {

class RmFrame;
class RmGl;
class RmLight;
class RmMaterial;
class RmTexture;
class RmUserVisual;
class RmViewport;
struct RmMeshBatch;
struct RmMeshCache;
struct RmPassResources;
struct RmRenderStats;

// One render of a frame tree through a viewport: the tree flattened with its world matrices, the
// lights gathered with the part of the tree each may light, the visible visuals culled and given
// their light sets, transparent faces sorted back to front, then everything submitted to GL.
// A pass keeps its lists between renders, so that a steady scene allocates nothing. Internal to
// platform/rm; render thread only.
class RmRenderPass {
public:
    static constexpr int kMaxLights = 8;

    // kRmErrOutOfMemory when a mesh found no memory to be drawn in: the rest is drawn.
    RmResult Run(RmViewport& viewport, RmFrame* scene, RmRenderStats& stats);

    // The pass of the calling thread; a render started from inside a render gets one of its own.
    static RmResult Render(RmViewport& viewport, RmFrame* scene, RmRenderStats& stats);

private:
    struct LightRecord {
        RmLightType type;
        RmVector color;
        RmVector position;
        RmVector direction;
        float range;
        RmVector attenuation;
        float umbra;
        float penumbra;
    };
    struct LightSet {
        int lights[kMaxLights];
        int count = 0;
        RmVector ambient;
    };
    // A light limited to a subtree: the range of visits it reaches.
    struct Scoped {
        int light;
        uint32_t first;
        uint32_t end;
    };
    struct ScopedAmbient {
        RmVector color;
        uint32_t first;
        uint32_t end;
    };
    // A frame with visuals, and where its visual list was when the walk met it.
    struct VisualVisit {
        uint32_t visit;
        const RefPtr<RmObject>* visuals;
        uint32_t count;
    };
    struct DrawItem {
        RmMeshCache* cache = nullptr;
        const RmMeshBatch* batch = nullptr;
        RmUserVisual* userVisual = nullptr;
        RmFrame* frame = nullptr;
        // The visit whose world matrix places it.
        uint32_t visit = 0;
        int lightSet = 0;
        RmQuality quality = 0;
        bool depthEnabled = true;
        bool mirrored = false;
        float depth = 0;
        // Of the mesh cache and the batch, copied while they are at hand: planning the chunks
        // then reads only the list.
        uint64_t identity = 0;
        uint64_t version = 0;
        const RmTexture* texture = nullptr;
        const RmMaterial* material = nullptr;
        uint32_t batchIndex = 0;
        // Out of view draws stay in the opaque list when they may go into a chunk, so that
        // turning the camera changes no chunk.
        bool visible = true;
        // Opaque solid triangles of a mesh that has not changed since the last pass.
        bool chunkable = false;
    };
    // Opaque draws [first, end) drawn by one chunk.
    struct ChunkDraw {
        uint32_t first;
        uint32_t end;
        RmDrawChunk* chunk;
    };

    void Walk();
    void FindScopes();
    bool ScopeRange(const RmFrame* scope, uint32_t& first, uint32_t& end) const;
    void GatherLights();
    void UpdateActiveScopes(uint32_t visitIndex);
    int SelectLights(const RmVector& centre);
    void CollectVisuals();
    void PlanChunks();
    void UseChunk(RmDrawChunkStore& store, uint32_t first, uint32_t end);
    void UpdateChunk(RmDrawChunkStore& store, RmDrawChunk& chunk, uint32_t first, uint32_t end);
    void Submit();
    void DrawChunk(const ChunkDraw& draw);
    void UploadLightSet(int index);
    void SetDepth(bool enabled, bool write);
    void DrawMesh(const DrawItem& item, bool blend);
    void BindSurfaceState(int hasTextureUniform, const DrawItem& item, bool blend);
    void DrawUserVisual(const DrawItem& item);
    void ForgetBoundState();

    // The pass under way.
    RmViewport* m_viewport = nullptr;
    RmFrame* m_scene = nullptr;
    RmRenderStats* m_stats = nullptr;
    RmMatrix m_view;
    RmMatrix m_viewProjection;
    float m_planes[6][4] = {};
    bool m_viewMirrored = false;
    // Set when the tree holds user visuals, whose callbacks may change it: what the pass uses
    // is then held until it ends.
    bool m_protect = false;
    bool m_running = false;
    // A mesh of this render found no memory to be drawn in.
    bool m_meshOutOfMemory = false;

    std::vector<RmFrameVisit> m_visits;
    std::vector<std::pair<RmFrame*, uint32_t>> m_pending;
    std::vector<uint32_t> m_lightVisits;
    std::vector<VisualVisit> m_visualVisits;
    // The light scopes met in the tree, sorted, with their visits.
    std::vector<std::pair<const RmFrame*, uint32_t>> m_scopes;
    std::vector<LightRecord> m_lights;
    std::vector<int> m_globalLights;
    std::vector<Scoped> m_scopedLights;
    std::vector<ScopedAmbient> m_scopedAmbient;
    RmVector m_globalAmbient;
    std::vector<int> m_activeScoped;
    RmVector m_scopedAmbientSum;
    std::vector<int> m_candidates;
    std::vector<LightSet> m_lightSets;
    int m_simpleSet = -1;
    std::vector<DrawItem> m_opaque;
    std::vector<DrawItem> m_users;
    std::vector<DrawItem> m_transparent;
    std::vector<RefPtr<RmObject>> m_inUse;
    uint64_t m_pass = 0;
    RmDrawChunkStore* m_chunkStore = nullptr;
    uint32_t m_copied = 0;
    std::vector<ChunkDraw> m_chunkDraws;
    std::vector<RmDrawChunk::Member> m_members;
    std::vector<const RmMeshCache*> m_memberCaches;
    std::vector<uint32_t> m_memberBatches;
    std::vector<int> m_counts;
    std::vector<const void*> m_offsets;

    // GL state as bound, to skip repeated calls.
    RmGl* m_gl = nullptr;
    RmPassResources* m_resources = nullptr;
    uint32_t m_sampler = 0;
    int m_boundLightSet = -2;
    int m_boundProgram = -1;
    int m_boundDepth = -1;
    int m_boundMirror = -1;
    int m_boundBlend = -1;
    const RmMeshCache* m_boundCache = nullptr;

    // What the last walk and draw list were made from. While no scene change was noted since,
    // the next pass of the same scene through the same viewport keeps the walk; while the
    // device's quality stands still too, it keeps the draw list (culled again when the camera
    // moved) and its merged draws.
    void ResetWalk();
    void ResetList();
    bool KeepChunks();
    const RmViewport* m_keptViewport = nullptr;
    const RmFrame* m_keptScene = nullptr;
    uint64_t m_keptChanges = 0;
    bool m_walkKept = false;
    bool m_listKept = false;
    RmMatrix m_keptView;
    RmMatrix m_keptProjection;
    RmQuality m_keptDeviceQuality = 0;
    uint32_t m_keptVisuals = 0;
    // Set when the list holds a mesh met for the first time since it changed, or one given its
    // outlines: the next pass lists it otherwise.
    bool m_listFresh = false;
    // Every run of the list was merged; and the pass that last planned with the chunk store.
    bool m_planComplete = false;
    uint64_t m_plannedPass = 0;
    // Frames met in the walk without visuals or children, whose moves keep the walk.
    void RefreshLeaves();
    std::vector<uint32_t> m_leafVisits;
    uint64_t m_keptLeafMoves = 0;

    // While the walk is kept and only the view changed, the list is kept too: the visibility of
    // each mesh visual is asked again from its centre and radius, and flips the flags of its
    // draws. A visual whose flip the flags alone cannot show (transparent faces, draws left out
    // while out of view) has the list made again.
    struct CullEntry {
        RmVector centre;
        float radius = 0;
        uint32_t firstOpaque = 0;
        uint32_t opaqueCount = 0;
        bool visible = false;
        bool flagsShowFlip = false;
    };
    bool RefreshList(uint64_t leafMoves);
    std::vector<CullEntry> m_cullEntries;
    // The transparent draws in the order met, before sorting by depth.
    std::vector<DrawItem> m_transparentListed;
    // Some visual's lights were chosen by distance: moved lights may choose others.
    bool m_lightsByDistance = false;
    bool m_keptViewMirrored = false;
};

} // namespace orbisk

/*
 * Draws one scene into one viewport with OpenGL. Run flattens the frame tree into visits, gathers
 * lights and draw items from them, merges runs of like opaque draws into chunks and submits
 * opaque, user and transparent draws in that order. The walk and the list are kept from pass to
 * pass and reused while the change counters, the viewport and the scene agree; a new view alone
 * needs only new culling where that suffices. Draw items point into mesh caches and name visits
 * and light sets by index, so a list is good only with the walk it was made from.
 */
#include "platform/rm/RmRenderPass.h"

#include "platform/rm/RmDevice.h"
#include "platform/rm/RmDrawChunks.h"
#include "platform/rm/RmFrame.h"
#include "platform/rm/RmGl.h"
#include "platform/rm/RmImmediateContext.h"
#include "platform/rm/RmLight.h"
#include "platform/rm/RmMaterial.h"
#include "platform/rm/RmMath.h"
#include "platform/rm/RmMeshBuilder.h"
#include "platform/rm/RmMeshCache.h"
#include "platform/rm/RmSceneChanges.h"
#include "platform/rm/RmTexture.h"
#include "platform/rm/RmViewport.h"
#include "platform/sys/Clock.h"

// Must come before the GL headers: without it glext.h declares the types of the newer functions
// but not the functions themselves.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>

namespace orbisk {

namespace {

// Takes the lesser of each field by itself, so the device can lower what a visual asks for but not
// raise it. A minimum of the whole values would let the highest field decide for the other two.
RmQuality CombineQuality(RmQuality visual, RmQuality device)
{
    RmQuality shade = std::min(visual & kRmShadeMask, device & kRmShadeMask);
    RmQuality light = std::min(visual & kRmLightMask, device & kRmLightMask);
    RmQuality fill = std::min(visual & kRmFillMask, device & kRmFillMask);
    return shade | light | fill;
}

// The largest scale of a transform's three axes.
float MaxScale(const RmMatrix& m)
{
    // Squares are compared and one root is taken at the end. Rows are the axes, as points are row
    // vectors: a row of 3, 4, 0 gives 25 and so a scale of 5.
    float best = 0;
    for (int i = 0; i < 3; ++i)
        best
            = std::max(best, m.m[i][0] * m.m[i][0] + m.m[i][1] * m.m[i][1] + m.m[i][2] * m.m[i][2]);
    return std::sqrt(best);
}

// The six planes of the view volume, normalised, from a world-to-clip matrix with depth 0..1.
void FrustumPlanes(const RmMatrix& viewProjection, float planes[6][4])
{
    // With row vectors each column of the matrix yields one clip coordinate. Inside means -w <= x
    // <= w, so c3 + c0 and c3 - c0 are both at least 0, and the same for y; depth runs from 0 to
    // w, so the front plane is c2 alone.
    const auto& m = viewProjection.m;
    for (int i = 0; i < 4; ++i) {
        float c0 = m[i][0], c1 = m[i][1], c2 = m[i][2], c3 = m[i][3];
        planes[0][i] = c3 + c0;
        planes[1][i] = c3 - c0;
        planes[2][i] = c3 + c1;
        planes[3][i] = c3 - c1;
        planes[4][i] = c2;
        planes[5][i] = c3 - c2;
    }
    for (int p = 0; p < 6; ++p) {
        float* plane = planes[p];
        float length = std::sqrt(plane[0] * plane[0] + plane[1] * plane[1] + plane[2] * plane[2]);
        // The fourth number is divided too, which makes the plane's value a distance in world
        // units that SphereVisible can hold against a radius. A plane without a direction is left
        // as it is.
        if (length > 0) {
            for (int i = 0; i < 4; ++i)
                plane[i] /= length;
        }
    }
}

// Passes are numbered across the process, so that a mesh's settling is measured on one clock.
std::atomic<uint64_t> g_passes { 0 };

// A chunk of merged draws ends after a draw whose mesh's number hashes to a multiple of the
// spacing (or at a hard limit): where one draw is added or removed, only its own chunk changes.
constexpr uint64_t kChunkSpacing = 512;
constexpr uint32_t kMaxChunk = 4096;
// Copying costs about ten microseconds a draw: a pass copies this many at most, so that a
// world that has just settled does not hold one frame for long; the rest follow.
constexpr uint32_t kCopiesPerPass = 8192;

// Spreads neighbouring inputs over the whole 64 bits, so that numbers counted up one by one still
// end chunks at scattered places. The multiplications wrap, as unsigned arithmetic may.
uint64_t Mix(uint64_t x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// A sphere is out of view only when it lies wholly behind one plane. Near a corner of the volume
// one may pass that is in fact outside, which costs a draw but loses nothing.
bool SphereVisible(const float planes[6][4], RmVector centre, float radius)
{
    for (int p = 0; p < 6; ++p) {
        const float* plane = planes[p];
        if (plane[0] * centre.x + plane[1] * centre.y + plane[2] * centre.z + plane[3] < -radius)
            return false;
    }
    return true;
}

} // namespace

RmResult RmRenderPass::Render(RmViewport& viewport, RmFrame* scene, RmRenderStats& stats)
{
    // A pass for each scene and viewport last drawn on this thread, so that a world drawn after
    // its background keeps its walk. A new pair takes over a pass left unused for a while (its
    // viewport most likely gone, its lists' room still allocated) before another is made; beyond
    // a few, the one unused longest serves.
    constexpr size_t kPasses = 4;
    constexpr uint64_t kIdlePasses = 16;
    thread_local std::vector<std::unique_ptr<RmRenderPass>> passes;
    RmRenderPass* pass = nullptr;
    RmRenderPass* oldest = nullptr;
    for (const auto& kept : passes) {
        // A running pass is in the middle of its lists: this call then comes from a callback of
        // its own render, and must not touch them.
        if (kept->m_running)
            continue;
        if (kept->m_viewport == &viewport && kept->m_scene == scene)
            pass = kept.get();
        if (!oldest || kept->m_pass < oldest->m_pass)
            oldest = kept.get();
    }
    // A pass last used as number 100 is taken over once the process has counted 117 passes. Run
    // sees by the kept viewport and scene that the pair has changed and walks afresh.
    if (!pass && oldest && oldest->m_pass + kIdlePasses < g_passes.load(std::memory_order_relaxed))
        pass = oldest;
    if (!pass && passes.size() < kPasses)
        pass = passes.emplace_back(std::make_unique<RmRenderPass>()).get();
    // Still null after this only if every kept pass on this thread is running.
    if (!pass)
        pass = oldest;
    if (pass)
        return pass->Run(viewport, scene, stats);
    // Renders started from inside renders: each gets lists of its own.
    auto nested = std::make_unique<RmRenderPass>();
    return nested->Run(viewport, scene, stats);
}

// Walk, FindScopes and GatherLights append to these lists and add to the ambient sum, and Walk
// only ever turns m_protect on, so all of them must start empty.
void RmRenderPass::ResetWalk()
{
    m_scopes.clear();
    m_lights.clear();
    m_globalLights.clear();
    m_scopedLights.clear();
    m_scopedAmbient.clear();
    m_globalAmbient = {};
    m_lightVisits.clear();
    m_visualVisits.clear();
    m_leafVisits.clear();
    m_protect = false;
}

// m_planComplete starts true because planning only lowers it, and m_simpleSet at -1 because no
// light set has been made yet. The light sets go together with the items that hold their indices.
void RmRenderPass::ResetList()
{
    m_activeScoped.clear();
    m_scopedAmbientSum = {};
    m_lightSets.clear();
    m_simpleSet = -1;
    m_opaque.clear();
    m_users.clear();
    m_transparent.clear();
    m_chunkDraws.clear();
    m_listFresh = false;
    m_planComplete = true;
    m_cullEntries.clear();
    m_transparentListed.clear();
    m_lightsByDistance = false;
}

// A null scene or a viewport without a view is an error. A device that cannot draw, or no current
// GL context, is not: the call returns kRmOk with zeroed figures and draws nothing.
RmResult RmRenderPass::Run(RmViewport& viewport, RmFrame* scene, RmRenderStats& stats)
{
    if (!scene)
        return kRmErrBadObject;
    stats = {};
    RmGl* gl = RmGl::Instance();
    if (!viewport.GetDevice()->CanDraw() || !gl || !gl->IsCurrent())
        return kRmOk;
    RmMatrix projection;
    if (!viewport.GetViewProjection(m_view, projection))
        return kRmErrBadObject;
    // From here to the end of the function there is no early return, so the mark is sure to be
    // taken off again.
    m_running = true;
    m_meshOutOfMemory = false;
    // The render thread's own processor time: a loaded machine does not inflate the figures.
    double started = ThreadSeconds();
    m_viewport = &viewport;
    m_scene = scene;
    m_stats = &stats;
    m_gl = gl;
    m_viewProjection = RmMultiply(m_view, projection);
    FrustumPlanes(m_viewProjection, m_planes);
    m_viewMirrored = RmDeterminant3(m_view) < 0;
    // The pass number doubles as the clock for settling, chunk use and idle passes. It starts at 1
    // and is not shared by any two passes, whatever their threads.
    m_pass = g_passes.fetch_add(1, std::memory_order_relaxed) + 1;
    m_inUse.clear();

    // Read before the walk: a change made while this pass runs is seen by the next.
    const uint64_t changes = RmSceneChanges();
    const uint64_t leafMoves = RmLeafMoves();
    const RmQuality deviceQuality = viewport.GetDevice()->GetQuality();
    bool keepWalk = m_walkKept && m_keptViewport == &viewport && m_keptScene == scene
        && m_keptChanges == changes;
    // m_listFresh means that the last list met a mesh in a new version or added outlines. Such a
    // mesh is not yet mergeable in that list, so a new one is made even if nothing else has
    // changed.
    bool keepList = keepWalk && m_listKept && !m_listFresh && deviceQuality == m_keptDeviceQuality;
    // Compared byte for byte: a difference that means nothing, such as 0 against -0, costs a
    // refresh and no more.
    const bool sameView = m_keptLeafMoves == leafMoves
        && std::memcmp(&m_keptView, &m_view, sizeof m_view) == 0
        && std::memcmp(&m_keptProjection, &projection, sizeof projection) == 0;
    if (!keepWalk) {
        ResetWalk();
        Walk();
        FindScopes();
        GatherLights();
    } else if (m_keptLeafMoves != leafMoves) {
        // Must come before RefreshList and Submit, which read the renewed matrices and lights.
        RefreshLeaves();
    }
    if (keepList && !sameView)
        keepList = RefreshList(leafMoves);
    if (keepList) {
        // The figures were zeroed above and nothing is counted again here; for another view
        // RefreshList has already counted.
        if (sameView)
            stats.visuals = m_keptVisuals;
        // The chunks may have been planned with by another pass since: then plan again.
        if (!KeepChunks()) {
            // The items stay and only the merging is done again. Old chunk draws must go, since
            // PlanChunks appends.
            m_chunkDraws.clear();
            m_planComplete = true;
            PlanChunks();
        }
    } else {
        ResetList();
        CollectVisuals();
        PlanChunks();
        // Transparent faces from back to front, after everything opaque.
        std::stable_sort(m_transparent.begin(), m_transparent.end(),
            [](const DrawItem& a, const DrawItem& b) { return a.depth > b.depth; });
    }
    // With user visuals, whose callbacks may change anything, nothing is kept.
    m_walkKept = !m_protect;
    // The values below are stored even when nothing is kept; these two flags alone decide whether
    // the next pass may look at them.
    m_listKept = !m_protect;
    m_keptViewport = &viewport;
    m_keptScene = scene;
    m_keptChanges = changes;
    m_keptLeafMoves = leafMoves;
    m_keptView = m_view;
    m_keptProjection = projection;
    m_keptDeviceQuality = deviceQuality;
    m_keptVisuals = stats.visuals;
    m_keptViewMirrored = m_viewMirrored;
    double prepared = ThreadSeconds();
    Submit();
    double submitted = ThreadSeconds();
    // The store is held from planning until after Submit, because m_chunkDraws points to chunks it
    // owns and a render nested in a callback could otherwise change them.
    if (m_chunkStore) {
        m_chunkStore->inUse = false;
        m_chunkStore = nullptr;
    }
    m_inUse.clear();
    stats.prepareSeconds = prepared - started;
    stats.submitSeconds = submitted - prepared;
    m_running = false;
    // A mesh that ran out of memory does not stop the others: the pass draws what it can and
    // reports the failure here.
    return m_meshOutOfMemory ? kRmErrOutOfMemory : kRmOk;
}

void RmRenderPass::Walk()
{
    // What later steps need of a frame is noted while the walk has the frame at hand.
    RmFlattenFrames(
        m_scene, m_visits, m_pending, [this](uint32_t index, const RmFrameVisit& visit) {
            const RmFrame& frame = *visit.frame;
            if (!frame.GetLights().empty())
                m_lightVisits.push_back(index);
            const auto& visuals = frame.GetVisuals();
            // The pointer leads into the frame's own list and is good only while that list stands,
            // so CollectVisuals leaves it alone when callbacks may run.
            if (!visuals.empty())
                m_visualVisits.push_back(
                    { index, visuals.data(), static_cast<uint32_t>(visuals.size()) });
            m_protect |= frame.HasUserVisuals();
            // No draw item refers to a frame without visuals, and no child's matrix hangs on it,
            // so RefreshLeaves can renew it without touching the list. It may still carry lights.
            if (visuals.empty() && frame.GetChildren().empty())
                m_leafVisits.push_back(index);
        });
    if (m_protect) {
        // Visits name frames without holding them, and a callback may take a frame out of the
        // tree. These references last until Run clears m_inUse after Submit.
        m_inUse.reserve(m_visits.size());
        for (const RmFrameVisit& visit : m_visits)
            m_inUse.emplace_back(visit.frame);
    }
}

void RmRenderPass::RefreshLeaves()
{
    // Only frames without visuals or children moved since the walk: their world matrices are
    // made again as the walk makes them, then the lights, which may sit on them.
    for (uint32_t index : m_leafVisits) {
        RmFrameVisit& visit = m_visits[index];
        // A leaf without a parent visit is the scene frame itself. If it hangs in a larger tree,
        // its parent was not walked and is asked directly; with no parent at all the identity
        // serves.
        const RmFrame* parent = visit.frame->GetParent();
        const RmMatrix parentWorld = visit.parent != kRmNoVisit ? m_visits[visit.parent].world
            : parent                                            ? parent->GetWorldMatrix()
                                                                : RmMatrix {};
        visit.world = RmMultiplyAffine(visit.frame->GetTransform(), parentWorld);
    }
    // m_lightVisits and m_scopes are left, as the tree is the same. The lights then come in the
    // same order as before, so the indices in kept light sets still name them.
    m_lights.clear();
    m_globalLights.clear();
    m_scopedLights.clear();
    m_scopedAmbient.clear();
    m_globalAmbient = {};
    GatherLights();
}

// Fits the kept list to a new view. False means that flags alone cannot express the change and Run
// must collect the visuals again.
bool RmRenderPass::RefreshList(uint64_t leafMoves)
{
    // A view that turned into its mirror image would flip the winding stored in each item, and a
    // light that moved may no longer be among the nearest ones chosen for a visual.
    if (m_viewMirrored != m_keptViewMirrored
        || (m_lightsByDistance && leafMoves != m_keptLeafMoves))
        return false;
    // Culled exactly as the list was: the same centres and radii against the new planes. An
    // entry changed before a later one asks for a new list is of no matter: the list is made
    // again from the walk.
    uint32_t visuals = 0;
    for (CullEntry& entry : m_cullEntries) {
        const bool visible = SphereVisible(m_planes, entry.centre, entry.radius);
        visuals += visible ? 1 : 0;
        if (visible == entry.visible)
            continue;
        // Only a visual whose batches are all in the opaque list can be switched by flags. An
        // unsettled mesh out of view has no items at all, and transparent items are listed only
        // when in view.
        if (!entry.flagsShowFlip)
            return false;
        entry.visible = visible;
        for (uint32_t i = 0; i < entry.opaqueCount; ++i)
            m_opaque[entry.firstOpaque + i].visible = visible;
    }
    m_stats->visuals = visuals;
    // Starts from the order of the walk, not from the last sorting, so that faces of equal depth
    // come out as they would in a new list.
    m_transparent = m_transparentListed;
    for (DrawItem& item : m_transparent) {
        const RmMatrix& world = m_visits[item.visit].world;
        item.depth = RmTransformPoint(RmTransformPoint(item.batch->centre, world), m_view).z;
    }
    std::stable_sort(m_transparent.begin(), m_transparent.end(),
        [](const DrawItem& a, const DrawItem& b) { return a.depth > b.depth; });
    return true;
}

// Fills m_scopes with the frames that lights are limited to and the visit of each. A frame that is
// not met in the walk keeps kRmNoVisit.
void RmRenderPass::FindScopes()
{
    for (uint32_t index : m_lightVisits) {
        for (const RefPtr<RmLight>& light : m_visits[index].frame->GetLights()) {
            if (const RmFrame* scope = light->GetEnableFrame())
                m_scopes.emplace_back(scope, kRmNoVisit);
        }
    }
    if (m_scopes.empty())
        return;
    // Only lights limited to a subtree need to know where subtrees end.
    RmFindSubtreeEnds(m_visits);
    // Ordered by address for the binary searches here and in ScopeRange; lights sharing a frame
    // leave one entry.
    std::sort(m_scopes.begin(), m_scopes.end());
    m_scopes.erase(std::unique(m_scopes.begin(), m_scopes.end()), m_scopes.end());
    // The searched pair carries 0, the lowest index, so lower_bound stops at the frame's entry
    // whatever its index. Writing the index does not disturb the order, as each frame occurs once.
    for (uint32_t i = 0; i < m_visits.size(); ++i) {
        auto found = std::lower_bound(m_scopes.begin(), m_scopes.end(),
            std::make_pair(static_cast<const RmFrame*>(m_visits[i].frame), uint32_t(0)));
        if (found != m_scopes.end() && found->first == m_visits[i].frame)
            found->second = i;
    }
}

// A subtree is a run of consecutive visits, from first up to but not including end: a scope at
// visit 3 that ends at 7 covers visits 3 to 6. False when the walk did not meet the frame.
bool RmRenderPass::ScopeRange(const RmFrame* scope, uint32_t& first, uint32_t& end) const
{
    auto found
        = std::lower_bound(m_scopes.begin(), m_scopes.end(), std::make_pair(scope, uint32_t(0)));
    if (found == m_scopes.end() || found->first != scope || found->second == kRmNoVisit)
        return false;
    first = found->second;
    end = m_visits[first].end;
    return true;
}

void RmRenderPass::GatherLights()
{
    for (uint32_t index : m_lightVisits) {
        const RmFrameVisit& visit = m_visits[index];
        for (const RefPtr<RmLight>& light : visit.frame->GetLights()) {
            const RmFrame* scope = light->GetEnableFrame();
            uint32_t first = 0, end = 0;
            // A light limited to a frame outside this tree lights nothing here.
            if (scope && !ScopeRange(scope, first, end))
                continue;
            // Ambient light has no place or direction, so it is summed and takes none of the
            // kMaxLights places in a set.
            if (light->GetType() == RmLightType::Ambient) {
                if (scope)
                    m_scopedAmbient.push_back({ light->GetColorRGB(), first, end });
                else
                    m_globalAmbient = m_globalAmbient + light->GetColorRGB();
                continue;
            }
            const RmMatrix& world = visit.world;
            LightRecord record;
            record.type = light->GetType();
            record.color = light->GetColorRGB();
            record.position = { world.m[3][0], world.m[3][1], world.m[3][2] };
            // The rows of a world matrix are the frame's axes and origin: a light shines along its
            // frame's z axis from the frame's origin.
            record.direction = { world.m[2][0], world.m[2][1], world.m[2][2] };
            // A frame scaled to nothing has no z axis left to normalise.
            if (!RmNormalize(record.direction))
                record.direction = { 0, 0, 1 };
            record.range = light->GetRange();
            record.attenuation = light->GetAttenuation();
            record.umbra = light->GetUmbra();
            record.penumbra = light->GetPenumbra();
            // The light's place in m_lights, which the scoped and global lists and the light sets
            // use as its name.
            int index = static_cast<int>(m_lights.size());
            m_lights.push_back(record);
            if (scope)
                m_scopedLights.push_back({ index, first, end });
            else
                m_globalLights.push_back(index);
        }
    }
}

// Leaves in m_activeScoped and m_scopedAmbientSum what the scoped lights add for one frame.
// SelectLights reads them, so this must run for a frame before its visuals are lit.
void RmRenderPass::UpdateActiveScopes(uint32_t visitIndex)
{
    m_activeScoped.clear();
    for (const Scoped& scoped : m_scopedLights) {
        if (visitIndex >= scoped.first && visitIndex < scoped.end)
            m_activeScoped.push_back(scoped.light);
    }
    m_scopedAmbientSum = {};
    for (const ScopedAmbient& ambient : m_scopedAmbient) {
        if (visitIndex >= ambient.first && visitIndex < ambient.end)
            m_scopedAmbientSum = m_scopedAmbientSum + ambient.color;
    }
}

// Returns the index of a set in m_lightSets for a visual at this world position, making the set if
// need be. Draws with the same index can be merged and share one upload.
int RmRenderPass::SelectLights(const RmVector& centre)
{
    // With no scoped light and few enough global ones, the choice does not depend on the visual:
    // the first such set answers for all the others.
    bool simple = m_activeScoped.empty() && m_globalLights.size() <= kMaxLights
        && m_scopedAmbientSum.x == 0 && m_scopedAmbientSum.y == 0 && m_scopedAmbientSum.z == 0;
    if (simple && m_simpleSet >= 0)
        return m_simpleSet;
    m_candidates.assign(m_globalLights.begin(), m_globalLights.end());
    m_candidates.insert(m_candidates.end(), m_activeScoped.begin(), m_activeScoped.end());
    // Too many lights: the nearest ones light this visual.
    if (m_candidates.size() > kMaxLights) {
        // A directional light has no position; distance 0 puts it ahead of the others, so it is
        // not dropped in favour of a near lamp.
        auto distance = [&](int index) {
            const LightRecord& light = m_lights[index];
            if (light.type == RmLightType::Directional)
                return 0.0f;
            return RmLength(light.position - centre);
        };
        // Tells RefreshList that moving a light may change the choice and not only the light's
        // record.
        m_lightsByDistance = true;
        std::partial_sort(m_candidates.begin(), m_candidates.begin() + kMaxLights,
            m_candidates.end(), [&](int a, int b) { return distance(a) < distance(b); });
        m_candidates.resize(kMaxLights);
    }
    LightSet set;
    set.count = static_cast<int>(m_candidates.size());
    std::copy(m_candidates.begin(), m_candidates.end(), set.lights);
    set.ambient = m_globalAmbient + m_scopedAmbientSum;
    int index = static_cast<int>(m_lightSets.size());
    // Only the last set is compared: visuals that follow one another in the tree mostly share
    // their lights, and an equal set made further back costs just another entry.
    if (!m_lightSets.empty()) {
        const LightSet& last = m_lightSets.back();
        if (last.count == set.count && std::equal(set.lights, set.lights + set.count, last.lights)
            && std::memcmp(&last.ambient, &set.ambient, sizeof set.ambient) == 0)
            index = static_cast<int>(m_lightSets.size()) - 1;
    }
    if (index == static_cast<int>(m_lightSets.size()))
        m_lightSets.push_back(set);
    if (simple)
        m_simpleSet = index;
    return index;
}

// Turns the visuals of the walk into draw items: user visuals, opaque batches and transparent
// ones, each in its own list. Every mesh with a box and batches gets a cull entry, even out of
// view, so that RefreshList can ask about it again.
void RmRenderPass::CollectVisuals()
{
    RmQuality deviceQuality = m_viewport->GetDevice()->GetQuality();
    bool scoped = !m_scopedLights.empty() || !m_scopedAmbient.empty();
    // Visuals and their render data are scattered in memory: fetch those coming up, in two steps
    // (the visual, then its render data) while this one is worked on.
    constexpr size_t kAhead = 8;
    const size_t visualCount = m_visualVisits.size();
    for (size_t i = 0; i < visualCount; ++i) {
        const VisualVisit& entry = m_visualVisits[i];
        if (!m_protect) {
            if (i + kAhead < visualCount)
                __builtin_prefetch(m_visualVisits[i + kAhead].visuals->Get());
            // The visual of entry 12 is fetched while entry 4 is worked on and its render data at
            // entry 8, when reading its kind should no longer have to wait for memory.
            if (i + kAhead / 2 < visualCount) {
                RmObject* soon = m_visualVisits[i + kAhead / 2].visuals->Get();
                if (soon->GetKind() == RmKind::MeshBuilder)
                    static_cast<RmMeshBuilder*>(soon)->PrefetchCache();
            }
        }
        const RmFrameVisit& visit = m_visits[entry.visit];
        if (scoped)
            UpdateActiveScopes(entry.visit);
        RmFrame* frame = visit.frame;
        const RmMatrix& world = visit.world;
        // Two mirrorings cancel out, so the winding turns only when just one of frame and view is
        // mirrored.
        bool mirrored = (RmDeterminant3(world) < 0) != m_viewMirrored;
        // Negative means not yet worked out: the scale is the same for every visual of the frame,
        // and a frame without meshes does not need it.
        float scale = -1;
        // Without callbacks nothing can change the list met in the walk; with them, it is read
        // again by index.
        size_t count = m_protect ? frame->GetVisuals().size() : entry.count;
        for (size_t v = 0; v < count; ++v) {
            if (m_protect) {
                const auto& visuals = frame->GetVisuals();
                if (v >= visuals.size())
                    break;
                // A callback may have added or taken away visuals, so the count follows the list
                // as it is now.
                count = visuals.size();
            }
            RmObject* visual = m_protect ? frame->GetVisuals()[v].Get() : entry.visuals[v].Get();
            if (m_protect)
                m_inUse.emplace_back(visual);
            if (visual->GetKind() == RmKind::UserVisual) {
                auto* user = static_cast<RmUserVisual*>(visual);
                RmImmediateContext context(m_viewport, frame, m_viewProjection, false, nullptr);
                // Asked while collecting, without resources to draw with; the drawing call comes
                // in Submit, after the opaque meshes.
                if (!user->Call(RmUserVisualReason::CanSee, context))
                    continue;
                DrawItem item;
                item.userVisual = user;
                item.frame = frame;
                item.visit = entry.visit;
                item.depthEnabled = visit.depth;
                m_users.push_back(item);
                continue;
            }
            if (visual->GetKind() != RmKind::MeshBuilder)
                continue;
            auto* builder = static_cast<RmMeshBuilder*>(visual);
            RmMeshCache& cache = builder->GetCache();
            m_meshOutOfMemory = m_meshOutOfMemory || cache.outOfMemory;
            if (!cache.hasBox || cache.batches.empty())
                continue;
            // A changed mesh starts to settle again: it is drawn by itself in this pass and may be
            // merged from the next one on. A mesh that changes in each pass is thus not copied
            // into chunks over and over.
            if (cache.drawnVersion != cache.version) {
                cache.drawnVersion = cache.version;
                cache.drawnSince = m_pass;
                m_listFresh = true;
            }
            if (scale < 0)
                scale = MaxScale(world);
            RmVector centre = RmTransformPoint(cache.centre, world);
            const float radius = cache.radius * scale;
            bool visible = SphereVisible(m_planes, centre, radius);
            RmQuality quality = CombineQuality(builder->GetQuality(), deviceQuality);
            bool settled = cache.drawnSince < m_pass && (quality & kRmFillMask) >= kRmFillSolid;
            CullEntry& cull = m_cullEntries.emplace_back();
            cull.centre = centre;
            cull.radius = radius;
            cull.firstOpaque = static_cast<uint32_t>(m_opaque.size());
            cull.visible = visible;
            cull.flagsShowFlip = settled;
            // A settled mesh is listed even out of view. Chunks then keep their members while the
            // camera turns, and drawing skips those whose visible flag is off.
            if (!visible && !settled)
                continue;
            if ((quality & kRmFillMask) < kRmFillSolid && !cache.hasOutlines) {
                cache.AddOutlines(*builder);
                m_listFresh = true;
                m_meshOutOfMemory = m_meshOutOfMemory || cache.outOfMemory;
            }
            if (visible)
                ++m_stats->visuals;
            int lightSet = (quality & kRmLightMask) ? SelectLights(centre) : -1;
            for (uint32_t b = 0; b < cache.batches.size(); ++b) {
                const RmMeshBatch& batch = cache.batches[b];
                // Transparent batches must be drawn in order of depth and empty ones have nothing
                // to copy, so neither is merged. One such batch also means that flags no longer
                // cover the whole visual.
                bool chunkable = settled && !batch.transparent && batch.triangleIndexCount > 0;
                cull.flagsShowFlip &= chunkable;
                if (!visible && !chunkable)
                    continue;
                // A later callback may take the texture or material off the faces.
                if (m_protect) {
                    if (batch.texture)
                        m_inUse.emplace_back(batch.texture);
                    if (batch.material)
                        m_inUse.emplace_back(batch.material);
                }
                DrawItem item;
                item.cache = &cache;
                item.batch = &batch;
                item.frame = frame;
                item.visit = entry.visit;
                item.lightSet = lightSet;
                item.quality = quality;
                item.depthEnabled = visit.depth;
                item.mirrored = mirrored;
                item.identity = cache.identity;
                item.version = cache.version;
                item.texture = batch.texture;
                item.material = batch.material;
                item.batchIndex = b;
                item.visible = visible;
                item.chunkable = chunkable;
                if (batch.transparent) {
                    // A batch is sorted as a whole by the view depth of its centre.
                    RmVector c = RmTransformPoint(RmTransformPoint(batch.centre, world), m_view);
                    item.depth = c.z;
                    m_transparent.push_back(item);
                } else {
                    m_opaque.push_back(item);
                }
            }
            // The items of one visual stand side by side in m_opaque, so a start and a count are
            // enough for RefreshList to switch them.
            cull.opaqueCount = static_cast<uint32_t>(m_opaque.size()) - cull.firstOpaque;
        }
    }
    // Copied before Run sorts the list; RefreshList needs the unsorted order.
    m_transparentListed = m_transparent;
}

// Cuts the opaque list into runs of mergeable items with equal state and hands each run of two or
// more to UseChunk. Items left out are drawn one by one in Submit.
void RmRenderPass::PlanChunks()
{
    RmDrawChunkStore& store = m_viewport->GetDrawChunks(m_scene, m_pass);
    // The store is held by a render further out, of the same viewport and scene. This pass draws
    // without chunks and leaves its plan marked incomplete.
    if (store.inUse) {
        m_planComplete = false;
        return;
    }
    store.inUse = true;
    m_chunkStore = &store;
    m_plannedPass = m_pass;
    m_copied = 0;
    const auto count = static_cast<uint32_t>(m_opaque.size());
    // The material is not compared, because a chunk carries it for each member in its slot.
    auto sameState = [](const DrawItem& a, const DrawItem& b) {
        return a.quality == b.quality && a.texture == b.texture && a.lightSet == b.lightSet
            && a.depthEnabled == b.depthEnabled && a.mirrored == b.mirrored;
    };
    auto endsChunk = [](const DrawItem& item) {
        // The end depends on the item itself and not on its place in the list, and falls on about
        // one item in 512. Identity 3 with batch 2 is hashed as 194; batches below 64 keep these
        // numbers apart.
        return Mix(item.identity * 64 + item.batchIndex) % kChunkSpacing == 0;
    };
    uint32_t first = 0;
    while (first < count) {
        if (!m_opaque[first].chunkable) {
            ++first;
            continue;
        }
        uint32_t end = first + 1;
        bool boundary = endsChunk(m_opaque[first]);
        while (!boundary && end < count && end - first < kMaxChunk && m_opaque[end].chunkable
            && sameState(m_opaque[first], m_opaque[end])) {
            boundary = endsChunk(m_opaque[end]);
            ++end;
        }
        if (end - first >= 2)
            UseChunk(store, first, end);
        first = end;
    }
    store.EndPass(m_pass);
}

// Takes the last plan over for this pass if it still stands. The slots need no update: the walk
// was kept, and the frames RefreshLeaves moves have no visuals.
bool RmRenderPass::KeepChunks()
{
    // The store's last use names the pass that used it, so it was this one's last plan only
    // if no other pass has taken the store since.
    const RmDrawChunkStore* kept = m_viewport->FindDrawChunks(m_scene);
    // An incomplete plan left some run to be merged later, so it has to be made again.
    if (!m_planComplete || !kept || kept->lastPass != m_plannedPass || kept->inUse)
        return false;
    RmDrawChunkStore& store = m_viewport->GetDrawChunks(m_scene, m_pass);
    store.inUse = true;
    m_chunkStore = &store;
    // The store now counts as last used by this pass, so the remembered number must move with it
    // or the next pass would take the plan for lost.
    m_plannedPass = m_pass;
    return true;
}

// Finds or makes the chunk for the items from first up to end. It tries the chunk used at this
// place before, then a search by hash, and then builds a new one; where that has to wait, the run
// is drawn item by item.
void RmRenderPass::UseChunk(RmDrawChunkStore& store, uint32_t first, uint32_t end)
{
    const DrawItem& head = m_opaque[first];
    RmDrawChunk::State state;
    state.quality = head.quality;
    state.texture = head.texture;
    state.lightSet = head.lightSet;
    state.depthEnabled = head.depthEnabled;
    state.mirrored = head.mirrored;
    const auto count = end - first;
    // Where the last pass drew a chunk from the same place in the list, it is most likely this.
    auto& before = store.usedBefore;
    // The cursor only moves forward, which works because runs come in rising order in this pass as
    // in the one before.
    while (store.usedCursor < before.size() && before[store.usedCursor].first < first)
        ++store.usedCursor;
    if (store.usedCursor < before.size() && before[store.usedCursor].first == first) {
        RmDrawChunk* chunk = before[store.usedCursor].second;
        // A chunk has one set of slots, so one already used in this pass cannot serve a second run
        // with other matrices.
        bool same
            = chunk->lastPass != m_pass && chunk->state == state && chunk->members.size() == count;
        for (uint32_t i = 0; same && i < count; ++i) {
            const DrawItem& item = m_opaque[first + i];
            const RmDrawChunk::Member& member = chunk->members[i];
            // Identity, version and batch together say that the copied triangles are still those
            // of the mesh; matrices and materials may differ and are set afterwards.
            same = member.identity == item.identity && member.version == item.version
                && member.batch == item.batchIndex;
        }
        if (same) {
            UpdateChunk(store, *chunk, first, end);
            return;
        }
    }
    uint64_t hash = Mix(uint64_t(state.quality) * 2 + state.depthEnabled);
    hash = Mix(hash ^ reinterpret_cast<uintptr_t>(state.texture));
    // The set goes through 32 bits, so that -1, no lights, does not spread its sign over the upper
    // half. Doubling leaves the lowest bit for the flag: set 3, mirrored, gives 7.
    hash = Mix(hash ^ (uint64_t(uint32_t(state.lightSet)) * 2 + state.mirrored));
    m_members.clear();
    for (uint32_t i = first; i < end; ++i) {
        const DrawItem& item = m_opaque[i];
        RmDrawChunk::Member member { item.identity, item.version, item.batchIndex };
        m_members.push_back(member);
        hash = Mix(hash ^ member.identity);
        hash = Mix(hash ^ (member.version * 64 + member.batch));
    }
    RmDrawChunk* chunk = store.Find(hash, state, m_members.data(), count, m_pass);
    if (!chunk) {
        // A run met for the first time is drawn draw by draw; it is merged when the next pass
        // meets it again.
        if (!std::binary_search(store.seenBefore.begin(), store.seenBefore.end(), hash)
            || (m_copied > 0 && m_copied + count > kCopiesPerPass)) {
            // Noted also when the run waits only because the pass has copied enough: two runs of
            // 4096 fill the 8192, and a third finds its hash here in the next pass.
            store.seenNow.push_back(hash);
            m_planComplete = false;
            return;
        }
        m_copied += count;
        m_memberCaches.clear();
        m_memberBatches.clear();
        for (uint32_t i = first; i < end; ++i) {
            // Build takes the members from their caches, which must be uploaded first. If one
            // fails, the run is drawn item by item and the next pass tries again.
            if (!m_opaque[i].cache->Upload()) {
                m_planComplete = false;
                return;
            }
            m_memberCaches.push_back(m_opaque[i].cache);
            m_memberBatches.push_back(m_opaque[i].batchIndex);
        }
        auto made = std::make_unique<RmDrawChunk>();
        made->hash = hash;
        made->state = state;
        made->members = m_members;
        if (!made->Build(m_memberCaches.data(), m_memberBatches.data())) {
            m_planComplete = false;
            return;
        }
        chunk = store.Add(std::move(made));
    }
    UpdateChunk(store, *chunk, first, end);
}

// Gives a chunk this pass's matrices and materials and enters it among the draws. Slot 0 belongs
// to the item at first, in the order of the chunk's members.
void RmRenderPass::UpdateChunk(
    RmDrawChunkStore& store, RmDrawChunk& chunk, uint32_t first, uint32_t end)
{
    chunk.lastPass = m_pass;
    for (uint32_t i = first; i < end; ++i) {
        const DrawItem& item = m_opaque[i];
        chunk.SetSlot(i - first, m_visits[item.visit].world, item.material);
    }
    chunk.UploadSlots();
    // Runs are entered in rising order, which Submit relies on when it steps through items and
    // chunks together.
    m_chunkDraws.push_back({ first, end, &chunk });
    store.usedNow.emplace_back(first, &chunk);
}

// The values given here match no real state, so the next draw sets everything anew. The light set
// is not among them, as it tells what the light buffer holds and not what is bound.
void RmRenderPass::ForgetBoundState()
{
    m_boundProgram = -1;
    m_boundCache = nullptr;
    m_boundDepth = m_boundMirror = m_boundBlend = -1;
}

// Sends the prepared lists to GL: frame constants first, then opaque items and chunks, user
// visuals and transparent items. It needs the context current, which Run has checked.
void RmRenderPass::Submit()
{
    m_resources = RmPassResources::Get();
    m_gl->FlushDeletes();
    RmDevice* device = m_viewport->GetDevice();
    device->Bind();
    const int x = m_viewport->GetX(), y = m_viewport->GetY();
    const int width = m_viewport->GetWidth(), height = m_viewport->GetHeight();
    const int deviceHeight = device->GetHeight();
    // The viewport counts rows from the top and GL from the bottom: y 100 and height 200 on a
    // device 600 high start at GL row 300.
    glViewport(x, deviceHeight - y - height, width, height);
    glEnable(GL_SCISSOR_TEST);
    glScissor(x, deviceHeight - y - height, width, height);
    // Values that are not interpolated come from a triangle's first corner; GL would take the
    // last.
    glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
    glCullFace(GL_BACK);
    glActiveTexture(GL_TEXTURE0);

    const RmFrame::Fog& fog = m_scene->GetScene()->GetSceneFog();
    // Each member is made of groups of four floats, so there is no padding between them. The
    // fourth number of the fog colour carries whether fog is on.
    struct FrameBlock {
        float viewProjection[16];
        float view[16];
        float eye[4];
        float fogColor[4];
        float fogParams[4];
    } frameBlock {};
    // Depth 0..1 becomes GL's -1..1.
    RmMatrix toGl;
    // Makes the depth 2 * z - w: with w 1, depth 0 becomes -1, 0.25 becomes -0.5 and 1 stays 1.
    // The default matrix is the identity, so the rest passes through.
    toGl.m[2][2] = 2;
    toGl.m[3][2] = -1;
    RmCopyMatrix(frameBlock.viewProjection, RmMultiply(m_viewProjection, toGl));
    RmCopyMatrix(frameBlock.view, m_view);
    RmMatrix cameraWorld = m_viewport->GetCamera()->GetWorldMatrix();
    frameBlock.eye[0] = cameraWorld.m[3][0];
    frameBlock.eye[1] = cameraWorld.m[3][1];
    frameBlock.eye[2] = cameraWorld.m[3][2];
    frameBlock.fogColor[0] = RmColorGetRed(fog.color);
    frameBlock.fogColor[1] = RmColorGetGreen(fog.color);
    frameBlock.fogColor[2] = RmColorGetBlue(fog.color);
    frameBlock.fogColor[3] = fog.enabled ? 1.0f : 0.0f;
    frameBlock.fogParams[0] = static_cast<float>(fog.mode);
    frameBlock.fogParams[1] = fog.start;
    frameBlock.fogParams[2] = fog.end;
    frameBlock.fogParams[3] = fog.density;
    glBindBuffer(GL_UNIFORM_BUFFER, m_resources->frameBuffer);
    glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof frameBlock, &frameBlock);
    glBindBufferBase(GL_UNIFORM_BUFFER, RmGl::kFrameBlock, m_resources->frameBuffer);
    glBindBufferBase(GL_UNIFORM_BUFFER, RmGl::kLightBlock, m_resources->lightBuffer);

    m_sampler
        = m_resources->samplers[device->GetTextureQuality() == RmTextureQuality::Linear ? 1 : 0];
    // Neither the index of a set nor the -1 of unlit items, so the first lit draw uploads its
    // lights.
    m_boundLightSet = -2;
    ForgetBoundState();
    size_t nextChunk = 0;
    // Items and chunks are stepped through in one go: where a chunk starts, it is drawn and its
    // whole run is skipped; any other item is drawn by itself if it is in view.
    for (uint32_t i = 0; i < m_opaque.size();) {
        if (nextChunk < m_chunkDraws.size() && m_chunkDraws[nextChunk].first == i) {
            DrawChunk(m_chunkDraws[nextChunk]);
            i = m_chunkDraws[nextChunk++].end;
            continue;
        }
        if (m_opaque[i].visible)
            DrawMesh(m_opaque[i], false);
        ++i;
    }
    // Opaque meshes have filled the depth buffer by now, so user visuals can be hidden by them,
    // and transparent faces blend over both.
    for (const DrawItem& item : m_users)
        DrawUserVisual(item);
    for (const DrawItem& item : m_transparent)
        DrawMesh(item, true);

    glDisable(GL_BLEND);
    glDisable(GL_SCISSOR_TEST);
    // Depth writes go back on because a later glClear of the depth buffer obeys this mask, as it
    // does the scissor.
    glDepthMask(GL_TRUE);
    glBindVertexArray(0);
    glBindSampler(0, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

namespace {

// The light key of a set (-1: no lights), naming the kinds UploadLightSet hands over in order.
template <typename LightSet, typename LightRecord>
uint32_t LightKeyOf(
    int index, const std::vector<LightSet>& sets, const std::vector<LightRecord>& lights)
{
    if (index < 0)
        return 0;
    const LightSet& set = sets[index];
    // A key has room for a limited number of lights; a larger set gets the program that reads
    // kinds and count from the light block.
    if (set.count > RmGl::kMaxLightKeyLights)
        return RmGl::kGenericLights;
    RmLightType types[RmGl::kMaxLightKeyLights];
    for (int i = 0; i < set.count; ++i)
        types[i] = lights[set.lights[i]].type;
    return RmGl::LightKey(types, set.count);
}

} // namespace

// Fills the light block for one set, or with zeros for index -1. The fourth numbers carry what has
// no room of its own: the kind with the colour, the range with the position, umbra with the
// direction and penumbra with the attenuation.
void RmRenderPass::UploadLightSet(int index)
{
    struct LightBlock {
        int32_t count[4];
        float ambient[4];
        float color[kMaxLights][4];
        float position[kMaxLights][4];
        float direction[kMaxLights][4];
        float attenuation[kMaxLights][4];
    } block {};
    if (index >= 0) {
        const LightSet& set = m_lightSets[index];
        block.count[0] = set.count;
        block.ambient[0] = set.ambient.x, block.ambient[1] = set.ambient.y;
        block.ambient[2] = set.ambient.z;
        for (int i = 0; i < set.count; ++i) {
            const LightRecord& light = m_lights[set.lights[i]];
            block.color[i][0] = light.color.x, block.color[i][1] = light.color.y;
            block.color[i][2] = light.color.z;
            block.color[i][3] = static_cast<float>(light.type);
            block.position[i][0] = light.position.x, block.position[i][1] = light.position.y;
            block.position[i][2] = light.position.z, block.position[i][3] = light.range;
            block.direction[i][0] = light.direction.x, block.direction[i][1] = light.direction.y;
            block.direction[i][2] = light.direction.z, block.direction[i][3] = light.umbra;
            block.attenuation[i][0] = light.attenuation.x;
            block.attenuation[i][1] = light.attenuation.y;
            block.attenuation[i][2] = light.attenuation.z;
            block.attenuation[i][3] = light.penumbra;
        }
    }
    glBindBuffer(GL_UNIFORM_BUFFER, m_resources->lightBuffer);
    glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof block, &block);
}

void RmRenderPass::SetDepth(bool enabled, bool write)
{
    // Both flags are packed into one number: test without write is 1, test with write is 3. The -1
    // of ForgetBoundState equals none of them.
    int state = (enabled ? 1 : 0) | (write ? 2 : 0);
    if (state == m_boundDepth)
        return;
    m_boundDepth = state;
    if (enabled) {
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
    } else {
        glDisable(GL_DEPTH_TEST);
    }
    // With the test off nothing is written either, whatever the caller asked for.
    glDepthMask(enabled && write ? GL_TRUE : GL_FALSE);
}

// Draws one batch by itself, setting only the program, vertex array, lights and surface state that
// differ from the last draw. Matrices and material are set each time, as they belong to the item.
void RmRenderPass::DrawMesh(const DrawItem& item, bool blend)
{
    RmMeshCache& cache = *item.cache;
    // A mesh that cannot be uploaded is left out; the remaining draws go on.
    if (!cache.Upload())
        return;
    RmQuality shade = item.quality & kRmShadeMask;
    bool lit = (item.quality & kRmLightMask) != 0;
    const RmGl::MeshProgram program = m_gl->GetMeshProgram(
        shade == kRmShadeFlat ? RmGl::Program::MeshFlat : RmGl::Program::MeshSmooth,
        lit ? LightKeyOf(item.lightSet, m_lightSets, m_lights) : 0);
    if (static_cast<int>(program.name) != m_boundProgram) {
        glUseProgram(program.name);
        m_boundProgram = static_cast<int>(program.name);
    }
    if (&cache != m_boundCache) {
        glBindVertexArray(cache.vertexArray);
        m_boundCache = &cache;
    }
    const RmMatrix& world = m_visits[item.visit].world;
    float model[16];
    RmCopyMatrix(model, world);
    // Row-vector matrices stored by rows are what GL expects of column-vector matrices stored by
    // columns, so no transposition is asked for.
    glUniformMatrix4fv(program.uniforms[RmGl::kModel], 1, GL_FALSE, model);
    glUniform1i(program.uniforms[RmGl::kLit], lit);
    if (lit) {
        RmMatrix inverse;
        RmInvert(world, inverse);
        // Normals go through the inverse transpose; in row-vector form that is the inverse,
        // handed over transposed.
        float normalMatrix[9];
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c)
                normalMatrix[r * 3 + c] = inverse.m[r][c];
        }
        glUniformMatrix3fv(program.uniforms[RmGl::kNormalMatrix], 1, GL_TRUE, normalMatrix);
        glUniform1i(program.uniforms[RmGl::kFaceNormals], shade == kRmShadeFlat);
        RmMaterial* material = item.batch->material;
        RmVector emissive = material ? material->GetEmissive() : RmVector {};
        RmVector specular = material ? material->GetSpecular() : RmVector {};
        float power = material ? material->GetPower() : 0.0f;
        glUniform3f(program.uniforms[RmGl::kEmissive], emissive.x, emissive.y, emissive.z);
        glUniform3f(program.uniforms[RmGl::kSpecular], specular.x, specular.y, specular.z);
        glUniform1f(program.uniforms[RmGl::kPower], power);
        // Lights live in a buffer and not in the program, so an uploaded set stays good across
        // program changes.
        if (item.lightSet != m_boundLightSet) {
            UploadLightSet(item.lightSet);
            m_boundLightSet = item.lightSet;
        }
    }
    BindSurfaceState(program.uniforms[RmGl::kHasTexture], item, blend);
    RmQuality fill = item.quality & kRmFillMask;
    const RmMeshBatch& batch = *item.batch;
    if (fill >= kRmFillSolid) {
        glEnable(GL_CULL_FACE);
        // Offsets are in bytes and indices take four each: a first index of 30 starts at byte 120.
        glDrawElements(GL_TRIANGLES, batch.triangleIndexCount, GL_UNSIGNED_INT,
            reinterpret_cast<const void*>(size_t(batch.firstTriangleIndex) * 4));
        m_stats->triangles += batch.triangleIndexCount / 3;
    } else if (fill == kRmFillWireframe) {
        glDrawElements(GL_LINES, batch.edgeIndexCount, GL_UNSIGNED_INT,
            reinterpret_cast<const void*>(size_t(batch.firstEdgeIndex) * 4));
    } else {
        glDrawElements(GL_POINTS, batch.pointIndexCount, GL_UNSIGNED_INT,
            reinterpret_cast<const void*>(size_t(batch.firstPointIndex) * 4));
    }
    ++m_stats->drawCalls;
}

namespace {

// The camera as the back-face test of merged draws needs it; false for a parallel projection,
// whose faces turn with the view direction rather than the eye.
bool FindViewer(const RmViewport& viewport, RmDrawChunk::Viewer& viewer)
{
    RmMatrix view, projection;
    if (viewport.GetProjection() != RmProjection::Perspective
        || !viewport.GetViewProjection(view, projection))
        return false;
    const RmMatrix camera = viewport.GetCamera()->GetWorldMatrix();
    viewer.eye = { camera.m[3][0], camera.m[3][1], camera.m[3][2] };
    viewer.eyeDistance = std::hypot(viewer.eye.x, viewer.eye.y, viewer.eye.z);
    // With row vectors the third column of the view matrix gives a point's depth from its world
    // coordinates.
    for (int r = 0; r < 4; ++r)
        viewer.depthAxis[r] = view.m[r][2];
    // Pixels per unit of slope across the view; corners are placed to a 256th of a pixel.
    const float focal = std::min(projection.m[0][0] * float(viewport.GetWidth()),
                            projection.m[1][1] * float(viewport.GetHeight()))
        / 2;
    // Written as a negation so that NaN is turned away as well.
    if (!(focal > 0) || !std::isfinite(viewer.eyeDistance))
        return false;
    // With scales of 1 and a viewport of 512 by 512 pixels, focal is 256 and the error 1/65536.
    viewer.screenError = 1 / (256 * focal);
    return true;
}

} // namespace

// Draws the members of a chunk that are in view with one call. Either the facing triangles are
// gathered into an index list of their own, or the members' ranges in the chunk's index buffer are
// drawn as they are.
void RmRenderPass::DrawChunk(const ChunkDraw& draw)
{
    RmDrawChunk& chunk = *draw.chunk;
    // Under a perspective camera the triangles that certainly face away are left out before
    // the rasteriser lights their corners; else the draws in view, neighbours joined.
    RmDrawChunk::Viewer viewer;
    const bool leaveOutBackFaces = chunk.CanLeaveOutBackFaces() && FindViewer(*m_viewport, viewer);
    // The facing list of the last draw stands while the viewer, the members in view and their
    // places (SetSlot drops it) are the same.
    const uint32_t members = draw.end - draw.first;
    // The size is compared before the resize below, as only flags of the same members can be held
    // against the new ones.
    bool keepFacing = leaveOutBackFaces && chunk.facingKept && chunk.facingViewer == viewer
        && chunk.facingInView.size() == members;
    chunk.facingInView.resize(members);
    for (uint32_t slot = 0; slot < members; ++slot) {
        const uint8_t inView = m_opaque[draw.first + slot].visible ? 1 : 0;
        keepFacing = keepFacing && chunk.facingInView[slot] == inView;
        chunk.facingInView[slot] = inView;
    }
    if (!keepFacing)
        chunk.facingIndices.clear();
    m_counts.clear();
    m_offsets.clear();
    // Equals no member's start, so the first member in view opens a range. After that, a member
    // with indices 0 to 29 and its neighbour with 30 to 41 become one range of 42, while a member
    // out of view between two others splits them.
    uint32_t nextIndex = UINT32_MAX;
    uint32_t triangles = 0;
    for (uint32_t i = draw.first; i < draw.end; ++i) {
        if (!m_opaque[i].visible)
            continue;
        uint32_t slot = i - draw.first;
        uint32_t first = chunk.firstIndex[slot], count = chunk.indexCount[slot];
        // Counted before back faces are left out, so the figure is the same on both paths.
        triangles += count / 3;
        if (leaveOutBackFaces) {
            if (!keepFacing)
                chunk.AppendFacingTriangles(slot, viewer, chunk.facingIndices);
            continue;
        }
        if (first == nextIndex) {
            m_counts.back() += static_cast<int>(count);
        } else {
            m_counts.push_back(static_cast<int>(count));
            m_offsets.push_back(reinterpret_cast<const void*>(size_t(first) * 4));
        }
        nextIndex = first + count;
    }
    chunk.facingKept = leaveOutBackFaces;
    chunk.facingViewer = viewer;
    // No member is in view or every triangle faces away. The flags and viewer are already stored,
    // so the empty list can be kept as well.
    if (m_counts.empty() && chunk.facingIndices.empty())
        return;
    // The first item speaks for the whole run, since a run shares quality, texture, lights, depth
    // and winding. Materials and matrices come from the slots.
    const DrawItem& head = m_opaque[draw.first];
    RmQuality shade = head.quality & kRmShadeMask;
    bool lit = (head.quality & kRmLightMask) != 0;
    const RmGl::MeshProgram program = m_gl->GetMeshProgram(
        shade == kRmShadeFlat ? RmGl::Program::MeshFlatChunk : RmGl::Program::MeshSmoothChunk,
        lit ? LightKeyOf(head.lightSet, m_lightSets, m_lights) : 0);
    if (static_cast<int>(program.name) != m_boundProgram) {
        glUseProgram(program.name);
        m_boundProgram = static_cast<int>(program.name);
    }
    glBindVertexArray(chunk.vertexArray);
    // The chunk's vertex array has replaced that of the last mesh, so the next single draw must
    // bind its own again.
    m_boundCache = nullptr;
    glActiveTexture(GL_TEXTURE0 + RmGl::kSlotTextureUnit);
    glBindTexture(GL_TEXTURE_BUFFER, chunk.slotTexture);
    // Back to unit 0, where BindSurfaceState binds the texture of the faces.
    glActiveTexture(GL_TEXTURE0);
    glUniform1i(program.uniforms[RmGl::kLit], lit);
    if (lit) {
        glUniform1i(program.uniforms[RmGl::kFaceNormals], shade == kRmShadeFlat);
        if (head.lightSet != m_boundLightSet) {
            UploadLightSet(head.lightSet);
            m_boundLightSet = head.lightSet;
        }
    }
    BindSurfaceState(program.uniforms[RmGl::kHasTexture], head, false);
    glEnable(GL_CULL_FACE);
    if (leaveOutBackFaces) {
        if (!chunk.facingIndexBuffer)
            glGenBuffers(1, &chunk.facingIndexBuffer);
        // The vertex array takes this list for the one draw and its own back after it.
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, chunk.facingIndexBuffer);
        // A kept list is still in the buffer from the last draw and is not sent again.
        if (!keepFacing) {
            glBufferData(GL_ELEMENT_ARRAY_BUFFER,
                GLsizeiptr(chunk.facingIndices.size() * sizeof(uint32_t)),
                chunk.facingIndices.data(), GL_STREAM_DRAW);
        }
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(chunk.facingIndices.size()),
            GL_UNSIGNED_INT, nullptr);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, chunk.indexBuffer);
    } else {
        glMultiDrawElements(GL_TRIANGLES, m_counts.data(), GL_UNSIGNED_INT, m_offsets.data(),
            static_cast<GLsizei>(m_counts.size()));
    }
    m_stats->triangles += triangles;
    ++m_stats->drawCalls;
}

// The state a single draw and a merged one share: texture, depth, winding and blending.
void RmRenderPass::BindSurfaceState(int hasTextureUniform, const DrawItem& item, bool blend)
{
    GLuint texture = item.batch->texture ? item.batch->texture->GetGlTexture() : 0;
    // The shader is told when there is no texture, so whatever an earlier draw left bound on the
    // unit does no harm.
    glUniform1i(hasTextureUniform, texture != 0);
    if (texture) {
        glBindTexture(GL_TEXTURE_2D, texture);
        glBindSampler(0, m_sampler);
    }
    // Blended faces are tested against depth but do not write it, so one of them cannot hide
    // another drawn later.
    SetDepth(item.depthEnabled, !blend);
    int mirror = item.mirrored ? 1 : 0;
    if (mirror != m_boundMirror) {
        // Front faces run clockwise; mirroring turns them round, and without the switch the
        // culling would drop the front of a mirrored mesh and show its back.
        glFrontFace(item.mirrored ? GL_CCW : GL_CW);
        m_boundMirror = mirror;
    }
    if (int wanted = blend ? 1 : 0; wanted != m_boundBlend) {
        if (blend) {
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        } else {
            glDisable(GL_BLEND);
        }
        m_boundBlend = wanted;
    }
}

// Runs a user visual's drawing callback. Depth and blending are set to a known state before it,
// and nothing is assumed about the GL state after it.
void RmRenderPass::DrawUserVisual(const DrawItem& item)
{
    SetDepth(item.depthEnabled, true);
    glDisable(GL_BLEND);
    m_boundBlend = 0;
    RmImmediateContext context(m_viewport, item.frame, m_viewProjection, true, m_resources);
    item.userVisual->Call(RmUserVisualReason::Render, context);
    // Counted as one draw, however many the callback makes.
    ++m_stats->drawCalls;
    // The callback may have bound anything.
    ForgetBoundState();
    m_boundBlend = -1;
    RmDevice* device = m_viewport->GetDevice();
    // The callback may have rendered another view, and Submit ends by binding framebuffer 0; the
    // target and viewport are therefore set again for the draws that follow.
    device->Bind();
    glViewport(m_viewport->GetX(),
        device->GetHeight() - m_viewport->GetY() - m_viewport->GetHeight(), m_viewport->GetWidth(),
        m_viewport->GetHeight());
}

} // namespace orbisk

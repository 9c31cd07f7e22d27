/*
 * Mirrors a grouping node as a retained-mode frame and answers box, collision and near-distance
 * questions for what lies below it. A new frame object hangs its frame under the parent's and
 * enters the parent's child list; visuals come in through AddVisualObject, and both kinds leave
 * through RemoveChildObject. Questions run downward: a frame tests its own cached world box and
 * asks its children only when that box cannot rule them out. A root frame also keeps its last
 * near-distance answer. The child list holds plain pointers, so a child has to leave it before it
 * is destroyed.
 */
#include "render/FrameObject.h"

#include "core/GroupingNode.h"
#include "core/SFBool.h"
#include "platform/rm/RmFrame.h"
#include "platform/rm/RmMath.h"
#include "platform/rm/RmMeshBuilder.h"
#include "platform/rm/RmSceneChanges.h"
#include "render/Collision.h"
#include "render/D3drm.h"
#include "render/NodeFields.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace orbisk {

namespace {

constexpr BuiltinType kPointingSensors[] = { BuiltinType::TouchSensor, BuiltinType::PlaneSensor,
    BuiltinType::SphereSensor, BuiltinType::CylinderSensor };

// How a new transform joins the one the frame has: 0 discards the old one, 2 is applied after it.
constexpr int32_t kCombineReplace = 0;
constexpr int32_t kCombineAfter = 2;

// The Inline's box: twelve edges, each drawn as white wireframe.
class PlaceholderVisual final : public SceneRenderObject {
public:
    PlaceholderVisual(Node* node, FrameObject* parent, RmMeshBuilder* mesh)
        : SceneRenderObject(node, parent)
    {
        m_collide = false;
        AttachRmObject(mesh);
    }

    // The mesh's own box is measured once and kept untransformed in m_box; each call turns it into
    // world bounds through the caller's frame, so a moved frame needs no new measuring. Without a
    // mesh, out is left as it was.
    void GetBoundingBox(FrameObject* caller, RmBox& out) override
    {
        auto* mesh = static_cast<RmMeshBuilder*>(GetRmObject());
        if (!mesh)
            return;
        if (m_boundsState != kBoundsValid) {
            D3drmMeshBuilderGetBox(mesh, &m_box);
            m_boundsState = kBoundsValid;
        }
        m_hasBox = true;
        out = WorldBoundsOfVisual(caller ? caller->GetFrame() : nullptr, m_box);
    }
};

// A thin sliver of three triangles along the edge p to q: two copies of p moved by a hair
// across the edge's main axis, p itself and q.
void AddEdge(RmMeshBuilder* mesh, RmVector p, RmVector q)
{
    constexpr float kHair = 1e-6f;
    RmVector d { std::fabs(q.x - p.x), std::fabs(q.y - p.y), std::fabs(q.z - p.z) };
    RmVector a = p, b = p;
    // The copies move along the two axes other than the edge's longest one, so the sliver has some
    // width. From (0,0,0) to (0,0,1), a becomes (-1e-6,0,0) and b (0,1e-6,0). For an edge running
    // the other way a moves to the opposite side, which turns the sliver half round instead of
    // mirroring it and so keeps the winding of its faces. Ties fall through to the later branches.
    if (d.z > d.x && d.z > d.y) {
        a.x = q.z < p.z ? p.x + kHair : p.x - kHair;
        b.y = p.y + kHair;
    } else if (d.y > d.x) {
        a.z = q.y < p.y ? p.z + kHair : p.z - kHair;
        b.x = p.x + kHair;
    } else {
        a.z = q.x < p.x ? p.z + kHair : p.z - kHair;
        b.y = p.y - kHair;
    }
    const RmVector vertices[4] = { a, b, p, q };
    // Faces (A, D, B), (B, D, C), (C, D, A).
    const uint32_t faces[] = { 3, 0, 3, 1, 3, 1, 3, 2, 3, 2, 3, 0, 0 };
    // Each face is a count of 3 followed by three vertex indices, and the closing 0 ends the list.
    // No normals are passed.
    D3drmMeshBuilderAddFaces(mesh, 4, vertices, 0, nullptr, faces, nullptr, nullptr);
}

} // namespace

// The type is tested before the cast because a render object may wrap a mesh or another visual
// just as well.
RmFrame* FrameOfObject(const RenderObject* object)
{
    RmObject* rm = object ? object->GetRmObject() : nullptr;
    return rm && D3drmIsFrame(rm) ? static_cast<RmFrame*>(rm) : nullptr;
}

// A null frame or object is passed over, so callers may hand in a child that has no wrapped
// object.
void AddToFrame(RmFrame* frame, RmObject* object)
{
    if (!frame || !object)
        return;
    if (D3drmIsFrame(object))
        D3drmFrameAddChild(frame, static_cast<RmFrame*>(object));
    else
        D3drmFrameAddVisual(frame, object);
}

void RemoveFromFrame(RmFrame* frame, RmObject* object)
{
    if (!frame || !object)
        return;
    if (D3drmIsFrame(object))
        D3drmFrameDeleteChild(frame, static_cast<RmFrame*>(object));
    else
        D3drmFrameDeleteVisual(frame, object);
}

// The wrapped frame is attached before the parent hears of the child, because a parent's AddChild
// may read it: LODObject takes a reference to the child's object there. A parent without a frame
// gives a null parent frame, which makes this one a root.
FrameObject::FrameObject(Node* node, RenderObject* parent)
    : SceneRenderObject(node, parent)
{
    m_boundsState = kBoundsStale;
    AttachRmObject(D3drmCreateFrame(FrameOfObject(parent)));
    if (auto* parentObject = As<FrameObject>(parent))
        parentObject->AddChild(this);
}

// The placeholder goes first, while the child list and the frame can still be used to take it out.
// The remaining children are not owned here; they lose their parent pointer and slot so that they
// cannot reach a destroyed frame.
FrameObject::~FrameObject()
{
    HideBoundingBox();
    for (SceneRenderObject* child : m_children) {
        child->SetParent(nullptr);
        child->SetChildSlot(-1);
    }
    m_children.clear();
}

RmFrame* FrameObject::GetFrame() const
{
    return static_cast<RmFrame*>(GetRmObject());
}

void FrameObject::ApplyOptions(int32_t quality)
{
    for (SceneRenderObject* child : m_children)
        child->ApplyOptions(quality);
}

// Rebuilds the world box from the children only when it is not valid. Without a frame, out stays
// untouched; with no child that has a box, out still receives m_box, so callers must look at
// HasBox before using it.
void FrameObject::GetBoundingBox(FrameObject* caller, RmBox& out)
{
    if (!GetFrame())
        return;
    if (m_boundsState != kBoundsValid) {
        ++m_boxesMade;
        // Cleared first so that the union starts from the children alone and not from the box of
        // the previous state.
        m_hasBox = false;
        RmBox childBox;
        for (SceneRenderObject* child : m_children) {
            child->GetBoundingBox(this, childBox);
            if (child->HasBox())
                UnionBox(childBox);
        }
        m_boundsState = kBoundsValid;
    }
    out = m_box;
}

void FrameObject::BoundsChanged()
{
    InvalidateBounds();
}

// GetBoundingBox has to run before m_hasBox is read, since it may rebuild both. The box grows by
// the radius on every side: a side from 0 to 1 with radius 0.25 becomes -0.25 to 1.25. The segment
// test catches a step that begins and ends outside the box but passes through it.
bool FrameObject::MayCollide(const RmVector& position, const RmVector& previous, float radius)
{
    if (!m_collide || !GetFrame())
        return false;
    RmBox box;
    GetBoundingBox(this, box);
    if (!m_hasBox)
        return false;
    RmVector grow { radius, radius, radius };
    box.min = box.min - grow;
    box.max = box.max + grow;
    return BoxContainsPoint(box, position) || BoxHitsSegment(box, position, previous);
}

// Stops at the first child that collides; the order of the children does not affect the answer.
bool FrameObject::Collide(const RmVector& position, const RmVector& previous, float radius)
{
    if (!MayCollide(position, previous, radius))
        return false;
    for (SceneRenderObject* child : m_children) {
        if (child->Collide(position, previous, radius))
            return true;
    }
    return false;
}

bool FrameObject::MayBeNear(
    const RmVector& origin, const RmVector& target, double distance, double floor, double cutoff)
{
    if (!GetFrame())
        return false;
    RmBox box;
    GetBoundingBox(this, box);
    return m_hasBox && BoxNearDistance(box, origin, target, distance, floor, cutoff, true);
}

// Only a root keeps its answer. The distance is both input and output: each child gets the value
// left by those before it, so a nearer find lets later boxes be ruled out sooner.
bool FrameObject::EstimateNearDistance(
    const RmVector& origin, const RmVector& target, double& distance, double floor, double cutoff)
{
    // What the estimate reads is counted as a scene change (meshes, their frames and where those
    // hang), makes the root's box anew (any box below that changed, those of visuals drawn by
    // callbacks too) or changes the root's child list; the moves of frames without visuals or
    // children, the camera's, are none of these.
    const bool root = !As<FrameObject>(GetParent());
    const uint64_t changes = RmSceneChanges();
    // Brings the root's box up to date before the stamps are compared; a rebuild raises
    // m_boxesMade and so makes the kept answer unusable.
    if (root) {
        RmBox box;
        GetBoundingBox(this, box);
    }
    if (root && m_nearEstimate) {
        const NearEstimate& kept = *m_nearEstimate;
        // The vectors are compared bit by bit, so a tiny move of the origin or target already
        // counts as a new question. The distance passed in belongs to the question too, because it
        // limits what the search can find.
        if (kept.stamp == CurrentNearStamp(changes)
            && std::memcmp(&kept.origin, &origin, sizeof origin) == 0
            && std::memcmp(&kept.target, &target, sizeof target) == 0 && kept.distanceIn == distance
            && kept.floor == floor && kept.cutoff == cutoff) {
            distance = kept.distance;
            return kept.used;
        }
    }
    const double distanceIn = distance;
    bool used = false;
    // Made before the search, because EstimateThroughChildList keeps its list in it.
    if (root && !m_nearEstimate)
        m_nearEstimate = std::make_unique<NearEstimate>();
    if (MayBeNear(origin, target, distance, floor, cutoff)) {
        if (root) {
            used = EstimateThroughChildList(origin, target, distance, floor, cutoff, changes);
        } else {
            // The |= always makes the call, so a child that has already answered true does not
            // keep the rest from lowering the distance.
            for (SceneRenderObject* child : m_children)
                used |= child->EstimateNearDistance(origin, target, distance, floor, cutoff);
        }
    }
    if (root) {
        NearEstimate& kept = *m_nearEstimate;
        // The scene count is the one read on entry. If the scene changes during the search, the
        // next call reads a higher count, finds no match and searches again.
        kept.stamp = CurrentNearStamp(changes);
        kept.origin = origin;
        kept.target = target;
        kept.distanceIn = distanceIn;
        kept.floor = floor;
        kept.cutoff = cutoff;
        kept.distance = distance;
        kept.used = used;
    }
    return used;
}

bool FrameObject::EstimateThroughChildList(const RmVector& origin, const RmVector& target,
    double& distance, double floor, double cutoff, uint64_t changes)
{
    // A root's children are many and scattered in memory, and most are ruled out by their boxes
    // alone: those boxes sit in one list while the scene, the boxes and the list stand still.
    NearEstimate& kept = *m_nearEstimate;
    // The list has its own stamp, apart from the question: when only the origin moves, the answer
    // is worked out again but from the same list. An added or removed child raises
    // m_childrenChanged, so the pointers of an older list are not followed.
    if (kept.listStamp != CurrentNearStamp(changes)) {
        kept.children.clear();
        for (SceneRenderObject* child : m_children) {
            NearEstimate::Child entry;
            entry.object = child;
            if (auto* frame = As<FrameObject>(child)) {
                entry.frame = true;
                // A frame child without a frame or a box keeps mayBeNear false and is skipped
                // below. Children that are not frames carry no box here and are always asked.
                if (frame->GetFrame()) {
                    frame->GetBoundingBox(frame, entry.box);
                    entry.mayBeNear = frame->HasBox();
                }
            }
            kept.children.push_back(entry);
        }
        kept.listStamp = CurrentNearStamp(changes);
    }
    bool used = false;
    for (const NearEstimate::Child& child : kept.children) {
        // Every frame's estimate starts with this test of its own box (MayBeNear).
        if (child.frame
            && (!child.mayBeNear
                || !BoxNearDistance(child.box, origin, target, distance, floor, cutoff, true)))
            continue;
        used |= child.object->EstimateNearDistance(origin, target, distance, floor, cutoff);
    }
    return used;
}

void FrameObject::InvalidateSubtree()
{
    // Always down to the leaves: a box read through a child alone may be valid below a frame
    // that is already invalid, and a moved frame moves every world box below it.
    m_boundsState = kBoundsInvalid;
    for (SceneRenderObject* child : m_children)
        child->InvalidateSubtree();
}

// Walks up the parents until a group has an enabled sensor. The whole list of that group is
// returned, disabled sensors included, so the caller still has to check each one.
const std::vector<Node*>* FrameObject::FindEnabledSensors(FrameObject*& frame)
{
    if (auto* group = As<GroupingNode>(GetNode())) {
        for (Node* sensor : group->GetSensors()) {
            // A sensor of no VRML type (an Anchor's own) has no enabled field and is always on.
            const SFBool* enabled = NodeField<SFBool>(sensor, { kPointingSensors, "enabled" });
            if (!sensor->GetNodeType() || (enabled && enabled->GetValue())) {
                frame = this;
                return &group->GetSensors();
            }
        }
    }
    auto* parent = As<FrameObject>(GetParent());
    return parent ? parent->FindEnabledSensors(frame) : nullptr;
}

// The node is marked modified before Update so that it writes its state into the frame even if
// none of its fields changed; a frame just swapped in by ReplaceRmObject depends on this for its
// transform.
void FrameObject::AttachToParent()
{
    RmFrame* frame = GetFrame();
    if (!frame)
        return;
    auto* parent = As<FrameObject>(GetParent());
    if (parent && parent->GetFrame())
        D3drmFrameAddChild(parent->GetFrame(), frame);
    if (Node* node = GetNode()) {
        node->SetModified(1);
        node->Update();
    }
}

void FrameObject::DetachFromParent()
{
    RmFrame* frame = GetFrame();
    auto* parent = As<FrameObject>(GetParent());
    if (frame && parent && parent->GetFrame())
        D3drmFrameDeleteChild(parent->GetFrame(), frame);
}

// A slot of 0 or more means the child is already in a list, so adding it twice does nothing, and a
// child must be removed from one frame before it can join another.
void FrameObject::AddChild(SceneRenderObject* child)
{
    if (!child || child->GetChildSlot() >= 0)
        return;
    child->SetChildSlot(static_cast<int32_t>(m_children.size()));
    m_children.push_back(child);
    ++m_childrenChanged;
}

void FrameObject::RemoveChild(SceneRenderObject* child)
{
    if (!child)
        return;
    // A slot of -1 turns into a huge unsigned number and fails the range test. The pointer
    // comparison turns away a child whose slot belongs to another frame's list.
    auto slot = static_cast<size_t>(child->GetChildSlot());
    if (slot >= m_children.size() || m_children[slot] != child)
        return;
    // Order carries no meaning: the last child takes the slot.
    m_children[slot] = m_children.back();
    m_children[slot]->SetChildSlot(static_cast<int32_t>(slot));
    m_children.pop_back();
    // Must come last: when the child is itself the last entry, the lines above have just given it
    // its old slot again.
    child->SetChildSlot(-1);
    ++m_childrenChanged;
}

// The old object has to leave the frame while the child still wraps it, since both ways out read
// it from the child.
void FrameObject::ReplaceRmObject(SceneRenderObject* child, RmObject* object)
{
    if (!child)
        return;
    auto* childFrame = As<FrameObject>(child);
    if (childFrame)
        childFrame->DetachFromParent();
    else
        RemoveFromFrame(GetFrame(), child->GetRmObject());
    child->ReleaseRmObject();
    child->AttachRmObject(object);
    if (childFrame)
        childFrame->AttachToParent();
    else
        AddToFrame(GetFrame(), child->GetRmObject());
}

void FrameObject::AddVisualObject(SceneRenderObject* child)
{
    if (!child)
        return;
    if (child->GetRmObject() && GetFrame())
        D3drmFrameAddVisual(GetFrame(), child->GetRmObject());
    AddChild(child);
}

void FrameObject::RemoveChildObject(RenderObject* child)
{
    auto* scene = As<SceneRenderObject>(child);
    if (!scene)
        return;
    // A group's frame leaves the hierarchy too, or it would go on being drawn.
    RemoveFromFrame(GetFrame(), scene->GetRmObject());
    RemoveChild(scene);
}

// A zero translation that replaces the current transform leaves the identity, so earlier rotations
// and scales go too.
void FrameObject::ResetTransform()
{
    if (RmFrame* frame = GetFrame())
        D3drmFrameAddTranslation(frame, kCombineReplace, 0, 0, 0);
}

void FrameObject::AddTranslation(float x, float y, float z)
{
    if (RmFrame* frame = GetFrame())
        D3drmFrameAddTranslation(frame, kCombineAfter, x, y, -z);
}

// Mirroring z flips the z part of the axis and reverses the sense of rotation, so both are
// negated. A turn about (0,0,1) by 90 degrees becomes one about (0,0,-1) by -90 degrees, which is
// the same turn. AddScale needs no such change.
void FrameObject::AddRotation(float x, float y, float z, float angle)
{
    if (RmFrame* frame = GetFrame())
        D3drmFrameAddRotation(frame, kCombineAfter, x, y, -z, -angle);
}

void FrameObject::AddScale(float sx, float sy, float sz)
{
    if (RmFrame* frame = GetFrame())
        D3drmFrameAddScale(frame, kCombineAfter, sx, sy, sz);
}

Vec3f FrameObject::TransformPoint(const Vec3f& point) const
{
    RmFrame* frame = GetFrame();
    if (!frame)
        return point;
    RmVector local { point.x, point.y, point.z }, world;
    D3drmFrameTransform(frame, &world, &local);
    return { world.x, world.y, world.z };
}

// Each of the first three matrix rows is the image of one axis. Scales of 1, 2 and 3 give lengths
// summing to 6 and a result of about 2; a pure rotation gives about 1.
float FrameObject::AverageScale() const
{
    RmFrame* frame = GetFrame();
    if (!frame)
        return 1.0f;
    RmMatrix m;
    D3drmFrameGetTransform(frame, &m);
    float sum = 0;
    for (int row = 0; row < 3; ++row)
        sum += std::sqrt(
            m.m[row][0] * m.m[row][0] + m.m[row][1] * m.m[row][1] + m.m[row][2] * m.m[row][2]);
    return sum * 0.33333334f;
}

void FrameObject::SetBoxCenter(double x, double y, double z)
{
    m_placeholderCentre[0] = static_cast<float>(x);
    m_placeholderCentre[1] = static_cast<float>(y);
    m_placeholderCentre[2] = static_cast<float>(z);
}

// Written as a negated test so that NaN is refused as well. A refused size leaves the earlier one
// in place.
void FrameObject::SetBoxSize(double x, double y, double z)
{
    if (!(x > 0 && y > 0 && z > 0))
        return;
    m_placeholderSize[0] = static_cast<float>(x);
    m_placeholderSize[1] = static_cast<float>(y);
    m_placeholderSize[2] = static_cast<float>(z);
}

// Null when no mesh builder can be made. A centre of 0 and a size of 2 give corners at -1 and 1.
// The edges are four around the z0 side, four around the z1 side and four joining them.
RmMeshBuilder* FrameObject::BuildPlaceholderMesh() const
{
    RmMeshBuilder* mesh = D3drmCreateMeshBuilder();
    if (!mesh)
        return nullptr;
    const float* c = m_placeholderCentre;
    const float* s = m_placeholderSize;
    float x0 = c[0] - s[0] * 0.5f, x1 = c[0] + s[0] * 0.5f;
    float y0 = c[1] - s[1] * 0.5f, y1 = c[1] + s[1] * 0.5f;
    float z0 = c[2] - s[2] * 0.5f, z1 = c[2] + s[2] * 0.5f;
    const RmVector edges[12][2] = {
        { { x0, y0, z0 }, { x0, y1, z0 } },
        { { x0, y1, z0 }, { x1, y1, z0 } },
        { { x1, y1, z0 }, { x1, y0, z0 } },
        { { x1, y0, z0 }, { x0, y0, z0 } },
        { { x0, y0, z0 }, { x0, y0, z1 } },
        { { x0, y0, z1 }, { x1, y0, z1 } },
        { { x1, y0, z1 }, { x1, y1, z1 } },
        { { x1, y1, z1 }, { x0, y1, z1 } },
        { { x0, y1, z1 }, { x0, y0, z1 } },
        { { x0, y1, z1 }, { x0, y1, z0 } },
        { { x1, y1, z1 }, { x1, y1, z0 } },
        { { x1, y0, z1 }, { x1, y0, z0 } },
    };
    for (const auto& edge : edges)
        AddEdge(mesh, edge[0], edge[1]);
    D3drmMeshBuilderSetQuality(mesh, kRmRenderWireframe);
    D3drmMeshBuilderSetColor(mesh, D3drmCreateColorRGB(1, 1, 1));
    return mesh;
}

// The mesh is built from the centre and size set at that moment; values set later appear only
// after HideBoundingBox and another call.
void FrameObject::ShowBoundingBox()
{
    if (!m_placeholder)
        m_placeholder
            = std::make_unique<PlaceholderVisual>(GetNode(), this, BuildPlaceholderMesh());
    // Shown once, however often it is asked for.
    if (m_placeholder->GetChildSlot() < 0)
        AddVisualObject(m_placeholder.get());
}

void FrameObject::HideBoundingBox()
{
    if (!m_placeholder)
        return;
    // Takes the mesh out of the frame and the pointer out of the child list before the object is
    // destroyed.
    RemoveChildObject(m_placeholder.get());
    m_placeholder.reset();
}

// The caller owns the result; the parent's child list only points to it.
std::unique_ptr<RenderObject> CreateRendererFrameObject(Node& node, RenderObject* parent)
{
    return std::make_unique<FrameObject>(&node, parent);
}

} // namespace orbisk

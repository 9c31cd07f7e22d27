#include "render/LoadedMeshObject.h"

#include "platform/rm/RmAnimationSet.h"
#include "platform/rm/RmContext.h"
#include "platform/rm/RmFrame.h"
#include "platform/rm/RmMeshBuilder.h"
#include "render/D3drm.h"
#include "render/TextureResource.h"

namespace orbisk {

namespace {

void ClearNamesBelow(RmFrame* frame)
{
    int32_t count = 0;
    RmObject** visuals = nullptr;
    D3drmFrameGetVisuals(frame, &count, &visuals);
    for (int32_t i = 0; i < count; ++i)
        visuals[i]->SetName(nullptr);
    D3drmReleaseArray(visuals, count);
    RmFrame** children = nullptr;
    D3drmFrameGetChildren(frame, &count, &children);
    for (int32_t i = 0; i < count; ++i) {
        children[i]->SetName(nullptr);
        ClearNamesBelow(children[i]);
    }
    D3drmReleaseArray(children, count);
}

// The world box of every mesh builder in a loaded frame tree, visuals before child frames.
void UnionOfBuilders(RmFrame* frame, SceneRenderObject& into)
{
    for (const RefPtr<RmObject>& visual : frame->GetVisuals()) {
        if (visual->GetKind() != RmKind::MeshBuilder)
            continue;
        RmBox local;
        if (static_cast<RmMeshBuilder*>(visual.Get())->GetBox(local))
            into.UnionBox(SceneRenderObject::WorldBoundsOfVisual(frame, local));
    }
    for (const RefPtr<RmFrame>& child : frame->GetChildren())
        UnionOfBuilders(child.Get(), into);
}

} // namespace

LoadedMeshObject::LoadedMeshObject(Node* node, RenderObject* parent)
    : FrameObject(node, parent)
{
}

LoadedMeshObject::~LoadedMeshObject() = default;

RmResult LoadedMeshObject::Load(const void* data, size_t size)
{
    m_passedLimit.clear();
    if (!data)
        return kRmErrBadFile;
    RmLoadCallbacks callbacks;
    callbacks.onObject = &LoadedMeshObject::OnObject;
    callbacks.onTexture = &LoadedMeshObject::OnTexture;
    callbacks.onTooLarge = &LoadedMeshObject::OnTooLarge;
    callbacks.argument = this;
    const RmResult result = D3drmLoad(data, size, callbacks);
    // Names would let animation keys of a later load find these frames; the order in which the
    // file hands over its objects does not matter.
    if (m_animation)
        ClearNames();
    InvalidateBounds();
    return result;
}

void LoadedMeshObject::OnObject(RmObject* object, void* argument)
{
    auto* self = static_cast<LoadedMeshObject*>(argument);
    RmFrame* frame = self->GetFrame();
    if (!object || !frame)
        return;
    if (D3drmIsMeshBuilder(object)) {
        self->m_loaded.emplace_back(object);
        D3drmFrameAddVisual(frame, object);
    } else if (D3drmIsFrame(object)) {
        auto* loaded = static_cast<RmFrame*>(object);
        self->m_loaded.emplace_back(object);
        D3drmFrameAddChild(frame, loaded);
        D3drmFrameSetPosition(loaded, frame, 0, 0, 0);
        D3drmFrameSetOrientation(loaded, frame, 0, 0, 1, 0, 1, 0);
    } else if (object->GetKind() == RmKind::AnimationSet) {
        self->m_animation = RefPtr<RmAnimationSet>(static_cast<RmAnimationSet*>(object));
    }
}

RmTexture* LoadedMeshObject::OnTexture(const char* name, void* argument)
{
    if (!name || !*name)
        return nullptr;
    auto* self = static_cast<LoadedMeshObject*>(argument);
    return LoadMeshTexture(name, self->GetNode());
}

void LoadedMeshObject::OnTooLarge(const char* limit, void* argument)
{
    static_cast<LoadedMeshObject*>(argument)->m_passedLimit = limit ? limit : "";
}

void LoadedMeshObject::ClearNames()
{
    for (const RefPtr<RmObject>& object : m_loaded) {
        object->SetName(nullptr);
        if (D3drmIsFrame(object.Get()))
            ClearNamesBelow(static_cast<RmFrame*>(object.Get()));
    }
}

void LoadedMeshObject::AdvanceAnimation()
{
    if (!m_animation)
        return;
    m_animation->SetTime(m_time);
    m_time += 1.0f;
    BoundsChanged();
}

void LoadedMeshObject::GetBoundingBox(FrameObject* caller, RmBox& out)
{
    if (m_boundsState != kBoundsValid) {
        m_hasBox = false;
        for (const RefPtr<RmObject>& object : m_loaded) {
            RmBox local;
            if (D3drmIsMeshBuilder(object.Get())) {
                if (static_cast<RmMeshBuilder*>(object.Get())->GetBox(local))
                    UnionBox(WorldBoundsOfVisual(GetFrame(), local));
            } else {
                UnionOfBuilders(static_cast<RmFrame*>(object.Get()), *this);
            }
        }
        if (m_hasBox)
            m_boundsState = kBoundsValid;
    }
    out = m_box;
}

} // namespace orbisk

/*
 * Gives a group a separate proxy frame to collide with in place of its children. The proxy is not
 * in the group's tree, so GetBoundingBox and Collide call PlaceProxy before they use it. The
 * group's cached box takes in the proxy's box while one is present, which is why a change of
 * presence drops the cached bounds.
 */
#include "render/CollisionFrameObject.h"

#include "core/Node.h"
#include "platform/rm/RmFrame.h"
#include "render/D3drm.h"

namespace orbisk {

CollisionFrameObject::CollisionFrameObject(Node* node, RenderObject* parent)
    : FrameObject(node, parent)
    , m_proxy(std::make_unique<FrameObject>(node, nullptr))
{
}

CollisionFrameObject::~CollisionFrameObject()
{
    m_proxy.reset();
}

void CollisionFrameObject::SetProxyPresent(bool present)
{
    m_proxyPresent = present;
    InvalidateBounds();
}

void CollisionFrameObject::PlaceProxy()
{
    RmFrame* frame = GetFrame();
    RmFrame* proxy = m_proxy->GetFrame();
    if (!frame || !proxy)
        return;
    // Position and orientation only: the group's scale is not carried over.
    RmFrame* scene = D3drmFrameGetScene(frame);
    RmVector position, direction, up;
    D3drmFrameGetPosition(frame, scene, &position);
    D3drmFrameGetOrientation(frame, scene, &direction, &up);
    // D3drmFrameGetScene handed out a reference, which has to be given back here.
    D3drmObjectRelease(scene);
    D3drmFrameSetPosition(proxy, nullptr, position.x, position.y, position.z);
    D3drmFrameSetOrientation(
        proxy, nullptr, direction.x, direction.y, direction.z, up.x, up.y, up.z);
    m_proxy->InvalidateBounds();
}

void CollisionFrameObject::GetBoundingBox(FrameObject* caller, RmBox& out)
{
    if (!GetFrame())
        return;
    // Read before the base call, which may bring the bounds up to date; the proxy's box is merged
    // only after such a refresh.
    bool stale = m_boundsState != kBoundsValid;
    FrameObject::GetBoundingBox(caller, out);
    if (!stale || !m_proxyPresent)
        return;
    PlaceProxy();
    RmBox proxyBox;
    m_proxy->GetBoundingBox(m_proxy.get(), proxyBox);
    if (m_proxy->HasBox())
        UnionBox(proxyBox);
    out = m_box;
}

bool CollisionFrameObject::Collide(const RmVector& position, const RmVector& previous, float radius)
{
    if (!GetCollide())
        return false;
    bool hit;
    if (m_proxyPresent) {
        PlaceProxy();
        hit = m_proxy->Collide(position, previous, radius);
    } else {
        hit = FrameObject::Collide(position, previous, radius);
    }
    if (hit) {
        // The cast yields null for a node that does not listen.
        if (auto* target = dynamic_cast<CollisionReportTarget*>(GetNode()))
            target->ReportCollision();
    }
    return hit;
}

void CollisionFrameObject::InvalidateSubtree()
{
    FrameObject::InvalidateSubtree();
    if (m_proxyPresent)
        m_proxy->InvalidateSubtree();
}

} // namespace orbisk

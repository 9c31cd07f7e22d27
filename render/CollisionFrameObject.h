#pragma once

#include "render/FrameObject.h"

#include <memory>

namespace orbisk {

// What the node of a Collision group implements to hear that the viewer touched its subtree.
class CollisionReportTarget {
public:
    virtual void ReportCollision() = 0;

protected:
    ~CollisionReportTarget() = default;
};

// The frame of a Collision group. Its proxy is a frame of its own, outside the scene's tree,
// placed at the group's world position and orientation whenever it is asked; while a proxy is
// present the viewer collides with it in place of the children. Browser thread.
class CollisionFrameObject : public FrameObject {
public:
    CollisionFrameObject(Node* node, RenderObject* parent);
    ~CollisionFrameObject() override;

    FrameObject* GetProxy() const { return m_proxy.get(); }
    bool IsProxyPresent() const { return m_proxyPresent; }
    void SetProxyPresent(bool present);

    void GetBoundingBox(FrameObject* caller, RmBox& out) override;
    // With collide off nothing below collides, the proxy neither. A hit is reported to the
    // node when it listens.
    bool Collide(const RmVector& position, const RmVector& previous, float radius) override;
    void InvalidateSubtree() override;

private:
    void PlaceProxy();

    std::unique_ptr<FrameObject> m_proxy;
    bool m_proxyPresent = false;
};

} // namespace orbisk

#pragma once

#include "platform/rm/RmObject.h"

#include <memory>
#include <vector>

namespace orbisk {

class RmDevice;
class RmFrame;
struct RmPickScratch;
struct RmPickScratchDeleter {
    void operator()(RmPickScratch* scratch) const;
};
struct RmDrawChunkStore;
struct RmDrawChunkStoreDeleter {
    void operator()(RmDrawChunkStore* store) const;
};

// One hit of a pick, nearest first in the list a pick returns.
struct RmPickHit {
    RefPtr<RmObject> visual;
    // From the root frame down to the frame that holds the visual.
    std::vector<RefPtr<RmFrame>> framePath;
    uint32_t faceIndex = 0;
    uint32_t groupIndex = 0;
    // Pixel x and y and depth (0 at the front plane, 1 at the back plane).
    RmVector screenPosition;
    // World coordinates of the hit point, the unit surface normal there (interpolated from the
    // corner normals) and the interpolated texture coordinate.
    RmVector position;
    RmVector normal;
    float u = 0;
    float v = 0;
};

struct RmRenderStats {
    // The layer's own work (traversal, culling, lights, sorting) and the GL submission, in
    // processor time of the render thread.
    double prepareSeconds = 0;
    double submitSeconds = 0;
    uint32_t visuals = 0;
    uint32_t drawCalls = 0;
    uint32_t triangles = 0;
};

// A camera's view into a rectangle of a device. The camera looks along its frame's z axis with
// y up. The field is half the larger side of the view at the front plane's distance (so the
// field of view is 2 atan(field / front) across the larger side). Screen coordinates are
// pixels of the device, y down; depth runs from 0 at the front plane to 1 at the back plane.
class RmViewport final : public RmObject {
public:
    RmDevice* GetDevice() const { return m_device.Get(); }
    int GetX() const { return m_x; }
    int GetY() const { return m_y; }
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }

    RmResult SetCamera(RmFrame* camera);
    RmFrame* GetCamera() const { return m_camera.Get(); }
    RmResult SetFront(float front);
    float GetFront() const { return m_front; }
    RmResult SetBack(float back);
    float GetBack() const { return m_back; }
    RmResult SetField(float field);
    float GetField() const { return m_field; }
    RmResult SetProjection(RmProjection projection);
    RmProjection GetProjection() const { return m_projection; }

    // Fills the rectangle with the background of the camera's scene and clears its depth.
    RmResult Clear();
    // Draws the visuals of the frame and its descendants, lit by the lights among them.
    RmResult Render(RmFrame* scene);

    // World point to homogeneous screen coordinates (x, y, depth, w), and back.
    RmResult Transform(RmVector4& screen, RmVector world) const;
    RmResult InverseTransform(RmVector& world, RmVector4 screen) const;

    // Every mesh face under the pixel, nearest first, from the hierarchy the camera is in.
    RmResult Pick(int x, int y, std::vector<RmPickHit>& hits) const;

    const RmRenderStats& GetLastStats() const { return m_stats; }

    // The camera's world-to-clip transform with depth in 0..1, for this viewport's aspect.
    bool GetViewProjection(RmMatrix& view, RmMatrix& projection) const;

    // The merged draws that renders of a scene through this viewport keep between frames. The
    // stores of scenes not drawn for a few passes are dropped.
    RmDrawChunkStore& GetDrawChunks(const RmFrame* scene, uint64_t pass);
    // The store of the scene's merged draws, if there is one, left as it is.
    const RmDrawChunkStore* FindDrawChunks(const RmFrame* scene) const;

private:
    friend class RmContext;
    RmViewport(RmDevice* device, RmFrame* camera, int x, int y, int width, int height);
    ~RmViewport() override;

    RefPtr<RmDevice> m_device;
    RefPtr<RmFrame> m_camera;
    int m_x;
    int m_y;
    int m_width;
    int m_height;
    float m_front = 1.0f;
    float m_back = 100.0f;
    float m_field = 0.5f;
    RmProjection m_projection = RmProjection::Perspective;
    RmRenderStats m_stats;
    // The walk's lists, kept so that a steady pick allocates nothing.
    mutable std::unique_ptr<RmPickScratch, RmPickScratchDeleter> m_pickScratch;
    std::vector<std::unique_ptr<RmDrawChunkStore, RmDrawChunkStoreDeleter>> m_drawChunks;
};

} // namespace orbisk

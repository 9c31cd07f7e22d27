#pragma once

#include "platform/rm/RmUserVisual.h"

#include <cstdint>
#include <vector>

namespace orbisk {

struct RmMeshVertex;

// GL objects shared by every viewport: made on the render thread and kept with the context,
// made again when the context is replaced. Internal to platform/rm.
struct RmPassResources {
    uint32_t frameBuffer = 0; // uniform block of the pass
    uint32_t lightBuffer = 0; // uniform block of the light set
    uint32_t samplers[2] = {}; // nearest, linear
    uint32_t immediateArray = 0;
    uint32_t immediateVertices = 0;
    uint32_t immediateIndices = 0;
    uint32_t blitTexture = 0;
    uint32_t generation = 0;

    static RmPassResources* Get();
};

// Row-vector matrices are stored row by row; GL reads them column by column, which is exactly
// the column-vector form the shaders use.
void RmCopyMatrix(float* out, const RmMatrix& m);

// What a user visual may do during its callback: draw through the viewport into the device, in
// the frame that holds the visual. Drawing is allowed only when made for drawing. Internal to
// platform/rm.
class RmImmediateContext final : public RmRenderContext {
public:
    // The frame's transform is read at every call: a visual may move its own frame meanwhile.
    RmImmediateContext(RmViewport* viewport, RmFrame* frame, const RmMatrix& viewProjection,
        bool drawing, RmPassResources* resources);

    RmDevice* GetDevice() const override;
    RmViewport* GetViewport() const override { return m_viewport; }
    RmFrame* GetFrame() const override { return m_frame; }
    RmMatrix GetWorldMatrix() const override;
    RmVector4 TransformToScreen(RmVector local) const override;
    bool IsBoxVisible(const RmBox& box) const override;
    RmResult DrawLines(const RmLineVertex* vertices, uint32_t vertexCount, const uint32_t* segments,
        uint32_t segmentCount, bool smooth) override;
    RmResult DrawPoints(const RmLineVertex* vertices, uint32_t vertexCount) override;
    RmResult BlitWithDepth(const uint8_t* rgba, int imageWidth, int imageHeight, int stride,
        int sourceX, int sourceY, int targetX, int targetY, int width, int height, bool keyed,
        RmColor key, float depth) override;

    // Draws a texture over device pixels at a clip-space depth, with the blit program.
    void DrawDeviceQuad(
        uint32_t texture, int x, int y, int width, int height, float z, bool depthTest);

private:
    void Draw(const RmLineVertex* vertices, uint32_t vertexCount, const uint32_t* indices,
        uint32_t indexCount, uint32_t mode, bool smooth);

    RmViewport* m_viewport;
    RmFrame* m_frame;
    RmMatrix m_viewProjection;
    bool m_drawing;
    RmPassResources* m_resources;
};

} // namespace orbisk

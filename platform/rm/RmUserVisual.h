#pragma once

#include "platform/rm/RmObject.h"

namespace orbisk {

class RmDevice;
class RmFrame;
class RmRenderContext;
class RmViewport;

enum class RmUserVisualReason { CanSee = 0, Render = 1 };

// Called while a viewport renders: with CanSee the answer is non-zero when the visual may be
// visible; with Render it draws through the context and answers a result code.
using RmUserVisualCallback = int (*)(class RmUserVisual* visual, void* argument,
    RmUserVisualReason reason, RmRenderContext& context);

// A visual that draws itself with immediate calls through its callback.
class RmUserVisual final : public RmObject {
public:
    int Call(RmUserVisualReason reason, RmRenderContext& context)
    {
        return m_callback ? m_callback(this, m_argument, reason, context) : 0;
    }

private:
    friend class RmContext;
    RmUserVisual(RmUserVisualCallback callback, void* argument)
        : RmObject(RmKind::UserVisual)
        , m_callback(callback)
        , m_argument(argument)
    {
    }

    RmUserVisualCallback m_callback;
    void* m_argument;
};

// A vertex of immediate lines and points: a position in the visual's frame and a colour.
struct RmLineVertex {
    float x;
    float y;
    float z;
    RmColor color;
};

// What a user visual may do during its callback. Drawing is allowed only with Render.
class RmRenderContext {
public:
    virtual RmDevice* GetDevice() const = 0;
    virtual RmViewport* GetViewport() const = 0;
    // The frame that holds the visual, and its frame-to-world transform as it is now.
    virtual RmFrame* GetFrame() const = 0;
    virtual RmMatrix GetWorldMatrix() const = 0;

    // Homogeneous screen coordinates (x, y, depth, w) of a point of the frame.
    virtual RmVector4 TransformToScreen(RmVector local) const = 0;
    // False when the box of the frame lies wholly outside one side of the view volume.
    virtual bool IsBoxVisible(const RmBox& local) const = 0;

    // Unlit segments between pairs of vertex numbers; flat takes each segment's first colour.
    virtual RmResult DrawLines(const RmLineVertex* vertices, uint32_t vertexCount,
        const uint32_t* segments, uint32_t segmentCount, bool smooth)
        = 0;
    virtual RmResult DrawPoints(const RmLineVertex* vertices, uint32_t vertexCount) = 0;
    // Copies a rectangle of an RGBA image (top row first) to device pixels at one depth, only
    // where that depth is not behind what is already drawn, writing the depth; with a key
    // colour, pixels of that colour are left out. Both rectangles are clipped.
    virtual RmResult BlitWithDepth(const uint8_t* rgba, int imageWidth, int imageHeight, int stride,
        int sourceX, int sourceY, int targetX, int targetY, int width, int height, bool keyed,
        RmColor key, float depth)
        = 0;

protected:
    ~RmRenderContext() = default;
};

} // namespace orbisk

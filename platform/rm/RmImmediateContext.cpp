/*
 * Draws lists of lines, points and colour-keyed images at once through OpenGL, and tells whether a
 * box can reach the view. DrawLines and DrawPoints check their input, gather indices and pass them
 * to Draw, which converts the vertices and issues the call. BlitWithDepth clips and copies an
 * image, then passes it to DrawDeviceQuad as a texture. Both paths refill the same vertex array
 * and buffers, which RmPassResources::Get makes once per context generation, so the context must
 * be current on the calling thread before any of them runs.
 */
#include "platform/rm/RmImmediateContext.h"

#include "platform/rm/RmDevice.h"
#include "platform/rm/RmFrame.h"
#include "platform/rm/RmGl.h"
#include "platform/rm/RmMath.h"
#include "platform/rm/RmMeshBuilder.h"
#include "platform/rm/RmMeshCache.h"
#include "platform/rm/RmViewport.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cstring>

namespace orbisk {

namespace {

// The immediate calls reuse these between calls, so that drawing allocates nothing once warm.
struct ImmediateScratch {
    // Filled by Draw while it still reads the caller's indices, which may live in the vector
    // below; the two must stay separate.
    std::vector<RmMeshVertex> vertices;
    std::vector<uint32_t> indices;
    std::vector<uint8_t> pixels;
};

ImmediateScratch& Scratch()
{
    // One set per thread, so the references handed out need no lock. The vectors keep their
    // capacity between calls.
    thread_local ImmediateScratch scratch;
    return scratch;
}

} // namespace

// Returns the one shared set of GL names, building it on the first call and again whenever the
// context generation has changed. The object itself is reused, so a pointer kept from an earlier
// call stays valid and sees the new names.
RmPassResources* RmPassResources::Get()
{
    static RmPassResources* resources = nullptr;
    const uint32_t generation = RmGl::Generation();
    if (resources && resources->generation == generation)
        return resources;
    // The names of a replaced context died with it: they are overwritten, not deleted.
    if (!resources)
        resources = new RmPassResources;
    *resources = {};
    resources->generation = generation;
    glGenBuffers(1, &resources->frameBuffer);
    glBindBuffer(GL_UNIFORM_BUFFER, resources->frameBuffer);
    glBufferData(GL_UNIFORM_BUFFER, 256, nullptr, GL_DYNAMIC_DRAW);
    glGenBuffers(1, &resources->lightBuffer);
    glBindBuffer(GL_UNIFORM_BUFFER, resources->lightBuffer);
    glBufferData(GL_UNIFORM_BUFFER, 1024, nullptr, GL_DYNAMIC_DRAW);
    glBindBuffer(GL_UNIFORM_BUFFER, 0);
    glGenSamplers(2, resources->samplers);
    // Sampler 0 takes the nearest texel, sampler 1 blends linearly; DrawDeviceQuad relies on this
    // order.
    for (int i = 0; i < 2; ++i) {
        GLint filter = i == 0 ? GL_NEAREST : GL_LINEAR;
        glSamplerParameteri(resources->samplers[i], GL_TEXTURE_MIN_FILTER, filter);
        glSamplerParameteri(resources->samplers[i], GL_TEXTURE_MAG_FILTER, filter);
        glSamplerParameteri(resources->samplers[i], GL_TEXTURE_WRAP_S, GL_REPEAT);
        glSamplerParameteri(resources->samplers[i], GL_TEXTURE_WRAP_T, GL_REPEAT);
    }
    glGenVertexArrays(1, &resources->immediateArray);
    glGenBuffers(1, &resources->immediateVertices);
    glGenBuffers(1, &resources->immediateIndices);
    glBindVertexArray(resources->immediateArray);
    glBindBuffer(GL_ARRAY_BUFFER, resources->immediateVertices);
    // The element buffer binding is stored in the vertex array, so it must be made while that
    // array is bound. Later draws bind only the array and still reach these indices.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, resources->immediateIndices);
    RmSetMeshVertexLayout();
    glBindVertexArray(0);
    glGenTextures(1, &resources->blitTexture);
    glBindTexture(GL_TEXTURE_2D, resources->blitTexture);
    // Only level 0 is ever uploaded to this texture. Limiting it to that level keeps it complete
    // even under a filter that expects mipmaps.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    return resources;
}

void RmCopyMatrix(float* out, const RmMatrix& m)
{
    // Copies the elements in memory order, without transposing; out needs room for the whole
    // matrix.
    std::memcpy(out, m.m, sizeof m.m);
}

RmImmediateContext::RmImmediateContext(RmViewport* viewport, RmFrame* frame,
    const RmMatrix& viewProjection, bool drawing, RmPassResources* resources)
    : m_viewport(viewport)
    , m_frame(frame)
    , m_viewProjection(viewProjection)
    , m_drawing(drawing)
    , m_resources(resources)
{
}

RmDevice* RmImmediateContext::GetDevice() const
{
    return m_viewport->GetDevice();
}

RmMatrix RmImmediateContext::GetWorldMatrix() const
{
    return m_frame->GetWorldMatrix();
}

RmVector4 RmImmediateContext::TransformToScreen(RmVector local) const
{
    RmVector4 screen;
    m_viewport->Transform(screen, m_frame->Transform(local));
    return screen;
}

// Tests the corners in clip space, before any division by w, so corners behind the eye need no
// special case. The answer is conservative: false is certain, but a box near a corner of the view
// may give true without being seen.
bool RmImmediateContext::IsBoxVisible(const RmBox& box) const
{
    RmMatrix toClip = RmMultiply(m_frame->GetWorldMatrix(), m_viewProjection);
    RmVector4 corners[8];
    // The bits of i pick the corner: 5 is binary 101, giving max x, min y, max z.
    for (int i = 0; i < 8; ++i) {
        RmVector4 p { i & 4 ? box.max.x : box.min.x, i & 2 ? box.max.y : box.min.y,
            i & 1 ? box.max.z : box.min.z, 1 };
        corners[i] = RmTransform4(p, toClip);
    }
    auto allOutside = [&](auto outside) {
        return std::all_of(std::begin(corners), std::end(corners), outside);
    };
    // The box is rejected only when all eight corners lie beyond the same plane. Corners outside
    // different planes may still span the view. Depth runs from 0 to w here, not from -w.
    return !(allOutside([](const RmVector4& c) { return c.x < -c.w; })
        || allOutside([](const RmVector4& c) { return c.x > c.w; })
        || allOutside([](const RmVector4& c) { return c.y < -c.w; })
        || allOutside([](const RmVector4& c) { return c.y > c.w; })
        || allOutside([](const RmVector4& c) { return c.z < 0; })
        || allOutside([](const RmVector4& c) { return c.z > c.w; }));
}

// Reads two vertex numbers per segment. A segment naming a vertex out of range is dropped and the
// rest are drawn; if none remain, Draw does nothing and the result is still kRmOk.
RmResult RmImmediateContext::DrawLines(const RmLineVertex* vertices, uint32_t vertexCount,
    const uint32_t* segments, uint32_t segmentCount, bool smooth)
{
    if (!m_drawing)
        return kRmErrNotFound;
    if (!vertices || !segments || !vertexCount || !segmentCount)
        return kRmOk;
    if (vertexCount > RmMeshBuilder::kMaxVertices || segmentCount > RmMeshBuilder::kMaxCorners)
        return kRmErrBadValue;
    std::vector<uint32_t>& indices = Scratch().indices;
    indices.clear();
    for (uint32_t s = 0; s < segmentCount; ++s) {
        uint32_t a = segments[2 * s], b = segments[2 * s + 1];
        if (a < vertexCount && b < vertexCount) {
            indices.push_back(a);
            indices.push_back(b);
        }
    }
    Draw(vertices, vertexCount, indices.data(), static_cast<uint32_t>(indices.size()), GL_LINES,
        smooth);
    return kRmOk;
}

RmResult RmImmediateContext::DrawPoints(const RmLineVertex* vertices, uint32_t vertexCount)
{
    if (!m_drawing)
        return kRmErrNotFound;
    if (!vertices || !vertexCount)
        return kRmOk;
    if (vertexCount > RmMeshBuilder::kMaxVertices)
        return kRmErrBadValue;
    // Draw always works from indices, so the points get the plain sequence 0, 1, 2 and so on.
    std::vector<uint32_t>& indices = Scratch().indices;
    indices.resize(vertexCount);
    for (uint32_t i = 0; i < vertexCount; ++i)
        indices[i] = i;
    Draw(vertices, vertexCount, indices.data(), vertexCount, GL_POINTS, false);
    return kRmOk;
}

// The stride is in bytes and may exceed the row's pixels. An image clipped away entirely counts as
// success.
RmResult RmImmediateContext::BlitWithDepth(const uint8_t* rgba, int imageWidth, int imageHeight,
    int stride, int sourceX, int sourceY, int targetX, int targetY, int width, int height,
    bool keyed, RmColor key, float depth)
{
    if (!m_drawing)
        return kRmErrNotFound;
    if (!rgba || imageWidth <= 0 || imageHeight <= 0 || stride < imageWidth * 4)
        return kRmErrBadValue;
    RmDevice* device = GetDevice();
    int deviceWidth = device->GetWidth(), deviceHeight = device->GetHeight();
    // Clip against the source image, then the device.
    auto clip = [&width](int& source, int& target, int limitSource, int limitTarget) {
        // Cutting one side moves the other by the same amount, so pixels keep their place. With
        // source -3, target -5 and width 20, the first step gives 0, -2 and 17, the second gives
        // 2, 0 and 15.
        if (source < 0) {
            target -= source, width += source, source = 0;
        }
        if (target < 0) {
            source -= target, width += target, target = 0;
        }
        width = std::min({ width, limitSource - source, limitTarget - target });
    };
    clip(sourceX, targetX, imageWidth, deviceWidth);
    // The lambda always trims width, so the height is swapped in for the vertical pass and swapped
    // back afterwards.
    std::swap(width, height);
    clip(sourceY, targetY, imageHeight, deviceHeight);
    std::swap(width, height);
    if (width <= 0 || height <= 0)
        return kRmOk;
    // Written as a negation so that NaN also becomes 0.
    if (!(depth >= 0))
        depth = 0;
    depth = std::min(depth, 1.0f);

    std::vector<uint8_t>& pixels = Scratch().pixels;
    pixels.resize(size_t(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        const uint8_t* in = rgba + size_t(sourceY + y) * stride + size_t(sourceX) * 4;
        uint8_t* out = &pixels[size_t(y) * width * 4];
        for (int x = 0; x < width; ++x, in += 4, out += 4) {
            // The key holds red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7: 0xFF8000
            // matches the bytes 255, 128, 0. The source's own alpha is ignored.
            bool hidden = keyed && in[0] == ((key >> 16) & 0xFF) && in[1] == ((key >> 8) & 0xFF)
                && in[2] == (key & 0xFF);
            out[0] = in[0], out[1] = in[1], out[2] = in[2];
            out[3] = hidden ? 0 : 255;
        }
    }
    glBindTexture(GL_TEXTURE_2D, m_resources->blitTexture);
    // The copied rows have no padding, while the alignment is context state that another upload
    // may have changed.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(
        GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    // Maps depth from 0..1 to GL's -1..1, so 0.25 becomes -0.5.
    DrawDeviceQuad(m_resources->blitTexture, targetX, targetY, width, height, depth * 2 - 1, true);
    return kRmOk;
}

// Takes a rectangle in device pixels with y growing downwards, and z already in GL's -1..1 range.
// Of the state changed here only the viewport is put back.
void RmImmediateContext::DrawDeviceQuad(
    uint32_t texture, int x, int y, int width, int height, float z, bool depthTest)
{
    RmDevice* device = GetDevice();
    float w = static_cast<float>(device->GetWidth()), h = static_cast<float>(device->GetHeight());
    // On a device 640 wide, x 160 and width 320 give -0.5 and 0.5. The vertical formula is
    // mirrored because GL's y grows upwards.
    float left = 2 * x / w - 1, right = 2 * (x + width) / w - 1;
    float top = 1 - 2 * y / h, bottom = 1 - 2 * (y + height) / h;
    RmMeshVertex quad[4] {};
    auto set = [&](RmMeshVertex& v, float px, float py, float u, float tv) {
        v.position[0] = px, v.position[1] = py, v.position[2] = z;
        v.uv[0] = u, v.uv[1] = tv;
    };
    set(quad[0], left, top, 0, 0);
    set(quad[1], right, top, 1, 0);
    set(quad[2], right, bottom, 1, 1);
    set(quad[3], left, bottom, 0, 1);
    const uint32_t indices[6] = { 0, 1, 2, 0, 2, 3 };
    RmGl* gl = RmGl::Instance();
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    // The corners were computed against the whole device, so a smaller viewport would shift and
    // shrink the quad.
    glViewport(0, 0, device->GetWidth(), device->GetHeight());
    glUseProgram(gl->GetProgram(RmGl::Program::Blit));
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    glBindSampler(0, m_resources->samplers[0]);
    // The corners run clockwise on screen, which GL by default takes for a back face.
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    if (depthTest) {
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glDepthMask(GL_TRUE);
    } else {
        glDisable(GL_DEPTH_TEST);
        glDepthMask(GL_FALSE);
    }
    glBindVertexArray(m_resources->immediateArray);
    glBindBuffer(GL_ARRAY_BUFFER, m_resources->immediateVertices);
    glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STREAM_DRAW);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof indices, indices, GL_STREAM_DRAW);
    glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_INT, nullptr);
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
}

// Converts the vertices and draws them unlit and untextured under the frame's world matrix. The
// indices must already be below vertexCount, as nothing checks them here.
void RmImmediateContext::Draw(const RmLineVertex* vertices, uint32_t vertexCount,
    const uint32_t* indices, uint32_t indexCount, uint32_t mode, bool smooth)
{
    if (indexCount == 0)
        return;
    std::vector<RmMeshVertex>& converted = Scratch().vertices;
    converted.assign(vertexCount, RmMeshVertex {});
    for (uint32_t i = 0; i < vertexCount; ++i) {
        RmMeshVertex& v = converted[i];
        v.position[0] = vertices[i].x, v.position[1] = vertices[i].y;
        v.position[2] = vertices[i].z;
        RmColor c = vertices[i].color;
        // Bits 16 to 23 are red, so 0xFF8040 gives 255, 128, 64. The top byte is ignored and the
        // alpha is always opaque.
        v.color[0] = (c >> 16) & 0xFF, v.color[1] = (c >> 8) & 0xFF, v.color[2] = c & 0xFF;
        v.color[3] = 255;
    }
    RmGl* gl = RmGl::Instance();
    auto program = smooth ? RmGl::Program::MeshSmooth : RmGl::Program::MeshFlat;
    glUseProgram(gl->GetProgram(program));
    float model[16];
    RmCopyMatrix(model, m_frame->GetWorldMatrix());
    glUniformMatrix4fv(gl->GetUniform(program, RmGl::kModel), 1, GL_FALSE, model);
    // Uniforms keep their values in the program between draws, so lighting and texturing are
    // turned off each time.
    glUniform1i(gl->GetUniform(program, RmGl::kLit), 0);
    glUniform1i(gl->GetUniform(program, RmGl::kHasTexture), 0);
    glDisable(GL_BLEND);
    glBindVertexArray(m_resources->immediateArray);
    glBindBuffer(GL_ARRAY_BUFFER, m_resources->immediateVertices);
    // Giving the buffer a new store lets the driver keep the old data for draws still in flight
    // instead of waiting for them.
    glBufferData(
        GL_ARRAY_BUFFER, converted.size() * sizeof(RmMeshVertex), converted.data(), GL_STREAM_DRAW);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, indexCount * sizeof(uint32_t), indices, GL_STREAM_DRAW);
    glDrawElements(mode, static_cast<GLsizei>(indexCount), GL_UNSIGNED_INT, nullptr);
}

} // namespace orbisk

#include "platform/rm/RmViewport.h"

#include "platform/rm/RmDevice.h"
#include "platform/rm/RmFrame.h"
#include "platform/rm/RmGl.h"
#include "platform/rm/RmLight.h"
#include "platform/rm/RmMaterial.h"
#include "platform/rm/RmMath.h"
#include "platform/rm/RmMeshBuilder.h"
#include "platform/rm/RmMeshCache.h"
#include "platform/rm/RmTexture.h"
#include "platform/rm/RmUserVisual.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <unordered_map>

namespace orbisk {

namespace {

constexpr int kMaxLights = 8;

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

// GL objects shared by every viewport; made once on the render thread, kept with the
// context for the life of the process.
struct GlResources {
    GLuint frameBuffer = 0; // uniform block of the pass
    GLuint lightBuffer = 0; // uniform block of the light set
    GLuint samplers[2] = {}; // nearest, linear
    GLuint immediateArray = 0;
    GLuint immediateVertices = 0;
    GLuint immediateIndices = 0;
    GLuint blitTexture = 0;
};

GlResources* Resources()
{
    static GlResources* resources = nullptr;
    if (resources)
        return resources;
    resources = new GlResources;
    glGenBuffers(1, &resources->frameBuffer);
    glBindBuffer(GL_UNIFORM_BUFFER, resources->frameBuffer);
    glBufferData(GL_UNIFORM_BUFFER, 256, nullptr, GL_DYNAMIC_DRAW);
    glGenBuffers(1, &resources->lightBuffer);
    glBindBuffer(GL_UNIFORM_BUFFER, resources->lightBuffer);
    glBufferData(GL_UNIFORM_BUFFER, 1024, nullptr, GL_DYNAMIC_DRAW);
    glBindBuffer(GL_UNIFORM_BUFFER, 0);
    glGenSamplers(2, resources->samplers);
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
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, resources->immediateIndices);
    RmSetMeshVertexLayout();
    glBindVertexArray(0);
    glGenTextures(1, &resources->blitTexture);
    glBindTexture(GL_TEXTURE_2D, resources->blitTexture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    return resources;
}

// Row-vector matrices are stored row by row; GL reads them column by column, which is
// exactly the column-vector form the shaders use.
void CopyMatrix(float* out, const RmMatrix& m)
{
    std::memcpy(out, m.m, sizeof m.m);
}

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

struct DrawItem {
    RmMeshCache* cache = nullptr;
    const RmMeshBatch* batch = nullptr;
    RmUserVisual* userVisual = nullptr;
    RmFrame* frame = nullptr;
    uint32_t matrix = 0;
    int lightSet = 0;
    RmQuality quality = 0;
    bool depthEnabled = true;
    bool mirrored = false;
    float depth = 0;
};

// One frame of a tree in depth-first order, with its frame-to-world matrix, its parent's
// visit, the end of its subtree's visits and the depth-buffer mode it inherits.
struct Visit {
    RmFrame* frame;
    RmMatrix world;
    uint32_t parent;
    uint32_t end;
    bool depth;
};
constexpr uint32_t kNoVisit = 0xFFFFFFFFu;

// Iterative, so that deep trees cannot exhaust the stack.
void Flatten(RmFrame* root, std::vector<Visit>& visits)
{
    visits.clear();
    RmMatrix rootParent = root->GetParent() ? root->GetParent()->GetWorldMatrix() : RmIdentity();
    auto visit = [&](RmFrame* frame, uint32_t parent) {
        const RmMatrix& parentWorld = parent == kNoVisit ? rootParent : visits[parent].world;
        bool parentDepth = parent == kNoVisit ? true : visits[parent].depth;
        RmZBufferMode mode = frame->GetZbufferMode();
        Visit v;
        v.frame = frame;
        v.world = RmMultiply(frame->GetTransform(), parentWorld);
        v.parent = parent;
        v.end = 0;
        v.depth = mode == RmZBufferMode::FromParent ? parentDepth : mode == RmZBufferMode::Enable;
        visits.push_back(v);
    };
    // Frames still to visit, with their parent's visit; pushed in reverse so that children come
    // out in their order.
    std::vector<std::pair<RmFrame*, uint32_t>> pending { { root, kNoVisit } };
    while (!pending.empty()) {
        auto [frame, parent] = pending.back();
        pending.pop_back();
        auto index = static_cast<uint32_t>(visits.size());
        visit(frame, parent);
        const auto& children = frame->GetChildren();
        for (auto child = children.rbegin(); child != children.rend(); ++child)
            pending.emplace_back(child->Get(), index);
    }
    for (uint32_t i = 0; i < visits.size(); ++i)
        visits[i].end = i + 1;
    for (uint32_t i = static_cast<uint32_t>(visits.size()); i-- > 0;) {
        if (visits[i].parent != kNoVisit)
            visits[visits[i].parent].end = std::max(visits[visits[i].parent].end, visits[i].end);
    }
}

struct Scratch {
    std::vector<Visit> visits;
    std::vector<LightRecord> lights;
    std::vector<int> globalLights;
    // Lights limited to a subtree, with the range of visits they reach.
    struct Scoped {
        int light;
        uint32_t first;
        uint32_t end;
    };
    std::vector<Scoped> scopedLights;
    std::vector<int> activeScoped;
    std::vector<LightSet> lightSets;
    std::vector<RmMatrix> matrices;
    std::vector<DrawItem> opaque;
    std::vector<DrawItem> users;
    std::vector<DrawItem> transparent;
    std::vector<int> candidates;
    // What this pass uses stays alive through it, whatever a user visual's callback does.
    std::vector<RmRef<RmObject>> inUse;
};

RmQuality CombineQuality(RmQuality visual, RmQuality device)
{
    RmQuality shade = std::min(visual & kRmShadeMask, device & kRmShadeMask);
    RmQuality light = std::min(visual & kRmLightMask, device & kRmLightMask);
    RmQuality fill = std::min(visual & kRmFillMask, device & kRmFillMask);
    return shade | light | fill;
}

float MaxScale(const RmMatrix& m)
{
    float best = 0;
    for (int i = 0; i < 3; ++i)
        best = std::max(best, RmLength({ m.m[i][0], m.m[i][1], m.m[i][2] }));
    return best;
}

struct Frustum {
    float planes[6][4];

    explicit Frustum(const RmMatrix& viewProjection)
    {
        const auto& m = viewProjection.m;
        auto column = [&](int c, float out[4]) {
            for (int r = 0; r < 4; ++r)
                out[r] = m[r][c];
        };
        float c0[4], c1[4], c2[4], c3[4];
        column(0, c0), column(1, c1), column(2, c2), column(3, c3);
        for (int i = 0; i < 4; ++i) {
            planes[0][i] = c3[i] + c0[i];
            planes[1][i] = c3[i] - c0[i];
            planes[2][i] = c3[i] + c1[i];
            planes[3][i] = c3[i] - c1[i];
            planes[4][i] = c2[i];
            planes[5][i] = c3[i] - c2[i];
        }
        for (auto& plane : planes) {
            float length
                = std::sqrt(plane[0] * plane[0] + plane[1] * plane[1] + plane[2] * plane[2]);
            if (length > 0) {
                for (float& value : plane)
                    value /= length;
            }
        }
    }

    bool SphereVisible(RmVector centre, float radius) const
    {
        for (const auto& plane : planes) {
            if (plane[0] * centre.x + plane[1] * centre.y + plane[2] * centre.z + plane[3]
                < -radius)
                return false;
        }
        return true;
    }
};

class RenderContext final : public RmRenderContext {
public:
    // The frame's transform is read at every call: a visual may move its own frame meanwhile.
    RenderContext(RmViewport* viewport, RmFrame* frame, const RmMatrix& viewProjection,
        bool drawing, GlResources* resources)
        : m_viewport(viewport)
        , m_frame(frame)
        , m_viewProjection(viewProjection)
        , m_drawing(drawing)
        , m_resources(resources)
    {
    }

    RmDevice* GetDevice() const override { return m_viewport->GetDevice(); }
    RmViewport* GetViewport() const override { return m_viewport; }
    RmFrame* GetFrame() const override { return m_frame; }
    RmMatrix GetWorldMatrix() const override { return m_frame->GetWorldMatrix(); }

    RmVector4 TransformToScreen(RmVector local) const override
    {
        RmVector4 screen;
        m_viewport->Transform(screen, m_frame->Transform(local));
        return screen;
    }

    bool IsBoxVisible(const RmBox& box) const override
    {
        RmMatrix toClip = RmMultiply(m_frame->GetWorldMatrix(), m_viewProjection);
        RmVector4 corners[8];
        for (int i = 0; i < 8; ++i) {
            RmVector4 p { i & 4 ? box.max.x : box.min.x, i & 2 ? box.max.y : box.min.y,
                i & 1 ? box.max.z : box.min.z, 1 };
            corners[i] = RmTransform4(p, toClip);
        }
        auto allOutside = [&](auto outside) {
            for (const RmVector4& c : corners) {
                if (!outside(c))
                    return false;
            }
            return true;
        };
        if (allOutside([](const RmVector4& c) { return c.x < -c.w; })
            || allOutside([](const RmVector4& c) { return c.x > c.w; })
            || allOutside([](const RmVector4& c) { return c.y < -c.w; })
            || allOutside([](const RmVector4& c) { return c.y > c.w; })
            || allOutside([](const RmVector4& c) { return c.z < 0; })
            || allOutside([](const RmVector4& c) { return c.z > c.w; }))
            return false;
        return true;
    }

    RmResult DrawLines(const RmLineVertex* vertices, uint32_t vertexCount, const uint32_t* segments,
        uint32_t segmentCount, bool smooth) override
    {
        if (!m_drawing)
            return kRmErrNotFound;
        if (!vertices || !segments || !vertexCount || !segmentCount)
            return kRmOk;
        if (vertexCount > RmMeshBuilder::kMaxVertices || segmentCount > RmMeshBuilder::kMaxCorners)
            return kRmErrBadValue;
        std::vector<uint32_t> indices;
        indices.reserve(size_t(segmentCount) * 2);
        for (uint32_t s = 0; s < segmentCount; ++s) {
            uint32_t a = segments[2 * s], b = segments[2 * s + 1];
            if (a < vertexCount && b < vertexCount) {
                indices.push_back(a);
                indices.push_back(b);
            }
        }
        Draw(vertices, vertexCount, indices, GL_LINES, smooth);
        return kRmOk;
    }

    RmResult DrawPoints(const RmLineVertex* vertices, uint32_t vertexCount) override
    {
        if (!m_drawing)
            return kRmErrNotFound;
        if (!vertices || !vertexCount)
            return kRmOk;
        if (vertexCount > RmMeshBuilder::kMaxVertices)
            return kRmErrBadValue;
        std::vector<uint32_t> indices(vertexCount);
        for (uint32_t i = 0; i < vertexCount; ++i)
            indices[i] = i;
        Draw(vertices, vertexCount, indices, GL_POINTS, false);
        return kRmOk;
    }

    RmResult BlitWithDepth(const uint8_t* rgba, int imageWidth, int imageHeight, int stride,
        int sourceX, int sourceY, int targetX, int targetY, int width, int height, bool keyed,
        RmColor key, float depth) override
    {
        if (!m_drawing)
            return kRmErrNotFound;
        if (!rgba || imageWidth <= 0 || imageHeight <= 0 || stride < imageWidth * 4)
            return kRmErrBadValue;
        RmDevice* device = GetDevice();
        int deviceWidth = device->GetWidth(), deviceHeight = device->GetHeight();
        // Clip against the source image, then the device.
        auto clip = [&width](int& source, int& target, int limitSource, int limitTarget) {
            if (source < 0) {
                target -= source, width += source, source = 0;
            }
            if (target < 0) {
                source -= target, width += target, target = 0;
            }
            width = std::min({ width, limitSource - source, limitTarget - target });
        };
        clip(sourceX, targetX, imageWidth, deviceWidth);
        std::swap(width, height);
        clip(sourceY, targetY, imageHeight, deviceHeight);
        std::swap(width, height);
        if (width <= 0 || height <= 0)
            return kRmOk;
        if (!(depth >= 0))
            depth = 0;
        depth = std::min(depth, 1.0f);

        std::vector<uint8_t> pixels(size_t(width) * height * 4);
        for (int y = 0; y < height; ++y) {
            const uint8_t* in = rgba + size_t(sourceY + y) * stride + size_t(sourceX) * 4;
            uint8_t* out = &pixels[size_t(y) * width * 4];
            for (int x = 0; x < width; ++x, in += 4, out += 4) {
                bool hidden = keyed && in[0] == ((key >> 16) & 0xFF) && in[1] == ((key >> 8) & 0xFF)
                    && in[2] == (key & 0xFF);
                out[0] = in[0], out[1] = in[1], out[2] = in[2];
                out[3] = hidden ? 0 : 255;
            }
        }
        glBindTexture(GL_TEXTURE_2D, m_resources->blitTexture);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(
            GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        DrawDeviceQuad(
            m_resources->blitTexture, targetX, targetY, width, height, depth * 2 - 1, true);
        return kRmOk;
    }

    // Draws the bound texture over device pixels at a clip-space depth, with the blit program.
    void DrawDeviceQuad(
        GLuint texture, int x, int y, int width, int height, float z, bool depthTest)
    {
        RmDevice* device = GetDevice();
        float w = static_cast<float>(device->GetWidth()),
              h = static_cast<float>(device->GetHeight());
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
        glViewport(0, 0, device->GetWidth(), device->GetHeight());
        glUseProgram(gl->GetProgram(RmGl::Program::Blit));
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, texture);
        glBindSampler(0, m_resources->samplers[0]);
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
        m_stateChanged = true;
    }

    bool StateChanged() const { return m_stateChanged; }

private:
    void Draw(const RmLineVertex* vertices, uint32_t vertexCount,
        const std::vector<uint32_t>& indices, GLenum mode, bool smooth)
    {
        if (indices.empty())
            return;
        std::vector<RmMeshVertex> converted(vertexCount);
        for (uint32_t i = 0; i < vertexCount; ++i) {
            RmMeshVertex& v = converted[i];
            v.position[0] = vertices[i].x, v.position[1] = vertices[i].y;
            v.position[2] = vertices[i].z;
            RmColor c = vertices[i].color;
            v.color[0] = (c >> 16) & 0xFF, v.color[1] = (c >> 8) & 0xFF, v.color[2] = c & 0xFF;
            v.color[3] = 255;
        }
        RmGl* gl = RmGl::Instance();
        auto program = smooth ? RmGl::Program::MeshSmooth : RmGl::Program::MeshFlat;
        glUseProgram(gl->GetProgram(program));
        float model[16];
        CopyMatrix(model, m_frame->GetWorldMatrix());
        glUniformMatrix4fv(gl->GetUniform(program, RmGl::kModel), 1, GL_FALSE, model);
        glUniform1i(gl->GetUniform(program, RmGl::kLit), 0);
        glUniform1i(gl->GetUniform(program, RmGl::kHasTexture), 0);
        glDisable(GL_BLEND);
        glBindVertexArray(m_resources->immediateArray);
        glBindBuffer(GL_ARRAY_BUFFER, m_resources->immediateVertices);
        glBufferData(GL_ARRAY_BUFFER, converted.size() * sizeof(RmMeshVertex), converted.data(),
            GL_STREAM_DRAW);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, indices.size() * sizeof(uint32_t), indices.data(),
            GL_STREAM_DRAW);
        glDrawElements(mode, static_cast<GLsizei>(indices.size()), GL_UNSIGNED_INT, nullptr);
        m_stateChanged = true;
    }

    RmViewport* m_viewport;
    RmFrame* m_frame;
    RmMatrix m_viewProjection;
    bool m_drawing;
    GlResources* m_resources;
    bool m_stateChanged = false;
};

struct RayHit {
    float t;
    uint32_t face;
    RmVector normal;
    float u, v;
};

// Nearest front face of a mesh builder along the local segment origin + t * direction,
// t in [0, 1].
bool IntersectBuilder(
    const RmMeshBuilder& builder, RmVector origin, RmVector direction, RayHit& best)
{
    RmBox box;
    if (!builder.GetBox(box))
        return false;
    float t0 = 0, t1 = 1;
    const float o[3] = { origin.x, origin.y, origin.z };
    const float d[3] = { direction.x, direction.y, direction.z };
    const float lo[3] = { box.min.x, box.min.y, box.min.z };
    const float hi[3] = { box.max.x, box.max.y, box.max.z };
    for (int axis = 0; axis < 3; ++axis) {
        if (std::fabs(d[axis]) < 1e-30f) {
            if (o[axis] < lo[axis] || o[axis] > hi[axis])
                return false;
            continue;
        }
        float a = (lo[axis] - o[axis]) / d[axis], b = (hi[axis] - o[axis]) / d[axis];
        if (a > b)
            std::swap(a, b);
        t0 = std::max(t0, a);
        t1 = std::min(t1, b);
        if (t0 > t1 * (1 + 1e-6f) + 1e-12f)
            return false;
    }

    const auto& faces = builder.GetFaceRecords();
    const auto& corners = builder.GetCorners();
    const auto& positions = builder.GetPositions();
    const auto& uvs = builder.GetTextureCoordinateList();
    bool found = false;
    for (uint32_t f = 0; f < faces.size(); ++f) {
        const RmMeshBuilder::Face& face = faces[f];
        if (face.cornerCount < 3)
            continue;
        const RmVector& a = positions[corners[face.firstCorner].vertex];
        for (uint32_t c = 1; c + 1 < face.cornerCount; ++c) {
            const RmVector& b = positions[corners[face.firstCorner + c].vertex];
            const RmVector& cc = positions[corners[face.firstCorner + c + 1].vertex];
            RmVector e1 = b - a, e2 = cc - a;
            RmVector n = RmCross(e1, e2);
            // Only faces whose front is turned to the viewer are drawn, so only they are hit.
            if (RmDot(n, direction) >= 0)
                continue;
            RmVector p = RmCross(direction, e2);
            float det = RmDot(e1, p);
            if (std::fabs(det) < 1e-30f)
                continue;
            float inverse = 1.0f / det;
            RmVector s = origin - a;
            float bu = RmDot(s, p) * inverse;
            if (bu < 0 || bu > 1)
                continue;
            RmVector q = RmCross(s, e1);
            float bv = RmDot(direction, q) * inverse;
            if (bv < 0 || bu + bv > 1)
                continue;
            float t = RmDot(e2, q) * inverse;
            if (t < 0 || t > 1 || (found && t >= best.t))
                continue;
            found = true;
            best.t = t;
            best.face = f;
            float bw = 1 - bu - bv;
            uint32_t ia = corners[face.firstCorner].vertex;
            uint32_t ib = corners[face.firstCorner + c].vertex;
            uint32_t ic = corners[face.firstCorner + c + 1].vertex;
            RmVector na = builder.GetCornerNormal(f, 0);
            RmVector nb = builder.GetCornerNormal(f, c);
            RmVector nc = builder.GetCornerNormal(f, c + 1);
            best.normal = na * bw + nb * bu + nc * bv;
            best.u = uvs[ia * 2] * bw + uvs[ib * 2] * bu + uvs[ic * 2] * bv;
            best.v = uvs[ia * 2 + 1] * bw + uvs[ib * 2 + 1] * bu + uvs[ic * 2 + 1] * bv;
        }
    }
    return found;
}

} // namespace

RmViewport::RmViewport(RmDevice* device, RmFrame* camera, int x, int y, int width, int height)
    : RmObject(RmKind::Viewport)
    , m_device(device)
    , m_camera(camera)
    , m_x(x)
    , m_y(y)
    , m_width(width)
    , m_height(height)
{
}

RmViewport::~RmViewport() = default;

RmResult RmViewport::SetCamera(RmFrame* camera)
{
    if (!camera)
        return kRmErrBadObject;
    m_camera = camera;
    return kRmOk;
}

RmResult RmViewport::SetFront(float front)
{
    if (!(front > 0) || !std::isfinite(front))
        return kRmErrBadValue;
    m_front = front;
    return kRmOk;
}

RmResult RmViewport::SetBack(float back)
{
    if (!(back > 0) || !std::isfinite(back))
        return kRmErrBadValue;
    m_back = back;
    return kRmOk;
}

RmResult RmViewport::SetField(float field)
{
    if (!(field > 0) || !std::isfinite(field))
        return kRmErrBadValue;
    m_field = field;
    return kRmOk;
}

RmResult RmViewport::SetProjection(RmProjection projection)
{
    if (projection != RmProjection::Perspective && projection != RmProjection::Orthographic)
        return kRmErrBadValue;
    m_projection = projection;
    return kRmOk;
}

bool RmViewport::GetViewProjection(RmMatrix& view, RmMatrix& projection) const
{
    if (!m_camera)
        return false;
    if (!RmInvert(m_camera->GetWorldMatrix(), view))
        return false;
    float front = m_front;
    // Planes set one by one may cross for a moment; never build an inverted volume.
    float back = std::max(m_back, front * 1.0001f);
    float halfWidth = m_field, halfHeight = m_field;
    if (m_width >= m_height)
        halfHeight = m_field * m_height / m_width;
    else
        halfWidth = m_field * m_width / m_height;
    RmMatrix p;
    p.m[3][3] = 0;
    if (m_projection == RmProjection::Perspective) {
        p.m[0][0] = front / halfWidth;
        p.m[1][1] = front / halfHeight;
        p.m[2][2] = back / (back - front);
        p.m[2][3] = 1;
        p.m[3][2] = -front * back / (back - front);
    } else {
        p.m[0][0] = 1 / halfWidth;
        p.m[1][1] = 1 / halfHeight;
        p.m[2][2] = 1 / (back - front);
        p.m[3][2] = -front / (back - front);
        p.m[3][3] = 1;
    }
    projection = p;
    return true;
}

RmResult RmViewport::Transform(RmVector4& screen, RmVector world) const
{
    RmMatrix view, projection;
    if (!GetViewProjection(view, projection))
        return kRmErrBadObject;
    RmVector4 clip = RmTransform4({ world.x, world.y, world.z, 1 }, RmMultiply(view, projection));
    screen.x = m_x * clip.w + (clip.x + clip.w) * 0.5f * m_width;
    screen.y = m_y * clip.w + (clip.w - clip.y) * 0.5f * m_height;
    screen.z = clip.z;
    screen.w = clip.w;
    return kRmOk;
}

RmResult RmViewport::InverseTransform(RmVector& world, RmVector4 screen) const
{
    RmMatrix view, projection, inverse;
    if (!GetViewProjection(view, projection))
        return kRmErrBadObject;
    if (screen.w == 0 || !std::isfinite(screen.w))
        return kRmErrBadValue;
    float sx = screen.x / screen.w, sy = screen.y / screen.w, sz = screen.z / screen.w;
    RmVector4 ndc { 2 * (sx - m_x) / m_width - 1, 1 - 2 * (sy - m_y) / m_height, sz, 1 };
    if (!RmInvert(RmMultiply(view, projection), inverse))
        return kRmErrBadValue;
    RmVector4 p = RmTransform4(ndc, inverse);
    if (p.w == 0)
        return kRmErrBadValue;
    world = { p.x / p.w, p.y / p.w, p.z / p.w };
    return kRmOk;
}

RmResult RmViewport::Clear()
{
    RmGl* gl = RmGl::Instance();
    if (!m_device->CanDraw() || !gl || !gl->IsCurrent() || !m_device->Bind())
        return kRmOk;
    RmFrame* scene = m_camera ? m_camera->GetScene() : nullptr;
    RmColor background = scene ? scene->GetSceneBackground() : 0;
    int deviceHeight = m_device->GetHeight();
    glEnable(GL_SCISSOR_TEST);
    glScissor(m_x, deviceHeight - m_y - m_height, m_width, m_height);
    glViewport(m_x, deviceHeight - m_y - m_height, m_width, m_height);
    glClearColor(
        RmColorGetRed(background), RmColorGetGreen(background), RmColorGetBlue(background), 1);
    glClearDepth(1.0);
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (RmTexture* image = scene ? scene->GetSceneBackgroundImage() : nullptr) {
        if (GLuint texture = image->GetGlTexture()) {
            RenderContext context(this, scene, RmIdentity(), true, Resources());
            context.DrawDeviceQuad(texture, m_x, m_y, m_width, m_height, 1.0f, false);
        }
    }
    glDisable(GL_SCISSOR_TEST);
    glBindVertexArray(0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return kRmOk;
}

RmResult RmViewport::Render(RmFrame* scene)
{
    if (!scene)
        return kRmErrBadObject;
    m_stats = {};
    RmGl* gl = RmGl::Instance();
    if (!m_device->CanDraw() || !gl || !gl->IsCurrent())
        return kRmOk;
    RmMatrix view, projection;
    if (!GetViewProjection(view, projection))
        return kRmErrBadObject;
    auto started = Clock::now();
    RmMatrix viewProjection = RmMultiply(view, projection);
    Frustum frustum(viewProjection);
    RmMatrix cameraWorld = m_camera->GetWorldMatrix();
    RmVector eye { cameraWorld.m[3][0], cameraWorld.m[3][1], cameraWorld.m[3][2] };
    bool viewMirrored = RmDeterminant3(view) < 0;

    thread_local Scratch scratch;
    Scratch& s = scratch;
    s.lights.clear();
    s.globalLights.clear();
    s.scopedLights.clear();
    s.activeScoped.clear();
    s.lightSets.clear();
    s.matrices.clear();
    s.opaque.clear();
    s.users.clear();
    s.transparent.clear();
    s.inUse.clear();

    Flatten(scene, s.visits);
    for (const Visit& visit : s.visits)
        s.inUse.emplace_back(visit.frame);

    // Lights first: every visual may be lit by any light of the tree.
    RmVector globalAmbient;
    struct ScopedAmbient {
        RmVector color;
        uint32_t first;
        uint32_t end;
    };
    std::vector<ScopedAmbient> scopedAmbient;
    std::unordered_map<const RmFrame*, uint32_t> visitOfFrame;
    auto scopeRange = [&](const RmFrame* scope, uint32_t& first, uint32_t& end) {
        if (visitOfFrame.empty()) {
            for (uint32_t i = 0; i < s.visits.size(); ++i)
                visitOfFrame.emplace(s.visits[i].frame, i);
        }
        auto found = visitOfFrame.find(scope);
        if (found == visitOfFrame.end())
            return false;
        first = found->second;
        end = s.visits[first].end;
        return true;
    };
    for (const Visit& visit : s.visits) {
        for (const RmRef<RmLight>& light : visit.frame->GetLights()) {
            const RmFrame* scope = light->GetEnableFrame();
            uint32_t first = 0, end = 0;
            // A light limited to a frame outside this tree lights nothing here.
            if (scope && !scopeRange(scope, first, end))
                continue;
            if (light->GetType() == RmLightType::Ambient) {
                if (scope)
                    scopedAmbient.push_back({ light->GetColorRGB(), first, end });
                else
                    globalAmbient = globalAmbient + light->GetColorRGB();
                continue;
            }
            const RmMatrix& world = visit.world;
            LightRecord record;
            record.type = light->GetType();
            record.color = light->GetColorRGB();
            record.position = { world.m[3][0], world.m[3][1], world.m[3][2] };
            record.direction = { world.m[2][0], world.m[2][1], world.m[2][2] };
            if (!RmNormalize(record.direction))
                record.direction = { 0, 0, 1 };
            record.range = light->GetRange();
            record.attenuation = light->GetAttenuation();
            record.umbra = light->GetUmbra();
            record.penumbra = light->GetPenumbra();
            int index = static_cast<int>(s.lights.size());
            s.lights.push_back(record);
            if (scope)
                s.scopedLights.push_back({ index, first, end });
            else
                s.globalLights.push_back(index);
        }
    }

    RmQuality deviceQuality = m_device->GetQuality();
    RmVector scopedAmbientSum;
    int simpleSet = -1;

    auto selectLights = [&](RmVector centre) -> int {
        bool simple = s.activeScoped.empty() && s.globalLights.size() <= kMaxLights
            && scopedAmbientSum.x == 0 && scopedAmbientSum.y == 0 && scopedAmbientSum.z == 0;
        if (simple && simpleSet >= 0)
            return simpleSet;
        s.candidates.assign(s.globalLights.begin(), s.globalLights.end());
        s.candidates.insert(s.candidates.end(), s.activeScoped.begin(), s.activeScoped.end());
        if (s.candidates.size() > kMaxLights) {
            auto distance = [&](int index) {
                const LightRecord& light = s.lights[index];
                if (light.type == RmLightType::Directional)
                    return 0.0f;
                return RmLength(light.position - centre);
            };
            std::partial_sort(s.candidates.begin(), s.candidates.begin() + kMaxLights,
                s.candidates.end(), [&](int a, int b) { return distance(a) < distance(b); });
            s.candidates.resize(kMaxLights);
        }
        LightSet set;
        set.count = static_cast<int>(s.candidates.size());
        std::copy(s.candidates.begin(), s.candidates.end(), set.lights);
        set.ambient = globalAmbient + scopedAmbientSum;
        int index = static_cast<int>(s.lightSets.size());
        if (!s.lightSets.empty()) {
            const LightSet& last = s.lightSets.back();
            if (last.count == set.count
                && std::equal(set.lights, set.lights + set.count, last.lights)
                && std::memcmp(&last.ambient, &set.ambient, sizeof set.ambient) == 0)
                index = static_cast<int>(s.lightSets.size()) - 1;
        }
        if (index == static_cast<int>(s.lightSets.size()))
            s.lightSets.push_back(set);
        if (simple)
            simpleSet = index;
        return index;
    };

    for (uint32_t visitIndex = 0; visitIndex < s.visits.size(); ++visitIndex) {
        const Visit& visit = s.visits[visitIndex];
        const auto& visuals = visit.frame->GetVisuals();
        if (visuals.empty())
            continue;
        if (!s.scopedLights.empty() || !scopedAmbient.empty()) {
            s.activeScoped.clear();
            for (const auto& scoped : s.scopedLights) {
                if (visitIndex >= scoped.first && visitIndex < scoped.end)
                    s.activeScoped.push_back(scoped.light);
            }
            scopedAmbientSum = {};
            for (const ScopedAmbient& ambient : scopedAmbient) {
                if (visitIndex >= ambient.first && visitIndex < ambient.end)
                    scopedAmbientSum = scopedAmbientSum + ambient.color;
            }
        }
        RmFrame* frame = visit.frame;
        const RmMatrix& world = visit.world;
        bool mirrored = (RmDeterminant3(world) < 0) != viewMirrored;
        auto matrixIndex = static_cast<uint32_t>(s.matrices.size());
        bool matrixUsed = false;
        // By index: a callback may change the list.
        for (size_t v = 0; v < visuals.size(); ++v) {
            RmRef<RmObject> visual = visuals[v];
            s.inUse.push_back(visual);
            if (visual->GetKind() == RmKind::UserVisual) {
                auto* user = static_cast<RmUserVisual*>(visual.Get());
                RenderContext context(this, frame, viewProjection, false, nullptr);
                if (!user->Call(RmUserVisualReason::CanSee, context))
                    continue;
                if (!matrixUsed)
                    s.matrices.push_back(world), matrixUsed = true;
                DrawItem item;
                item.userVisual = user;
                item.frame = frame;
                item.matrix = matrixIndex;
                item.depthEnabled = visit.depth;
                s.users.push_back(item);
                continue;
            }
            if (visual->GetKind() != RmKind::MeshBuilder)
                continue;
            auto* builder = static_cast<RmMeshBuilder*>(visual.Get());
            RmMeshCache& cache = builder->GetCache();
            if (!cache.hasBox || cache.batches.empty())
                continue;
            RmVector centre = RmTransformPoint(cache.centre, world);
            if (!frustum.SphereVisible(centre, cache.radius * MaxScale(world)))
                continue;
            ++m_stats.visuals;
            if (!matrixUsed)
                s.matrices.push_back(world), matrixUsed = true;
            RmQuality quality = CombineQuality(builder->GetQuality(), deviceQuality);
            int lightSet = (quality & kRmLightMask) ? selectLights(centre) : -1;
            for (const RmMeshBatch& batch : cache.batches) {
                // A later callback may take the texture or material off the faces.
                if (batch.texture)
                    s.inUse.emplace_back(batch.texture);
                if (batch.material)
                    s.inUse.emplace_back(batch.material);
                DrawItem item;
                item.cache = &cache;
                item.batch = &batch;
                item.frame = frame;
                item.matrix = matrixIndex;
                item.lightSet = lightSet;
                item.quality = quality;
                item.depthEnabled = visit.depth;
                item.mirrored = mirrored;
                if (batch.transparent) {
                    RmVector c = RmTransformPoint(RmTransformPoint(batch.centre, world), view);
                    item.depth = c.z;
                    s.transparent.push_back(item);
                } else {
                    s.opaque.push_back(item);
                }
            }
        }
    }
    // Transparent faces from back to front, after everything opaque.
    std::stable_sort(s.transparent.begin(), s.transparent.end(),
        [](const DrawItem& a, const DrawItem& b) { return a.depth > b.depth; });
    auto prepared = Clock::now();

    // Submission.
    GlResources* resources = Resources();
    gl->FlushDeletes();
    m_device->Bind();
    int deviceHeight = m_device->GetHeight();
    glViewport(m_x, deviceHeight - m_y - m_height, m_width, m_height);
    glEnable(GL_SCISSOR_TEST);
    glScissor(m_x, deviceHeight - m_y - m_height, m_width, m_height);
    glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
    glCullFace(GL_BACK);
    glActiveTexture(GL_TEXTURE0);

    const RmFrame::Fog& fog = scene->GetScene()->GetSceneFog();
    struct FrameBlock {
        float viewProjection[16];
        float view[16];
        float eye[4];
        float fogColor[4];
        float fogParams[4];
    } frameBlock {};
    // Depth 0..1 becomes GL's -1..1.
    RmMatrix toGl;
    toGl.m[2][2] = 2;
    toGl.m[3][2] = -1;
    CopyMatrix(frameBlock.viewProjection, RmMultiply(viewProjection, toGl));
    CopyMatrix(frameBlock.view, view);
    frameBlock.eye[0] = eye.x, frameBlock.eye[1] = eye.y, frameBlock.eye[2] = eye.z;
    frameBlock.fogColor[0] = RmColorGetRed(fog.color);
    frameBlock.fogColor[1] = RmColorGetGreen(fog.color);
    frameBlock.fogColor[2] = RmColorGetBlue(fog.color);
    frameBlock.fogColor[3] = fog.enabled ? 1.0f : 0.0f;
    frameBlock.fogParams[0] = static_cast<float>(fog.mode);
    frameBlock.fogParams[1] = fog.start;
    frameBlock.fogParams[2] = fog.end;
    frameBlock.fogParams[3] = fog.density;
    glBindBuffer(GL_UNIFORM_BUFFER, resources->frameBuffer);
    glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof frameBlock, &frameBlock);
    glBindBufferBase(GL_UNIFORM_BUFFER, RmGl::kFrameBlock, resources->frameBuffer);
    glBindBufferBase(GL_UNIFORM_BUFFER, RmGl::kLightBlock, resources->lightBuffer);

    GLuint sampler
        = resources->samplers[m_device->GetTextureQuality() == RmTextureQuality::Linear ? 1 : 0];
    int boundLightSet = -2;
    RmGl::Program boundProgram = RmGl::Program::Count;
    int boundDepth = -1;
    int boundMirror = -1;
    int boundBlend = -1;
    const RmMeshCache* boundCache = nullptr;

    auto uploadLightSet = [&](int index) {
        struct LightBlock {
            int32_t count[4];
            float ambient[4];
            float color[kMaxLights][4];
            float position[kMaxLights][4];
            float direction[kMaxLights][4];
            float attenuation[kMaxLights][4];
        } block {};
        if (index >= 0) {
            const LightSet& set = s.lightSets[index];
            block.count[0] = set.count;
            block.ambient[0] = set.ambient.x, block.ambient[1] = set.ambient.y;
            block.ambient[2] = set.ambient.z;
            for (int i = 0; i < set.count; ++i) {
                const LightRecord& light = s.lights[set.lights[i]];
                block.color[i][0] = light.color.x, block.color[i][1] = light.color.y;
                block.color[i][2] = light.color.z;
                block.color[i][3] = static_cast<float>(light.type);
                block.position[i][0] = light.position.x, block.position[i][1] = light.position.y;
                block.position[i][2] = light.position.z, block.position[i][3] = light.range;
                block.direction[i][0] = light.direction.x,
                block.direction[i][1] = light.direction.y;
                block.direction[i][2] = light.direction.z, block.direction[i][3] = light.umbra;
                block.attenuation[i][0] = light.attenuation.x;
                block.attenuation[i][1] = light.attenuation.y;
                block.attenuation[i][2] = light.attenuation.z;
                block.attenuation[i][3] = light.penumbra;
            }
        }
        glBindBuffer(GL_UNIFORM_BUFFER, resources->lightBuffer);
        glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof block, &block);
    };

    auto setDepth = [&](bool enabled, bool write) {
        int state = (enabled ? 1 : 0) | (write ? 2 : 0);
        if (state == boundDepth)
            return;
        boundDepth = state;
        if (enabled) {
            glEnable(GL_DEPTH_TEST);
            glDepthFunc(GL_LEQUAL);
        } else {
            glDisable(GL_DEPTH_TEST);
        }
        glDepthMask(enabled && write ? GL_TRUE : GL_FALSE);
    };

    auto drawMesh = [&](const DrawItem& item, bool blend) {
        RmMeshCache& cache = *item.cache;
        if (!cache.Upload())
            return;
        RmQuality shade = item.quality & kRmShadeMask;
        auto program = shade == kRmShadeFlat ? RmGl::Program::MeshFlat : RmGl::Program::MeshSmooth;
        if (program != boundProgram) {
            glUseProgram(gl->GetProgram(program));
            boundProgram = program;
        }
        if (&cache != boundCache) {
            glBindVertexArray(cache.vertexArray);
            boundCache = &cache;
        }
        const RmMatrix& world = s.matrices[item.matrix];
        float model[16];
        CopyMatrix(model, world);
        glUniformMatrix4fv(gl->GetUniform(program, RmGl::kModel), 1, GL_FALSE, model);
        bool lit = (item.quality & kRmLightMask) != 0;
        glUniform1i(gl->GetUniform(program, RmGl::kLit), lit);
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
            glUniformMatrix3fv(
                gl->GetUniform(program, RmGl::kNormalMatrix), 1, GL_TRUE, normalMatrix);
            glUniform1i(gl->GetUniform(program, RmGl::kFaceNormals), shade == kRmShadeFlat);
            RmMaterial* material = item.batch->material;
            RmVector emissive = material ? material->GetEmissive() : RmVector {};
            RmVector specular = material ? material->GetSpecular() : RmVector {};
            float power = material ? material->GetPower() : 0.0f;
            glUniform3f(
                gl->GetUniform(program, RmGl::kEmissive), emissive.x, emissive.y, emissive.z);
            glUniform3f(
                gl->GetUniform(program, RmGl::kSpecular), specular.x, specular.y, specular.z);
            glUniform1f(gl->GetUniform(program, RmGl::kPower), power);
            if (item.lightSet != boundLightSet) {
                uploadLightSet(item.lightSet);
                boundLightSet = item.lightSet;
            }
        }
        GLuint texture = item.batch->texture ? item.batch->texture->GetGlTexture() : 0;
        glUniform1i(gl->GetUniform(program, RmGl::kHasTexture), texture != 0);
        if (texture) {
            glBindTexture(GL_TEXTURE_2D, texture);
            glBindSampler(0, sampler);
        }
        setDepth(item.depthEnabled, !blend);
        int mirror = item.mirrored ? 1 : 0;
        if (mirror != boundMirror) {
            glFrontFace(item.mirrored ? GL_CCW : GL_CW);
            boundMirror = mirror;
        }
        if (int wanted = blend ? 1 : 0; wanted != boundBlend) {
            if (blend) {
                glEnable(GL_BLEND);
                glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            } else {
                glDisable(GL_BLEND);
            }
            boundBlend = wanted;
        }
        RmQuality fill = item.quality & kRmFillMask;
        const RmMeshBatch& batch = *item.batch;
        if (fill >= kRmFillSolid) {
            glEnable(GL_CULL_FACE);
            glDrawElements(GL_TRIANGLES, batch.triangleIndexCount, GL_UNSIGNED_INT,
                reinterpret_cast<const void*>(size_t(batch.firstTriangleIndex) * 4));
            m_stats.triangles += batch.triangleIndexCount / 3;
        } else if (fill == kRmFillWireframe) {
            glDrawElements(GL_LINES, batch.edgeIndexCount, GL_UNSIGNED_INT,
                reinterpret_cast<const void*>(size_t(batch.firstEdgeIndex) * 4));
        } else {
            glDrawElements(GL_POINTS, batch.pointIndexCount, GL_UNSIGNED_INT,
                reinterpret_cast<const void*>(size_t(batch.firstPointIndex) * 4));
        }
        ++m_stats.drawCalls;
    };

    auto resetState = [&]() {
        boundProgram = RmGl::Program::Count;
        boundCache = nullptr;
        boundDepth = boundMirror = boundBlend = -1;
    };

    for (const DrawItem& item : s.opaque)
        drawMesh(item, false);
    for (const DrawItem& item : s.users) {
        setDepth(item.depthEnabled, true);
        glDisable(GL_BLEND);
        boundBlend = 0;
        RenderContext context(this, item.frame, viewProjection, true, resources);
        item.userVisual->Call(RmUserVisualReason::Render, context);
        ++m_stats.drawCalls;
        resetState();
        glViewport(m_x, deviceHeight - m_y - m_height, m_width, m_height);
    }
    for (const DrawItem& item : s.transparent)
        drawMesh(item, true);

    glDisable(GL_BLEND);
    glDisable(GL_SCISSOR_TEST);
    glDepthMask(GL_TRUE);
    glBindVertexArray(0);
    glBindSampler(0, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    auto submitted = Clock::now();
    s.inUse.clear();
    m_stats.prepareSeconds = Seconds(started, prepared);
    m_stats.submitSeconds = Seconds(prepared, submitted);
    return kRmOk;
}

RmResult RmViewport::Pick(int x, int y, std::vector<RmPickHit>& hits) const
{
    hits.clear();
    RmMatrix view, projection, inverse;
    if (!GetViewProjection(view, projection))
        return kRmErrBadObject;
    RmMatrix viewProjection = RmMultiply(view, projection);
    if (!RmInvert(viewProjection, inverse))
        return kRmErrBadValue;
    // Through the centre of the pixel, from the front plane to the back plane.
    float ndcX = 2 * (x + 0.5f - m_x) / m_width - 1;
    float ndcY = 1 - 2 * (y + 0.5f - m_y) / m_height;
    auto unproject = [&](float z) {
        RmVector4 p = RmTransform4({ ndcX, ndcY, z, 1 }, inverse);
        return RmVector { p.x / p.w, p.y / p.w, p.z / p.w };
    };
    RmVector nearPoint = unproject(0), farPoint = unproject(1);

    std::vector<Visit> visits;
    Flatten(m_camera->GetScene(), visits);
    for (uint32_t visitIndex = 0; visitIndex < visits.size(); ++visitIndex) {
        const Visit& visit = visits[visitIndex];
        RmMatrix local;
        if (visit.frame->GetVisuals().empty() || !RmInvert(visit.world, local))
            continue;
        for (const RmRef<RmObject>& visual : visit.frame->GetVisuals()) {
            if (visual->GetKind() != RmKind::MeshBuilder)
                continue;
            auto* builder = static_cast<RmMeshBuilder*>(visual.Get());
            RmVector origin = RmTransformPoint(nearPoint, local);
            RmVector direction = RmTransformPoint(farPoint, local) - origin;
            RayHit hit {};
            if (!IntersectBuilder(*builder, origin, direction, hit))
                continue;
            RmPickHit result;
            result.visual = visual;
            for (uint32_t v = visitIndex; v != kNoVisit; v = visits[v].parent)
                result.framePath.emplace_back(visits[v].frame);
            std::reverse(result.framePath.begin(), result.framePath.end());
            result.faceIndex = hit.face;
            result.position = RmTransformPoint(origin + direction * hit.t, visit.world);
            // Normals take the inverse transpose: row-vector normal times the transposed inverse.
            RmVector n = hit.normal;
            result.normal = { n.x * local.m[0][0] + n.y * local.m[0][1] + n.z * local.m[0][2],
                n.x * local.m[1][0] + n.y * local.m[1][1] + n.z * local.m[1][2],
                n.x * local.m[2][0] + n.y * local.m[2][1] + n.z * local.m[2][2] };
            RmNormalize(result.normal);
            result.u = hit.u;
            result.v = hit.v;
            RmVector4 screen;
            Transform(screen, result.position);
            if (screen.w <= 0)
                continue;
            result.screenPosition
                = { screen.x / screen.w, screen.y / screen.w, screen.z / screen.w };
            if (result.screenPosition.z < -1e-4f || result.screenPosition.z > 1 + 1e-4f)
                continue;
            hits.push_back(std::move(result));
        }
    }
    std::stable_sort(hits.begin(), hits.end(), [](const RmPickHit& a, const RmPickHit& b) {
        return a.screenPosition.z < b.screenPosition.z;
    });
    return kRmOk;
}

} // namespace orbisk

/*
 * Maps between world space and a rectangle of device pixels, clears that rectangle and starts
 * render passes for it. GetViewProjection is the base of both Transform and InverseTransform: it
 * derives the matrices afresh from the camera frame and the stored planes, field and projection,
 * so a setter takes effect at the next call. Clear paints the background of the scene that the
 * camera is in, while Render draws the frame it is given. Beside this, the viewport keeps one
 * store of merged draws per scene and drops those left idle.
 */
#include "platform/rm/RmViewport.h"

#include "platform/rm/RmDevice.h"
#include "platform/rm/RmDrawChunks.h"
#include "platform/rm/RmFrame.h"
#include "platform/rm/RmGl.h"
#include "platform/rm/RmImmediateContext.h"
#include "platform/rm/RmMath.h"
#include "platform/rm/RmRenderPass.h"
#include "platform/rm/RmSceneChanges.h"
#include "platform/rm/RmTexture.h"

// Must come before the GL headers, or glext.h declares no prototypes for calls such as
// glBindVertexArray.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cmath>

namespace orbisk {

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

RmViewport::~RmViewport()
{
    // A viewport made later at the same address must not take this one's kept walk.
    RmNoteSceneChange();
}

// Defined here because the header only forward-declares the store, and delete needs the complete
// type.
void RmDrawChunkStoreDeleter::operator()(RmDrawChunkStore* store) const
{
    delete store;
}

RmDrawChunkStore& RmViewport::GetDrawChunks(const RmFrame* scene, uint64_t pass)
{
    // A world replaced by another leaves its copies behind: they go once the view has drawn a
    // few frames without them.
    constexpr uint64_t kKeptPasses = 64;
    RmDrawChunkStore* found = nullptr;
    for (auto& store : m_drawChunks) {
        if (store->scene == scene)
            found = store.get();
    }
    // A store last used in pass 100 survives pass 164 and goes in pass 165. One that is in use
    // stays whatever its age, and so does the one about to be returned.
    std::erase_if(m_drawChunks, [&](const auto& store) {
        return store.get() != found && !store->inUse && store->lastPass + kKeptPasses < pass;
    });
    if (!found) {
        m_drawChunks.emplace_back(new RmDrawChunkStore);
        found = m_drawChunks.back().get();
        found->scene = scene;
    }
    // A store in use may belong to a walk still under way, so its contents are left alone until a
    // later call.
    if (!found->inUse)
        found->DropOtherGenerations(RmGl::Generation());
    found->lastPass = pass;
    // The reference outlives growth of the vector, since the vector moves only the owning pointers
    // and not the stores.
    return *found;
}

// Unlike GetDrawChunks it leaves lastPass alone, so looking a store up does not lengthen its life.
const RmDrawChunkStore* RmViewport::FindDrawChunks(const RmFrame* scene) const
{
    for (const auto& store : m_drawChunks) {
        if (store->scene == scene)
            return store.get();
    }
    return nullptr;
}

RmResult RmViewport::SetCamera(RmFrame* camera)
{
    if (!camera)
        return kRmErrBadObject;
    m_camera = camera;
    return kRmOk;
}

RmResult RmViewport::SetFront(float front)
{
    // Written as a negated comparison so that NaN is refused as well; the isfinite test then stops
    // infinity.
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
    // The field belongs to the larger side and the other shrinks with the aspect: at 640 x 480 and
    // field 0.5, halfWidth is 0.5 and halfHeight 0.375.
    float halfWidth = m_field, halfHeight = m_field;
    if (m_width >= m_height)
        halfHeight = m_field * m_height / m_width;
    else
        halfWidth = m_field * m_width / m_height;
    RmMatrix p;
    // RmMatrix starts as identity. In the perspective case w must be the view depth alone, so this
    // 1 has to go; the orthographic branch puts it back.
    p.m[3][3] = 0;
    if (m_projection == RmProjection::Perspective) {
        p.m[0][0] = front / halfWidth;
        p.m[1][1] = front / halfHeight;
        // With m[3][2] this maps depth, after the division by w, to 0 at z = front and 1 at z =
        // back.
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
    // The result stays multiplied by w, and the caller divides. With m_x 0, width 640, clip.x 1
    // and w 2 this gives 960, which is pixel 480. The y line swaps the sign because clip space
    // points up and the screen down.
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
    // Undoes Transform's mapping after the division by w: pixel 480 of 640 becomes 2 * 480 / 640 -
    // 1 = 0.5.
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
    // Having nothing to draw on counts as success, so callers can clear without checking for a
    // context first.
    if (!m_device->CanDraw() || !gl || !gl->IsCurrent() || !m_device->Bind())
        return kRmOk;
    RmFrame* scene = m_camera ? m_camera->GetScene() : nullptr;
    RmColor background = scene ? scene->GetSceneBackground() : 0;
    int deviceHeight = m_device->GetHeight();
    glEnable(GL_SCISSOR_TEST);
    // GL counts rows from the bottom: in a device 600 high, a view at y 100 with height 200 starts
    // at row 300. The scissor is what confines glClear, which ignores the viewport.
    glScissor(m_x, deviceHeight - m_y - m_height, m_width, m_height);
    glViewport(m_x, deviceHeight - m_y - m_height, m_width, m_height);
    glClearColor(
        RmColorGetRed(background), RmColorGetGreen(background), RmColorGetBlue(background), 1);
    glClearDepth(1.0);
    // glClear obeys the depth mask, so a mask left off by earlier drawing would keep the old
    // depths.
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (RmTexture* image = scene ? scene->GetSceneBackgroundImage() : nullptr) {
        if (GLuint texture = image->GetGlTexture()) {
            RmImmediateContext context(this, scene, RmIdentity(), true, RmPassResources::Get());
            // Drawn at the back plane's depth, over the cleared colour, which remains the
            // background when no texture is available.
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
    return RmRenderPass::Render(*this, scene, m_stats);
}

} // namespace orbisk
